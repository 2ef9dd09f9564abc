// The keyboard capture controls as the shipped game scene has them: typed characters, Escape, and
// the scene references they act on.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/case_name.h"
#include "engine/render/material.h"
#include "game/TestComtroller.h"
#include "game/Test_Manager.h"
#include "game_ui/game_ui_fixture.h"

namespace {

using game_ui_test::GameUiScene;
using State = Player_Move::State;

class CaptureControls : public GameUiScene {
 protected:
  void SetUp() override {
    Load();
    ASSERT_NE(Controls(), nullptr) << "the game scene has no TestComtroller";
  }

  TestComtroller* Controls() { return world->FindObjectOfType<TestComtroller>(); }
  // One typed string in one frame, the way a keyboard delivers a frame's characters.
  void Type(const std::string& text) {
    input.Type(text);
    world->Frame();
  }
  // Each character in a frame of its own.
  void Keys(const std::string& keys) {
    for (char c : keys) Type(std::string(1, c));
  }
  void Escape() {
    input.KeyDown(ar::Key::Escape);
    world->Frame();
    input.KeyUp(ar::Key::Escape);
    world->Frame();
  }
  float TimeScale() { return world->time().timeScale(); }
};

TEST_F(CaptureControls, SceneGivesEveryReferenceAndMatchingSchemeLists) {
  TestComtroller& c = *Controls();
  EXPECT_EQ(c.MainCanvas.get(), &At("Canvas"));
  ASSERT_TRUE(c.CPI_StopPos);
  EXPECT_TRUE(c.CPI_StopPos->CompareTag("CPI_Stop_Block"));
  EXPECT_FALSE(c.CPI_StopPos->activeSelf());
  EXPECT_EQ(c.Floor_Mat.get(), Manager().Tiling_Mat.get()) << "the switched floor must be the scrolling one";
  ASSERT_TRUE(c.Line_Mat);
  EXPECT_GE(c.Line_Color.size(), 3u);
  EXPECT_EQ(c.Line_Color.size(), c.Floor_Textur.size());
  for (const auto& t : c.Floor_Textur) EXPECT_TRUE(t && t->width > 0);
  for (const auto& m : c.Line_Color) EXPECT_TRUE(m);
  ASSERT_EQ(c.Cam.size(), 2u);
  EXPECT_EQ(c.Cam[0].get(), &At("Cam_0"));
  EXPECT_TRUE(c.Cam[0]->activeSelf());
  EXPECT_FALSE(c.Cam[1]->activeSelf());
  EXPECT_EQ(c._player.get(), &Runner());
  EXPECT_NE(world->FindObjectOfType<Test_Manager>(), nullptr);
  EXPECT_EQ(world->time().targetFrameRate(), 60);
  EXPECT_EQ(UnexpectedErrors(), "");
}

struct TimeScaleCase {
  const char* keys;
  float expected;
};

class CaptureTimeScale : public CaptureControls, public ::testing::WithParamInterface<TimeScaleCase> {};

TEST_P(CaptureTimeScale, StepsByAFifthAndNeverGoesBelowZero) {
  Keys(GetParam().keys);
  EXPECT_NEAR(TimeScale(), GetParam().expected, 1e-5f);
  EXPECT_GE(TimeScale(), 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Keys, CaptureTimeScale,
                         ::testing::Values(TimeScaleCase{"3", 1.2f}, TimeScaleCase{"33333", 2.0f},
                                           TimeScaleCase{"333335", 1.0f}, TimeScaleCase{"4", 0.8f},
                                           TimeScaleCase{"44444", 0.0f}, TimeScaleCase{"4444444", 0.0f},
                                           TimeScaleCase{"444443", 0.2f}),
    [](const auto& info) { return std::string("Keys") + info.param.keys; });

TEST_F(CaptureControls, FiveStepsDownStopTheGameClockExactly) {
  Keys("44444");
  EXPECT_EQ(TimeScale(), 0.0f);
  const double t = world->time().time();
  Frames(5);
  EXPECT_EQ(world->time().time(), t);
}

struct MoneyCase {
  float start;
  char key;
  float expected;
};

class CaptureMoney : public CaptureControls, public ::testing::WithParamInterface<MoneyCase> {};

TEST_P(CaptureMoney, ChangesTheWalletAndSavesIt) {
  Runner().Money = GetParam().start;
  Type(std::string(1, GetParam().key));
  EXPECT_EQ(Runner().Money, GetParam().expected);
  EXPECT_EQ(prefs.GetFloat("Money", -1), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Keys, CaptureMoney,
                         ::testing::Values(MoneyCase{0, '6', 1000}, MoneyCase{600, '7', 0}, MoneyCase{1600, '7', 600},
                                           MoneyCase{0, '7', 0}, MoneyCase{2500, '8', 0}),
    [](const auto& info) { return std::string("Key") + info.param.key + "_From" + test_support::CaseNumber(info.param.start); });

TEST_F(CaptureControls, EightResetsTheWalletAndEveryUpgradeLevel) {
  Runner().Money = 5000;
  Runner().Money_Level = 3;
  Runner().Fever_Level = 2;
  Runner().Magnet_Level = 4;
  Type("8");
  EXPECT_EQ(Runner().Money, 0);
  EXPECT_EQ(Runner().Money_Level, 0);
  EXPECT_EQ(Runner().Fever_Level, 0);
  EXPECT_EQ(Runner().Magnet_Level, 0);
  EXPECT_EQ(prefs.GetInt("Money_Level", -1), 0);
}

TEST_F(CaptureControls, TwoKeysInOneFrameDoNothing) {
  Runner().Money = 600;
  const int stage = Runner().Stage_Level;
  for (const char* typed : {"33", "36", "17", "a1"}) {
    Type(typed);
    EXPECT_EQ(TimeScale(), 1.0f) << typed;
    EXPECT_EQ(Runner().Money, 600) << typed;
    EXPECT_EQ(Runner().Stage_Level, stage) << typed;
    EXPECT_EQ(Controls()->Color_num, 0) << typed;
  }
  // Two events in one frame are one frame's text as well.
  input.Type("3");
  input.Type("3");
  world->Frame();
  EXPECT_EQ(TimeScale(), 1.0f);
}

TEST_F(CaptureControls, StageKeysSaveAndRebuildTheStage) {
  ASSERT_EQ(Runner().Stage_Level, 1);
  ar::GameObject* before = Runner().Current_Stage.get();
  Type("1");
  EXPECT_EQ(Runner().Stage_Level, 2);
  EXPECT_EQ(prefs.GetInt("Stage_Level"), 2);
  EXPECT_NE(Runner().Current_Stage.get(), before);
  EXPECT_EQ(Runner().StagePath(), "Stage_Stack/Stage_2");
  Keys("22");
  // Below stage 1 the rebuild wraps onto the last template.
  EXPECT_EQ(Runner().Stage_Level, Runner().Max_Stage_Level);
  EXPECT_EQ(Runner().state, State::Ready);
  EXPECT_EQ(UnexpectedErrors(), "");
}

TEST_F(CaptureControls, ColourSchemesWrapBothWaysAndReachTheMaterials) {
  TestComtroller& c = *Controls();
  const int last = static_cast<int>(c.Line_Color.size()) - 1;
  c.Color_num = last;
  Type("a");
  EXPECT_EQ(c.Color_num, 0);
  EXPECT_EQ(c.Floor_Mat->mainTexture, c.Floor_Textur[0]);
  EXPECT_EQ(c.Floor_Mat->GetTexture("_MainTex"), c.Floor_Textur[0]);
  Type("s");
  EXPECT_EQ(c.Color_num, last);
  EXPECT_EQ(c.Floor_Mat->mainTexture, c.Floor_Textur[static_cast<size_t>(last)]);
  for (const char* name : {"_Color", "_HColor", "_SColor"}) {
    const ar::Color want = c.Line_Color[static_cast<size_t>(last)]->GetColor(name);
    const ar::Color got = c.Line_Mat->GetColor(name);
    EXPECT_EQ(got.r, want.r) << name;
    EXPECT_EQ(got.g, want.g) << name;
    EXPECT_EQ(got.b, want.b) << name;
  }
  // The schemes differ, or the key would show nothing.
  EXPECT_NE(c.Line_Color[0]->GetColor("_HColor").r == c.Line_Color[1]->GetColor("_HColor").r &&
                c.Line_Color[0]->GetColor("_HColor").b == c.Line_Color[1]->GetColor("_HColor").b,
            true);
}

TEST_F(CaptureControls, StopMarkerCanvasAndCameraKeys) {
  TestComtroller& c = *Controls();
  // Hidden objects are not found by name, so they are checked through the controller's refs.
  Type("k");
  EXPECT_TRUE(c.CPI_StopPos->activeSelf());
  Type("l");
  EXPECT_FALSE(c.CPI_StopPos->activeSelf());

  Type("o");
  EXPECT_FALSE(c.MainCanvas->activeSelf());
  EXPECT_EQ(Runner().state, State::Wait);
  Type("o");
  EXPECT_TRUE(c.MainCanvas->activeSelf());

  Type("r");
  EXPECT_TRUE(c.isReverse);
  EXPECT_TRUE(Runner().isReverse);
  EXPECT_FALSE(c.Cam[0]->activeSelf());
  EXPECT_TRUE(c.Cam[1]->activeSelf());
  Type("r");
  EXPECT_FALSE(Runner().isReverse);
  EXPECT_TRUE(c.Cam[0]->activeSelf());
  EXPECT_FALSE(c.Cam[1]->activeSelf());
  EXPECT_EQ(UnexpectedErrors(), "");
}

TEST_F(CaptureControls, ResultPanelKeysOpenItOnceCleared) {
  Type("y");
  EXPECT_TRUE(Ui().isEnd);
  const int stage = Runner().Stage_Level;
  Seconds(8);
  EXPECT_TRUE(Active(game_ui_test::kEnd));
  EXPECT_EQ(Runner().Stage_Level, stage + 1) << "a cleared panel raises the stage";
  Type("u");  // ignored: the panel runs once per stage
  Seconds(2);
  EXPECT_EQ(Runner().Stage_Level, stage + 1);
}

TEST_F(CaptureControls, FailedPanelKeepsTheStage) {
  const int stage = Runner().Stage_Level;
  Type("u");
  EXPECT_TRUE(Ui().isEnd);
  Seconds(8);
  EXPECT_EQ(Runner().Stage_Level, stage);
}

TEST_F(CaptureControls, TouchNeverTriggersThem) {
  Runner().Money = 600;
  input.PointerDown({540, 900});
  world->Frame();
  input.PointerUp({540, 900});
  world->Frame();
  EXPECT_EQ(TimeScale(), 1.0f);
  EXPECT_EQ(Runner().Money, 600);
  EXPECT_EQ(Controls()->Color_num, 0);
}

TEST_F(CaptureControls, EscapeRebuildsTheStageAndReloadsTheScene) {
  // Held by reference, not by address: the new manager may well be allocated where the old one was.
  const ar::Ref<Game_Manager> old_manager = Game_Manager::instance;
  ASSERT_TRUE(old_manager);
  ar::Ref<ar::GameObject> old_stage = Runner().Current_Stage;
  Type("1");  // saved: the reloaded scene comes back on stage 2
  input.KeyDown(ar::Key::Escape);
  world->Frame();
  // Both happened: the rebuilt stage is gone with the old scene, the new scene has its own.
  EXPECT_FALSE(old_stage);
  EXPECT_FALSE(old_manager);
  ASSERT_TRUE(Game_Manager::instance);
  input.KeyUp(ar::Key::Escape);
  Frames(3);
  EXPECT_EQ(Runner().Stage_Level, 2);
  EXPECT_TRUE(Runner().Current_Stage);
  EXPECT_EQ(Runner().state, State::Ready);
  EXPECT_EQ(world->FindObjectsOfType<TestComtroller>().size(), 1u);
  EXPECT_EQ(UnexpectedErrors(), "");
}

TEST_F(CaptureControls, EscapeWithOnlyTheControllerRebuildsInPlace) {
  world->Destroy(world->FindObjectOfType<Test_Manager>());
  world->Frame();
  Game_Manager* manager = Game_Manager::instance.get();
  ar::GameObject* stage = Runner().Current_Stage.get();
  Escape();
  EXPECT_EQ(Game_Manager::instance.get(), manager);
  EXPECT_NE(Runner().Current_Stage.get(), stage);
  EXPECT_EQ(UnexpectedErrors(), "");
}

// A stage key or Escape in the first 2.3 s of a cleared result panel cuts its timeline short
// before the payout and the save; the stage it raised, the earnings and the save must not go
// with it. The stage keys then count on from the raised stage.
TEST_F(CaptureControls, RebuildingDuringAClearedPanelSettlesItsResultFirst) {
  struct Case {
    const char* name;
    double after;  // seconds after the panel was asked for (it opens at 1.0, saves at 3.3)
    std::function<void()> press;
    int stage;
  };
  const Case cases[] = {
      {"1 during the panel's delay", 0.5, [this] { Type("1"); }, 6},
      {"1 while the panel counts", 2.5, [this] { Type("1"); }, 6},
      {"2 while the panel counts", 2.5, [this] { Type("2"); }, 4},
      {"Escape while the panel counts", 2.5, [this] { Escape(); }, 5},
      {"Escape with only the scene reload", 0.5,
       [this] {
         world->Destroy(Controls());
         world->Frame();
         Escape();
       },
       5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load();
    Runner().Stage_Level = 4;
    Runner().Money = 100;
    Runner().totalsell_money = 50;
    Runner().SaveData();
    Type("y");
    Seconds(c.after);
    ASSERT_NE(prefs.GetFloat("Money"), 150) << "the panel paid out before the key";
    c.press();
    Frames(3);
    EXPECT_EQ(prefs.GetInt("Stage_Level"), c.stage);
    EXPECT_FLOAT_EQ(prefs.GetFloat("Money"), 150);
    EXPECT_EQ(Runner().Stage_Level, c.stage);
    EXPECT_FLOAT_EQ(Runner().Money, 150);
    // The rebuilt stage's panel is a fresh one: nothing is paid twice.
    Seconds(4);
    EXPECT_FLOAT_EQ(prefs.GetFloat("Money"), 150);
    EXPECT_EQ(UnexpectedErrors(), "");
  }
}

}  // namespace
