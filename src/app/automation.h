// The automation interface: one JSON command per line in, one JSON answer per line out, on the
// fixed clock, so a test written in any language can drive the game. docs/automation.md lists the
// commands; `aisle-rush automate` (cmd_automate.cpp) runs it on standard input and output.
//
//   Automation automation(world, assets, prefs, log, clock, input, hooks);
//   Json answer = automation.Handle(R"({"cmd": "step", "frames": 10})");   // {"ok": true, ...}
//
// Objects are addressed by hierarchy path or tag, fields by the names the field registry gives
// them, so everything a template can set can be read and written here too. The interface never
// throws and never stops on a bad command: it answers {"ok": false, "error": "..."} and reads on.
// Depends on: the engine (world, assets, prefs, log, input, reflect). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "engine/assets.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/prefs.h"
#include "engine/reflect.h"
#include "engine/time.h"
#include "engine/world.h"

namespace ar::app {

class Automation {
 public:
  // What lives above the engine: clicking an interface element by path, and the analytics and
  // attribution events seen since the last call. An empty hook answers "not available".
  struct Hooks {
    std::function<bool(World&, const std::string& path, std::string& error)> click;
    std::function<Json()> take_events;
  };

  Automation(World& world, AssetStore& assets, Prefs& prefs, Log& log, FixedClock& clock, ScriptedInput& input,
             Hooks hooks = {});
  ~Automation();
  Automation(const Automation&) = delete;
  Automation& operator=(const Automation&) = delete;

  // The most frames one `step` runs.
  static constexpr int64_t kMaxStepFrames = 100'000;

  // Answers one command line.
  Json Handle(const std::string& line);
  Json Handle(const Json& command);
  bool quitRequested() const { return quit_; }
  // Reads commands from `in` until end of input or "quit", one answer line each on `out`.
  // Blank lines are skipped. Returns the number of commands answered with an error.
  int Run(std::istream& in, std::ostream& out);

 private:
  Json Dispatch(const Json& cmd);
  GameObject* FindTarget(const Json& cmd, std::string& error) const;
  Json Step(const Json& cmd);
  Json Pointer(const Json& cmd);
  Json KeyCommand(const Json& cmd);
  Json Get(const Json& cmd);
  Json Set(const Json& cmd);
  Json Call(const Json& cmd);
  Json Find(const Json& cmd);
  Json Spawn(const Json& cmd);
  Json PrefsDump();
  Json LogLines();
  Json Reload();

  World& world_;
  AssetStore& assets_;
  Prefs& prefs_;
  Log& log_;
  FixedClock& clock_;
  ScriptedInput& input_;
  Hooks hooks_;
  std::unique_ptr<CaptureSink> capture_;
  Vec2 last_pointer_{kReferenceWidth / 2, kReferenceHeight / 2};
  bool quit_ = false;
};

}  // namespace ar::app
