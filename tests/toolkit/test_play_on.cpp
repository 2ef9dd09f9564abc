// The audio-logo unit: automatic shows after closed interstitials, manual shows, revenue, the
// pause handler, and the anchors that pin the logo to a UI rectangle.
#include "engine/ui/canvas.h"
#include "engine/ui/rect_transform.h"
#include "toolkit/ads/AdsManager.h"
#include "toolkit/ads/PlayOnAnchor.h"
#include "toolkit/Lumora.h"
#include "toolkit_fixture.h"

namespace toolkit_test {
namespace {

using Tarvik::AdsManager;

class PlayOnTest : public ToolkitTest {
 protected:
  // Info level lets through the info lines that the tests look for. Tests add their own settings
  // after this and before they launch.
  void SetUp() override {
    ToolkitTest::SetUp();
    settings["logLevel"] = "Info";
    settings["adSettings"]["adInitializationDelay"] = 0;
  }
  void LaunchPlayOn() {
    Launch();
    // playOn() can still be null during start-up, so it is checked before it is used. A failed
    // ASSERT leaves only this helper, and the calling test carries on.
    ASSERT_TRUE(RunUntil([] { return AdsManager::playOn() && AdsManager::playOn()->hasAdUnit(); }));
    Step(1);  // the first audio ad has loaded
  }
  // An interstitial close as the mediation SDK reports it, then time for the audio ad to end and
  // the next one to load.
  void CloseInterstitial() {
    // Raises the SDK's event directly, so no interstitial has to be loaded or shown to count as
    // closed.
    sdk::AdInfo info;
    info.AdFormat = "INTER";
    sim->mediation().Interstitial.OnAdHiddenEvent.Raise("inter-unit", info);
    Step(10);
  }
  // Counts over the whole call history, so the result is a running total and not the shows since
  // the last close.
  int AudioShows() const {
    int n = 0;
    for (const auto& c : sim->audioLogo().Calls()) n += c == "show" ? 1 : 0;
    return n;
  }
  // Matches the whole recorded call, arguments included, anywhere in the history.
  bool Has(const std::string& call) const {
    const auto calls = sim->audioLogo().Calls();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }
};

TEST_F(PlayOnTest, EverySecondClosedInterstitialStartingWithTheFirst) {
  LaunchPlayOn();
  std::vector<int> shows;
  for (int i = 0; i < 5; ++i) {
    CloseInterstitial();
    shows.push_back(AudioShows());
  }
  // Closes one, three and five play an ad, so the running total goes 1, 1, 2, 2, 3.
  EXPECT_EQ(shows, (std::vector<int>{1, 1, 2, 2, 3}));
  // Despite its name, shownCount also moves on for closes that are not due: five closes give 5,
  // although only three ads played.
  EXPECT_EQ(AdsManager::playOn()->shownCount(), 5);
}

TEST_F(PlayOnTest, ADueCloseWithoutAnAdMovesTheDuePointToTheNextClose) {
  // With a fill rate of 0 no ad loads, so the first close is due but has nothing to play.
  config.audio_logo.fill_rate = 0;
  LaunchPlayOn();
  CloseInterstitial();
  EXPECT_EQ(AudioShows(), 0);
  EXPECT_TRUE(Logged("[LUMORA][INFO] PlayOn Ad Unit is not available yet"));
  // The count stays at 0 when a due close finds no ad. That keeps the next close due, instead of
  // skipping to the one after it.
  EXPECT_EQ(AdsManager::playOn()->shownCount(), 0);
  // The simulation is already running, so its config is copied, changed and handed back. The steps
  // that follow give an ad time to load.
  auto c = sim->audioLogo().config();
  c.fill_rate = 1;
  sim->audioLogo().SetConfig(c);
  Step(2);
  CloseInterstitial();
  EXPECT_EQ(AudioShows(), 1);
  EXPECT_EQ(AdsManager::playOn()->shownCount(), 1);
}

TEST_F(PlayOnTest, ManualShowsAreRefusedWhileShowingAutomatically) {
  LaunchPlayOn();
  // No interstitial has closed yet, so the refusal comes from the automatic setting and not from
  // an ad that is already playing.
  EXPECT_FALSE(AdsManager::ShowPlayOn());
  EXPECT_TRUE(Logged("[LUMORA][WARN] PlayOn is set to show after 2. Do you really want to manually show PlayOn?"));
  EXPECT_EQ(AudioShows(), 0);
}

// Automatic shows can be off in two ways: the flag is false, whatever the count, or the flag is
// true and the count is 0. Both must behave the same.
struct ManualCase {
  bool after_interstitial;
  int count;
};

class ManualPlayOnTest : public PlayOnTest, public ::testing::WithParamInterface<ManualCase> {};

TEST_P(ManualPlayOnTest, WithoutAutomaticShowsClosesDoNothingAndManualShowsWork) {
  settings["adSettings"]["showPlayOnAfterInterstitial"] = GetParam().after_interstitial;
  settings["adSettings"]["playOnInterstitialCount"] = GetParam().count;
  LaunchPlayOn();
  CloseInterstitial();
  CloseInterstitial();
  EXPECT_EQ(AudioShows(), 0);
  // The two closes did not use up the loaded ad, so it is still there for the manual show.
  EXPECT_TRUE(AdsManager::IsPlayOnReady());
  EXPECT_TRUE(AdsManager::ShowPlayOn());
  EXPECT_TRUE(Logged("[LUMORA][INFO] Show PlayOn"));
  EXPECT_EQ(AudioShows(), 1);
  // The ad is playing: nothing more is available until it ends.
  EXPECT_FALSE(AdsManager::ShowPlayOn());
  EXPECT_TRUE(Logged("[LUMORA][INFO] PlayOn Ad Unit is not available yet"));
  AdsManager::HidePlayOn();
  EXPECT_TRUE(Logged("[LUMORA][INFO] Hide PlayON"));
  EXPECT_TRUE(Has("close"));
}

// Test names within a suite must be unique. The flag alone tells these two cases apart, so a
// further case needs a name generator that looks at more than the flag.
INSTANTIATE_TEST_SUITE_P(Settings, ManualPlayOnTest, ::testing::Values(ManualCase{false, 2}, ManualCase{true, 0}),
    [](const auto& info) { return info.param.after_interstitial ? std::string("AfterInterstitial") : std::string("Alone"); });

TEST_F(PlayOnTest, ImpressionsAreReportedInDollarsToAttribution) {
  config.audio_logo.revenue = 2.5;
  LaunchPlayOn();
  CloseInterstitial();
  // Starts as JSON null and stays so when no record matches, which the ASSERT below catches before
  // the fields are read. With several matches the last one is kept.
  nlohmann::json record;
  for (const auto& r : sim->attribution().Records()) {
    if (r["kind"] == "ad_revenue" && r["ad_platform"] == "odeeo") record = r;
  }
  ASSERT_FALSE(record.is_null());
  // The configured revenue reaches attribution divided by 1000: 2.5 / 1000 = 0.0025.
  EXPECT_DOUBLE_EQ(record["revenue"].get<double>(), 0.0025);
  EXPECT_EQ(record["currency"], "USD");
  EXPECT_EQ(record["placement_id"], "sim-audio-logo");
  EXPECT_EQ(record["ad_type"], "AudioLogoAd");
}

TEST_F(PlayOnTest, TheLogoIsPlacedOnTheScreenAtCreation) {
  // In these nested braces, pairs that start with a string become an object, while {5, 7} becomes
  // an array.
  settings["adSettings"]["playOnPosition"] = {{"playOnLogoAnchor", "BottomRight"}, {"playOnLogoOffset", {5, 7}}, {"playOnLogoSize", 80}};
  LaunchPlayOn();
  // The recorded call lists anchor, x, y and size: BottomRight is 8, the offset is 5 and 7, and
  // the size is 80.
  EXPECT_TRUE(Has("logo 8 5 7 80"));
  EXPECT_TRUE(Has("initialize with store id") || Has("initialize without store id"));
}

TEST_F(PlayOnTest, PauseAndResumeReachTheSdk) {
  LaunchPlayOn();
  world->SendApplicationPause(true);
  world->SendApplicationPause(false);
  EXPECT_TRUE(Logged("[LUMORA][INFO] PlayOn OnApplicationPause(True)"));
  EXPECT_TRUE(Logged("[LUMORA][INFO] PlayOn OnApplicationPause(False)"));
  EXPECT_TRUE(Has("pause true"));
  EXPECT_TRUE(Has("pause false"));
  ASSERT_NE(world->Find("OdeeoMainThreadDispatcher"), nullptr);
}

TEST_F(PlayOnTest, AFailedStartIsLoggedAndLeavesTheUnitWithoutAnAd) {
  config.audio_logo.init_error_code = 7;
  config.audio_logo.init_error_message = "bad key";
  Launch();
  // Waits only for the unit object. LaunchPlayOn cannot be used here, because it waits for an ad
  // unit that a failed start never creates.
  ASSERT_TRUE(RunUntil([] { return AdsManager::playOn() != nullptr; }));
  Step(2);
  EXPECT_TRUE(Logged("[LUMORA][ERROR] PlayOn initialization failed with error code 7 and message bad key"));
  EXPECT_FALSE(AdsManager::playOn()->hasAdUnit());
  EXPECT_FALSE(AdsManager::IsPlayOnReady());
  EXPECT_TRUE(Logged("[LUMORA][INFO] PlayOn is not initialized"));
}

class PlayOnAnchorTest : public PlayOnTest {
 protected:
  // Builds the canvas and its child unborn and brings them to life last, so the parent chain and
  // _anchor are complete before the anchor starts.
  Tarvik::PlayOnAnchor* MakeAnchor(bool with_canvas = true) {
    ar::GameObject* root = world->CreateUnborn("Canvas", nullptr);
    if (with_canvas) root->AddComponent<ar::Canvas>();
    root->AddComponent<ar::RectTransform>();
    ar::GameObject* child = world->CreateUnborn("LogoSpot", &root->transform());
    child->AddComponent<ar::RectTransform>();
    auto* anchor = static_cast<Tarvik::PlayOnAnchor*>(child->AddComponent(ar::MakeComponent<Tarvik::PlayOnAnchor>()));
    anchor->_anchor = sdk::LogoPosition::Centered;
    world->Birth(*root);
    return anchor;
  }
  // Asks the game object, which stays, because the anchor removes itself and a pointer to it would
  // then dangle.
  bool AnchorAlive(ar::GameObject* object) const { return object->GetComponent<Tarvik::PlayOnAnchor>() != nullptr; }
};

TEST_F(PlayOnAnchorTest, AnAnchorStartingAfterTheSdkLinksAtOnceAndGoes) {
  LaunchPlayOn();
  auto* anchor = MakeAnchor();
  // Taken before any frame runs, while the anchor pointer is still sure to be valid.
  ar::GameObject* object = &anchor->gameObject();
  Frames(2);
  // The 4 is LogoPosition::Centered, as set in MakeAnchor.
  EXPECT_TRUE(Has("link 4 rect canvas flexible"));
  EXPECT_FALSE(AnchorAlive(object));
}

TEST_F(PlayOnAnchorTest, AnAnchorStartingFirstTriesAgainAtTheSdksStartAndGoes) {
  // Holds back the start of mediation, so the anchor starts before there is a unit to link to.
  config.mediation.init_delay = 3;
  Launch();
  auto* anchor = MakeAnchor();
  ar::GameObject* object = &anchor->gameObject();
  Frames(2);
  EXPECT_TRUE(AnchorAlive(object));
  ASSERT_TRUE(RunUntil([] { return AdsManager::playOn() && AdsManager::playOn()->hasAdUnit(); }));
  Frames(2);
  // Its handler was subscribed before the unit's own, so it ran before the ad unit existed.
  EXPECT_TRUE(Logged("[LUMORA][ERROR] PlayOn is not initialized!"));
  EXPECT_FALSE(AnchorAlive(object));
  // Without a link the logo keeps its screen placement, and the loop below checks that no link
  // call was made at all. rfind with position 0 returns 0 only for a call that begins with the
  // word.
  EXPECT_TRUE(Has("logo 0 0 150 64"));
  for (const auto& c : sim->audioLogo().Calls()) EXPECT_NE(c.rfind("link", 0), 0u) << c;
}

TEST_F(PlayOnAnchorTest, WithScreenPositioningTheAnchorIsRefusedTwiceAndGoes) {
  settings["adSettings"]["playOnPosition"] = {{"useScreenPositioning", true}};
  // Delays only the audio SDK, which leaves a time when the unit exists but its ad unit does not.
  // The anchor makes its first try in that time.
  config.audio_logo.init_delay = 3;
  Launch();
  ASSERT_TRUE(RunUntil([] { return AdsManager::playOn() != nullptr; }));
  auto* anchor = MakeAnchor();
  ar::GameObject* object = &anchor->gameObject();
  Frames(2);
  EXPECT_EQ(Count("[LUMORA][WARN] PlayOn is using screen positioning. LinkLogoToRectTransform will not work."), 1);
  EXPECT_TRUE(AnchorAlive(object));
  ASSERT_TRUE(RunUntil([] { return AdsManager::playOn()->hasAdUnit(); }));
  Frames(2);
  // The log is not cleared in between, so 2 means one refusal at the anchor's start and one more
  // at the SDK's start.
  EXPECT_EQ(Count("PlayOn is using screen positioning. LinkLogoToRectTransform will not work."), 2);
  EXPECT_FALSE(AnchorAlive(object));
}

TEST_F(PlayOnAnchorTest, AnAnchorOutsideACanvasSaysSo) {
  LaunchPlayOn();
  MakeAnchor(false);
  Frames(2);
  EXPECT_TRUE(Logged("[LUMORA][ERROR] PlayOnAnchor must be a descendant of Canvas!"));
  // The missing canvas is reported but does not stop the link: the call still reaches the SDK,
  // marked as having no canvas.
  EXPECT_TRUE(Has("link 4 rect no-canvas flexible"));
}

}  // namespace
}  // namespace toolkit_test
