/*
 * Resolves the name in the object's own world; a negative index means the name is unknown.
 */
#include "game/game_layers.h"

#include <set>
#include <string>

#include "engine/log.h"
#include "engine/object.h"
#include "engine/world.h"

void MoveToLayer(ar::GameObject& object, std::string_view layer_name) {
  ar::World& world = object.world();
  const int layer = world.NameToLayer(layer_name);
  if (layer >= 0) {
    object.SetLayer(layer);
    return;
  }
  // Kept for the whole process, so a second world missing the same layer logs nothing more.
  static std::set<std::string, std::less<>> reported;
  if (reported.insert(std::string(layer_name)).second) {
    world.log().Error("the project settings have no layer '" + std::string(layer_name) + "'; '" + object.name() +
                      "' stays on its layer");
  }
}
