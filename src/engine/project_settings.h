// Project settings: the one asset (assets/ProjectSettings.json) that says which layers and tags
// exist, which scenes make up the build and in what order, and carries the physics settings.
// Layers are looked up by name everywhere (templates, scripts); the index in the list is the
// layer number. Tags must be declared here before a template may use them.
// Depends on: nlohmann-json, world.h (to apply the layer names). Main thread only.
// Never crashes on a malformed file: parsing reports "<pointer>: <reason>" and returns none.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace ar {

class World;

class ProjectSettings {
 public:
  static constexpr const char* kAssetType = "ProjectSettings";
  // Resource path of the settings asset.
  static constexpr const char* kPath = "ProjectSettings";
  // Layer numbers must fit a 32-bit collision mask.
  static constexpr int kMaxLayers = 32;
  // The tag every object has unless it says otherwise; always declared.
  static constexpr const char* kUntagged = "Untagged";

  // Index = layer number. Empty names are unused slots (they cannot be looked up by name).
  std::vector<std::string> layers{"Default"};
  std::vector<std::string> tags{kUntagged};
  // Build order: index 0 is the scene the game starts in. Scene assets live at Scenes/<name>.
  std::vector<std::string> scenes;
  // Handed to the physics engine untouched; this layer does not interpret it.
  nlohmann::json physics = nlohmann::json::object();

  const std::string& name() const { return path_; }
  bool HasTag(std::string_view tag) const;
  int NameToLayer(std::string_view name) const;  // -1 when unknown
  int SceneIndex(std::string_view scene) const;  // -1 when not in the build
  // Gives the world its layer names.
  void ApplyTo(World& world) const;

  // Reads the JSON document of the asset; on a problem returns null and sets `err` to
  // "<json pointer>: <reason>".
  static std::shared_ptr<const ProjectSettings> FromJson(const nlohmann::json& doc, std::string path,
                                                         std::string& err);

 private:
  std::string path_ = kPath;
};

}  // namespace ar
