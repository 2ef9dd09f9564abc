// The window mode of `aisle-rush play`: opens the SDL window, draws the world with the GL
// renderer every frame, feeds it the window's input and application events, paces frames at the
// target frame rate, and optionally writes a screenshot after a number of frames and exits.
#pragma once

#include <cstdint>
#include <string>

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
  int width = 540;
  int height = 960;
  // The game's systems (physics, interface, sound); when set, its Shutdown ends the run.
  GameSession* session = nullptr;
  // Writes the run to this record (the scene load, every frame, the window's focus and pause).
  Recorder* recorder = nullptr;
  // Plays this record instead of the window's input, on the fixed clock at the recorded steps;
  // needs `session`. The window then only shows it (and closes it early).
  Replay* replay = nullptr;
};

// Returns the process exit code: 0 when the window was closed or the screenshot written, 1 when
// no window could be opened (one line on stderr says why) or the scene did not load.
int RunWindow(App& app, const WindowRunOptions& options);

// `play --replay FILE [--ignore-build]` in the window: the record played back where it can be
// watched. Exit 0 when it matched the recording to the end.
int RunReplayWindow(const Invocation& invocation, const std::string& file);

}  // namespace ar::app
