// The result panel of the shipped scene: its delay, the cleared and failed timelines, the count,
// the stage advance, the payout and the save, once per stage, and the retry control.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/prefs_on_disk.h"
#include "engine/ui/rect_transform.h"
#include "game_ui_fixture.h"

namespace game_ui_test {
namespace {

constexpr const char* kShine = "Canvas/End_Panel/Shine";
constexpr const char* kBanner = "Canvas/End_Panel/Banner";
constexpr const char* kBox = "Canvas/End_Panel/Result_Box";
constexpr const char* kContent = "Canvas/End_Panel/Result_Box/Content";
constexpr const char* kMoneyText = "Canvas/End_Panel/Result_Box/Content/Money_Text";
constexpr const char* kCloseCleared = "Canvas/End_Panel/Next_Button";
constexpr const char* kCloseFailed = "Canvas/End_Panel/Retry_Button";
constexpr const char* kConfetti = "Canvas/End_Panel/Confetti";

// Two frames either way: the timeline starts in the frame the routine opens the panel.
constexpr double kSlack = 2 * kFrame + 1e-6;

class GameUiResult : public GameUiScene {
 protected:
  void SetUp() override {
    Load();
    Runner().Stage_Level = 4;
    Runner().Money = 100;
    Runner().totalsell_money = 987.6f;
  }

  struct Moment {
    std::string name;
    std::function<bool()> reached;
  };

  // Steps frame by frame for `seconds` after the call and returns, for each moment, the time
  // since the panel opened at which it was first seen (-1 if never); "open" is since the call.
  std::map<std::string, double> Watch(bool isClear, double seconds, const std::vector<Moment>& moments) {
    std::map<std::string, double> seen;
    const double called = world->time().time();
    const int stage_saved_before = prefs.GetInt("Stage_Level");
    const int sounds_before = Manager().soundsPlayed();
    Ui().Ending_Panel(isClear);
    double opened = -1;
    const int frames = static_cast<int>(seconds / kFrame + 0.5);
    for (int i = 0; i < frames; ++i) {
      world->Frame();
      const double now = world->time().time();
      if (opened < 0 && ActiveSelf(kEnd)) {
        opened = now;
        seen["open"] = now - called;
      }
      if (opened < 0) continue;
      auto mark = [&](const std::string& name, bool reached) {
        if (reached && !seen.count(name)) seen[name] = now - opened;
      };
      for (const Moment& m : moments) mark(m.name, m.reached());
      mark("count starts", Manager().soundsPlayed() > sounds_before + 1 && Manager().lastSound() == 1);
      mark("saved", prefs.GetInt("Stage_Level") != stage_saved_before);
    }
    return seen;
  }

  std::vector<Moment> CommonMoments(const char* close) {
    return {
        {"banner shown", [this] { return ActiveSelf(kBanner); }},
        {"banner in", [this] { return ActiveSelf(kBanner) && RectAt(kBanner).anchoredPosition().x == 0; }},
        {"box shown", [this] { return ActiveSelf(kBox); }},
        {"box in", [this] { return ActiveSelf(kBox) && RectAt(kBox).anchoredPosition().x == 0; }},
        {"content shown", [this] { return ActiveSelf(kContent); }},
        {"count done", [this] { return Ui()._tempMoney == Runner().totalsell_money; }},
        {"close shown", [this, close] { return ActiveSelf(close); }},
        {"close grown", [this, close] { return ActiveSelf(close) && At(close).transform().localScale().x == 1; }},
    };
  }

  void ExpectAt(const std::map<std::string, double>& seen, const std::map<std::string, double>& want) {
    for (const auto& [name, t] : want) {
      auto it = seen.find(name);
      if (it == seen.end()) {
        ADD_FAILURE() << name << " never happened";
        continue;
      }
      EXPECT_NEAR(it->second, t, kSlack) << name;
    }
  }
};

TEST_F(GameUiResult, ClearedTimelineRunsOnItsScheduleAndAdvancesThePaidSavedStage) {
  auto moments = CommonMoments(kCloseCleared);
  moments.push_back({"shine shown", [this] { return ActiveSelf(kShine); }});
  moments.push_back({"shine grown", [this] { return ActiveSelf(kShine) && At(kShine).transform().localScale().x == 1; }});
  moments.push_back({"confetti", [this] { return ActiveSelf(kConfetti); }});
  const auto seen = Watch(true, 4.5, moments);
  ExpectAt(seen, {{"open", 1.0},
                  {"banner shown", 0},
                  {"banner in", 0.3},
                  {"confetti", 0.3},
                  {"shine shown", 0.5},
                  {"shine grown", 1.0},
                  {"box shown", 1.0},
                  {"box in", 1.3},
                  {"content shown", 1.6},
                  {"count starts", 1.8},
                  {"count done", 2.3},
                  {"saved", 2.3},
                  {"close shown", 2.6},
                  {"close grown", 3.1}});

  EXPECT_EQ(Runner().Stage_Level, 5);
  EXPECT_EQ(prefs.GetInt("Stage_Level"), 5);
  // A cleared stage banks the run's earnings in the wallet at the save.
  EXPECT_FLOAT_EQ(Runner().Money, 1087.6f);
  EXPECT_FLOAT_EQ(prefs.GetFloat("Money"), 1087.6f);
  EXPECT_EQ(TextAt(kMoneyText), "Score : 988");
  EXPECT_TRUE(ActiveSelf(std::string(kBanner) + "/Clear_Title"));
  EXPECT_FALSE(ActiveSelf(std::string(kBanner) + "/Fail_Title"));
  EXPECT_FALSE(ActiveSelf(kCloseFailed));
  EXPECT_FALSE(ActiveSelf(kInGame));
  EXPECT_EQ(RectAt(kBanner).anchoredPosition().y, 526.0f);
  EXPECT_TRUE(Ui().isEnd);
  EXPECT_EQ(UnexpectedErrors(), "");
}

TEST_F(GameUiResult, FailedTimelineIsShorterKeepsTheStageAndPaysNothing) {
  auto moments = CommonMoments(kCloseFailed);
  moments.push_back({"confetti", [this] { return ActiveSelf(kConfetti); }});
  const auto seen = Watch(false, 4.0, moments);
  EXPECT_FALSE(seen.count("confetti")) << "a failure bursts no confetti";
  ExpectAt(seen, {{"open", 1.0},
                  {"banner shown", 0},
                  {"banner in", 0.3},
                  {"box shown", 0.5},
                  {"box in", 0.8},
                  {"content shown", 1.1},
                  {"count starts", 1.3},
                  {"count done", 1.8},
                  {"saved", 1.8},
                  {"close shown", 2.1},
                  {"close grown", 2.6}});

  EXPECT_EQ(Runner().Stage_Level, 4);
  EXPECT_EQ(prefs.GetInt("Stage_Level"), 4);
  EXPECT_FLOAT_EQ(Runner().Money, 100);
  EXPECT_FLOAT_EQ(prefs.GetFloat("Money"), 100);
  EXPECT_EQ(TextAt(kMoneyText), "Score : 988");
  EXPECT_FALSE(ActiveSelf(kShine));
  EXPECT_FALSE(ActiveSelf(std::string(kBanner) + "/Clear_Title"));
  EXPECT_TRUE(ActiveSelf(std::string(kBanner) + "/Fail_Title"));
  EXPECT_FALSE(ActiveSelf(kCloseCleared));
}

TEST_F(GameUiResult, EntrancesStartFromTheirAuthoredPlaces) {
  Ui().Ending_Panel(true);
  Seconds(1.0);
  while (!ActiveSelf(kEnd)) Frames(1);
  // The banner has only begun its 0.3 s slide from x -1300 (one frame of an out-cubic ease).
  EXPECT_LT(RectAt(kBanner).anchoredPosition().x, -900.0f);
  EXPECT_EQ(RectAt(kBanner).anchoredPosition().y, 526.0f);
  Seconds(0.5);
  // The shine pops from scale 0 and has started turning about z.
  EXPECT_TRUE(ActiveSelf(kShine));
  EXPECT_LT(At(kShine).transform().localScale().x, 0.5f);
  while (!ActiveSelf(kBox)) Frames(1);
  EXPECT_GT(RectAt(kBox).anchoredPosition().x, 900.0f);
  EXPECT_EQ(RectAt(kBox).anchoredPosition().y, 0.0f);
}

// The burst leaves the banner as one handful, spreads over the screen, falls and is gone before
// the closing control has grown; a second clear bursts the same way again.
TEST_F(GameUiResult, TheClearsConfettiSpreadsFromTheBannerAndEndsBeforeTheClosingControl) {
  ar::Transform& confetti = At(kConfetti).transform();
  ASSERT_GE(confetti.childCount(), 24);
  auto spread = [&] {
    float lo = 1e9f, hi = -1e9f;
    for (ar::Transform* piece : confetti.children()) {
      const float x = piece->gameObject().GetComponent<ar::RectTransform>()->anchoredPosition().x;
      lo = std::min(lo, x);
      hi = std::max(hi, x);
    }
    return hi - lo;
  };
  for (int round = 0; round < 2; ++round) {
    Ui().Ending_Panel(true);
    // The panel opens after 1 s and the banner is in 0.3 s later.
    for (int i = 0; i < 120 && !ActiveSelf(kConfetti); ++i) Frames(1);
    ASSERT_TRUE(ActiveSelf(kConfetti)) << "round " << round;
    EXPECT_LT(spread(), 200.0f) << "round " << round;
    Seconds(0.6);
    EXPECT_GT(spread(), 600.0f) << "round " << round;
    // The closing control has grown 2.8 s after the burst began.
    Seconds(2.3);
    EXPECT_FALSE(ActiveSelf(kConfetti)) << "round " << round;
    Ui().Resetting();
  }
}

TEST_F(GameUiResult, TheShineSpinsAQuarterTurnPerSecondForever) {
  Ui().Ending_Panel(true);
  Seconds(3.0);
  auto angle = [this] { return At(kShine).transform().localEulerAngles().z; };
  const float a = angle();
  Seconds(1.0);
  const float turned = std::fmod(angle() - a + 360.0f, 360.0f);
  EXPECT_NEAR(turned, 90.0f, 1.0f);
  Seconds(8.0);
  EXPECT_NEAR(std::fmod(angle() - a + 360.0f, 360.0f), 90.0f, 1.0f);
}

struct Payout {
  bool isClear;
  float earnings;
  float money_after;
};

constexpr const char* kInterstitialAsked = "ShowInterstitial is called";

TEST_F(GameUiResult, AClearReportsTheRaisedStageAtOnceAndAsksForAnAdRightAfterTheSave) {
  BindToolkit();
  Runner().Stage_Level = 9;
  Ui().Ending_Panel(true);
  while (!ActiveSelf(kEnd)) Frames(1);
  // Clearing stage 9 is the clear of stage 10, which the toolkit forwards to attribution at once.
  EXPECT_EQ(attribution.events, std::vector<std::string>{"Stage_10"});
  EXPECT_EQ(LinesContaining(kInterstitialAsked), 0);
  while (prefs.GetInt("Stage_Level") != 10) Frames(1);
  EXPECT_EQ(LinesContaining(kInterstitialAsked), 1) << "in the same step as the save";
  Seconds(3.0);
  EXPECT_EQ(LinesContaining(kInterstitialAsked), 1);
  EXPECT_EQ(attribution.events.size(), 1u);
}

TEST_F(GameUiResult, AFailureReportsNothingAndNeverAsksForAnAd) {
  BindToolkit();
  Runner().Stage_Level = 10;
  Ui().Ending_Panel(false);
  Seconds(4.0);
  EXPECT_TRUE(ActiveSelf(kCloseFailed));
  EXPECT_TRUE(attribution.events.empty());
  EXPECT_EQ(LinesContaining(kInterstitialAsked), 0);
  EXPECT_EQ(prefs.GetInt("Stage_Level"), 10);
}

TEST_F(GameUiResult, OnlyAClearedStageWithPositiveEarningsPaysIntoTheWallet) {
  const Payout cases[] = {{true, 987.6f, 1087.6f}, {true, 0, 100}, {true, -250, 100}, {false, 500, 100}};
  for (const Payout& c : cases) {
    SCOPED_TRACE(std::string(c.isClear ? "cleared, " : "failed, ") + std::to_string(c.earnings));
    Ui().Resetting();
    Runner().Money = 100;
    Runner().totalsell_money = c.earnings;
    Ui().Ending_Panel(c.isClear);
    Seconds(4.0);
    EXPECT_FLOAT_EQ(Runner().Money, c.money_after);
    EXPECT_FLOAT_EQ(prefs.GetFloat("Money"), c.money_after);
  }
}

// The end of a stage is a natural pause: the panel's save is synced to the disk, so a power cut
// after it keeps the stage and the earnings too.
TEST_F(GameUiResult, ThePanelsSaveIsSyncedToTheDisk) {
  for (const bool isClear : {true, false}) {
    SCOPED_TRACE(isClear ? "cleared" : "failed");
    test_support::TempDir dir;
    ar::Prefs disk(log, dir.path());
    world->SetService<ar::Prefs>(&disk);
    Ui().Resetting();
    Runner().Stage_Level = 4;
    Ui().Ending_Panel(isClear);
    Seconds(4.0);
    const std::filesystem::path file = dir.path() / ar::Prefs::kFileName;
    EXPECT_EQ(test_support::DurableInt(file, "Stage_Level"), isClear ? 5 : 4);
    world->SetService<ar::Prefs>(&prefs);
  }
}

TEST_F(GameUiResult, ASecondCallWhileThePanelRunsIsIgnoredWhateverItsFlag) {
  Ui().Ending_Panel(false);
  Ui().Ending_Panel(true);
  Seconds(4.0);
  EXPECT_TRUE(ActiveSelf(std::string(kBanner) + "/Fail_Title"));
  EXPECT_FALSE(ActiveSelf(std::string(kBanner) + "/Clear_Title"));
  EXPECT_FALSE(ActiveSelf(kShine));
  EXPECT_TRUE(ActiveSelf(kCloseFailed));
  EXPECT_FALSE(ActiveSelf(kCloseCleared));
  EXPECT_EQ(Runner().Stage_Level, 4);
  // Finished, it still refuses until the next stage's Resetting.
  Ui().Ending_Panel(true);
  Seconds(2.0);
  EXPECT_EQ(Runner().Stage_Level, 4);
}

TEST_F(GameUiResult, WithNoIntervalTheTimelineStartsAtTheNextResumption) {
  Ui().Ending_Panel_Interval = 0;
  Ui().Ending_Panel(true);
  EXPECT_FALSE(ActiveSelf(kEnd)) << "the routine waits even for zero seconds";
  EXPECT_EQ(Runner().Stage_Level, 4);
  Frames(1);
  EXPECT_TRUE(ActiveSelf(kEnd));
  EXPECT_TRUE(ActiveSelf(kBanner));
  EXPECT_EQ(Runner().Stage_Level, 5);
}

TEST_F(GameUiResult, ResettingStopsARunningPanelAndTheNextStageGetsAFreshOne) {
  Ui().Ending_Panel(true);
  Seconds(2.0);
  ASSERT_TRUE(ActiveSelf(kShine));
  Ui().Resetting();
  EXPECT_FALSE(ActiveSelf(kEnd));
  EXPECT_FALSE(Ui().isEnd);
  Seconds(3.0);
  // Nothing of the stopped panel comes back over the start panel.
  EXPECT_FALSE(ActiveSelf(kEnd));
  for (const char* child : {kShine, kBanner, kBox, kCloseCleared, kCloseFailed}) EXPECT_FALSE(ActiveSelf(child)) << child;
  EXPECT_TRUE(ActiveSelf(kReady));

  // The next stage's panel runs in full, with one spin on the shine, not two.
  Runner().totalsell_money = 10;
  Ui().Ending_Panel(true);
  Seconds(4.0);
  EXPECT_TRUE(ActiveSelf(kCloseCleared));
  const float a = At(kShine).transform().localEulerAngles().z;
  Seconds(1.0);
  EXPECT_NEAR(std::fmod(At(kShine).transform().localEulerAngles().z - a + 360.0f, 360.0f), 90.0f, 1.0f);
}

TEST_F(GameUiResult, TheClosingControlsAreBoundToRetry) {
  for (const char* path : {kCloseCleared, kCloseFailed, "Canvas/Next_Button"}) {
    const auto& calls = At(path).GetComponent<ar::Button>()->onClickCalls;
    ASSERT_EQ(calls.size(), 1u) << path;
    EXPECT_EQ(calls[0].component, "Game_Manager") << path;
    EXPECT_EQ(calls[0].method, "Retry") << path;
    EXPECT_EQ(calls[0].target.get(), &At("Game_Manager")) << path;
  }
}

TEST_F(GameUiResult, RetryAfterAClearStartsTheNextStageFromTheSave) {
  Ui().Ending_Panel(true);
  Seconds(4.2);
  const Game_Manager* before = Game_Manager::instance.get();
  ASSERT_TRUE(Click(kCloseCleared)) << last_refusal;
  Frames(2);
  ASSERT_NE(Game_Manager::instance.get(), nullptr);
  EXPECT_NE(Game_Manager::instance.get(), before) << "the scene was loaded again";
  EXPECT_EQ(Runner().Stage_Level, 5);
  EXPECT_FLOAT_EQ(Runner().Money, 1087.6f);
  EXPECT_EQ(TextAt("Canvas/InGame_Panel/Level_Text"), "Level : 5");
  EXPECT_TRUE(ActiveSelf(kReady));
  EXPECT_FALSE(ActiveSelf(kEnd));
}

}  // namespace
}  // namespace game_ui_test
