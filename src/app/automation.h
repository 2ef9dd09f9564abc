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
// Objects found, spawned or created also get an id that holds across renames and re-parenting
// until the object dies. The toolkit's class-wide operations are called by name
// (toolkit_calls.h), and the SDK stand-ins' traffic is watched while the interface lives
// (sdk_activity.h).
// Depends on: the engine (world, assets, prefs, log, input, reflect), the toolkit's operations
// and the SDK activity record. Main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/assets.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/prefs.h"
#include "engine/reflect.h"
#include "engine/time.h"
#include "engine/world.h"

namespace ar::app {

class SdkActivity;

class Automation {
 public:
  // What lives above the engine: clicking an interface element by path, and the analytics and
  // attribution events seen since the last call. An empty hook answers "not available".
  struct Hooks {
    std::function<bool(World&, const std::string& path, std::string& error)> click;
    std::function<Json()> take_events;
  };

  // Destroy it between frames and before the world goes: it watches the world and the SDK traffic.
  Automation(World& world, AssetStore& assets, Prefs& prefs, Log& log, FixedClock& clock, ScriptedInput& input,
             Hooks hooks = {});
  ~Automation();
  Automation(const Automation&) = delete;
  Automation& operator=(const Automation&) = delete;

  // The most frames one `step` runs.
  static constexpr int64_t kMaxStepFrames = 100'000;
  // The most log lines (between two `log`s) and preference writes kept; the oldest go first, so a
  // session that never reads them stays the same size.
  static constexpr size_t kMaxKept = 4096;

  // Replaces every saved preference with the keys of a JSON object, typed as `prefs` "set" types
  // them; nothing is written when any value is bad. "" on success, else what is wrong.
  static std::string ApplyPrefs(Prefs& prefs, const Json& keys, bool replace_all);
  // The same from a file (`automate --prefs FILE`); the error names the file.
  static std::string LoadPrefsFile(Prefs& prefs, const std::string& path);

  // Answers one command line.
  Json Handle(const std::string& line);
  Json Handle(const Json& command);
  bool quitRequested() const { return quit_; }
  // Reads commands from `in` until end of input or "quit", one answer line each on `out`.
  // Blank lines are skipped. Returns the number of commands answered with an error.
  int Run(std::istream& in, std::ostream& out);

 private:
  class Watch;
  struct ObjectHandle {
    Ref<GameObject> object;
    int64_t destroyed_frame = -1;
  };
  struct StampedLine {
    LogLine line;
    int64_t frame;
    double time;
  };

  Json Dispatch(const Json& cmd);
  GameObject* FindTarget(const Json& cmd, std::string& error);
  // An object by any of the forms "object" takes: a path, {"tag"}, {"path"}, {"name"}, {"id"}.
  GameObject* FindObject(const Json& address, std::string& error);
  int64_t IdOf(GameObject& g);
  Json Describe(GameObject& g);
  Json Clocks();
  Json TimeCommand(const Json& cmd);
  Json Click(const Json& cmd);
  // The transform "parent" names, or none when it is left out; false with `error` when it names
  // no object.
  bool ParentOf(const Json& cmd, Transform*& parent, std::string& error);
  Json Create(const Json& cmd);
  Json AddComponent(const Json& cmd);
  Json RemoveComponent(const Json& cmd);
  Json Destroy(const Json& cmd);
  Json DescribeClass(const Json& cmd);
  Json CallToolkit(const std::string& method, const Json& args);
  Json Events(const Json& cmd);
  Json PrefsCommand(const Json& cmd);
  void OnDestroyed(GameObject& g);
  void Emit(const std::string& what);
  Json Step(const Json& cmd);
  Json Pointer(const Json& cmd);
  Json KeyCommand(const Json& cmd);
  Json Get(const Json& cmd);
  Json Set(const Json& cmd);
  Json Call(const Json& cmd);
  Json Find(const Json& cmd);
  Json Spawn(const Json& cmd);
  Json LogLines();
  Json Reload();

  World& world_;
  AssetStore& assets_;
  Prefs& prefs_;
  Log& log_;
  FixedClock& clock_;
  ScriptedInput& input_;
  Hooks hooks_;
  std::unique_ptr<Watch> watch_;
  std::unique_ptr<SdkActivity> activity_;
  Log::SinkId sink_ = 0;
  std::mutex lines_mutex_;
  std::deque<StampedLine> lines_;
  // Preference writes since the start, oldest first: a Set with its value, a DeleteKey with none,
  // DeleteAll with no key and none.
  struct PrefWrite {
    int64_t frame;
    std::string key;
    std::optional<Prefs::Value> value;
  };
  std::deque<PrefWrite> writes_;
  std::vector<Json> emitted_;  // the interface's own events (callbacks given to the toolkit)
  std::vector<ObjectHandle> handles_;  // id - 1
  std::unordered_map<const LifeBlock*, int64_t> ids_;  // live objects that have an id
  Vec2 last_pointer_{kReferenceWidth / 2, kReferenceHeight / 2};
  bool quit_ = false;
};

}  // namespace ar::app
