// Colliders: the shapes scripts put on objects (box, sphere, capsule, convex or static mesh).
// A collider moves with the nearest rigid body on its object or an ancestor; without one it is
// static, yet still follows its transform when a tween or script moves it (obstacles spin and
// slide). Shapes scale with the object's world scale. A collider takes part while it is enabled
// on an active object: it registers with the world's PhysicsWorld in OnEnable and leaves in
// OnDisable. Changes (size, centre, trigger flag, the object's layer) take effect at the next step.
// The solid colliders of a dynamic body act as one shape on the body object's layer; its triggers
// keep their own objects' layers.
//
// A collider whose shape fields were never set before it woke fits itself to the bounds of the
// object's mesh (MeshFilter), the way the mainstream engine sizes a collider added at run time;
// one whose shape a template set keeps it.
// Depends on: object.h, reflect.h, render/mesh.h; the PhysicsWorld (physics.h) found as a world
// service. Never exposes a Bullet type.
#pragma once

#include <cstdint>

#include "engine/math.h"
#include "engine/object.h"
#include "engine/reflect.h"
#include "engine/render/mesh.h"

namespace ar {

class PhysicsWorld;
class Rigidbody;

namespace detail {
struct ColliderRec;
struct PhysicsImpl;
}  // namespace detail

class Collider : public Component {
 public:
  enum class Shape : uint8_t { Box, Sphere, Capsule, Mesh };

  ~Collider() override;

  Shape shape() const { return shape_; }

  bool isTrigger() const { return is_trigger_; }
  void SetIsTrigger(bool trigger);
  // Local-space offset of the shape from the object's origin.
  const Vec3& center() const { return center_; }
  void SetCenter(const Vec3& center);

  // The rigid body this collider moves with: the nearest enabled one on its object or an
  // ancestor; null for a static collider.
  Rigidbody* attachedRigidbody() const;
  // Known to a physics world right now (enabled, on an active object, the world has physics).
  bool registered() const { return rec_ != nullptr; }

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;

 protected:
  explicit Collider(Shape shape) : shape_(shape) {}
  // A shape field changed: the shape is rebuilt at the next step, and (when `authored`) waking
  // will not refit it to the mesh.
  void ShapeChanged(bool authored = true);
  // Takes the shape from the mesh's local bounds (called on waking when nothing set the shape).
  virtual void FitTo(const MeshFilter& mesh) = 0;

 private:
  friend struct detail::PhysicsImpl;

  Shape shape_;
  bool is_trigger_ = false;
  bool authored_ = false;
  Vec3 center_{0, 0, 0};
  detail::PhysicsImpl* physics_ = nullptr;
  detail::ColliderRec* rec_ = nullptr;
};

class BoxCollider final : public Collider {
  AR_COMPONENT(BoxCollider)
 public:
  BoxCollider() : Collider(Shape::Box) {}
  // Full edge lengths in local units.
  const Vec3& size() const { return size_; }
  void SetSize(const Vec3& size);

 protected:
  void FitTo(const MeshFilter& mesh) override;

 private:
  Vec3 size_{1, 1, 1};
};

class SphereCollider final : public Collider {
  AR_COMPONENT(SphereCollider)
 public:
  SphereCollider() : Collider(Shape::Sphere) {}
  float radius() const { return radius_; }
  void SetRadius(float radius);

 protected:
  void FitTo(const MeshFilter& mesh) override;

 private:
  float radius_ = 0.5f;
};

class CapsuleCollider final : public Collider {
  AR_COMPONENT(CapsuleCollider)
 public:
  CapsuleCollider() : Collider(Shape::Capsule) {}
  float radius() const { return radius_; }
  void SetRadius(float radius);
  // End to end, caps included; below twice the radius it is a sphere.
  float height() const { return height_; }
  void SetHeight(float height);
  // Axis of the capsule in local space: 0 x, 1 y, 2 z.
  int direction() const { return direction_; }
  void SetDirection(int direction);

 protected:
  void FitTo(const MeshFilter& mesh) override;

 private:
  float radius_ = 0.5f;
  float height_ = 2.0f;
  int direction_ = 1;
};

// A convex hull of the mesh's vertices, or, when not convex, the triangles themselves; a
// non-convex mesh can only be static or kinematic (on a dynamic body it is taken as convex).
class MeshCollider final : public Collider {
  AR_COMPONENT(MeshCollider)
 public:
  MeshCollider() : Collider(Shape::Mesh) {}
  const MeshPtr& sharedMesh() const { return mesh_; }
  void SetSharedMesh(MeshPtr mesh);
  bool convex() const { return convex_; }
  void SetConvex(bool convex);

 protected:
  void FitTo(const MeshFilter& mesh) override;

 private:
  MeshPtr mesh_;
  bool convex_ = false;
};

}  // namespace ar
