// The window mode of `aisle-rush play`: opens the SDL window, draws the world with the GL
// renderer every frame, feeds it the window's input and application events, paces frames at the
// target frame rate, and optionally writes a screenshot after a number of frames (or one at each
// of a list of frames) and exits. Screenshot runs stay on the fixed clock, unpaced, and draw only
// the frames they capture.
#pragma once

#include <cstdint>
#include <string>

#include "app/window_view.h"

namespace ar::app {

struct App;
class GameSession;
class Recorder;
class Replay;
class Invocation;

struct WindowRunOptions {
  std::string scene;       // empty: the build's first scene
  std::string screenshot;  // PNG path; empty for none
  int64_t after_frames = -1;  // with a screenshot: when to take it; alone: quit after that many
  // --screenshot-at: a PNG at each of these frames; the run ends after the last one.
  ShotPlan shots;
  int width = 540;
  int height = 960;
  // The game's systems (physics, interface, sound); when set, its Shutdown ends the run.
  GameSession* session = nullptr;
  // The consent platform's first-launch form (only a player's own window run: records, replays
  // and screenshot runs play as they always did).
  bool consent_form = false;
  // Writes the run to this record (the scene load, every frame, the window's focus and pause).
  Recorder* recorder = nullptr;
  // Plays this record instead of the window's input, on the fixed clock at the recorded steps;
  // needs `session`. The window then only shows it (and closes it early).
  Replay* replay = nullptr;
};

// Returns the process exit code: 0 when the window was closed or the screenshot written, 1 when
// no window could be opened (one line on stderr says why) or the scene did not load.
int RunWindow(App& app, const WindowRunOptions& options);

// `play --replay FILE [--ignore-build] [--screenshot-at FRAMES]` in the window: the record played
// back where it can be watched. Exit 0 when it matched the recording to the end (with shots: up
// to the last one, where it stops).
int RunReplayWindow(const Invocation& invocation, const std::string& file, const ShotPlan& shots = {});

}  // namespace ar::app
