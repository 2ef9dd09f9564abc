// The autopilot playing the shipped stages through the pointer, in-process on the fixed clock (one
// test per stage, so they spread over the test runners: a stage costs a few seconds under the
// sanitizers) and through `play --headless --autoplay`.
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/autoplay.h"
#include "game_app_fixture.h"

namespace app_test {
namespace {

class AutopilotTest : public AutoplayTest {
 protected:
  std::string Describe(const ar::app::StageOutcome& o) {
    return "stage " + std::to_string(o.stage) + (o.cleared ? " cleared" : " not cleared") + ", hits " +
           std::to_string(o.hits) + ", frames " + std::to_string(o.frames) + (o.problem.empty() ? "" : ": " + o.problem) +
           "\n" + Errors();
  }
};

TEST_F(AutopilotTest, ClearsTheFirstStageAndTapsOnToTheNext) {
  std::string error;
  ASSERT_TRUE(autoplay->Begin(1, error)) << error;
  const ar::app::StageOutcome o = autoplay->PlayStage(120);
  ASSERT_TRUE(o.ended) << Describe(o);
  EXPECT_TRUE(o.cleared) << Describe(o);
  EXPECT_EQ(o.hits, 0) << Describe(o);
  EXPECT_GT(o.carts_at_goal, 0) << "it picks up the free carts on its way";
  EXPECT_GT(o.score, 0);

  // The closing control was tapped: the scene came back on stage 2, waiting at its start panel.
  Player_Move* r = Runner();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Stage_Level, 2);
  EXPECT_EQ(r->state, Player_Move::State::Ready);
  const Json prefs = Must(R"({"cmd": "prefs"})")["prefs"];
  EXPECT_EQ(prefs["Stage_Level"], 2);
  // A cleared stage pays its earnings into the wallet.
  EXPECT_NEAR(prefs["Money"].get<double>(), o.score, 0.5);
  EXPECT_EQ(Value(R"({"cmd": "get", "object": "Canvas/InGame_Panel/Level_Text", "component": "Text", "field": "text"})"),
            "Level : 2");
}

TEST_F(AutopilotTest, WaitsForDoorsThatCloseTheTrackInsteadOfRunningIntoThem) {
  std::string error;
  ASSERT_TRUE(autoplay->Begin(1, error)) << error;
  // Two shutters side by side close the whole track at z 47, and stay shut for eight seconds.
  const std::string stage = Runner()->Current_Stage->name();
  for (const char* side : {"L", "R"}) {
    const float x = side[0] == 'L' ? -2.1f : 2.1f;
    const Json door = Must(R"({"cmd": "spawn", "template": "Objects/Obstacle/Door", "parent": ")" + stage +
                           R"(", "position": [)" + std::to_string(x) + R"(, 0, 47]})")["object"];
    const std::string name = std::string("Door_") + side;
    Must(R"({"cmd": "set", "object": ")" + door["path"].get<std::string>() +
         R"(", "field": "name", "value": ")" + name + "\"}");
    Must(R"({"cmd": "set", "object": ")" + stage + "/" + name +
         R"(/Shutter", "component": "Enemy", "field": "MinMax_Delay", "value": [8, 8]})");
  }
  autoplay->bot().Reread();
  const ar::app::StageOutcome o = autoplay->PlayStage(120);
  EXPECT_TRUE(o.ended && o.cleared) << Describe(o);
  EXPECT_EQ(o.hits, 0) << Describe(o);
  EXPECT_GT(o.wait_frames, 60) << "the doors were shut when it got there: it had to stand and wait";
}

// The train runs ahead of the runner and snakes after its steering: a cart hit costs itself and
// every cart in front of it. Stage 9 has a puddle 14 units before two holes, and a pair of saws
// just after a narrowing; dodging the puddle (a spin, no carts lost) would swing the whole train
// over a hole. A good train reaches the goal, enough for a staircase at the tower.
TEST_F(AutopilotTest, KeepsItsTrainWhereAQuickDodgeWouldSwingItIntoTheHoles) {
  std::string error;
  ASSERT_TRUE(autoplay->Begin(9, error)) << error;
  const ar::app::StageOutcome o = autoplay->PlayStage(240);
  ASSERT_TRUE(o.ended && o.cleared) << Describe(o);
  EXPECT_GE(o.carts_at_goal, 8) << Describe(o);
}

class AutopilotStage : public AutopilotTest, public ::testing::WithParamInterface<int> {};

TEST_P(AutopilotStage, ClearsTheStage) {
  std::string error;
  ASSERT_TRUE(autoplay->Begin(GetParam(), error)) << error;
  const ar::app::StageOutcome o = autoplay->PlayStage(240);
  EXPECT_TRUE(o.ended && o.cleared) << Describe(o);
  EXPECT_EQ(Runner() ? Runner()->Stage_Level : 0, GetParam() + 1) << Describe(o);
}

// Stage 1 is played by the first test above.
INSTANTIATE_TEST_SUITE_P(EveryStage, AutopilotStage, ::testing::Range(2, 11),
    ::testing::PrintToStringParamName());

TEST(AutoplayStages, ParsesOneStageOrARange) {
  struct Case {
    const char* text;
    bool ok;
    int first, last;
  };
  const Case cases[] = {{"4", true, 4, 4}, {"1-10", true, 1, 10}, {"3-3", true, 3, 3}, {"0", false, 0, 0},
                        {"11", false, 0, 0}, {"5-2", false, 0, 0}, {"1-", false, 0, 0},   {"-3", false, 0, 0},
                        {"two", false, 0, 0}, {"", false, 0, 0},     {"1-2-3", false, 0, 0}};
  for (const Case& c : cases) {
    int first = -1, last = -1;
    std::string error;
    EXPECT_EQ(ar::app::ParseStageRange(c.text, 10, first, last, error), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(first, c.first) << c.text;
      EXPECT_EQ(last, c.last) << c.text;
    } else {
      EXPECT_NE(error.find(c.text), std::string::npos) << error;
    }
  }
}

// ---- the command ----

std::string RunBinary(const std::vector<std::string>& args, int& code) {
  Child child;
  if (!child.Start(args)) {
    code = -1;
    return {};
  }
  child.CloseInput();
  std::string out, line;
  while (child.ReadLine(line, 280)) out += line + "\n";
  code = child.Wait();
  return out;
}

TEST(AutoplayCommand, PlaysTheStagesAndReportsEachAndTheTotal) {
  int code = -1;
  const std::string out = RunBinary({"play", "--headless", "--autoplay", "--stages", "1", "--seed", "5"}, code);
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("stage  1  cleared  score"), std::string::npos) << out;
  EXPECT_NE(out.find("carts at goal"), std::string::npos) << out;
  EXPECT_NE(out.find("total     1/1 cleared"), std::string::npos) << out;
}

// The shipped assets with stage 1 broken, under `dir`.
fs::path AssetsWithStageOneBroken(const ScratchDir& dir) {
  const fs::path assets = dir.path() / "assets";
  fs::create_directories(assets / "Stage_Stack");
  for (const auto& e : fs::directory_iterator(AR_TEST_ASSETS)) {
    if (e.path().filename() != "Stage_Stack") fs::create_directory_symlink(e.path(), assets / e.path().filename());
  }
  for (const auto& e : fs::directory_iterator(fs::path(AR_TEST_ASSETS) / "Stage_Stack")) {
    if (e.path().filename() != "Stage_1.json") fs::create_symlink(e.path(), assets / "Stage_Stack" / e.path().filename());
  }
  std::ofstream(assets / "Stage_Stack" / "Stage_1.json") << "{ broken";
  return assets;
}

TEST(AutoplayCommand, ExitsNonZeroWhenAStageIsNotCleared) {
  ScratchDir dir;
  const fs::path assets = AssetsWithStageOneBroken(dir);
  int code = -1;
  const std::string out = RunBinary({"play", "--headless", "--autoplay", "--stages", "1", "--assets", assets.string()}, code);
  EXPECT_EQ(code, 1) << out;
  EXPECT_NE(out.find("stage  1  failed"), std::string::npos) << out;
  EXPECT_NE(out.find("total     0/1 cleared"), std::string::npos) << out;
}

TEST(AutoplayCommand, AFirstStageThatCannotBeBuiltStillPlaysTheRest) {
  ScratchDir dir;
  const fs::path assets = AssetsWithStageOneBroken(dir);
  int code = -1;
  const std::string out =
      RunBinary({"play", "--headless", "--autoplay", "--stages", "1-2", "--assets", assets.string()}, code);
  EXPECT_EQ(code, 1) << out;
  EXPECT_NE(out.find("stage  1  failed"), std::string::npos) << out;
  EXPECT_NE(out.find("stage  2  cleared"), std::string::npos) << out;
  EXPECT_NE(out.find("total     1/2 cleared"), std::string::npos) << out;
}

// Exit code and everything the program wrote, stderr included.
std::string RunWithErrors(const std::vector<std::string>& args, int& code, const std::string& program = AR_TEST_BINARY) {
  std::string cmd = "ASAN_OPTIONS=detect_leaks=0 '" + program + "'";
  for (const auto& a : args) cmd += " '" + a + "'";
  cmd += " 2>&1";
  std::string out;
  code = -1;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  const int status = pclose(p);
  code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

// Ctrl-C (or a SIGTERM) in the middle of a stage: the run stops with a failure and takes its
// temporary data directory with it, for the autoplay and for a replay alike.
TEST(AutoplayCommand, AnInterruptedRunLeavesNoTemporaryDirectory) {
  ScratchDir dir;
  const fs::path tmp = dir.path() / "tmp";
  fs::create_directories(tmp);
  const fs::path record = dir.path() / "run.jsonl";
  const std::string bin = std::string("'") + AR_TEST_BINARY + "'";
  // Interrupted once the run has reported its first stage line (autoplay) or its first line (replay).
  const std::string runs[] = {bin + " play --headless --autoplay --stages 1-10 --record '" + record.string() + "'",
                              bin + " play --headless --replay '" + record.string() + "'"};
  // Through a pipe, interrupted the moment the line comes: a Release build plays the rest of a
  // short run in well under the time a file could be polled.
  const std::string out = (dir.path() / "out.fifo").string();
  ASSERT_EQ(mkfifo(out.c_str(), 0600), 0);
  for (const std::string& run : runs) {
    const std::string wait_for = &run == &runs[0] ? "stage*" : "replay:*";
    const std::string script = "export ASAN_OPTIONS=detect_leaks=0 TMPDIR='" + tmp.string() + "'; " + run + " > '" +
                               out + "' 2>&1 & p=$!; { while read -r line; do case \"$line\" in " + wait_for +
                               ") kill -TERM $p; break;; esac; done; cat > /dev/null; } < '" + out +
                               "'; wait $p; echo $?";
    const fs::path script_file = dir.path() / "interrupt.sh";
    std::ofstream(script_file, std::ios::trunc) << script << "\n";
    int code = -1;
    const std::string said = RunWithErrors({script_file.string()}, code, "/bin/sh");
    EXPECT_EQ(said, "1\n") << run;
    for (const auto& left : fs::directory_iterator(tmp)) ADD_FAILURE() << run << " left " << left.path();
  }
}

// A run killed outright cannot clean up after itself; the next autoplay removes what it left.
TEST(AutoplayCommand, TheNextRunRemovesWhatAKilledRunLeftBehind) {
  ScratchDir dir;
  const fs::path tmp = dir.path() / "tmp";
  fs::create_directories(tmp);
  const std::string bin = std::string("'") + AR_TEST_BINARY + "'";
  // Killed through a pipe the moment the first stage line comes, with nine stages still to play:
  // polling a file lets a fast Release build finish (and tidy up) before the kill lands.
  const std::string out = (dir.path() / "out.fifo").string();
  ASSERT_EQ(mkfifo(out.c_str(), 0600), 0);
  const std::string script = "export ASAN_OPTIONS=detect_leaks=0 TMPDIR='" + tmp.string() + "'; " + bin +
                             " play --headless --autoplay --stages 1-10 > '" + out +
                             "' 2>&1 & p=$!; { while read -r line; do case \"$line\" in stage*) kill -KILL $p; break;; "
                             "esac; done; cat > /dev/null; } < '" + out + "'; { wait $p; } 2>/dev/null; ls '" +
                             tmp.string() + "' | wc -l; " + bin + " play --headless --autoplay --stages 1 > /dev/null 2>&1; ls '" +
                             tmp.string() + "' | wc -l";
  const fs::path script_file = dir.path() / "kill.sh";
  std::ofstream(script_file, std::ios::trunc) << script << "\n";
  int code = -1;
  const std::string said = RunWithErrors({script_file.string()}, code, "/bin/sh");
  EXPECT_EQ(said, "1\n0\n") << "directories left: after the kill, then after the next run";
}

TEST(AutoplayCommand, WrongUseIsAUsageErrorThatSaysWhy) {
  struct Case {
    std::vector<std::string> args;
    const char* expected;  // in the message
  };
  const std::vector<Case> cases = {
      {{"play", "--autoplay"}, "add --headless"},
      {{"play", "--headless", "--autoplay", "--stages", "0"}, "within 1-10, got '0'"},
      {{"play", "--headless", "--autoplay", "--stages", "0-3"}, "within 1-10, got '0-3'"},
      {{"play", "--headless", "--autoplay", "--stages", "4-2"}, "within 1-10, got '4-2'"},
      {{"play", "--headless", "--autoplay", "--stages", "11"}, "within 1-10, got '11'"},
      {{"play", "--headless", "--autoplay", "--stages", "9-12"}, "within 1-10, got '9-12'"},
      {{"play", "--headless", "--autoplay", "--stages", ""}, "got ''"},
      {{"play", "--headless", "--autoplay", "--seed", "minus one"}, "--seed expects a whole number"},
      {{"play", "--headless", "--autoplay", "--seed", "-1"}, "--seed expects a whole number"},
      {{"play", "--headless", "--autoplay", "--seed", "4294967296"}, "--seed expects a whole number"},
      {{"play", "--headless", "--autoplay", "--seed"}, "--seed needs a value"},
      {{"play", "--headless", "--autoplay", "--stages"}, "--stages needs a value"},
  };
  for (const Case& c : cases) {
    int code = -1;
    const std::string out = RunWithErrors(c.args, code);
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(code, 2) << shown << "\n" << out;
    EXPECT_NE(out.find(c.expected), std::string::npos) << shown << "\n" << out;
    EXPECT_EQ(out.find("autoplay: stages"), std::string::npos) << shown << "played anyway:\n" << out;
  }
}

}  // namespace
}  // namespace app_test
