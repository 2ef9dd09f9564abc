// The toolkit's scenes as shipped: the test panel driven by clicks, the splash screen's layout and
// exit, and the decoration that swings.
#include <cmath>

#include "engine/assets.h"
#include "engine/engine_types.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_system.h"
#include "toolkit/ads/AdsManager.h"
#include "toolkit/Lumora.h"
#include "toolkit/LumoraTestScript.h"
#include "toolkit/Rotate.h"
#include "toolkit/SplashScreen.h"
#include "toolkit_fixture.h"

namespace toolkit_test {
namespace {

using Tarvik::AdsManager;

// The shipped assets, scenes included, with the toolkit bound to them.
class SceneTest : public ToolkitTest {
 protected:
  // Types are registered before the store is built on them, and the world gets its scene source
  // and store before any scene is loaded. The simulation and the toolkit are left to Open, so a
  // test can still change config first.
  void SetUp() override {
    ToolkitTest::SetUp();
    ar::RegisterEngineTypes(types);
    Tarvik::Toolkit::RegisterComponents(types);
    store = std::make_unique<ar::AssetStore>(AR_TEST_ASSETS, types, log);
    ar::RegisterEngineLoaders(*store);
    Tarvik::Toolkit::RegisterLoaders(*store);
    scene_source = std::make_unique<ar::AssetSceneSource>(*store);
    world->SetSceneSource(scene_source.get());
    world->SetService<ar::AssetStore>(store.get());
    ui = std::make_unique<ar::UiSystem>(*world);
    store_resources = std::make_unique<Tarvik::AssetStoreResources>(*store);
  }
  // Takes the place of the base teardown and does not call it. The simulation stops before the
  // toolkit is uninstalled, and the UI goes before the world it was built on. The world was given
  // raw pointers to the store and the scene source. As a base class member it would outlive them,
  // so it is reset here while both still exist.
  void TearDown() override {
    // A test that never called Open has no simulation.
    if (sim) sim->Stop();
    Tarvik::Toolkit::Uninstall();
    sim.reset();
    ui.reset();
    world.reset();
  }
  // The toolkit is installed before the scene is loaded, so the scene's components find it when
  // they start. Its resources come from the shipped asset store, so settings are changed through
  // LumoraSettings::Instance() after this call.
  void Open(const std::string& scene) {
    sim = std::make_unique<sdk::Simulation>(log, config, data_dir);
    sim->Attach(*world);
    Tarvik::ToolkitHost host;
    host.world = world.get();
    host.resources = store_resources.get();
    host.sdks = sim->sdks();
    Tarvik::Toolkit::Install(host);
    ASSERT_TRUE(world->LoadSceneNow(scene));
  }
  // Gives null both for an unknown path and for an object without a button. The tests use the
  // result directly, so a renamed panel object crashes the test instead of failing a check.
  ar::Button* ButtonAt(const std::string& path) {
    ar::GameObject* g = world->Find(path);
    return g ? g->GetComponent<ar::Button>() : nullptr;
  }
  // Takes the text found on the object or below it. An empty result can mean a missing object, a
  // missing text or a blank label.
  std::string LabelOf(const std::string& path) {
    ar::GameObject* g = world->Find(path);
    auto* t = g ? g->GetComponentInChildren<ar::Text>() : nullptr;
    return t ? t->text : "";
  }
  // Clicks through the UI system instead of calling the handler, and records the reason when the
  // click is not possible. The result lets the caller stop with an ASSERT.
  bool Click(const std::string& path) {
    std::string why;
    const bool ok = ar::UiSystem::ClickPath(*world, path, &why);
    if (!ok) ADD_FAILURE() << path << ": " << why;
    return ok;
  }

  // Members are destroyed from the last to the first, so everything built on the store goes before
  // the store, and the type registry goes last.
  ar::TypeRegistry types;
  std::unique_ptr<ar::AssetStore> store;
  std::unique_ptr<ar::AssetSceneSource> scene_source;
  std::unique_ptr<ar::UiSystem> ui;
  std::unique_ptr<Tarvik::AssetStoreResources> store_resources;
};

TEST_F(SceneTest, TheShippedSettingsAreRead) {
  Open("LumoraTest");
  Tarvik::LumoraSettings* s = Tarvik::LumoraSettings::Instance();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->gameSceneName, "Game");
  EXPECT_FALSE(s->adSettings.interstitialAdUnitId().empty());
  EXPECT_FALSE(Logged("[LUMORA][ERROR]"));
  EXPECT_FALSE(Logged("NOT found"));
}

// One long session whose steps build on each other: the rewarded close starts the interstitial
// countdown, and the log is never cleared, so later counts include earlier ads.
TEST_F(SceneTest, TheTestPanelLoadsShowsAndClosesEveryFormat) {
  Open("LumoraTest");
  const std::string panel = "Canvas/Panel/";
  Frames(2);
  // Nothing exists yet: the interstitial button waits for its unit.
  EXPECT_EQ(LabelOf(panel + "ShowIS"), "Loading Interstitial..");
  EXPECT_FALSE(ButtonAt(panel + "ShowIS")->interactable);
  EXPECT_EQ(LabelOf(panel + "ShowRV"), "Loading Rewarded..");

  // The panel gets no call from the test to initialise ads; the label changes by itself once they
  // are ready.
  ASSERT_TRUE(RunUntil([&] { return LabelOf(panel + "InitAds") == "Ads Manager Initialized"; }, 60));
  EXPECT_FALSE(ButtonAt(panel + "InitAds")->interactable);
  ASSERT_TRUE(RunUntil([&] { return LabelOf(panel + "ShowRV") == "Show Rewarded"; }));
  EXPECT_TRUE(Logged("[LUMORA][INFO] REWARED IS READY"));
  // The banner was asked for at start and is on screen: only "hide" can be pressed.
  EXPECT_FALSE(ButtonAt(panel + "ShowBN")->interactable);
  EXPECT_TRUE(ButtonAt(panel + "HideBN")->interactable);

  // Rewarded: the overlay covers the screen while it shows, the reward is paid at the end.
  ASSERT_TRUE(Click(panel + "ShowRV"));
  Frames(1);
  ar::GameObject* overlay = world->Find("Canvas/BigBadCanvas");
  ASSERT_NE(overlay, nullptr);
  EXPECT_TRUE(overlay->activeSelf());
  EXPECT_TRUE(Logged("[LUMORA][INFO] SHOW LOADING CANVAS"));
  // The reward and the end of the overlay are separate log lines, and both must have appeared
  // before the overlay is checked.
  ASSERT_TRUE(RunUntil([&] { return Logged("-- Your Reward --") && Logged("HIDE LOADING CANVAS AFTER AD"); }));
  EXPECT_FALSE(overlay->activeSelf());

  // Interstitial: counts down from the rewarded close, then shows.
  ASSERT_TRUE(RunUntil([&] { return LabelOf(panel + "ShowIS").rfind("Waiting for ", 0) == 0; }));
  EXPECT_FALSE(ButtonAt(panel + "ShowIS")->interactable);
  const std::string waiting = LabelOf(panel + "ShowIS");
  // The ending is 10 characters long. The label starts with the 12 characters just waited for, so
  // the subtraction cannot go below zero.
  EXPECT_EQ(waiting.substr(waiting.size() - 10), " seconds..");
  EXPECT_NE(waiting.find('.'), std::string::npos);
  ASSERT_TRUE(RunUntil([&] { return LabelOf(panel + "ShowIS") == "Show Interstitial"; }, 60));
  ASSERT_TRUE(Click(panel + "ShowIS"));
  // The first of the two lines came from the rewarded ad, the second comes from this interstitial.
  ASSERT_TRUE(RunUntil([&] { return Count("HIDE LOADING CANVAS AFTER AD") == 2; }));

  // Banner hide and show, then disabled for good.
  ASSERT_TRUE(Click(panel + "HideBN"));
  Frames(1);
  EXPECT_TRUE(ButtonAt(panel + "ShowBN")->interactable);
  // Checks the simulated SDK too, since the buttons alone show only what the panel believes.
  EXPECT_FALSE(sim->mediation().BannerStateOf("sim-aos-banner").visible);
  ASSERT_TRUE(Click(panel + "DisableBN"));
  Frames(1);
  EXPECT_FALSE(ButtonAt(panel + "ShowBN")->interactable);
  EXPECT_FALSE(ButtonAt(panel + "HideBN")->interactable);

  // Events, debugger, review, settings.
  ASSERT_TRUE(Click(panel + "TryStage"));
  ASSERT_TRUE(Click(panel + "ClearStage"));
  ASSERT_TRUE(Click(panel + "Debugger"));
  ASSERT_TRUE(Click(panel + "AppSettings"));
  Frames(2);
  bool tried = false;
  // The event name is compared first, so the parameters are read only for Try events.
  for (const auto& e : sim->analytics().Events()) tried |= e["event"] == "Try" && e["params"][0]["value"] == "Stage 007";
  EXPECT_TRUE(tried);
  // The whole list is compared: the cleared stage reaches attribution, and the tried stage does
  // not.
  EXPECT_EQ(AttributionEvents(), std::vector<std::string>{"Stage_10"});
  EXPECT_TRUE(Logged("[sim ad mediation] Mediation debugger"));
}

TEST_F(SceneTest, TheLevelIsRestoredAfterEveryUpdate) {
  Open("LumoraTest");
  Tarvik::LumoraSettings::SetLogLevel(Tarvik::LogLevel::Debug);
  // Drops the lines written while the scene loaded, so the check below sees only the three frames
  // that follow.
  capture.Clear();
  Frames(3);
  // The level read between frames is again the one set above, although the update itself ran at
  // another level.
  EXPECT_EQ(Tarvik::LumoraSettings::GetLogLevel(), Tarvik::LogLevel::Debug);
  // The facade's per-frame questions ran at Warning: their missing-unit lines stayed out.
  EXPECT_FALSE(Logged("IsInterstitialReady is called"));
}

TEST_F(SceneTest, TheAudioLogoCanBeLinkedToTheAnchorOfThePanel) {
  Open("LumoraTest");
  // The ad unit has to exist before the click, because a link asked for earlier would find nothing
  // to attach to.
  ASSERT_TRUE(RunUntil([] { return AdsManager::playOn() && AdsManager::playOn()->hasAdUnit(); }, 60));
  ASSERT_TRUE(Click("Canvas/Panel/SetPlayOnPos"));
  const auto calls = sim->audioLogo().Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "link 4 rect canvas flexible"), calls.end());
}

TEST_F(SceneTest, WithoutAStudioLogoOnlyThePublishersLogoRemainsCentred) {
  Open("Splash");
  auto* splash = world->Find("Splash")->GetComponent<Tarvik::SplashScreen>();
  ASSERT_NE(splash, nullptr);
  EXPECT_FALSE(splash->_companyLogoImage->enabled());
  EXPECT_FALSE(splash->_crossImage->enabled());
  // Their lettering goes with them: no "STUDIO" or cross printed over the remaining logo.
  for (ar::Image* hidden : {splash->_companyLogoImage.get(), splash->_crossImage.get()}) {
    // The argument true includes inactive children, so lettering on a switched-off object is
    // checked as well.
    for (ar::Graphic* g : hidden->gameObject().GetComponentsInChildren<ar::Graphic>(true)) {
      EXPECT_FALSE(g->isActiveAndEnabled()) << g->gameObject().name();
    }
  }
  EXPECT_TRUE(splash->_tarvikLogoImage->enabled());
  auto* rt = splash->_tarvikLogoImage->GetComponent<ar::RectTransform>();
  EXPECT_FLOAT_EQ(rt->anchoredPosition().x, 0);
  // The remaining logo is centred across and moved down by half its own height: a logo 100 high
  // would sit at y = -50.
  EXPECT_FLOAT_EQ(rt->anchoredPosition().y, -rt->rect().height / 2);
}

TEST_F(SceneTest, WithAStudioLogoTheLayoutStaysAsAuthored) {
  Open("LumoraTest");  // binds the toolkit; the splash is built by hand below
  // Set before the splash is born, because the splash chooses its layout when it starts.
  Tarvik::LumoraSettings::Instance()->companyLogo = "UI/Shine";
  ar::GameObject* root = world->CreateUnborn("Splash", nullptr);
  // Creates an unborn child with its rectangle placed before the image is added. Nothing starts
  // until the root is born, after the three images have been assigned to the splash.
  auto make_image = [&](const char* name, ar::Vec2 pos) {
    ar::GameObject* g = world->CreateUnborn(name, &root->transform());
    auto* rt = static_cast<ar::RectTransform*>(g->AddComponent(ar::MakeComponent<ar::RectTransform>()));
    rt->SetAnchoredPosition(pos);
    return static_cast<ar::Image*>(g->AddComponent(ar::MakeComponent<ar::Image>()));
  };
  ar::Image* tarvik = make_image("Tarvik", {-260, -190});
  ar::Image* cross = make_image("Cross", {0, 0});
  ar::Image* company = make_image("Company", {260, -190});
  auto* splash = static_cast<Tarvik::SplashScreen*>(root->AddComponent(ar::MakeComponent<Tarvik::SplashScreen>()));
  splash->_tarvikLogoImage = tarvik;
  splash->_crossImage = cross;
  splash->_companyLogoImage = company;
  world->Birth(*root);
  EXPECT_TRUE(company->enabled());
  EXPECT_TRUE(cross->enabled());
  // Stops here when no sprite was loaded, since the next line reads its path.
  ASSERT_TRUE(company->sprite);
  EXPECT_EQ(company->sprite->path, "UI/Shine");
  // The authored x is kept. Without a studio logo the same image is moved to x = 0.
  EXPECT_FLOAT_EQ(tarvik->GetComponent<ar::RectTransform>()->anchoredPosition().x, -260);
}

TEST_F(SceneTest, TheSplashOpensTheGameSceneByItself) {
  Open("Splash");
  EXPECT_EQ(world->activeSceneName(), "Splash");
  // The game's own scene needs the game's classes; any scene shows the hand-over.
  Tarvik::LumoraSettings::Instance()->gameSceneName = "LumoraTest";
  // The limit of 5 leaves room above the expected 2.5, so a late change of scene still reaches the
  // time check below and fails there with its actual time.
  ASSERT_TRUE(RunUntil([&] { return world->activeSceneName() != "Splash"; }, 5));
  EXPECT_EQ(world->activeSceneName(), "LumoraTest");
  EXPECT_NEAR(Now(), 2.5, 0.25);
}

TEST_F(SceneTest, TheDecorationSwingsSixtyDegreesEachWay) {
  Open("LumoraTest");
  auto* spinner = world->Find("Spinner");
  ASSERT_NE(spinner, nullptr);
  ASSERT_NE(spinner->GetComponent<Tarvik::Rotate>(), nullptr);
  // Runs the world forward to time t and returns the yaw. Time only moves forward, so calls need
  // rising or equal times. The small margin keeps rounding in the summed frame times from adding
  // an extra frame.
  auto yaw_at = [&](double t) {
    while (world->time().timeSinceLevelLoad() + 1e-6 < t) world->Frame();
    float y = spinner->transform().eulerAngles().y;
    // Euler angles past 180 stand for the negative side: about 300.04 becomes -59.96, which can be
    // compared with the sine.
    return y > 180 ? y - 360 : y;
  };
  // Near the middle the swing is fastest, at about 60 degrees per second, so a tolerance of 0.5
  // allows only about 8 ms of difference in time. The expected yaw here is about 7.5 degrees.
  EXPECT_NEAR(yaw_at(0.125), 60 * std::sin(0.125), 0.5);
  EXPECT_NEAR(yaw_at(1.625), 60 * std::sin(1.625), 0.5);  // close to the swing's top at pi/2
  EXPECT_NEAR(yaw_at(4.75), 60 * std::sin(4.75), 0.5);    // close to the far side at 3 pi/2
  // The world is already at 4.75, so no frame runs and the same yaw is read again. The bound shows
  // that the swing nearly reaches its full 60 degrees on the negative side.
  EXPECT_LT(yaw_at(4.75), -59);
}

}  // namespace
}  // namespace toolkit_test
