// The interstitial and rewarded units: pacing, rewards in every order, reloads and retries, the
// header-bidding pre-load.
#include "common/case_name.h"
#include "toolkit/ads/AdsManager.h"
#include "toolkit/Lumora.h"
#include "toolkit_fixture.h"

namespace toolkit_test {
namespace {

using Tarvik::AdsManager;

class FullscreenTest : public ToolkitTest {
 protected:
  // Removes both start-up delays before the launch, so that ads are loaded well before the first
  // absolute times the tests step to.
  void SetUp() override {
    ToolkitTest::SetUp();
    settings["adSettings"]["adInitializationDelay"] = 0;
    settings["initializationDelay"] = 0;
  }
  // Waits for both formats, so a refused show in a test is about the rule under test and not about
  // a missing ad.
  void LaunchAds() {
    Launch();
    ASSERT_TRUE(RunUntil([] { return AdsManager::IsInterstitialReady() && AdsManager::IsRewardedReady(); }));
  }
  // Steps to the frame at `t` seconds since start.
  void StepTo(double t) {
    while (Now() + 1e-9 < t) world->Frame();
  }
  // Use only after a successful show: with nothing on screen the wait is over at once. The extra
  // frame gives work that the close puts off to a later frame a chance to run.
  void WaitForClose() {
    ASSERT_TRUE(RunUntil([&] { return !sim->mediation().IsShowingFullscreen(); }));
    Frames(1);
  }
};

// The interval counts from time 0 although no ad has been shown: at 10 s, 30 - 10 = 20 seconds
// remain. At exactly 30 s the show is allowed, so the limit itself counts as waited.
TEST_F(FullscreenTest, TheFirstInterstitialWaitsForTheIntervalSinceStart) {
  LaunchAds();
  StepTo(10);
  // ToolkitLines is compared as a whole below, so the launch messages have to go first.
  capture.Clear();
  EXPECT_FALSE(AdsManager::ShowInterstitial());
  EXPECT_EQ(ToolkitLines(), std::vector<std::string>{
                                "[LUMORA][INFO] You are trying to show interstitial ad too frequently.\nPlease wait 20 "
                                "seconds before showing another Interstitial"});
  StepTo(30);
  EXPECT_TRUE(AdsManager::ShowInterstitial());
  EXPECT_TRUE(Logged("[LUMORA][INFO] Show Interstitial"));
}

TEST_F(FullscreenTest, AClosedInterstitialRestartsTheInterval) {
  LaunchAds();
  StepTo(30);
  float during_after_show = 0;
  // The second number in the key sets this subscription apart from others with the same owner. The
  // value seen is 0 + 30 - 35 = -5, so the remaining time is not held at zero once the interval
  // has passed.
  AdsManager::OnAfterInterstitial().Subscribe({this, 0}, [&] { during_after_show = AdsManager::GetTimeUntilNextInterstitial(); });
  ASSERT_TRUE(AdsManager::ShowInterstitial());
  WaitForClose();
  const float closed_at = AdsManager::interstitial()->lastInterstitialTimestamp();
  EXPECT_FLOAT_EQ(closed_at, 35.0f);  // shown at 30, closes itself after 5 s
  // The hidden handler ran before the timer restarted: it still saw the old timestamp.
  EXPECT_FLOAT_EQ(during_after_show, 0 + 30 - 35.0f);
  // The next ad has to be loaded before the timing checks, otherwise the last show would be
  // refused for a different reason.
  ASSERT_TRUE(RunUntil([] { return AdsManager::IsInterstitialReady(); }));
  StepTo(closed_at + 29);
  // Closed at 35, asked at 64: 35 + 30 - 64 = 1 second left. One second later the show goes
  // through.
  EXPECT_FLOAT_EQ(AdsManager::GetTimeUntilNextInterstitial(), 1.0f);
  EXPECT_FALSE(AdsManager::ShowInterstitial());
  EXPECT_TRUE(Logged("Please wait 1 seconds"));
  StepTo(closed_at + 30);
  EXPECT_TRUE(AdsManager::ShowInterstitial());
}

TEST_F(FullscreenTest, AnUnloadedInterstitialAsksForALoadAndRaisesNothing) {
  // With a fill rate of 0 every interstitial load fails, so the unit exists but never has an ad.
  config.mediation.interstitial_fill_rate = 0;
  Launch();
  ASSERT_TRUE(RunUntil([] { return AdsManager::interstitial() != nullptr; }));
  int before = 0;
  AdsManager::OnBeforeInterstitial().Subscribe({this, 1}, [&] { ++before; });
  const int loads = sim->mediation().LoadRequests("INTER", "inter-unit");
  // Past the 30 s interval, so the refusal that follows comes from the missing ad and not from
  // pacing.
  StepTo(40);
  EXPECT_FALSE(AdsManager::ShowInterstitial());
  EXPECT_TRUE(Logged("[LUMORA][INFO] Interstitial ad is not loaded yet"));
  EXPECT_GT(sim->mediation().LoadRequests("INTER", "inter-unit"), loads);
  // The "before" event must stay silent when no ad appears, since no "after" event would follow
  // it.
  EXPECT_EQ(before, 0);
}

TEST_F(FullscreenTest, ARewardedCloseRestartsTheIntervalWhenConfigured) {
  LaunchAds();
  StepTo(40);
  ASSERT_TRUE(AdsManager::ShowRewarded([] {}));
  WaitForClose();
  // Closed 15 s later: interstitials wait the whole interval again.
  EXPECT_NEAR(AdsManager::GetTimeUntilNextInterstitial(), 30.0f, 0.2f);
  EXPECT_FALSE(AdsManager::ShowInterstitial());
}

TEST_F(FullscreenTest, WithoutTheSettingARewardedAdLeavesTheIntervalAlone) {
  // The rewarded ad closes before 30 s. A reset at its close would push the next interstitial
  // beyond that time, so a show at 30 proves the timer was left alone.
  settings["adSettings"]["resetTimerOnRewarded"] = false;
  LaunchAds();
  ASSERT_TRUE(AdsManager::ShowRewarded([] {}));
  WaitForClose();
  StepTo(30);
  EXPECT_TRUE(AdsManager::ShowInterstitial());
}

TEST_F(FullscreenTest, ARewardedAdIsNotHeldBackByTheInterstitialInterval) {
  LaunchAds();
  StepTo(30);
  ASSERT_TRUE(AdsManager::ShowInterstitial());
  WaitForClose();
  ASSERT_TRUE(RunUntil([] { return AdsManager::IsRewardedReady(); }));
  // Confirms that the interval is still running, without which the rewarded show after it would
  // prove nothing.
  EXPECT_GT(AdsManager::GetTimeUntilNextInterstitial(), 0);
  EXPECT_TRUE(AdsManager::ShowRewarded([] {}));
}

struct RewardCase {
  sdk::RewardOrder order;
  // The expected order of events, where "reward" is the callback given to ShowRewarded.
  std::vector<std::string> sequence;
};

class RewardOrderTest : public FullscreenTest, public ::testing::WithParamInterface<RewardCase> {};

// The payment follows the SDK's report, not the close. AfterHidden therefore pays after the
// "after" event, Never pays nothing, and Duplicate, where the reward is reported twice, pays once.
// In all four orders the close leads to a new load.
TEST_P(RewardOrderTest, TheRewardIsPaidOnceWhenReported) {
  config.mediation.reward_order = GetParam().order;
  LaunchAds();
  std::vector<std::string> seen;
  AdsManager::OnBeforeRewarded().Subscribe({this, 0}, [&] { seen.push_back("before"); });
  AdsManager::OnAfterRewarded().Subscribe({this, 1}, [&] { seen.push_back("after"); });
  const int loads = sim->mediation().LoadRequests("REWARDED", "rewarded-unit");
  ASSERT_TRUE(AdsManager::ShowRewarded([&] { seen.push_back("reward"); }));
  WaitForClose();
  // Leaves time for a reward that is reported only after the ad has been hidden.
  Step(1);
  EXPECT_EQ(seen, GetParam().sequence);
  EXPECT_GT(sim->mediation().LoadRequests("REWARDED", "rewarded-unit"), loads);
  ASSERT_TRUE(RunUntil([] { return AdsManager::IsRewardedReady(); }));
}

INSTANTIATE_TEST_SUITE_P(
    Orders, RewardOrderTest,
    ::testing::Values(RewardCase{sdk::RewardOrder::BeforeHidden, {"before", "reward", "after"}},
                      RewardCase{sdk::RewardOrder::AfterHidden, {"before", "after", "reward"}},
                      RewardCase{sdk::RewardOrder::Never, {"before", "after"}},
                      RewardCase{sdk::RewardOrder::Duplicate, {"before", "reward", "after"}}),
    [](const auto& info) {
      switch (info.param.order) {
        case sdk::RewardOrder::BeforeHidden: return std::string("BeforeHidden");
        case sdk::RewardOrder::AfterHidden: return std::string("AfterHidden");
        case sdk::RewardOrder::Never: return std::string("Never");
        case sdk::RewardOrder::Duplicate: return std::string("Duplicate");
      }
      return std::string("Order") + std::to_string(info.index);
    });

TEST_F(FullscreenTest, AnAdClosedEarlyPaysNothingAndTheNextShowPaysOnlyItsOwnCallback) {
  LaunchAds();
  int first = 0;
  int second = 0;
  ASSERT_TRUE(AdsManager::ShowRewarded([&] { ++first; }));
  Frames(2);
  // Ends the ad before its reward is earned, so the first callback stays pending after the close.
  sim->mediation().CloseFullscreen(false);
  WaitForClose();
  EXPECT_EQ(first, 0);
  EXPECT_TRUE(AdsManager::rewarded()->hasPendingReward());
  ASSERT_TRUE(RunUntil([] { return AdsManager::IsRewardedReady(); }));
  // The new callback replaces the one still pending. If they were collected instead, this reward
  // would pay both.
  ASSERT_TRUE(AdsManager::ShowRewarded([&] { ++second; }));
  WaitForClose();
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  EXPECT_FALSE(AdsManager::rewarded()->hasPendingReward());
}

TEST_F(FullscreenTest, AFailedDisplayKeepsTheCallbackAndLoadsAgain) {
  // Loading works and displaying fails. ShowRewarded still returns true, because the failure is
  // reported only afterwards.
  config.mediation.display_fail_rate = 1;
  LaunchAds();
  int paid = 0;
  int after = 0;
  AdsManager::OnAfterRewarded().Subscribe({this, 2}, [&] { ++after; });
  ASSERT_TRUE(AdsManager::ShowRewarded([&] { ++paid; }));
  Step(1);
  // The "after" event is raised even though no ad was seen, so a game that paused on "before" gets
  // its signal to go on.
  EXPECT_EQ(after, 1);
  EXPECT_EQ(paid, 0);
  EXPECT_TRUE(AdsManager::rewarded()->hasPendingReward());
  ASSERT_TRUE(RunUntil([] { return AdsManager::IsRewardedReady(); }));
}

// When each load request of a unit was made, for `seconds` of game time.
std::vector<double> LoadTimes(sdk::Simulation& sim, const char* format, const char* unit, double seconds,
                              const std::function<double()>& now, const std::function<void()>& frame) {
  std::vector<double> times;
  // Requests made before the call are not listed; only those beyond this starting count are.
  int seen = sim.mediation().LoadRequests(format, unit);
  const double end = now() + seconds;
  while (now() < end) {
    frame();
    const int n = sim.mediation().LoadRequests(format, unit);
    // Adds one entry per request, so two requests in the same frame show up as the same time
    // twice.
    for (; seen < n; ++seen) times.push_back(now());
  }
  return times;
}

class RetryTest : public FullscreenTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(RetryTest, FailedLoadsWait25Then50ThenEvery75Seconds) {
  const std::string format = GetParam();
  const bool inter = format == "INTER";
  // Only the format under test fails to load; the other is filled normally, so its unit has no
  // retries of its own.
  config.mediation.interstitial_fill_rate = inter ? 0 : 1;
  config.mediation.rewarded_fill_rate = inter ? 1 : 0;
  const char* unit = inter ? "inter-unit" : "rewarded-unit";
  Launch();
  ASSERT_TRUE(RunUntil([&] { return sim->mediation().LoadRequests(format, unit) > 0; }));
  const double first = Now();
  // The first four retries end after 25.5 + 50.5 + 75.5 + 75.5 = 227 seconds, which fits in 240.
  // The fourth shows that the wait stays at 75 and does not grow further.
  auto times = LoadTimes(*sim, format.c_str(), unit, 240, [&] { return Now(); }, [&] { world->Frame(); });
  // Each load fails 0.5 s after it was asked for; the wait starts then.
  ASSERT_GE(times.size(), 4u);
  EXPECT_DOUBLE_EQ(times[0] - first, 0.5 + 25);
  EXPECT_DOUBLE_EQ(times[1] - times[0], 0.5 + 50);
  EXPECT_DOUBLE_EQ(times[2] - times[1], 0.5 + 75);
  EXPECT_DOUBLE_EQ(times[3] - times[2], 0.5 + 75);

  // A success starts the series again.
  auto c = sim->mediation().config();
  c.interstitial_fill_rate = 1;
  c.rewarded_fill_rate = 1;
  sim->mediation().SetConfig(c);
  // The limit is above 75 s because a retry wait of that length may just have begun.
  ASSERT_TRUE(RunUntil([&] { return inter ? AdsManager::IsInterstitialReady() : AdsManager::IsRewardedReady(); }, 100));
  // The ad already loaded stays usable; from here on new loads fail again.
  c.interstitial_fill_rate = 0;
  c.rewarded_fill_rate = 0;
  sim->mediation().SetConfig(c);
  // Only the interstitial has an interval to wait out; a rewarded ad can be shown at once.
  if (inter) StepTo(Now() + 30);
  const int before = sim->mediation().LoadRequests(format, unit);
  ASSERT_TRUE(inter ? AdsManager::ShowInterstitial() : AdsManager::ShowRewarded([] {}));
  // The close asks for the next ad, which fails.
  ASSERT_TRUE(RunUntil([&] { return sim->mediation().LoadRequests(format, unit) > before; }));
  const double reload = Now();
  times = LoadTimes(*sim, format.c_str(), unit, 30, [&] { return Now(); }, [&] { world->Frame(); });
  ASSERT_GE(times.size(), 1u);
  // Back to 25 s. Had the success not reset the series, this wait would be 75 and no retry would
  // fall within the 30 seconds observed.
  EXPECT_DOUBLE_EQ(times[0] - reload, 0.5 + 25);
}

INSTANTIATE_TEST_SUITE_P(Formats, RetryTest, ::testing::Values("INTER", "REWARDED"),
    [](const auto& info) { return std::string(info.param); });

TEST_F(FullscreenTest, ADisabledInterstitialsRetryAsksForNoLoad) {
  config.mediation.interstitial_fill_rate = 0;
  Launch();
  ASSERT_TRUE(RunUntil([&] { return sim->mediation().LoadRequests("INTER", "inter-unit") > 0; }));
  Step(1);  // the load has failed; a 25 s wait is running
  AdsManager::DisableInterstitial();
  const int loads = sim->mediation().LoadRequests("INTER", "inter-unit");
  // Long enough for the 25 s wait to run out. Disabling the unit does not have to cancel the wait,
  // but its end must ask for nothing.
  Step(30);
  EXPECT_EQ(sim->mediation().LoadRequests("INTER", "inter-unit"), loads);
}

TEST_F(FullscreenTest, ADisabledRewardedUnitsRetryStillLoads) {
  config.mediation.rewarded_fill_rate = 0;
  Launch();
  ASSERT_TRUE(RunUntil([&] { return sim->mediation().LoadRequests("REWARDED", "rewarded-unit") > 0; }));
  Step(1);
  AdsManager::DisableRewarded();
  const int loads = sim->mediation().LoadRequests("REWARDED", "rewarded-unit");
  Step(30);
  // Unlike the interstitial, the rewarded unit makes its pending retry. It is exactly one, since
  // that load fails too and the next wait of 50 s goes beyond the 30 observed here.
  EXPECT_EQ(sim->mediation().LoadRequests("REWARDED", "rewarded-unit"), loads + 1);
}

struct BidCase {
  double success_rate;
  // The local extra parameter under which the answer reaches the mediation SDK: one key for a bid,
  // another for a failure.
  const char* key;
};

class HeaderBiddingTest : public FullscreenTest, public ::testing::WithParamInterface<BidCase> {};

// A failed bid must not block the ad. Both cases wait for both formats to become ready and differ
// only in the key that is passed on.
TEST_P(HeaderBiddingTest, TheBidGoesToTheMediationSdkAndTheLoadFollows) {
  config.header_bidding.success_rate = GetParam().success_rate;
  settings["logLevel"] = "Info";
  settings["adSettings"]["AOS_APS_AppID"] = "aps-app";
  settings["adSettings"]["AOS_APS_IS_SlotID"] = "is-slot";
  settings["adSettings"]["AOS_APS_RV_SlotID"] = "rv-slot";
  Launch();
  ASSERT_TRUE(RunUntil([] { return AdsManager::IsInterstitialReady() && AdsManager::IsRewardedReady(); }));
  const auto aps = sim->headerBidding().state();
  EXPECT_TRUE(aps.initialized);
  EXPECT_EQ(aps.appId, "aps-app");
  EXPECT_EQ(aps.network, sdk::kMediationNetworkMax);
  EXPECT_TRUE(aps.geoLocation);
  // One request for each slot, the interstitial before the rewarded ad.
  EXPECT_EQ(aps.requests, (std::vector<std::string>{"video 320x480 is-slot", "video 320x480 rv-slot"}));
  EXPECT_TRUE(Logged("[LUMORA][INFO] Initializing APS"));
  EXPECT_TRUE(Logged("[LUMORA][INFO] Loading APS Interstitial"));
  EXPECT_TRUE(Logged("[LUMORA][INFO] Loading APS Rewarded Ad"));
  EXPECT_TRUE(sim->mediation().LocalExtraParameter("INTER", "inter-unit", GetParam().key).has_value());
  EXPECT_TRUE(sim->mediation().LocalExtraParameter("REWARDED", "rewarded-unit", GetParam().key).has_value());
  // The mediation load came after the bid answered.
  EXPECT_EQ(sim->mediation().LoadRequests("INTER", "inter-unit"), 1);
}

INSTANTIATE_TEST_SUITE_P(Answers, HeaderBiddingTest,
                         ::testing::Values(BidCase{1.0, "amazon_ad_response"}, BidCase{0.0, "amazon_ad_error"}),
    [](const auto& info) { return test_support::CaseName(info.param.key); });

}  // namespace
}  // namespace toolkit_test
