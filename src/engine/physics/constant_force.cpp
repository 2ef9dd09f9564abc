/*
 * Enlists a constant force with the physics world while the component is enabled, and exposes its
 * vectors as named properties.
 */
#include "engine/physics/constant_force.h"

#include "engine/physics/physics_internal.h"

namespace ar {

// PhysicsImpl's destructor nulls physics_ in the forces it still lists, so a component outliving
// the physics world skips this call.
ConstantForce::~ConstantForce() {
  if (physics_) physics_->RemoveConstantForce(*this);
}

void ConstantForce::OnEnable() {
  // Without a PhysicsWorld service this does nothing; a PhysicsWorld constructed later enlists
  // components already active and enabled.
  if (PhysicsWorld* physics = PhysicsWorld::Of(world())) physics->impl_->AddConstantForce(*this);
}

void ConstantForce::OnDisable() {
  if (physics_) physics_->RemoveConstantForce(*this);
}

// The setters only store the vector, so writing a property needs no re-enlisting.
void ConstantForce::Reflect(FieldTable<ConstantForce>& t) {
  t.Property<Vec3>(
      "force", [](const ConstantForce& c) { return c.force(); }, [](ConstantForce& c, const Vec3& v) { c.SetForce(v); });
  t.Property<Vec3>(
      "relativeForce", [](const ConstantForce& c) { return c.relativeForce(); },
      [](ConstantForce& c, const Vec3& v) { c.SetRelativeForce(v); });
  t.Property<Vec3>(
      "torque", [](const ConstantForce& c) { return c.torque(); },
      [](ConstantForce& c, const Vec3& v) { c.SetTorque(v); });
  t.Property<Vec3>(
      "relativeTorque", [](const ConstantForce& c) { return c.relativeTorque(); },
      [](ConstantForce& c, const Vec3& v) { c.SetRelativeTorque(v); });
}

}  // namespace ar
