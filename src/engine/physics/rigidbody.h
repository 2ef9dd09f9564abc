// Rigid bodies and constraints. A kinematic body follows its transform (scripts and tweens move
// it) and pushes dynamic ones; a dynamic body is moved by gravity, forces and contacts and writes
// its pose back to its transform after each step. Colliders on its object and on descendants
// without a body of their own move with it. Everything set here (flags, mass, constraints,
// velocities, forces) is applied at the next step, so the order of calls within a frame does not
// matter and a body need not be registered yet.
// Depends on: object.h, reflect.h; the PhysicsWorld (physics.h) found as a world service.
// Never exposes a Bullet type.
#pragma once

#include <cstdint>

#include "engine/math.h"
#include "engine/object.h"
#include "engine/reflect.h"

namespace ar {

namespace detail {
struct BodyRec;
struct PhysicsImpl;
}  // namespace detail

// How an added force is read. Force and Acceleration act over the next step (then are cleared);
// Impulse and VelocityChange change the velocity at once at the next step. Acceleration and
// VelocityChange ignore mass.
enum class ForceMode : uint8_t { Force, Acceleration, Impulse, VelocityChange };

// Axes frozen in world space; the values are the mainstream engine's, so authored numbers carry
// over.
enum class RigidbodyConstraints : uint8_t {
  None = 0,
  FreezePositionX = 2,
  FreezePositionY = 4,
  FreezePositionZ = 8,
  FreezeRotationX = 16,
  FreezeRotationY = 32,
  FreezeRotationZ = 64,
  FreezePosition = 14,
  FreezeRotation = 112,
  FreezeAll = 126,
};

constexpr RigidbodyConstraints operator|(RigidbodyConstraints a, RigidbodyConstraints b) {
  return static_cast<RigidbodyConstraints>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b));
}
constexpr RigidbodyConstraints operator&(RigidbodyConstraints a, RigidbodyConstraints b) {
  return static_cast<RigidbodyConstraints>(static_cast<uint8_t>(a) & static_cast<uint8_t>(b));
}
// True when every axis of `flags` is frozen in `c`.
constexpr bool HasAll(RigidbodyConstraints c, RigidbodyConstraints flags) { return (c & flags) == flags; }

class Rigidbody final : public Component {
  AR_COMPONENT(Rigidbody)
 public:
  ~Rigidbody() override;

  float mass() const { return mass_; }
  void SetMass(float mass);
  // Linear and angular drag per second, as the mainstream engine reads them.
  float drag() const { return drag_; }
  void SetDrag(float drag);
  float angularDrag() const { return angular_drag_; }
  void SetAngularDrag(float drag);
  // The spin a body may reach, radians per second; 7 by default, as in the mainstream engine, so a
  // hard push tumbles a light body instead of spinning it into a blur that bounces off at speed.
  float maxAngularVelocity() const { return max_angular_velocity_; }
  void SetMaxAngularVelocity(float limit);
  bool useGravity() const { return use_gravity_; }
  void SetUseGravity(bool use);
  bool isKinematic() const { return is_kinematic_; }
  void SetIsKinematic(bool kinematic);
  RigidbodyConstraints constraints() const { return constraints_; }
  void SetConstraints(RigidbodyConstraints constraints);

  // World space, units per second, as of the last step or as last set. Frozen axes read 0 after
  // the next step. Setting it on a kinematic body is kept but moves nothing.
  const Vec3& velocity() const { return velocity_; }
  void SetVelocity(const Vec3& velocity);
  // World space, radians per second.
  const Vec3& angularVelocity() const { return angular_velocity_; }
  void SetAngularVelocity(const Vec3& velocity);

  // World space, through the centre of mass (the object's origin).
  void AddForce(const Vec3& force, ForceMode mode = ForceMode::Force);
  void AddTorque(const Vec3& torque, ForceMode mode = ForceMode::Force);
  // The mainstream engine's explosion: a push away from `position` (lifted by subtracting
  // `upwards_modifier` from the centre's y when measuring the direction) whose strength falls off
  // linearly from `force` at the centre to 0 at `radius`; nothing happens beyond the radius. A
  // radius of 0 applies the full force at any distance.
  void AddExplosionForce(float force, const Vec3& position, float radius, float upwards_modifier = 0,
                         ForceMode mode = ForceMode::Force);

  // A dynamic body at rest falls asleep; any force, velocity or teleport wakes it.
  bool IsSleeping() const;
  void WakeUp();

  bool registered() const { return rec_ != nullptr; }

  void OnEnable() override;
  void OnDisable() override;

 private:
  friend struct detail::PhysicsImpl;

  // Puts the body on the list the next step visits; everything a script does to it goes through here.
  void Touch();

  float mass_ = 1;
  float drag_ = 0;
  float angular_drag_ = 0.05f;
  float max_angular_velocity_ = 7.0f;
  bool use_gravity_ = true;
  bool is_kinematic_ = false;
  RigidbodyConstraints constraints_ = RigidbodyConstraints::None;
  bool settings_dirty_ = true;
  bool touched_ = false;  // on the physics world's list of bodies to visit at the next step

  Vec3 velocity_{0, 0, 0};
  Vec3 angular_velocity_{0, 0, 0};
  bool velocity_set_ = false;
  bool angular_velocity_set_ = false;
  bool wake_ = false;
  // Accumulated until the next step.
  Vec3 force_{0, 0, 0};
  Vec3 impulse_{0, 0, 0};
  Vec3 torque_{0, 0, 0};
  Vec3 angular_impulse_{0, 0, 0};
  Vec3 angular_acceleration_{0, 0, 0};
  Vec3 angular_velocity_change_{0, 0, 0};

  detail::PhysicsImpl* physics_ = nullptr;
  detail::BodyRec* rec_ = nullptr;
};

// Constraints cross the field table as a number (the mainstream engine's value), a name
// ("FreezeAll", "FreezePositionZ") or a list of names.
template <>
struct FieldCodec<RigidbodyConstraints> {
  static const char* Name() { return "constraints"; }
  static Json Get(const RigidbodyConstraints& v);
  static bool Set(RigidbodyConstraints& v, const Json& j, FieldContext& ctx, std::string& err);
};

}  // namespace ar
