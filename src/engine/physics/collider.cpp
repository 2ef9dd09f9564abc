/*
 * Collider shapes are kept as plain fields, and changes to them are passed on to the physics world
 * the collider is registered with. Values arrive through the setters, which the reflected
 * properties also call, or from the mesh bounds when Awake runs the shape's FitTo. Setters store
 * the value first and then flag the record, so no Bullet shape is built here. Code that finds rec_
 * set uses physics_ without a check, so the two must be set together.
 */
#include "engine/physics/collider.h"

#include <algorithm>

#include "engine/assets.h"
#include "engine/physics/physics_internal.h"

namespace ar {

namespace {

template <typename C>
void ReflectCommon(FieldTable<C>& t) {
  t.template Property<bool>(
      "isTrigger", [](const C& c) { return c.isTrigger(); }, [](C& c, const bool& v) { c.SetIsTrigger(v); });
  t.template Property<Vec3>(
      "center", [](const C& c) { return c.center(); }, [](C& c, const Vec3& v) { c.SetCenter(v); });
}

// Ties go to the earlier axis: (2, 2, 1) gives 0 and (1, 3, 3) gives 1.
int LongestAxis(const Vec3& size) {
  if (size.x >= size.y && size.x >= size.z) return 0;
  return size.y >= size.z ? 1 : 2;
}

}  // namespace

Collider::~Collider() {
  if (physics_) physics_->RemoveCollider(*this, false);
}

void Collider::Awake() {
  // A mesh collider always falls back to the object's mesh; the primitives only when no template
  // or script gave them a shape.
  if (authored_ && shape_ != Shape::Mesh) return;
  const auto* filter = GetComponent<MeshFilter>();
  if (filter && filter->sharedMesh) FitTo(*filter);
}

void Collider::OnEnable() {
  if (PhysicsWorld* physics = PhysicsWorld::Of(world())) physics->impl_->AddCollider(*this);
}

void Collider::OnDisable() {
  if (physics_) physics_->RemoveCollider(*this);
}

// Setting the centre alone counts as setting the shape, so a primitive given just a centre before
// waking keeps its default size.
void Collider::SetCenter(const Vec3& center) {
  center_ = center;
  ShapeChanged();
}

void Collider::SetIsTrigger(bool trigger) {
  // An unchanged flag must not cost a rebuild. The flag also leaves authored_ alone, so setting it
  // does not stop the fit on waking.
  if (trigger == is_trigger_) return;
  is_trigger_ = trigger;
  if (rec_) physics_->MarkRebuild(*rec_);
}

void Collider::ShapeChanged(bool authored) {
  if (authored) authored_ = true;
  if (rec_) physics_->MarkShapeDirty(*rec_);
}

Rigidbody* Collider::attachedRigidbody() const {
  for (const Transform* t = &transform(); t; t = t->parent()) {
    Rigidbody* rb = t->gameObject().GetComponent<Rigidbody>();
    // A disabled body is passed over and the climb goes on, so an enabled one further up still
    // counts.
    if (rb && rb->enabled()) return rb;
  }
  return nullptr;
}

// ---- box ----

void BoxCollider::SetSize(const Vec3& size) {
  size_ = size;
  ShapeChanged();
}

void BoxCollider::FitTo(const MeshFilter& mesh) {
  const Bounds& b = mesh.sharedMesh->bounds();
  size_ = b.size;
  SetCenter(b.center);
  ShapeChanged(false);
}

void BoxCollider::Reflect(FieldTable<BoxCollider>& t) {
  ReflectCommon(t);
  t.Property<Vec3>(
      "size", [](const BoxCollider& c) { return c.size(); }, [](BoxCollider& c, const Vec3& v) { c.SetSize(v); });
}

// ---- sphere ----

void SphereCollider::SetRadius(float radius) {
  radius_ = radius;
  ShapeChanged();
}

void SphereCollider::FitTo(const MeshFilter& mesh) {
  const Bounds& b = mesh.sharedMesh->bounds();
  // Half the longest edge: bounds of (1, 4, 2) give radius 2, which leaves the corners of the
  // bounds outside the sphere.
  radius_ = std::max({b.size.x, b.size.y, b.size.z}) * 0.5f;
  SetCenter(b.center);
  ShapeChanged(false);
}

void SphereCollider::Reflect(FieldTable<SphereCollider>& t) {
  ReflectCommon(t);
  t.Property<float>(
      "radius", [](const SphereCollider& c) { return c.radius(); },
      [](SphereCollider& c, const float& v) { c.SetRadius(v); });
}

// ---- capsule ----

void CapsuleCollider::SetRadius(float radius) {
  radius_ = radius;
  ShapeChanged();
}

void CapsuleCollider::SetHeight(float height) {
  height_ = height;
  ShapeChanged();
}

void CapsuleCollider::SetDirection(int direction) {
  // Clamping keeps the axis a valid vector index: -1 becomes 0 and 7 becomes 2.
  direction_ = std::clamp(direction, 0, 2);
  ShapeChanged();
}

void CapsuleCollider::FitTo(const MeshFilter& mesh) {
  const Bounds& b = mesh.sharedMesh->bounds();
  direction_ = LongestAxis(b.size);
  height_ = b.size[direction_];
  // The modulo picks the two axes across the capsule: for (1, 4, 2) the direction is 1, the height
  // 4 and the radius max(2, 1) * 0.5 = 1.
  radius_ = std::max(b.size[(direction_ + 1) % 3], b.size[(direction_ + 2) % 3]) * 0.5f;
  SetCenter(b.center);
  ShapeChanged(false);
}

void CapsuleCollider::Reflect(FieldTable<CapsuleCollider>& t) {
  ReflectCommon(t);
  t.Property<float>(
      "radius", [](const CapsuleCollider& c) { return c.radius(); },
      [](CapsuleCollider& c, const float& v) { c.SetRadius(v); });
  t.Property<float>(
      "height", [](const CapsuleCollider& c) { return c.height(); },
      [](CapsuleCollider& c, const float& v) { c.SetHeight(v); });
  t.Property<int>(
      "direction", [](const CapsuleCollider& c) { return c.direction(); },
      [](CapsuleCollider& c, const int& v) { c.SetDirection(v); });
}

// ---- mesh ----

void MeshCollider::SetSharedMesh(MeshPtr mesh) {
  mesh_ = std::move(mesh);
  ShapeChanged();
}

void MeshCollider::SetConvex(bool convex) {
  convex_ = convex;
  ShapeChanged(false);
}

void MeshCollider::FitTo(const MeshFilter& mesh) {
  // Awake calls this whatever authored_ says, so this check is what keeps a mesh that was set
  // explicitly.
  if (mesh_) return;
  mesh_ = mesh.sharedMesh;
  ShapeChanged(false);
}

void MeshCollider::Reflect(FieldTable<MeshCollider>& t) {
  ReflectCommon(t);
  t.Property<MeshPtr>(
      "sharedMesh", [](const MeshCollider& c) { return c.sharedMesh(); },
      [](MeshCollider& c, const MeshPtr& v) { c.SetSharedMesh(v); });
  t.Property<bool>(
      "convex", [](const MeshCollider& c) { return c.convex(); }, [](MeshCollider& c, const bool& v) { c.SetConvex(v); });
}

}  // namespace ar
