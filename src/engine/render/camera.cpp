/*
 * Links enabled cameras to the render system and converts between world and screen positions. Both
 * conversions rebuild the view and projection matrices from the current transform and fields on
 * each call, with screen y growing upwards from the bottom edge.
 */
#include "engine/render/camera.h"

#include <glm/gtc/matrix_transform.hpp>

#include "engine/render/render_system.h"
#include "engine/world.h"

namespace ar {

namespace {
uint64_t g_next_camera_serial = 1;
}

Camera::Camera() : serial_(g_next_camera_serial++) {}

Camera::~Camera() {
  // Covers a camera destroyed while still linked, which would leave the render system with a
  // dangling pointer.
  if (link_.system) link_.system->Unlink(this);
}

void Camera::Reflect(FieldTable<Camera>& t) {
  t.Field("fieldOfView", &Camera::fieldOfView)
      .Field("nearClipPlane", &Camera::nearClipPlane)
      .Field("farClipPlane", &Camera::farClipPlane)
      .Field("backgroundColor", &Camera::backgroundColor);
}

void Camera::OnEnable() {
  if (auto* rs = world().Service<RenderSystem>()) rs->Link(this);
}

void Camera::OnDisable() {
  if (link_.system) link_.system->Unlink(this);
}

Camera* Camera::Main(World& world) {
  if (auto* rs = world.Service<RenderSystem>()) return rs->MainCamera();
  // Without a render system, the first active camera tagged "MainCamera" wins, else the first
  // active one, else null.
  Camera* first = nullptr;
  for (GameObject* g : world.objects()) {
    if (!g || !g->activeInHierarchy()) continue;
    for (const auto& c : g->components()) {
      auto* cam = dynamic_cast<Camera*>(c.get());
      if (!cam || !cam->isActiveAndEnabled()) continue;
      if (g->CompareTag("MainCamera")) return cam;
      if (!first) first = cam;
    }
  }
  return first;
}

Mat4 Camera::ViewMatrix() const {
  // The world is left-handed with +z forward; flipping z maps it onto GL's right-handed view
  // space looking down -z.
  const Transform& t = transform();
  // Scale is left out, so a scaled object does not distort the view.
  const Mat4 world = glm::translate(Mat4(1.0f), t.position()) * glm::mat4_cast(t.rotation());
  return glm::scale(Mat4(1.0f), Vec3(1, 1, -1)) * glm::inverse(world);
}

Mat4 Camera::ProjectionMatrix(float aspect) const {
  return glm::perspective(glm::radians(fieldOfView), aspect, nearClipPlane, farClipPlane);
}

Vec3 Camera::WorldToScreenPoint(const Vec3& world, const Vec2& screen) const {
  const Vec4 view = ViewMatrix() * Vec4(world, 1.0f);
  const Vec4 clip = ProjectionMatrix(screen.x / screen.y) * view;
  const float depth = -view.z;
  // For a perspective projection w equals the depth, so a point level with the camera would divide
  // by zero. Points behind it still get x and y; callers tell them apart by negative depth.
  if (std::abs(clip.w) < 1e-6f) return {0, 0, depth};
  const Vec3 ndc = Vec3(clip) / clip.w;
  return {(ndc.x * 0.5f + 0.5f) * screen.x, (ndc.y * 0.5f + 0.5f) * screen.y, depth};
}

void Camera::ScreenPointToRay(const Vec2& p, Vec3& origin, Vec3& direction, const Vec2& screen) const {
  const Mat4 inv = glm::inverse(ProjectionMatrix(screen.x / screen.y) * ViewMatrix());
  const Vec2 ndc(p.x / screen.x * 2 - 1, p.y / screen.y * 2 - 1);
  // Unprojects the pixel at both ends of GL's depth range, so the ray starts on the near plane,
  // not at the camera. Pixel (400, 300) of an 800 by 600 screen becomes (0, 0).
  Vec4 a = inv * Vec4(ndc, -1, 1);
  Vec4 b = inv * Vec4(ndc, 1, 1);
  a /= a.w;
  b /= b.w;
  origin = Vec3(a);
  direction = glm::normalize(Vec3(b) - Vec3(a));
}

}  // namespace ar
