// The autopilot's geometry: boxes in the world, oriented or not, read from the colliders.
#include <algorithm>
#include <cmath>

#include "app/autopilot_internal.h"
#include "engine/physics/collider.h"
#include "engine/render/mesh.h"

namespace ar::app::autopilot_detail {

// Each turned axis adds its absolute components times its half extent. A cube of half 1 turned 45
// degrees about y gets 0.707 + 0.707 = 1.41 in x and z and keeps 1 in y.
Aabb BoundOf(const Obb& o) {
  Vec3 r(0);
  for (int i = 0; i < 3; ++i) r += glm::abs(o.u[i]) * o.e[i];
  return {o.c - r, o.c + r};
}

// A round shape leaves Obb's default world axes in place and takes the largest scale on all sides:
// half 0.5 under scale (1, 2, 1) gives a cube of half 1.
Obb ObbAt(const Shape& s, const Vec3& pos, const Quat& rot, const Vec3& scale) {
  Obb o;
  o.c = pos + rot * (scale * s.center);
  if (s.round) {
    const Vec3 a = glm::abs(scale);
    o.e = s.half * std::max(a.x, std::max(a.y, a.z));
    return o;
  }
  o.u[0] = rot * kVec3Right;
  o.u[1] = rot * kVec3Up;
  o.u[2] = rot * kVec3Forward;
  o.e = glm::abs(scale) * s.half;
  return o;
}

bool Overlap(const Obb& a, const Obb& b, float margin) {
  const Vec3 ae = a.e + Vec3(margin);
  float R[3][3], AbsR[3][3];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      R[i][j] = glm::dot(a.u[i], b.u[j]);
      // Nearly parallel edges have a cross product close to zero, where rounding could show a gap
      // that is not there. The small addend widens the radii so that such an axis cannot separate
      // the boxes.
      AbsR[i][j] = std::fabs(R[i][j]) + 1e-5f;
    }
  }
  const Vec3 d = b.c - a.c;
  const float t[3] = {glm::dot(d, a.u[0]), glm::dot(d, a.u[1]), glm::dot(d, a.u[2])};
  for (int i = 0; i < 3; ++i) {
    const float rb = b.e[0] * AbsR[i][0] + b.e[1] * AbsR[i][1] + b.e[2] * AbsR[i][2];
    if (std::fabs(t[i]) > ae[i] + rb) return false;
  }
  for (int j = 0; j < 3; ++j) {
    const float ra = ae[0] * AbsR[0][j] + ae[1] * AbsR[1][j] + ae[2] * AbsR[2][j];
    if (std::fabs(t[0] * R[0][j] + t[1] * R[1][j] + t[2] * R[2][j]) > ra + b.e[j]) return false;
  }
  for (int i = 0; i < 3; ++i) {
    const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
    for (int j = 0; j < 3; ++j) {
      const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
      const float ra = ae[i1] * AbsR[i2][j] + ae[i2] * AbsR[i1][j];
      const float rb = b.e[j1] * AbsR[i][j2] + b.e[j2] * AbsR[i][j1];
      if (std::fabs(t[i2] * R[i1][j] - t[i1] * R[i2][j]) > ra + rb) return false;
    }
  }
  return true;
}

bool ShapeOf(const Collider& c, Shape& out) {
  out.center = c.center();
  if (auto* box = dynamic_cast<const BoxCollider*>(&c)) {
    out.half = box->size() * 0.5f;
  } else if (auto* sphere = dynamic_cast<const SphereCollider*>(&c)) {
    out.half = Vec3(sphere->radius());
    out.round = true;
  } else if (auto* capsule = dynamic_cast<const CapsuleCollider*>(&c)) {
    out.half = Vec3(capsule->radius());
    const int axis = std::clamp(capsule->direction(), 0, 2);
    // Half the length is never less than the radius: height 1 with radius 0.8 gives 0.8, not 0.5.
    out.half[axis] = std::max(capsule->height() * 0.5f, capsule->radius());
  } else if (auto* mesh = dynamic_cast<const MeshCollider*>(&c)) {
    if (!mesh->sharedMesh()) return false;
    const Bounds& b = mesh->sharedMesh()->bounds();
    out.center = b.center;
    out.half = b.size * 0.5f;
  } else {
    return false;
  }
  return true;
}

Obb ObbOf(const Collider& c, const Shape& s) {
  const Transform& t = c.transform();
  return ObbAt(s, t.position(), t.rotation(), t.lossyScale());
}

Aabb BoxOfObject(const GameObject& g) {
  Aabb out;
  for (const auto& comp : g.components()) {
    const auto* c = dynamic_cast<const Collider*>(comp.get());
    if (!c || !c->enabled()) continue;
    Shape s;
    if (!ShapeOf(*c, s)) continue;
    // Every enabled collider that ShapeOf can read widens the box; with none it stays inverted and
    // valid() is false.
    out.Add(BoundOf(ObbOf(*c, s)));
  }
  return out;
}

float Yoyo(float v, float dir, float lo, float hi, float speed, float t) {
  const float span = hi - lo;
  if (span <= 1e-5f || speed <= 0) return v;
  // The way up and the way down are unfolded into one loop of length 2 * span. From 8 heading up
  // between 0 and 10 at speed 4, one second gives u = 12, which folds back to 8 on the way down.
  float u = dir > 0 ? v - lo : 2 * span - (v - lo);
  u = std::fmod(std::max(0.0f, u) + speed * t, 2 * span);
  return u <= span ? lo + u : lo + (2 * span - u);
}

}  // namespace ar::app::autopilot_detail
