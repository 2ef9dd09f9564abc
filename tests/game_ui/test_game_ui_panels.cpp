// The interface of the shipped game scene around a run: its set-up, the start press, the
// heads-up display, the settings drawer and its toggles, and Resetting.
#include <gtest/gtest.h>

#include "game_ui_fixture.h"

namespace game_ui_test {
namespace {

using ar::Vec2;

void ExpectVec2(Vec2 got, Vec2 want) {
  EXPECT_NEAR(got.x, want.x, 1e-3f);
  EXPECT_NEAR(got.y, want.y, 1e-3f);
}

TEST_F(GameUiScene, SetUpLeavesTheStartPanelShownWithEverythingElseHidden) {
  Load();
  EXPECT_TRUE(Active("Canvas/Base_UI_Panel"));
  EXPECT_TRUE(Active(kReady));
  EXPECT_FALSE(ActiveSelf(kInGame));
  EXPECT_FALSE(ActiveSelf(kEnd));
  for (const char* child : {"Shine", "Banner", "Result_Box", "Next_Button", "Retry_Button"}) {
    EXPECT_FALSE(ActiveSelf(std::string(kEnd) + "/" + child)) << child;
  }
  EXPECT_FALSE(ActiveSelf("Canvas/Next_Button"));
  EXPECT_FALSE(Ui().isEnd);
  EXPECT_EQ(TextAt("Canvas/InGame_Panel/Level_Text"), "Level : 1");

  // Set-up built the three upgrade buttons from the start panel's first children, in order.
  ASSERT_EQ(Ui().UpgradeButton.size(), 3u);
  EXPECT_EQ(&Ui().UpgradeButton[0]->gameObject(), &At(kMoneyButton));
  EXPECT_EQ(&Ui().UpgradeButton[1]->gameObject(), &At(kFeverButton));
  EXPECT_EQ(&Ui().UpgradeButton[2]->gameObject(), &At(kMagnetButton));
  EXPECT_EQ(UnexpectedErrors(), "");
}

TEST_F(GameUiScene, ResettingWritesXZeroAndTheNextHudPassTheScore) {
  Load();
  Ui()._tempMoney = 1234.4f;
  Ui().Resetting();
  EXPECT_EQ(Ui()._tempMoney, 0.0f);
  EXPECT_EQ(TextAt("Canvas/End_Panel/Result_Box/Content/Money_Text"), "X 0");
  Frames(1);
  EXPECT_EQ(TextAt("Canvas/End_Panel/Result_Box/Content/Money_Text"), "Score : 0");
  Ui()._tempMoney = 1234567.6f;
  Frames(1);
  EXPECT_EQ(TextAt("Canvas/End_Panel/Result_Box/Content/Money_Text"), "Score : 1,234,568");
}

TEST_F(GameUiScene, ResettingShowsTheStageNumberAndPutsBackEveryPanel) {
  Load();
  Runner().Stage_Level = 3;
  At(kReady).SetActive(false);
  At(kInGame).SetActive(true);
  At(kEnd).SetActive(true);
  At("Canvas/End_Panel/Banner").SetActive(true);
  At("Canvas/Next_Button").SetActive(true);
  Ui().isEnd = true;
  Ui().Race_Slider->SetValue(0.7f);
  Ui().Fever_Slider->SetValue(0.4f);

  Ui().Resetting();
  EXPECT_EQ(TextAt("Canvas/InGame_Panel/Level_Text"), "Level : 3");
  EXPECT_TRUE(ActiveSelf(kReady));
  EXPECT_FALSE(ActiveSelf(kInGame));
  EXPECT_FALSE(ActiveSelf(kEnd));
  EXPECT_FALSE(ActiveSelf("Canvas/End_Panel/Banner"));
  EXPECT_FALSE(ActiveSelf("Canvas/Next_Button"));
  EXPECT_FALSE(Ui().isEnd);
  EXPECT_EQ(Ui().Race_Slider->value(), 0.0f);
  EXPECT_EQ(Ui().Fever_Slider->value(), 0.0f);
}

TEST_F(GameUiScene, ResettingBeforeTheSetUpSkipsOnlyTheUpgradeCheck) {
  // The runner builds its stage (and so calls Resetting) while the scene wakes, before the
  // interface's own set-up; nothing may be logged as an exception for it.
  ASSERT_TRUE(world->LoadSceneNow("Game"));
  EXPECT_TRUE(Ui().UpgradeButton.empty());
  Ui().Resetting();
  EXPECT_TRUE(ActiveSelf(kReady));
  EXPECT_EQ(TextAt("Canvas/InGame_Panel/Level_Text"), "Level : 1");
  for (const auto& line : capture.Lines()) EXPECT_NE(line.channel, ar::LogChannel::Exception) << line.text;
}

TEST_F(GameUiScene, APressOnTheStartPanelHandsTheRunnerToTheFinger) {
  Load();
  EXPECT_EQ(Runner().state, Player_Move::State::Ready);
  Tap(kReady);
  EXPECT_FALSE(ActiveSelf(kReady));
  EXPECT_TRUE(ActiveSelf(kInGame));
  EXPECT_EQ(Runner().state, Player_Move::State::Wait);
}

TEST_F(GameUiScene, TheStartTapOnlyOpensTheRunAndTheNextPressRuns) {
  Load();
  ui_system->Layout();
  const Vec2 p = ui_system->ScreenToReference(RectAt(kReady).screenRect().center());
  const float z0 = Runner().transform().position().z;
  input.PointerDown(p);
  Frames(10);  // the tap's finger stays down
  EXPECT_EQ(Runner().state, Player_Move::State::Wait);
  EXPECT_FLOAT_EQ(Runner().transform().position().z, z0);
  input.PointerUp(p);
  Frames(1);
  input.PointerDown(p);
  Frames(10);
  EXPECT_EQ(Runner().state, Player_Move::State::Run);
  EXPECT_GT(Runner().transform().position().z, z0 + 1.0f);
}

TEST_F(GameUiScene, AnUpgradeButtonSwallowsThePressSoTheRunDoesNotStart) {
  Load();
  Tap(kFeverButton);  // disabled at 0 money: greyed, but still in front of the panel
  EXPECT_TRUE(ActiveSelf(kReady));
  EXPECT_EQ(Runner().state, Player_Move::State::Ready);
}

// The drawer belongs to the start panel: it goes with it when the run starts, so nothing but the
// heads-up display is over the run, and a press on its open backing between the toggles is not a
// press on the start panel.
TEST_F(GameUiScene, TheDrawerGoesWithTheStartPanelAndItsBackingSwallowsAPress) {
  Load();
  ASSERT_TRUE(Click(kSettingButton)) << last_refusal;
  ui_system->Layout();
  const ar::Rect r = RectAt(kDrawer).screenRect();
  const Vec2 margin = ui_system->ScreenToReference(Vec2(r.x + 0.03f * r.width, r.y + 0.5f * r.height));
  input.PointerDown(margin);
  Frames(1);
  input.PointerUp(margin);
  Frames(1);
  EXPECT_EQ(Runner().state, Player_Move::State::Ready);
  EXPECT_TRUE(Active(kDrawer));

  Tap(kReady);
  EXPECT_EQ(Runner().state, Player_Move::State::Wait);
  EXPECT_FALSE(Active(kDrawer));
  EXPECT_FALSE(Active(kSettingButton));
  Ui().Resetting();
  EXPECT_TRUE(Active(kSettingButton)) << "back with the start panel of the next stage";
}

TEST_F(GameUiScene, ProgressSliderIsTheRunnersShareOfTheWayToTheGoalLine) {
  ASSERT_TRUE(world->LoadSceneNow("Game"));
  // The goal cart that exists by the interface's set-up (the stage's own) is where the slider
  // measures to.
  Frames(1);
  ar::GameObject* goal = world->FindWithTag("GoalCart");
  ASSERT_NE(goal, nullptr) << "the shipped stage has a goal cart";
  ASSERT_EQ(Ui()._endingLine.get(), &goal->transform());
  const float goal_z = goal->transform().position().z;
  ASSERT_GT(goal_z, 0.0f);

  Runner().transform().SetPosition({0, 0, goal_z * 0.25f});
  Frames(1);
  EXPECT_NEAR(Ui().Race_Slider->value(), 0.25f, 1e-5f);

  // The stage is rebuilt without a goal: the slider stays where it was, silently.
  world->Destroy(goal);
  Frames(1);
  Runner().transform().SetPosition({0, 0, goal_z * 0.75f});
  Frames(2);
  EXPECT_NEAR(Ui().Race_Slider->value(), 0.25f, 1e-5f);
  for (const auto& line : capture.Lines()) EXPECT_NE(line.channel, ar::LogChannel::Exception) << line.text;
}

TEST_F(GameUiScene, DrawerOpensToItsOpenOffsetsAndTwiceReturnsToTheClosedLayout) {
  Load();
  ar::RectTransform& drawer = RectAt(kDrawer);
  ExpectVec2(drawer.offsetMin(), UI_Manager::kSettingClosedOffsetMin);  // as authored
  ExpectVec2(drawer.offsetMax(), UI_Manager::kSettingOffsetMax);
  EXPECT_FALSE(Active(kSoundButton));

  ASSERT_TRUE(Click(kSettingButton)) << last_refusal;
  EXPECT_TRUE(Ui().isSetting);
  ExpectVec2(drawer.offsetMin(), {94.5f, 1776.3f});
  ExpectVec2(drawer.offsetMax(), {-1026.5f, -39.25f});
  EXPECT_TRUE(Active(kSoundButton));
  EXPECT_TRUE(Active(kVibButton));
  // Open, the strip hangs 427.45 canvas units from the top; closed it is 169.75.
  EXPECT_NEAR(drawer.rect().height, 427.45f, 1e-2f);

  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Click(kSettingButton)) << last_refusal;
  EXPECT_FALSE(Ui().isSetting);
  ExpectVec2(drawer.offsetMin(), {94.5f, 2034.0f});
  ExpectVec2(drawer.offsetMax(), {-1026.5f, -39.25f});
  EXPECT_NEAR(drawer.rect().height, 169.75f, 1e-2f);
  EXPECT_FALSE(Active(kSoundButton));
  EXPECT_FALSE(Active(kVibButton));
}

TEST_F(GameUiScene, SoundAndVibrationTogglesFlipTheManagersSwitchesAndTheirIndicators) {
  Load();
  ASSERT_TRUE(Click(kSettingButton));
  struct Toggle {
    const char* button;
    bool Game_Manager::*flag;
  };
  for (const Toggle& t : {Toggle{kSoundButton, &Game_Manager::SoundOn}, Toggle{kVibButton, &Game_Manager::VibOn}}) {
    const std::string indicator = std::string(t.button) + "/On";
    EXPECT_TRUE(Manager().*t.flag);
    ASSERT_TRUE(Click(t.button)) << last_refusal;
    EXPECT_FALSE(Manager().*t.flag) << t.button;
    EXPECT_FALSE(ActiveSelf(indicator));
    ASSERT_TRUE(Click(t.button));
    EXPECT_TRUE(Manager().*t.flag) << t.button;
    EXPECT_TRUE(ActiveSelf(indicator));
  }
}

TEST_F(GameUiScene, TheHintSlidesSidewaysWithoutEnd) {
  Load();
  ar::Transform& hint = At("Canvas/Base_UI_Panel/Ready_Panel/Hint/Finger").transform();
  const float start = hint.localPosition().x;
  // It covers 500 units in 1.5 s, about 5.6 a frame; the load's frame has already moved it once.
  Seconds(1.5);
  EXPECT_NEAR(hint.localPosition().x, 250.0f, 8.0f);
  Seconds(1.5);
  EXPECT_NEAR(hint.localPosition().x, start, 8.0f);
  Seconds(0.75);
  EXPECT_NEAR(hint.localPosition().x, (start + 250.0f) / 2, 15.0f);
}

TEST_F(GameUiScene, TheSkinModelBobsToHalfAUnitAndBack) {
  Load();
  // The models stay hidden with the shop; the group bobs all the same.
  ar::Transform& skin = *Ui().Skin_Product_Group;
  const float start = skin.position().y;
  Seconds(1.0);
  EXPECT_NEAR(skin.position().y, 0.5f, 0.02f);
  Seconds(1.0);
  EXPECT_NEAR(skin.position().y, start, 0.02f);
}

}  // namespace
}  // namespace game_ui_test
