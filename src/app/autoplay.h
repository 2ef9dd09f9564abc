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
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/autopilot.h"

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

class Autoplay {
 public:
  explicit Autoplay(GameSession& session, AutopilotTuning tuning = {});

  // Loads the game scene when none is up, and moves the saved progress to `stage` when it is on
  // another one (as the capture controls do). False with the reason when there is no runner.
  bool Begin(int stage, std::string& error);
  // Plays the stage the runner is on to its result panel and waits for the next stage to be
  // built. A stage still running after `max_seconds` of game time is reported as stuck.
  StageOutcome PlayStage(double max_seconds = 300);
  // Puts the progress on `stage` and rebuilds the stage in place (after a failure, to go on).
  bool JumpTo(int stage);

  Autopilot& bot() { return bot_; }
  Player_Move* runner() const;
  void Frame();  // one autopilot decision and one world frame

 private:
  GameSession& session_;
  Autopilot bot_;
};

struct AutoplayOptions {
  int first = 1;
  int last = 10;
  double max_stage_seconds = 300;
  AutopilotTuning tuning;
};

// Plays options.first ... options.last, moving on to the next stage after a failure too. Prints
// one line per stage to `report` (when given) as it finishes.
std::vector<StageOutcome> PlayStages(GameSession& session, const AutoplayOptions& options, std::FILE* report);

void PrintOutcome(std::FILE* out, const StageOutcome& outcome);
void PrintTotal(std::FILE* out, const std::vector<StageOutcome>& outcomes);

// "4" or "2-7", within 1 ... max.
bool ParseStageRange(const std::string& text, int max, int& first, int& last, std::string& error);

// The `play --headless --autoplay` command: fresh progress in a temporary data directory, the
// report on stdout; exit 0 only when every stage was cleared.
int RunAutoplayCommand(const Invocation& invocation);

}  // namespace ar::app
