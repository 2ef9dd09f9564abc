// The Bullet side of the physics world: the records kept per collider and per rigid body, and
// the world's private state. Only the .cpp files of src/engine/physics include this header, so no
// script ever sees a Bullet type.
// Depends on: Bullet (btBulletCollisionCommon.h, btBulletDynamicsCommon.h), physics.h.
// Main thread only.
#pragma once

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/physics/collider.h"
#include "engine/physics/constant_force.h"
#include "engine/physics/physics.h"
#include "engine/physics/rigidbody.h"

namespace ar::detail {

inline btVector3 ToBt(const Vec3& v) { return btVector3(v.x, v.y, v.z); }
inline Vec3 FromBt(const btVector3& v) { return Vec3(v.x(), v.y(), v.z()); }
inline btQuaternion ToBt(const Quat& q) { return btQuaternion(q.x, q.y, q.z, q.w); }
inline Quat FromBt(const btQuaternion& q) { return Quat(q.w(), q.x(), q.y(), q.z()); }

enum class ShapeType : uint8_t { None, Box, Sphere, CapsuleX, CapsuleY, CapsuleZ, Hull, Triangles };

// One collision shape. Primitives are built in the record's own bytes, so resizing one (a trigger
// box growing with an upgrade, a scale tween) reuses the memory and keeps the pointer Bullet
// holds; meshes live on the heap.
class ShapeSlot {
 public:
  ShapeSlot() = default;
  ~ShapeSlot() { Reset(); }
  ShapeSlot(const ShapeSlot&) = delete;
  ShapeSlot& operator=(const ShapeSlot&) = delete;

  btCollisionShape* get() const { return shape_; }
  ShapeType type() const { return type_; }
  void Reset();
  void MakeBox(const btVector3& half_extents);
  void MakeSphere(float radius);
  void MakeCapsule(int axis, float radius, float cylinder_height);
  // Vertices scaled component-wise; false when the mesh has no vertices.
  bool MakeHull(const Mesh& mesh, const Vec3& scale);
  bool MakeTriangles(const Mesh& mesh, const Vec3& scale);

 private:
  static constexpr size_t kBytes = 160;
  // No more than the shapes need: a record holding the slot is placed by its pose (ColliderRec).
  static constexpr size_t kAlign = std::max({alignof(btBoxShape), alignof(btSphereShape), alignof(btCapsuleShape),
                                             alignof(btCapsuleShapeX), alignof(btCapsuleShapeZ)});
  alignas(kAlign) unsigned char bytes_[kBytes];
  btCollisionShape* shape_ = nullptr;
  ShapeType type_ = ShapeType::None;
  bool on_heap_ = false;
  std::unique_ptr<btTriangleMesh> triangles_;
};

// What a collider is to Bullet right now.
enum class Role : uint8_t {
  Unbuilt,    // not in Bullet (new, being rebuilt, or a mesh collider without a mesh)
  Static,     // own object, no rigid body
  Kinematic,  // own object moving with a kinematic body, or a trigger riding a dynamic body
  Solid,      // child shape of a dynamic body's compound
};

// Tags in btCollisionObject::getUserIndex().
inline constexpr int kColliderObject = 1;
inline constexpr int kBodyObject = 2;

// Who a Bullet object is, for the pair filter. Packed into the collision filter group of the
// object's broadphase proxy, which the broadphase has in hand when it asks, so the filter (run
// for every bounding-box pair every step) touches no other memory. Bits 0-4 layer, 5 trigger,
// 6 dynamic, 7 empty, 8 valid, 9-30 the id of the rigid body it moves with (0: static). The mask
// stays all ones, so Bullet's own group/mask tests (continuous collision) always pass and defer
// to the dispatcher, which applies the same filter.
struct Side {
  int body = 0;
  uint8_t layer = 0;
  bool trigger = false;
  bool dynamic = false;
  bool empty = true;
};

inline constexpr int kMaxBodyId = (1 << 22) - 1;

inline int PackSide(const Side& s) {
  return s.layer | (s.trigger ? 1 << 5 : 0) | (s.dynamic ? 1 << 6 : 0) | (s.empty ? 1 << 7 : 0) | (1 << 8) |
         (s.body << 9);
}
inline Side SideOf(const btBroadphaseProxy* proxy) {
  const int p = proxy ? proxy->m_collisionFilterGroup : 0;
  if (!(p & (1 << 8))) return Side{};
  return Side{(p >> 9) & kMaxBodyId, static_cast<uint8_t>(p & 31), (p & (1 << 5)) != 0, (p & (1 << 6)) != 0,
              (p & (1 << 7)) != 0};
}
inline Side SideOf(const btCollisionObject* o) { return SideOf(o->getBroadphaseHandle()); }
// A collider's own object (static or kinematic role), not a dynamic body: its proxy carries its
// exact box. Valid and not dynamic, straight from the packed bits.
inline bool OwnCollider(const btBroadphaseProxy& p) {
  return (p.m_collisionFilterGroup & ((1 << 8) | (1 << 6))) == (1 << 8);
}

struct BodyRec;

// A collider's own Bullet object (Static and Kinematic roles) is the record itself, so the pair
// pass gets from a broadphase proxy to everything it needs without another pointer: the pose
// (the object's first bytes) and the hot fields right after it. A record is placed so that its
// pose fills one cache line, and the change clock shares the line of the update count Bullet
// bumps with every pose: a collider moved every step writes two lines of its record.
struct ColliderRec final : btCollisionObject {
  static void* operator new(size_t size);
  static void operator delete(void* p);
  // setWorldTransform(btTransform(q, origin)), written in place.
  void SetPose(const btQuaternion& q, const btVector3& origin) {
    ++m_updateRevision;
    m_worldTransform.getBasis().setRotation(q);
    m_worldTransform.setOrigin(origin);
  }

  // ---- read by the pair pass ----
  uint32_t changed = 0;  // PhysicsImpl::sync_clock when its pose or shape last changed
  uint32_t serial = 0;   // registration order: sorts contacts deterministically
  bool trigger = false;  // as built
  ShapeType simple = ShapeType::None;  // Box or Sphere when the exact test applies, else None
  btVector3 half{0, 0, 0};             // Box: half extents, world scale
  btScalar radius = 0;                 // Sphere: radius, world scale
  Vec3 center{0, 0, 0};                // the collider's centre as the shape was last built
  // ---- the rest ----
  Collider* comp = nullptr;
  const Transform* transform = nullptr;
  const GameObject* object_of = nullptr;
  int slot = -1;        // index in PhysicsImpl::colliders
  bool alive = true;    // false once unregistered (the record waits for the next contact diff)
  Role role = Role::Unbuilt;
  uint8_t layer = 0;     // as built (clamped)
  bool rebuild = true;   // role, trigger flag, layer or attachment must be derived again
  bool shape_dirty = true;
  bool resolve = true;           // the attached body must be looked up again
  BodyRec* body = nullptr;       // attached rigid body, any role but Static
  int child = -1;                // index in the body's compound (Solid)
  Transform* parent = nullptr;   // the object's parent when the attachment was resolved
  Vec3 scale{0, 0, 0};           // world scale the shape was built for
  btTransform local;             // Solid: pose relative to the body
  ShapeSlot shape;
};

// What Sync polls every step for every collider, one cache line each, kept apart from the
// records: has the transform or the layer changed, or has a script flagged the collider? A
// resting one (static role) watches its transform instead, and costs no read of it while the
// world's count of watched changes holds still. A quick one, a box of its own on a root object
// with no centre offset (the cart train: thousands, every step), is moved from this line and its
// transform alone: of its record only the pose and the change clock are written, nothing read.
// Whenever the record is rebuilt, reshaped or reattached the copies go stale (Unsettle), and they
// are taken again at its next move along the usual way (SettleQuick): a stage's thousands of
// resting boxes, which may never move, cost nothing for it.
struct alignas(64) ColliderPoll {
  const Transform* transform;
  ColliderRec* rec;
  btDbvtProxy* proxy;  // quick: the own object's broadphase leaf
  uint32_t version;    // transform version last pushed to Bullet
  int layer;           // the object's layer as last seen (unclamped)
  Vec3 scale;          // quick: the world scale the shape was built for
  Vec3 extent;         // quick: the box's half extents with its margin, as Bullet bounds it
  uint8_t rec_layer;   // quick: the layer as built (clamped)
  bool trigger;        // quick: as built
  bool quick;
  bool settle;         // the copies are stale: taken again at the next move
  bool dirty;          // rebuild or shape change pending
  bool watched;        // holds a watch on the transform: skipped while nothing watched changed
};
static_assert(sizeof(ColliderPoll) == 64);

struct BodyRec {
  Rigidbody* comp = nullptr;
  int id = 0;  // > 0, unique in the world
  int slot = -1;
  bool dynamic = false;  // as built
  bool rebuild = true;
  bool in_world = false;
  bool was_active = false;     // awake after the last step
  uint8_t layer = 0;
  int depth = 0;               // hierarchy depth: parents write their poses back first
  uint32_t version = ~0u;      // transform version after the last push or write-back
  std::vector<ColliderRec*> attached;  // every collider moving with this body
  std::vector<ColliderRec*> solids;    // the compound's children, in child order
  std::unique_ptr<btCompoundShape> compound;
  std::unique_ptr<btRigidBody> body;
};

inline bool LayerInRange(int layer) { return layer >= 0 && layer < CollisionMatrix::kLayers; }
inline uint32_t Bit(int layer) { return 1u << static_cast<uint32_t>(layer); }
inline int ClampLayer(int layer) { return LayerInRange(layer) ? layer : 0; }

inline btTransform BodyPose(const Transform& t) { return btTransform(ToBt(t.rotation()), ToBt(t.position())); }

inline btTransform ColliderPose(const ColliderRec& r) {
  const Transform& t = *r.transform;
  // The copy in the record: a change of centre rebuilds the shape, and every moving collider's
  // pose is worked out every step, where reading the component would cost a cache miss each.
  const Vec3& center = r.center;
  // Most colliders sit on their object's origin: the pose is the transform's own, with no matrix
  // to build (a root object's position and rotation are stored as they are).
  if (center.x == 0 && center.y == 0 && center.z == 0) return btTransform(ToBt(t.rotation()), ToBt(t.position()));
  return btTransform(ToBt(t.rotation()), ToBt(t.TransformPoint(center)));
}

// Boxes and spheres, the common trigger shapes, are tested exactly here without Bullet's contact
// machinery (no manifold, no pooled algorithm); other shapes go through Bullet's narrow phase.
// Both own objects with simple shapes, their exact boxes not plainly apart. Touching counts as
// overlapping.
bool SimpleOverlap(const ColliderRec& a, const ColliderRec& b);

// Most candidate pairs of two colliders of their own come from stretched or neighbouring bounds
// and are plainly apart: their exact boxes, which the proxies carry (OwnCollider), settle it
// before the colliders themselves are read. Every shape lies inside its box; the slack keeps this a pure
// shortcut, never rejecting what an exact test would call touching.
inline bool ExactBoxesApart(const btBroadphaseProxy& a, const btBroadphaseProxy& b) {
  constexpr btScalar kSlack = 1e-3f;
  const auto apart = [&a, &b](int i) {
    return a.m_aabbMin[i] > b.m_aabbMax[i] + kSlack || b.m_aabbMin[i] > a.m_aabbMax[i] + kSlack;
  };
  // z first: the track runs along it, so that is where most neighbours are apart.
  return apart(2) || apart(0) || apart(1);
}

struct PairRec {
  uint64_t key;  // lower serial in the high half
  ColliderRec* a;
  ColliderRec* b;
  bool operator<(const PairRec& o) const { return key < o.key; }
};

inline PairRec MakePair(ColliderRec* a, ColliderRec* b) {
  if (a->serial > b->serial) std::swap(a, b);
  return PairRec{(static_cast<uint64_t>(a->serial) << 32) | b->serial, a, b};
}

// An overlapping pair of two colliders of their own, kept in a slot from step to step. Its
// broadphase record holds the slot's index, so a pair that goes on overlapping is found again
// without a search, and only the pairs that began or ended need sorting.
struct OwnPair {
  PairRec pair;         // a and b null while the slot is free
  uint32_t seen = 0;    // PhysicsImpl::pair_pass of the last step that found it overlapping
  uint32_t tested = 0;  // sync_clock of its last exact test
};

struct TriggerEvent {
  Ref<Collider> a;
  Ref<Collider> b;
  bool begin;
};

class Dispatcher final : public btCollisionDispatcher {
 public:
  Dispatcher(btCollisionConfiguration* config, PhysicsImpl& impl) : btCollisionDispatcher(config), impl_(impl) {}
  bool needsCollision(const btCollisionObject* a, const btCollisionObject* b) override;
  PhysicsImpl& impl() const { return impl_; }

 private:
  PhysicsImpl& impl_;
};

class PairFilter final : public btOverlapFilterCallback {
 public:
  explicit PairFilter(PhysicsImpl& impl) : impl_(impl) {}
  bool needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const override;

 private:
  PhysicsImpl& impl_;
};

struct PhysicsImpl {
  PhysicsImpl(World& world, const PhysicsOptions& options);
  ~PhysicsImpl();

  // ---- registration (called from the components) ----
  void AddCollider(Collider& c);
  // `transform_alive` false: the collider goes down with its object, after its transform.
  void RemoveCollider(Collider& c, bool transform_alive = true);
  void AddBody(Rigidbody& rb);
  void RemoveBody(Rigidbody& rb);
  void AddConstantForce(ConstantForce& f);
  void RemoveConstantForce(ConstantForce& f);
  bool BodySleeping(const BodyRec& b) const;

  // ---- the step ----
  void Sync();
  void Step(float dt);
  void RebalanceAfterBulkAdds();
  void ApplyForces(float dt);
  void WriteBack();
  void DiffTriggers();
  void Deliver();
  void DeliverSide(Collider& self, bool begin, const Ref<Collider>& self_ref, const Ref<Collider>& other_ref);

  // ---- building ----
  BodyRec* ResolveBody(const Collider& c) const;
  void AttachTo(ColliderRec& r, BodyRec* body);
  void Detach(ColliderRec& r);
  void RebuildCollider(ColliderRec& r);
  void UpdateCollider(ColliderRec& r, uint32_t version);
  // UpdateCollider's rarer cases: a new scale or shape, a part of a dynamic body, an unbuilt one.
  [[gnu::noinline]] void ReshapeCollider(ColliderRec& r, uint32_t version, const Vec3& scale);
  void Repose(ColliderRec& r);
  bool BuildShape(ColliderRec& r, const Vec3& scale);
  ShapeType WantedShape(const ColliderRec& r) const;
  void RebuildBody(BodyRec& b);
  void MarkBodyRebuild(BodyRec& b) {
    b.rebuild = true;
    bodies_rebuild = true;
  }
  void ApplyBodySettings(BodyRec& b);
  void RemoveSolid(ColliderRec& r);
  void AddProxy(ColliderRec& r);
  void AddProxiesInBulk();
  void RemoveProxy(ColliderRec& r);
  void MoveProxy(ColliderRec& r);
  // MoveProxy's second half, once the bounds are known.
  void FileMoved(ColliderRec& r, btDbvtProxy& proxy, const btVector3& lo, const btVector3& hi, uint8_t layer);
  void Restage(btDbvtProxy& proxy, const btVector3& lo, const btVector3& hi);
  // The rarer half of MoveProxy, kept out of line so the common half stays small.
  [[gnu::noinline]] void RefileProxy(ColliderRec& r, btDbvtProxy& proxy, btDbvtVolume& box);
  void PairLeaf(const btDbvt& tree, const btDbvtNode& leaf);
  void Bounds(const ColliderRec& r, btVector3& lo, btVector3& hi) const;
  void MarkAllForRebuild();
  void MarkBodySettingsDirty();

  // ---- contacts ----
  Side SideOf(const ColliderRec& r) const;
  ColliderPoll& PollOf(const ColliderRec& r) { return polls[static_cast<size_t>(r.slot)]; }
  void MarkShapeDirty(ColliderRec& r);
  void MarkRebuild(ColliderRec& r);
  void SyncCollider(ColliderRec& r, uint32_t version, int layer);
  template <bool kQuiet, bool kLayers> void PollColliders();
  void SetWatched(ColliderPoll& poll, bool watched);
  void SettleRebuilt(ColliderRec& r);
  void SettleQuick(ColliderRec& r);
  static void Unsettle(ColliderPoll& p) {
    p.quick = false;
    p.settle = true;
  }
  // Moves a quick collider whose root transform moved at the scale it was built for.
  void MoveQuick(ColliderPoll& p, uint32_t version);
  [[gnu::noinline]] void Reattach(ColliderRec& r);  // looks the collider's body up again
  void RefreshWriteOrder();
  bool Pairable(const Side& a, const Side& b) const;
  // Pairable for two OwnCollider proxies' packed sides, unpacked no further than it needs.
  bool OwnPairable(int a, int b) const;
  ColliderRec* ColliderOf(const btCollisionObject* o, int child) const;
  void TriggerPair(btBroadphasePair& pair, const btDispatcherInfo& info);
  // A pair of two colliders of their own (both proxies OwnCollider), past the early reject.
  void OwnTriggerPair(btBroadphasePair& pair, const btDispatcherInfo& info);
  uint32_t NewOwnPair(ColliderRec* r0, ColliderRec* r1);
  void NarrowPhase(btBroadphasePair& pair, const btDispatcherInfo& info, std::vector<PairRec>& out);
  void AddPair(ColliderRec* a, ColliderRec* b, std::vector<PairRec>& out);

  World& world;
  PhysicsWorld* owner = nullptr;
  PhysicsOptions options;

  btDefaultCollisionConfiguration config;
  Dispatcher dispatcher;
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld dynamics;
  PairFilter filter;

  CollisionMatrix matrix;
  Vec3 gravity{0, -9.81f, 0};
  float last_dt = 1.0f / 50.0f;

  std::vector<ColliderRec*> colliders;  // owned
  std::vector<ColliderPoll> polls;      // parallel to colliders
  std::vector<Rigidbody*> touched;      // bodies scripts changed or pushed since the last step
  int next_body_id = 1;
  std::vector<int> free_body_ids;  // ids of bodies that left, handed out again
  std::vector<BodyRec*> bodies;         // owned
  // Some body's rebuild is set: thousands of kinematic carts cost no read of theirs otherwise.
  bool bodies_rebuild = false;
  std::vector<ConstantForce*> forces;
  std::vector<BodyRec*> write_order;    // dynamic bodies, parents first
  std::vector<size_t> depth_starts;     // RefreshWriteOrder's counts, kept
  bool write_order_dirty = true;
  std::vector<std::unique_ptr<ColliderRec>> graveyard;
  uint32_t next_serial = 1;
  uint32_t attach_epoch = 0;  // bumped when a body comes or goes (constant forces look theirs up)
  bool refilter = false;
  int proxies_added = 0;  // in the current step
  int registered_since_sync = 0;
  uint32_t watched_seen = 0;  // the world's watchedChanges() at the last Sync
  uint32_t layers_seen = 0;   // the world's layerChanges() at the last Sync
  bool bulk = false;                  // this sync builds many colliders at once
  bool bulk_collide = false;          // their pairs are found by the next step's tree-to-tree pass
  std::vector<ColliderRec*> bulk_proxies;
  int rebalance_in = 0;   // steps until the planned rebuild
  // Which layers the broadphase's moving tree may hold, one bit each, so a re-filed leaf skips
  // searching it when it could pair with none of them (a cart among carts that ignore each
  // other). A leaf filed there by our own code leaves it within two steps of its last move
  // unless it moves again, so the bits of the last few steps cover it; dynamic bodies, which
  // Bullet files there itself whenever they move, stay covered for good.
  static constexpr size_t kMovingSteps = 4;
  std::array<uint32_t, kMovingSteps> moving_layers{};  // [0]: this step's
  uint32_t body_layers = 0;
  void NoteMoving(uint8_t layer) { moving_layers[0] |= Bit(layer); }
  uint32_t MovingTreeLayers() const;
  void AgeMovingLayers();
  int arriving = 0;       // proxies added by the current run of busy steps

  // Overlapping pairs of two colliders of their own (the common kind: triggers against triggers
  // and resting shapes), kept in slots (OwnPair); the pair pass marks the ones it finds again.
  std::vector<OwnPair> own_pairs;
  std::vector<uint32_t> own_free;   // free slots, the last freed taken first
  std::vector<uint32_t> own_begun;  // slots filled in this step
  size_t own_live = 0;              // slots in use
  size_t own_seen = 0;              // of them, found overlapping in this step
  uint32_t pair_pass = 1;           // counts trigger diffs; an OwnPair's `seen` is one of them
  std::vector<PairRec> narrow_found;  // Bullet's narrow phase's answer for one such pair
  std::vector<PairRec> ended;         // this step's ends and begins, before they are matched up
  std::vector<PairRec> begun;
  // The other overlapping pairs (a part of a dynamic body against a trigger).
  std::vector<PairRec> previous;  // sorted; overlapping after the last step
  std::vector<PairRec> current;   // being filled by the near callback
  std::vector<PairRec> sort_scratch;
  std::vector<uint64_t> sort_words;  // SortPairs' keys and indices, two halves
  std::vector<TriggerEvent> events;
  std::vector<TriggerEvent> begins;
  std::vector<Ref<Component>> recipients;
  btManifoldArray manifolds;
  std::vector<ColliderRec*> query_hits;
  std::vector<const btDbvtNode*> leaf_walk;  // PairLeaf's stack, kept
  bool in_step = false;
  bool bodies_last_step = false;  // Bullet's world held a body at the end of the last step
  // Counts Sync calls. A pair of two colliders of their own remembers in its broadphase record
  // the clock of its last exact test and the answer; while neither has changed since, the answer
  // stands and the test is skipped (a crowd of resting triggers on the floor, every step).
  uint32_t sync_clock = 0;
  void RestartSyncClock();

  btSphereShape query_shape{0.5f};
  btCollisionObject query_object;

  PhysicsWorld::Stats stats;
};

// Inline: the pair filter and the near callback ask it for every candidate pair, every step.
inline bool PhysicsImpl::Pairable(const Side& a, const Side& b) const {
  if (a.empty || b.empty) return false;
  if (a.body == b.body) return false;  // two static colliders never meet, nor two parts of one body
  if (a.trigger || b.trigger) return matrix.Triggers(a.layer, b.layer);
  return (a.dynamic || b.dynamic) && matrix.Collides(a.layer, b.layer);
}

// Inline: the trigger pass adds several hundred pairs a step.
inline void PhysicsImpl::AddPair(ColliderRec* a, ColliderRec* b, std::vector<PairRec>& out) {
  out.push_back(MakePair(a, b));
}

inline bool PhysicsImpl::OwnPairable(int a, int b) const {
  constexpr int kTrigger = 1 << 5, kEmpty = 1 << 7;
  if ((a | b) & kEmpty) return false;
  if (((a >> 9) & kMaxBodyId) == ((b >> 9) & kMaxBodyId)) return false;
  // Neither is dynamic, so only a trigger pair is left.
  return ((a | b) & kTrigger) != 0 && matrix.Triggers(a & 31, b & 31);
}

}  // namespace ar::detail
