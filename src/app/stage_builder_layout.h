// Lays out a stage template with its StageManager and writes the result as a new template:
// the source template's JSON as it was, with the root's children 0, 1 and 2 replaced by the
// groups the StageManager built, each placed object written as a nested template at the position
// and rotation the StageManager gave it. The output loads like any stage, so the runner's
// SetStage can build it once it sits under Stage_Stack/. Used by `aisle-rush stage-builder`.
//
// The template is built headless in a world with every component class registered; the game's
// random source is seeded right before the three spawns, so one seed gives one layout, byte for
// byte. Nothing is written unless the whole layout succeeded.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace ar::app {

struct StageLayoutRequest {
  std::filesystem::path assets;
  // A template file (inside `assets`, since the templates it names are loaded from there), or a
  // resource path under `assets` ("Stage_Builder/Stage_Template").
  std::string source;
  uint32_t seed = 1;
  // Replace the StageManager's counts when given.
  std::optional<int32_t> floors;
  std::optional<int32_t> products;
  std::optional<int32_t> enemies;
  std::filesystem::path out;
};

struct StageLayoutResult {
  bool ok = false;
  // When not ok: "<file>: <what is wrong>".
  std::string error;
  // Objects placed in each group (floor pieces include the one behind the start and the finale).
  int floor_objects = 0;
  int product_objects = 0;
  int enemy_objects = 0;
};

StageLayoutResult LayOutStage(const StageLayoutRequest& request);

}  // namespace ar::app
