#include "app/automation.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <fstream>
#include <istream>
#include <ostream>
#include <span>
#include <sstream>
#include <variant>
#include <vector>

#include "app/sdk_activity.h"
#include "app/toolkit_calls.h"
#include "engine/json_read.h"

namespace ar::app {

namespace {

Json Fail(std::string error) { return Json{{"ok", false}, {"error", std::move(error)}}; }
Json Ok() { return Json{{"ok", true}}; }

// An object by the path the answers give (detail::PathOf: names from a root, '/' between): a
// path walks down from a root, active or not; a single name is a root of that name first (the
// camera rigs sit inactive at the root), then any active object so named.
GameObject* Resolve(World& world, std::string_view path) {
  if (path.empty()) return nullptr;
  if (path.find('/') != std::string_view::npos) return world.Find(path);
  GameObject* inactive_root = nullptr;
  for (GameObject* g : world.RootObjects()) {
    if (g->destroyPending() || g->name() != path) continue;
    if (g->activeInHierarchy()) return g;
    if (!inactive_root) inactive_root = g;
  }
  if (inactive_root) return inactive_root;
  return world.Find(path);
}

// Field references written by automation name objects of the live scene.
class SceneContext final : public FieldContext {
 public:
  SceneContext(World& world, AssetStore& assets) : world_(world), assets_(assets) {}
  GameObject* ResolveObject(std::string_view path) override { return Resolve(world_, path); }
  AssetStore* assets() override { return &assets_; }
  World* world() override { return &world_; }

 private:
  World& world_;
  AssetStore& assets_;
};

std::string PathOf(const GameObject& g) { return detail::PathOf(g); }

Json Vec(const Vec3& v) { return Json::array({v.x, v.y, v.z}); }

// The string at `key`, or "" when it is missing (Dispatch has refused any that is not a string).
std::string String(const Json& cmd, const char* key) {
  auto it = cmd.find(key);
  return it != cmd.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The keys that every command reads as text. One of another type is refused up front, rather
// than read as missing: a numeric "field" would otherwise answer the whole component.
constexpr std::array<const char*, 9> kTextKeys = {"action", "key",    "text",     "path",  "component",
                                                  "field",  "method", "template", "class"};

// Every command, for "unknown command" and its near names.
const std::vector<std::string> kCommands = {"step",   "time", "pointer", "key",     "type",   "click",   "get",
                                            "set",    "call", "find",    "spawn",   "create", "add",     "remove",
                                            "destroy", "describe", "prefs", "log", "events", "toolkit", "reload",
                                            "quit"};

// " (did you mean ...?)" for near names, else " (there are: ...)" listing them all.
std::string NearOrAll(std::string_view wanted, const std::vector<std::string>& names) {
  std::string near = DidYouMean(wanted, names);
  if (!near.empty() || names.empty()) return near;
  std::string all = " (there are: ";
  for (size_t i = 0; i < names.size(); ++i) all += (i ? ", " : "") + names[i];
  return all + ")";
}

std::string NoField(const ComponentType& type, const std::string& field) {
  std::vector<std::string> names;
  for (const FieldInfo& f : type.fields) names.push_back(f.name);
  return type.name + " has no field '" + field + "'" + NearOrAll(field, names);
}

// JSON has no NaN or infinity, but a number beyond the float range would reach the game as one
// (a position, a pointer, a field) and come back as null. A command built in code has not been
// through ReadJson, so nesting is limited here too: the handlers copy and print what they get.
// Walked without recursion. "" when the values are fine.
std::string ValuesProblem(const Json& cmd) {
  std::vector<std::pair<const Json*, int>> todo{{&cmd, 1}};
  while (!todo.empty()) {
    const auto [j, depth] = todo.back();
    todo.pop_back();
    if (j->is_number_float()) {
      const double d = j->get<double>();
      if (!(std::fabs(d) <= FLT_MAX)) {
        return "the number " + Json(d).dump() + " is out of range (at most 3.4e38 either way)";
      }
    } else if (j->is_structured()) {
      if (depth > kMaxJsonDepth) return "values nested more than " + std::to_string(kMaxJsonDepth) + " levels deep";
      for (const Json& e : *j) todo.push_back({&e, depth + 1});
    }
  }
  return "";
}

// Every object has two pseudo-components besides its registered ones: "GameObject" (name, tag,
// layer, active flags) and "Transform" (positions, rotations in Euler degrees, scales). These are
// the fields a whole-component `get` answers; the aliases are left out.
constexpr std::array<const char*, 7> kGameObjectFields = {"name",      "tag",  "layer", "active", "activeInHierarchy",
                                                          "childCount", "components"};
constexpr std::array<const char*, 6> kTransformFields = {"position",   "localPosition", "rotation", "localRotation",
                                                         "localScale", "lossyScale"};

bool IsBuiltin(const std::string& component) { return component == "GameObject" || component == "Transform"; }

bool GetBuiltin(GameObject& g, const std::string& component, const std::string& field, Json& out) {
  Transform& t = g.transform();
  if (component == "GameObject") {
    if (field == "name") out = g.name();
    else if (field == "tag") out = g.tag();
    else if (field == "layer") out = g.world().LayerToName(g.layer());
    else if (field == "activeSelf" || field == "active") out = g.activeSelf();
    else if (field == "activeInHierarchy") out = g.activeInHierarchy();
    else if (field == "childCount") out = t.childCount();
    else if (field == "components") {
      out = Json::array();
      for (const auto& c : g.components()) out.push_back(c->TypeName());
    } else return false;
    return true;
  }
  if (component == "Transform") {
    if (field == "position") out = Vec(t.position());
    else if (field == "localPosition") out = Vec(t.localPosition());
    else if (field == "rotation" || field == "eulerAngles") out = Vec(t.eulerAngles());
    else if (field == "localRotation" || field == "localEulerAngles") out = Vec(t.localEulerAngles());
    else if (field == "localScale" || field == "scale") out = Vec(t.localScale());
    else if (field == "lossyScale") out = Vec(t.lossyScale());
    else return false;
    return true;
  }
  return false;
}

constexpr const char* kUnknownBuiltin = "\x01";

std::string NoBuiltinField(const std::string& component, const std::string& field, bool component_left_out) {
  std::vector<std::string> names;
  using Names = std::span<const char* const>;
  for (const char* f : component == "GameObject" ? Names(kGameObjectFields) : Names(kTransformFields)) names.push_back(f);
  std::string error = component + " has no field '" + field + "'" + DidYouMean(field, names);
  if (component_left_out) error += " (name the \"component\" it belongs to)";
  return error;
}

// "" on success, kUnknownBuiltin when the field is not a built-in one, an error otherwise.
std::string SetBuiltin(GameObject& g, const std::string& component, const std::string& field, const Json& value) {
  Transform& t = g.transform();
  if (component == "GameObject") {
    if (field == "activeSelf" || field == "active") {
      if (!value.is_boolean()) return "expected a boolean";
      g.SetActive(value.get<bool>());
    } else if (field == "name") {
      if (!value.is_string()) return "expected a string";
      g.SetName(value.get<std::string>());
    } else if (field == "tag") {
      if (!value.is_string()) return "expected a string";
      g.SetTag(value.get<std::string>());
    } else if (field == "layer") {
      if (!value.is_string()) return "expected a layer name";
      const int layer = g.world().NameToLayer(value.get<std::string>());
      if (layer < 0) return "unknown layer '" + value.get<std::string>() + "'";
      g.SetLayer(layer);
    } else if (field == "activeInHierarchy" || field == "childCount" || field == "components") {
      return "'" + field + "' is read-only";
    } else {
      return kUnknownBuiltin;
    }
    return "";
  }
  if (component == "Transform") {
    if (field == "lossyScale") return "'lossyScale' is read-only";
    Vec3 v;
    const bool known = field == "position" || field == "localPosition" || field == "rotation" ||
                       field == "eulerAngles" || field == "localRotation" || field == "localEulerAngles" ||
                       field == "localScale" || field == "scale";
    if (!known) return kUnknownBuiltin;
    if (!ReadVec3(value, v)) return "expected [x, y, z]";
    if (field == "position") t.SetPosition(v);
    else if (field == "localPosition") t.SetLocalPosition(v);
    else if (field == "rotation" || field == "eulerAngles") t.SetEulerAngles(v);
    else if (field == "localRotation" || field == "localEulerAngles") t.SetLocalEulerAngles(v);
    else t.SetLocalScale(v);
    return "";
  }
  return kUnknownBuiltin;
}

// The component named `component` on `g` and its registered type; an error when either is
// missing.
std::string ResolveComponent(GameObject& g, const TypeRegistry& types, const std::string& component, Component*& c,
                             const ComponentType*& type) {
  if (component.empty()) return "missing \"component\"";
  c = g.GetComponentByName(component);
  if (!c) {
    std::vector<std::string> names;
    for (const auto& on : g.components()) names.push_back(on->TypeName());
    return "'" + PathOf(g) + "' has no component " + component + NearOrAll(component, names);
  }
  type = types.Find(component);
  if (!type) return component + " is not a registered component class";
  return "";
}

}  // namespace

// Tells the interface which objects die, so a stale id can say when.
class Automation::Watch final : public WorldSystem {
 public:
  explicit Watch(Automation& a) : a_(a) {}
  void OnObjectDestroyed(GameObject& g) override { a_.OnDestroyed(g); }

 private:
  Automation& a_;
};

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
    std::lock_guard lock(lines_mutex_);
    if (lines_.size() >= kMaxKept) lines_.pop_front();
    lines_.push_back({line, world_.time().frameCount(), world_.time().time()});
  });
  prefs_.SetWriteObserver([this](std::string_view key, const std::optional<Prefs::Value>& value) {
    if (writes_.size() >= kMaxKept) writes_.pop_front();
    writes_.push_back({world_.time().frameCount(), std::string(key), value});
  });
  world_.AddSystem(watch_.get());
}

Automation::~Automation() {
  world_.RemoveSystem(watch_.get());
  prefs_.SetWriteObserver({});
  log_.RemoveSink(sink_);
}

void Automation::OnDestroyed(GameObject& g) {
  if (ids_.empty()) return;
  auto it = ids_.find(g.life());
  if (it == ids_.end()) return;
  handles_[static_cast<size_t>(it->second - 1)].destroyed_frame = world_.time().frameCount();
  ids_.erase(it);
}

int64_t Automation::IdOf(GameObject& g) {
  auto it = ids_.find(g.life());
  if (it != ids_.end()) return it->second;
  handles_.push_back({Ref<GameObject>(&g), -1});
  const auto id = static_cast<int64_t>(handles_.size());
  ids_.emplace(g.life(), id);
  return id;
}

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
    if (bad.kind == JsonReadError::Kind::Syntax) return Fail("not JSON: a command is one JSON object per line");
    return Fail("bad command: " + bad.ToString());
  }
  return Handle(cmd);
}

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

int Automation::Run(std::istream& in, std::ostream& out) {
  int failures = 0;
  std::string line;
  while (!quit_ && std::getline(in, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    const Json answer = Handle(line);
    if (!answer.value("ok", false)) ++failures;
    out << answer.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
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

GameObject* Automation::FindObject(const Json& address, std::string& error) {
  const Json* it = &address;
  GameObject* g = nullptr;
  std::string what;
  if (it->is_object() && it->size() == 1 && it->begin().key() == "id") {
    const Json& id = it->begin().value();
    if (!id.is_number_integer() || id.get<int64_t>() < 1 || id.get<int64_t>() > static_cast<int64_t>(handles_.size())) {
      error = "no object has the id " + id.dump() + " (ids come from find, spawn and create)";
      return nullptr;
    }
    const ObjectHandle& h = handles_[static_cast<size_t>(id.get<int64_t>() - 1)];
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

Json Automation::Step(const Json& cmd) {
  int64_t frames = 1;
  if (cmd.contains("frames")) {
    if (!cmd["frames"].is_number_integer()) return Fail("frames must be a whole number");
    frames = cmd["frames"].get<int64_t>();
    // A step answers only when its frames have run, and nothing can interrupt it: the cap keeps a
    // slip of the finger from hanging the caller for hours. Longer runs take several steps.
    if (frames < 0 || frames > kMaxStepFrames) {
      return Fail("frames must be between 0 and " + std::to_string(kMaxStepFrames) + " (send more steps for longer)");
    }
  }
  if (cmd.contains("dt")) {
    if (!cmd["dt"].is_number()) return Fail("dt must be a number of seconds");
    const double dt = cmd["dt"].get<double>();
    if (!(dt > 0 && dt <= 1)) return Fail("dt must be in (0, 1] seconds");
    clock_.SetDelta(dt);
  }
  for (int64_t i = 0; i < frames; ++i) world_.Frame();
  return Clocks();
}

Json Automation::Clocks() {
  const ar::Time& t = world_.time();
  return Json{{"ok", true},
              {"frame", t.frameCount()},
              {"time", t.time()},
              {"unscaledTime", t.realtimeSinceStartup()},
              {"timeScale", t.timeScale()},
              {"dt", clock_.delta()}};
}

Json Automation::TimeCommand(const Json& cmd) {
  if (cmd.contains("timeScale")) {
    const Json& v = cmd["timeScale"];
    if (!v.is_number() || !(v.get<double>() >= 0 && v.get<double>() <= 100)) {
      return Fail("timeScale must be a number from 0 to 100");
    }
    world_.time().SetTimeScale(v.get<float>());
  }
  return Clocks();
}

Json Automation::Pointer(const Json& cmd) {
  const std::string action = String(cmd, "action");
  if (action != "down" && action != "move" && action != "up") return Fail("pointer action must be down, move or up");
  const bool has_x = cmd.contains("x"), has_y = cmd.contains("y");
  if ((has_x && !cmd["x"].is_number()) || (has_y && !cmd["y"].is_number())) {
    return Fail("pointer x and y are numbers (reference pixels)");
  }
  if (action != "up" && (!has_x || !has_y)) return Fail("pointer " + action + " needs x and y");
  Vec2 p = last_pointer_;
  if (has_x) p.x = cmd["x"].get<float>();
  if (has_y) p.y = cmd["y"].get<float>();
  last_pointer_ = p;
  if (action == "down") input_.PointerDown(p);
  else if (action == "move") input_.PointerMove(p);
  else input_.PointerUp(p);
  return Ok();
}

Json Automation::KeyCommand(const Json& cmd) {
  const std::string action = String(cmd, "action");
  const std::string name = String(cmd, "key");
  const Key key = KeyFromName(name);
  if (key == Key::None) return Fail("unknown key '" + name + "'");
  if (action == "down") input_.KeyDown(key);
  else if (action == "up") input_.KeyUp(key);
  else return Fail("key action must be down or up");
  return Ok();
}

Json Automation::Get(const Json& cmd) {
  std::string error;
  GameObject* g = FindTarget(cmd, error);
  if (!g) return Fail(error);
  const std::string component = String(cmd, "component");
  const std::string field = String(cmd, "field");
  Json value;
  const std::string shown = component.empty() ? "GameObject" : component;
  if (IsBuiltin(shown)) {
    if (field.empty()) {
      Json all = Json::object();
      using Names = std::span<const char* const>;
      const Names names = shown == "GameObject" ? Names(kGameObjectFields) : Names(kTransformFields);
      for (const char* f : names) GetBuiltin(*g, shown, f, all[f]);
      return Json{{"ok", true}, {"value", all}};
    }
    if (GetBuiltin(*g, shown, field, value)) return Json{{"ok", true}, {"value", value}};
    return Fail(NoBuiltinField(shown, field, component.empty()));
  }
  Component* c = nullptr;
  const ComponentType* type = nullptr;
  error = ResolveComponent(*g, assets_.types(), component, c, type);
  if (!error.empty()) return Fail(error);
  if (field.empty()) {
    // The whole component: every registered field by name.
    Json all = Json::object();
    for (const FieldInfo& f : type->fields) all[f.name] = f.get(*c);
    return Json{{"ok", true}, {"value", all}};
  }
  const FieldInfo* info = type->FindField(field);
  if (!info) return Fail(NoField(*type, field));
  return Json{{"ok", true}, {"value", info->get(*c)}};
}

Json Automation::Set(const Json& cmd) {
  std::string error;
  GameObject* g = FindTarget(cmd, error);
  if (!g) return Fail(error);
  const std::string component = String(cmd, "component");
  const std::string field = String(cmd, "field");
  if (field.empty()) return Fail("missing \"field\"");
  if (!cmd.contains("value")) return Fail("missing \"value\"");
  const Json& value = cmd["value"];
  const std::string shown = component.empty() ? "GameObject" : component;
  const std::string builtin = SetBuiltin(*g, shown, field, value);
  if (builtin.empty()) return Ok();
  if (builtin != kUnknownBuiltin) return Fail(shown + "." + field + ": " + builtin);
  if (IsBuiltin(shown)) return Fail(NoBuiltinField(shown, field, component.empty()));
  Component* c = nullptr;
  const ComponentType* type = nullptr;
  error = ResolveComponent(*g, assets_.types(), component, c, type);
  if (!error.empty()) return Fail(error);
  const FieldInfo* info = type->FindField(field);
  if (!info) return Fail(NoField(*type, field));
  SceneContext ctx(world_, assets_);
  if (!info->set(*c, value, ctx, error)) return Fail(component + "." + field + ": " + error);
  return Ok();
}

Json Automation::Call(const Json& cmd) {
  const std::string method = String(cmd, "method");
  if (method.empty()) return Fail("missing \"method\"");
  static const Json kNone = Json::array();
  // "Class.Operation" without an object: one of the toolkit's class-wide operations.
  if (!cmd.contains("object") && method.find('.') != std::string::npos) {
    return CallToolkit(method, cmd.contains("args") ? cmd["args"] : kNone);
  }
  std::string error;
  GameObject* g = FindTarget(cmd, error);
  if (!g) return Fail(error);
  const std::string component = String(cmd, "component");
  Component* c = nullptr;
  const ComponentType* type = nullptr;
  error = ResolveComponent(*g, assets_.types(), component, c, type);
  if (!error.empty()) return Fail(error);
  const MethodInfo* info = type->FindMethod(method);
  if (!info) {
    std::vector<std::string> names;
    for (const MethodInfo& m : type->methods) names.push_back(m.name);
    return Fail(component + " has no operation '" + method + "'" + NearOrAll(method, names));
  }
  static const Json kNoArgs = Json::array();
  const Json& args = cmd.contains("args") ? cmd["args"] : kNoArgs;
  if (!args.is_array()) return Fail("\"args\" must be a list");
  SceneContext ctx(world_, assets_);
  Json result;
  try {
    result = info->call(*c, args, ctx, error);
  } catch (const std::exception& e) {
    // Reported like any script failure, and answered as one.
    log_.Exception(component + "." + method + " on '" + PathOf(*g) + "': " + e.what());
    return Fail(component + "." + method + " failed: " + e.what());
  }
  if (!error.empty()) return Fail(component + "." + method + ": " + error);
  return Json{{"ok", true}, {"value", result}};
}

Json Automation::Find(const Json& cmd) {
  Json found = Json::array();
  if (cmd.contains("tag")) {
    if (!cmd["tag"].is_string()) return Fail("\"tag\" must be a string");
    for (GameObject* g : world_.FindGameObjectsWithTag(cmd["tag"].get<std::string>())) found.push_back(Describe(*g));
  } else if (cmd.contains("name")) {
    if (!cmd["name"].is_string()) return Fail("\"name\" must be a string");
    const std::string wanted = cmd["name"].get<std::string>();
    for (GameObject* g : world_.objects()) {
      if (g && !g->constructing() && !g->destroyPending() && g->name() == wanted) found.push_back(Describe(*g));
    }
  } else {
    return Fail("find needs \"tag\" or \"name\"");
  }
  return Json{{"ok", true}, {"objects", found}};
}

Json Automation::Spawn(const Json& cmd) {
  const std::string path = String(cmd, "template");
  if (path.empty()) return Fail("missing \"template\" (a template asset path such as \"UI/Money_Popup\")");
  Transform* parent = nullptr;
  std::string error;
  if (!ParentOf(cmd, parent, error)) return Fail(error);
  GameObject* g = nullptr;
  if (cmd.contains("position")) {
    Vec3 pos(0);
    if (!ReadVec3(cmd["position"], pos)) return Fail("position must be [x, y, z]");
    g = assets_.Instantiate(world_, path, pos, QuatIdentity(), parent);
  } else {
    // Without a position the template's own root transform applies, local to the parent.
    g = assets_.Instantiate(world_, path, parent);
  }
  if (!g) return Fail("cannot instantiate '" + path + "' (the log says why)");
  return Json{{"ok", true}, {"object", Describe(*g)}};
}

bool Automation::ParentOf(const Json& cmd, Transform*& parent, std::string& error) {
  parent = nullptr;
  auto it = cmd.find("parent");
  if (it == cmd.end() || it->is_null()) return true;
  if (!it->is_string() && !it->is_object()) {
    error = "\"parent\" must be an object's path or one of {\"tag\": ...}, {\"path\": ...}, {\"name\": ...}, {\"id\": ...}";
    return false;
  }
  GameObject* p = FindObject(*it, error);
  if (!p) {
    error = "no parent object: " + error;
    return false;
  }
  parent = &p->transform();
  return true;
}

namespace {

// One typed preference value: a whole number is an int, a number with a point a float, text a
// string; {"int": n}, {"float": x} or {"string": s} says the type outright (Money is a float even
// when it is 100).
std::string ReadPrefValue(const std::string& key, const Json& j, Prefs::Value& out) {
  const std::string where = "'" + key + "': ";
  const Json* v = &j;
  std::string type;
  if (j.is_object()) {
    if (j.size() != 1 || (j.begin().key() != "int" && j.begin().key() != "float" && j.begin().key() != "string")) {
      return where + "a typed value is {\"int\": n}, {\"float\": x} or {\"string\": s}";
    }
    type = j.begin().key();
    v = &j.begin().value();
  } else if (j.is_number_integer()) {
    type = "int";
  } else if (j.is_number_float()) {
    type = "float";
  } else if (j.is_string()) {
    type = "string";
  } else {
    return where + "expected a number, a string or a typed value such as {\"float\": 100}";
  }
  if (type == "string") {
    if (!v->is_string()) return where + "expected a string";
    out = v->get<std::string>();
  } else if (type == "int") {
    const bool whole = v->is_number_integer() || (v->is_number_float() && v->get<double>() == std::trunc(v->get<double>()));
    if (!whole || !(v->get<double>() >= INT32_MIN && v->get<double>() <= INT32_MAX)) {
      return where + "expected an integer from -2147483648 to 2147483647";
    }
    out = static_cast<int32_t>(v->get<int64_t>());
  } else {
    if (!v->is_number() || !(std::fabs(v->get<double>()) <= FLT_MAX)) return where + "expected a number a float can hold";
    out = v->get<float>();
  }
  return "";
}

}  // namespace

namespace {

using PrefValues = std::vector<std::pair<std::string, Prefs::Value>>;

// The typed values of a JSON object of key: value; "" or what is wrong.
std::string ReadPrefs(const Json& keys, PrefValues& out) {
  if (!keys.is_object()) return "the keys must be a JSON object of key: value";
  for (auto it = keys.begin(); it != keys.end(); ++it) {
    if (it.key().empty()) return "a key must not be empty";
    Prefs::Value v;
    if (std::string e = ReadPrefValue(it.key(), it.value(), v); !e.empty()) return e;
    out.emplace_back(it.key(), std::move(v));
  }
  return "";
}

// Clears (when asked), deletes, then sets, all in one batch: all of it lands or none of it.
std::string WritePrefs(Prefs& prefs, bool clear, const std::vector<std::string>& deletes, const PrefValues& values) {
  Prefs::Batch batch(prefs);
  if (clear) prefs.DeleteAll();
  for (const std::string& key : deletes) prefs.DeleteKey(key);
  for (const auto& [key, v] : values) {
    if (const auto* i = std::get_if<int32_t>(&v)) prefs.SetInt(key, *i);
    else if (const auto* f = std::get_if<float>(&v)) prefs.SetFloat(key, *f);
    else prefs.SetString(key, std::get<std::string>(v));
  }
  if (!batch.Commit()) return "the saved preferences could not be written (the log says why)";
  return "";
}

}  // namespace

std::string Automation::ApplyPrefs(Prefs& prefs, const Json& keys, bool replace_all) {
  PrefValues values;
  if (std::string e = ReadPrefs(keys, values); !e.empty()) return e;
  return WritePrefs(prefs, replace_all, {}, values);
}

std::string Automation::LoadPrefsFile(Prefs& prefs, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return path + ": cannot be read";
  std::ostringstream text;
  text << in.rdbuf();
  Json keys;
  JsonReadError bad;
  if (!ReadJson(text.str(), keys, bad)) return path + ": " + bad.ToString();
  if (std::string e = ApplyPrefs(prefs, keys, true); !e.empty()) return path + ": " + e;
  return "";
}

Json Automation::PrefsCommand(const Json& cmd) {
  for (const char* flag : {"clear", "writes", "reload"}) {
    if (cmd.contains(flag) && !cmd[flag].is_boolean()) return Fail(std::string("\"") + flag + "\" must be true or false");
  }
  if (cmd.contains("delete")) {
    const Json& d = cmd["delete"];
    if (!d.is_array()) return Fail("\"delete\" must be a list of keys");
    for (const Json& k : d) {
      if (!k.is_string()) return Fail("\"delete\" must be a list of keys");
    }
  }
  if (cmd.contains("set") && !cmd["set"].is_object()) return Fail("\"set\" must be an object of key: value");
  // Every value is checked before anything is written, so a bad one changes nothing.
  PrefValues values;
  if (cmd.contains("set")) {
    if (std::string e = ReadPrefs(cmd["set"], values); !e.empty()) return Fail("prefs: " + e);
  }
  std::vector<std::string> deletes;
  if (cmd.contains("delete")) {
    for (const Json& k : cmd["delete"]) deletes.push_back(k.get<std::string>());
  }
  if (std::string e = WritePrefs(prefs_, cmd.value("clear", false), deletes, values); !e.empty()) {
    return Fail("prefs: " + e);
  }
  Json answer{{"ok", true}};
  if (cmd.value("reload", false)) {
    const Json reloaded = Reload();
    if (!reloaded.value("ok", false)) return reloaded;
    answer["scene"] = reloaded["scene"];
  }
  Json out = Json::object();
  for (const auto& e : prefs_.All()) {
    std::visit([&](const auto& v) { out[e.key] = v; }, e.value);
  }
  answer["prefs"] = out;
  if (cmd.value("writes", false)) {
    Json writes = Json::array();
    for (const PrefWrite& w : writes_) {
      Json j{{"frame", w.frame}};
      if (w.key.empty() && !w.value) {
        j["cleared"] = true;
      } else {
        j["key"] = w.key;
        if (w.value) {
          j["type"] = PrefTypeName(static_cast<PrefType>(w.value->index()));
          std::visit([&](const auto& v) { j["value"] = v; }, *w.value);
        } else {
          j["deleted"] = true;
        }
      }
      writes.push_back(std::move(j));
    }
    answer["writes"] = std::move(writes);
  }
  return answer;
}

Json Automation::LogLines() {
  std::deque<StampedLine> taken;
  {
    std::lock_guard lock(lines_mutex_);
    taken.swap(lines_);
  }
  Json lines = Json::array();
  for (const auto& l : taken) {
    lines.push_back(Json{{"channel", LogChannelName(l.line.channel)}, {"text", l.line.text}, {"frame", l.frame},
                         {"time", l.time}});
  }
  return Json{{"ok", true}, {"lines", lines}};
}

Json Automation::Click(const Json& cmd) {
  if (!hooks_.click) return Fail("clicking is not available here");
  std::string path = String(cmd, "path");
  if (path.empty() && cmd.contains("object")) {
    std::string error;
    GameObject* g = FindTarget(cmd, error);
    if (!g) return Fail(error);
    path = PathOf(*g);
  }
  if (path.empty()) return Fail("click needs the \"path\" (or \"object\") of an interface element");
  std::string error;
  if (!hooks_.click(world_, path, error)) return Fail(error.empty() ? "cannot click '" + path + "'" : error);
  return Ok();
}

Json Automation::Create(const Json& cmd) {
  std::string name = "GameObject";
  if (cmd.contains("name")) {
    if (!cmd["name"].is_string() || cmd["name"].get<std::string>().empty()) return Fail("\"name\" must be a non-empty string");
    name = cmd["name"].get<std::string>();
  }
  Transform* parent = nullptr;
  std::string error;
  if (!ParentOf(cmd, parent, error)) return Fail(error);
  Vec3 pos(0);
  if (cmd.contains("position") && !ReadVec3(cmd["position"], pos)) return Fail("position must be [x, y, z]");
  GameObject* g = world_.CreateGameObject(name, parent);
  if (cmd.contains("position")) g->transform().SetPosition(pos);
  return Json{{"ok", true}, {"object", Describe(*g)}};
}

Json Automation::AddComponent(const Json& cmd) {
  std::string error;
  GameObject* g = FindTarget(cmd, error);
  if (!g) return Fail(error);
  const std::string component = String(cmd, "component");
  if (component.empty()) return Fail("missing \"component\" (a class name; describe lists them)");
  if (IsBuiltin(component)) return Fail(component + " is on every object already");
  const ComponentType* type = assets_.types().Find(component);
  if (!type) {
    return Fail(component + " is not a registered component class" + DidYouMean(component, assets_.types().Names()));
  }
  const Json none = Json::object();
  const Json& fields = cmd.contains("fields") ? cmd["fields"] : none;
  if (!fields.is_object()) return Fail("\"fields\" must be an object of field: value");
  for (auto it = fields.begin(); it != fields.end(); ++it) {
    if (!type->FindField(it.key())) return Fail(NoField(*type, it.key()));
  }
  // As a script does it: added (it wakes at once), then its fields set, before its first Start.
  Component* c = g->AddComponent(type->create());
  if (!c) return Fail("cannot add " + component + " to '" + PathOf(*g) + "'");
  SceneContext ctx(world_, assets_);
  for (auto it = fields.begin(); it != fields.end(); ++it) {
    if (!type->FindField(it.key())->set(*c, it.value(), ctx, error)) return Fail(component + "." + it.key() + ": " + error);
  }
  return Json{{"ok", true}, {"object", Describe(*g)}};
}

Json Automation::RemoveComponent(const Json& cmd) {
  std::string error;
  GameObject* g = FindTarget(cmd, error);
  if (!g) return Fail(error);
  const std::string component = String(cmd, "component");
  if (IsBuiltin(component)) return Fail(component + " cannot be removed (destroy the object instead)");
  Component* c = nullptr;
  const ComponentType* type = nullptr;
  error = ResolveComponent(*g, assets_.types(), component, c, type);
  if (!error.empty()) return Fail(error);
  world_.Destroy(c);
  return Ok();
}

Json Automation::Destroy(const Json& cmd) {
  std::string error;
  GameObject* g = FindTarget(cmd, error);
  if (!g) return Fail(error);
  if (cmd.contains("immediate") && !cmd["immediate"].is_boolean()) return Fail("\"immediate\" must be true or false");
  if (cmd.value("immediate", false)) world_.DestroyImmediate(g);
  else world_.Destroy(g);
  return Ok();
}

Json Automation::DescribeClass(const Json& cmd) {
  const auto builtin = [](const char* name) {
    Json fs = Json::array();
    using Names = std::span<const char* const>;
    for (const char* f : std::string_view(name) == "GameObject" ? Names(kGameObjectFields) : Names(kTransformFields)) {
      fs.push_back(Json{{"name", f}});
    }
    return Json{{"class", name}, {"builtin", true}, {"fields", fs}, {"operations", Json::array()}};
  };
  const std::string cls = String(cmd, "class");
  if (cls.empty()) {
    Json all = Json::array();
    all.push_back(builtin("GameObject"));
    all.push_back(builtin("Transform"));
    for (const std::string& n : assets_.types().Names()) all.push_back(assets_.types().Find(n)->Describe());
    for (const std::string& n : ToolkitClasses()) all.push_back(DescribeToolkitClass(n));
    return Json{{"ok", true}, {"classes", all}};
  }
  if (IsBuiltin(cls)) return Json{{"ok", true}, {"class", builtin(cls.c_str())}};
  if (const ComponentType* type = assets_.types().Find(cls)) return Json{{"ok", true}, {"class", type->Describe()}};
  if (Json toolkit = DescribeToolkitClass(cls); !toolkit.is_null()) return Json{{"ok", true}, {"class", toolkit}};
  std::vector<std::string> names = assets_.types().Names();
  for (const std::string& n : ToolkitClasses()) names.push_back(n);
  return Fail("no class '" + cls + "'" + DidYouMean(cls, names));
}

Json Automation::CallToolkit(const std::string& method, const Json& args) {
  const ToolkitCall* op = FindToolkitCall(method);
  if (!op) {
    std::vector<std::string> names;
    for (const ToolkitCall& c : ToolkitCalls()) names.push_back(c.name);
    // The same operation on another class first ("Privacy.PrepareSettings" is Lumora's), then
    // names near the whole.
    const std::string op_name = method.substr(method.find('.') + 1);
    std::vector<std::string> near;
    for (const std::string& n : names) {
      if (n.substr(n.find('.') + 1) == op_name) near.push_back(n);
    }
    for (std::string& n : NearNames(method, names)) {
      if (std::find(near.begin(), near.end(), n) == near.end()) near.push_back(std::move(n));
    }
    std::string error = "the toolkit has no operation '" + method + "'";
    if (near.empty()) return Fail(error + NearOrAll(method, names));
    error += " (did you mean ";
    for (size_t i = 0; i < near.size() && i < 5; ++i) error += (i ? ", " : "") + near[i];
    return Fail(error + "?)");
  }
  if (!args.is_array()) return Fail("\"args\" must be a list");
  if (args.size() != op->args.size()) {
    return Fail(method + ": expected " + std::to_string(op->args.size()) + " argument(s)");
  }
  std::string error;
  Json result;
  try {
    result = op->run(args, [this](const std::string& what) { Emit(what); }, error);
  } catch (const std::exception& e) {
    log_.Exception(method + ": " + e.what());
    return Fail(method + " failed: " + e.what());
  }
  if (!error.empty()) return Fail(method + ": " + error);
  return Json{{"ok", true}, {"value", result}};
}

void Automation::Emit(const std::string& what) {
  emitted_.push_back(Json{{"source", "automation"},
                          {"event", what},
                          {"frame", world_.time().frameCount()},
                          {"time", world_.time().time()}});
}

Json Automation::Events(const Json& cmd) {
  if (!hooks_.take_events) return Fail("events are not available here");
  std::string sdk;
  if (cmd.contains("sdk")) {
    if (!cmd["sdk"].is_string()) return Fail("\"sdk\" must be a string");
    sdk = cmd["sdk"].get<std::string>();
  }
  Json all = hooks_.take_events();
  for (Json& r : activity_->Take()) all.push_back(std::move(r));
  for (Json& r : emitted_) all.push_back(std::move(r));
  emitted_.clear();
  std::stable_sort(all.begin(), all.end(),
                   [](const Json& a, const Json& b) { return a.value("time", 0.0) < b.value("time", 0.0); });
  if (sdk.empty()) return Json{{"ok", true}, {"events", all}};
  // One SDK: its traffic, and for analytics and attribution their records too.
  Json some = Json::array();
  for (Json& e : all) {
    if (e.value("sdk", "") == sdk || e.value("source", "") == sdk) some.push_back(std::move(e));
  }
  return Json{{"ok", true}, {"events", some}};
}

Json Automation::Reload() {
  const std::string scene = world_.activeSceneName();
  if (scene.empty()) return Fail("no scene is loaded");
  if (!world_.LoadSceneNow(scene)) return Fail("reloading '" + scene + "' failed (the log says why)");
  return Json{{"ok", true}, {"scene", scene}};
}

Json Automation::Dispatch(const Json& cmd) {
  if (!cmd.contains("cmd")) return Fail("missing \"cmd\"");
  if (!cmd["cmd"].is_string()) return Fail("\"cmd\" must be a string");
  const std::string name = cmd["cmd"].get<std::string>();
  for (const char* key : kTextKeys) {
    auto it = cmd.find(key);
    if (it != cmd.end() && !it->is_string()) return Fail(std::string("\"") + key + "\" must be a string");
  }
  if (name == "step") return Step(cmd);
  if (name == "pointer") return Pointer(cmd);
  if (name == "key") return KeyCommand(cmd);
  if (name == "type") {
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
    quit_ = true;
    return Ok();
  }
  return Fail("unknown command '" + name + "'" + NearOrAll(name, kCommands));
}

}  // namespace ar::app
