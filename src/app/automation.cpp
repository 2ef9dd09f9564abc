#include "app/automation.h"

#include <array>
#include <cfloat>
#include <cmath>
#include <istream>
#include <ostream>
#include <span>
#include <variant>
#include <vector>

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

Json Describe(const GameObject& g) {
  const Vec3 p = g.transform().position();
  return Json{{"path", PathOf(g)},
              {"name", g.name()},
              {"tag", g.tag()},
              {"active", g.activeInHierarchy()},
              {"position", Json::array({p.x, p.y, p.z})}};
}

Json Vec(const Vec3& v) { return Json::array({v.x, v.y, v.z}); }

bool ReadVec3(const Json& j, Vec3& v) {
  if (!j.is_array() || j.size() != 3) return false;
  for (size_t i = 0; i < 3; ++i) {
    if (!j[i].is_number()) return false;
    v[static_cast<int>(i)] = j[i].get<float>();
  }
  return true;
}

// The string at `key`, or "" when it is missing (Dispatch has refused any that is not a string).
std::string String(const Json& cmd, const char* key) {
  auto it = cmd.find(key);
  return it != cmd.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The keys that every command reads as text. One of another type is refused up front, rather
// than read as missing: a numeric "field" would otherwise answer the whole component.
constexpr std::array<const char*, 9> kTextKeys = {"action", "key",    "text",     "path",  "component",
                                                  "field",  "method", "template", "parent"};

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
  std::string error = component + " has no field '" + field + "'";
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
  if (!c) return "'" + PathOf(g) + "' has no component " + component;
  type = types.Find(component);
  if (!type) return component + " is not a registered component class";
  return "";
}

}  // namespace

Automation::Automation(World& world, AssetStore& assets, Prefs& prefs, Log& log, FixedClock& clock,
                       ScriptedInput& input, Hooks hooks)
    : world_(world),
      assets_(assets),
      prefs_(prefs),
      log_(log),
      clock_(clock),
      input_(input),
      hooks_(std::move(hooks)),
      capture_(std::make_unique<CaptureSink>(log)) {}

Automation::~Automation() = default;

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

GameObject* Automation::FindTarget(const Json& cmd, std::string& error) const {
  auto it = cmd.find("object");
  if (it == cmd.end()) {
    error = "missing \"object\" (a path, or {\"tag\": ...}, {\"path\": ...} or {\"name\": ...})";
    return nullptr;
  }
  GameObject* g = nullptr;
  std::string what;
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
      error = "\"object\" takes {\"tag\": ...}, {\"path\": ...} or {\"name\": ...}, not \"" + key + "\"";
      return nullptr;
    }
  } else {
    error = "\"object\" must be a path or one of {\"tag\": ...}, {\"path\": ...}, {\"name\": ...}";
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
  return Json{{"ok", true}, {"frame", world_.time().frameCount()}, {"time", world_.time().time()}};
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
  if (!info) return Fail(component + " has no field '" + field + "'");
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
  if (!info) return Fail(component + " has no field '" + field + "'");
  SceneContext ctx(world_, assets_);
  if (!info->set(*c, value, ctx, error)) return Fail(component + "." + field + ": " + error);
  return Ok();
}

Json Automation::Call(const Json& cmd) {
  std::string error;
  GameObject* g = FindTarget(cmd, error);
  if (!g) return Fail(error);
  const std::string component = String(cmd, "component");
  const std::string method = String(cmd, "method");
  if (method.empty()) return Fail("missing \"method\"");
  Component* c = nullptr;
  const ComponentType* type = nullptr;
  error = ResolveComponent(*g, assets_.types(), component, c, type);
  if (!error.empty()) return Fail(error);
  const MethodInfo* info = type->FindMethod(method);
  if (!info) return Fail(component + " has no operation '" + method + "'");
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
  if (cmd.contains("parent")) {
    const std::string parent_path = String(cmd, "parent");
    GameObject* p = parent_path.empty() ? nullptr : Resolve(world_, parent_path);
    if (!p) return Fail("no parent object '" + parent_path + "'");
    parent = &p->transform();
  }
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

Json Automation::PrefsDump() {
  Json out = Json::object();
  for (const auto& e : prefs_.All()) {
    std::visit([&](const auto& v) { out[e.key] = v; }, e.value);
  }
  return Json{{"ok", true}, {"prefs", out}};
}

Json Automation::LogLines() {
  Json lines = Json::array();
  for (const auto& l : capture_->Take()) {
    lines.push_back(Json{{"channel", LogChannelName(l.channel)}, {"text", l.text}});
  }
  return Json{{"ok", true}, {"lines", lines}};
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
  if (name == "click") {
    if (!hooks_.click) return Fail("clicking is not available here");
    const std::string path = String(cmd, "path");
    if (path.empty()) return Fail("click needs the \"path\" of an interface element");
    std::string error;
    if (!hooks_.click(world_, path, error)) return Fail(error.empty() ? "cannot click '" + path + "'" : error);
    return Ok();
  }
  if (name == "get") return Get(cmd);
  if (name == "set") return Set(cmd);
  if (name == "call") return Call(cmd);
  if (name == "find") return Find(cmd);
  if (name == "spawn") return Spawn(cmd);
  if (name == "prefs") return PrefsDump();
  if (name == "log") return LogLines();
  if (name == "events") {
    if (!hooks_.take_events) return Fail("events are not available here");
    return Json{{"ok", true}, {"events", hooks_.take_events()}};
  }
  if (name == "reload") return Reload();
  if (name == "quit") {
    quit_ = true;
    return Ok();
  }
  return Fail("unknown command '" + name + "'");
}

}  // namespace ar::app
