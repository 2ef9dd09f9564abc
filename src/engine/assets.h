// The asset store: authored data under assets/, loaded by resource path ("Stage_Stack/Stage_7",
// "UI/Money_Popup", "Mesh/Product/Apple", "LumoraSettings"...). JSON assets live at
// <root>/<path>.json and name their kind in a top-level "type" ("Template", "Scene", "Mesh",
// "ProjectSettings", "LumoraSettings"...). Other files (WAV, PNG, TTF) are named the same way,
// without their extension ("Audio/Sound_1" is Audio/Sound_1.wav): their kind's loader knows it.
//
// Templates describe a hierarchy: names, tags, layers, active flags, transforms, components with
// field values (through the field registry, reflect.h), references to objects inside the same
// template by path, and nested templates. A broken asset gives an error naming the file, the JSON
// pointer and the reason; the load returns none; nothing crashes. docs/assets.md has the formats.
// Depends on: reflect.h, world.h, log.h, project_settings.h, nlohmann-json. Main thread only.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "engine/log.h"
#include "engine/project_settings.h"
#include "engine/reflect.h"
#include "engine/world.h"

namespace ar {

struct AssetProblem {
  std::string file;     // path of the file relative to the assets root
  std::string pointer;  // JSON pointer inside it ("" for the whole file)
  std::string reason;
  // "<file>: <pointer>: <reason>", or "<file>: <reason>" for the whole file.
  std::string ToString() const;
};

namespace detail {
struct TemplateBody;
}

// A compiled template (or scene): checked once against the field registry, then instantiated as
// often as needed. Components hold one as a field to name a template ("Floor_Piece": "Stage/Floor").
class Template {
 public:
  static constexpr const char* kAssetType = "Template";

  explicit Template(std::unique_ptr<const detail::TemplateBody> body);
  ~Template();
  Template(const Template&) = delete;
  Template& operator=(const Template&) = delete;

  // The resource path it was loaded from.
  const std::string& name() const;
  // The asset's file, relative to the assets root (for error messages).
  const std::string& file() const;
  const detail::TemplateBody& body() const { return *body_; }

 private:
  std::unique_ptr<const detail::TemplateBody> body_;
};

using TemplatePtr = std::shared_ptr<const Template>;

class AssetStore {
 public:
  // Scene assets live at <kScenesFolder>/<name>.
  static constexpr const char* kScenesFolder = "Scenes";

  AssetStore(std::filesystem::path root, const TypeRegistry& types, Log& log);
  ~AssetStore();
  AssetStore(const AssetStore&) = delete;
  AssetStore& operator=(const AssetStore&) = delete;

  const std::filesystem::path& root() const { return root_; }
  const TypeRegistry& types() const { return types_; }
  Log& log() const { return log_; }

  // File of a resource path; `ext` is added unless the path already has an extension.
  std::filesystem::path FileOf(std::string_view path, std::string_view ext = ".json") const;
  // The parsed JSON of an asset, cached. On failure: one error line, nullptr.
  const Json* LoadJson(std::string_view path);
  // Every asset path of `type` under the folder `under` ("" for all assets), sorted by path.
  // `under` may also name one asset. An empty `type` matches every kind. Files other than JSON
  // are listed only for kinds given an extension with MapExtension.
  std::vector<std::string> FindAll(std::string_view type, std::string_view under = "");

  // Typed assets. A loader turns a JSON document (or, for non-JSON kinds, the file) into an
  // object; results are cached by path. A loader reports failure by returning null with `err`
  // set to "<json pointer>: <reason>" or just "<reason>"; the store adds the file name.
  // When <path>.json exists the store has already checked that it parses and that its "type" is
  // the loader's, so the loader's own LoadJson call cannot fail. Otherwise the loader reads its
  // own file (FileOf(path, ".wav")); the store only checks that something by that name exists.
  using Loader = std::function<std::shared_ptr<const void>(AssetStore&, const std::string& path, std::string& err)>;
  void RegisterLoader(std::string type, Loader loader);
  // Files ending in `ext` (".wav") are assets of `type`: FindAll lists them, CheckAll loads them.
  void MapExtension(std::string ext, std::string type);
  template <AssetType T>
  std::shared_ptr<const T> Load(std::string_view path, std::string* err = nullptr) {
    std::string e;
    auto p = std::static_pointer_cast<const T>(LoadTyped(T::kAssetType, path, e));
    if (!p && err) *err = e;
    return p;
  }
  // Loads an asset of the kind named `type` into the cache ahead of its first use, quietly: a
  // broken one is left for that use to report. False when it cannot be loaded.
  bool Prepare(std::string_view type, std::string_view path);
  // Path an asset was loaded from ("" if it was made in code).
  std::string PathOf(const void* asset) const;

  // The project settings asset (layers, tags, scenes), cached; null (with an error line the
  // first time) when it is missing or broken.
  const ProjectSettings* projectSettings();

  // Instantiates a template asset: builds its objects, sets fields, resolves references, then
  // runs Awake/OnEnable before returning. Null (with an error line) when the template is broken.
  // The root's transform in the template is local to `parent`; the overload with a pose places
  // the root at that world position and rotation instead.
  GameObject* Instantiate(World& world, std::string_view path, Transform* parent = nullptr);
  GameObject* Instantiate(World& world, std::string_view path, const Vec3& position, const Quat& rotation,
                          Transform* parent = nullptr);
  GameObject* Instantiate(World& world, const Template& tmpl, Transform* parent = nullptr);
  GameObject* Instantiate(World& world, const Template& tmpl, const Vec3& position, const Quat& rotation,
                          Transform* parent = nullptr);

  // Builds every root object of the scene asset Scenes/<name> into `world` (Awake/OnEnable run
  // root by root, in file order). False, with error lines and nothing left behind, when the scene
  // is missing or broken.
  bool BuildScene(World& world, std::string_view name);

  // A check of a project-settings section that another module reads (the physics matrix), run by
  // CheckAll; a game session reports the same problems when it applies the section. The problems
  // it returns need no file: the store names the settings file.
  using SettingsCheck = std::function<std::vector<AssetProblem>(const ProjectSettings&)>;
  void AddSettingsCheck(SettingsCheck check);

  // Loads every asset and reports every problem (for `aisle-rush check-assets`). Templates and
  // scenes are built into a scratch world and torn down again without any game callback running.
  // Problems are returned, not logged. `checked` (optional) receives the number of assets seen.
  std::vector<AssetProblem> CheckAll(size_t* checked = nullptr);

 private:
  struct Sniffed {
    std::filesystem::file_time_type stamp;
    std::string type;
  };
  class Quiet;
  struct Compiler;
  struct Build;
  // A template's or a scene's document, opened and checked for its type and top-level keys.
  struct CompileInput {
    std::string path;  // canonical, without ".json"
    std::string file;
    std::string key;   // in the compiled-template cache
    const Json* doc = nullptr;
    size_t problems_before = 0;
  };

  // `type` must stay the kind's name for the store's life (T::kAssetType, a registered loader's
  // key): the last kind asked for is remembered by that address.
  std::shared_ptr<const void> LoadTyped(const char* type, std::string_view path, std::string& err);
  std::shared_ptr<const void> LoadTypedImpl(const std::string& type, const std::string& path, AssetProblem& problem);
  const Json* LoadJsonImpl(const std::string& path, AssetProblem& problem);
  TemplatePtr CompileTemplate(const std::string& path, std::vector<AssetProblem>& problems);
  TemplatePtr CompileScene(const std::string& path, std::vector<AssetProblem>& problems);
  // What the two compiles share: false when there is nothing more to do, `done` then holding the
  // cached compile or null after a problem was added.
  bool OpenForCompile(const std::string& path_in, const char* type, const char* noun, const char* body_key,
                      const std::string& cache_prefix, std::vector<AssetProblem>& problems, CompileInput& in,
                      TemplatePtr& done);
  GameObject* InstantiateImpl(World& world, const Template& tmpl, Transform* parent, const Vec3* position,
                              const Quat* rotation);
  std::string SniffType(const std::filesystem::path& file, const std::string& path);
  // The file (or folder) a non-JSON resource path names, relative to the root; "" if none.
  std::string FindFileFor(const std::string& path) const;
  void Report(const std::vector<AssetProblem>& problems);

  std::filesystem::path root_;
  const TypeRegistry& types_;
  Log& log_;
  std::map<std::string, Json, std::less<>> json_cache_;
  std::map<std::string, std::shared_ptr<const void>, std::less<>> typed_cache_;
  // Loaded assets by kind and by the path exactly as asked (what LoadTyped answers first): every
  // mesh and material field of a build asks here, so the paths are hashed. Only looked up.
  struct PathHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using ByPath = std::unordered_map<std::string, std::shared_ptr<const void>, PathHash, std::equal_to<>>;
  std::map<std::string, ByPath, std::less<>> typed_by_path_;
  // A build asks for meshes and materials by turns, a few kinds in all: the kinds asked for last,
  // found by the address of their name without a look-up by name. Map nodes never move.
  struct RecentKind {
    const char* type = nullptr;
    ByPath* paths = nullptr;
  };
  std::array<RecentKind, 4> recent_kinds_{};
  size_t next_recent_ = 0;  // the entry a new kind takes
  void RememberKind(const char* type, ByPath* paths);
  std::map<const void*, std::string> typed_paths_;
  std::map<std::string, Loader, std::less<>> loaders_;
  std::map<std::string, std::string, std::less<>> extensions_;
  std::map<std::string, TemplatePtr, std::less<>> templates_;
  std::map<std::string, Sniffed, std::less<>> sniffed_;
  std::vector<std::string> compiling_;  // nested templates being compiled, outermost first
  std::vector<SettingsCheck> settings_checks_;
  std::shared_ptr<const ProjectSettings> settings_;
  bool settings_tried_ = false;
  int quiet_ = 0;  // > 0: problems are collected by the caller instead of logged
};

// Hands the world's scenes to the asset store: scene names and build indices come from the
// project settings' "scenes" list.
class AssetSceneSource final : public SceneSource {
 public:
  explicit AssetSceneSource(AssetStore& store) : store_(store) {}
  bool BuildScene(World& world, const std::string& name) override;
  std::string SceneNameAt(int index) const override;

 private:
  AssetStore& store_;
};

// Script-side shortcuts through the world's AssetStore service (null, with an error line, when
// the world has none).
GameObject* Instantiate(World& world, std::string_view path, Transform* parent = nullptr);
GameObject* Instantiate(World& world, std::string_view path, const Vec3& position, const Quat& rotation,
                        Transform* parent = nullptr);
GameObject* Instantiate(World& world, const Template& tmpl, Transform* parent = nullptr);
GameObject* Instantiate(World& world, const Template& tmpl, const Vec3& position, const Quat& rotation,
                        Transform* parent = nullptr);

template <typename T>
std::shared_ptr<const T> LoadAssetFor(FieldContext& ctx, const std::string& path, std::string& err) {
  AssetStore* store = ctx.assets();
  if (!store) {
    err = "no asset store to load '" + path + "' from";
    return nullptr;
  }
  auto p = store->template Load<T>(path, &err);
  if (!p && err.empty()) err = "cannot load asset '" + path + "'";
  return p;
}

template <typename T>
std::string AssetPathOf(const std::shared_ptr<const T>& asset) {
  if constexpr (requires { asset->name(); }) {
    return asset->name();
  } else {
    return {};
  }
}

}  // namespace ar
