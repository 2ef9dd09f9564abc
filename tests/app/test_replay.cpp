// Recording a run and replaying it: the built program records an autopilot run and plays the
// record back; a record made in-process with keyboard input replays to the same progress; changed,
// foreign and damaged records are refused with a message naming the file.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/game_session.h"
#include "app/recording.h"
#include "app/toolkit_session.h"
#include "engine/log.h"
#include "engine/prefs.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_system.h"
#include "engine/world.h"
#include "game_app_fixture.h"
#include "sdk/window_presenters.h"
#include "toolkit/ads/AdsManager.h"

namespace {

namespace fs = std::filesystem;
using app_test::ScratchDir;
using ar::Json;

struct ProgramRun {
  int code = -1;
  std::string output;
};

ProgramRun Program(const std::string& args) {
  const std::string cmd = std::string("ASAN_OPTIONS=detect_leaks=0 '") + AR_TEST_BINARY + "' " + args + " 2>&1";
  ProgramRun r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  std::array<char, 1024> buf;
  while (fgets(buf.data(), buf.size(), p)) r.output += buf.data();
  const int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The lines of `text` that start with `prefix`.
std::vector<std::string> Lines(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  }
  return out;
}

std::vector<std::string> ReadLines(const fs::path& file) {
  std::vector<std::string> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

void WriteLines(const fs::path& file, const std::vector<std::string>& lines) {
  std::ofstream out(file, std::ios::trunc);
  for (const auto& l : lines) out << l << '\n';
}

std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

// Records shared by the tests of one process (ctest runs each test in its own): an autopilot run
// of the first stage, and a short headless run of the game scene for the checks that only need a
// well-formed file. The folder goes when the program ends.
struct Recorded {
  explicit Recorded(const std::string& args) : run(Program(args + " --record " + Quote(file))) {}
  ScratchDir dir;
  fs::path file = dir.path() / "run.jsonl";
  ProgramRun run;
};
const Recorded& Autoplayed() {
  static const Recorded recorded("play --headless --autoplay --stages 1-1 --seed 3");
  return recorded;
}
const Recorded& Short() {
  static const Recorded recorded("play --headless --scene Game --after-frames 120");
  return recorded;
}

class ReplayTest : public ::testing::Test {
 protected:
  void Use(const Recorded& r) {
    record_ = &r.file;
    recorded_ = &r.run;
    ASSERT_EQ(recorded_->code, 0) << recorded_->output;
  }
  void SetUp() override { Use(Autoplayed()); }

  const fs::path* record_ = nullptr;
  const ProgramRun* recorded_ = nullptr;
  ScratchDir scratch_;
};

class ShortReplayTest : public ReplayTest {
 protected:
  void SetUp() override { Use(Short()); }
};

TEST_F(ReplayTest, ReplayGivesTheSameStageLinesAndSavedProgress) {
  const ProgramRun replay = Program("play --headless --replay " + Quote(*record_));
  ASSERT_EQ(replay.code, 0) << replay.output;
  const auto stages = Lines(recorded_->output, "stage ");
  ASSERT_EQ(stages.size(), 1u) << recorded_->output;
  EXPECT_EQ(Lines(replay.output, "stage "), stages);
  EXPECT_EQ(Lines(replay.output, "total "), Lines(recorded_->output, "total "));
  const auto saved = Lines(recorded_->output, "saved progress: ");
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_NE(saved[0].find("Stage_Level=2"), std::string::npos) << saved[0];
  EXPECT_EQ(Lines(replay.output, "saved progress: "), saved);
  EXPECT_NE(replay.output.find("frames match the recording"), std::string::npos);
}

TEST_F(ReplayTest, ThePlayersOwnProgressIsNeverTouched) {
  const fs::path data = scratch_.path() / "player";
  {
    ar::Log log;
    log.SetEchoToStderr(false);
    ar::Prefs prefs(log, data);
    prefs.SetInt("Stage_Level", 7);
    prefs.SetFloat("Money", 123);
  }
  const ProgramRun replay = Program("play --headless --replay " + Quote(*record_) + " --data-dir " + Quote(data));
  ASSERT_EQ(replay.code, 0) << replay.output;
  ar::Log log;
  log.SetEchoToStderr(false);
  ar::Prefs prefs(log, data);
  EXPECT_EQ(prefs.GetInt("Stage_Level"), 7);
  EXPECT_EQ(prefs.GetFloat("Money"), 123);
  EXPECT_FALSE(fs::exists(data / "analytics.jsonl"));
}

struct Tamper {
  const char* name;
  // Changes the record's lines (0 is the header).
  void (*edit)(std::vector<std::string>& lines);
  const char* expected;  // in the message
};

void ChangeChecksum(std::vector<std::string>& lines) {
  for (auto& l : lines) {
    Json j = Json::parse(l);
    if (j.value("f", 0) == 300) {
      ASSERT_TRUE(j.contains("k"));
      j["k"]["z"] = "-1";
      l = j.dump();
      return;
    }
  }
  FAIL() << "no frame 300";
}
void ChangeBuild(std::vector<std::string>& lines) {
  Json h = Json::parse(lines[0]);
  h["assets_hash"] = "0123456789abcdef";
  h["build"] = h["program_hash"].get<std::string>() + "-0123456789abcdef";
  lines[0] = h.dump();
}
void ChangeInput(std::vector<std::string>& lines) {
  // The first press of the run goes somewhere else: the run diverges and the checksums say so.
  for (auto& l : lines) {
    Json j = Json::parse(l);
    if (!j.contains("e") || j.value("f", 0) < 100) continue;
    for (auto& e : j["e"]) {
      if (e[0] == "move" || e[0] == "down") e[1] = 1000.0;
    }
    l = j.dump();
  }
}

class ReplayTamper : public ReplayTest, public ::testing::WithParamInterface<Tamper> {};
class ShortReplayTamper : public ShortReplayTest, public ::testing::WithParamInterface<Tamper> {};

void ExpectMismatch(const fs::path& record, const fs::path& scratch, const Tamper& tamper) {
  std::vector<std::string> lines = ReadLines(record);
  ASSERT_GT(lines.size(), 100u);
  tamper.edit(lines);
  const fs::path file = scratch / "tampered.jsonl";
  WriteLines(file, lines);
  const ProgramRun replay = Program("play --headless --replay " + Quote(file));
  EXPECT_EQ(replay.code, 1) << replay.output;
  EXPECT_NE(replay.output.find(tamper.expected), std::string::npos) << replay.output;
  EXPECT_NE(replay.output.find(file.string()), std::string::npos) << replay.output;
}

TEST_P(ReplayTamper, IsReportedAsAMismatch) { ExpectMismatch(*record_, scratch_.path(), GetParam()); }
TEST_P(ShortReplayTamper, IsReportedAsAMismatch) { ExpectMismatch(*record_, scratch_.path(), GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Edits, ReplayTamper,
    ::testing::Values(Tamper{"Checksum", ChangeChecksum, "the state at frame 300 differs from the recording: z is"},
                      Tamper{"Input", ChangeInput, "differs from the recording"}),
    [](const ::testing::TestParamInfo<Tamper>& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(
    Edits, ShortReplayTamper,
    ::testing::Values(Tamper{"BuildId", ChangeBuild, "recorded by another build: the assets differ"}),
    [](const ::testing::TestParamInfo<Tamper>& info) { return std::string(info.param.name); });

TEST_F(ShortReplayTest, ForeignBuildCanBeForcedAndStillMatchesItsOwnChecksums) {
  std::vector<std::string> lines = ReadLines(*record_);
  ChangeBuild(lines);
  const fs::path file = scratch_.path() / "foreign.jsonl";
  WriteLines(file, lines);
  const ProgramRun replay = Program("play --headless --replay " + Quote(file) + " --ignore-build");
  EXPECT_EQ(replay.code, 0) << replay.output;
  EXPECT_NE(replay.output.find("playing it anyway"), std::string::npos) << replay.output;
}

struct Damage {
  const char* name;
  std::string (*content)(const std::vector<std::string>& lines);
  const char* expected;
};

std::string Join(const std::vector<std::string>& lines, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to && i < lines.size(); ++i) out += lines[i] + "\n";
  return out;
}

class ReplayDamage : public ShortReplayTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(ReplayDamage, GivesAClearErrorNamingTheFile) {
  const fs::path file = scratch_.path() / "damaged.jsonl";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << GetParam().content(ReadLines(*record_));
  }
  const ProgramRun replay = Program("play --headless --replay " + Quote(file));
  EXPECT_EQ(replay.code, 1) << replay.output;
  EXPECT_NE(replay.output.find(file.string()), std::string::npos) << replay.output;
  EXPECT_NE(replay.output.find(GetParam().expected), std::string::npos) << replay.output;
  EXPECT_EQ(replay.output.find("AddressSanitizer"), std::string::npos) << replay.output;
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReplayDamage,
    ::testing::Values(
        Damage{"Empty", [](const std::vector<std::string>&) { return std::string(); }, "is empty"},
        Damage{"Binary", [](const std::vector<std::string>&) { return std::string("\x89PNG\r\n\x1a\n\x00\x01", 10); },
               "is not an aisle-rush record"},
        Damage{"OtherJson", [](const std::vector<std::string>&) { return std::string("{\"type\": \"Scene\"}\n"); },
               "is not an aisle-rush record"},
        Damage{"CutShort", [](const std::vector<std::string>& l) { return Join(l, 0, 60); }, "without its end line"},
        Damage{"BrokenLine",
               [](const std::vector<std::string>& l) { return Join(l, 0, 50) + "{\"f\": 50, \"dt\": \n" + Join(l, 51, l.size()); },
               "line 51: not a JSON object"},
        Damage{"MissingFrame",
               [](const std::vector<std::string>& l) { return Join(l, 0, 60) + Join(l, 61, l.size()); },
               "expected the record of frame 60"},
        Damage{"BadEvent",
               [](const std::vector<std::string>& l) {
                 std::vector<std::string> c = l;
                 Json j = Json::parse(c[10]);
                 j["e"] = Json::array({Json::array({"key", "NoSuchKey"})});
                 c[10] = j.dump();
                 return Join(c, 0, c.size());
               },
               "names no known key"}),
    [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

// Hand-edited records whose lines are JSON objects but whose fields have the wrong type or range:
// each is refused by Load with the file named, never a JSON exception or an out-of-range cast.
struct FieldDamage {
  const char* name;
  size_t line;  // 0 header, 1 the frame, 2 the end line
  const char* key;
  const char* value;  // JSON text; null takes the key out
  const char* expected;
};

std::vector<Json> SmallRecord() {
  return {Json::parse(R"({"record": "aisle-rush-record", "version": 1, "build": "a-b", "program_hash": "a",
                          "assets_hash": "b", "program": "p", "mode": "headless", "seed": 1, "game_session": true,
                          "presenters": false, "app_events": false, "stages": [0, 0], "prefs": [], "files": {}})"),
          Json::parse(R"({"f": 1, "dt": 0.02})"),
          Json::parse(R"({"end": true, "frames": 1, "c": [], "k": {}, "outcomes": [], "prefs": []})")};
}

std::unique_ptr<ar::app::Replay> LoadLines(const fs::path& file, const std::vector<Json>& lines, std::string& error) {
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    for (const Json& l : lines) out << l.dump() << '\n';
  }
  try {
    return ar::app::Replay::Load(file, error);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "Load threw: " << e.what();
    return nullptr;
  }
}

TEST(Replay, SmallRecordLoads) {
  ScratchDir dir;
  std::string error;
  EXPECT_TRUE(LoadLines(dir.path() / "small.jsonl", SmallRecord(), error)) << error;
}

class ReplayFieldDamage : public ::testing::TestWithParam<FieldDamage> {};

TEST_P(ReplayFieldDamage, IsRefusedNamingTheFile) {
  ScratchDir dir;
  const fs::path file = dir.path() / "edited.jsonl";
  std::vector<Json> lines = SmallRecord();
  if (GetParam().value) {
    lines[GetParam().line][GetParam().key] = Json::parse(GetParam().value);
  } else {
    lines[GetParam().line].erase(GetParam().key);
  }
  std::string error;
  EXPECT_FALSE(LoadLines(file, lines, error));
  EXPECT_NE(error.find(file.string()), std::string::npos) << error;
  EXPECT_NE(error.find(GetParam().expected), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Fields, ReplayFieldDamage,
    ::testing::Values(FieldDamage{"StagesNotNumbers", 0, "stages", R"(["a", "b"])", "\"stages\""},
                      FieldDamage{"StagesPastInt", 0, "stages", "[1e300, 2]", "\"stages\""},
                      FieldDamage{"FlagNotBoolean", 0, "game_session", R"("yes")", "\"game_session\""},
                      FieldDamage{"VersionText", 0, "version", R"("1")", "record format version"},
                      FieldDamage{"ProgramNotText", 0, "program", "5", "\"program\""},
                      FieldDamage{"HeaderPrefShort", 0, "prefs", "[[]]", "malformed"},
                      FieldDamage{"EndPrefNotAList", 2, "prefs", "[1]", "the end line is malformed"},
                      FieldDamage{"EndPrefShort", 2, "prefs", R"([["Money"]])", "the end line is malformed"},
                      // Not an object: the final state would go unchecked and a diverged replay pass.
                      FieldDamage{"EndChecksumNotAnObject", 2, "k", "5", "the end line is malformed"},
                      FieldDamage{"EndWithoutChecksum", 2, "k", nullptr, "line 3: the end line has no final state checksum"},
                      FieldDamage{"PointerPastFloat", 1, "e", R"([["down", 1e300, 0]])", "down event"},
                      FieldDamage{"ScreenPastFloat", 1, "c", R"([{"screen": [1e300, 1]}])", "malformed command"},
                      // Numbers past their type were cut to other numbers and played, not refused.
                      FieldDamage{"SeedPastUint32", 0, "seed", "4294967299", "seed"},
                      FieldDamage{"StagePastInt", 1, "c", R"([{"stage": 99999999999}])", "malformed command"}),
    [](const ::testing::TestParamInfo<FieldDamage>& info) { return std::string(info.param.name); });

// Lines a plain parse would take: nested past any record's depth, or naming a key twice.
TEST(Replay, ALineThatNestsTooDeepOrRepeatsAKeyIsRefusedNamingTheLine) {
  const std::pair<std::string, const char*> cases[] = {
      {R"({"f": 1, "dt": 0.02, "e": )" + std::string(100'000, '[') + std::string(100'000, ']') + "}",
       "line 2: /e/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0: values nested more than 200 levels deep"},
      {R"({"f": 1, "dt": 0.02, "dt": 0.5})", "line 2: /dt: the key \"dt\" appears twice"},
  };
  ScratchDir dir;
  const fs::path file = dir.path() / "edited.jsonl";
  for (const auto& [frame, expected] : cases) {
    {
      const std::vector<Json> small = SmallRecord();
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out << small[0].dump() << '\n' << frame << '\n' << small[2].dump() << '\n';
    }
    std::string error;
    EXPECT_FALSE(ar::app::Replay::Load(file, error));
    EXPECT_NE(error.find(file.string() + ", " + expected), std::string::npos) << error;
  }
}

// Start snapshots that load but cannot be laid out: refused naming the record and the entry, not
// cut to another number or reported as a temporary file that could not be written.
class ReplaySnapshotDamage : public ::testing::TestWithParam<FieldDamage> {};

TEST_P(ReplaySnapshotDamage, IsRefusedNamingTheFile) {
  ScratchDir dir;
  const fs::path file = dir.path() / "edited.jsonl";
  std::vector<Json> lines = SmallRecord();
  lines[GetParam().line][GetParam().key] = Json::parse(GetParam().value);
  std::string error;
  auto replay = LoadLines(file, lines, error);
  ASSERT_TRUE(replay) << error;
  ar::Log log;
  log.SetEchoToStderr(false);
  fs::create_directories(dir.path() / "data");
  EXPECT_FALSE(replay->PrepareDataDir(dir.path() / "data", log, error));
  EXPECT_NE(error.find(file.string()), std::string::npos) << error;
  EXPECT_NE(error.find(GetParam().expected), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Header, ReplaySnapshotDamage,
    ::testing::Values(FieldDamage{"IntPrefPastInt32", 0, "prefs", R"([["Stage_Level", "int", 99999999999]])", "'Stage_Level'"},
                      FieldDamage{"DataFileDotDot", 0, "files", R"({"..": "00"})", "data file '..'"},
                      FieldDamage{"DataFileDot", 0, "files", R"({".": "00"})", "data file '.'"},
                      FieldDamage{"DataFileInFolder", 0, "files", R"({"a/b": "00"})", "data file 'a/b'"},
                      FieldDamage{"DataFileNotHex", 0, "files", R"({"a": "zz"})", "data file 'a'"}),
    [](const ::testing::TestParamInfo<FieldDamage>& info) { return std::string(info.param.name); });

// A window run's first frame carries the scene load; a step longer than Time's clamp must be
// recorded as the clamped step the frame ran with, or the record cannot be read back.
TEST(Replay, RecordingClockRecordsTheStepTimeClampsTo) {
  ar::app::RecordingClock clock;
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_LE(clock.NextFrameDelta(), ar::Time::kMaxDeltaTime);
  EXPECT_LE(clock.last(), ar::Time::kMaxDeltaTime);
}

TEST(Replay, TheBuildIdentityFollowsTheAssetsAsTheyAreNow) {
  ScratchDir dir;
  std::ofstream(dir.path() / "a.json") << "{}";
  const std::string before = ar::app::CurrentIdentity(dir.path()).assets_hash;
  EXPECT_EQ(ar::app::CurrentIdentity(dir.path()).assets_hash, before);
  std::ofstream(dir.path() / "a.json", std::ios::trunc) << "{\"changed\": 1}";
  EXPECT_NE(ar::app::CurrentIdentity(dir.path()).assets_hash, before) << "an edited asset is another build";
}

TEST(Replay, AFolderIsNamedAsOneNotAsAnEmptyRecord) {
  ScratchDir dir;
  const ProgramRun replay = Program("play --headless --replay " + Quote(dir.path()));
  EXPECT_EQ(replay.code, 1);
  EXPECT_NE(replay.output.find("cannot read the record file " + dir.path().string() + ": it is a folder"),
            std::string::npos)
      << replay.output;
}

TEST(Replay, MissingFileIsNamed) {
  const ProgramRun replay = Program("play --headless --replay /nonexistent/run.jsonl");
  EXPECT_EQ(replay.code, 1);
  EXPECT_NE(replay.output.find("cannot read the record file /nonexistent/run.jsonl"), std::string::npos) << replay.output;
}

// A game session recorded in-process frame by frame, as the window records one, for the tests that
// script what a player does and then replay the record through the program.
class RecordedRun {
 public:
  RecordedRun(const fs::path& data_dir, const fs::path& file, const ar::app::RecordSetup& setup, bool window = false)
      : app_(Config(data_dir)), session_(app_, {.seed = setup.seed}) {
    if (window) app_.toolkit->UseWindow();
    rec_ = ar::app::Recorder::Open(file, app_, setup, error);
  }
  // Opens the game scene; false with `error` said when the record or the scene did not open.
  bool Start() {
    if (!rec_) return false;
    if (tap_application_) ar::app::InstallApplicationTap(world(), rec_.get());
    if (!session_.LoadGameScene()) {
      error = "the game scene did not load";
      return false;
    }
    rec_->SceneLoaded(world(), "Game");
    return true;
  }
  void TapApplicationEvents() { tap_application_ = true; }
  void Frame() {
    rec_->BeforeFrame(world());
    world().Frame();
    rec_->AfterFrame(world(), session_.clock().delta());
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Frame();
  }
  // Ends the record and the session; the saved progress they ended on, or "" with `error` said.
  std::string Finish() {
    if (!rec_->Finish(app_, &world(), error)) return "";
    std::string saved = ar::app::SavedProgressLine(*app_.prefs);
    session_.Shutdown();
    return saved;
  }
  ar::World& world() { return session_.world(); }
  ar::ScriptedInput& input() { return session_.input(); }
  std::string error;

 private:
  static ar::app::AppConfig Config(const fs::path& data_dir) {
    ar::app::AppConfig config;
    config.assets = AR_TEST_ASSETS;
    config.data_dir = data_dir;
    config.echo_log = false;
    return config;
  }
  ar::app::App app_;
  ar::app::GameSession session_;
  std::unique_ptr<ar::app::Recorder> rec_;
  bool tap_application_ = false;
};

// The replay of `file` in a scratch data directory ends on the progress the recording saved.
void ExpectReplayEndsOn(const fs::path& file, const std::string& saved, const std::string& extra = "") {
  const ProgramRun replay = Program("play --headless --replay " + Quote(file) + extra);
  ASSERT_EQ(replay.code, 0) << replay.output;
  EXPECT_EQ(Lines(replay.output, "saved progress: "), std::vector<std::string>{"saved progress: " + saved});
}

// A run driven from the keyboard (the capture controls), recorded in-process from saved progress
// that is not a first launch: the replay starts from that snapshot and ends on the same progress.
TEST(Replay, KeyboardRunFromSavedProgressReplaysToTheSameProgress) {
  ScratchDir dir;
  const fs::path data = dir.path() / "data";
  {
    ar::Log log;
    log.SetEchoToStderr(false);
    ar::Prefs prefs(log, data);
    prefs.SetInt("Stage_Level", 4);
    prefs.SetInt("Money_Level", 0);
    prefs.SetFloat("Money", 250);
    prefs.SetInt("Product_Group_Num", 0);
  }
  const fs::path file = dir.path() / "keys.jsonl";
  std::string saved;
  {
    RecordedRun run(data, file, {.seed = 5});
    ASSERT_TRUE(run.Start()) << run.error;
    ar::ScriptedInput& in = run.input();
    for (int f = 1; f <= 240; ++f) {
      if (f == 5) in.Type("6");                 // +1000 money, saved
      if (f == 10) in.Type("3");                // faster clock
      if (f == 15) in.Type("1");                // next stage, saved
      if (f == 20) in.PointerDown({540, 600});  // start panel, then run
      if (f == 30) in.PointerDown({540, 600});
      if (f == 60) in.PointerMove({700, 600});
      if (f == 150) in.PointerUp({700, 600});
      if (f == 200) in.KeyDown(ar::Key::Escape);  // rebuild and reload
      if (f == 201) in.KeyUp(ar::Key::Escape);
      run.Frame();
    }
    saved = run.Finish();
    ASSERT_NE(saved, "") << run.error;
  }
  EXPECT_NE(saved.find("Money=1250"), std::string::npos) << saved;
  EXPECT_NE(saved.find("Stage_Level=5"), std::string::npos) << saved;
  ExpectReplayEndsOn(file, saved, " --data-dir " + Quote(dir.path() / "other"));
}

// The window's focus and pause (the player switching away mid-run and back) and a resized
// window, recorded between frames while the runner runs: the replay sends the same at the same
// frames and ends on the same progress.
TEST(Replay, PauseFocusAndScreenChangesMidRunReplay) {
  ScratchDir dir;
  const fs::path file = dir.path() / "pause.jsonl";
  std::string saved;
  {
    RecordedRun run(dir.path() / "data", file, {.seed = 4, .app_events = true});
    run.TapApplicationEvents();
    ASSERT_TRUE(run.Start()) << run.error;
    ar::World& w = run.world();
    ar::ScriptedInput& in = run.input();
    ar::UiSystem* ui = w.Service<ar::UiSystem>();
    ASSERT_NE(ui, nullptr);
    for (int f = 1; f <= 600; ++f) {
      if (f == 20 || f == 30) in.PointerDown({540, 600});
      if (f == 90) {
        w.SendApplicationFocus(false);
        w.SendApplicationPause(true);
      }
      if (f == 95) ui->SetScreenSize({720, 1280});
      if (f == 140) {
        w.SendApplicationPause(false);
        w.SendApplicationFocus(true);
      }
      if (f == 160) in.PointerMove({800, 600});
      if (f == 400) in.PointerUp({800, 600});
      run.Frame();
    }
    saved = run.Finish();
    ASSERT_NE(saved, "") << run.error;
  }
  std::string commands;
  for (const std::string& l : ReadLines(file)) {
    const Json j = Json::parse(l);
    if (j.contains("c")) commands += j["c"].dump();
  }
  EXPECT_NE(commands.find(R"({"pause":true})"), std::string::npos) << commands;
  EXPECT_NE(commands.find(R"({"screen":[720.0,1280.0]})"), std::string::npos) << commands;
  ExpectReplayEndsOn(file, saved);
}

// The skin shop's rewarded video with the SDK's test ad drawn as in the window, every control
// pressed through the pointer: the ad's countdown and its callbacks must land in the same frames
// on the replay, so the skin it pays for is unlocked there too.
TEST(Replay, RewardedVideoUnlockReplaysToTheSameProgress) {
  ScratchDir dir;
  const fs::path file = dir.path() / "video.jsonl";
  std::string saved;
  {
    RecordedRun run(dir.path() / "data", file, {.seed = 2, .presenters = true}, /*window=*/true);
    ASSERT_TRUE(run.Start()) << run.error;
    ar::World& w = run.world();
    // A press and a release on the middle of the control at `path`, as a finger would.
    auto tap = [&](const std::string& path) {
      ar::GameObject* g = w.Find(path);
      ar::UiSystem* ui = w.Service<ar::UiSystem>();
      if (!g || !g->activeInHierarchy() || !ui || !g->GetComponent<ar::RectTransform>()) return false;
      ui->Layout();  // headless, nothing lays the interface out between frames
      const ar::Vec2 at = ui->ScreenToReference(g->GetComponent<ar::RectTransform>()->screenRect().center());
      run.input().PointerDown(at);
      run.Frame();
      run.input().PointerUp(at);
      run.Frames(5);
      return true;
    };
    run.Frames(2);
    for (int f = 0; f < 60 * 60 && !Tarvik::AdsManager::IsRewardedReady(); ++f) run.Frame();
    ASSERT_TRUE(Tarvik::AdsManager::IsRewardedReady());
    ASSERT_TRUE(tap("Canvas/Base_UI_Panel/Ready_Panel/Skin_Shop_Button"));
    ASSERT_TRUE(tap("Canvas/Base_UI_Panel/Skin_Panel/Skin_Buttons/Skin_1/Video_Button"));
    ASSERT_NE(w.Find(std::string(sdk::WindowPresenters::kOverlayName) + "/Test Ad"), nullptr) << "no test ad";
    run.Frames(16 * 60);
    ASSERT_TRUE(tap(std::string(sdk::WindowPresenters::kOverlayName) + "/Test Ad/Close"));
    run.Frames(120);
    saved = run.Finish();
    ASSERT_NE(saved, "") << run.error;
  }
  ASSERT_NE(saved.find("Skin_1=1"), std::string::npos) << saved;
  ExpectReplayEndsOn(file, saved);
}

}  // namespace
