// Stages played by the autopilot one after another in the game scene, and the report of how each
// went: `aisle-rush play --headless --autoplay [--stages 1-10] [--seed S]` (fresh progress in a
// temporary data directory), its tests and the game benchmark.
//
//   App app(config);
//   GameSession session(app);
//   Autoplay autoplay(session);
//   autoplay.Begin(3, error);                  // the game scene, on stage 3
//   StageOutcome o = autoplay.PlayStage();     // start panel ... result panel, then on to stage 4
//
// A stage ends when the result panel opens (cleared or failed, as the runner passed it). The
// autopilot then taps the panel's closing control, which reloads the scene on the next stage (or
// the same stage after a failure); PlayStage returns once that next stage is built.
//
// With `--record FILE` every frame and every stage jump goes into a record (recording.h), which
// `play --headless --replay FILE` plays back to the same stage lines.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/autopilot.h"
#include "app/run_dir.h"
#include "engine/world.h"

class Player_Move;

namespace ar::app {

class GameSession;
class Invocation;

struct StageOutcome {
  int stage = 0;
  bool ended = false;     // the result panel opened
  bool cleared = false;
  float score = 0;        // the run's earnings the result panel counts up to
  int carts_at_goal = -1;  // the train's length at the goal cart; -1 when it was never reached
  int64_t frames = 0;      // from the stage's start panel to the result panel
  double seconds = 0;      // game time of those frames
  int hits = 0;
  int64_t wait_frames = 0;
  std::string problem;  // why it did not end, or did not go on to the next stage
};

// Watches the runner frame by frame and measures each stage the way the stage lines report it.
// The autoplay, a recording and its replay all measure through this one class, so a replay's
// lines can be compared with the recorded run's character for character.
//
//   watch.BeforeFrame(world); world.Frame(); watch.Sync(world);
//   ... and Sync(world) again after anything done between frames (a scene load, a stage jump).
class StageWatch {
 public:
  // Samples the state a frame starts from (the knocks are counted from these samples).
  void BeforeFrame(World& world);
  // Notices a new stage (another runner or another stage object), the goal and the result panel.
  void Sync(World& world);
  // The stage being watched; null before the first stage is built.
  const StageOutcome* Current() const { return tracking_ ? &current_ : nullptr; }
  // Stages left since the last call, oldest first. A stage left before the runner ever moved (a
  // jump from the start panel, the reload that follows a result) is not reported.
  std::vector<StageOutcome> TakeFinished();
  // Ends the watch: the stage being watched counts as left.
  void Finish();

 private:
  void Leave();

  bool tracking_ = false;
  bool played_ = false;
  bool was_hit_ = false;
  StageOutcome current_;
  Ref<Player_Move> runner_;
  Ref<GameObject> stage_;
  int64_t f0_ = 0;
  double t0_ = 0;
  std::vector<StageOutcome> finished_;
};

// Puts the saved progress on `stage` and rebuilds it in place, as the capture controls' stage
// keys do. The autoplay's jumps go through here and are recorded, so a replay makes the same.
bool JumpToStage(World& world, int stage);

// The runner of the loaded game: the game manager's, else the object tagged "Player"; none
// between scenes.
Player_Move* RunnerOf(World& world);

class Recorder;

class Autoplay {
 public:
  explicit Autoplay(GameSession& session, AutopilotTuning tuning = {});
  // Every frame and every jump is written to `recorder` from now on (null: none).
  void SetRecorder(Recorder* recorder) { recorder_ = recorder; }

  // Loads the game scene when none is up, and moves the saved progress to `stage` when it is on
  // another one (as the capture controls do). False with the reason when there is no runner.
  bool Begin(int stage, std::string& error);
  // Plays the stage the runner is on to its result panel and waits for the next stage to be
  // built. A stage still running after `max_seconds` of game time is reported as stuck.
  StageOutcome PlayStage(double max_seconds = 300);
  // Puts the progress on `stage` and rebuilds the stage in place (after a failure, to go on).
  bool JumpTo(int stage);

  Autopilot& bot() { return bot_; }
  void SetFrameHooks(std::function<void()> before, std::function<void()> after) {
    before_frame_ = std::move(before);
    after_frame_ = std::move(after);
  }
  Player_Move* runner() const;
  void Frame();  // one autopilot decision and one world frame

 private:
  GameSession& session_;
  Autopilot bot_;
  StageWatch watch_;
  Recorder* recorder_ = nullptr;
  std::function<void()> before_frame_;
  std::function<void()> after_frame_;
};

struct AutoplayOptions {
  int first = 1;
  int last = 10;
  double max_stage_seconds = 300;
  AutopilotTuning tuning;
  // Around every frame the autoplay runs (a window drawing and capturing it); may be empty.
  std::function<void()> before_frame;
  std::function<void()> after_frame;
};

// Plays options.first ... options.last, moving on to the next stage after a failure too. Prints
// one line per stage to `report` (when given) as it finishes.
std::vector<StageOutcome> PlayStages(GameSession& session, const AutoplayOptions& options, std::FILE* report,
                                     Recorder* recorder = nullptr);

void PrintOutcome(std::FILE* out, const StageOutcome& outcome);
void PrintTotal(std::FILE* out, const std::vector<StageOutcome>& outcomes);

// "4" or "2-7", within 1 ... max.
bool ParseStageRange(const std::string& text, int max, int& first, int& last, std::string& error);

// Ctrl-C and SIGTERM during a headless run: while one of these lives they only raise a flag,
// which the frame loops check, so the run stops between frames and its temporary data
// directory is removed on the way out instead of being left behind.
class InterruptGuard {
 public:
  InterruptGuard();
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;
};
bool Interrupted();

// What a tool that plays on fresh progress (the autoplay, the gallery) sets up before its App: a
// temporary data directory, Ctrl-C caught for the run's life, and the command line's configuration
// pointed at that directory with the log kept to the sinks. Declared before the App, so it outlives
// it and the directory goes after the App on every way out.
//
//   FreshRun run;
//   if (!run.Begin(inv, "aisle-rush-autoplay", "aisle-rush play")) return kExitFailure;
//   App app(run.config());
class FreshRun {
 public:
  // False, after saying why on stderr under `command`'s name, when the directory cannot be made.
  bool Begin(const Invocation& invocation, const std::string& prefix, const char* command);
  const AppConfig& config() const { return config_; }

 private:
  RunDir run_dir_;
  InterruptGuard interrupt_guard_;
  AppConfig config_;
};

struct ShotPlan;

// The `play --headless --autoplay` command: fresh progress in a temporary data directory, the
// report on stdout; exit 0 only when every stage was cleared (and every shot written). With
// `shots` it plays in the window instead, exactly as headless (its ads still close themselves),
// and writes a PNG at each listed frame.
int RunAutoplayCommand(const Invocation& invocation, const ShotPlan& shots);

}  // namespace ar::app
