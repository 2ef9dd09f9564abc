// Collision shapes built in place, and the exact box/sphere overlap tests the trigger pass uses.
#include <algorithm>
#include <cmath>
#include <new>

#include "engine/physics/box_overlap.h"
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

// Every Make function starts here, so a slot holds at most one shape, and a Make that returns
// false leaves it empty with type None.
void ShapeSlot::Reset() {
  if (shape_) {
    if (on_heap_) {
      delete shape_;
    } else {
      // A shape built in bytes_ owns no allocation of its own: only its destructor may run, and
      // the storage is used again by the next Make.
      shape_->~btCollisionShape();
    }
  }
  shape_ = nullptr;
  on_heap_ = false;
  type_ = ShapeType::None;
  // Released after the shape, which reads this mesh through a plain pointer and doesn't own it.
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

// Bullet's height covers only the stretch between the two cap centres: radius 0.5 with
// cylinder_height 1 stands 2 tall. An axis other than 0 or 2 gives a Y capsule.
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
  // Passing false puts off the bounds, which would otherwise be recomputed at each point; the one
  // call below settles them.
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
  // A trailing incomplete triple is dropped: 7 indices give two triangles.
  for (size_t i = 0; i + 2 < idx.size(); i += 3) {
    if (idx[i] >= verts.size() || idx[i + 1] >= verts.size() || idx[i + 2] >= verts.size()) continue;
    triangles->addTriangle(ToBt(verts[idx[i]].position * scale), ToBt(verts[idx[i + 1]].position * scale),
                           ToBt(verts[idx[i + 2]].position * scale));
  }
  if (triangles->getNumTriangles() == 0) return false;
  shape_ = new btBvhTriangleMeshShape(triangles.get(), true);
  // Moving the pointer leaves the mesh at the same address, so the one the shape was given stays
  // valid.
  triangles_ = std::move(triangles);
  on_heap_ = true;
  type_ = ShapeType::Triangles;
  return true;
}

namespace {

// Written on Bullet's own matrix and vector, which index row by row like the test's arrays.
bool BoxBox(const btTransform& ta, const btVector3& a, const btTransform& tb, const btVector3& b) {
  static_assert(sizeof(btScalar) == sizeof(float));
  return BoxesOverlap(ta.getBasis(), ta.getOrigin(), a, tb.getBasis(), tb.getOrigin(), b);
}

bool SphereBox(const btVector3& c, btScalar r, const btTransform& tb, const btVector3& half) {
  // A vector times a matrix applies the transpose, which for a pure rotation is the inverse: this
  // is the sphere's centre in the box's frame.
  const btVector3 local = (c - tb.getOrigin()) * tb.getBasis();
  // Offset from the box's nearest point to the centre, zero on an axis where the centre lies
  // within the box. With half extents of 1, local (1.5, 0, -3) gives (0.5, 0, -2), squared length
  // 4.25: radius 2 misses, 2.1 overlaps.
  btVector3 d(0, 0, 0);
  for (int i = 0; i < 3; ++i) {
    const btScalar v = local[i];
    if (v > half[i]) d[i] = v - half[i];
    else if (v < -half[i]) d[i] = v + half[i];
  }
  return d.length2() <= r * r;
}

}  // namespace

// Whatever isn't a box is taken as a sphere by its radius, so OwnTriggerPair rules out None on
// both sides first. Touching counts as overlap.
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
