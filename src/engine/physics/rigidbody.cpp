/*
 * Holds what scripts and templates ask of a rigid body until the physics world takes it up.
 * Setters store values and raise flags, and force calls add to running sums; nothing here moves
 * the body. Velocity, force, wake and kinematic changes also put the body on the world's touched
 * list through Touch, while mass, drag, gravity and constraints only mark the settings dirty. The
 * constraint codec translates between flag values and their JSON names.
 */
#include "engine/physics/rigidbody.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/physics_internal.h"

namespace ar {

namespace {

struct ConstraintName {
  const char* name;
  RigidbodyConstraints value;
};

// Composite names first, so a value reads back under its shortest name.
constexpr ConstraintName kConstraintNames[] = {
    {"None", RigidbodyConstraints::None},
    {"FreezeAll", RigidbodyConstraints::FreezeAll},
    {"FreezePosition", RigidbodyConstraints::FreezePosition},
    {"FreezeRotation", RigidbodyConstraints::FreezeRotation},
    {"FreezePositionX", RigidbodyConstraints::FreezePositionX},
    {"FreezePositionY", RigidbodyConstraints::FreezePositionY},
    {"FreezePositionZ", RigidbodyConstraints::FreezePositionZ},
    {"FreezeRotationX", RigidbodyConstraints::FreezeRotationX},
    {"FreezeRotationY", RigidbodyConstraints::FreezeRotationY},
    {"FreezeRotationZ", RigidbodyConstraints::FreezeRotationZ},
};

// Every legal constraint bit: 126, so bits 1 and 128 are outside it.
constexpr int kConstraintBits = static_cast<int>(RigidbodyConstraints::FreezeAll);

// Writes out only on a match, so a failed lookup leaves the caller's value as it was.
bool ConstraintByName(const std::string& name, RigidbodyConstraints& out) {
  for (const auto& n : kConstraintNames) {
    if (name == n.name) {
      out = n.value;
      return true;
    }
  }
  return false;
}

}  // namespace

// An exact match gives one name, such as 14 as "FreezePosition". Other mixes become a list: 6
// gives "FreezePositionX" and "FreezePositionY".
Json FieldCodec<RigidbodyConstraints>::Get(const RigidbodyConstraints& v) {
  for (const auto& n : kConstraintNames) {
    if (n.value == v) return n.name;
  }
  Json out = Json::array();
  for (const auto& n : kConstraintNames) {
    const auto bits = static_cast<int>(n.value);
    // bits & (bits - 1) is 0 only for a single bit, so composites are skipped here: 14 & 13 is 12.
    // Without this, 30 would list FreezePosition beside its three axes.
    if (bits != 0 && (bits & (bits - 1)) == 0 && HasAll(v, n.value)) out.push_back(n.name);
  }
  return out;
}

// On failure v keeps its old value and err lists the accepted forms.
bool FieldCodec<RigidbodyConstraints>::Set(RigidbodyConstraints& v, const Json& j, FieldContext&, std::string& err) {
  const char* expected =
      "expected a constraints number, a name (None, FreezeAll, FreezePosition, FreezeRotation, "
      "FreezePositionX ... FreezeRotationZ) or a list of names";
  if (j.is_number_integer()) {
    const long long n = j.get<long long>();
    // Checked before the cast, which would otherwise cut 258 down to 2 and accept it.
    if (n < 0 || (n & ~static_cast<long long>(kConstraintBits)) != 0) {
      err = expected;
      return false;
    }
    v = static_cast<RigidbodyConstraints>(n);
    return true;
  }
  if (j.is_string()) {
    if (ConstraintByName(j.get<std::string>(), v)) return true;
    err = expected;
    return false;
  }
  if (j.is_array()) {
    // Collected apart from v, so a bad entry late in the list leaves no half-applied set. An empty
    // list gives None.
    RigidbodyConstraints all = RigidbodyConstraints::None;
    for (const Json& e : j) {
      RigidbodyConstraints one;
      if (!e.is_string() || !ConstraintByName(e.get<std::string>(), one)) {
        err = expected;
        return false;
      }
      all = all | one;
    }
    v = all;
    return true;
  }
  err = expected;
  return false;
}

// The touched list holds raw pointers, so a body still attached to a world has to leave it before
// its memory goes.
Rigidbody::~Rigidbody() {
  if (physics_) physics_->RemoveBody(*this);
}

// Without a physics world the body stays unregistered, and its setters still store their values.
void Rigidbody::OnEnable() {
  if (PhysicsWorld* physics = PhysicsWorld::Of(world())) physics->impl_->AddBody(*this);
}

void Rigidbody::OnDisable() {
  if (physics_) physics_->RemoveBody(*this);
}

// The touched_ flag keeps a body from being listed twice, however many calls a frame makes. With
// no world attached nothing is queued, but the values and flags set by the caller remain.
void Rigidbody::Touch() {
  if (touched_ || !physics_) return;
  touched_ = true;
  physics_->touched.push_back(this);
}

void Rigidbody::WakeUp() {
  wake_ = true;
  Touch();
}

void Rigidbody::SetMass(float mass) {
  mass_ = std::max(mass, 0.0f);
  settings_dirty_ = true;
}

void Rigidbody::SetDrag(float drag) {
  drag_ = std::max(drag, 0.0f);
  settings_dirty_ = true;
}

void Rigidbody::SetAngularDrag(float drag) {
  angular_drag_ = std::max(drag, 0.0f);
  settings_dirty_ = true;
}

void Rigidbody::SetUseGravity(bool use) {
  use_gravity_ = use;
  settings_dirty_ = true;
}

void Rigidbody::SetIsKinematic(bool kinematic) {
  is_kinematic_ = kinematic;
  Touch();
}

void Rigidbody::SetMaxAngularVelocity(float limit) { max_angular_velocity_ = std::max(limit, 0.0f); }

void Rigidbody::SetConstraints(RigidbodyConstraints constraints) {
  constraints_ = constraints;
  settings_dirty_ = true;
}

void Rigidbody::SetVelocity(const Vec3& velocity) {
  velocity_ = velocity;
  velocity_set_ = true;
  Touch();
}

void Rigidbody::SetAngularVelocity(const Vec3& velocity) {
  angular_velocity_ = velocity;
  angular_velocity_set_ = true;
  Touch();
}

// Sums rather than replaces, so several calls before a step combine. Force and Acceleration share
// one sum, Impulse and VelocityChange the other.
void Rigidbody::AddForce(const Vec3& force, ForceMode mode) {
  Touch();
  switch (mode) {
    case ForceMode::Force:
      force_ += force;
      break;
    case ForceMode::Acceleration:
      // Stored as a force: at mass 2, an acceleration of 3 adds 6.
      force_ += force * mass_;
      break;
    case ForceMode::Impulse:
      impulse_ += force;
      break;
    case ForceMode::VelocityChange:
      impulse_ += force * mass_;
      break;
  }
}

// Turning an angular acceleration into a torque takes the body's inertia, which is not held here,
// so the modes that ignore mass get sums of their own instead of being scaled as in AddForce.
void Rigidbody::AddTorque(const Vec3& torque, ForceMode mode) {
  Touch();
  switch (mode) {
    case ForceMode::Force:
      torque_ += torque;
      break;
    case ForceMode::Acceleration:
      angular_acceleration_ += torque;
      break;
    case ForceMode::Impulse:
      angular_impulse_ += torque;
      break;
    case ForceMode::VelocityChange:
      angular_velocity_change_ += torque;
      break;
  }
}

// Falloff uses the true distance, and only the direction uses the lowered point. With force 100 at
// the origin, radius 10, modifier 4 and the body at (3, 0, 0), falloff is 0.7 and the direction
// (0.6, 0.8, 0), so the push is (42, 56, 0).
void Rigidbody::AddExplosionForce(float force, const Vec3& position, float radius, float upwards_modifier,
                                  ForceMode mode) {
  const Vec3 centre = transform().position();
  const float distance = glm::length(centre - position);
  if (radius > 0 && distance >= radius) return;
  const float falloff = radius > 0 ? 1.0f - distance / radius : 1.0f;
  const Vec3 from(position.x, position.y - upwards_modifier, position.z);
  Vec3 direction = centre - from;
  const float length = glm::length(direction);
  // A body sitting on the lowered point has no direction to normalise; it is pushed straight up
  // instead of dividing by zero.
  direction = length > 1e-6f ? direction / length : kVec3Up;
  AddForce(direction * (force * falloff), mode);
}

// An unregistered body reads as not sleeping.
bool Rigidbody::IsSleeping() const { return physics_ && rec_ && physics_->BodySleeping(*rec_); }

// Writes go through the setters, so values from a template get the same clamping and flags as
// those from a script.
void Rigidbody::Reflect(FieldTable<Rigidbody>& t) {
  t.Property<float>(
      "mass", [](const Rigidbody& r) { return r.mass(); }, [](Rigidbody& r, const float& v) { r.SetMass(v); });
  t.Property<float>(
      "drag", [](const Rigidbody& r) { return r.drag(); }, [](Rigidbody& r, const float& v) { r.SetDrag(v); });
  t.Property<float>(
      "angularDrag", [](const Rigidbody& r) { return r.angularDrag(); },
      [](Rigidbody& r, const float& v) { r.SetAngularDrag(v); });
  t.Property<float>(
      "maxAngularVelocity", [](const Rigidbody& r) { return r.maxAngularVelocity(); },
      [](Rigidbody& r, const float& v) { r.SetMaxAngularVelocity(v); });
  t.Property<bool>(
      "useGravity", [](const Rigidbody& r) { return r.useGravity(); },
      [](Rigidbody& r, const bool& v) { r.SetUseGravity(v); });
  t.Property<bool>(
      "isKinematic", [](const Rigidbody& r) { return r.isKinematic(); },
      [](Rigidbody& r, const bool& v) { r.SetIsKinematic(v); });
  t.Property<RigidbodyConstraints>(
      "constraints", [](const Rigidbody& r) { return r.constraints(); },
      [](Rigidbody& r, const RigidbodyConstraints& v) { r.SetConstraints(v); });
  t.Property<Vec3>(
      "velocity", [](const Rigidbody& r) { return r.velocity(); },
      [](Rigidbody& r, const Vec3& v) { r.SetVelocity(v); });
}

}  // namespace ar
