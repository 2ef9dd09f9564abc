// Building compiled templates and scenes into a world: building creates unborn objects, sets
// fields, resolves references last, and only then lets the world run callbacks. The check of every
// asset builds each template and scene the same way and tears it down unborn.
// Depends on: assets_internal.h, reflect.h, world.h, project_settings.h. Main thread only.
// Must never crash or leave half-built objects behind on a broken asset.
#include <algorithm>
#include <deque>
#include <system_error>

#include "engine/assets.h"
#include "engine/assets_internal.h"

namespace ar {

namespace fs = std::filesystem;

namespace {

using assets_detail::At;
using assets_detail::kSceneType;
using assets_detail::kTemplateType;
using assets_detail::StripJson;
using detail::FieldSpec;
using detail::TemplateBody;
using detail::TemplateNode;

}  // namespace

// ---- building ----

struct AssetStore::Build {
  // Reference paths of one file: in a template from its root, in a scene from the root objects.
  class Scope final : public FieldContext {
   public:
    Scope(Build& build, bool scene) : build_(build), scene_(scene) {}
    // Each leading "./" is stripped. In a template the path is then walked from the one root; in a
    // scene its first segment picks a root object by name and the rest is walked from there. Null
    // means no such object.
    GameObject* ResolveObject(std::string_view path) override {
      while (path.size() >= 2 && path.substr(0, 2) == "./") path.remove_prefix(2);
      if (!scene_) {
        if (!root) return nullptr;
        if (path.empty() || path == ".") return root;
        Transform* t = root->transform().Find(path);
        return t ? &t->gameObject() : nullptr;
      }
      // "Room/Table/Cup" splits into the root name "Room" and the rest "Table/Cup"; plain "Room"
      // has no slash and leaves the rest empty, which means the root itself.
      const size_t slash = path.find('/');
      const std::string_view head = path.substr(0, slash);
      const std::string_view rest = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
      for (GameObject* g : roots) {
        if (!g || g->name() != head) continue;
        if (rest.empty()) return g;
        // A miss does not end the search: root names may repeat, so a later root of the same name
        // still gets its turn.
        if (Transform* t = g->transform().Find(rest)) return &t->gameObject();
      }
      return nullptr;
    }
    AssetStore* assets() override { return &build_.store; }
    World* world() override { return &build_.world; }

    GameObject* root = nullptr;
    // Body adds a root here once Node has finished its whole subtree, so a look-up made during the
    // build can miss objects. Reference fields wait for that reason too.
    std::vector<GameObject*> roots;

   private:
    Build& build_;
    bool scene_;
  };

  // A reference field put off until the whole instance stands. Entry and file point into the
  // compiled template, which must outlive the build; the component is held by Ref, so one that is
  // gone by then is skipped.
  struct Deferred {
    Ref<Component> component;
    const FieldSpec* entry;
    Scope* scope;
    const std::string* file;
  };

  AssetStore& store;
  World& world;
  // Belongs to the caller. InstantiateImpl and BuildScene destroy the whole instance for a single
  // entry, yet the build runs on to collect more.
  std::vector<AssetProblem>& problems;
  std::deque<Scope> scopes;  // stable addresses: deferred fields point at them
  std::vector<Deferred> deferred;

  void Add(const std::string& file, const std::string& pointer, std::string reason) {
    problems.push_back({file, pointer, std::move(reason)});
  }

  // A setter that throws counts as one that returned false, with the exception's text as its
  // message. One bad value costs one problem, and the remaining fields are still tried.
  void SetField(Component& c, const FieldSpec& entry, Scope& scope, const std::string& file) {
    std::string err;
    bool ok = false;
    try {
      ok = entry.field->set(c, entry.value, scope, err);
    } catch (const std::exception& e) {
      err = e.what();
    } catch (...) {
      err = "the field's setter failed";
    }
    if (!ok) Add(file, entry.pointer, err.empty() ? "invalid value for a " + entry.field->type_name + " field" : err);
  }

  void Field(Component& c, const FieldSpec& entry, Scope& scope, const std::string& file) {
    // References wait until every object of the instance exists.
    if (entry.field->is_reference) {
      // The queue keeps call order: a nested template's own references are queued before the
      // overrides of the file that nests it, so the override is written last and wins.
      deferred.push_back({Ref<Component>(&c), &entry, &scope, &file});
    } else {
      SetField(c, entry, scope, file);
    }
  }

  // Builds one object (and everything under it). `scope` is null for a template's root, which
  // opens the scope of its file.
  GameObject* Node(const TemplateNode& node, const std::string& file, Transform* parent, Scope* scope) {
    GameObject* g = nullptr;
    if (node.nested) {
      // A nested template is built from its own body with a null scope, so its references resolve
      // from its own root and its problems name its own file. CompileTemplate sizes the root list
      // to one, so roots[0] exists.
      const TemplateBody& inner = node.nested->body();
      g = Node(inner.roots[0], inner.file, parent, nullptr);
      // Null here means that this file's root is itself a nested template. The file still gets its
      // own scope beside the one the inner call opened, both with the same object as root.
      if (!scope) {
        scope = &scopes.emplace_back(*this, false);
        scope->root = g;
      }
      if (node.name) g->SetName(*node.name);
    } else {
      // The name can be dereferenced unchecked because the compiler refuses a node that has
      // neither a template nor a name.
      g = world.CreateUnborn(*node.name, parent, node.components.size());
      if (!scope) {
        scope = &scopes.emplace_back(*this, false);
        scope->root = g;
      }
    }
    if (node.tag) g->SetTag(*node.tag);
    if (node.layer) {
      // Names become numbers here and not in the compiler, since the numbering is asked of the
      // world being built into.
      const int layer = world.NameToLayer(*node.layer);
      if (layer < 0) {
        // As with tags: a layer is unknown only when the settings that declare layers loaded.
        if (store.projectSettings()) {
          Add(file, At(node.pointer, "layer"),
              "unknown layer '" + *node.layer + "' (declare it in ProjectSettings.json)");
        }
      } else {
        g->SetLayer(layer);
      }
    }
    if (node.active) g->SetActive(*node.active);
    Transform& t = g->transform();
    // Absent keys are empty optionals: on a nested template they leave what its own file set, and
    // a present key replaces it.
    if (node.position) t.SetLocalPosition(*node.position);
    if (node.rotation) t.SetLocalRotation(Euler(*node.rotation));
    if (node.scale) t.SetLocalScale(*node.scale);

    if (node.nested) {
      for (const auto& ov : node.overrides) {
        // A key without a slash has an empty object path and means the nested root. Deeper paths
        // are checked only now, as the compiler does not look for the object inside the nested
        // template.
        Transform* target = ov.object_path.empty() ? &t : t.Find(ov.object_path);
        if (!target) {
          Add(file, ov.entry.pointer, "no object at '" + ov.object_path + "' in template '" + node.nested->name() + "'");
          continue;
        }
        Component* c = target->gameObject().GetComponentByName(ov.component);
        if (!c) {
          Add(file, ov.entry.pointer,
              "the object at '" + (ov.object_path.empty() ? "." : ov.object_path) + "' has no " + ov.component);
          continue;
        }
        // Scope and file are those of the nesting file, so a reference in an override is resolved
        // from there and not from the nested root. Plain values overwrite at once what the inner
        // Node call set.
        Field(*c, ov.entry, *scope, file);
      }
      return g;
    }
    for (const auto& entry : node.components) {
      Component* c = g->AddComponent(entry.type->create());
      for (const auto& field : entry.fields) Field(*c, field, *scope, file);
    }
    for (const auto& child : node.children) Node(child, file, &t, scope);
    return g;
  }

  // Builds a template's root or a scene's roots, then resolves references. Nothing is born yet.
  std::vector<Ref<GameObject>> Body(const TemplateBody& body, Transform* parent) {
    std::vector<Ref<GameObject>> out;
    if (body.scene) {
      // One scope serves all roots, so a reference in one root object can name an object under
      // another.
      Scope& scope = scopes.emplace_back(*this, true);
      for (const auto& node : body.roots) {
        GameObject* g = Node(node, body.file, nullptr, &scope);
        scope.roots.push_back(g);
        out.emplace_back(g);
      }
    } else {
      out.emplace_back(Node(body.roots[0], body.file, parent, nullptr));
    }
    for (auto& d : deferred) {
      if (Component* c = d.component.get()) SetField(*c, *d.entry, *d.scope, *d.file);
    }
    deferred.clear();
    return out;
  }
};

// Runs in a fixed order: build unborn, discard on a problem, place the root, then Birth. A scene,
// or a parent from another world, is refused before anything is created.
GameObject* AssetStore::InstantiateImpl(World& world, const Template& tmpl, Transform* parent, const Vec3* position,
                                        const Quat* rotation) {
  const TemplateBody& body = tmpl.body();
  if (body.scene) {
    Report({{body.file, "", "is a scene; scenes are loaded, not instantiated"}});
    return nullptr;
  }
  if (parent && &parent->gameObject().world() != &world) {
    Report({{body.file, "", "cannot be instantiated under a parent that belongs to another world"}});
    return nullptr;
  }
  std::vector<AssetProblem> problems;
  Ref<GameObject> root;
  {
    // Quiet covers the build alone; the block ends it before Report or the callbacks started by
    // Birth run.
    Quiet quiet(*this);
    Build build{*this, world, problems, {}, {}};
    root = build.Body(body, parent).front();
  }
  if (!problems.empty()) {
    world.DestroyImmediate(root.get());
    Report(problems);
    return nullptr;
  }
  // Applied after the build, so they replace the place the template gives its root, and before
  // Birth, so Awake already finds the object where the caller wants it.
  if (position) root->transform().SetPosition(*position);
  if (rotation) root->transform().SetRotation(*rotation);
  world.Birth(*root);
  return root.get();  // null if its own Awake destroyed it at once
}

GameObject* AssetStore::Instantiate(World& world, std::string_view path, Transform* parent) {
  std::vector<AssetProblem> problems;
  // The shared pointer keeps the compiled template alive through the build, which holds addresses
  // into it.
  TemplatePtr t = CompileTemplate(std::string(path), problems);
  if (!t) {
    Report(problems);
    return nullptr;
  }
  return InstantiateImpl(world, *t, parent, nullptr, nullptr);
}

GameObject* AssetStore::Instantiate(World& world, std::string_view path, const Vec3& position, const Quat& rotation,
                                    Transform* parent) {
  std::vector<AssetProblem> problems;
  TemplatePtr t = CompileTemplate(std::string(path), problems);
  if (!t) {
    Report(problems);
    return nullptr;
  }
  return InstantiateImpl(world, *t, parent, &position, &rotation);
}

GameObject* AssetStore::Instantiate(World& world, const Template& tmpl, Transform* parent) {
  return InstantiateImpl(world, tmpl, parent, nullptr, nullptr);
}

GameObject* AssetStore::Instantiate(World& world, const Template& tmpl, const Vec3& position, const Quat& rotation,
                                    Transform* parent) {
  return InstantiateImpl(world, tmpl, parent, &position, &rotation);
}

bool AssetStore::BuildScene(World& world, std::string_view name) {
  std::vector<AssetProblem> problems;
  if (name.empty() || name.find('/') != std::string_view::npos) {
    Report({{std::string(name), "", "is not a scene name"}});
    return false;
  }
  TemplatePtr scene = CompileScene(std::string(kScenesFolder) + "/" + std::string(name), problems);
  if (!scene) {
    Report(problems);
    return false;
  }
  std::vector<Ref<GameObject>> roots;
  {
    Quiet quiet(*this);
    Build build{*this, world, problems, {}, {}};
    roots = build.Body(scene->body(), nullptr);
  }
  // All roots are built before the problems are looked at, so a fault in one takes down the
  // others. A scene with an empty object list passes and returns true.
  if (!problems.empty()) {
    for (auto& r : roots) world.DestroyImmediate(r.get());
    Report(problems);
    return false;
  }
  // An earlier root's Awake may destroy a later one; its Ref then reads as none.
  for (auto& r : roots) {
    if (GameObject* g = r.get()) world.Birth(*g);
  }
  return true;
}

// ---- checking everything ----

std::vector<AssetProblem> AssetStore::CheckAll(size_t* checked) {
  // Lists and sorts the files first, then loads, compiles or builds each according to its kind. A
  // fault is added to the list and the loop goes on. The count leaves out files whose extension is
  // not mapped to a type.
  std::vector<AssetProblem> problems;
  size_t count = 0;
  Quiet quiet(*this);

  std::vector<fs::path> files;
  std::error_code ec;
  if (!fs::is_directory(root_, ec)) {
    problems.push_back({root_.string(), "", "the assets folder does not exist"});
    if (checked) *checked = 0;
    return problems;
  }
  fs::recursive_directory_iterator it(root_, fs::directory_options::skip_permission_denied, ec);
  // An error ends the walk but not the check: it is reported below, and the files found up to then
  // are still examined.
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.empty() && name.front() == '.') {
      // Without this the walk would still descend into a hidden folder, because continue skips
      // just the entry itself.
      if (it->is_directory(ec)) it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file(ec)) files.push_back(it->path());
  }
  if (ec) problems.push_back({root_.string(), "", "cannot be listed: " + ec.message()});
  // Directory order is unspecified; sorting makes the problems come out in the same order on each
  // run.
  std::sort(files.begin(), files.end());

  // Templates and scenes are built here and torn down unborn: no game callback runs.
  World scratch(log_);
  scratch.SetService<AssetStore>(this);
  // Has to come before the first build, because Node asks the world and not the settings for layer
  // numbers.
  if (const ProjectSettings* settings = projectSettings()) settings->ApplyTo(scratch);
  auto build = [&](const TemplatePtr& t) {
    if (!t) return;
    std::vector<AssetProblem> found;
    Build b{*this, scratch, found, {}, {}};
    for (auto& root : b.Body(t->body(), nullptr)) scratch.DestroyImmediate(root.get());
    problems.insert(problems.end(), found.begin(), found.end());
  };

  bool has_settings = false;
  for (const fs::path& file : files) {
    const std::string rel = file.lexically_relative(root_).generic_string();
    const std::string ext = file.extension().string();
    if (ext != ".json") {
      auto mapped = extensions_.find(ext);
      if (mapped == extensions_.end()) continue;  // read by whoever names it (a texture of a mesh)
      ++count;
      AssetProblem p;
      if (!LoadTypedImpl(mapped->second, rel, p)) problems.push_back(p);
      continue;
    }
    ++count;
    const std::string path = StripJson(rel);
    // Present but broken is reported as broken, not also as missing.
    const bool is_settings = path == ProjectSettings::kPath;
    has_settings = has_settings || is_settings;
    AssetProblem p;
    const Json* doc = LoadJsonImpl(path, p);
    if (!doc) {
      problems.push_back(p);
      continue;
    }
    const std::string kind = (*doc)["type"].get<std::string>();
    if (kind == kTemplateType) {
      build(CompileTemplate(path, problems));
    } else if (kind == kSceneType) {
      build(CompileScene(path, problems));
    } else if (loaders_.count(kind)) {
      if (!LoadTypedImpl(kind, path, p)) problems.push_back(p);
    } else {
      problems.push_back({rel, "/type", "unknown asset type '" + kind + "' (no loader is registered for it)"});
    }
    if (!is_settings) continue;
    if (const ProjectSettings* settings = projectSettings()) {
      for (const SettingsCheck& check : settings_checks_) {
        for (AssetProblem& problem : check(*settings)) {
          problem.file = rel;
          problems.push_back(std::move(problem));
        }
      }
      // Each listed name must have a file under kScenesFolder that declares itself a Scene. What
      // is inside that file is checked when the outer loop reaches it.
      for (size_t i = 0; i < settings->scenes.size(); ++i) {
        const std::string scene = std::string(kScenesFolder) + "/" + settings->scenes[i];
        const fs::path scene_file = FileOf(scene);
        if (!fs::is_regular_file(scene_file, ec)) {
          problems.push_back({rel, At("/scenes", i), "no scene asset " + scene + ".json"});
        } else if (SniffType(scene_file, scene) != kSceneType) {
          problems.push_back({rel, At("/scenes", i), scene + ".json is not a Scene"});
        }
      }
    }
  }
  if (!has_settings) {
    problems.push_back({std::string(ProjectSettings::kPath) + ".json", "",
                        "missing: the project's layers, tags and scenes are declared there"});
  }
  if (checked) *checked = count;
  return problems;
}

// ---- scenes and shortcuts ----

bool AssetSceneSource::BuildScene(World& world, const std::string& name) { return store_.BuildScene(world, name); }

// With three scenes the indices 0 to 2 give names, while -1 or 3 gives an empty string, as does a
// project whose settings are not available.
std::string AssetSceneSource::SceneNameAt(int index) const {
  const ProjectSettings* settings = store_.projectSettings();
  if (!settings || index < 0 || index >= static_cast<int>(settings->scenes.size())) return {};
  return settings->scenes[static_cast<size_t>(index)];
}

namespace {
// The free Instantiate functions below go through here, so a world without the store service gives
// a logged error and a null result. The text in what serves that message alone.
AssetStore* StoreOf(World& world, std::string_view what) {
  AssetStore* store = world.Service<AssetStore>();
  if (!store) world.log().Error("Instantiate '" + std::string(what) + "': the world has no asset store");
  return store;
}
}  // namespace

GameObject* Instantiate(World& world, std::string_view path, Transform* parent) {
  AssetStore* store = StoreOf(world, path);
  return store ? store->Instantiate(world, path, parent) : nullptr;
}

GameObject* Instantiate(World& world, std::string_view path, const Vec3& position, const Quat& rotation,
                        Transform* parent) {
  AssetStore* store = StoreOf(world, path);
  return store ? store->Instantiate(world, path, position, rotation, parent) : nullptr;
}

GameObject* Instantiate(World& world, const Template& tmpl, Transform* parent) {
  AssetStore* store = StoreOf(world, tmpl.name());
  return store ? store->Instantiate(world, tmpl, parent) : nullptr;
}

GameObject* Instantiate(World& world, const Template& tmpl, const Vec3& position, const Quat& rotation,
                        Transform* parent) {
  AssetStore* store = StoreOf(world, tmpl.name());
  return store ? store->Instantiate(world, tmpl, position, rotation, parent) : nullptr;
}

}  // namespace ar
