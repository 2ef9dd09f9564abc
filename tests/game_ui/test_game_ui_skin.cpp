// The skin shop of the shipped scene: what each page shows for the saved unlocks and choice, the
// unlock landing on the button position of the page shown, choosing a family, and the stage
// rebuilt with that family's loads when the shop closes.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/ui/controls.h"
#include "engine/ui/graphic.h"
#include "game/Adder.h"
#include "game_ui_fixture.h"

namespace game_ui_test {
namespace {

constexpr const char* kShop = "Canvas/Base_UI_Panel/Skin_Panel";
constexpr const char* kShopButton = "Canvas/Base_UI_Panel/Ready_Panel/Skin_Shop_Button";
constexpr const char* kClose = "Canvas/Base_UI_Panel/Skin_Panel/Close_Button";
constexpr const char* kPrev = "Canvas/Base_UI_Panel/Skin_Panel/Prev_Page";
constexpr const char* kNext = "Canvas/Base_UI_Panel/Skin_Panel/Next_Page";
constexpr const char* kModels = "Skin_Product_Group";

const ar::Color kBlack{0, 0, 0, 1};
const ar::Color kWhite{1, 1, 1, 1};
const ar::Color kLightBlue{189.0f / 255.0f, 222.0f / 255.0f, 1, 1};

std::string Slot(int i) { return std::string(kShop) + "/Skin_Buttons/Skin_" + std::to_string(i); }

// What one skin button shows.
struct Shown {
  bool unlocked;    // picture white (else black), button interactable
  bool chosen;      // frame white (else light blue)
  bool offersVideo; // unlock control shown
};

class GameUiSkin : public GameUiScene {
 protected:
  // A returning player: progress saved, with these skins unlocked and this one chosen.
  void Saved(std::set<int> unlocked, int chosen) {
    prefs.SetInt("Stage_Level", 1);
    prefs.SetInt("Product_Group_Num", chosen);
    for (int k = 0; k < 8; ++k) prefs.SetInt("Skin_" + std::to_string(k), unlocked.count(k) ? 1 : 0);
  }

  ar::Image& Picture(int i) { return *At(Slot(i) + "/Picture").GetComponent<ar::Image>(); }
  ar::Image& Frame(int i) { return *At(Slot(i) + "/Frame").GetComponent<ar::Image>(); }

  void ExpectButton(int i, const Shown& s) {
    SCOPED_TRACE("button " + std::to_string(i) + " of page " + std::to_string(Ui().Skin_Page));
    const int k = i + 4 * Ui().Skin_Page;
    EXPECT_EQ(Picture(i).sprite, Ui().Products_Sprite.at(static_cast<size_t>(k)));
    EXPECT_EQ(Picture(i).color, s.unlocked ? kWhite : kBlack);
    EXPECT_EQ(Frame(i).color, s.chosen ? kWhite : kLightBlue);
    EXPECT_EQ(ActiveSelf(Slot(i) + "/Video_Button"), s.offersVideo);
    EXPECT_EQ(Interactable(Slot(i)), s.unlocked);
    // A locked skin always says how it is had: a video, or that it is not offered yet.
    EXPECT_EQ(ActiveSelf(Slot(i) + "/Note"), !s.unlocked && k >= UI_Manager::kFirstUnofferedSkin);
    EXPECT_TRUE(s.unlocked || ActiveSelf(Slot(i) + "/Video_Button") || ActiveSelf(Slot(i) + "/Note"));
  }

  // The display model shown: the one active child of the model group, -1 when none or several.
  int ShownModel() {
    int shown = -1;
    ar::Transform& group = At(kModels).transform();
    for (int c = 0; c < group.childCount(); ++c) {
      if (!group.GetChild(c)->gameObject().activeSelf()) continue;
      if (shown >= 0) return -1;
      shown = c;
    }
    return shown;
  }

  // The kinds the gates of the built stage hand out, and whether each found its load template.
  std::set<Adder::Product_State> GateKinds() {
    std::set<Adder::Product_State> kinds;
    for (Adder* gate : world->FindObjectsOfType<Adder>()) {
      EXPECT_NE(gate->_TempProduct, nullptr) << Adder::TemplatePath(gate->state);
      kinds.insert(gate->state);
    }
    return kinds;
  }
};

TEST_F(GameUiSkin, AFirstLaunchShowsSkinZeroChosenAndOffersTheNextThreeForAVideo) {
  Load();
  EXPECT_FALSE(ActiveSelf(kShop));
  ASSERT_TRUE(Click(kShopButton)) << last_refusal;
  EXPECT_TRUE(ActiveSelf(kShop));
  EXPECT_EQ(Ui().Skin_Page, 0);
  EXPECT_FALSE(ActiveSelf(kPrev));
  EXPECT_TRUE(ActiveSelf(kNext));
  ExpectButton(0, {.unlocked = true, .chosen = true, .offersVideo = false});
  for (int i = 1; i < 4; ++i) ExpectButton(i, {.unlocked = false, .chosen = false, .offersVideo = true});
  Seconds(0.5);
  EXPECT_EQ(ShownModel(), 0);
  EXPECT_EQ(UnexpectedErrors(), "");
}

TEST_F(GameUiSkin, PageOneShowsSkinsFourToSevenAndTheLastTwoCannotBeUnlocked) {
  Load();
  ASSERT_TRUE(Click(kShopButton)) << last_refusal;
  ASSERT_TRUE(Click(kNext)) << last_refusal;
  EXPECT_EQ(Ui().Skin_Page, 1);
  EXPECT_TRUE(ActiveSelf(kPrev));
  EXPECT_FALSE(ActiveSelf(kNext));
  for (int i = 0; i < 4; ++i) ExpectButton(i, {.unlocked = false, .chosen = false, .offersVideo = i < 2});
  // Even a store that says otherwise never offers a video for them.
  prefs.SetInt("Skin_6", 5);
  Ui().CheckSkinButton();
  ExpectButton(2, {.unlocked = false, .chosen = false, .offersVideo = false});

  ASSERT_TRUE(Click(kPrev)) << last_refusal;
  EXPECT_EQ(Ui().Skin_Page, 0);
  ExpectButton(0, {.unlocked = true, .chosen = true, .offersVideo = false});
}

TEST_F(GameUiSkin, ARewardUnlocksTheSkinAtItsButtonPositionOnThePageShownWhenItArrives) {
  Load();
  ASSERT_TRUE(Click(kShopButton)) << last_refusal;
  // The video was asked for from button 1 of page 0; the player has turned the page since.
  ASSERT_TRUE(Click(kNext)) << last_refusal;
  Ui().RV_Button(1);
  EXPECT_EQ(prefs.GetInt("Skin_5"), 1);
  EXPECT_EQ(prefs.GetInt("Skin_1"), 0);
  ExpectButton(1, {.unlocked = true, .chosen = false, .offersVideo = false});
}

TEST_F(GameUiSkin, ChoosingSkinTwoStocksMilkSpriteAndCokeSavesTheChoiceAndSwapsTheModel) {
  Saved({0, 2}, 0);
  Load();
  ASSERT_TRUE(Click(kShopButton)) << last_refusal;
  ASSERT_TRUE(Click(Slot(2))) << last_refusal;
  EXPECT_EQ(Manager().Product_Group_Num, 2);
  EXPECT_EQ(Manager().Product_Group, (std::vector<int32_t>{6, 7, 8}));
  EXPECT_EQ(prefs.GetInt("Product_Group_Num"), 2);
  EXPECT_EQ(Frame(2).color, kWhite);
  EXPECT_EQ(Frame(0).color, kLightBlue);
  Seconds(0.5);
  EXPECT_EQ(ShownModel(), 2);
  EXPECT_FLOAT_EQ(At(kModels).transform().localScale().x, 1.0f);
  // A locked skin's button takes no click.
  EXPECT_FALSE(Click(Slot(1)));
  EXPECT_EQ(Manager().Product_Group_Num, 2);
}

TEST_F(GameUiSkin, ASavedChoiceOnTheOtherPageLeavesNoFrameWhiteOnPageZero) {
  Saved({0, 5}, 5);
  Load();
  EXPECT_EQ(Manager().Product_Group, (std::vector<int32_t>{15, 16, 17}));
  ASSERT_TRUE(Click(kShopButton)) << last_refusal;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Frame(i).color, kLightBlue) << "button " << i;
  ASSERT_TRUE(Click(kNext)) << last_refusal;
  ExpectButton(1, {.unlocked = true, .chosen = true, .offersVideo = false});
}

// Closing the shop builds the stage again, and its gates hand out the chosen family's kinds from
// their own load templates.
TEST_F(GameUiSkin, ClosingTheShopRebuildsTheStageWithTheChosenFamilysLoads) {
  Saved({0, 1, 2, 3, 4, 5}, 0);
  Load();
  for (int skin = 1; skin <= 5; ++skin) {
    SCOPED_TRACE("skin " + std::to_string(skin));
    ASSERT_TRUE(Click(kShopButton)) << last_refusal;
    if (skin / 4 != Ui().Skin_Page) {
      ASSERT_TRUE(Click(skin < 4 ? kPrev : kNext)) << last_refusal;
    }
    ASSERT_TRUE(Click(Slot(skin % 4))) << last_refusal;
    ar::GameObject* before = Runner().Current_Stage.get();
    ASSERT_TRUE(Click(kClose)) << last_refusal;
    EXPECT_FALSE(ActiveSelf(kShop));
    EXPECT_NE(Runner().Current_Stage.get(), before);
    EXPECT_TRUE(ActiveSelf(kReady));
    Frames(2);  // the old stage goes at the end of the frame, the new gates start
    const std::set<Adder::Product_State> kinds = GateKinds();
    ASSERT_FALSE(kinds.empty());
    for (Adder::Product_State kind : kinds) {
      const int v = static_cast<int>(kind);
      EXPECT_TRUE(v >= 3 * skin && v < 3 * skin + 3) << Adder::KindName(kind);
    }
  }
  EXPECT_EQ(UnexpectedErrors(), "");
}

// The rebuilt stage brings its own goal cart; the old one is only switched off until the end of
// the frame, so a refresh that waits for the old reference to read as gone never comes. Both ways
// of rebuilding in place: the shop closing, and the runner's own rebuild the capture keys use.
TEST_F(GameUiSkin, AfterAnInPlaceRebuildTheProgressSliderMeasuresToTheNewStagesGoal) {
  Load();
  ASSERT_TRUE(Ui()._endingLine);
  const auto slider_follows_the_new_goal = [&](const char* how) {
    SCOPED_TRACE(how);
    Frames(2);
    ar::Transform* line = Ui()._endingLine.get();
    ASSERT_NE(line, nullptr) << "the slider lost its goal line with the old stage";
    ASSERT_TRUE(Runner().Current_Stage);
    EXPECT_TRUE(line->IsChildOf(Runner().Current_Stage->transform()));
    const float goal_z = line->position().z;
    ASSERT_GT(goal_z, 0.0f);
    Runner().transform().SetPosition({0, 0, goal_z * 0.5f});
    Frames(2);
    EXPECT_NEAR(Ui().Race_Slider->value(), 0.5f, 1e-5f);
  };
  ASSERT_TRUE(Click(kShopButton)) << last_refusal;
  ASSERT_TRUE(Click(kClose)) << last_refusal;
  slider_follows_the_new_goal("the shop closed");
  Runner().SetStage();
  slider_follows_the_new_goal("the runner rebuilt its stage");
  EXPECT_EQ(UnexpectedErrors(), "");
}

// The two skins without kinds can only be chosen through a damaged or hand-edited store: the game
// starts, warns, and stocks the first family.
class GameUiSkinWithoutKinds : public GameUiSkin, public ::testing::WithParamInterface<int> {};

TEST_P(GameUiSkinWithoutKinds, ASavedChoiceWithoutProductKindsStocksTheFirstFamily) {
  const int chosen = GetParam();
  Saved({0}, chosen);
  Load();
  EXPECT_EQ(UnexpectedErrors(), "");
  EXPECT_GE(LinesContaining("product group " + std::to_string(chosen) + " has no product kinds"), 1);
  EXPECT_EQ(Manager().Product_Group_Num, chosen);
  EXPECT_EQ(Manager().Product_Group, (std::vector<int32_t>{0, 1, 2}));
  Frames(2);
  const std::set<Adder::Product_State> kinds = GateKinds();
  EXPECT_FALSE(kinds.empty());
  for (Adder::Product_State kind : kinds) EXPECT_LT(static_cast<int>(kind), 3) << Adder::KindName(kind);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Frame(i).color, kLightBlue) << "button " << i;
}

INSTANTIATE_TEST_SUITE_P(SkinsSixAndSeven, GameUiSkinWithoutKinds, ::testing::Values(6, 7),
    ::testing::PrintToStringParamName());

TEST_F(GameUiSkin, AVideoButtonWithoutAnAdLeavesTheSkinLocked) {
  BindToolkit();
  Load();
  ASSERT_TRUE(Click(kShopButton)) << last_refusal;
  ASSERT_TRUE(Click(Slot(1) + "/Video_Button")) << last_refusal;
  Seconds(1);
  EXPECT_EQ(LinesContaining("ShowRewarded is called but rewarded ad is not created"), 1);
  EXPECT_EQ(prefs.GetInt("Skin_1"), 0);
  ExpectButton(1, {.unlocked = false, .chosen = false, .offersVideo = true});
}

}  // namespace
}  // namespace game_ui_test
