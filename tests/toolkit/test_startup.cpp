// The toolkit's start-up chain: launch, delayed start, SDK initialisation, completion step.
#include <algorithm>

#include "sdk/attribution.h"
#include "toolkit/ads/AdsManager.h"
#include "toolkit/EventTracker.h"
#include "toolkit/Lumora.h"
#include "toolkit/toolkit.h"
#include "toolkit_fixture.h"

namespace toolkit_test {
namespace {

using Tarvik::InitializationStatus;
using Tarvik::Lumora;

class StartupTest : public ToolkitTest {};

TEST_F(StartupTest, LaunchOffStartsNothingUntilInitializeIsCalled) {
  settings["initializeOnLaunch"] = false;
  Launch();
  // Far longer than the default delay of 2 s, so a delayed start that was scheduled by mistake
  // would have fired by now.
  Step(30);
  EXPECT_EQ(Lumora::status(), InitializationStatus::NotInitialized);
  EXPECT_FALSE(Lumora::isInitialized());
  EXPECT_TRUE(sim->mediation().Calls().empty());
  EXPECT_EQ(sim->social().initCalls(), 0);
  EXPECT_EQ(sim->attribution().initializations(), 0);
  EXPECT_TRUE(sim->analytics().Events().empty());
}

TEST_F(StartupTest, InitializationStartsAfterTheDelayOfScaledGameTime) {
  Launch();
  // The delayed start begins at the first frame's drain (t = 0.125) and waits 2 s.
  Step(2.0);
  // Frames last 0.125 s, so sixteen of them end at t = 2.0, one frame short of the start due at
  // 0.125 + 2 = 2.125.
  EXPECT_EQ(Lumora::status(), InitializationStatus::NotInitialized);
  Frames(1);
  EXPECT_EQ(Lumora::status(), InitializationStatus::Initializing);
  // The mediation SDK reports 1 s later; the completion runs in that frame's drain.
  Step(0.875);
  EXPECT_EQ(Lumora::status(), InitializationStatus::Initializing);
  Frames(1);
  EXPECT_TRUE(Lumora::isInitialized());
  // Exact comparison works because 0.125 is a power of two and its sums carry no rounding: 2.0 +
  // 0.125 + 0.875 + 0.125 = 3.125.
  EXPECT_DOUBLE_EQ(Now(), 3.125);
}

TEST_F(StartupTest, TheDelayFollowsTheTimeScale) {
  Launch();
  world->time().SetTimeScale(0.5f);
  // At half speed, 4 s of frames advance game time by only 2 s. The wait began after the first
  // frame, so it is still slightly short; the next 0.25 s carries it over.
  Step(4.0);
  EXPECT_EQ(Lumora::status(), InitializationStatus::NotInitialized);
  Step(0.25);
  EXPECT_EQ(Lumora::status(), InitializationStatus::Initializing);
}

TEST_F(StartupTest, DefaultLogLevelWritesNeitherInfoLinesNorTheBanner) {
  // Removing the field makes the toolkit use its default level, Warning, instead of the one in the
  // fixture's settings.
  settings.erase("logLevel");
  Launch();
  ASSERT_TRUE(RunUntil([] { return Lumora::isInitialized(); }));
  // Runs on past completion so that lines written by the later steps are checked too.
  Step(1);
  for (const auto& line : ToolkitLines()) EXPECT_EQ(line.find("[LUMORA][INFO]"), std::string::npos) << line;
  EXPECT_FALSE(Logged("Lumora 3.1.1"));
}

TEST_F(StartupTest, BannerAtInfoNamesVersionLevelAndTestMode) {
  settings["logLevel"] = "Info";
  settings["isTestMode"] = true;
  Launch();
  ASSERT_TRUE(RunUntil([] { return Lumora::isInitialized(); }));
  // The banner reaches the log as the toolkit writes it, line breaks and all.
  const std::string expected = "[LUMORA][INFO] \n================== Lumora 3.1.1 ==================\n    Log Level: Info\n"
                               "    Test Mode: True\n" + std::string(56, '=') + "\n";
  const auto lines = Lines();
  // Compares a complete log entry, so the banner has to be written as one entry and not line by
  // line.
  EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end());
}

TEST_F(StartupTest, SecondManualInitializeIsRefused) {
  settings["initializeOnLaunch"] = false;
  Launch();
  // A manual start skips the launch delay: the status changes within the call, before any frame
  // has run.
  Lumora::Initialize();
  EXPECT_EQ(Lumora::status(), InitializationStatus::Initializing);
  Lumora::Initialize();
  EXPECT_EQ(Count("[LUMORA][WARN] Lumora is already initialized or initializing!"), 1);
  ASSERT_TRUE(RunUntil([] { return Lumora::isInitialized(); }));
  // The refused call must not queue a second chain, which would show up as a second attribution
  // start.
  EXPECT_EQ(sim->attribution().initializations(), 1);
}

TEST_F(StartupTest, ManualInitializeWhileLaunchIsOnOnlyWarns) {
  Launch();
  Lumora::Initialize();
  EXPECT_TRUE(Logged("[LUMORA][WARN] initializeOnLaunch is true. Please do not call Initialize() manually."));
  // The manual call is turned away without touching the status, and the delayed start then
  // completes as usual.
  EXPECT_EQ(Lumora::status(), InitializationStatus::NotInitialized);
  ASSERT_TRUE(RunUntil([] { return Lumora::isInitialized(); }));
  EXPECT_FALSE(Logged("Lumora is already initialized or initializing!"));
}

TEST_F(StartupTest, WaitingCallbacksRunOnceAfterTheBannerAndBeforeTheAdsFacade) {
  // The banner is an info line, so the callback can only find it in the log at this level or a
  // more verbose one.
  settings["logLevel"] = "Info";
  Launch();
  int runs = 0;
  bool initialized_then = false;
  bool banner_before = false;
  // Starts as true, the opposite of the expected value, so a callback that never ran cannot pass
  // the check.
  bool ads_requested_then = true;
  Lumora::OnLumoraInitialized().push_back([&] {
    ++runs;
    initialized_then = Lumora::isInitialized();
    banner_before = Logged("Lumora 3.1.1");
    ads_requested_then = Tarvik::AdsManager::isInitializeRequested();
  });
  ASSERT_TRUE(RunUntil([] { return Lumora::isInitialized(); }));
  int late_runs = 0;
  // Added after completion, this callback stays unused: the list is run once, at the completion
  // step, and late additions are not called. Code that may arrive late has to ask isInitialized()
  // first.
  Lumora::OnLumoraInitialized().push_back([&] { ++late_runs; });
  Step(20);
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(initialized_then);
  EXPECT_TRUE(banner_before);
  EXPECT_FALSE(ads_requested_then);
  EXPECT_TRUE(Tarvik::AdsManager::isInitializeRequested());
  EXPECT_EQ(late_runs, 0);
}

TEST_F(StartupTest, WithoutTheMediationReportTheToolkitStaysInitializing) {
  // The mediation report would come after a million seconds, far beyond the 60 s stepped here.
  // There is no timeout that completes the chain without it, so callbacks, attribution and ads all
  // stay waiting.
  config.mediation.init_delay = 1e6;
  Launch();
  int runs = 0;
  Lumora::OnLumoraInitialized().push_back([&] { ++runs; });
  Step(60);
  EXPECT_EQ(Lumora::status(), InitializationStatus::Initializing);
  EXPECT_EQ(runs, 0);
  EXPECT_FALSE(Tarvik::AdsManager::isInitializeRequested());
  EXPECT_EQ(sim->attribution().initializations(), 0);
}

TEST_F(StartupTest, CompletionStartsAttributionAndTheAdsFacade) {
  Launch();
  ASSERT_TRUE(RunUntil([] { return Lumora::isInitialized(); }));
  EXPECT_EQ(sim->attribution().initializations(), 1);
  ASSERT_TRUE(sdk::SingularSDK::instance);
  EXPECT_EQ(sdk::SingularSDK::instance->gameObject().name(), "SingularSDKObject");
  const auto records = sim->attribution().Records();
  // Guards the two indexed reads below; further records may follow, but these two must come first
  // and in this order.
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(records[0]["kind"], "initialize");
  EXPECT_EQ(records[1]["kind"], "skan_register");
  EXPECT_TRUE(Tarvik::AdsManager::isInitializeRequested());
  EXPECT_NE(Tarvik::AdsManager::banner(), nullptr);
}

TEST_F(StartupTest, AnEarlierAttributionObjectIsReplaced) {
  Launch();
  auto* old_object = world->CreateGameObject("OldSingular");
  old_object->AddComponent<sdk::SingularSDK>();
  // A Ref turns false once its object is destroyed, so it can be tested after the replacement,
  // when the raw pointer must no longer be used.
  ar::Ref<ar::GameObject> old_ref(old_object);
  ASSERT_TRUE(RunUntil([] { return Lumora::isInitialized(); }));
  Frames(1);
  EXPECT_FALSE(old_ref);
  ASSERT_TRUE(sdk::SingularSDK::instance);
  EXPECT_EQ(sdk::SingularSDK::instance->gameObject().name(), "SingularSDKObject");
}

// The outcomes expected for one behaviour of the social SDK: the number of activations, and
// whether the toolkit's warning and an exception line appear.
struct SocialCase {
  sdk::SocialMode mode;
  int activations;
  bool warning;
  bool exception;
};

class SocialStartTest : public StartupTest, public ::testing::WithParamInterface<SocialCase> {};

TEST_P(SocialStartTest, TheChainGoesOnWhateverTheSocialSdkDoes) {
  // Set before Launch() so that the simulated SDK already has the mode when the chain reaches it.
  config.social.mode = GetParam().mode;
  Launch();
  ASSERT_TRUE(RunUntil([] { return Lumora::isInitialized(); }));
  Step(1);
  EXPECT_EQ(sim->social().activations(), GetParam().activations);
  EXPECT_EQ(Logged("[LUMORA][WARN] Facebook SDK failed to initialize!"), GetParam().warning);
  bool exception = false;
  for (const auto& l : capture.Lines()) {
    // Both channel and text must match, so an exception from elsewhere is not mistaken for the
    // social SDK's.
    exception |= l.channel == ar::LogChannel::Exception && l.text.find("social SDK") != std::string::npos;
  }
  EXPECT_EQ(exception, GetParam().exception);
  EXPECT_EQ(sim->attribution().initializations(), 1);
  EXPECT_TRUE(Tarvik::AdsManager::isInitializeRequested());
}

// A failure and a throw both end in the warning with no activation; only the throw also leaves a
// line on the exception channel. Attribution and ads start in all three cases.
INSTANTIATE_TEST_SUITE_P(Modes, SocialStartTest,
                         ::testing::Values(SocialCase{sdk::SocialMode::Ok, 1, false, false},
                                           SocialCase{sdk::SocialMode::Fail, 0, true, false},
                                           SocialCase{sdk::SocialMode::Throw, 0, true, true}),
    [](const auto& info) {
      switch (info.param.mode) {
        case sdk::SocialMode::Ok: return std::string("Ok");
        case sdk::SocialMode::Fail: return std::string("Fail");
        case sdk::SocialMode::Throw: return std::string("Throw");
      }
      // Reached only by a mode without a case above; the index keeps such names unique.
      return std::string("Mode") + std::to_string(info.index);
    });

TEST_F(StartupTest, WithoutSettingsNothingStarts) {
  settings = nullptr;
  Launch();
  // Well past the default 2 s delay, which shows that missing settings cancel the launch and do
  // not fall back to default values.
  Step(10);
  EXPECT_TRUE(Logged("[LUMORA][ERROR] Found 0 assets of type LumoraSettings"));
  EXPECT_EQ(Lumora::status(), InitializationStatus::NotInitialized);
  EXPECT_TRUE(sim->mediation().Calls().empty());
}

}  // namespace
}  // namespace toolkit_test
