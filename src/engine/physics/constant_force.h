// A force and torque applied to the rigid body on the same object at every fixed step, in world
// space and in the body's own axes (a knocked ending cart is pulled down harder than by gravity).
// Does nothing while the body is missing or kinematic.
// Depends on: object.h, reflect.h; the PhysicsWorld (physics.h) found as a world service.
#pragma once

#include "engine/math.h"
#include "engine/object.h"
#include "engine/reflect.h"

namespace ar {

namespace detail {
struct PhysicsImpl;
}

class Rigidbody;

class ConstantForce final : public Component {
  AR_COMPONENT(ConstantForce)
 public:
  ~ConstantForce() override;

  const Vec3& force() const { return force_; }
  void SetForce(const Vec3& force) { force_ = force; }
  const Vec3& relativeForce() const { return relative_force_; }
  void SetRelativeForce(const Vec3& force) { relative_force_ = force; }
  const Vec3& torque() const { return torque_; }
  void SetTorque(const Vec3& torque) { torque_ = torque; }
  const Vec3& relativeTorque() const { return relative_torque_; }
  void SetRelativeTorque(const Vec3& torque) { relative_torque_ = torque; }

  void OnEnable() override;
  void OnDisable() override;

 private:
  friend struct detail::PhysicsImpl;

  Vec3 force_{0, 0, 0};
  Vec3 relative_force_{0, 0, 0};
  Vec3 torque_{0, 0, 0};
  Vec3 relative_torque_{0, 0, 0};

  detail::PhysicsImpl* physics_ = nullptr;
  int slot_ = -1;
  Rigidbody* body_ = nullptr;  // cached; refreshed when bodies come or go
  uint32_t body_epoch_ = ~0u;
};

}  // namespace ar
