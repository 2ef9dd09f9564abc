// What the stand-ins show when there is a window: the test ads and their controls, the banner
// strip, the rating dialog, the debugger, the audio logo. Driven headless through the interface.
#include <chrono>
#include <thread>

#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_system.h"
#include "sdk/window_presenters.h"
#include "toolkit/ads/AdsManager.h"
#include "toolkit/Review.h"
#include "toolkit_fixture.h"

namespace toolkit_test {
namespace {

using Tarvik::AdsManager;

// Runs the presenters against a simulated SDK with no real window: each test launches the toolkit,
// triggers something through AdsManager, Review or the mediation debugger, runs frames, then finds
// objects under the overlay root by path and reads or clicks them. World, sim and settings come
// from the base fixture; the presenters hold on to the first two, so they must go before the base
// teardown destroys those.
class WindowPresenterTest : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    // Has to come after the base SetUp, which resets settings to the defaults, and before Start(),
    // which hands them to the toolkit. The simulated mediation keeps its own init and load delays,
    // so ads still take some frames to become ready.
    settings["initializationDelay"] = 0;
    settings["adSettings"]["adInitializationDelay"] = 0;
    ui = std::make_unique<ar::UiSystem>(*world);
  }
  void TearDown() override {
    // Null if the test never called Start(). The base TearDown stops it again, so Stop() has to
    // tolerate a second call.
    if (sim) sim->Stop();
    presenters.reset();
    ui.reset();  // before the world it serves
    ToolkitTest::TearDown();
  }
  // Used instead of Launch() because the presenters need the sim that Start() makes, yet should
  // exist before the scene load runs the launch hooks. A failed ASSERT here leaves only this
  // helper, not the calling test.
  void LaunchWithWindow() {
    Start();
    presenters = std::make_unique<sdk::WindowPresenters>(*world, *sim);
    ASSERT_TRUE(world->LoadSceneNow("Main"));
    ASSERT_TRUE(RunUntil([] { return AdsManager::IsRewardedReady() && AdsManager::IsInterstitialReady(); }));
  }
  ar::GameObject* Overlay(const std::string& path) {
    return world->Find(std::string(sdk::WindowPresenters::kOverlayName) + "/" + path);
  }
  // A missing object and one without a Text both give "", so an empty result does not tell them
  // apart.
  std::string TextAt(const std::string& path) {
    ar::GameObject* g = Overlay(path);
    auto* t = g ? g->GetComponentInChildren<ar::Text>() : nullptr;
    return t ? t->text : "";
  }
  // Records the reason for a failed click itself; the returned bool lets ASSERT_TRUE end the test.
  bool Click(const std::string& path) {
    std::string why;
    const bool ok = ar::UiSystem::ClickPath(*world, std::string(sdk::WindowPresenters::kOverlayName) + "/" + path, &why);
    if (!ok) ADD_FAILURE() << path << ": " << why;
    return ok;
  }

  std::unique_ptr<ar::UiSystem> ui;
  std::unique_ptr<sdk::WindowPresenters> presenters;
};

TEST_F(WindowPresenterTest, TheAdStaysUntilClosedAndPaysWhenWatchedToTheEnd) {
  LaunchWithWindow();
  int paid = 0;
  ASSERT_TRUE(AdsManager::ShowRewarded([&] { ++paid; }));
  Frames(2);
  ASSERT_NE(Overlay("Test Ad"), nullptr);
  EXPECT_EQ(TextAt("Test Ad/Title"), "Test Rewarded Ad");
  EXPECT_EQ(TextAt("Test Ad/Countdown"), "Reward in 15");
  // It does not close by itself.
  Step(20);
  EXPECT_TRUE(sim->mediation().IsShowingFullscreen());
  EXPECT_EQ(TextAt("Test Ad/Countdown"), "Reward earned - close the ad");
  // No frame runs between the swap and the click, so Close must work at once.
  presenters.reset();  // the presenter may go; the ad's controls still work
  presenters = std::make_unique<sdk::WindowPresenters>(*world, *sim);
  ASSERT_TRUE(Click("Test Ad/Close"));
  Frames(2);
  EXPECT_EQ(paid, 1);
  EXPECT_EQ(Overlay("Test Ad"), nullptr);
}

TEST_F(WindowPresenterTest, OnlyAnAdWatchedToTheEndPays) {
  LaunchWithWindow();
  int paid = 0;
  ASSERT_TRUE(AdsManager::ShowRewarded([&] { ++paid; }));
  // 40 frames of 0.125 s, well short of the 15 s countdown, so closing now pays nothing.
  Step(5);
  ASSERT_TRUE(Click("Test Ad/Close"));
  Frames(2);
  EXPECT_EQ(paid, 0);
  EXPECT_FALSE(sim->mediation().IsShowingFullscreen());
  ASSERT_TRUE(RunUntil([] { return AdsManager::IsRewardedReady(); }));
  ASSERT_TRUE(AdsManager::ShowRewarded([&] { ++paid; }));
  // 124 frames, just past the 15 s mark.
  Step(15.5);
  ASSERT_TRUE(Click("Test Ad/Close"));
  Frames(2);
  EXPECT_EQ(paid, 1);
}

TEST_F(WindowPresenterTest, TheInterstitialCountsDownAndClosesOnRequest) {
  LaunchWithWindow();
  while (Now() < 30) world->Frame();
  int after = 0;
  AdsManager::OnAfterInterstitial().Subscribe({this, 0}, [&] { ++after; });
  ASSERT_TRUE(AdsManager::ShowInterstitial());
  Frames(2);
  EXPECT_EQ(TextAt("Test Ad/Title"), "Test Interstitial Ad");
  EXPECT_EQ(TextAt("Test Ad/Countdown"), "Ad ends in 5");
  // Only two frames into the 5 s countdown: closing early must still raise the after-interstitial
  // event, exactly once.
  ASSERT_TRUE(Click("Test Ad/Close"));
  Frames(2);
  EXPECT_EQ(after, 1);
}

TEST_F(WindowPresenterTest, TheBannerIsAStripAtItsPosition) {
  LaunchWithWindow();
  Frames(2);
  ar::GameObject* banner = Overlay("Banner banner-unit");
  ASSERT_NE(banner, nullptr);
  EXPECT_TRUE(banner->activeSelf());
  auto* rt = banner->GetComponent<ar::RectTransform>();
  EXPECT_FLOAT_EQ(rt->sizeDelta.x, 960);
  EXPECT_FLOAT_EQ(rt->sizeDelta.y, 150);
  EXPECT_FLOAT_EQ(rt->anchorMin.y, 0);  // bottom centre
  EXPECT_FLOAT_EQ(rt->anchorMin.x, 0.5f);
  // Hiding keeps the object but deactivates it, so the pointer stays usable. Disabling removes it,
  // which is why the last check looks it up by path again.
  AdsManager::HideBanner();
  Frames(1);
  EXPECT_FALSE(banner->activeSelf());
  AdsManager::DisableBanner();
  Frames(2);
  EXPECT_EQ(Overlay("Banner banner-unit"), nullptr);
}

TEST_F(WindowPresenterTest, TheReviewDialogEndsTheLaunchWhenAnswered) {
  LaunchWithWindow();
  Tarvik::Review::RequestReview();
  // Frames on the fixed clock take almost no real time, so each pass also sleeps 5 ms to let work
  // on other threads finish. The cap of 400 passes, at least 2 s, turns a hang into a failed
  // assertion.
  for (int i = 0; i < 400 && !Overlay("Review"); ++i) {
    world->Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_NE(Overlay("Review"), nullptr);
  EXPECT_TRUE(Tarvik::Review::isWorking());
  ASSERT_TRUE(Click("Review/Dialog/Star 5"));
  for (int i = 0; i < 400 && Tarvik::Review::isWorking(); ++i) {
    world->Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(Tarvik::Review::isWorking());
  EXPECT_EQ(Overlay("Review"), nullptr);
  EXPECT_FALSE(Logged("[LUMORA][ERROR]"));
}

TEST_F(WindowPresenterTest, TheDebuggerListsTheStateWithoutTheKey) {
  LaunchWithWindow();
  sim->mediation().ShowMediationDebugger();
  Frames(1);
  const std::string text = TextAt("Mediation Debugger/Body");
  EXPECT_NE(text.find("Interstitial 'inter-unit': ready"), std::string::npos) << text;
  EXPECT_NE(text.find("key not set"), std::string::npos) << text;
  ASSERT_TRUE(Click("Mediation Debugger/Close"));
  Frames(1);
  EXPECT_EQ(Overlay("Mediation Debugger"), nullptr);
}

TEST_F(WindowPresenterTest, TheAudioLogoShowsWhileItsAdPlays) {
  settings["adSettings"]["showPlayOnAfterInterstitial"] = false;
  LaunchWithWindow();
  // The order of the && matters: playOn() is not touched until IsPlayOnReady() holds.
  ASSERT_TRUE(RunUntil([] { return AdsManager::IsPlayOnReady() && AdsManager::playOn()->hasAdUnit(); }));
  Step(1);
  ASSERT_TRUE(AdsManager::ShowPlayOn());
  Frames(1);
  ASSERT_NE(Overlay("Audio Logo"), nullptr);
  EXPECT_FLOAT_EQ(Overlay("Audio Logo")->GetComponent<ar::RectTransform>()->sizeDelta.x, 64 * 3);
  // 48 frames, enough for the audio ad to end and take its logo with it without a click.
  Step(6);
  EXPECT_EQ(Overlay("Audio Logo"), nullptr);
}

}  // namespace
}  // namespace toolkit_test
