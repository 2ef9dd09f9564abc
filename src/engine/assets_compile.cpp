// The template compiler: a template or scene asset is read once into its compiled form
// (structure, component types, field names, nested templates), which is then built as often as it
// is instantiated.
// Depends on: assets_internal.h, reflect.h, project_settings.h, json_read.h. Main thread only.
// Must never crash on a broken asset: every fault is a problem naming the file and the pointer.
#include <algorithm>
#include <set>

#include "engine/assets.h"
#include "engine/assets_internal.h"
#include "engine/json_read.h"

namespace ar {

namespace {

using assets_detail::At;
using assets_detail::kSceneType;
using assets_detail::kTemplateType;
using assets_detail::NormalizePath;
using assets_detail::StripJson;
using detail::ComponentSpec;
using detail::FieldOverride;
using detail::FieldSpec;
using detail::TemplateBody;
using detail::TemplateNode;

// Deeper than this is a broken (or hostile) file, not a real hierarchy; the builder recurses.
constexpr int kMaxObjectDepth = 64;
// Compared with the number of templates open on compiling_: with 16 in progress, the innermost may
// not nest another.
constexpr size_t kMaxTemplateNesting = 16;

std::string FieldNames(const ComponentType& type) {
  std::string out;
  for (const auto& f : type.fields) out += (out.empty() ? "" : ", ") + f.name;
  return out.empty() ? "it has no fields" : "its fields: " + out;
}

// The index from must be valid. With three problems and from 0 the result is the first one's text
// plus " (and 2 more)".
std::string FirstProblem(const std::vector<AssetProblem>& problems, size_t from) {
  std::string out = problems[from].ToString();
  if (problems.size() - from > 1) out += " (and " + std::to_string(problems.size() - from - 1) + " more)";
  return out;
}

// "Cart/Products/Shelf.Product_Shelf" -> object path, component, field. False when malformed.
bool SplitOverrideKey(std::string_view key, std::string& path, std::string& component, std::string& field) {
  // The last slash ends the object path and the first dot after it ends the component, so object
  // names may contain dots. The sample gives "Cart/Products", "Shelf" and "Product_Shelf"; without
  // a slash the path is empty, which means the root.
  const size_t slash = key.rfind('/');
  const std::string_view tail = slash == std::string_view::npos ? key : key.substr(slash + 1);
  path = slash == std::string_view::npos ? std::string() : std::string(key.substr(0, slash));
  const size_t dot = tail.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == tail.size()) return false;
  component = std::string(tail.substr(0, dot));
  field = std::string(tail.substr(dot + 1));
  return true;
}

// The member `key` of the object `j`, or null: one look-up where contains() and [] take two.
const Json* Member(const Json& j, std::string_view key) {
  const auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

}  // namespace

// ---- compiling templates and scenes ----

struct AssetStore::Compiler {
  AssetStore& store;
  const std::string& file;
  // May hold entries from before this compile. The compile functions compare its size before and
  // after to judge the asset, so a fault that is not added here would let a broken asset through.
  std::vector<AssetProblem>& problems;

  void Add(const std::string& pointer, std::string reason) { problems.push_back({file, pointer, std::move(reason)}); }

  // Fills node from one JSON object and then its children, going on past most faults to report
  // many in one run. An early return leaves the node half filled, which is acceptable because an
  // added problem makes the caller drop the whole body.
  void Node(const Json& j, const std::string& ptr, TemplateNode& node, int depth) {
    node.pointer = ptr;
    if (!j.is_object()) {
      Add(ptr, "expected an object");
      return;
    }
    // The root has depth 0, so depth 64 is still accepted. Checking before the children are read
    // bounds this recursion as well as the builder's.
    if (depth > kMaxObjectDepth) {
      Add(ptr, "objects nested more than " + std::to_string(kMaxObjectDepth) + " deep");
      return;
    }
    // Presence alone decides, whatever the value: {"template": 5} is treated as nested, and Nested
    // then reports the wrong type.
    const bool nested = Member(j, "template") != nullptr;
    for (const auto& [key, value] : j.items()) {
      static const std::set<std::string, std::less<>> kCommon{"name", "tag",      "layer", "active",
                                                              "position", "rotation", "scale"};
      if (kCommon.count(key)) continue;
      if (nested && (key == "template" || key == "fields")) continue;
      if (!nested && (key == "components" || key == "children")) continue;
      if (nested && (key == "components" || key == "children")) {
        Add(At(ptr, key), "a nested template cannot add " + key + "; change the template itself");
      } else {
        Add(At(ptr, key), nested ? "unknown key (a nested template takes template, fields, name, tag, layer, "
                                   "active, position, rotation, scale)"
                                 : "unknown key (an object takes name, tag, layer, active, position, rotation, "
                                   "scale, components, children)");
      }
    }

    if (const Json* name_member = Member(j, "name")) {
      const Json& name = *name_member;
      if (!name.is_string() || name.get_ref<const std::string&>().empty()) {
        Add(At(ptr, "name"), "expected a non-empty string");
      } else if (name.get_ref<const std::string&>().find('/') != std::string::npos) {
        Add(At(ptr, "name"), "a name cannot contain '/': reference paths are made of names");
      } else {
        node.name = name.get<std::string>();
      }
    } else if (!nested) {
      // A nested node may omit the name and keep the one its template gives. For other nodes this
      // check is what lets the builder use node.name without asking.
      Add(ptr, "missing \"name\"");
    }
    if (const Json* tag_member = Member(j, "tag")) {
      const Json& tag = *tag_member;
      if (!tag.is_string()) {
        Add(At(ptr, "tag"), "expected a tag name (a string)");
      } else {
        const std::string& t = tag.get_ref<const std::string&>();
        // Without the settings no tag can be judged; their own fault is reported where they load.
        const ProjectSettings* settings = store.projectSettings();
        if (settings && !settings->HasTag(t)) {
          Add(At(ptr, "tag"), "tag '" + t + "' is not declared in ProjectSettings.json");
        } else {
          node.tag = t;
        }
      }
    }
    if (const Json* layer_member = Member(j, "layer")) {
      const Json& layer = *layer_member;
      if (!layer.is_string() || layer.get_ref<const std::string&>().empty()) {
        Add(At(ptr, "layer"), "expected a layer name (a string)");
      } else {
        // Just the form is checked here; whether the layer exists is decided by the builder, which
        // asks the world for its number.
        node.layer = layer.get<std::string>();
      }
    }
    if (const Json* active = Member(j, "active")) {
      if (!active->is_boolean()) {
        Add(At(ptr, "active"), "expected true or false");
      } else {
        node.active = active->get<bool>();
      }
    }
    // Each pair ties a key to the optional in node that it fills. A malformed vector leaves its
    // slot empty.
    for (auto [key, slot] : {std::pair{"position", &node.position}, std::pair{"rotation", &node.rotation},
                             std::pair{"scale", &node.scale}}) {
      const Json* member = Member(j, key);
      if (!member) continue;
      Vec3 v;
      if (!ReadVec3(*member, v)) {
        Add(At(ptr, key), std::string(key) == "rotation" ? "expected Euler degrees [x, y, z]" : "expected [x, y, z]");
      } else {
        *slot = v;
      }
    }

    if (nested) {
      Nested(j, ptr, node);
      return;
    }
    if (const Json* components = Member(j, "components")) {
      const Json& list = *components;
      const std::string base = At(ptr, "components");
      if (!list.is_array()) {
        Add(base, "expected a list of components");
      } else {
        for (size_t i = 0; i < list.size(); ++i) Component(list[i], At(base, i), node);
      }
    }
    if (const Json* children = Member(j, "children")) {
      const Json& list = *children;
      const std::string base = At(ptr, "children");
      if (!list.is_array()) {
        Add(base, "expected a list of objects");
      } else {
        // Sized once before the recursion, so the reference handed to each call stays valid;
        // growing the list child by child could move nodes already filled.
        node.children.resize(list.size());
        for (size_t i = 0; i < list.size(); ++i) Node(list[i], At(base, i), node.children[i], depth + 1);
      }
    }
  }

  void Component(const Json& j, const std::string& ptr, TemplateNode& node) {
    if (!j.is_object()) {
      Add(ptr, "expected a component {\"type\": \"ClassName\", <field>: <value>...}");
      return;
    }
    const Json* type_member = Member(j, "type");
    if (!type_member || !type_member->is_string()) {
      Add(At(ptr, "type"), "expected the component's class name");
      return;
    }
    const std::string& name = type_member->get_ref<const std::string&>();
    // Compiled entries keep pointers to this type and its fields, so registered types must stay in
    // place as long as compiled templates are in use.
    const ComponentType* type = store.types_.Find(name);
    if (!type) {
      Add(At(ptr, "type"), "unknown component type '" + name + "'");
      return;
    }
    for (const auto& [key, value] : j.items()) {
      if (key != "type" && key != "fields" && !type->FindField(key)) {
        Add(At(ptr, key), "unknown field '" + key + "' of " + name + " (" + FieldNames(*type) + ")");
      }
    }
    // A field named like one of the entry's own keys (an Image's "type") is written inside
    // "fields": {...}; any other field may be written there too.
    const Json* boxed = nullptr;
    const std::string bptr = At(ptr, "fields");
    if ((boxed = Member(j, "fields"))) {
      if (!boxed->is_object()) {
        Add(bptr, "expected {\"<field>\": value, ...}");
        // From here on a malformed box counts as absent, so the rest of the component is still
        // checked.
        boxed = nullptr;
      } else {
        for (const auto& [key, value] : boxed->items()) {
          if (!type->FindField(key)) {
            Add(At(bptr, key), "unknown field '" + key + "' of " + name + " (" + FieldNames(*type) + ")");
          } else if (key != "type" && key != "fields" && j.contains(key)) {
            Add(At(bptr, key), "field '" + key + "' is also set outside \"fields\"");
          }
        }
      }
    }
    ComponentSpec entry;
    entry.type = type;
    // Each key present is one registered field: at most that many entries.
    entry.fields.reserve(j.size() + (boxed ? boxed->size() : 0));
    // Walks the registered fields and not the JSON keys, so the builder sets fields in
    // registration order, however the file orders them. A field the file leaves out gets no entry
    // and is not touched by the builder.
    for (const auto& field : type->fields) {
      const Json* own = field.name != "type" && field.name != "fields" ? Member(j, field.name) : nullptr;
      if (own) {
        entry.fields.push_back({&field, *own, At(ptr, field.name)});
      } else if (const Json* in_box = boxed ? Member(*boxed, field.name) : nullptr) {
        entry.fields.push_back({&field, *in_box, At(bptr, field.name)});
      }
    }
    node.components.push_back(std::move(entry));
  }

  // Form, cycle and depth are checked before the named template is compiled, so a cycle is caught
  // before it can recurse. Overrides come last, since without a usable template they have nothing
  // to apply to.
  void Nested(const Json& j, const std::string& ptr, TemplateNode& node) {
    const std::string tptr = At(ptr, "template");
    const Json& ref = j["template"];
    std::string path, err;
    if (!ref.is_string()) {
      Add(tptr, "expected the resource path of a template");
      return;
    }
    if (!NormalizePath(ref.get_ref<const std::string&>(), path, err)) {
      Add(tptr, err);
      return;
    }
    // Brought to the form in which compiling_ holds paths, so "Props/Crate.json" and "Props/Crate"
    // count as the same template in the cycle check.
    path = StripJson(path);
    auto& chain = store.compiling_;
    if (std::find(chain.begin(), chain.end(), path) != chain.end()) {
      std::string cycle;
      // The chain runs from the outermost template to the innermost. With X, A and B open and B
      // nesting A, the text starts at A and reads "A -> B -> A"; X is not part of the cycle.
      for (auto it = std::find(chain.begin(), chain.end(), path); it != chain.end(); ++it) cycle += *it + " -> ";
      Add(tptr, "nested templates form a cycle: " + cycle + path);
      return;
    }
    if (chain.size() >= kMaxTemplateNesting) {
      Add(tptr, "templates nested more than " + std::to_string(kMaxTemplateNesting) + " deep");
      return;
    }
    // The nested template's faults go into a list of their own. This file reports one problem at
    // its own pointer, quoting the first of them, and that entry makes this file fail too.
    std::vector<AssetProblem> inner;
    node.nested = store.CompileTemplate(path, inner);
    if (!node.nested) {
      Add(tptr, "template '" + path + "' cannot be used: " + (inner.empty() ? "it is broken" : FirstProblem(inner, 0)));
      return;
    }
    if (!j.contains("fields")) return;
    const Json& fields = j["fields"];
    const std::string fptr = At(ptr, "fields");
    if (!fields.is_object()) {
      Add(fptr, "expected {\"<child path>/<Component>.<field>\": value, ...}");
      return;
    }
    for (const auto& [key, value] : fields.items()) {
      const std::string vptr = At(fptr, key);
      FieldOverride ov;
      std::string field;
      // Bad keys are skipped one by one, so each gets its own problem. Type and field are verified
      // here; whether the nested template has such an object and component is found out by the
      // builder.
      if (!SplitOverrideKey(key, ov.object_path, ov.component, field)) {
        Add(vptr, "expected a key \"<child path>/<Component>.<field>\" (or \"<Component>.<field>\" on the root)");
        continue;
      }
      const ComponentType* type = store.types_.Find(ov.component);
      if (!type) {
        Add(vptr, "unknown component type '" + ov.component + "'");
        continue;
      }
      const FieldInfo* info = type->FindField(field);
      if (!info) {
        Add(vptr, "unknown field '" + field + "' of " + ov.component + " (" + FieldNames(*type) + ")");
        continue;
      }
      ov.entry = {info, value, vptr};
      node.overrides.push_back(std::move(ov));
    }
  }
};

// The common first half of both compile functions. True means that in is filled and the caller
// goes on. False means there is nothing to compile: done holds the cached result, or null when a
// problem was added, so callers return done in either case.
bool AssetStore::OpenForCompile(const std::string& path_in, const char* type, const char* noun, const char* body_key,
                                const std::string& cache_prefix, std::vector<AssetProblem>& problems,
                                CompileInput& in, TemplatePtr& done) {
  done = nullptr;
  std::string normal, err;
  if (!NormalizePath(path_in, normal, err)) {
    problems.push_back({path_in, "", err});
    return false;
  }
  in.path = StripJson(normal);
  in.key = cache_prefix + in.path;
  // Looked up before the document is loaded. Failures are not stored, so a broken asset is
  // compiled and reported again on the next request.
  if (auto it = templates_.find(in.key); it != templates_.end()) {
    done = it->second;
    return false;
  }
  in.file = in.path + ".json";
  AssetProblem problem;
  in.doc = LoadJsonImpl(in.path, problem);
  if (!in.doc) {
    problems.push_back(problem);
    return false;
  }
  // Marks where this asset's own problems start. If the list holds 3 and an unknown key makes it
  // 4, the caller sees 4 against 3 and drops the asset; the old 3 alone do not fail it.
  in.problems_before = problems.size();
  const std::string& kind = (*in.doc)["type"].get_ref<const std::string&>();
  if (kind != type) {
    problems.push_back({in.file, "/type", std::string("expected a ") + type + ", found a " + kind});
    return false;
  }
  for (const auto& [key, value] : in.doc->items()) {
    if (key != "type" && key != body_key) {
      // An unknown key does not stop the compile, so the objects are still checked in the same
      // run.
      problems.push_back(
          {in.file, At("", key), std::string("unknown key (a ") + noun + " has type and " + body_key + ")"});
    }
  }
  return true;
}

TemplatePtr AssetStore::CompileTemplate(const std::string& path_in, std::vector<AssetProblem>& problems) {
  CompileInput in;
  TemplatePtr done;
  if (!OpenForCompile(path_in, kTemplateType, "template", "root", "", problems, in, done)) return done;
  if (!in.doc->contains("root")) {
    problems.push_back({in.file, "", "missing \"root\" (the template's root object)"});
    return nullptr;
  }
  auto body = std::make_unique<TemplateBody>();
  body->path = in.path;
  body->file = in.file;
  // A template has exactly one root; Build reads roots[0] without asking.
  body->roots.resize(1);
  // Pushed before Node so that a template naming itself, directly or through others, is found on
  // the chain. Popped right after, so that two siblings may nest the same template without being
  // taken for a cycle.
  compiling_.push_back(in.path);
  Compiler{*this, in.file, problems}.Node((*in.doc)["root"], "/root", body->roots[0], 0);
  compiling_.pop_back();
  if (problems.size() != in.problems_before) return nullptr;
  auto t = std::make_shared<const Template>(std::move(body));
  templates_.emplace(in.key, t);
  return t;
}

TemplatePtr AssetStore::CompileScene(const std::string& path_in, std::vector<AssetProblem>& problems) {
  CompileInput in;
  TemplatePtr done;
  // Scenes share the cache with templates under a key no resource path can have.
  if (!OpenForCompile(path_in, kSceneType, "scene", "objects", "\n", problems, in, done)) return done;
  const Json* objects = in.doc->contains("objects") ? &(*in.doc)["objects"] : nullptr;
  if (!objects || !objects->is_array()) {
    problems.push_back({in.file, "/objects", "expected the list of the scene's root objects"});
    return nullptr;
  }
  auto body = std::make_unique<TemplateBody>();
  body->path = in.path;
  body->file = in.file;
  // This flag makes InstantiateImpl refuse the body, and makes Body open one scope over all the
  // roots.
  body->scene = true;
  body->roots.resize(objects->size());
  // The scene is not put on compiling_: a nested path must lead to an asset of template type, so
  // no cycle can run through a scene.
  Compiler compiler{*this, in.file, problems};
  for (size_t i = 0; i < objects->size(); ++i) compiler.Node((*objects)[i], At("/objects", i), body->roots[i], 0);
  if (problems.size() != in.problems_before) return nullptr;
  auto t = std::make_shared<const Template>(std::move(body));
  templates_.emplace(in.key, t);
  return t;
}

}  // namespace ar
