// Cameras: any number of camera objects; the live one (enabled on an active object) draws, and it
// is what the scene's main camera returns. The game switches rigs by activating one at a time.
// Depends on: object.h, reflect.h, render_link.h. Main thread only; pure maths, works headless.
#pragma once

#include <cstdint>

#include "engine/math.h"
#include "engine/object.h"
#include "engine/reflect.h"
#include "engine/render/render_link.h"

namespace ar {

class Camera final : public Component {
  AR_COMPONENT(Camera)
 public:
  Camera();
  ~Camera() override;

  float fieldOfView = 60.0f;  // vertical, degrees
  float nearClipPlane = 0.3f;
  float farClipPlane = 1000.0f;
  Color backgroundColor{0.53f, 0.75f, 0.92f, 1.0f};

  // The scene's main camera: the first live camera tagged "MainCamera", else the first live one
  // ("first" in the order the cameras were made). With a render system the answer comes from its
  // list of live cameras instead of a walk over the scene.
  static Camera* Main(World& world);

  Mat4 ViewMatrix() const;
  Mat4 ProjectionMatrix(float aspect) const;
  // World point to screen pixels of a `screen`-sized view (origin bottom left, y up); z is the
  // distance in front of the camera (negative when behind).
  Vec3 WorldToScreenPoint(const Vec3& world, const Vec2& screen = {1080, 1920}) const;
  // Screen pixels (origin bottom left) to a world ray: origin on the near plane, unit direction.
  void ScreenPointToRay(const Vec2& screen_point, Vec3& origin, Vec3& direction,
                        const Vec2& screen = {1080, 1920}) const;

  void OnEnable() override;
  void OnDisable() override;

  uint64_t serial() const { return serial_; }

 private:
  friend class RenderSystem;
  uint64_t serial_;
  RenderLink link_;
};

}  // namespace ar
