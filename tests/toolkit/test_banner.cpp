// The banner unit: creation and showing, wishes made before it exists, load failures, disposal.
#include "common/case_name.h"
#include "toolkit/ads/AdsManager.h"
#include "toolkit/Lumora.h"
#include "toolkit_fixture.h"

namespace toolkit_test {
namespace {

using Tarvik::AdsManager;

// Runs the toolkit with the banner as its only format. LaunchBanner returns once the facade holds
// a banner unit, which is not the same as the SDK having created the ad: while a header bid is
// pending, isCreated() is still false. Tests change settings and config before launching, then
// compare the log lines with the simulated SDK's state.
class BannerTest : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    OnlyTheBanner();
  }
  void LaunchBanner() {
    Launch();
    ASSERT_TRUE(RunUntil([] { return AdsManager::banner() != nullptr; }));
  }
  // A header-bidding key, so the banner waits for a bid answered 2 s after the request.
  void LaunchBannerWithBid() {
    config.header_bidding.latency = 2;
    settings["adSettings"]["AOS_APS_AppID"] = "aps-app";
    settings["adSettings"]["AOS_APS_BN_SlotID"] = "bn-slot";
    LaunchBanner();
  }
  std::vector<std::string> BannerLines() const {
    std::vector<std::string> out;
    for (const auto& l : ToolkitLines()) {
      // The search is case-sensitive, so both spellings are needed: the first step logs "Ad type",
      // the later ones "Ad Type". Without these filters a line such as "First Ad type:
      // CreateBanner" would count as one of the banner's own.
      if (l.find("Banner") != std::string::npos && l.find("Skipping") == std::string::npos &&
          l.find("Ad type") == std::string::npos && l.find("Ad Type") == std::string::npos) {
        out.push_back(l);
      }
    }
    return out;
  }
};

TEST_F(BannerTest, ByDefaultItIsCreatedAndShownAtOnce) {
  LaunchBanner();
  EXPECT_EQ(BannerLines(), (std::vector<std::string>{"[LUMORA][INFO] Createing Banner Ad", "[LUMORA][INFO] Show Banner"}));
  EXPECT_TRUE(AdsManager::IsBannerDisplayed());
  EXPECT_TRUE(AdsManager::IsBannerReady());
  const auto state = sim->mediation().BannerStateOf("banner-unit");
  EXPECT_TRUE(state.created);
  EXPECT_TRUE(state.visible);
  EXPECT_EQ(state.position, sdk::BannerPosition::BottomCenter);
  // Showing on load uses the ad just created and does not create a second one.
  EXPECT_EQ(state.creations, 1);
}

TEST_F(BannerTest, WithoutShowOnLoadItWaitsForAShowAndIsNotCreatedAgain) {
  settings["adSettings"]["showBannerOnLoad"] = false;
  LaunchBanner();
  EXPECT_FALSE(AdsManager::IsBannerDisplayed());
  EXPECT_FALSE(sim->mediation().BannerStateOf("banner-unit").visible);
  // Drops the creation line, so the comparison below would also reveal a second creation.
  capture.Clear();
  AdsManager::ShowBanner();
  EXPECT_EQ(BannerLines(), std::vector<std::string>{"[LUMORA][INFO] Show Banner"});
  EXPECT_TRUE(AdsManager::IsBannerDisplayed());
  EXPECT_EQ(sim->mediation().BannerStateOf("banner-unit").creations, 1);
  AdsManager::HideBanner();
  EXPECT_FALSE(AdsManager::IsBannerDisplayed());
  EXPECT_TRUE(Logged("[LUMORA][INFO] Hide Banner"));
}

// The early show finds no ad, creates one without a bid and shows it, which is why "Show Banner"
// is logged twice. The answer to the bid then creates the ad again, taking the count from 1 to 2,
// and the banner stays displayed.
TEST_F(BannerTest, AShowBeforeTheBidAnswersCreatesItThenTheBidCreatesItAgain) {
  LaunchBannerWithBid();
  EXPECT_FALSE(AdsManager::banner()->isCreated());
  EXPECT_EQ(sim->headerBidding().state().requests, std::vector<std::string>{"banner 320x50 bn-slot"});
  capture.Clear();
  AdsManager::ShowBanner();
  EXPECT_EQ(BannerLines(), (std::vector<std::string>{"[LUMORA][INFO] Show Banner", "[LUMORA][INFO] Banner is not created yet",
                                                     "[LUMORA][INFO] Show Banner"}));
  EXPECT_TRUE(AdsManager::IsBannerDisplayed());
  EXPECT_EQ(sim->mediation().BannerStateOf("banner-unit").creations, 1);
  // Three seconds carry the run past the two-second latency of the bid.
  Step(3);
  EXPECT_EQ(sim->mediation().BannerStateOf("banner-unit").creations, 2);
  // The bid response can only belong to the second creation, since it had not arrived at the
  // first.
  EXPECT_TRUE(sim->mediation().LocalExtraParameter("BANNER", "banner-unit", "amazon_ad_response").has_value());
  EXPECT_TRUE(AdsManager::IsBannerDisplayed());
}

// Show (true) and hide (false) requests made while the header bid is out, and what the banner
// is once the bid has answered and created it.
struct WishCase {
  std::vector<bool> shows;
  bool displayed;
};

// Runs each sequence of wishes against a pending bid. A show already creates the ad, so for {true,
// false} the bid's own creation must not make the hidden banner visible again.
class BannerWishTest : public BannerTest, public ::testing::WithParamInterface<WishCase> {};

TEST_P(BannerWishTest, TheLatestShowOrHideDuringTheBidWaitWins) {
  LaunchBannerWithBid();
  // The wishes must fall within the wait. Had the bid already answered, this would only test an
  // ordinary show and hide.
  ASSERT_FALSE(AdsManager::banner()->isCreated());
  for (bool show : GetParam().shows) show ? AdsManager::ShowBanner() : AdsManager::HideBanner();
  Step(3);
  const auto state = sim->mediation().BannerStateOf("banner-unit");
  EXPECT_TRUE(state.created);
  EXPECT_EQ(state.visible, GetParam().displayed);
  EXPECT_EQ(AdsManager::IsBannerDisplayed(), GetParam().displayed);
}

INSTANTIATE_TEST_SUITE_P(Wishes, BannerWishTest,
                         ::testing::Values(WishCase{{false}, false}, WishCase{{true, false}, false},
                                           WishCase{{false, true}, true}, WishCase{{true}, true}),
    [](const auto& info) {
      std::string name;
      // Joins the wishes into a name: {true, false} gives "Show", then "Show_ThenHide". Names must
      // be unique within the suite.
      for (bool show : info.param.shows) name += (name.empty() ? "" : "_Then") + std::string(show ? "Show" : "Hide");
      return name;
    });

// A load error code and the text the log shows for it. Codes with a known name are logged by that
// name, others as the number itself, such as 12345.
struct FailureCase {
  int32_t code;
  const char* shown;
};

class BannerFailureTest : public BannerTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(BannerFailureTest, AFailedLoadIsLoggedByNameAndTheBannerIsCreatedAgainAtOnce) {
  // A fill rate of 0 makes each banner load fail, so the first failure comes one load latency
  // after creation.
  config.mediation.banner_fill_rate = 0;
  config.mediation.load_error_code = GetParam().code;
  config.mediation.load_error_message = "nothing to show";
  LaunchBanner();
  const double created = Now();
  // The count reaches 2 when the failed banner is created again, and the time of that frame is
  // what is measured.
  ASSERT_TRUE(RunUntil([&] { return sim->mediation().BannerStateOf("banner-unit").creations >= 2; }));
  // One load latency later, with no wait of its own.
  EXPECT_DOUBLE_EQ(Now() - created, config.mediation.load_latency);
  EXPECT_TRUE(Logged(std::string("[LUMORA][INFO] Banner ad failed to load with error code: ") + GetParam().shown +
                     ", and message: nothing to show"));
  // The retry keeps the banner displayed, with no new show request.
  EXPECT_TRUE(AdsManager::IsBannerDisplayed());
}

// The code goes through CaseNumber because a test name may not contain the minus sign of -1000.
INSTANTIATE_TEST_SUITE_P(Codes, BannerFailureTest,
                         ::testing::Values(FailureCase{204, "NoFill"}, FailureCase{-1000, "NetworkError"},
                                           FailureCase{12345, "12345"}),
    [](const auto& info) { return "Code" + test_support::CaseNumber(info.param.code); });

TEST_F(BannerTest, DisablingHidesAndDestroysIt) {
  LaunchBanner();
  capture.Clear();
  AdsManager::DisableBanner();
  // Disposal hides the banner first, then destroys it, so the hide is logged after the disposal
  // line.
  EXPECT_EQ(BannerLines(), (std::vector<std::string>{"[LUMORA][INFO] Disposing Banner Ad", "[LUMORA][INFO] Hide Banner"}));
  const auto state = sim->mediation().BannerStateOf("banner-unit");
  EXPECT_FALSE(state.created);
  EXPECT_FALSE(state.visible);
  EXPECT_FALSE(AdsManager::IsBannerDisplayed());
  EXPECT_TRUE(Logged("IsBannerDisplayed is called but banner ad is not created or has been destroyed - AD UNIT ID: banner-unit"));
  // Neither a show request nor a late load failure brings it back.
  AdsManager::ShowBanner();
  // Two seconds give a late load result time to arrive before the check.
  Step(2);
  EXPECT_FALSE(sim->mediation().BannerStateOf("banner-unit").created);
}

TEST_F(BannerTest, TheConfiguredPositionReachesTheSdk) {
  // TopCenter differs from the BottomCenter seen by default, so the check cannot pass unless the
  // setting is used.
  settings["adSettings"]["bannerPosition"] = "TopCenter";
  LaunchBanner();
  EXPECT_EQ(sim->mediation().BannerStateOf("banner-unit").position, sdk::BannerPosition::TopCenter);
}

}  // namespace
}  // namespace toolkit_test
