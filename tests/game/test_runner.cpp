/*
 * Checks the runner's saved progress, stage set-up, steering, side limits and automatic run.
 * Stored values and template files are put in place before Start, which loads the progress and
 * builds the stage from it. After that, most movement tests call Begin to leave Ready and drive
 * the runner with Press, DragTo and Release. Expected distances rest on a frame of 0.02 s, a speed
 * of 10 units per second and 0.05 units of sideways travel per pixel.
 */
#include <gtest/gtest.h>

#include <limits>

#include "common/case_name.h"
#include "game_fixture.h"
#include "game/LimitRange.h"

namespace game_test {
namespace {

using State = Player_Move::State;

TEST_F(GameTest, FirstLaunchStoresFreshProgressAndBuildsStageOne) {
  Start();
  EXPECT_EQ(runner->Stage_Level, 1);
  ASSERT_TRUE(runner->Current_Stage);
  EXPECT_EQ(runner->Current_Stage->name(), "Stage_1");

  // The order is part of the check: the keys must come back sorted by name. The value types count
  // too, with Money a float and the others integers.
  const std::vector<std::pair<std::string, Prefs::Value>> expected = {
      {"Fever_Level", 0},       {"Magnet_Level", 0}, {"Money", 0.0f},   {"Money_Level", 0},
      {"Product_Group_Num", 0}, {"Skin_0", 1},       {"Skin_1", 0},     {"Skin_2", 0},
      {"Skin_3", 0},            {"Skin_4", 0},       {"Skin_5", 0},     {"Skin_6", 0},
      {"Skin_7", 0},            {"Stage_Level", 1}};
  std::vector<std::pair<std::string, Prefs::Value>> stored;
  for (const auto& e : prefs.All()) stored.emplace_back(e.key, e.value);
  EXPECT_EQ(stored, expected);

  // The skins are written before the progress, and the save lists its keys in their order.
  int first_launch = -1, save = -1, i = 0;
  for (const auto& line : capture.Lines()) {
    if (line.text.find("first launch") != std::string::npos) first_launch = i;
    // rfind with position 0 matches only at the start of the line, so this is a prefix test.
    if (line.text.rfind("SaveData:", 0) == 0) {
      save = i;
      EXPECT_EQ(line.text,
                "SaveData: Stage_Level=1 Money_Level=0 Money=0.000000 Product_Group_Num=0 Fever_Level=0 Magnet_Level=0");
    }
    ++i;
  }
  EXPECT_LT(first_launch, save);
  // Needed beside the order check: a first-launch line that was never logged leaves -1, which
  // would still be less than the save's index.
  EXPECT_GE(first_launch, 0);
}

TEST_F(GameTest, LoadsSavedProgressIncludingBoughtUpgrades) {
  prefs.SetInt("Stage_Level", 7);
  prefs.SetInt("Money_Level", 3);
  prefs.SetFloat("Money", 1234.5f);
  prefs.SetInt("Product_Group_Num", 2);
  prefs.SetInt("Fever_Level", 2);
  prefs.SetInt("Magnet_Level", 4);
  // The store must be filled before this call, as the runner reads its progress here.
  Start();
  EXPECT_EQ(runner->Stage_Level, 7);
  EXPECT_EQ(runner->Money_Level, 3);
  EXPECT_FLOAT_EQ(runner->Money, 1234.5f);
  EXPECT_EQ(runner->Fever_Level, 2);
  EXPECT_EQ(runner->Magnet_Level, 4);
  EXPECT_EQ(gm->Product_Group, (std::vector<int32_t>{6, 7, 8}));
  EXPECT_EQ(runner->Current_Stage->name(), "Stage_7");
  EXPECT_FALSE(prefs.HasKey("Skin_0")) << "progress existed: no first-launch writes";
}

// A damaged store must not make an upgrade free or paying: a level below 0 prices it at nothing or
// less, a wallet that is not a number fails every price comparison.
TEST_F(GameTest, DamagedLevelsAndWalletReadAsZeroWithAWarning) {
  prefs.SetInt("Stage_Level", 3);
  prefs.SetInt("Money_Level", -2);
  prefs.SetInt("Fever_Level", -1);
  prefs.SetInt("Magnet_Level", -7);
  prefs.SetFloat("Money", std::numeric_limits<float>::quiet_NaN());
  Start();
  EXPECT_EQ(runner->Stage_Level, 3);
  EXPECT_EQ(runner->Money_Level, 0);
  EXPECT_EQ(runner->Fever_Level, 0);
  EXPECT_EQ(runner->Magnet_Level, 0);
  // A NaN that slipped through would fail here, since NaN compares equal to nothing.
  EXPECT_EQ(runner->Money, 0.0f);
  // Gathered into one string so that a failed search can print the warnings that did appear.
  std::string warnings;
  for (const auto& line : capture.Lines()) {
    if (line.channel == LogChannel::Warning) warnings += line.text + "\n";
  }
  for (const char* expected : {"\"Money_Level\" is -2, read as 0", "\"Fever_Level\" is -1, read as 0",
                               "\"Magnet_Level\" is -7, read as 0", "\"Money\" is not a number, read as 0"}) {
    EXPECT_NE(warnings.find(expected), std::string::npos) << expected << "\n" << warnings;
  }
  EXPECT_EQ(prefs.GetInt("Fever_Level"), -1) << "the store is only rewritten by the next save";
  EXPECT_EQ(Errors(), "");
}

TEST_F(GameTest, OldSaveWithoutUpgradeKeysReadsZero) {
  prefs.SetInt("Stage_Level", 2);
  Start();
  EXPECT_EQ(runner->Fever_Level, 0);
  EXPECT_EQ(runner->Magnet_Level, 0);
  EXPECT_FLOAT_EQ(runner->Money, 0);
}

// Numbers below 1 are replaced by 10, while numbers above 10 are kept and only the template wraps.
// For positive n the template is (n - 1) % 10 + 1, so 20 builds Stage_10 and 21 builds Stage_1.
struct WrapCase {
  int saved;
  int level_after;
  const char* stage;
};

class StageWrap : public GameTest, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(StageWrap, StageNumberWrapsOntoTheTenTemplates) {
  prefs.SetInt("Stage_Level", GetParam().saved);
  Start();
  EXPECT_EQ(runner->Stage_Level, GetParam().level_after);
  ASSERT_TRUE(runner->Current_Stage) << Errors();
  EXPECT_EQ(runner->Current_Stage->name(), GetParam().stage);
}

INSTANTIATE_TEST_SUITE_P(Table, StageWrap,
                         ::testing::Values(WrapCase{0, 10, "Stage_10"}, WrapCase{1, 1, "Stage_1"},
                                           WrapCase{7, 7, "Stage_7"}, WrapCase{10, 10, "Stage_10"},
                                           WrapCase{11, 11, "Stage_1"}, WrapCase{20, 20, "Stage_10"},
                                           WrapCase{21, 21, "Stage_1"}, WrapCase{-3, 10, "Stage_10"}),
    [](const auto& info) { return "Saved" + test_support::CaseNumber(info.param.saved); });

TEST_F(GameTest, SetStagePutsTheRunBackToItsStart) {
  Start(Vec3(0, 0, 2));
  // Held only to compare addresses after the stage is replaced; it must not be dereferenced then.
  GameObject* old_stage = runner->Current_Stage.get();
  Begin();
  Press(500);
  Frames(20);
  runner->Cam_On(3);
  runner->CurrentLimit_x_left = -1;
  runner->ChangeCart();
  runner->Product_Level = 2;
  // Four loads, one more than the reset removes, so exactly one is left at the end.
  for (int i = 0; i < 4; ++i) world->CreateGameObject("Load_" + std::to_string(i), runner->Products_Group.get());
  GameObject* leftover = Tagged("Loose", "Product");
  runner->Spray_Particle[0]->SetActive(true);
  runner->totalsell_money = 800;

  runner->SetStage();
  EXPECT_EQ(runner->state, State::Ready);
  EXPECT_EQ(RunnerPos(), Vec3(0, 0, 2));
  EXPECT_EQ(ActiveCam(), 0);
  EXPECT_FLOAT_EQ(runner->CurrentLimit_x_left, -4.2f);
  EXPECT_EQ(runner->Cart_Num, 0);
  EXPECT_EQ(runner->Product_Level, 0);
  EXPECT_FALSE(runner->Spray_Particle[0]->activeSelf());
  EXPECT_FLOAT_EQ(runner->totalsell_money, 800) << "the run's earnings are left to the result panel";
  // ChangeCart has altered which of these two children is shown; the reset must show the first and
  // hide the second again.
  Transform& own = *runner_obj->transform().GetChild(0);
  EXPECT_TRUE(own.GetChild(0)->gameObject().activeSelf());
  EXPECT_FALSE(own.GetChild(1)->gameObject().activeSelf());
  EXPECT_FALSE(leftover->activeSelf());
  EXPECT_NE(runner->Current_Stage.get(), old_stage);
  // Hiding happens at once but removal takes until the next frame, so leftover may be read above
  // this line and not below it.
  Frames(1);
  EXPECT_EQ(runner->Products_Group->childCount(), 1) << "only the first three loads are removed";
  EXPECT_EQ(world->Find("Loose"), nullptr);
}

TEST_F(GameTest, MissingStageTemplateStopsTheSetUpAndLeavesProgressAlone) {
  // Must come before Start, which builds the saved stage straight away.
  fs::remove(dir / "Stage_Stack" / "Stage_3.json");
  prefs.SetInt("Stage_Level", 3);
  prefs.SetFloat("Money", 50);
  Start();
  EXPECT_FALSE(runner->Current_Stage);
  EXPECT_NE(Errors().find("Stage_Stack/Stage_3"), std::string::npos) << Errors();
  EXPECT_EQ(prefs.GetInt("Stage_Level"), 3);
  EXPECT_FLOAT_EQ(prefs.GetFloat("Money"), 50);
  // Still responsive: another stage builds.
  runner->Stage_Level = 4;
  runner->SetStage();
  ASSERT_TRUE(runner->Current_Stage);
  EXPECT_EQ(runner->Current_Stage->name(), "Stage_4");
}

TEST_F(GameTest, PressInReadyDoesNothingUntilTheStartTap) {
  Start();
  Press(500);
  Frames(10);
  EXPECT_EQ(runner->state, State::Ready);
  EXPECT_EQ(RunnerPos(), Vec3(0, 0, 0));
  // The finger is lifted so that the later Press is a new one, made after the start tap.
  Release();
  Begin();
  Press(500);
  EXPECT_EQ(runner->state, State::Run);
  EXPECT_TRUE(runner->_animator[0]->GetBool("Run"));
  EXPECT_TRUE(runner->_effect[0]->isPlaying());
  EXPECT_TRUE(runner->_effect[1]->isPlaying());
  Frames(10);
  // The press frame itself adds no distance: 10 frames x 0.02 s x 10 = 2.0.
  EXPECT_NEAR(RunnerPos().z, 2.0f, 1e-4f) << "10 held frames at 10 units per second";
}

TEST_F(GameTest, ReleaseStopsAtOnceAndAPressResumesWithoutAJump) {
  Start();
  Begin();
  Press(500);
  Frames(5);
  DragTo(540);
  // 40 pixels to the right at 0.05 each give 2.0.
  EXPECT_NEAR(RunnerPos().x, 2.0f, 1e-4f);
  const float z = RunnerPos().z;
  Release();
  EXPECT_EQ(runner->state, State::Wait);
  EXPECT_FLOAT_EQ(RunnerPos().z, z);
  EXPECT_FALSE(runner->_effect[0]->isPlaying());
  Frames(5);
  EXPECT_FLOAT_EQ(RunnerPos().z, z);
  // Measured from the old anchor at 500, this press would throw the runner to the right-hand
  // limit. With 900 as the anchor, the 20 pixels back to 880 take off just 1.0.
  Press(900);
  EXPECT_NEAR(RunnerPos().x, 2.0f, 1e-4f) << "the new finger position is the new anchor";
  DragTo(880);
  EXPECT_NEAR(RunnerPos().x, 1.0f, 1e-4f);
}

struct SteerCase {
  float dx;
  bool reverse;
  float x;
};

class Steering : public GameTest, public ::testing::WithParamInterface<SteerCase> {};

TEST_P(Steering, DragIsAbsoluteAtFiftyHundredthsPerPixel) {
  Start();
  Begin();
  // The usual limit of 4.2 would cut off the expected 5, so the range is widened before the drag.
  runner->BaseLimit_x = 10;
  runner->CurrentLimit_x_left = -10;
  runner->CurrentLimit_x_right = 10;
  runner->isReverse = GetParam().reverse;
  Press(400);
  DragTo(400 + GetParam().dx);
  EXPECT_NEAR(RunnerPos().x, GetParam().x, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(Table, Steering,
                         ::testing::Values(SteerCase{100, false, 5}, SteerCase{100, true, -5}, SteerCase{-60, false, -3},
                                           SteerCase{-60, true, 3}, SteerCase{0, false, 0}),
    [](const auto& info) { return "Dx" + test_support::CaseNumber(info.param.dx) + (info.param.reverse ? "_Reversed" : ""); });

TEST_F(GameTest, DraggingPastTheLimitDoesNotBuildUp) {
  Start();
  Begin();
  Press(500);
  DragTo(1500);
  EXPECT_FLOAT_EQ(RunnerPos().x, 4.2f);
  // The first drag asks for 50 units and gets 4.2. Going back 20 pixels must take off 1.0 at once;
  // a remembered overshoot would hold the runner at the limit.
  DragTo(1480);
  EXPECT_NEAR(RunnerPos().x, 3.2f, 1e-4f);
}

// The sign of x decides the side and overrules the authored value; only a zone at exactly 0 keeps
// what was authored.
struct ZoneSide {
  float x;
  bool authored;
  bool isLeft;
};

class LimitSide : public GameTest, public ::testing::WithParamInterface<ZoneSide> {};

TEST_P(LimitSide, ZoneSideIsDecidedAtCreation) {
  GameObject* z = world->CreateUnborn("Zone", nullptr);
  z->transform().SetPosition(Vec3(GetParam().x, 0, 0));
  // Written before Birth, because the side is settled there and a later value would not be tested.
  z->AddComponent<LimitRange>()->isLeft = GetParam().authored;
  world->Birth(*z);
  EXPECT_EQ(z->GetComponent<LimitRange>()->isLeft, GetParam().isLeft);
}

// The suffix keeps names unique, since x = 0 appears twice with different authored values.
INSTANTIATE_TEST_SUITE_P(Table, LimitSide,
                         ::testing::Values(ZoneSide{-3, false, true}, ZoneSide{3, true, false}, ZoneSide{0, true, true},
                                           ZoneSide{0, false, false}),
    [](const auto& info) { return "X" + test_support::CaseNumber(info.param.x) + (info.param.authored ? "_Authored" : "_Found"); });

// The zones are placed as template instances inside a stage, so the side must be read from the
// position the stage gives them, not the template's own origin.
TEST_F(GameTest, ZoneSideComesFromItsPlaceInTheStage) {
  WriteFile(dir / "Zone" / "LimitRange.json", R"({"type": "Template", "root": {"name": "LimitRange", "components": [
    {"type": "BoxCollider", "size": [9, 3, 16], "isTrigger": true}, {"type": "LimitRange", "Limit": 1}]}})");
  // Read at the template's own origin, both zones would have x = 0 and keep the same authored
  // side, so one of the two side checks would fail.
  WriteFile(dir / "Stage_Stack" / "Stage_2.json", R"({"type": "Template", "root": {"name": "Stage_2", "children": [
    {"name": "Track", "position": [0, 0, 40], "children": [
      {"template": "Zone/LimitRange", "name": "Zone_L", "position": [-0.5, 0, 10]},
      {"template": "Zone/LimitRange", "name": "Zone_R", "position": [0.5, 0, 30]}]}]}})");
  prefs.SetInt("Stage_Level", 2);
  Start();
  ASSERT_TRUE(runner->Current_Stage) << Errors();
  GameObject* left = world->Find("Zone_L");
  GameObject* right = world->Find("Zone_R");
  ASSERT_TRUE(left && right) << Errors();
  EXPECT_TRUE(left->GetComponent<LimitRange>()->isLeft);
  EXPECT_FALSE(right->GetComponent<LimitRange>()->isLeft);
  EXPECT_FLOAT_EQ(left->GetComponent<LimitRange>()->Limit, 1);
}

TEST_F(GameTest, LeftNarrowingKeepsTheRunnerOnItsSide) {
  Start();
  Begin();
  // A zone left of the centre line whose box spans the track from z 7 to 13.
  GameObject* zone = world->CreateUnborn("Zone", nullptr);
  zone->transform().SetPosition(Vec3(-3, 0, 10));
  auto* box = zone->AddComponent<BoxCollider>();
  // Around x = -3 this width reaches from -7.2 to 1.2, so a runner on the centre line does enter
  // the zone.
  box->SetSize(Vec3(8.4f, 4, 6));
  box->SetIsTrigger(true);
  auto* range = zone->AddComponent<LimitRange>();
  world->Birth(*zone);
  ASSERT_TRUE(range->isLeft);

  // The loop steps one frame at a time until the limit changes; its bound of z = 20 ends the test
  // with a failure instead of letting it hang when no zone is noticed.
  Press(500);
  while (runner->CurrentLimit_x_right > 0 && RunnerPos().z < 20) Frames(1);
  EXPECT_FLOAT_EQ(runner->CurrentLimit_x_left, -4.2f);
  EXPECT_FLOAT_EQ(runner->CurrentLimit_x_right, -2.0f);
  // The runner's box reaches 0.5 ahead of its centre, so it meets the edge at z = 7 from 6.5. In
  // the same way it lets go of the far edge, 13, at 13.5.
  EXPECT_NEAR(RunnerPos().z, 6.5f, 0.45f) << "within a step or two of the edge";
  Frames(1);
  EXPECT_FLOAT_EQ(RunnerPos().x, -2.0f) << "clamped in the next Move";
  DragTo(2000);
  EXPECT_FLOAT_EQ(RunnerPos().x, -2.0f);
  DragTo(-2000);
  EXPECT_FLOAT_EQ(RunnerPos().x, -4.2f);
  DragTo(-1960);
  // Starting from the limit at -4.2, 40 pixels give back 2.0, so neither of the long drags has
  // built up.
  EXPECT_NEAR(RunnerPos().x, -2.2f, 1e-4f);
  while (runner->CurrentLimit_x_right < 0 && RunnerPos().z < 20) Frames(1);
  EXPECT_NEAR(RunnerPos().z, 13.5f, 0.45f);
  EXPECT_FLOAT_EQ(runner->CurrentLimit_x_left, -4.2f);
  EXPECT_FLOAT_EQ(runner->CurrentLimit_x_right, 4.2f);
}

TEST_F(GameTest, AutoStateRunsAtSevenTenthsAndCannotBeSteered) {
  Start();
  runner->state = State::Auto;
  Seconds(1);
  EXPECT_NEAR(RunnerPos().z, 7.0f, 1e-3f);
  Press(500);
  DragTo(700);
  Seconds(1);
  // One second is 50 frames, and Press and DragTo use one each, so the first 52 frames cover 7.28
  // and the last second another 7.
  EXPECT_NEAR(RunnerPos().z, 7.0f * 52 / 50 + 7.0f, 1e-3f) << "the press and drag frames advance too";
  // In Run these 200 pixels would carry the runner to its side limit.
  EXPECT_NEAR(RunnerPos().x, 0, 1e-4f);
}

TEST_F(GameTest, TuningKeysChangeTheTrainSpacing) {
  Start();
  input.KeyDown(Key::Q);
  Frames(10);
  EXPECT_NEAR(runner->CartStack_Interval, 3.5f, 1e-4f);
  // Q has to be let go first, so that only W acts on the spacing. Five frames of W then take off
  // 0.5, or 0.1 a frame.
  input.KeyUp(Key::Q);
  input.KeyDown(Key::W);
  Frames(5);
  EXPECT_NEAR(runner->CartStack_Interval, 3.0f, 1e-4f);
}

}  // namespace
}  // namespace game_test
