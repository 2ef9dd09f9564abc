// The automation session: the answers, object ids and addresses, and the dispatch of each command
// to its family.
#include "app/automation.h"

#include <array>
#include <cfloat>
#include <cmath>
#include <istream>
#include <ostream>
#include <vector>

#include "app/automation_internal.h"
#include "app/sdk_activity.h"
#include "app/toolkit_calls.h"
#include "engine/json_read.h"

namespace ar::app {

using namespace automation_detail;

namespace automation_detail {

// Finds an object by path or bare name; null for an empty path. A path with a slash goes straight
// to the world's search. A bare name is tried on the scene roots first, where an active match
// beats an inactive one: with an inactive "Panel" listed before an active one, the active one is
// returned. If no root matches, the world's search has the last word.
GameObject* Resolve(World& world, std::string_view path) {
  if (path.empty()) return nullptr;
  if (path.find('/') != std::string_view::npos) return world.Find(path);
  GameObject* inactive_root = nullptr;
  for (GameObject* g : world.RootObjects()) {
    // An object already marked for destruction is passed over, so a replacement of the same name
    // can be found in the same frame.
    if (g->destroyPending() || g->name() != path) continue;
    if (g->activeInHierarchy()) return g;
    if (!inactive_root) inactive_root = g;
  }
  if (inactive_root) return inactive_root;
  return world.Find(path);
}

std::string PathOf(const GameObject& g) { return detail::PathOf(g); }

// A missing key and a value of another type both give "", so a caller that must tell them apart
// has to look at the command itself.
std::string String(const Json& cmd, const char* key) {
  auto it = cmd.find(key);
  return it != cmd.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Builds the tail of an error message: the near names if there are some, otherwise the full list,
// as in " (there are: a, b)". With no names at all it is empty, so callers can append it
// unconditionally.
std::string NearOrAll(std::string_view wanted, const std::vector<std::string>& names) {
  std::string near = DidYouMean(wanted, names);
  if (!near.empty() || names.empty()) return near;
  std::string all = " (there are: ";
  for (size_t i = 0; i < names.size(); ++i) all += (i ? ", " : "") + names[i];
  return all + ")";
}

}  // namespace automation_detail

namespace {

// The keys that every command reads as text. One of another type is refused up front, rather
// than read as missing: a numeric "field" would otherwise answer the whole component.
constexpr std::array<const char*, 9> kTextKeys = {"action", "key",    "text",     "path",  "component",
                                                  "field",  "method", "template", "class"};

// Every command, for "unknown command" and its near names.
const std::vector<std::string> kCommands = {"step",   "time", "pointer", "key",     "type",   "click",   "get",
                                            "set",    "call", "find",    "spawn",   "create", "add",     "remove",
                                            "destroy", "describe", "prefs", "log", "events", "toolkit", "reload",
                                            "quit"};

// JSON has no NaN or infinity, but a number beyond the float range would reach the game as one
// (a position, a pointer, a field) and come back as null. A command built in code has not been
// through ReadJson, so nesting is limited here too: the handlers copy and print what they get.
// Walked without recursion. "" when the values are fine.
std::string ValuesProblem(const Json& cmd) {
  // Each entry pairs a value with its depth, the command itself being 1. The pointers stay good
  // because the command is not changed during the walk.
  std::vector<std::pair<const Json*, int>> todo{{&cmd, 1}};
  while (!todo.empty()) {
    // Copied out, not bound by reference, since pop_back destroys the entry.
    const auto [j, depth] = todo.back();
    todo.pop_back();
    if (j->is_number_float()) {
      const double d = j->get<double>();
      // Written as a negated comparison so that NaN, which compares false with everything, is
      // refused too. 1e39 fails here and 3e38 passes. Integers need no test: 64 bits stay well
      // inside the float range.
      if (!(std::fabs(d) <= FLT_MAX)) {
        return "the number " + Json(d).dump() + " is out of range (at most 3.4e38 either way)";
      }
    } else if (j->is_structured()) {
      // Only arrays and objects count as levels, so a plain value inside the deepest allowed
      // container is still accepted.
      if (depth > kMaxJsonDepth) return "values nested more than " + std::to_string(kMaxJsonDepth) + " levels deep";
      for (const Json& e : *j) todo.push_back({&e, depth + 1});
    }
  }
  return "";
}

}  // namespace

// Tells the interface which objects die, so a stale id can say when.
class Automation::Watch final : public WorldSystem {
 public:
  explicit Watch(Automation& a) : a_(a) {}
  void OnObjectDestroyed(GameObject& g) override { a_.OnDestroyed(g); }

 private:
  // The Automation owns its Watch, so this reference cannot outlive its target.
  Automation& a_;
};

// Hooks into the log, the preferences and the world with callbacks that hold `this`; the
// destructor takes all three out again. The objects passed by reference are borrowed and must
// outlive the session.
Automation::Automation(World& world, AssetStore& assets, Prefs& prefs, Log& log, FixedClock& clock,
                       ScriptedInput& input, Hooks hooks)
    : world_(world),
      assets_(assets),
      prefs_(prefs),
      log_(log),
      clock_(clock),
      input_(input),
      hooks_(std::move(hooks)),
      watch_(std::make_unique<Watch>(*this)),
      activity_(std::make_unique<SdkActivity>(world.time())) {
  // Stamped with the frame and game time they were written at. The SDK threads write only while
  // the main thread waits for them at the start of a frame, after the clock has moved.
  sink_ = log_.AddSink([this](const LogLine& line) {
    // Lines can come from the SDK threads as well as the main one, so the list is changed only
    // under the lock.
    std::lock_guard lock(lines_mutex_);
    // Dropping the oldest line at the limit keeps a long session from growing without bound.
    if (lines_.size() >= kMaxKept) lines_.pop_front();
    lines_.push_back({line, world_.time().frameCount(), world_.time().time()});
  });
  prefs_.SetWriteObserver([this](std::string_view key, const std::optional<Prefs::Value>& value) {
    if (writes_.size() >= kMaxKept) writes_.pop_front();
    writes_.push_back({world_.time().frameCount(), std::string(key), value});
  });
  world_.AddSystem(watch_.get());
}

// Unhooks while the members still exist, so no callback can reach a half-destroyed session. The
// watch in particular has to leave the world before its unique_ptr frees it.
Automation::~Automation() {
  world_.RemoveSystem(watch_.get());
  prefs_.SetWriteObserver({});
  log_.RemoveSink(sink_);
}

// Runs for objects that were never given an id too, hence the early returns. The handle stays, so
// the old id still gets a precise answer; only the lookup entry goes, so it cannot match a later
// object.
void Automation::OnDestroyed(GameObject& g) {
  if (ids_.empty()) return;
  auto it = ids_.find(g.life());
  if (it == ids_.end()) return;
  // Ids count from 1 and the list from 0: id 3 is handles_[2].
  handles_[static_cast<size_t>(it->second - 1)].destroyed_frame = world_.time().frameCount();
  ids_.erase(it);
}

// Gives an object its id on first request and the same one afterwards. Handles are appended and
// keep their place, so an id is not reused for another object.
int64_t Automation::IdOf(GameObject& g) {
  auto it = ids_.find(g.life());
  if (it != ids_.end()) return it->second;
  handles_.push_back({Ref<GameObject>(&g), -1});
  // The size after the push is the new id, so the first is 1. The -1 stored above means no
  // destruction has been recorded yet.
  const auto id = static_cast<int64_t>(handles_.size());
  ids_.emplace(g.life(), id);
  return id;
}

// Describing an object also gives it an id if it had none, so whatever is reported can be
// addressed later by that id.
Json Automation::Describe(GameObject& g) {
  const Vec3 p = g.transform().position();
  return Json{{"id", IdOf(g)},
              {"path", PathOf(g)},
              {"name", g.name()},
              {"tag", g.tag()},
              {"active", g.activeInHierarchy()},
              {"position", Json::array({p.x, p.y, p.z})}};
}

Json Automation::Handle(const std::string& line) {
  Json cmd;
  JsonReadError bad;
  if (!ReadJson(line, cmd, bad)) {
    // A syntax error gets a reminder of the expected format; other read errors pass on the
    // reader's own explanation.
    if (bad.kind == JsonReadError::Kind::Syntax) return Fail("not JSON: a command is one JSON object per line");
    return Fail("bad command: " + bad.ToString());
  }
  return Handle(cmd);
}

// Checks the shape and the values before a handler sees the command, and turns an exception into a
// failed answer so the session goes on. Nothing is rolled back: what a handler did before throwing
// stays done.
Json Automation::Handle(const Json& cmd) {
  if (!cmd.is_object()) return Fail("a command is a JSON object, such as {\"cmd\": \"step\"}");
  if (std::string problem = ValuesProblem(cmd); !problem.empty()) return Fail(problem);
  try {
    return Dispatch(cmd);
  } catch (const std::exception& e) {
    // A value of the wrong JSON type deep in a command (nlohmann's type errors) lands here.
    return Fail(std::string("bad command: ") + e.what());
  }
}

// Writes one answer line per command and returns how many failed. Blank lines get no answer and
// are not counted.
int Automation::Run(std::istream& in, std::ostream& out) {
  int failures = 0;
  std::string line;
  // The quit flag is tested before reading, so after a quit is answered the loop ends without
  // waiting for more input.
  while (!quit_ && std::getline(in, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    const Json answer = Handle(line);
    if (!answer.value("ok", false)) ++failures;
    // An indent of -1 keeps the answer on one line. Invalid UTF-8 is replaced, because the default
    // handler would throw here, outside the catch in Handle.
    out << answer.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
    // A driver on a pipe may wait for this answer before sending its next command, so it must not
    // sit in the buffer.
    out.flush();
  }
  return failures;
}

GameObject* Automation::FindTarget(const Json& cmd, std::string& error) {
  auto it = cmd.find("object");
  if (it == cmd.end()) {
    error = "missing \"object\" (a path, or {\"tag\": ...}, {\"path\": ...}, {\"name\": ...} or {\"id\": ...})";
    return nullptr;
  }
  return FindObject(*it, error);
}

// Takes a path string or an object with exactly one key. Returns null with `error` filled in when
// the address is malformed or nothing matches.
GameObject* Automation::FindObject(const Json& address, std::string& error) {
  const Json* it = &address;
  GameObject* g = nullptr;
  std::string what;
  if (it->is_object() && it->size() == 1 && it->begin().key() == "id") {
    const Json& id = it->begin().value();
    // The type is tested before the number is read, and the range before it is used as an index.
    // With three handles, ids 1 to 3 pass.
    if (!id.is_number_integer() || id.get<int64_t>() < 1 || id.get<int64_t>() > static_cast<int64_t>(handles_.size())) {
      error = "no object has the id " + id.dump() + " (ids come from find, spawn and create)";
      return nullptr;
    }
    const ObjectHandle& h = handles_[static_cast<size_t>(id.get<int64_t>() - 1)];
    // An object marked for destruction still has a pointer but counts as gone; its frame is not
    // recorded yet, which is how the two messages below are told apart.
    if (GameObject* alive = h.object.get(); alive && !alive->destroyPending()) return alive;
    error = "object " + id.dump() + " was destroyed";
    if (h.destroyed_frame >= 0) error += " at frame " + std::to_string(h.destroyed_frame);
    else error += " (it goes at the end of this frame)";
    return nullptr;
  }
  if (it->is_string()) {
    what = "'" + it->get<std::string>() + "'";
    g = Resolve(world_, it->get<std::string>());
  } else if (it->is_object() && it->size() == 1 && it->begin().value().is_string()) {
    const std::string key = it->begin().key();
    const std::string value = it->begin().value().get<std::string>();
    if (key == "tag") {
      what = "tag '" + value + "'";
      g = world_.FindWithTag(value);
    } else if (key == "path") {
      what = "'" + value + "'";
      g = Resolve(world_, value);
    } else if (key == "name") {
      what = "the name '" + value + "'";
      // Unlike "path", a name skips Resolve and its preference for active roots.
      g = world_.Find(value);
    } else {
      error = "\"object\" takes {\"tag\": ...}, {\"path\": ...}, {\"name\": ...} or {\"id\": ...}, not \"" + key + "\"";
      return nullptr;
    }
  } else {
    error = "\"object\" must be a path or one of {\"tag\": ...}, {\"path\": ...}, {\"name\": ...}, {\"id\": ...}";
    return nullptr;
  }
  if (!g) error = "no object found for " + what;
  return g;
}

Json Automation::Reload() {
  // Kept as a copy because loading can change the active scene's name while the answer still needs
  // it.
  const std::string scene = world_.activeSceneName();
  if (scene.empty()) return Fail("no scene is loaded");
  if (!world_.LoadSceneNow(scene)) return Fail("reloading '" + scene + "' failed (the log says why)");
  return Json{{"ok", true}, {"scene", scene}};
}

Json Automation::Dispatch(const Json& cmd) {
  // Tested first because indexing a const JSON object with a missing key is undefined.
  if (!cmd.contains("cmd")) return Fail("missing \"cmd\"");
  if (!cmd["cmd"].is_string()) return Fail("\"cmd\" must be a string");
  const std::string name = cmd["cmd"].get<std::string>();
  // Applies to every command, even one that does not use the key: {"cmd": "step", "text": 5} is
  // refused.
  for (const char* key : kTextKeys) {
    auto it = cmd.find(key);
    if (it != cmd.end() && !it->is_string()) return Fail(std::string("\"") + key + "\" must be a string");
  }
  if (name == "step") return Step(cmd);
  if (name == "pointer") return Pointer(cmd);
  if (name == "key") return KeyCommand(cmd);
  if (name == "type") {
    // A "text" of the wrong type was refused above, so this answers a missing one; an empty string
    // is accepted.
    if (!cmd.contains("text") || !cmd["text"].is_string()) return Fail("type needs \"text\"");
    input_.Type(cmd["text"].get<std::string>());
    return Ok();
  }
  if (name == "click") return Click(cmd);
  if (name == "get") return Get(cmd);
  if (name == "set") return Set(cmd);
  if (name == "call") return Call(cmd);
  if (name == "find") return Find(cmd);
  if (name == "spawn") return Spawn(cmd);
  if (name == "create") return Create(cmd);
  if (name == "add") return AddComponent(cmd);
  if (name == "remove") return RemoveComponent(cmd);
  if (name == "destroy") return Destroy(cmd);
  if (name == "describe") return DescribeClass(cmd);
  if (name == "time") return TimeCommand(cmd);
  if (name == "prefs") return PrefsCommand(cmd);
  if (name == "log") return LogLines();
  if (name == "events") return Events(cmd);
  if (name == "toolkit") return Json{{"ok", true}, {"toolkit", ToolkitState()}};
  if (name == "reload") return Reload();
  if (name == "quit") {
    // Only raises the flag that ends Run's loop; the world is left as it is.
    quit_ = true;
    return Ok();
  }
  // Suggestions come from kCommands, so a command added to the chain above has to be listed there
  // too.
  return Fail("unknown command '" + name + "'" + NearOrAll(name, kCommands));
}

}  // namespace ar::app
