// Unlocking a skin with a rewarded video, end to end in-process: the shipped game scene, the real
// toolkit and its ad-mediation stand-in drawing its test ad on the overlay as it does in the
// window, and the player pressing the shop's controls and the ad's close control.
#include <gtest/gtest.h>

#include <string>

#include "app/toolkit_session.h"
#include "engine/prefs.h"
#include "engine/ui/controls.h"
#include "engine/world.h"
#include "game_app_fixture.h"
#include "sdk/window_presenters.h"
#include "toolkit/ads/AdsManager.h"

namespace app_test {
namespace {

constexpr const char* kShopButton = "Canvas/Base_UI_Panel/Ready_Panel/Skin_Shop_Button";
constexpr const char* kNext = "Canvas/Base_UI_Panel/Skin_Panel/Next_Page";
constexpr const char* kVideo1 = "Canvas/Base_UI_Panel/Skin_Panel/Skin_Buttons/Skin_1/Video_Button";
constexpr const char* kSlot1 = "Canvas/Base_UI_Panel/Skin_Panel/Skin_Buttons/Skin_1";

struct VideoCase {
  const char* name;
  double watched_s;  // how long the ad stays up before the player closes it (it asks for 15 s)
  bool turn_page;    // the player turns to page 1 while the ad is on
  int skin1, skin5;  // the saved unlock flags afterwards
};

class SkinVideoTest : public GameAppTest, public ::testing::WithParamInterface<VideoCase> {
 protected:
  void SetUp() override {
    GameAppTest::SetUp();
    app->toolkit->UseWindow();
    LoadGame();
  }
  ar::World& World() { return *app->world; }
  void Seconds(double s) { World().RunFrames(static_cast<int>(s * 60 + 0.5)); }
  bool Click(const std::string& path) {
    std::string why;
    const bool ok = ar::UiSystem::ClickPath(World(), path, &why);
    if (!ok) ADD_FAILURE() << path << ": " << why;
    return ok;
  }
  ar::GameObject* Ad() { return World().Find(std::string(sdk::WindowPresenters::kOverlayName) + "/Test Ad"); }
  // The toolkit starts a few seconds after the scene and then loads its units one by one.
  bool WaitForRewarded() {
    for (int frame = 0; frame < 60 * 60; ++frame) {
      if (Tarvik::AdsManager::IsRewardedReady()) return true;
      World().Frame();
    }
    return false;
  }
};

TEST_P(SkinVideoTest, TheSkinUnlocksOnlyWhenTheAdWasWatchedToTheEnd) {
  const VideoCase& c = GetParam();
  ASSERT_TRUE(WaitForRewarded());
  ASSERT_TRUE(Click(kShopButton));
  ASSERT_TRUE(Click(kVideo1));
  Seconds(0.1);
  ASSERT_NE(Ad(), nullptr) << "the test ad is not on screen";
  if (c.turn_page) {
    ASSERT_TRUE(Click(kNext));
  }
  Seconds(c.watched_s);
  EXPECT_EQ(app->prefs->GetInt("Skin_1"), 0) << "paid before the ad was closed";
  ASSERT_TRUE(Click(std::string(sdk::WindowPresenters::kOverlayName) + "/Test Ad/Close"));
  Seconds(2);
  EXPECT_EQ(Ad(), nullptr);
  EXPECT_EQ(app->prefs->GetInt("Skin_1"), c.skin1);
  EXPECT_EQ(app->prefs->GetInt("Skin_5"), c.skin5);
  // Button 1 of the page shown offers its video again exactly when nothing was unlocked there.
  const bool unlocked_here = (c.turn_page ? c.skin5 : c.skin1) == 1;
  ar::GameObject* slot = World().Find(kSlot1);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->GetComponent<ar::Button>()->interactable, unlocked_here);
  EXPECT_EQ(World().Find(kVideo1)->activeSelf(), !unlocked_here);
  EXPECT_EQ(Errors(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, SkinVideoTest,
                         ::testing::Values(VideoCase{"WatchedToTheEnd", 16, false, 1, 0},
                                           VideoCase{"ClosedEarly", 3, false, 0, 0},
                                           VideoCase{"PageTurnedDuringTheAd", 16, true, 0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace app_test
