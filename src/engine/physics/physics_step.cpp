// One fixed step: poses pushed to Bullet, forces, the simulation, poses written back.
#include <algorithm>

#include "engine/physics/physics_internal.h"

namespace ar::detail {

namespace {
bool NonZero(const Vec3& v) { return v.x != 0 || v.y != 0 || v.z != 0; }
}  // namespace

void PhysicsImpl::RefreshWriteOrder() {
  if (!write_order_dirty) return;
  // Parents first, each depth in the bodies' own order: a counting sort into kept buffers, where
  // a stable sort would borrow a buffer from the heap every time a body comes or goes mid-run.
  depth_starts.clear();
  size_t count = 0;
  for (const BodyRec* b : bodies) {
    if (!b->dynamic) continue;
    const size_t d = static_cast<size_t>(b->depth);
    if (d >= depth_starts.size()) depth_starts.resize(d + 1, 0);
    ++depth_starts[d];
    ++count;
  }
  size_t at = 0;
  for (size_t& start : depth_starts) {
    const size_t n = start;
    start = at;
    at += n;
  }
  write_order.resize(count);
  for (BodyRec* b : bodies) {
    if (b->dynamic) write_order[depth_starts[static_cast<size_t>(b->depth)]++] = b;
  }
  write_order_dirty = false;
}

void PhysicsImpl::Reattach(ColliderRec& r) {
  r.resolve = false;
  r.parent = r.transform->parent();
  BodyRec* b = ResolveBody(*r.comp);
  if (b != r.body) {
    Detach(r);
    AttachTo(r, b);
    r.rebuild = true;  // and settled after it
  } else {
    Unsettle(PollOf(r));  // the parent may have changed
  }
}

// Inline in Sync's loop, which calls it for every collider that moved.
inline void PhysicsImpl::SyncCollider(ColliderRec& r, uint32_t version, int layer) {
  ColliderPoll& poll = PollOf(r);
  if (r.resolve || (version != poll.version && r.transform->parent() != r.parent)) Reattach(r);
  if (layer != poll.layer) r.rebuild = true;
  if (r.rebuild) {
    RebuildCollider(r);
    SettleRebuilt(r);
  } else if (version != poll.version || r.shape_dirty) {
    UpdateCollider(r, version);
    if (poll.settle) SettleQuick(r);
  } else {
    poll.dirty = false;
  }
}

// Only a rebuild changes a role, and so whether the collider may rest unread: a static one
// watches its transform from then on. It may also make a collider quick or no longer so.
void PhysicsImpl::SettleRebuilt(ColliderRec& r) {
  ColliderPoll& poll = PollOf(r);
  if ((r.role == Role::Static) != poll.watched) SetWatched(poll, r.role == Role::Static);
  Unsettle(poll);
}

void PhysicsImpl::SetWatched(ColliderPoll& poll, bool watched) {
  poll.watched = watched;
  if (watched) {
    poll.transform->AddWatcher();
  } else {
    poll.transform->RemoveWatcher();
  }
}

// Every collider: two reads when nothing changed, one while no object changed layer (kLayers
// false), none for a resting one while nothing watched changed (kQuiet). Nothing here registers
// or removes a collider, so both lists stay where they are.
template <bool kQuiet, bool kLayers>
void PhysicsImpl::PollColliders() {
  ColliderPoll* const first = polls.data();
  const size_t count = polls.size();
  for (size_t i = 0; i < count; ++i) {
    ColliderPoll& p = first[i];
    if (kQuiet && p.watched && !p.dirty) continue;
    const Transform& t = *p.transform;
    const uint32_t version = t.version();
    const int layer = kLayers ? t.gameObject().layer() : p.layer;
    // One test for the three: most colliders rest, and the rest move every step.
    if (((version ^ p.version) | static_cast<uint32_t>(layer ^ p.layer) | p.dirty) == 0) continue;
    // Only moved, still a root, at the scale its box was built for.
    if (p.quick && !p.dirty && layer == p.layer && !t.parent() && t.localScale() == p.scale) {
      MoveQuick(p, version);
      continue;
    }
    SyncCollider(*p.rec, version, layer);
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
    MarkBodyRebuild(*b);
    for (ColliderRec* r : b->attached) MarkRebuild(*r);
    write_order_dirty = true;
  }
  constexpr int kBulk = 256;
  bulk = registered_since_sync >= kBulk;
  registered_since_sync = 0;
  // Read before the poll: a change made during it or after shows at the next Sync.
  const uint32_t changes = world.watchedChanges();
  const bool quiet = changes == watched_seen;
  watched_seen = changes;
  const uint32_t layer_changes = world.layerChanges();
  const bool layers = layer_changes != layers_seen;
  layers_seen = layer_changes;
  if (quiet) {
    layers ? PollColliders<true, true>() : PollColliders<true, false>();
  } else {
    layers ? PollColliders<false, true>() : PollColliders<false, false>();
  }
  if (bulk) {
    bulk = false;
    AddProxiesInBulk();
  }
  if (bodies_rebuild) {
    bodies_rebuild = false;
    for (BodyRec* b : bodies) {
      if (b->rebuild) RebuildBody(*b);
    }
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
    btRigidBody& body = *b->body;
    Rigidbody& rb = *b->comp;
    rb.velocity_ = FromBt(body.getLinearVelocity());
    btVector3 spin = body.getAngularVelocity();
    const float limit = rb.max_angular_velocity_;
    if (spin.length2() > limit * limit) {
      spin *= limit / spin.length();
      body.setAngularVelocity(spin);
    }
    rb.angular_velocity_ = FromBt(spin);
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
  if (dynamics.getNumCollisionObjects() == 0 && !bodies_last_step && !btFuzzyZero(dt)) {
    // No body in Bullet's world (colliders live in its broadphase only): the step's islands,
    // solver, integration and sleeping have nothing to work on, and its pair pass is all that
    // is left. The step before must have been empty too, so that its predictive contacts, which
    // Bullet drops only at the start of a full step, are already gone.
    btDispatcherInfo& info = dynamics.getDispatchInfo();
    info.m_timeStep = dt;
    info.m_stepCount = 0;
    info.m_debugDraw = dynamics.getDebugDrawer();
    dynamics.performDiscreteCollisionDetection();
  } else {
    dynamics.stepSimulation(dt, 0);
  }
  bodies_last_step = dynamics.getNumCollisionObjects() != 0;
  AgeMovingLayers();  // the broadphase has just moved the leaves that rested long enough out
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

}  // namespace ar::detail
