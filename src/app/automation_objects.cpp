// Automation commands on objects, their fields and the classes: get, set, call, find, spawn,
// create, add, remove, destroy and describe.
#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "app/automation.h"
#include "app/automation_internal.h"
#include "app/toolkit_calls.h"
#include "engine/json_read.h"

namespace ar::app {

using namespace automation_detail;

namespace {

// Field references written by automation name objects of the live scene.
class SceneContext final : public FieldContext {
 public:
  // Only borrows the world and the assets. Set, Call and AddComponent each build one on the stack
  // for a single command, so it must not be kept beyond that.
  SceneContext(World& world, AssetStore& assets) : world_(world), assets_(assets) {}
  // Goes through the same Resolve as the rest of the interface, so a path in a field's value is
  // read by the same rules as a path that addresses an object.
  GameObject* ResolveObject(std::string_view path) override { return Resolve(world_, path); }
  AssetStore* assets() override { return &assets_; }
  World* world() override { return &world_; }

 private:
  World& world_;
  AssetStore& assets_;
};

Json Vec(const Vec3& v) { return Json::array({v.x, v.y, v.z}); }

// The error text Get, Set and AddComponent share for a registered class. It offers near names or
// the full list, so a caller can correct a misspelt field from the answer alone.
std::string NoField(const ComponentType& type, const std::string& field) {
  std::vector<std::string> names;
  for (const FieldInfo& f : type.fields) names.push_back(f.name);
  return type.name + " has no field '" + field + "'" + NearOrAll(field, names);
}

// Every object has two pseudo-components besides its registered ones: "GameObject" (name, tag,
// layer, active flags) and "Transform" (positions, rotations in Euler degrees, scales). These are
// the fields a whole-component `get` answers; the aliases are left out.
constexpr std::array<const char*, 7> kGameObjectFields = {"name",      "tag",  "layer", "active", "activeInHierarchy",
                                                          "childCount", "components"};
// Every name in these two tables must also be one GetBuiltin knows: the whole-component `get`
// ignores its result, so a name it did not know would be answered as null.
constexpr std::array<const char*, 6> kTransformFields = {"position",   "localPosition", "rotation", "localRotation",
                                                         "localScale", "lossyScale"};

// The match is exact, including case. These two names are kept away from the registry lookups,
// which deal in components held by the object.
bool IsBuiltin(const std::string& component) { return component == "GameObject" || component == "Transform"; }

// Returns false and leaves `out` alone when the component or the field is not a built-in one; the
// caller words the error. A layer is answered by name, the same form SetBuiltin takes, so a value
// read here can be written back.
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
      // Made an array first, so an object without registered components answers [] and not null.
      out = Json::array();
      for (const auto& c : g.components()) out.push_back(c->TypeName());
    } else return false;
    return true;
  }
  if (component == "Transform") {
    // Names without "local" read the transform's own world-side accessors. "rotation" is another
    // spelling of "eulerAngles" and gives three numbers, not a quaternion.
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

// A mark SetBuiltin returns for "not mine". The empty string already means success and other text
// is an error to show, so this value must stay different from every message and must not reach an
// answer. The callers compare it as a std::string, by content and not by pointer.
constexpr const char* kUnknownBuiltin = "\x01";

// Get and Set fall back to GameObject when "component" is missing, so asking for a script's field
// without naming the script ends here. The closing hint is for that case: {"field": "speed"} alone
// complains about GameObject and then asks for the component.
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
      // The type is checked before each get<>(), which would throw on a value of another type.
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
      // A negative index means that no layer has this name, and it must not reach SetLayer.
      if (layer < 0) return "unknown layer '" + value.get<std::string>() + "'";
      g.SetLayer(layer);
    } else if (field == "activeInHierarchy" || field == "childCount" || field == "components") {
      // Told apart from an unknown field, so the caller learns that the name is right but cannot
      // be written.
      return "'" + field + "' is read-only";
    } else {
      return kUnknownBuiltin;
    }
    return "";
  }
  if (component == "Transform") {
    if (field == "lossyScale") return "'lossyScale' is read-only";
    Vec3 v;
    // The name is settled before the value is read, so an unknown field is reported as such and
    // not as a badly shaped vector. The last branch below relies on this list: whatever is not
    // matched earlier is taken as the local scale, so a name added here needs its own branch
    // there.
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
  // Reached for any component other than the two built-in ones; Set then goes on to the registry.
  return kUnknownBuiltin;
}

// The component named `component` on `g` and its registered type; an error when either is
// missing.
std::string ResolveComponent(GameObject& g, const TypeRegistry& types, const std::string& component, Component*& c,
                             const ComponentType*& type) {
  // The checks run from the command to the object to the registry, so the error names the first
  // thing missing. `c` and `type` may be used only when "" comes back: on an error `c` can be null
  // and `type` is left as the caller set it.
  if (component.empty()) return "missing \"component\"";
  c = g.GetComponentByName(component);
  if (!c) {
    std::vector<std::string> names;
    for (const auto& on : g.components()) names.push_back(on->TypeName());
    return "'" + PathOf(g) + "' has no component " + component + NearOrAll(component, names);
  }
  type = types.Find(component);
  // Being on the object is not enough: fields and operations are reached through the registered
  // type, so a component whose class is not registered cannot be used.
  if (!type) return component + " is not a registered component class";
  return "";
}

}  // namespace

// A missing "component" means GameObject, and a missing "field" means the whole component.
// Built-in names are answered first from the tables above; the others go through ResolveComponent
// and the registered fields' getters.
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
      // Indexing `all` creates the entry, which GetBuiltin then fills in place.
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

// SetBuiltin is tried first and has three outcomes: "" is done, a message is a refusal, and
// kUnknownBuiltin sends the command on to the registered components.
Json Automation::Set(const Json& cmd) {
  std::string error;
  GameObject* g = FindTarget(cmd, error);
  if (!g) return Fail(error);
  const std::string component = String(cmd, "component");
  const std::string field = String(cmd, "field");
  if (field.empty()) return Fail("missing \"field\"");
  // Only the presence of "value" is tested. An explicit null counts as given and is left for the
  // field's own setter to judge.
  if (!cmd.contains("value")) return Fail("missing \"value\"");
  const Json& value = cmd["value"];
  const std::string shown = component.empty() ? "GameObject" : component;
  const std::string builtin = SetBuiltin(*g, shown, field, value);
  if (builtin.empty()) return Ok();
  if (builtin != kUnknownBuiltin) return Fail(shown + "." + field + ": " + builtin);
  // The mark together with a built-in component means a field name that neither table nor alias
  // covers, so the registry is not asked.
  if (IsBuiltin(shown)) return Fail(NoBuiltinField(shown, field, component.empty()));
  Component* c = nullptr;
  const ComponentType* type = nullptr;
  error = ResolveComponent(*g, assets_.types(), component, c, type);
  if (!error.empty()) return Fail(error);
  const FieldInfo* info = type->FindField(field);
  if (!info) return Fail(NoField(*type, field));
  SceneContext ctx(world_, assets_);
  // The setter converts the JSON itself and uses `ctx` to turn paths into live objects. It says
  // what is wrong through `error`, which was empty until now.
  if (!info->set(*c, value, ctx, error)) return Fail(component + "." + field + ": " + error);
  return Ok();
}

// A method takes one of two routes. With a dot and no "object", as in "Class.Operation", it goes
// to the toolkit; otherwise it is looked up on a component of the addressed object.
Json Automation::Call(const Json& cmd) {
  const std::string method = String(cmd, "method");
  if (method.empty()) return Fail("missing \"method\"");
  static const Json kNone = Json::array();
  // "Class.Operation" without an object: one of the toolkit's class-wide operations.
  if (!cmd.contains("object") && method.find('.') != std::string::npos) {
    // "args" is passed on here without the list check made below for component operations. The key
    // is tested with contains first because indexing a const object by a missing key is undefined.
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
  // Static, so that the reference `args` below always has something living to bind to when the
  // command gives no arguments.
  static const Json kNoArgs = Json::array();
  const Json& args = cmd.contains("args") ? cmd["args"] : kNoArgs;
  if (!args.is_array()) return Fail("\"args\" must be a list");
  SceneContext ctx(world_, assets_);
  Json result;
  try {
    // An operation can fail in two ways: by filling `error`, which is only answered, or by
    // throwing, which is logged as well.
    result = info->call(*c, args, ctx, error);
  } catch (const std::exception& e) {
    // Reported like any script failure, and answered as one.
    log_.Exception(component + "." + method + " on '" + PathOf(*g) + "': " + e.what());
    return Fail(component + "." + method + " failed: " + e.what());
  }
  // Checked before the result is used: with an error set, whatever the operation returned is
  // dropped.
  if (!error.empty()) return Fail(component + "." + method + ": " + error);
  return Json{{"ok", true}, {"value", result}};
}

// "tag" wins when both keys are given. No match is not an error: the answer is ok with an empty
// list, unlike commands that need one target.
Json Automation::Find(const Json& cmd) {
  Json found = Json::array();
  if (cmd.contains("tag")) {
    if (!cmd["tag"].is_string()) return Fail("\"tag\" must be a string");
    for (GameObject* g : world_.FindGameObjectsWithTag(cmd["tag"].get<std::string>())) found.push_back(Describe(*g));
  } else if (cmd.contains("name")) {
    if (!cmd["name"].is_string()) return Fail("\"name\" must be a string");
    const std::string wanted = cmd["name"].get<std::string>();
    for (GameObject* g : world_.objects()) {
      // The world's list can hold empty slots, objects still being built and objects already
      // marked for destruction, and all of these are passed over. Inactive objects are kept, since
      // activity is not tested.
      if (g && !g->constructing() && !g->destroyPending() && g->name() == wanted) found.push_back(Describe(*g));
    }
  } else {
    return Fail("find needs \"tag\" or \"name\"");
  }
  return Json{{"ok", true}, {"objects", found}};
}

// The parent and the position are both checked before anything is instantiated, so a refused
// command adds no object to the scene.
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
    // With a position the root is given an identity rotation along with it, so a caller who wants
    // another rotation sets it afterwards.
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
  // An explicit null means the same as leaving "parent" out: success with no parent. Callers must
  // therefore go by the returned bool and not by whether `parent` is null.
  if (it == cmd.end() || it->is_null()) return true;
  // Refuses numbers, lists and the like here, so FindObject gets only a string or an object.
  if (!it->is_string() && !it->is_object()) {
    error = "\"parent\" must be an object's path or one of {\"tag\": ...}, {\"path\": ...}, {\"name\": ...}, {\"id\": ...}";
    return false;
  }
  GameObject* p = FindObject(*it, error);
  if (!p) {
    // The prefix tells the caller that the parent's address failed, not the main object's.
    error = "no parent object: " + error;
    return false;
  }
  parent = &p->transform();
  return true;
}

// Without "name" the object is called "GameObject", but a name that is given must not be empty. As
// in Spawn, all arguments are checked before the object is made.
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
  // Set after parenting and through SetPosition, so the numbers mean a world position even under a
  // parent. Under an unrotated, unscaled parent at x = 10, a position of [1, 0, 0] gives a local x
  // of -9.
  if (cmd.contains("position")) g->transform().SetPosition(pos);
  return Json{{"ok", true}, {"object", Describe(*g)}};
}

// Works in two passes over "fields": all names are checked before the component is added, and the
// values are set after it. A misspelt field name therefore leaves the object without the new
// component.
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
  // Must outlive `fields`, which refers to it when the command gives none; the loops below then do
  // nothing.
  const Json none = Json::object();
  const Json& fields = cmd.contains("fields") ? cmd["fields"] : none;
  if (!fields.is_object()) return Fail("\"fields\" must be an object of field: value");
  for (auto it = fields.begin(); it != fields.end(); ++it) {
    if (!type->FindField(it.key())) return Fail(NoField(*type, it.key()));
  }
  // As a script does it: added (it wakes at once), then its fields set, before its first Start.
  Component* c = g->AddComponent(type->create());
  // The object may turn the component down, and then there is nothing to set fields on.
  if (!c) return Fail("cannot add " + component + " to '" + PathOf(*g) + "'");
  SceneContext ctx(world_, assets_);
  for (auto it = fields.begin(); it != fields.end(); ++it) {
    // FindField is used here without a null check because the first pass has already found every
    // key.
    if (!type->FindField(it.key())->set(*c, it.value(), ctx, error)) return Fail(component + "." + it.key() + ": " + error);
  }
  return Json{{"ok", true}, {"object", Describe(*g)}};
}

Json Automation::RemoveComponent(const Json& cmd) {
  std::string error;
  GameObject* g = FindTarget(cmd, error);
  if (!g) return Fail(error);
  const std::string component = String(cmd, "component");
  // Refused before the lookup, because ResolveComponent would only say that the object has no such
  // component. An empty name passes this test and is reported there as missing.
  if (IsBuiltin(component)) return Fail(component + " cannot be removed (destroy the object instead)");
  Component* c = nullptr;
  const ComponentType* type = nullptr;
  error = ResolveComponent(*g, assets_.types(), component, c, type);
  if (!error.empty()) return Fail(error);
  // Goes through the world, as destroying an object does, and not through the object's own
  // component list.
  world_.Destroy(c);
  return Ok();
}

Json Automation::Destroy(const Json& cmd) {
  std::string error;
  GameObject* g = FindTarget(cmd, error);
  if (!g) return Fail(error);
  // Checked first because value() throws when the key is there with a type that does not convert.
  if (cmd.contains("immediate") && !cmd["immediate"].is_boolean()) return Fail("\"immediate\" must be true or false");
  // Without "immediate" the object goes through the ordinary Destroy. After either call `g` must
  // not be used again here, so the answer is a bare ok without a description.
  if (cmd.value("immediate", false)) world_.DestroyImmediate(g);
  else world_.Destroy(g);
  return Ok();
}

Json Automation::DescribeClass(const Json& cmd) {
  // Builds an entry for the two built-in names, which have no registered type to describe them.
  // Fields come from the same tables a whole-component `get` uses, so the aliases do not appear,
  // and the list of operations is empty.
  const auto builtin = [](const char* name) {
    Json fs = Json::array();
    using Names = std::span<const char* const>;
    for (const char* f : std::string_view(name) == "GameObject" ? Names(kGameObjectFields) : Names(kTransformFields)) {
      fs.push_back(Json{{"name", f}});
    }
    return Json{{"class", name}, {"builtin", true}, {"fields", fs}, {"operations", Json::array()}};
  };
  // Without "class" every class is listed: the two built-in ones, the registered ones, then the
  // toolkit's.
  const std::string cls = String(cmd, "class");
  if (cls.empty()) {
    Json all = Json::array();
    all.push_back(builtin("GameObject"));
    all.push_back(builtin("Transform"));
    // Find is dereferenced unchecked because the names come from the same registry.
    for (const std::string& n : assets_.types().Names()) all.push_back(assets_.types().Find(n)->Describe());
    for (const std::string& n : ToolkitClasses()) all.push_back(DescribeToolkitClass(n));
    return Json{{"ok", true}, {"classes", all}};
  }
  // One name is looked up in the same order as the full list, and the first match answers, so a
  // registered class hides a toolkit class of the same name.
  if (IsBuiltin(cls)) return Json{{"ok", true}, {"class", builtin(cls.c_str())}};
  if (const ComponentType* type = assets_.types().Find(cls)) return Json{{"ok", true}, {"class", type->Describe()}};
  // A null description is how the toolkit says that it has no such class.
  if (Json toolkit = DescribeToolkitClass(cls); !toolkit.is_null()) return Json{{"ok", true}, {"class", toolkit}};
  // Suggestions are drawn from registered and toolkit names together, since the caller need not
  // know which side a class is on.
  std::vector<std::string> names = assets_.types().Names();
  for (const std::string& n : ToolkitClasses()) names.push_back(n);
  return Fail("no class '" + cls + "'" + DidYouMean(cls, names));
}

}  // namespace ar::app
