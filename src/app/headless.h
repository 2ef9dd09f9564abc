// The headless run loop: load a scene, run a number of frames on the fixed clock, print what is
// left running. Used by `run --headless` and, until the window arrives, by `play`.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace ar::app {

struct App;
class Recorder;

struct RunSummary {
  std::string scene;
  int64_t frames = 0;
  double game_seconds = 0;
  size_t objects = 0;
  size_t routines = 0;
  size_t tweens = 0;
  int errors = 0;
  int exceptions = 0;
  bool loaded = false;

  bool clean() const { return loaded && errors == 0 && exceptions == 0; }
  void Print(std::FILE* out) const;
};

// Loads `scene` (the build's first scene when empty), runs `frames` frames, shuts the app down
// and counts every error and exception line logged on the way, teardown included. With a
// recorder, the load and every frame are written to it and it is finished before the shutdown
// (a record that could not be finished counts as an error line).
RunSummary RunHeadless(App& app, std::string scene, int64_t frames, Recorder* recorder = nullptr);

}  // namespace ar::app
