// The ads facade: the creation sequence and its timing, initialisation requests, the messages of
// a missing unit, disabling formats.
#include <map>

#include "engine/render/camera.h"
#include "toolkit/ads/AdsManager.h"
#include "toolkit/ads/Adverty.h"
#include "toolkit/Lumora.h"
#include "toolkit_fixture.h"

namespace toolkit_test {
namespace {

using Tarvik::AdsManager;
using Tarvik::AdType;

// Launches the toolkit with edited settings and watches the facade from outside. RunSequence
// returns the time at which each unit was first seen, plus "initialized" for the event. A unit
// that is never created has no key, so tests check for absence with count() and read times with
// at().
class AdsManagerTest : public ToolkitTest {
 protected:
  // Steps until the facade has raised OnInitialized, noting when each unit appeared.
  std::map<std::string, double> RunSequence(double max_seconds = 60) {
    std::map<std::string, double> at;
    bool done = false;
    AdsManager::OnInitialized().Subscribe({this, 0}, [&] { done = true; });
    auto note = [&](const char* name, bool present) {
      // Only the first sighting is stored. The predicate runs again while the unit still exists,
      // and a later call must not move its time.
      if (present && !at.count(name)) at[name] = Now();
    };
    // The predicate also does the observing. It notes the units before it returns done, so units
    // created in the same frame as the event are still recorded.
    RunUntil(
        [&] {
          note("banner", AdsManager::banner());
          note("interstitial", AdsManager::interstitial());
          note("rewarded", AdsManager::rewarded());
          note("playOn", AdsManager::playOn());
          note("adverty", AdsManager::adverty());
          if (done && !at.count("initialized")) at["initialized"] = Now();
          return done;
        },
        max_seconds);
    return at;
  }
};

// With the fixture's settings the steps are two seconds apart: banner at 3.125, interstitial at
// 5.125, rewarded at 7.125, playOn at 9.125 and adverty at 11.125. The event comes in the same
// frame as adverty, with no further wait after the last unit.
TEST_F(AdsManagerTest, Order84CreatesBannerInterstitialRewardedTwoSecondsApart) {
  settings["logLevel"] = "Info";
  Launch();
  const auto at = RunSequence();
  // Five units and the "initialized" entry. A missing unit fails here, before at() would throw for
  // its key.
  ASSERT_EQ(at.size(), 6u);
  const double t0 = at.at("banner");
  EXPECT_DOUBLE_EQ(t0, 3.125);  // the toolkit's completion frame
  EXPECT_DOUBLE_EQ(at.at("interstitial") - t0, 2);
  EXPECT_DOUBLE_EQ(at.at("rewarded") - t0, 4);
  EXPECT_DOUBLE_EQ(at.at("playOn") - t0, 6);
  EXPECT_DOUBLE_EQ(at.at("adverty") - t0, 8);
  EXPECT_DOUBLE_EQ(at.at("initialized") - t0, 8);
  const int first = IndexOf("[LUMORA][INFO] First Ad type: CreateBanner");
  const int second = IndexOf("[LUMORA][INFO] Second Ad Type: CreateInterstitial");
  const int third = IndexOf("[LUMORA][INFO] Third Ad Type: CreateRewarded");
  const int playon = IndexOf("[LUMORA][INFO] Creating PlayOn");
  const int adverty = IndexOf("[LUMORA][INFO] Creating Adverty");
  // Only the first index is compared with 0. Each later one must be greater than the one before
  // it, so none of them can be negative either.
  EXPECT_GE(first, 0);
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  EXPECT_LT(third, playon);
  EXPECT_LT(playon, adverty);
  EXPECT_LT(IndexOf("Preparing Ads Manager"), IndexOf("Initializing AdsManager.."));
}

// A skipped format uses up no delay. The interstitial comes first, the rewarded slot passes at
// once, and the banner follows after 2 seconds, not 4. The audio logo then comes at 4.
TEST_F(AdsManagerTest, Order161WithoutARewardedIdSkipsItWithoutWaiting) {
  settings["adSettings"]["adInitializationOrder"] = 161;
  settings["adSettings"]["AOS_RV_AdUnitID"] = "";
  Launch();
  const auto at = RunSequence();
  const double t0 = at.at("interstitial");
  EXPECT_FALSE(at.count("rewarded"));
  EXPECT_DOUBLE_EQ(at.at("banner") - t0, 2);
  EXPECT_DOUBLE_EQ(at.at("playOn") - t0, 4);
  EXPECT_TRUE(Logged("[LUMORA][INFO] Skipping rewarded initialization"));
  // The skipped format keeps its place in the numbering: the banner is still logged as the third
  // type although it is the second unit created.
  EXPECT_LT(IndexOf("Skipping rewarded initialization"), IndexOf("Third Ad Type: CreateBanner"));
}

TEST_F(AdsManagerTest, Order266StartsWithTheRewardedUnit) {
  // The order can be given by name as well as by number, as the test above does with 161.
  settings["adSettings"]["adInitializationOrder"] = "Reward_Banner_Inter";
  Launch();
  // The times are not needed here. The run only has to reach the end so that the three log lines
  // exist.
  RunSequence();
  const int first = IndexOf("First Ad type: CreateRewarded");
  const int second = IndexOf("Second Ad Type: CreateBanner");
  const int third = IndexOf("Third Ad Type: CreateInterstitial");
  EXPECT_GE(first, 0);
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
}

// With a delay of 0 the steps are not spread over later frames, so the units and the event are all
// there as soon as the toolkit reports itself initialised. Many tests below use this setting to
// have their units after a single wait.
TEST_F(AdsManagerTest, WithoutADelayEverythingIsCreatedInTheStartingCall) {
  settings["adSettings"]["adInitializationDelay"] = 0;
  Launch();
  bool raised = false;
  AdsManager::OnInitialized().Subscribe({this, 1}, [&] {
    raised = true;
    // Adverty is the last unit of the sequence, so finding it inside the handler shows that the
    // event is raised after the creations and not before them.
    EXPECT_NE(AdsManager::adverty(), nullptr);
  });
  ASSERT_TRUE(RunUntil([] { return Tarvik::Lumora::isInitialized(); }));
  // The completion frame ran the whole sequence.
  EXPECT_TRUE(raised);
  EXPECT_NE(AdsManager::banner(), nullptr);
  EXPECT_NE(AdsManager::interstitial(), nullptr);
  EXPECT_NE(AdsManager::rewarded(), nullptr);
  EXPECT_NE(AdsManager::playOn(), nullptr);
  // Nothing in this test unsubscribes, so the empty list shows that handlers do not stay
  // subscribed once the event has been raised.
  EXPECT_FALSE(AdsManager::OnInitialized().HasSubscribers());
}

// The request comes before the mediation SDK is ready, so it is stored and carried out later. The
// toolkit's own request then finds one pending, logs a single warning and does not widen the set
// of formats.
TEST_F(AdsManagerTest, AnEarlyRequestKeepsItsFormatsAndTheToolkitsLaterOneOnlyWarns) {
  settings["logLevel"] = "Info";
  settings["adSettings"]["adInitializationDelay"] = 0;
  Launch();
  AdsManager::Initialize(AdType::Rewarded);
  EXPECT_TRUE(Logged("[LUMORA][INFO] AdsManager will be initialized after MaxSdk is initialized.."));
  ASSERT_TRUE(RunUntil([] { return Tarvik::Lumora::isInitialized(); }));
  EXPECT_NE(AdsManager::rewarded(), nullptr);
  EXPECT_EQ(AdsManager::banner(), nullptr);
  EXPECT_EQ(AdsManager::interstitial(), nullptr);
  // The audio logo is created although only Rewarded was asked for: the requested formats do not
  // hold it back.
  EXPECT_NE(AdsManager::playOn(), nullptr);
  EXPECT_TRUE(Logged("Skipping banner initialization"));
  EXPECT_TRUE(Logged("Skipping intersitial initialization"));
  EXPECT_EQ(Count("[LUMORA][WARN] AdsManager is already initializing or initialized!"), 1);
  EXPECT_EQ(AdsManager::activeAdTypes(), AdType::Rewarded);
}

TEST_F(AdsManagerTest, WishesForTheBannerBeforeItExistsAreKept) {
  settings["adSettings"]["adInitializationDelay"] = 0;
  Launch();
  AdsManager::HideBanner();
  // The wish is kept by changing the loaded setting itself, which later decides whether the new
  // banner is shown.
  EXPECT_FALSE(Tarvik::LumoraSettings::AdSettings()->showBannerOnLoad);
  ASSERT_TRUE(RunUntil([] { return AdsManager::banner() != nullptr; }));
  EXPECT_FALSE(AdsManager::IsBannerDisplayed());
  EXPECT_FALSE(sim->mediation().BannerStateOf("banner-unit").visible);
  // A hidden banner is still created in the SDK. The wish affects its visibility, not its
  // existence.
  EXPECT_TRUE(sim->mediation().BannerStateOf("banner-unit").created);
}

TEST_F(AdsManagerTest, AShowWishBeforeTheBannerExistsShowsItAtCreation) {
  // Showing on load is turned off first, so only the early ShowBanner call can account for a
  // visible banner.
  settings["adSettings"]["showBannerOnLoad"] = false;
  settings["adSettings"]["adInitializationDelay"] = 0;
  Launch();
  AdsManager::ShowBanner();
  ASSERT_TRUE(RunUntil([] { return AdsManager::banner() != nullptr; }));
  EXPECT_TRUE(AdsManager::IsBannerDisplayed());
  EXPECT_TRUE(sim->mediation().BannerStateOf("banner-unit").visible);
}

TEST_F(AdsManagerTest, MissingUnitsLogTheirMessageAndGiveANeutralResult) {
  settings["logLevel"] = "Info";
  Start();
  struct Case {
    // Each call is reduced to a bool that is false for the neutral result. The waiting time is
    // compared with 0, and calls that return nothing are followed by a plain false.
    std::function<bool()> call;
    const char* message;
  };
  const std::vector<Case> cases = {
      {[] { return AdsManager::IsInterstitialReady(); },
       "IsInterstitialReady is called but interstitial ad is not created or has been destroyed - AD UNIT ID: inter-unit"},
      {[] { return AdsManager::GetTimeUntilNextInterstitial() != 0; },
       "GetTimeUntilNextInterstitial is called but interstitial ad is not created or has been destroyed - AD UNIT ID: inter-unit"},
      {[] { return AdsManager::ShowInterstitial(); },
       "ShowInterstitial is called but interstitial ad is not created or has been destroyed - AD UNIT ID: inter-unit"},
      {[] { return AdsManager::IsRewardedReady(); },
       "IsRewardedReady is called but rewarded ad is not created or has been destroyed - AD UNIT ID: rewarded-unit"},
      {[] { return AdsManager::ShowRewarded([] {}); },
       "ShowRewarded is called but rewarded ad is not created or has been destroyed! - AD UNIT ID: rewarded-unit"},
      {[] { return AdsManager::IsBannerDisplayed(); },
       "IsBannerDisplayed is called but banner ad is not created or has been destroyed - AD UNIT ID: banner-unit"},
      {[] { return AdsManager::IsBannerReady(); },
       "IsBannerReady is called but banner ad is not created or has been destroyed - AD UNIT ID: banner-unit"},
      {[] { AdsManager::ShowBanner(); return false; },
       "ShowBanner is called but banner ad is not created or has been destroyed - AD UNIT ID: banner-unit"},
      {[] { AdsManager::HideBanner(); return false; },
       "HideBanner is called but banner ad is not created or has been destroyed - AD UNIT ID: banner-unit"},
      {[] { return AdsManager::ShowPlayOn(); },
       "ShowPlayOn is called but PlayOn is not created or has been destroyed - PlayOn API Key: "},
      {[] { AdsManager::HidePlayOn(); return false; },
       "HidePlayOn is called but PlayOn is not created or has been destroyed - PlayOn API Key: "},
      {[] { return AdsManager::IsPlayOnReady(); },
       "IsPlayOnReady is called but PlayOn is not created or has been destroyed - PlayOn API Key: "},
  };
  for (const auto& c : cases) {
    // Clearing before each call means the single line expected below can only come from that call.
    capture.Clear();
    EXPECT_FALSE(c.call()) << c.message;
    const auto lines = ToolkitLines();
    ASSERT_EQ(lines.size(), 1u) << c.message;
    // The whole line is compared, punctuation included: only the ShowRewarded message has an
    // exclamation mark after "destroyed".
    EXPECT_EQ(lines[0], std::string("[LUMORA][INFO] ") + c.message);
  }
  // The audio-logo messages end with their label: the key never reaches the log.
  EXPECT_FALSE(Logged("playon-key"));
  EXPECT_FALSE(AdsManager::LinkLogoToRectTransform(sdk::LogoPosition::Centered, nullptr, nullptr));
}

// The order of disposal is fixed and differs from the order of creation: the rewarded unit goes
// before the interstitial, although the default sequence creates it after.
TEST_F(AdsManagerTest, DisablingAllDisposesBannerRewardedInterstitialInThatOrder) {
  settings["logLevel"] = "Info";
  settings["adSettings"]["adInitializationDelay"] = 0;
  Launch();
  ASSERT_TRUE(RunUntil([] { return Tarvik::Lumora::isInitialized(); }));
  AdsManager::DisableAdType(AdType::All);
  const int banner = IndexOf("[LUMORA][INFO] Disposing Banner Ad");
  const int rewarded = IndexOf("[LUMORA][INFO] Disposing Rewarded Ad");
  const int interstitial = IndexOf("[LUMORA][INFO] Disposing Interstitial Ad");
  EXPECT_GE(banner, 0);
  EXPECT_LT(banner, rewarded);
  EXPECT_LT(rewarded, interstitial);
  // Each disposal also removes its format from the active set, so nothing is left after All.
  EXPECT_EQ(static_cast<int>(AdsManager::activeAdTypes()), 0);
  EXPECT_FALSE(AdsManager::ShowInterstitial());
  EXPECT_TRUE(Logged("ShowInterstitial is called but interstitial ad is not created or has been destroyed"));
  // A disabled format stays off.
  AdsManager::Initialize(AdType::All);
  EXPECT_EQ(AdsManager::interstitial(), nullptr);
}

// A combined type counts as active only if each format in it is. After Rewarded is removed, All is
// inactive while Banner with Interstitial still is active.
TEST_F(AdsManagerTest, OneDisabledFormatMakesAllInactive) {
  settings["adSettings"]["adInitializationDelay"] = 0;
  Launch();
  ASSERT_TRUE(RunUntil([] { return Tarvik::Lumora::isInitialized(); }));
  EXPECT_TRUE(AdsManager::IsAdTypeActive(AdType::All));
  AdsManager::DisableRewarded();
  EXPECT_FALSE(AdsManager::IsAdTypeActive(AdType::All));
  EXPECT_TRUE(AdsManager::IsAdTypeActive(AdType::Banner | AdType::Interstitial));
  EXPECT_FALSE(AdsManager::IsAdTypeActive(AdType::Rewarded));
  // Disabling a format without a unit changes nothing.
  AdsManager::DisableRewarded();
  // The second call must leave the set alone. Flipping the format's bit instead of clearing it
  // would switch Rewarded back on here.
  EXPECT_EQ(AdsManager::activeAdTypes(), AdType::Banner | AdType::Interstitial);
}

TEST_F(AdsManagerTest, AnEmptyRewardCallbackShowsNothing) {
  settings["adSettings"]["adInitializationDelay"] = 0;
  Launch();
  // Waiting until an ad is ready ensures that the refusal below comes from the empty callback and
  // not from having nothing to show.
  ASSERT_TRUE(RunUntil([] { return AdsManager::IsRewardedReady(); }));
  EXPECT_FALSE(AdsManager::ShowRewarded(nullptr));
  EXPECT_TRUE(Logged("[LUMORA][WARN] Rewarding callback is not set properly!"));
  EXPECT_FALSE(sim->mediation().IsShowingFullscreen());
}

TEST_F(AdsManagerTest, TheInGameAdUnitIsMadeOnceAndItsCameraCanChange) {
  settings["logLevel"] = "Info";
  settings["adSettings"]["adInitializationDelay"] = 0;
  // Turning this off leaves the in-game unit out of the sequence, so the test can create it by
  // hand with a camera of its own.
  settings["adSettings"]["initializeAdvertyOnAwake"] = false;
  Launch();
  ASSERT_TRUE(RunUntil([] { return Tarvik::Lumora::isInitialized(); }));
  EXPECT_EQ(AdsManager::adverty(), nullptr);
  auto* cam_object = world->CreateGameObject("Main Camera");
  auto* camera = cam_object->AddComponent<ar::Camera>();
  EXPECT_TRUE(AdsManager::InitializeAdverty(camera));
  EXPECT_NE(AdsManager::adverty(), nullptr);
  EXPECT_EQ(sim->inGameAds().state().camera, camera);
  EXPECT_FALSE(AdsManager::InitializeAdverty(camera));
  EXPECT_TRUE(Logged("[LUMORA][WARN] Adverty was already initialized!"));
  AdsManager::ChangeAdvertyCamera(nullptr);
  EXPECT_TRUE(Logged("[LUMORA][ERROR] Cannot set null as a Adverty main camera!"));
  // The null camera is rejected before it reaches the SDK: the count is still 1, from the
  // initialisation.
  EXPECT_EQ(sim->inGameAds().state().cameraSets, 1);
  AdsManager::ChangeAdvertyCamera(camera);
  EXPECT_TRUE(Logged("[LUMORA][INFO] Main Camera is set to Adverty main camera"));
  // Setting the same camera again is still passed on, which raises the count from 1 to 2.
  EXPECT_EQ(sim->inGameAds().state().cameraSets, 2);
}

TEST_F(AdsManagerTest, AdvertyMadeOnAwakeRefusesAManualStart) {
  settings["adSettings"]["adInitializationDelay"] = 0;
  Launch();
  ASSERT_TRUE(RunUntil([] { return Tarvik::Lumora::isInitialized(); }));
  // The sequence has already made the unit, so the call is refused with its own warning, which
  // differs from the one for a second manual start above.
  EXPECT_FALSE(AdsManager::InitializeAdverty(nullptr));
  EXPECT_TRUE(Logged(
      "[LUMORA][WARN] Adverty was initialized upon Awake! If you want to change camera, use 'ChangeAdvertyCamera()'."));
}

TEST_F(AdsManagerTest, EmptyKeysSkipTheAudioLogoAndInGameUnits) {
  settings["logLevel"] = "Info";
  settings["adSettings"]["adInitializationDelay"] = 0;
  settings["adSettings"]["AOS_PlayOnApiKey"] = "";
  settings["adSettings"]["AOS_AdvertyApiKey"] = "";
  Launch();
  ASSERT_TRUE(RunUntil([] { return Tarvik::Lumora::isInitialized(); }));
  EXPECT_EQ(AdsManager::playOn(), nullptr);
  EXPECT_EQ(AdsManager::adverty(), nullptr);
  EXPECT_TRUE(Logged("[LUMORA][INFO] PlayOn Api Key is empty! Skipping PlayOn initialization"));
  EXPECT_TRUE(Logged("[LUMORA][INFO] Adverty Api Key is empty! Skipping Adverty initialization"));
  // "Creating Adverty" follows even when the creation was skipped.
  EXPECT_TRUE(Logged("[LUMORA][INFO] Creating Adverty"));
  // The audio logo differs from Adverty here: its "Creating" line is not logged when its key is
  // empty.
  EXPECT_FALSE(Logged("Creating PlayOn"));
}

TEST_F(AdsManagerTest, RewardedLoadsAreRelayed) {
  settings["adSettings"]["adInitializationDelay"] = 0;
  Launch();
  int loaded = 0;
  // The handler is attached before the wait, so a load that completes during it is counted.
  AdsManager::OnRewardedAdLoaded().Subscribe({this, 2}, [&] { ++loaded; });
  ASSERT_TRUE(RunUntil([] { return AdsManager::IsRewardedReady(); }));
  // The extra frame leaves time for an event that arrives after the unit reports itself ready. The
  // exact count also rules out a repeated relay.
  Frames(1);
  EXPECT_EQ(loaded, 1);
}

}  // namespace
}  // namespace toolkit_test
