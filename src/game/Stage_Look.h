// A stage's own look, on its root: the colour and strength of the scene's light and its ambient
// term, the sky every camera clears to, and the tint and tile size of the floor the game manager
// scrolls. Put on the scene when the stage is enabled, so each stage reads as a part of the store
// of its own; the next stage built puts its own look on in turn. Looks only: nothing here touches
// play.
#pragma once

#include "engine/math.h"
#include "engine/object.h"
#include "engine/reflect.h"

class Stage_Look final : public ar::Component {
  AR_COMPONENT(Stage_Look)
 public:
  ar::Color Light_Color{1.0f, 0.97f, 0.92f, 1};
  float Light_Intensity = 0.8f;
  ar::Color Ambient_Color{0.48f, 0.5f, 0.55f, 1};
  ar::Color Sky_Color{0.62f, 0.8f, 0.95f, 1};
  ar::Color Floor_Color{1, 1, 1, 1};
  // Repeats of the floor's tiles per tile of the scene's floor mesh: 2 halves the tiles' size.
  ar::Vec2 Floor_Tiling{1, 1};

  void OnEnable() override;
  // Puts the look on the scene now (OnEnable does).
  void Apply();
};
