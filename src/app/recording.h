// Recording a run and playing it back: `play --record FILE` writes everything that can make one
// run differ from another (each frame's input and clock step, the seed, the saved progress and
// data files the run started from, whatever a harness did between frames), and `play --replay
// FILE` plays it again on the fixed clock, in a temporary data directory seeded from that
// snapshot so the player's own progress is never touched.
//
// A record is JSON Lines: a header ({"record": "aisle-rush", "version": 1, identity, seed, setup,
// start snapshot}), one line per frame ({"f": n, "dt": s, "c": [commands before the frame],
// "e": [input events], "k": {state checksum}}) and an end line ({"end": true, "frames": n, final
// checksum, stage lines, saved progress at the end}). The replay compares the checksums (every
// kChecksumEvery frames and at the end), the stage lines and the final saved progress, and stops
// at the first difference with a message naming the file, the frame and what differs. A record
// made by another build (other program version or other assets) is refused unless told to try.
//
//   auto rec = Recorder::Open(path, app, setup, error);   // before the first scene loads
//   rec->Command(world, RecordCommand::Load("Game")); app.LoadScene("Game");
//   for (...) { rec->BeforeFrame(world); world.Frame(); rec->AfterFrame(world, dt); }
//   rec->Finish(app, error);
//
// Main thread only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/autoplay.h"
#include "app/run_dir.h"
#include "engine/input.h"
#include "engine/reflect.h"
#include "engine/time.h"

namespace ar {
class UiSystem;
class Prefs;
}  // namespace ar

namespace ar::app {

class Invocation;

inline constexpr const char* kRecordFormat = "aisle-rush-record";
inline constexpr int kRecordVersion = 1;
inline constexpr int64_t kChecksumEvery = 50;

// What made a record: the program (its version string) and the assets' content. Two builds that
// agree on both replay each other's records.
struct RecordIdentity {
  std::string program;      // the version string
  std::string program_hash;
  std::string assets_hash;  // every file under the assets folder, path and bytes
  std::string Id() const { return program_hash + "-" + assets_hash; }
};
RecordIdentity CurrentIdentity(const std::filesystem::path& assets_dir);

// Something done to the world between frames that is not input.
struct RecordCommand {
  enum class Kind { Load, Stage, Focus, Pause, Screen };
  Kind kind = Kind::Load;
  std::string scene;   // Load
  int value = 0;       // Stage; Focus/Pause as 0/1
  Vec2 size{0, 0};     // Screen: the interface's screen size in pixels

  static RecordCommand Load(std::string scene) { return {Kind::Load, std::move(scene)}; }
  static RecordCommand Stage(int stage) { return {Kind::Stage, {}, stage}; }
};

// How the recorded run was set up; the replay builds the same.
struct RecordSetup {
  std::string mode = "play";  // "autoplay" (headless, the autopilot), "play" (the window), "headless"
  uint32_t seed = 1;
  bool game_session = true;    // physics, interface, sound and haptics recorders
  bool presenters = false;     // the SDK stand-ins draw their ads and wait to be closed
  bool app_events = false;     // application focus and pause are recorded (the window)
  int first = 0, last = 0;     // autoplay: the stages asked for
};

// The state compared between a run and its replay, each value as text.
Json StateChecksum(World& world);

class Recorder {
 public:
  // Opens `file` for writing and writes the header with the start snapshot (saved progress and
  // the data directory's small files). Call after the App is built, before any scene loads.
  static std::unique_ptr<Recorder> Open(const std::filesystem::path& file, App& app, const RecordSetup& setup,
                                        std::string& error);
  ~Recorder();

  void Command(World& world, const RecordCommand& command);
  void SceneLoaded(World& world, const std::string& scene) { Command(world, RecordCommand::Load(scene)); }
  void BeforeFrame(World& world);
  // `dt`: the clock step the frame ran with, exactly.
  void AfterFrame(World& world, double dt);
  // Writes the end line and closes the file; false with the reason when it could not be written.
  // `world` may be null when it is gone already (the final checksum is then the last frame's).
  bool Finish(App& app, World* world, std::string& error);

  const std::filesystem::path& file() const { return file_; }
  int64_t frames() const { return frames_; }
  // The stage lines measured while recording.
  const std::vector<std::string>& outcomeLines() const { return lines_; }

 private:
  Recorder() = default;
  void CollectOutcomes(bool finish);

  std::filesystem::path file_;
  std::ofstream out_;
  int64_t frames_ = 0;
  Json pending_ = Json::array();  // commands for the next frame
  Vec2 screen_{0, 0};
  Json last_checksum_;
  StageWatch watch_;
  std::vector<std::string> lines_;
};

// A clock that reads the wall like the real clock but reports itself deterministic, so the SDK
// stand-ins step by the frames' clock steps and a recorded window run replays with its callbacks
// in the same frames. Remembers the last step exactly for the record.
class RecordingClock final : public Clock {
 public:
  // Clamped as Time clamps it, so a stall (the first frame after a slow scene load, a dragged
  // window) records the step the frame really ran with, which the replay can read back.
  double NextFrameDelta() override {
    last_ = std::clamp(real_.NextFrameDelta(), 0.0, Time::kMaxDeltaTime);
    return last_;
  }
  bool deterministic() const override { return true; }
  double last() const { return last_; }

 private:
  RealClock real_;
  double last_ = 0;
};

// A loaded record, played back frame by frame.
class Replay {
 public:
  // Reads and checks the whole file; null with a message naming the file and what is wrong.
  static std::unique_ptr<Replay> Load(const std::filesystem::path& file, std::string& error);

  const std::filesystem::path& file() const { return file_; }
  const RecordSetup& setup() const { return setup_; }
  int64_t frames() const { return static_cast<int64_t>(frames_.size()); }
  // Empty when this build made the record, else why not ("recorded by another build: ...").
  std::string BuildProblem(const RecordIdentity& current) const;
  // Writes the start snapshot into `dir` (a fresh directory): the data files and the saved
  // progress. False with the reason.
  bool PrepareDataDir(const std::filesystem::path& dir, Log& log, std::string& error) const;
  // The SDK behaviour the run had, written to `dir`/simulation.json; empty path when recorded
  // with the assets' own (then the same assets give the same).
  std::filesystem::path WriteSimulation(const std::filesystem::path& dir, std::string& error) const;

  // Before each frame: the commands, the clock step and the input of frame `next()`. `ui` may be
  // null. False when every frame has been played.
  bool BeforeFrame(App& app, ScriptedInput& input, FixedClock& clock, UiSystem* ui);
  // After it: compares the checksum and measures the stages; false on a difference (`problem()`).
  bool AfterFrame(World& world);
  // After the last frame: the trailing commands, final checksum, stage lines and saved progress.
  bool Finish(App& app);

  int64_t next() const { return next_; }
  const std::string& problem() const { return problem_; }
  // Stage lines finished since the last call.
  std::vector<StageOutcome> TakeOutcomes() { auto o = std::move(fresh_); fresh_.clear(); return o; }
  const std::vector<StageOutcome>& outcomes() const { return outcomes_; }
  // Prefixed to every difference: the record came from another build (when told to play it).
  void SetForeignBuild(std::string note) { foreign_ = std::move(note); }
  bool presenters() const { return setup_.presenters; }
  bool appEvents() const { return setup_.app_events; }

 private:
  struct Frame {
    double dt = 0;
    Json commands;
    std::vector<InputEvent> events;
    Json checksum;  // null when none was taken
  };
  Replay() = default;
  bool Apply(App& app, const Json& commands, UiSystem* ui);
  bool Differs(int64_t frame, const Json& recorded, const Json& now, const char* what);
  void Collect(bool finish);

  std::filesystem::path file_;
  Json header_;
  Json end_;
  RecordSetup setup_;
  std::vector<Frame> frames_;
  int64_t next_ = 0;
  std::string problem_;
  std::string foreign_;
  Vec2 screen_{0, 0};
  StageWatch watch_;
  std::vector<StageOutcome> outcomes_;
  std::vector<StageOutcome> fresh_;
};

// Text of a stage line (PrintOutcome's format, without the newline).
std::string OutcomeLine(const StageOutcome& outcome);
// "key=value ..." of every saved preference, in key order: printed after a recorded run and
// after its replay so the two can be compared.
std::string SavedProgressLine(const Prefs& prefs);

// What a replay needs before its App is built: the loaded record (checked against this build),
// a temporary data directory holding the start snapshot, and the App's configuration pointing
// there. Prints why and returns false when the record cannot be played. The directory goes with
// the ReplayStart.
struct ReplayStart {
  RunDir run_dir;
  std::unique_ptr<Replay> replay;
  AppConfig config;
  std::filesystem::path data_dir;  // inside run_dir
};
bool PrepareReplay(const Invocation& invocation, const std::filesystem::path& file, ReplayStart& out);
// After the App and its game session (if the run had one) exist: the seed and, headless, the SDK
// presenters and the objects the recorded run made before its first frame (the window makes
// those itself, in the recorded order).
void BeginReplayWorld(App& app, Replay& replay, bool headless);

// `play --headless --replay FILE [--ignore-build]`: the record played back without a window.
int RunReplayHeadless(const Invocation& invocation, const std::filesystem::path& file);
// Exit code and report of a finished replay (shared by the window and the headless run).
int ReportReplay(Replay& replay, bool played_to_end, std::FILE* out);

// The start of a record: the objects a recorded run makes before its first frame (the tap that
// hears the window's focus and pause, for runs that record them). The replay makes the same.
void InstallApplicationTap(World& world, Recorder* recorder);

}  // namespace ar::app
