#include "engine/physics/physics.h"

#include <algorithm>
#include <cmath>

#include "engine/json_read.h"
#include "engine/physics/physics_internal.h"
#include "engine/project_settings.h"

namespace ar {

using detail::Bit;
using detail::ColliderRec;
using detail::PhysicsImpl;
using detail::Side;
using detail::SideOf;
using detail::ToBt;

namespace detail {

namespace {

btDefaultCollisionConstructionInfo ConstructionInfo(const PhysicsOptions& o) {
  btDefaultCollisionConstructionInfo info;
  info.m_defaultMaxPersistentManifoldPoolSize = std::max(16, o.manifold_pool);
  info.m_defaultMaxCollisionAlgorithmPoolSize = std::max(16, o.algorithm_pool);
  return info;
}

// Pairs with a dynamic body or a collider that is not built yet: few, and kept out of the near
// callback's own body so that its common path saves no registers.
[[gnu::noinline]] void MixedPair(btBroadphasePair& pair, btCollisionDispatcher& dispatcher,
                                 const btDispatcherInfo& info) {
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

void NearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info) {
  const btBroadphaseProxy& p0 = *pair.m_pProxy0;
  const btBroadphaseProxy& p1 = *pair.m_pProxy1;
  if (!OwnCollider(p0) || !OwnCollider(p1)) {
    MixedPair(pair, dispatcher, info);
    return;
  }
  // Two colliders of their own: with no dynamic side they can only trigger. Most candidate pairs
  // are plainly apart and end here, before their sides are even unpacked; the rest are filtered
  // on the packed bits.
  if (ExactBoxesApart(p0, p1)) return;
  PhysicsImpl& impl = static_cast<Dispatcher&>(dispatcher).impl();
  if (impl.OwnPairable(p0.m_collisionFilterGroup, p1.m_collisionFilterGroup)) impl.OwnTriggerPair(pair, info);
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
  own_pairs.reserve(1024);
  own_free.reserve(1024);
  own_begun.reserve(1024);
  ended.reserve(1024);
  begun.reserve(1024);
  narrow_found.reserve(16);
  previous.reserve(1024);
  current.reserve(1024);
  sort_scratch.reserve(1024);
  sort_words.reserve(2048);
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
    if (PollOf(*r).watched) r->transform->RemoveWatcher();  // its object outlives this world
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
  s.trigger_pairs = static_cast<int>(impl_->own_live + impl_->previous.size());
  s.broadphase_pairs = impl_->broadphase.getOverlappingPairCache()->getNumOverlappingPairs();
  return s;
}

void PhysicsWorld::FixedStep(float dt) { impl_->Step(dt); }

}  // namespace ar
