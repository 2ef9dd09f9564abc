// What the asset store's files share beneath assets.h: the compiled form of a template, the
// resource-path helpers, and the guard that keeps the store quiet while a caller collects the
// problems itself. The store is assets.cpp, the template compiler assets_compile.cpp, building and
// instantiation assets_build.cpp.
// Depends on: assets.h, json_read.h. Only src/engine/assets*.cpp include it. Main thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets.h"
#include "engine/json_read.h"

namespace ar {

// ---- compiled form ----

namespace detail {

struct FieldSpec {
  const FieldInfo* field = nullptr;
  Json value;
  std::string pointer;  // where the value is written, for errors
};

struct ComponentSpec {
  const ComponentType* type = nullptr;
  std::vector<FieldSpec> fields;  // in the order the class registered them
};

// A field set on an object inside a nested template instance.
struct FieldOverride {
  std::string object_path;  // relative to the nested instance's root; "" is the root
  std::string component;
  FieldSpec entry;
};

struct TemplateNode {
  std::string pointer;
  // Required for a plain object; for a nested template, an override of its root's name.
  std::optional<std::string> name;
  std::optional<std::string> tag;
  std::optional<std::string> layer;
  std::optional<bool> active;
  std::optional<Vec3> position;
  std::optional<Vec3> rotation;  // Euler degrees
  std::optional<Vec3> scale;
  std::vector<ComponentSpec> components;
  std::vector<TemplateNode> children;
  TemplatePtr nested;
  std::vector<FieldOverride> overrides;
};

struct TemplateBody {
  std::string path;
  std::string file;
  bool scene = false;
  std::vector<TemplateNode> roots;  // exactly one for a template
};

}  // namespace detail

namespace assets_detail {

inline constexpr const char* kTemplateType = "Template";
inline constexpr const char* kSceneType = "Scene";

inline std::string At(const std::string& base, std::string_view key) { return JsonPointerAt(base, key); }
inline std::string At(const std::string& base, size_t index) { return base + "/" + std::to_string(index); }

inline bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

inline std::string StripJson(std::string path) {
  if (EndsWith(path, ".json")) path.resize(path.size() - 5);
  return path;
}

// Resource paths use '/', are relative to the assets root and never leave it.
bool NormalizePath(std::string_view in, std::string& out, std::string& err);

}  // namespace assets_detail

// Problems met while the store is quiet are collected by whoever made it quiet.
class AssetStore::Quiet {
 public:
  explicit Quiet(AssetStore& store) : store_(store) { ++store_.quiet_; }
  ~Quiet() { --store_.quiet_; }
  Quiet(const Quiet&) = delete;
  Quiet& operator=(const Quiet&) = delete;

 private:
  AssetStore& store_;
};

}  // namespace ar
