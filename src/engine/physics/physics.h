// The physics world: Bullet behind a wall. Scripts see colliders, rigid bodies, constant forces
// and trigger callbacks (collider.h, rigidbody.h, constant_force.h); no Bullet type crosses this
// header or those.
//
// One fixed step (World::Frame calls FixedStep at 1/50 s of scaled time):
//   1. sync     colliders and bodies that came, went or changed (size, trigger flag, layer,
//               kinematic flag, constraints) are rebuilt; moved transforms are pushed to Bullet
//               (statics and kinematics follow their transforms; a dynamic body whose transform
//               a script or tween moved is teleported there, keeping its velocity)
//   2. forces   constant forces, then the forces, torques and impulses scripts added since the
//               last step, then velocities scripts set
//   3. step     Bullet detects contacts at the poses of step 1, then integrates
//   4. write    dynamic bodies' poses go back to their transforms (parents first)
//   5. triggers this step's overlapping trigger pairs are compared with the last step's; ends
//               are delivered first, then begins, each in order of the colliders' registration
//               serials (lower serial's side first), so identical runs give identical sequences.
//
// Trigger rules (the mainstream engine's):
//   - A pair reports when at least one of the two is a trigger and at least one has a rigid body
//     (kinematic or dynamic). Two colliders without a rigid body never report to each other, nor
//     two colliders of the same rigid body.
//   - Every component of each collider's object (and of its rigid body's object, when that is
//     another object) gets OnTriggerEnter/OnTriggerExit with the other collider, disabled
//     components included, as the mainstream engine does.
//   - A contact that ends because a collider was disabled or destroyed, its object deactivated or
//     destroyed, or its layer moved so that the pair is filtered out, ends silently: no exit call.
//     Switched back on while still overlapping, the pair begins again.
//   - Callbacks are collected first and delivered afterwards through references: destroying or
//     deactivating anything inside one is safe; an event whose collider is gone or switched off by
//     the time its turn comes is skipped.
//
// Layers: a collision matrix by layer name in the project settings (CollisionMatrix::Parse).
//
// Depends on: world.h, reflect.h (Json), math.h. Bullet only in this folder's .cpp files and
// physics_internal.h. Main thread only. Never allocates in a step where no collider, body or
// contact changed; never calls a script while Bullet is mid-step. Destroy it before its World.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math.h"
#include "engine/reflect.h"
#include "engine/world.h"

namespace ar {

class Collider;
class Rigidbody;
class ConstantForce;
class ProjectSettings;

namespace detail {
struct PhysicsImpl;
}

inline constexpr uint32_t kAllLayers = 0xffffffffu;

// Which layers touch, in two relations. "Collides": solid contact and trigger reports both.
// "Triggers": trigger reports only (implies collides). A layer that collides but does not trigger
// still lands on the floor without setting off any trigger ("ColEndingCart").
class CollisionMatrix {
 public:
  static constexpr int kLayers = 32;

  CollisionMatrix();  // everything collides and triggers

  // Inline: the pair filter asks for every candidate pair, every step.
  bool Collides(int a, int b) const { return InRange(a) && InRange(b) && (collides_[a] & (1u << b)) != 0; }
  bool Triggers(int a, int b) const { return Collides(a, b) && (triggers_[a] & (1u << b)) != 0; }
  // False when the layer meets no layer at all ("NonCol"): its colliders need no pair search.
  bool CollidesWithAny(int layer) const;
  // The layers `layer` collides with, one bit each (none when it is out of range).
  uint32_t CollidesMask(int layer) const;
  void SetCollides(int a, int b, bool collides);
  void SetTriggers(int a, int b, bool triggers);

  // Reads the "physics" object of the project settings:
  //   {"gravity": [0, -9.81, 0],
  //    "ignoreCollisions": [["NonCol", "*"]],
  //    "ignoreTriggers": [["ColEndingCart", "*"]]}
  // Each entry names two layers; "*" stands for every layer. Returns false and sets `err` to
  // "<json pointer>: <reason>" on the first problem (an unknown key, an unknown layer name, an
  // entry that is not a pair of strings). `layer_of` maps a name to its number (-1 when unknown).
  bool Parse(const Json& physics, const std::function<int(std::string_view)>& layer_of, std::string& err);
  // Every problem Parse would find, each as "<json pointer>: <reason>" (for check-assets).
  static std::vector<std::string> Problems(const Json& physics, const std::function<int(std::string_view)>& layer_of);

  bool operator==(const CollisionMatrix&) const = default;

 private:
  static bool InRange(int layer) { return layer >= 0 && layer < kLayers; }
  static CollisionMatrix Read(const Json& physics, const std::function<int(std::string_view)>& layer_of,
                              std::vector<std::string>& problems);

  std::array<uint32_t, kLayers> collides_;
  std::array<uint32_t, kLayers> triggers_;
};

struct PhysicsOptions {
  // Bullet's pooled contact manifolds and collision algorithms. Past these it falls back to the
  // heap, which only happens while contacts change; raise them for scenes with thousands of
  // touching solid or mesh pairs. Box and sphere trigger pairs use neither.
  int manifold_pool = 4096;
  int algorithm_pool = 4096;
};

enum class QueryTriggers : uint8_t { Include, Ignore };

class PhysicsWorld final : public WorldSystem {
 public:
  // Registers itself with the world as a system and as its PhysicsWorld service, and takes in
  // any collider or rigid body already live there.
  explicit PhysicsWorld(World& world, PhysicsOptions options = {});
  ~PhysicsWorld() override;
  PhysicsWorld(const PhysicsWorld&) = delete;
  PhysicsWorld& operator=(const PhysicsWorld&) = delete;

  static PhysicsWorld* Of(const World& world) { return world.Service<PhysicsWorld>(); }

  World& world() const;

  // Applies the project settings' "physics" object, with layer names looked up in the world's
  // layer list (or the settings' own). On a problem logs "<source>: /physics<pointer>: <reason>"
  // on the error channel, returns false and keeps the previous matrix and gravity.
  bool Configure(const Json& physics, std::string_view source = "ProjectSettings");
  bool Configure(const ProjectSettings& settings);

  Vec3 gravity() const;
  void SetGravity(const Vec3& gravity);

  // Changes take effect at the next step.
  const CollisionMatrix& collisionMatrix() const;
  void SetCollisionMatrix(const CollisionMatrix& matrix);
  void IgnoreLayerCollision(int a, int b, bool ignore = true);
  bool GetIgnoreLayerCollision(int a, int b) const;

  // Every live collider overlapping the sphere (touching counts), in registration order. Moved
  // transforms are pushed first, so the query sees what scripts see. The collision matrix does
  // not apply to queries; `layer_mask` (bit per layer) does.
  void OverlapSphere(const Vec3& center, float radius, std::vector<Collider*>& out,
                     uint32_t layer_mask = kAllLayers, QueryTriggers triggers = QueryTriggers::Include);
  std::vector<Collider*> OverlapSphere(const Vec3& center, float radius, uint32_t layer_mask = kAllLayers,
                                       QueryTriggers triggers = QueryTriggers::Include);

  struct Stats {
    int colliders = 0;         // registered
    int bodies = 0;            // registered rigid bodies (kinematic and dynamic)
    int trigger_pairs = 0;     // overlapping trigger pairs after the last step
    int broadphase_pairs = 0;  // bounding-box pairs Bullet tracks
    long long steps = 0;
    long long trigger_begins = 0;  // delivered or not, since creation
    long long trigger_ends = 0;
  };
  Stats stats() const;

  // WorldSystem.
  void FixedStep(float dt) override;

 private:
  friend class Collider;
  friend class Rigidbody;
  friend class ConstantForce;

  std::unique_ptr<detail::PhysicsImpl> impl_;
};

}  // namespace ar
