/*
 * Turns the parsed settings document into a read-only ProjectSettings and answers lookups on the
 * result. FromJson checks one section after another, the name lists through ReadNames, and stops
 * at the first problem with the reason in `err`. The half-filled object is dropped with the null
 * return, so a caller gets complete settings or none. The index lookups are linear scans, where
 * the position found is the layer number or the place in the build.
 */
#include "engine/project_settings.h"

#include <algorithm>
#include <set>

#include "engine/world.h"

namespace ar {

namespace {

using Json = nlohmann::json;

// Reads a list of unique strings; `allow_empty` lets layer lists keep unused slots.
bool ReadNames(const Json& doc, const char* key, bool allow_empty, std::vector<std::string>& out,
               std::string& err) {
  // The key must exist: `[]` on a const document cannot add a missing one, so FromJson tests
  // contains() before each call.
  const Json& list = doc[key];
  const std::string base = std::string("/") + key;
  if (!list.is_array()) {
    err = base + ": expected a list of names";
    return false;
  }
  std::set<std::string, std::less<>> seen;
  out.clear();
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string at = base + "/" + std::to_string(i);
    if (!list[i].is_string()) {
      err = at + ": expected a name (a string)";
      return false;
    }
    std::string name = list[i].get<std::string>();
    // Empty names skip the duplicate check, so a layer list can hold several unused slots:
    // "Default", "", "Water", "" is accepted and Water stays layer 2.
    if (name.empty()) {
      if (!allow_empty) {
        err = at + ": a name cannot be empty";
        return false;
      }
    } else if (!seen.insert(name).second) {
      err = at + ": '" + name + "' is listed twice";
      return false;
    }
    out.push_back(std::move(name));
  }
  return true;
}

}  // namespace

bool ProjectSettings::HasTag(std::string_view tag) const {
  // ReadNames replaces the default tag list, so a document's own list may lack kUntagged; testing
  // it apart keeps it declared.
  return tag == kUntagged || std::find(tags.begin(), tags.end(), tag) != tags.end();
}

int ProjectSettings::NameToLayer(std::string_view name) const {
  // Without this an empty name would match the first unused slot.
  if (name.empty()) return -1;
  for (size_t i = 0; i < layers.size(); ++i) {
    if (layers[i] == name) return static_cast<int>(i);
  }
  return -1;
}

int ProjectSettings::SceneIndex(std::string_view scene) const {
  for (size_t i = 0; i < scenes.size(); ++i) {
    if (scenes[i] == scene) return static_cast<int>(i);
  }
  return -1;
}

void ProjectSettings::ApplyTo(World& world) const { world.SetLayerNames(layers); }

std::shared_ptr<const ProjectSettings> ProjectSettings::FromJson(const Json& doc, std::string path,
                                                                 std::string& err) {
  if (!doc.is_object()) {
    err = "expected a JSON object";
    return nullptr;
  }
  auto settings = std::make_shared<ProjectSettings>();
  settings->path_ = std::move(path);
  // A misspelt key such as "layer" is refused here rather than ignored. "type" is let through
  // without a look at its value.
  for (const auto& [key, value] : doc.items()) {
    if (key != "type" && key != "layers" && key != "tags" && key != "scenes" && key != "physics") {
      err = "/" + key + ": unknown setting (expected layers, tags, scenes or physics)";
      return nullptr;
    }
  }
  if (!doc.contains("layers")) {
    err = "/layers: missing (the list of layer names, \"Default\" first)";
    return nullptr;
  }
  if (!ReadNames(doc, "layers", true, settings->layers, err)) return nullptr;
  // The emptiness test must come first, since an empty list has no layers[0] to read.
  if (settings->layers.empty() || settings->layers[0] != "Default") {
    err = "/layers/0: layer 0 must be \"Default\"";
    return nullptr;
  }
  // Unused slots count too, because each takes a layer number: 33 entries fail even if some are
  // empty.
  if (settings->layers.size() > static_cast<size_t>(kMaxLayers)) {
    err = "/layers: at most " + std::to_string(kMaxLayers) + " layers, found " +
          std::to_string(settings->layers.size());
    return nullptr;
  }
  if (doc.contains("tags")) {
    if (!ReadNames(doc, "tags", false, settings->tags, err)) return nullptr;
  }
  if (doc.contains("scenes")) {
    if (!ReadNames(doc, "scenes", false, settings->scenes, err)) return nullptr;
    for (size_t i = 0; i < settings->scenes.size(); ++i) {
      if (settings->scenes[i].find('/') != std::string::npos) {
        err = "/scenes/" + std::to_string(i) + ": a scene is named without its folder";
        return nullptr;
      }
    }
  }
  if (doc.contains("physics")) {
    if (!doc["physics"].is_object()) {
      err = "/physics: expected an object";
      return nullptr;
    }
    settings->physics = doc["physics"];
  }
  return settings;
}

}  // namespace ar
