// Collision shapes built in place, and the exact box/sphere overlap tests the trigger pass uses.
#include <algorithm>
#include <cmath>
#include <new>

#include "engine/physics/physics_internal.h"

namespace ar::detail {

namespace {
// Keeps the record's bytes big enough for every primitive; a Bullet upgrade that grows one fails
// the build here rather than overrunning the slot.
struct Sizes {
  static_assert(sizeof(btBoxShape) <= 160 && alignof(btBoxShape) <= 16);
  static_assert(sizeof(btSphereShape) <= 160 && alignof(btSphereShape) <= 16);
  static_assert(sizeof(btCapsuleShape) <= 160 && sizeof(btCapsuleShapeX) <= 160 && sizeof(btCapsuleShapeZ) <= 160);
};
}  // namespace

void ShapeSlot::Reset() {
  if (shape_) {
    if (on_heap_) {
      delete shape_;
    } else {
      shape_->~btCollisionShape();
    }
  }
  shape_ = nullptr;
  on_heap_ = false;
  type_ = ShapeType::None;
  triangles_.reset();
}

void ShapeSlot::MakeBox(const btVector3& half_extents) {
  Reset();
  shape_ = new (bytes_) btBoxShape(half_extents);
  type_ = ShapeType::Box;
}

void ShapeSlot::MakeSphere(float radius) {
  Reset();
  shape_ = new (bytes_) btSphereShape(radius);
  type_ = ShapeType::Sphere;
}

void ShapeSlot::MakeCapsule(int axis, float radius, float cylinder_height) {
  Reset();
  switch (axis) {
    case 0:
      shape_ = new (bytes_) btCapsuleShapeX(radius, cylinder_height);
      type_ = ShapeType::CapsuleX;
      break;
    case 2:
      shape_ = new (bytes_) btCapsuleShapeZ(radius, cylinder_height);
      type_ = ShapeType::CapsuleZ;
      break;
    default:
      shape_ = new (bytes_) btCapsuleShape(radius, cylinder_height);
      type_ = ShapeType::CapsuleY;
      break;
  }
}

bool ShapeSlot::MakeHull(const Mesh& mesh, const Vec3& scale) {
  Reset();
  if (mesh.vertices().empty()) return false;
  auto* hull = new btConvexHullShape();
  for (const Vertex& v : mesh.vertices()) hull->addPoint(ToBt(v.position * scale), false);
  hull->recalcLocalAabb();
  // Rendering meshes repeat positions per face; only the hull's corners matter to collision.
  hull->optimizeConvexHull();
  shape_ = hull;
  on_heap_ = true;
  type_ = ShapeType::Hull;
  return true;
}

bool ShapeSlot::MakeTriangles(const Mesh& mesh, const Vec3& scale) {
  Reset();
  const auto& idx = mesh.indices();
  const auto& verts = mesh.vertices();
  if (idx.size() < 3) return false;
  auto triangles = std::make_unique<btTriangleMesh>();
  for (size_t i = 0; i + 2 < idx.size(); i += 3) {
    if (idx[i] >= verts.size() || idx[i + 1] >= verts.size() || idx[i + 2] >= verts.size()) continue;
    triangles->addTriangle(ToBt(verts[idx[i]].position * scale), ToBt(verts[idx[i + 1]].position * scale),
                           ToBt(verts[idx[i + 2]].position * scale));
  }
  if (triangles->getNumTriangles() == 0) return false;
  shape_ = new btBvhTriangleMeshShape(triangles.get(), true);
  triangles_ = std::move(triangles);
  on_heap_ = true;
  type_ = ShapeType::Triangles;
  return true;
}

namespace {

// Separating-axis test of two oriented boxes (the 15 axes). The epsilon keeps near-parallel
// edges from producing a degenerate cross axis that would separate touching boxes.
bool BoxBox(const btTransform& ta, const btVector3& a, const btTransform& tb, const btVector3& b) {
  constexpr btScalar kEps = 1e-6f;
  const btMatrix3x3 R = ta.getBasis().transposeTimes(tb.getBasis());
  const btVector3 t = (tb.getOrigin() - ta.getOrigin()) * ta.getBasis();
  btScalar AbsR[3][3];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) AbsR[i][j] = std::fabs(R[i][j]) + kEps;
  }
  btScalar slack = BT_LARGE_FLOAT;  // the least room any face axis leaves
  for (int i = 0; i < 3; ++i) {
    const btScalar ra = a[i];
    const btScalar rb = b[0] * AbsR[i][0] + b[1] * AbsR[i][1] + b[2] * AbsR[i][2];
    const btScalar d = std::fabs(t[i]);
    if (d > ra + rb) return false;
    slack = std::min(slack, ra + rb - d);
  }
  for (int i = 0; i < 3; ++i) {
    const btScalar ra = a[0] * AbsR[0][i] + a[1] * AbsR[1][i] + a[2] * AbsR[2][i];
    const btScalar rb = b[i];
    const btScalar d = std::fabs(t[0] * R[0][i] + t[1] * R[1][i] + t[2] * R[2][i]);
    if (d > ra + rb) return false;
    slack = std::min(slack, ra + rb - d);
  }
  // Both boxes upright on the same axis (carts turning on the floor, products on shelves): then
  // every edge cross axis is one of the face axes or the shared up axis, and its test differs
  // from that face test only by rounding and the epsilon, both far below this margin. With that
  // much room on every face axis the cross axes cannot separate, so the answer is already known.
  if (R[1][0] == 0 && R[1][2] == 0 && R[0][1] == 0 && R[2][1] == 0) {
    const btScalar margin = btScalar(2e-5) * (a[0] + a[1] + a[2] + b[0] + b[1] + b[2]);
    if (slack > margin) return true;
  }
  // Cross products of the edge directions: A_i x B_j.
  for (int i = 0; i < 3; ++i) {
    const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
    for (int j = 0; j < 3; ++j) {
      const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
      const btScalar ra = a[i1] * AbsR[i2][j] + a[i2] * AbsR[i1][j];
      const btScalar rb = b[j1] * AbsR[i][j2] + b[j2] * AbsR[i][j1];
      if (std::fabs(t[i2] * R[i1][j] - t[i1] * R[i2][j]) > ra + rb) return false;
    }
  }
  return true;
}

bool SphereBox(const btVector3& c, btScalar r, const btTransform& tb, const btVector3& half) {
  const btVector3 local = (c - tb.getOrigin()) * tb.getBasis();
  btVector3 d(0, 0, 0);
  for (int i = 0; i < 3; ++i) {
    const btScalar v = local[i];
    if (v > half[i]) d[i] = v - half[i];
    else if (v < -half[i]) d[i] = v + half[i];
  }
  return d.length2() <= r * r;
}

}  // namespace

bool SimpleOverlap(const ColliderRec& a, const ColliderRec& b) {
  const btTransform& ta = a.getWorldTransform();
  const btTransform& tb = b.getWorldTransform();
  const bool a_box = a.simple == ShapeType::Box;
  const bool b_box = b.simple == ShapeType::Box;
  if (a_box && b_box) return BoxBox(ta, a.half, tb, b.half);
  if (a_box) return SphereBox(tb.getOrigin(), b.radius, ta, a.half);
  if (b_box) return SphereBox(ta.getOrigin(), a.radius, tb, b.half);
  const btScalar r = a.radius + b.radius;
  return (ta.getOrigin() - tb.getOrigin()).length2() <= r * r;
}

}  // namespace ar::detail
