// Canvases and canvas groups: the roots of the interface.
//
// A screen canvas covers the window. Its units are those of the 1080 x 1920 portrait reference,
// scaled by width: the canvas is always 1080 units wide and 1080 * window height / window width
// units tall, which is exactly the space the pointer reports (input.h), so a touch and a layout
// rectangle never need converting between two scales. A window of another shape keeps the width
// and gains or loses height; anchors decide where panels go.
//
// A world canvas sits at its Transform in the 3D scene and always faces the camera (the money
// popup floating above the runner): its rectangle is sizeDelta canvas units, each worth the
// Transform's scale in world units, drawn upright at the depth of the canvas's position.
//
// World canvases draw first, then screen canvases, so a label in the scene never covers a panel;
// within each kind canvases draw in order of sortingOrder, then in the order they first
// appeared; later ones draw on top and are hit first. A canvas inside another canvas is just part of the outer one.
// Depends on: object.h, reflect.h, input.h (the reference size). Main thread only.
#pragma once

#include <cstdint>

#include "engine/input.h"
#include "engine/math.h"
#include "engine/object.h"
#include "engine/reflect.h"

namespace ar {

enum class RenderMode { ScreenSpaceOverlay, WorldSpace };

class Canvas final : public Component {
  AR_COMPONENT(Canvas)
 public:
  RenderMode renderMode = RenderMode::ScreenSpaceOverlay;
  int sortingOrder = 0;
  // A world canvas that is slid back inside the window's safe area when its projection would
  // cross an edge (a popup over a runner near the side of the screen stays whole).
  bool keepInsideSafeArea = false;

  // No canvas above it in the hierarchy.
  bool isRootCanvas() const;
  // Size of a screen canvas in canvas units (1080 wide; the height follows the window's shape).
  Vec2 screenSize() const { return screen_units_; }
  // Window pixels per canvas unit of a screen canvas.
  float scaleFactor() const { return scale_factor_; }

  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class UiSystem;
  Vec2 screen_units_{kReferenceWidth, kReferenceHeight};
  float scale_factor_ = 1.0f;
  int64_t order_ = -1;  // first appearance, for stable draw order
};

// Fades, disables or makes click-through a whole branch of the interface.
class CanvasGroup final : public Component {
  AR_COMPONENT(CanvasGroup)
 public:
  float alpha = 1.0f;
  bool interactable = true;
  bool blocksRaycasts = true;
  // A group that ignores the groups above it.
  bool ignoreParentGroups = false;
};

// Whether the canvas groups above `object` (and on it) let its controls be used.
bool GroupsAllowInteraction(const GameObject& object);

}  // namespace ar

AR_ENUM_NAMES(ar::RenderMode, "ScreenSpaceOverlay", "WorldSpace");
