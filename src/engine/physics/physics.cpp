#include "engine/physics/physics.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "engine/json_read.h"
#include "engine/physics/physics_internal.h"
#include "engine/project_settings.h"

namespace ar {

using detail::BodyRec;
using detail::ColliderRec;
using detail::FromBt;
using detail::PairRec;
using detail::PhysicsImpl;
using detail::Role;
using detail::ShapeType;
using detail::Side;
using detail::SideOf;
using detail::ToBt;

// ---- collision matrix ----

namespace {
bool LayerInRange(int layer) { return layer >= 0 && layer < CollisionMatrix::kLayers; }
uint32_t Bit(int layer) { return 1u << static_cast<uint32_t>(layer); }
}  // namespace

CollisionMatrix::CollisionMatrix() {
  collides_.fill(kAllLayers);
  triggers_.fill(kAllLayers);
}

bool CollisionMatrix::Collides(int a, int b) const {
  if (!LayerInRange(a) || !LayerInRange(b)) return false;
  return (collides_[static_cast<size_t>(a)] & Bit(b)) != 0;
}

bool CollisionMatrix::CollidesWithAny(int layer) const {
  return LayerInRange(layer) && collides_[static_cast<size_t>(layer)] != 0;
}

bool CollisionMatrix::Triggers(int a, int b) const {
  return Collides(a, b) && (triggers_[static_cast<size_t>(a)] & Bit(b)) != 0;
}

void CollisionMatrix::SetCollides(int a, int b, bool collides) {
  if (!LayerInRange(a) || !LayerInRange(b)) return;
  auto set = [collides](uint32_t& row, int bit) { row = collides ? (row | Bit(bit)) : (row & ~Bit(bit)); };
  set(collides_[static_cast<size_t>(a)], b);
  set(collides_[static_cast<size_t>(b)], a);
}

void CollisionMatrix::SetTriggers(int a, int b, bool triggers) {
  if (!LayerInRange(a) || !LayerInRange(b)) return;
  auto set = [triggers](uint32_t& row, int bit) { row = triggers ? (row | Bit(bit)) : (row & ~Bit(bit)); };
  set(triggers_[static_cast<size_t>(a)], b);
  set(triggers_[static_cast<size_t>(b)], a);
}

bool CollisionMatrix::Parse(const Json& physics, const std::function<int(std::string_view)>& layer_of,
                            std::string& err) {
  std::vector<std::string> problems;
  CollisionMatrix parsed = Read(physics, layer_of, problems);
  if (!problems.empty()) {
    err = problems.front();
    return false;
  }
  *this = parsed;
  return true;
}

std::vector<std::string> CollisionMatrix::Problems(const Json& physics,
                                                   const std::function<int(std::string_view)>& layer_of) {
  std::vector<std::string> problems;
  Read(physics, layer_of, problems);
  return problems;
}

CollisionMatrix CollisionMatrix::Read(const Json& physics, const std::function<int(std::string_view)>& layer_of,
                                      std::vector<std::string>& problems) {
  CollisionMatrix parsed;
  if (!physics.is_object()) {
    problems.push_back(": expected an object");
    return parsed;
  }
  for (auto it = physics.begin(); it != physics.end(); ++it) {
    const std::string& key = it.key();
    const std::string pointer = "/" + key;
    if (key == "gravity") {
      Vec3 g;
      if (!ReadVec3(it.value(), g)) problems.push_back(pointer + ": expected [x, y, z]");
      continue;
    }
    const bool triggers_only = key == "ignoreTriggers";
    if (!triggers_only && key != "ignoreCollisions") {
      problems.push_back(pointer + ": unknown setting (expected gravity, ignoreCollisions or ignoreTriggers)");
      continue;
    }
    const Json& list = it.value();
    if (!list.is_array()) {
      problems.push_back(pointer + ": expected a list of [layer, layer] pairs");
      continue;
    }
    for (size_t i = 0; i < list.size(); ++i) {
      const Json& entry = list[i];
      const std::string at = pointer + "/" + std::to_string(i);
      if (!entry.is_array() || entry.size() != 2 || !entry[0].is_string() || !entry[1].is_string()) {
        problems.push_back(at + ": expected a pair of layer names, e.g. [\"NonCol\", \"*\"]");
        continue;
      }
      int layers[2][2];  // [side] = {first, last}
      bool known = true;
      for (size_t s = 0; s < 2; ++s) {
        const std::string name = entry[s].get<std::string>();
        if (name == "*") {
          layers[s][0] = 0;
          layers[s][1] = kLayers - 1;
          continue;
        }
        const int layer = layer_of(name);
        if (!LayerInRange(layer)) {
          problems.push_back(at + "/" + std::to_string(s) + ": unknown layer '" + name + "'");
          known = false;
          continue;
        }
        layers[s][0] = layers[s][1] = layer;
      }
      if (!known) continue;
      for (int a = layers[0][0]; a <= layers[0][1]; ++a) {
        for (int b = layers[1][0]; b <= layers[1][1]; ++b) {
          if (triggers_only) {
            parsed.SetTriggers(a, b, false);
          } else {
            parsed.SetCollides(a, b, false);
          }
        }
      }
    }
  }
  return parsed;
}

namespace detail {

namespace {

constexpr float kMinExtent = 1e-4f;
constexpr float kMinMass = 1e-4f;

int ClampLayer(int layer) { return LayerInRange(layer) ? layer : 0; }

btTransform BodyPose(const Transform& t) { return btTransform(ToBt(t.rotation()), ToBt(t.position())); }

btTransform ColliderPose(const ColliderRec& r) {
  const Transform& t = *r.transform;
  const Vec3& center = r.comp->center();
  // Most colliders sit on their object's origin: the pose is the transform's own, with no matrix
  // to build (a root object's position and rotation are stored as they are).
  if (center.x == 0 && center.y == 0 && center.z == 0) return btTransform(ToBt(t.rotation()), ToBt(t.position()));
  return btTransform(ToBt(t.rotation()), ToBt(t.TransformPoint(center)));
}

bool NearlySame(const btTransform& a, const btTransform& b) {
  constexpr btScalar kEps = 1e-5f;
  if ((a.getOrigin() - b.getOrigin()).length2() > kEps * kEps) return false;
  return std::fabs(std::fabs(a.getRotation().dot(b.getRotation())) - 1) <= kEps;
}

int Depth(const Transform& t) {
  int d = 0;
  for (const Transform* p = t.parent(); p; p = p->parent()) ++d;
  return d;
}

// The mainstream engine's drag divides the velocity by (1 + drag * dt) each step; Bullet's
// damping multiplies it by (1 - damping) ^ dt. Same decay per step:
float DragToDamping(float drag, float dt) {
  if (drag <= 0 || dt <= 0) return 0;
  const float d = 1.0f - std::pow(1.0f + dt * drag, -1.0f / dt);
  return std::clamp(d, 0.0f, 1.0f);
}

bool NonZero(const Vec3& v) { return v.x != 0 || v.y != 0 || v.z != 0; }

btDefaultCollisionConstructionInfo ConstructionInfo(const PhysicsOptions& o) {
  btDefaultCollisionConstructionInfo info;
  info.m_defaultMaxPersistentManifoldPoolSize = std::max(16, o.manifold_pool);
  info.m_defaultMaxCollisionAlgorithmPoolSize = std::max(16, o.algorithm_pool);
  return info;
}

void NearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info) {
  PhysicsImpl& impl = static_cast<Dispatcher&>(dispatcher).impl();
  const Side s0 = SideOf(pair.m_pProxy0);
  const Side s1 = SideOf(pair.m_pProxy1);
  if (!impl.Pairable(s0, s1)) return;
  if (s0.trigger || s1.trigger) {
    impl.TriggerPair(pair, info);
    return;
  }
  // Solid contact between two things at rest (a sleeping crate on the floor) waits, as in Bullet's
  // own filter; a trigger pair is looked at even then, so a sleeping body stays inside its zone.
  const auto* o0 = static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject);
  const auto* o1 = static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject);
  if (!o0->isActive() && !o1->isActive()) return;
  btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
}

}  // namespace

bool Dispatcher::needsCollision(const btCollisionObject* a, const btCollisionObject* b) {
  return impl_.Pairable(SideOf(a), SideOf(b));
}

bool PairFilter::needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const {
  return impl_.Pairable(SideOf(a), SideOf(b));
}

// ---- the world's private state ----

PhysicsImpl::PhysicsImpl(World& w, const PhysicsOptions& o)
    : world(w), options(o), config(ConstructionInfo(o)), dispatcher(&config, *this),
      dynamics(&dispatcher, &broadphase, &solver, &config), filter(*this) {
  dynamics.setGravity(ToBt(gravity));
  // Static and resting objects are never re-bounded; what moves is pushed by Sync.
  dynamics.setForceUpdateAllAabbs(false);
  broadphase.getOverlappingPairCache()->setOverlapFilterCallback(&filter);
  // Bullet's own bodies (dynamic ones) have their moving bounds stretched ahead by their own size,
  // so they are re-filed in the broadphase tree every few steps instead of every step. Colliders
  // moved by scripts and tweens (runner, carts, obstacles) are stretched by their speed instead
  // (MoveProxy). The price is a few more candidate pairs, which the exact box test dismisses.
  broadphase.setVelocityPrediction(2.0f);
  dispatcher.setNearCallback(&NearCallback);
  query_object.setCollisionShape(&query_shape);
  colliders.reserve(1024);
  polls.reserve(1024);
  touched.reserve(256);
  bodies.reserve(256);
  write_order.reserve(256);
  previous.reserve(1024);
  current.reserve(1024);
  events.reserve(256);
  begins.reserve(256);
  recipients.reserve(32);
  query_hits.reserve(64);
}

PhysicsImpl::~PhysicsImpl() {
  previous.clear();
  current.clear();
  events.clear();
  begins.clear();
  for (Rigidbody* rb : touched) rb->touched_ = false;
  touched.clear();
  for (BodyRec* b : bodies) {
    if (b->in_world) dynamics.removeRigidBody(b->body.get());
    b->comp->rec_ = nullptr;
    b->comp->physics_ = nullptr;
    delete b;
  }
  bodies.clear();
  for (ColliderRec* r : colliders) {
    RemoveProxy(*r);
    r->comp->rec_ = nullptr;
    r->comp->physics_ = nullptr;
    delete r;
  }
  colliders.clear();
  for (ConstantForce* f : forces) {
    f->physics_ = nullptr;
    f->slot_ = -1;
    f->body_ = nullptr;
  }
  forces.clear();
  graveyard.clear();
}

// ---- registration ----

void PhysicsImpl::AddCollider(Collider& c) {
  if (c.rec_) return;
  auto* r = new ColliderRec;
  r->comp = &c;
  r->transform = &c.transform();
  r->object_of = &c.gameObject();
  r->serial = next_serial++;
  r->slot = static_cast<int>(colliders.size());
  r->setUserIndex(kColliderObject);
  colliders.push_back(r);
  polls.push_back(ColliderPoll{r->transform, r->object_of, ~0u, INT_MIN, true});
  ++registered_since_sync;
  c.rec_ = r;
  c.physics_ = this;
}

void PhysicsImpl::RemoveCollider(Collider& c) {
  ColliderRec* r = c.rec_;
  if (!r) return;
  Detach(*r);
  AttachTo(*r, nullptr);
  ColliderRec* last = colliders.back();
  colliders[static_cast<size_t>(r->slot)] = last;
  polls[static_cast<size_t>(r->slot)] = polls.back();
  last->slot = r->slot;
  colliders.pop_back();
  polls.pop_back();
  r->slot = -1;
  r->alive = false;
  r->comp = nullptr;
  c.rec_ = nullptr;
  c.physics_ = nullptr;
  // Pairs of the last step may still point at it; it goes after the next contact diff.
  graveyard.emplace_back(r);
}

void PhysicsImpl::AddBody(Rigidbody& rb) {
  if (rb.rec_) return;
  auto* b = new BodyRec;
  b->comp = &rb;
  if (!free_body_ids.empty()) {
    b->id = free_body_ids.back();
    free_body_ids.pop_back();
  } else {
    b->id = next_body_id <= kMaxBodyId ? next_body_id++ : kMaxBodyId;
  }
  b->slot = static_cast<int>(bodies.size());
  b->dynamic = !rb.is_kinematic_;
  bodies.push_back(b);
  rb.rec_ = b;
  rb.physics_ = this;
  rb.settings_dirty_ = true;
  // Whatever was set or added before it registered is applied at the next step.
  if (!rb.touched_) {
    rb.touched_ = true;
    touched.push_back(&rb);
  }
  // Colliders below it may move with it from now on.
  for (Collider* c : rb.gameObject().GetComponentsInChildren<Collider>(true)) {
    if (c->rec_ && c->physics_ == this) {
      c->rec_->resolve = true;
      PollOf(*c->rec_).dirty = true;
    }
  }
  ++attach_epoch;
  write_order_dirty = true;
}

void PhysicsImpl::RemoveBody(Rigidbody& rb) {
  BodyRec* b = rb.rec_;
  if (!b) return;
  if (b->in_world) dynamics.removeRigidBody(b->body.get());
  b->in_world = false;
  for (ColliderRec* r : b->attached) {
    if (r->role == Role::Solid) {
      r->role = Role::Unbuilt;  // the compound goes with the body
      r->child = -1;
    } else {
      Detach(*r);
    }
    r->body = nullptr;
    r->resolve = true;  // an ancestor's body may take it
    MarkRebuild(*r);
  }
  if (rb.touched_) {
    std::erase(touched, &rb);
    rb.touched_ = false;
  }
  b->attached.clear();
  b->solids.clear();
  BodyRec* last = bodies.back();
  bodies[static_cast<size_t>(b->slot)] = last;
  last->slot = b->slot;
  bodies.pop_back();
  rb.rec_ = nullptr;
  rb.physics_ = nullptr;
  if (b->id < kMaxBodyId) free_body_ids.push_back(b->id);
  delete b;
  ++attach_epoch;
  write_order_dirty = true;
}

void PhysicsImpl::AddConstantForce(ConstantForce& f) {
  if (f.physics_) return;
  f.physics_ = this;
  f.slot_ = static_cast<int>(forces.size());
  f.body_ = nullptr;
  f.body_epoch_ = ~0u;
  forces.push_back(&f);
}

void PhysicsImpl::RemoveConstantForce(ConstantForce& f) {
  if (f.physics_ != this || f.slot_ < 0) return;
  ConstantForce* last = forces.back();
  forces[static_cast<size_t>(f.slot_)] = last;
  last->slot_ = f.slot_;
  forces.pop_back();
  f.physics_ = nullptr;
  f.slot_ = -1;
  f.body_ = nullptr;
}

bool PhysicsImpl::BodySleeping(const BodyRec& b) const {
  return b.body && b.in_world && !b.body->isActive();
}

void PhysicsImpl::MarkBodySettingsDirty() {
  for (BodyRec* b : bodies) b->comp->settings_dirty_ = true;
}

void PhysicsImpl::MarkAllForRebuild() {
  for (ColliderRec* r : colliders) MarkRebuild(*r);
  for (BodyRec* b : bodies) b->rebuild = true;
}

void PhysicsImpl::MarkShapeDirty(ColliderRec& r) {
  r.shape_dirty = true;
  PollOf(r).dirty = true;
}

void PhysicsImpl::MarkRebuild(ColliderRec& r) {
  r.rebuild = true;
  PollOf(r).dirty = true;
}

// ---- building ----

BodyRec* PhysicsImpl::ResolveBody(const Collider& c) const {
  for (const Transform* t = &c.transform(); t; t = t->parent()) {
    Rigidbody* rb = t->gameObject().GetComponent<Rigidbody>();
    if (rb && rb->rec_ && rb->physics_ == this) return rb->rec_;
  }
  return nullptr;
}

void PhysicsImpl::AttachTo(ColliderRec& r, BodyRec* body) {
  if (r.body == body) return;
  if (r.body) std::erase(r.body->attached, &r);
  r.body = body;
  if (body) body->attached.push_back(&r);
}

void PhysicsImpl::Detach(ColliderRec& r) {
  switch (r.role) {
    case Role::Static:
    case Role::Kinematic:
      RemoveProxy(r);
      break;
    case Role::Solid:
      RemoveSolid(r);
      break;
    case Role::Unbuilt:
      break;
  }
  r.role = Role::Unbuilt;
}

void PhysicsImpl::RemoveSolid(ColliderRec& r) {
  BodyRec* b = r.body;
  if (!b) return;
  auto it = std::find(b->solids.begin(), b->solids.end(), &r);
  if (it == b->solids.end()) return;
  // The compound still points at this shape: take the body out until it is rebuilt at the next
  // sync, so Bullet never touches a stale child.
  if (b->in_world) {
    dynamics.removeRigidBody(b->body.get());
    b->in_world = false;
  }
  if (b->compound) {
    while (b->compound->getNumChildShapes() > 0) b->compound->removeChildShapeByIndex(b->compound->getNumChildShapes() - 1);
  }
  b->solids.erase(it);
  r.child = -1;
  b->rebuild = true;
}

ShapeType PhysicsImpl::WantedShape(const ColliderRec& r) const {
  const Collider& c = *r.comp;
  switch (c.shape()) {
    case Collider::Shape::Box:
      return ShapeType::Box;
    case Collider::Shape::Sphere:
      return ShapeType::Sphere;
    case Collider::Shape::Capsule: {
      const int axis = static_cast<const CapsuleCollider&>(c).direction();
      return axis == 0 ? ShapeType::CapsuleX : axis == 2 ? ShapeType::CapsuleZ : ShapeType::CapsuleY;
    }
    case Collider::Shape::Mesh: {
      const auto& m = static_cast<const MeshCollider&>(c);
      const bool solid = r.body && r.body->dynamic && !c.isTrigger();
      return (m.convex() || solid) ? ShapeType::Hull : ShapeType::Triangles;
    }
  }
  return ShapeType::None;
}

bool PhysicsImpl::BuildShape(ColliderRec& r, const Vec3& scale) {
  const Collider& c = *r.comp;
  const Vec3 s = glm::abs(scale);
  r.scale = scale;
  r.simple = ShapeType::None;
  switch (c.shape()) {
    case Collider::Shape::Box: {
      const Vec3 half = glm::max(glm::abs(static_cast<const BoxCollider&>(c).size()) * s * 0.5f, Vec3(kMinExtent));
      r.shape.MakeBox(ToBt(half));
      r.simple = ShapeType::Box;
      r.half = ToBt(half);
      return true;
    }
    case Collider::Shape::Sphere: {
      const float radius = std::fabs(static_cast<const SphereCollider&>(c).radius()) * std::max({s.x, s.y, s.z});
      r.radius = std::max(radius, kMinExtent);
      r.shape.MakeSphere(r.radius);
      r.simple = ShapeType::Sphere;
      return true;
    }
    case Collider::Shape::Capsule: {
      const auto& cap = static_cast<const CapsuleCollider&>(c);
      const int axis = std::clamp(cap.direction(), 0, 2);
      const float across = std::max(s[(axis + 1) % 3], s[(axis + 2) % 3]);
      const float radius = std::max(std::fabs(cap.radius()) * across, kMinExtent);
      const float height = std::fabs(cap.height()) * s[axis];
      r.shape.MakeCapsule(axis, radius, std::max(0.0f, height - 2 * radius));
      return true;
    }
    case Collider::Shape::Mesh: {
      const auto& mc = static_cast<const MeshCollider&>(c);
      if (!mc.sharedMesh()) {
        r.shape.Reset();
        return false;
      }
      if (WantedShape(r) == ShapeType::Triangles) return r.shape.MakeTriangles(*mc.sharedMesh(), scale);
      return r.shape.MakeHull(*mc.sharedMesh(), scale);
    }
  }
  return false;
}

void PhysicsImpl::RebuildCollider(ColliderRec& r) {
  Detach(r);
  Collider& c = *r.comp;
  const Transform& t = *r.transform;
  ColliderPoll& poll = PollOf(r);
  r.rebuild = false;
  r.trigger = c.isTrigger();
  poll.layer = r.object_of->layer();
  r.layer = static_cast<uint8_t>(ClampLayer(poll.layer));
  poll.version = t.version();
  poll.dirty = false;
  r.shape_dirty = false;
  if (!BuildShape(r, t.lossyScale())) return;  // a mesh collider without a mesh takes no part
  if (r.body && r.body->dynamic && !r.trigger) {
    r.role = Role::Solid;
    r.child = static_cast<int>(r.body->solids.size());
    r.body->solids.push_back(&r);
    r.body->rebuild = true;
    return;
  }
  r.role = r.body ? Role::Kinematic : Role::Static;
  int flags = r.role == Role::Static ? btCollisionObject::CF_STATIC_OBJECT : btCollisionObject::CF_KINEMATIC_OBJECT;
  if (r.trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
  r.setCollisionShape(r.shape.get());
  r.setCollisionFlags(flags);
  // Only a solid kinematic body needs Bullet's attention every step (it wakes what it pushes);
  // everything else is re-bounded by Sync when its transform moves.
  r.forceActivationState(r.role == Role::Kinematic && !r.trigger ? DISABLE_DEACTIVATION : ISLAND_SLEEPING);
  r.setWorldTransform(ColliderPose(r));
  r.changed = sync_clock;
  if (bulk) {
    bulk_proxies.push_back(&r);
    return;
  }
  AddProxy(r);
  ++proxies_added;
}

// Static and kinematic colliders live in the broadphase only, not in Bullet's object list: the
// dynamics world walks that list several times a step, and thousands of shelf boxes would make
// every step pay for objects that never move. Pairs, contacts, queries and sweeps all go
// through the broadphase, so nothing else needs them there.
void PhysicsImpl::AddProxy(ColliderRec& r, btScalar fatten) {
  btVector3 lo, hi;
  Bounds(r, lo, hi);
  const btVector3 pad = (hi - lo) * fatten;
  btCollisionObject& o = r;
  btBroadphaseProxy* proxy = broadphase.createProxy(lo - pad, hi + pad, o.getCollisionShape()->getShapeType(), &o,
                                                    PackSide(SideOf(r)), btBroadphaseProxy::AllFilter, &dispatcher);
  // The leaf keeps the grown bounds; the proxy's own box stays exact (the early reject reads it).
  proxy->m_aabbMin = lo;
  proxy->m_aabbMax = hi;
  o.setBroadphaseHandle(proxy);
}

namespace {

// The broadphase's stage lists (who moved in which of the last steps), kept as it keeps them.
void StageRemove(btDbvtProxy* item, btDbvtProxy*& list) {
  if (item->links[0]) {
    item->links[0]->links[1] = item->links[1];
  } else {
    list = item->links[1];
  }
  if (item->links[1]) item->links[1]->links[0] = item->links[0];
}

void StageAppend(btDbvtProxy* item, btDbvtProxy*& list) {
  item->links[0] = nullptr;
  item->links[1] = list;
  if (list) list->links[0] = item;
  list = item;
}

}  // namespace

// A world or stage built at once: thousands of colliders, laid out along the track. Filed one by
// one in that order, each into a tree its predecessors made deep and each with its own pair
// search, they cost a visible hitch. Instead they are filed in a scattered order (the bit-reversed
// index), which keeps the trees shallow as they grow; resting colliders go straight into the
// broadphase's resting set; and their pairs are found by one tree-to-tree pass in the next step.
void PhysicsImpl::AddProxiesInBulk() {
  const size_t n = bulk_proxies.size();
  size_t bits = 0;
  while ((size_t{1} << bits) < n) ++bits;
  broadphase.m_deferedcollide = true;
  bulk_collide = true;
  const int first_id = broadphase.m_gid;
  for (size_t i = 0; i < (size_t{1} << bits); ++i) {
    size_t k = 0;
    for (size_t b = 0; b < bits; ++b) k |= ((i >> b) & 1) << (bits - 1 - b);
    if (k >= n) continue;
    ColliderRec& r = *bulk_proxies[k];
    // What may move is filed with room around it, from a half to nearly one and a half sizes on each
    // side by index: a train that starts moving all at once would otherwise leave its exact
    // bounds all in the next step, thousands of re-filings in one frame; this way they leave
    // over several steps, and the speed-stretched bounds take over from there.
    AddProxy(r, r.role == Role::Static ? 0 : btScalar(0.5) + static_cast<btScalar>(k % 16) / 16);
    auto* proxy = static_cast<btDbvtProxy*>(r.getBroadphaseHandle());
    // Ids in registration order, as filing them one by one would have given.
    proxy->m_uniqueId = first_id + 1 + static_cast<int>(k);
    if (r.role != Role::Static) continue;
    broadphase.m_sets[0].remove(proxy->leaf);
    proxy->leaf = broadphase.m_sets[1].insert(btDbvtVolume::FromMM(proxy->m_aabbMin, proxy->m_aabbMax), proxy);
    StageRemove(proxy, broadphase.m_stageRoots[proxy->stage]);
    proxy->stage = btDbvtBroadphase::STAGECOUNT;
    StageAppend(proxy, broadphase.m_stageRoots[btDbvtBroadphase::STAGECOUNT]);
  }
  broadphase.m_gid = first_id + static_cast<int>(n);
  bulk_proxies.clear();
}

void PhysicsImpl::RemoveProxy(ColliderRec& r) {
  btBroadphaseProxy* proxy = r.getBroadphaseHandle();
  if (!proxy) return;
  broadphase.getOverlappingPairCache()->cleanProxyFromPairs(proxy, &dispatcher);
  broadphase.destroyProxy(proxy, &dispatcher);
  r.setBroadphaseHandle(nullptr);
}

namespace {

// Files every pair the re-filed leaf's bounds meet, as the broadphase does for its own moves.
struct LeafPairs final : btDbvt::ICollide {
  explicit LeafPairs(btDbvtBroadphase& b) : bp(b) {}
  void Process(const btDbvtNode* na, const btDbvtNode* nb) override {
    if (na == nb) return;
    auto* pa = static_cast<btDbvtProxy*>(na->data);
    auto* pb = static_cast<btDbvtProxy*>(nb->data);
    if (pa->m_uniqueId > pb->m_uniqueId) std::swap(pa, pb);
    bp.m_paircache->addOverlappingPair(pa, pb);
    ++bp.m_newpairs;
  }
  btDbvtBroadphase& bp;
};

// How many steps of its present motion a fast proxy's bounds are stretched ahead of it: a cart at
// the runner's pace is re-filed every so many steps instead of every six.
constexpr btScalar kStepsAhead = 16;

}  // namespace

void PhysicsImpl::MoveProxy(ColliderRec& r) {
  auto* proxy = static_cast<btDbvtProxy*>(r.getBroadphaseHandle());
  if (!proxy) return;
  btVector3 lo, hi;
  Bounds(r, lo, hi);
  btDbvtVolume box = btDbvtVolume::FromMM(lo, hi);
  // Leaving the resting set, or a jump clear of its old bounds: the broadphase's own way.
  if (proxy->stage == btDbvtBroadphase::STAGECOUNT || !Intersect(proxy->leaf->volume, box)) {
    broadphase.setAabb(proxy, lo, hi, &dispatcher);
    return;
  }
  // The broadphase stretches a moving leaf ahead by its own size whatever its speed; here a fast
  // one is stretched by the distance it moves in kStepsAhead steps, so it is re-filed that much
  // less often. Never less than the broadphase's own stretch: a jostled pile of products re-filed
  // at every twitch would cost more than it saves.
  const btVector3 delta = lo - proxy->m_aabbMin;
  const btVector3 size_ahead = (proxy->m_aabbMax - proxy->m_aabbMin) * (btScalar(0.5) * broadphase.m_prediction);
  // Spread over a few more steps by proxy: a train moving as one would otherwise be re-filed all
  // in the same step, a spike every so many frames.
  const btScalar steps = kStepsAhead + static_cast<btScalar>(proxy->m_uniqueId % 8);
  btVector3 velocity;
  for (int i = 0; i < 3; ++i) {
    const btScalar ahead = std::max(std::fabs(delta[i]) * steps, size_ahead[i]);
    velocity[i] = delta[i] < 0 ? -ahead : ahead;
  }
  ++broadphase.m_updates_call;
  const bool refiled = broadphase.m_sets[0].update(proxy->leaf, box, velocity, gDbvtMargin);
  StageRemove(proxy, broadphase.m_stageRoots[proxy->stage]);
  proxy->m_aabbMin = lo;
  proxy->m_aabbMax = hi;
  proxy->stage = broadphase.m_stageCurrent;
  StageAppend(proxy, broadphase.m_stageRoots[broadphase.m_stageCurrent]);
  if (!refiled) return;
  ++broadphase.m_updates_done;
  broadphase.m_needcleanup = true;
  if (broadphase.m_deferedcollide) return;  // the step's own pass pairs it
  // A product riding in a cart is on a layer that meets nothing: every leaf the search found
  // would be filtered out, and in a crowd of products that search is most of a step.
  if (!matrix.CollidesWithAny(r.layer)) return;
  LeafPairs pairs(broadphase);
  broadphase.m_sets[1].collideTTpersistentStack(broadphase.m_sets[1].m_root, proxy->leaf, pairs);
  broadphase.m_sets[0].collideTTpersistentStack(broadphase.m_sets[0].m_root, proxy->leaf, pairs);
}

void PhysicsImpl::Bounds(const ColliderRec& r, btVector3& lo, btVector3& hi) const {
  r.getCollisionShape()->getAabb(r.getWorldTransform(), lo, hi);
  if (!r.trigger) {
    // Solid shapes meet dynamic bodies: found a contact-breaking distance early, as Bullet does
    // for its own objects, so resting contacts do not flicker.
    const btVector3 pad(gContactBreakingThreshold, gContactBreakingThreshold, gContactBreakingThreshold);
    lo -= pad;
    hi += pad;
  }
}

void PhysicsImpl::UpdateCollider(ColliderRec& r, uint32_t version) {
  Collider& c = *r.comp;
  const Transform& t = *r.transform;
  const Vec3 scale = t.lossyScale();
  bool reshaped = false;
  if (r.shape_dirty || scale != r.scale) {
    if (r.role == Role::Unbuilt || c.shape() == Collider::Shape::Mesh || WantedShape(r) != r.shape.type()) {
      RebuildCollider(r);
      return;
    }
    BuildShape(r, scale);  // in place: same type, same address
    reshaped = true;
  }
  r.shape_dirty = false;
  ColliderPoll& poll = PollOf(r);
  poll.version = version;
  poll.dirty = false;
  switch (r.role) {
    case Role::Solid: {
      const btTransform local = BodyPose(r.body->comp->transform()).inverseTimes(ColliderPose(r));
      if (reshaped || !NearlySame(local, r.local)) r.body->rebuild = true;
      break;
    }
    case Role::Static:
    case Role::Kinematic:
      r.setWorldTransform(ColliderPose(r));
      r.changed = sync_clock;
      MoveProxy(r);
      break;
    case Role::Unbuilt:
      break;
  }
}

void PhysicsImpl::RebuildBody(BodyRec& b) {
  Rigidbody& rb = *b.comp;
  if (b.in_world) {
    dynamics.removeRigidBody(b.body.get());
    b.in_world = false;
  }
  b.rebuild = false;
  const Transform& t = rb.transform();
  b.layer = static_cast<uint8_t>(ClampLayer(rb.gameObject().layer()));
  b.depth = Depth(t);
  b.version = t.version();
  write_order_dirty = true;
  if (!b.dynamic) {
    b.body.reset();
    b.compound.reset();
    return;
  }
  if (!b.compound) {
    b.compound = std::make_unique<btCompoundShape>(false, 2);
  } else {
    while (b.compound->getNumChildShapes() > 0) b.compound->removeChildShapeByIndex(b.compound->getNumChildShapes() - 1);
  }
  const btTransform pose = BodyPose(t);
  for (size_t i = 0; i < b.solids.size(); ++i) {
    ColliderRec& s = *b.solids[i];
    s.child = static_cast<int>(i);
    s.local = pose.inverseTimes(ColliderPose(s));
    b.compound->addChildShape(s.local, s.shape.get());
  }
  const float mass = std::max(rb.mass_, kMinMass);
  btVector3 inertia(0, 0, 0);
  if (b.solids.empty()) {
    // No shape to take it from: a solid ball of radius 0.5, so torques still turn it sensibly.
    const float i = 0.1f * mass;
    inertia.setValue(i, i, i);
  } else {
    b.compound->calculateLocalInertia(mass, inertia);
  }
  if (!b.body) {
    btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, b.compound.get(), inertia);
    b.body = std::make_unique<btRigidBody>(info);
    b.body->setUserPointer(&b);
    b.body->setUserIndex(kBodyObject);
  } else {
    b.body->setCollisionShape(b.compound.get());
    b.body->setMassProps(mass, inertia);
  }
  b.body->setCenterOfMassTransform(pose);
  b.body->setLinearVelocity(ToBt(rb.velocity_));
  b.body->setAngularVelocity(ToBt(rb.angular_velocity_));
  b.body->clearForces();
  if (!b.solids.empty()) {
    // Thrown carts are fast and thin floors are common: sweep when a step moves more than half
    // the body's smallest extent.
    btVector3 lo, hi;
    b.compound->getAabb(btTransform::getIdentity(), lo, hi);
    const btVector3 ext = hi - lo;
    const float smallest = std::max(0.01f, std::min({ext.x(), ext.y(), ext.z()}));
    b.body->setCcdMotionThreshold(smallest * 0.5f);
    b.body->setCcdSweptSphereRadius(smallest * 0.4f);
  }
  dynamics.addRigidBody(b.body.get(), PackSide(Side{b.id, b.layer, false, true, b.solids.empty()}),
                        btBroadphaseProxy::AllFilter);
  ++proxies_added;
  b.in_world = true;
  b.was_active = true;
  rb.settings_dirty_ = true;
  ApplyBodySettings(b);
}

void PhysicsImpl::ApplyBodySettings(BodyRec& b) {
  Rigidbody& rb = *b.comp;
  rb.settings_dirty_ = false;
  if (!b.body) return;
  btRigidBody& body = *b.body;
  const RigidbodyConstraints c = rb.constraints_;
  auto free = [c](RigidbodyConstraints flag) { return HasAll(c, flag) ? 0.0f : 1.0f; };
  const btVector3 linear(free(RigidbodyConstraints::FreezePositionX), free(RigidbodyConstraints::FreezePositionY),
                         free(RigidbodyConstraints::FreezePositionZ));
  const btVector3 angular(free(RigidbodyConstraints::FreezeRotationX), free(RigidbodyConstraints::FreezeRotationY),
                          free(RigidbodyConstraints::FreezeRotationZ));
  body.setLinearFactor(linear);
  body.setAngularFactor(angular);
  // A newly frozen axis stops at once rather than coasting on its old velocity.
  body.setLinearVelocity(body.getLinearVelocity() * linear);
  body.setAngularVelocity(body.getAngularVelocity() * angular);
  body.setFlags(body.getFlags() | BT_DISABLE_WORLD_GRAVITY);
  body.setGravity(rb.use_gravity_ ? ToBt(gravity) : btVector3(0, 0, 0));
  body.setDamping(DragToDamping(rb.drag_, last_dt), DragToDamping(rb.angular_drag_, last_dt));
  const float mass = std::max(rb.mass_, kMinMass);
  if (std::fabs(body.getInvMass() - 1.0f / mass) > 1e-6f * (1.0f / mass)) {
    btVector3 inertia(0.1f * mass, 0.1f * mass, 0.1f * mass);
    if (!b.solids.empty()) b.compound->calculateLocalInertia(mass, inertia);
    body.setMassProps(mass, inertia);
    body.updateInertiaTensor();
    body.setGravity(rb.use_gravity_ ? ToBt(gravity) : btVector3(0, 0, 0));
  }
  body.activate(true);
}

// ---- the step ----

void PhysicsImpl::RefreshWriteOrder() {
  if (!write_order_dirty) return;
  write_order.clear();
  for (BodyRec* b : bodies) {
    if (b->dynamic) write_order.push_back(b);
  }
  std::stable_sort(write_order.begin(), write_order.end(),
                   [](const BodyRec* a, const BodyRec* b) { return a->depth < b->depth; });
  write_order_dirty = false;
}

void PhysicsImpl::SyncCollider(ColliderRec& r, uint32_t version, int layer) {
  const Transform& t = *r.transform;
  ColliderPoll& poll = PollOf(r);
  if (r.resolve || (version != poll.version && t.parent() != r.parent)) {
    r.resolve = false;
    r.parent = t.parent();
    BodyRec* b = ResolveBody(*r.comp);
    if (b != r.body) {
      Detach(r);
      AttachTo(r, b);
      r.rebuild = true;
    }
  }
  if (layer != poll.layer) r.rebuild = true;
  if (r.rebuild) {
    RebuildCollider(r);
  } else if (version != poll.version || r.shape_dirty) {
    UpdateCollider(r, version);
  } else {
    poll.dirty = false;
  }
}

void PhysicsImpl::RestartSyncClock() {
  btBroadphasePairArray& pairs = broadphase.getOverlappingPairCache()->getOverlappingPairArray();
  for (int i = 0; i < pairs.size(); ++i) pairs[i].m_internalInfo1 = nullptr;
  for (ColliderRec* r : colliders) r->changed = 0;
  sync_clock = 1;
}

void PhysicsImpl::Sync() {
  // Kept small enough to fit a pair's record with the answer beside it on any phone; after years
  // of steps it starts again, every remembered answer forgotten.
  constexpr uint32_t kClockEnd = 1u << 30;
  if (++sync_clock >= kClockEnd) RestartSyncClock();
  if (refilter) {
    MarkAllForRebuild();
    refilter = false;
  }
  // A body a script turned kinematic or dynamic changes what its colliders are.
  for (Rigidbody* rb : touched) {
    BodyRec* b = rb->rec_;
    const bool dynamic = !rb->is_kinematic_;
    if (!b || dynamic == b->dynamic) continue;
    b->dynamic = dynamic;
    b->rebuild = true;
    for (ColliderRec* r : b->attached) MarkRebuild(*r);
    write_order_dirty = true;
  }
  constexpr int kBulk = 256;
  bulk = registered_since_sync >= kBulk;
  registered_since_sync = 0;
  // Every collider: two reads when nothing changed.
  for (size_t i = 0; i < polls.size(); ++i) {
    const ColliderPoll& p = polls[i];
    const uint32_t version = p.transform->version();
    const int layer = p.object->layer();
    if (!p.dirty && version == p.version && layer == p.layer) continue;
    SyncCollider(*colliders[i], version, layer);
  }
  if (bulk) {
    bulk = false;
    AddProxiesInBulk();
  }
  for (BodyRec* b : bodies) {
    if (b->rebuild) RebuildBody(*b);
  }
  RefreshWriteOrder();
  for (BodyRec* b : write_order) {
    Rigidbody& rb = *b->comp;
    const Transform& t = rb.transform();
    if (ClampLayer(rb.gameObject().layer()) != b->layer) {
      RebuildBody(*b);
      continue;
    }
    if (!b->in_world) continue;
    if (t.version() != b->version) {
      // A script or tween moved it: teleport, keeping the velocity, as the mainstream engine does.
      b->body->setCenterOfMassTransform(BodyPose(t));
      b->body->activate(true);
      dynamics.updateSingleAabb(b->body.get());
      b->version = t.version();
    }
    if (rb.settings_dirty_) ApplyBodySettings(*b);
  }
}

void PhysicsImpl::ApplyForces(float dt) {
  for (ConstantForce* f : forces) {
    if (f->body_epoch_ != attach_epoch) {
      Rigidbody* rb = f->GetComponent<Rigidbody>();
      f->body_ = rb && rb->rec_ ? rb : nullptr;
      f->body_epoch_ = attach_epoch;
    }
    Rigidbody* rb = f->body_;
    if (!rb || rb->is_kinematic_) continue;
    Vec3 force = f->force_, torque = f->torque_;
    if (NonZero(f->relative_force_) || NonZero(f->relative_torque_)) {
      const Quat q = rb->transform().rotation();
      force += q * f->relative_force_;
      torque += q * f->relative_torque_;
    }
    if (NonZero(force)) rb->AddForce(force);
    if (NonZero(torque)) rb->AddTorque(torque);
  }
  for (Rigidbody* rbp : touched) {
    Rigidbody& rb = *rbp;
    rb.touched_ = false;
    BodyRec* b = rb.rec_;
    if (b && b->dynamic && b->in_world) {
      btRigidBody& body = *b->body;
      bool wake = rb.wake_;
      if (rb.velocity_set_) {
        body.setLinearVelocity(ToBt(rb.velocity_) * body.getLinearFactor());
        wake = true;
      }
      if (rb.angular_velocity_set_) {
        body.setAngularVelocity(ToBt(rb.angular_velocity_) * body.getAngularFactor());
        wake = true;
      }
      if (NonZero(rb.force_)) {
        body.applyCentralForce(ToBt(rb.force_));
        wake = true;
      }
      if (NonZero(rb.impulse_)) {
        body.applyCentralImpulse(ToBt(rb.impulse_));
        wake = true;
      }
      if (NonZero(rb.torque_)) {
        body.applyTorque(ToBt(rb.torque_));
        wake = true;
      }
      if (NonZero(rb.angular_impulse_)) {
        body.applyTorqueImpulse(ToBt(rb.angular_impulse_));
        wake = true;
      }
      if (NonZero(rb.angular_acceleration_) || NonZero(rb.angular_velocity_change_)) {
        const Vec3 dw = rb.angular_acceleration_ * dt + rb.angular_velocity_change_;
        body.setAngularVelocity(body.getAngularVelocity() + ToBt(dw) * body.getAngularFactor());
        wake = true;
      }
      if (wake) body.activate(true);
    }
    // Pushes on a kinematic body are dropped, as the mainstream engine drops them.
    rb.velocity_set_ = rb.angular_velocity_set_ = rb.wake_ = false;
    rb.force_ = rb.impulse_ = rb.torque_ = rb.angular_impulse_ = Vec3(0);
    rb.angular_acceleration_ = rb.angular_velocity_change_ = Vec3(0);
  }
  touched.clear();
}

void PhysicsImpl::WriteBack() {
  RefreshWriteOrder();
  for (BodyRec* b : write_order) {
    if (!b->in_world) continue;
    const btRigidBody& body = *b->body;
    Rigidbody& rb = *b->comp;
    rb.velocity_ = FromBt(body.getLinearVelocity());
    rb.angular_velocity_ = FromBt(body.getAngularVelocity());
    // One more write after it falls asleep: Bullet may have nudged it on the way down.
    const bool active = body.isActive();
    if (!active && !b->was_active) continue;
    b->was_active = active;
    const btTransform& x = body.getWorldTransform();
    Transform& t = rb.transform();
    t.SetPosition(FromBt(x.getOrigin()));
    t.SetRotation(FromBt(x.getRotation()));
  }
  // After every write: a parent's write moves its children's transforms too.
  for (BodyRec* b : write_order) {
    if (!b->in_world) continue;
    b->version = b->comp->transform().version();
    for (ColliderRec* s : b->solids) PollOf(*s).version = s->transform->version();
  }
}

void PhysicsImpl::AddPair(ColliderRec* a, ColliderRec* b, std::vector<PairRec>& out) {
  if (a->serial > b->serial) std::swap(a, b);
  out.push_back(PairRec{(static_cast<uint64_t>(a->serial) << 32) | b->serial, a, b});
}

ColliderRec* PhysicsImpl::ColliderOf(const btCollisionObject* o, int child) const {
  if (o->getUserIndex() == kColliderObject) return static_cast<ColliderRec*>(const_cast<btCollisionObject*>(o));
  if (o->getUserIndex() != kBodyObject) return nullptr;
  const auto* b = static_cast<const BodyRec*>(o->getUserPointer());
  if (b->solids.empty()) return nullptr;
  if (child >= 0 && child < static_cast<int>(b->solids.size())) return b->solids[static_cast<size_t>(child)];
  return b->solids.front();
}

Side PhysicsImpl::SideOf(const ColliderRec& r) const {
  switch (r.role) {
    case Role::Solid:
      return Side{r.body->id, r.body->layer, false, true, false};
    case Role::Static:
    case Role::Kinematic:
      return Side{r.body ? r.body->id : 0, r.layer, r.trigger, false, false};
    case Role::Unbuilt:
      break;
  }
  return Side{};
}

bool PhysicsImpl::Pairable(const Side& a, const Side& b) const {
  if (a.empty || b.empty) return false;
  if (a.body == b.body) return false;  // two static colliders never meet, nor two parts of one body
  if (a.trigger || b.trigger) return matrix.Triggers(a.layer, b.layer);
  return (a.dynamic || b.dynamic) && matrix.Collides(a.layer, b.layer);
}

void PhysicsImpl::TriggerPair(btBroadphasePair& pair, const btDispatcherInfo& info) {
  const auto* o0 = static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject);
  const auto* o1 = static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject);
  if (o0->getUserIndex() == kColliderObject && o1->getUserIndex() == kColliderObject) {
    auto* r0 = static_cast<ColliderRec*>(const_cast<btCollisionObject*>(o0));
    auto* r1 = static_cast<ColliderRec*>(const_cast<btCollisionObject*>(o1));
    const auto memo = reinterpret_cast<uintptr_t>(pair.m_internalInfo1);
    const auto tested = static_cast<uint32_t>(memo >> 1);
    if (tested != 0 && r0->changed <= tested && r1->changed <= tested) {
      if (memo & 1) AddPair(r0, r1, current);
      return;
    }
    const size_t before = current.size();
    if (r0->simple != ShapeType::None && r1->simple != ShapeType::None) {
      if (SimpleOverlap(*r0, *r1)) AddPair(r0, r1, current);
    } else {
      NarrowPhase(pair, info);
    }
    pair.m_internalInfo1 =
        reinterpret_cast<void*>((static_cast<uintptr_t>(sync_clock) << 1) | (current.size() > before ? 1 : 0));
    return;
  }
  NarrowPhase(pair, info);
}

void PhysicsImpl::NarrowPhase(btBroadphasePair& pair, const btDispatcherInfo& info) {
  // Bullet's narrow phase. Its manifolds keep points from earlier steps; only this step's
  // geometry may decide an overlap, so they start empty.
  if (pair.m_algorithm) {
    manifolds.resize(0);
    pair.m_algorithm->getAllContactManifolds(manifolds);
    for (int i = 0; i < manifolds.size(); ++i) manifolds[i]->clearManifold();
  }
  btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
  if (!pair.m_algorithm) return;
  manifolds.resize(0);
  pair.m_algorithm->getAllContactManifolds(manifolds);
  for (int m = 0; m < manifolds.size(); ++m) {
    const btPersistentManifold& man = *manifolds[m];
    for (int i = 0; i < man.getNumContacts(); ++i) {
      const btManifoldPoint& p = man.getContactPoint(i);
      if (p.getDistance() > 0) continue;
      ColliderRec* a = ColliderOf(man.getBody0(), p.m_index0);
      ColliderRec* b = ColliderOf(man.getBody1(), p.m_index1);
      if (a && b && a != b && (a->trigger || b->trigger)) AddPair(a, b, current);
    }
  }
}

void PhysicsImpl::DiffTriggers() {
  std::sort(current.begin(), current.end());
  current.erase(std::unique(current.begin(), current.end(),
                            [](const PairRec& x, const PairRec& y) { return x.key == y.key; }),
                current.end());
  events.clear();
  begins.clear();
  auto ended = [this](const PairRec& p) {
    // Only objects moving apart end a contact out loud; a collider that left, or a pair the
    // layers now filter out, ends silently.
    if (!p.a->alive || !p.b->alive || !(p.a->trigger || p.b->trigger)) return;
    if (!Pairable(SideOf(*p.a), SideOf(*p.b))) return;
    events.push_back(TriggerEvent{Ref<Collider>(p.a->comp), Ref<Collider>(p.b->comp), false});
    ++stats.trigger_ends;
  };
  auto begun = [this](const PairRec& p) {
    begins.push_back(TriggerEvent{Ref<Collider>(p.a->comp), Ref<Collider>(p.b->comp), true});
    ++stats.trigger_begins;
  };
  size_t i = 0, j = 0;
  while (i < previous.size() || j < current.size()) {
    if (j == current.size() || (i < previous.size() && previous[i].key < current[j].key)) {
      ended(previous[i++]);
    } else if (i == previous.size() || current[j].key < previous[i].key) {
      begun(current[j++]);
    } else {
      ++i;
      ++j;
    }
  }
  for (auto& e : begins) events.push_back(std::move(e));
  begins.clear();
  previous.swap(current);
  current.clear();
  graveyard.clear();
}

void PhysicsImpl::DeliverSide(Collider& self, bool begin, const Ref<Collider>& self_ref,
                              const Ref<Collider>& other_ref) {
  recipients.clear();
  GameObject& g = self.gameObject();
  for (size_t i = 1; i < g.components().size(); ++i) recipients.emplace_back(g.components()[i].get());
  if (self.rec_ && self.rec_->body) {
    GameObject& bg = self.rec_->body->comp->gameObject();
    if (&bg != &g) {
      for (size_t i = 1; i < bg.components().size(); ++i) recipients.emplace_back(bg.components()[i].get());
    }
  }
  const char* what = begin ? "OnTriggerEnter" : "OnTriggerExit";
  for (size_t i = 0; i < recipients.size(); ++i) {
    Component* c = recipients[i].get();
    if (!c) continue;
    Collider* s = self_ref.get();
    Collider* o = other_ref.get();
    if (!s || !o || !s->registered() || !o->registered()) break;
    world.Guard(*c, what, [c, o, begin] {
      if (begin) {
        c->OnTriggerEnter(*o);
      } else {
        c->OnTriggerExit(*o);
      }
    });
  }
  recipients.clear();
}

void PhysicsImpl::Deliver() {
  for (size_t i = 0; i < events.size(); ++i) {
    const TriggerEvent& e = events[i];
    Collider* a = e.a.get();
    Collider* b = e.b.get();
    if (!a || !b || !a->registered() || !b->registered()) continue;
    DeliverSide(*a, e.begin, e.a, e.b);
    a = e.a.get();
    b = e.b.get();
    if (!a || !b || !a->registered() || !b->registered()) continue;
    DeliverSide(*b, e.begin, e.b, e.a);
  }
  events.clear();
}

void PhysicsImpl::RebalanceAfterBulkAdds() {
  // Bullet's bounding-volume trees grow one insertion at a time; a stage's thousands of shelf
  // boxes arrive in track order, which builds a deep, list-like tree that every query then walks.
  // After a bulk arrival, once the broadphase has moved the newcomers into its static tree (a few
  // steps), both trees are rebuilt balanced, once. An arrival is a run of steps that each add
  // many (a stage's build, then its products' own colliders the frame after); the trickle of
  // single rebuilds during play (a product changing layer as a cart takes it) ends it, so it never
  // adds up to a full rebuild, a frame of several milliseconds, in the middle of a run.
  constexpr int kBulk = 256;
  constexpr int kTrickle = 16;
  arriving = proxies_added >= kTrickle ? arriving + proxies_added : 0;
  proxies_added = 0;
  if (arriving >= kBulk && arriving * 8 >= static_cast<int>(colliders.size() + bodies.size())) {
    rebalance_in = btDbvtBroadphase::STAGECOUNT + 1;  // re-armed while the arrival goes on
  }
  if (rebalance_in > 0 && --rebalance_in == 0) {
    broadphase.optimize();
    arriving = 0;
  }
}

void PhysicsImpl::Step(float dt) {
  if (in_step || dt <= 0) return;
  in_step = true;
  if (dt != last_dt) {
    last_dt = dt;
    MarkBodySettingsDirty();  // drag depends on the step
  }
  Sync();
  RebalanceAfterBulkAdds();
  ApplyForces(dt);
  current.clear();
  // One Bullet step of exactly dt: the world already did the accumulating.
  dynamics.stepSimulation(dt, 0);
  if (bulk_collide) {
    broadphase.m_deferedcollide = false;
    bulk_collide = false;
  }
  WriteBack();
  DiffTriggers();
  ++stats.steps;
  Deliver();
  in_step = false;
}

}  // namespace detail

// ---- PhysicsWorld ----

PhysicsWorld::PhysicsWorld(World& world, PhysicsOptions options)
    : impl_(std::make_unique<PhysicsImpl>(world, options)) {
  impl_->owner = this;
  world.AddSystem(this);
  world.SetService<PhysicsWorld>(this);
  for (GameObject* g : world.objects()) {
    if (!g || !g->activeInHierarchy()) continue;
    for (const auto& c : g->components()) {
      if (!c->isActiveAndEnabled()) continue;
      if (auto* col = dynamic_cast<Collider*>(c.get())) impl_->AddCollider(*col);
      if (auto* rb = dynamic_cast<Rigidbody*>(c.get())) impl_->AddBody(*rb);
      if (auto* f = dynamic_cast<ConstantForce*>(c.get())) impl_->AddConstantForce(*f);
    }
  }
}

PhysicsWorld::~PhysicsWorld() {
  World& w = impl_->world;
  w.RemoveSystem(this);
  if (w.Service<PhysicsWorld>() == this) w.SetService<PhysicsWorld>(nullptr);
  impl_.reset();
}

World& PhysicsWorld::world() const { return impl_->world; }

bool PhysicsWorld::Configure(const Json& physics, std::string_view source) {
  CollisionMatrix matrix;
  std::string err;
  World& w = impl_->world;
  if (!matrix.Parse(physics, [&w](std::string_view name) { return w.NameToLayer(name); }, err)) {
    w.log().Error(std::string(source) + ": /physics" + err);
    return false;
  }
  Vec3 g = impl_->gravity;
  if (physics.contains("gravity")) ReadVec3(physics["gravity"], g);
  SetCollisionMatrix(matrix);
  SetGravity(g);
  return true;
}

bool PhysicsWorld::Configure(const ProjectSettings& settings) {
  CollisionMatrix matrix;
  std::string err;
  const std::string source = settings.name() + ".json";
  if (!matrix.Parse(settings.physics, [&settings](std::string_view name) { return settings.NameToLayer(name); },
                    err)) {
    impl_->world.log().Error(source + ": /physics" + err);
    return false;
  }
  Vec3 g = impl_->gravity;
  if (settings.physics.contains("gravity")) ReadVec3(settings.physics["gravity"], g);
  SetCollisionMatrix(matrix);
  SetGravity(g);
  return true;
}

Vec3 PhysicsWorld::gravity() const { return impl_->gravity; }

void PhysicsWorld::SetGravity(const Vec3& gravity) {
  if (gravity == impl_->gravity) return;
  impl_->gravity = gravity;
  impl_->dynamics.setGravity(ToBt(gravity));
  impl_->MarkBodySettingsDirty();
}

const CollisionMatrix& PhysicsWorld::collisionMatrix() const { return impl_->matrix; }

void PhysicsWorld::SetCollisionMatrix(const CollisionMatrix& matrix) {
  if (matrix == impl_->matrix) return;
  impl_->matrix = matrix;
  // Pairs are filtered when Bullet first finds them; everything is found again at the next step.
  impl_->refilter = true;
}

void PhysicsWorld::IgnoreLayerCollision(int a, int b, bool ignore) {
  CollisionMatrix m = impl_->matrix;
  m.SetCollides(a, b, !ignore);
  SetCollisionMatrix(m);
}

bool PhysicsWorld::GetIgnoreLayerCollision(int a, int b) const { return !impl_->matrix.Collides(a, b); }

namespace {

class SphereQuery final : public btCollisionWorld::ContactResultCallback {
 public:
  SphereQuery(const PhysicsImpl& impl, uint32_t mask, bool triggers, std::vector<ColliderRec*>& hits)
      : impl_(impl), mask_(mask), triggers_(triggers), hits_(hits) {}

  bool needsCollision(btBroadphaseProxy* proxy) const override {
    const Side s = SideOf(proxy);
    if (s.empty || (mask_ & Bit(s.layer)) == 0) return false;
    return triggers_ || !s.trigger;
  }

  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int index0,
                           const btCollisionObjectWrapper* w1, int, int index1) override {
    if (cp.getDistance() > 0) return 0;
    const bool query_first = w0->getCollisionObject() == &impl_.query_object;
    const btCollisionObjectWrapper* other = query_first ? w1 : w0;
    int index = query_first ? index1 : index0;
    if (index < 0) index = other->m_index;
    if (ColliderRec* r = impl_.ColliderOf(other->getCollisionObject(), index)) hits_.push_back(r);
    return 0;
  }

 private:
  const PhysicsImpl& impl_;
  uint32_t mask_;
  bool triggers_;
  std::vector<ColliderRec*>& hits_;
};

}  // namespace

void PhysicsWorld::OverlapSphere(const Vec3& center, float radius, std::vector<Collider*>& out, uint32_t layer_mask,
                                 QueryTriggers triggers) {
  out.clear();
  PhysicsImpl& impl = *impl_;
  impl.Sync();
  impl.query_shape.setUnscaledRadius(std::max(radius, 1e-4f));
  impl.query_object.setWorldTransform(btTransform(btQuaternion::getIdentity(), ToBt(center)));
  impl.query_hits.clear();
  SphereQuery query(impl, layer_mask, triggers == QueryTriggers::Include, impl.query_hits);
  impl.dynamics.contactTest(&impl.query_object, query);
  auto& hits = impl.query_hits;
  std::sort(hits.begin(), hits.end(), [](const ColliderRec* a, const ColliderRec* b) { return a->serial < b->serial; });
  hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
  for (ColliderRec* r : hits) {
    if (triggers == QueryTriggers::Ignore && r->trigger) continue;
    if (r->alive && r->comp) out.push_back(r->comp);
  }
  hits.clear();
}

std::vector<Collider*> PhysicsWorld::OverlapSphere(const Vec3& center, float radius, uint32_t layer_mask,
                                                   QueryTriggers triggers) {
  std::vector<Collider*> out;
  OverlapSphere(center, radius, out, layer_mask, triggers);
  return out;
}

PhysicsWorld::Stats PhysicsWorld::stats() const {
  Stats s = impl_->stats;
  s.colliders = static_cast<int>(impl_->colliders.size());
  s.bodies = static_cast<int>(impl_->bodies.size());
  s.trigger_pairs = static_cast<int>(impl_->previous.size());
  s.broadphase_pairs = impl_->broadphase.getOverlappingPairCache()->getNumOverlappingPairs();
  return s;
}

void PhysicsWorld::FixedStep(float dt) { impl_->Step(dt); }

}  // namespace ar
