// Colliders, rigid bodies and constant forces joining and leaving the physics world.
#include <algorithm>
#include <climits>

#include "engine/physics/physics_internal.h"

namespace ar::detail {

namespace {

constexpr size_t kLine = 64;
// The pose is a collision object's first member, after its vtable pointer. Where the record's
// own alignment forbids the shift that puts it on a line of its own, it is placed as Bullet
// places its objects.
constexpr size_t kPoseOffset = std::max(sizeof(void*), alignof(btTransform));
constexpr size_t kWantedShift = (kLine - kPoseOffset % kLine) % kLine;
constexpr size_t kShift = kWantedShift % alignof(ColliderRec) == 0 ? kWantedShift : 0;

}  // namespace

void* ColliderRec::operator new(size_t size) {
  return static_cast<char*>(btAlignedAlloc(size + kShift, kLine)) + kShift;
}

void ColliderRec::operator delete(void* p) { btAlignedFree(static_cast<char*>(p) - kShift); }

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
  polls.push_back(ColliderPoll{.transform = r->transform, .rec = r, .version = ~0u, .layer = INT_MIN, .dirty = true});
  ++registered_since_sync;
  c.rec_ = r;
  c.physics_ = this;
}

void PhysicsImpl::RemoveCollider(Collider& c, bool transform_alive) {
  ColliderRec* r = c.rec_;
  if (!r) return;
  // A collider destroyed with its object goes after the transform: nobody reads that watch again.
  if (PollOf(*r).watched && transform_alive) r->transform->RemoveWatcher();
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
  bodies_rebuild = true;  // a new record starts out to be built
  rb.rec_ = b;
  rb.physics_ = this;
  rb.settings_dirty_ = true;
  // Whatever was set or added before it registered is applied at the next step.
  if (!rb.touched_) {
    rb.touched_ = true;
    touched.push_back(&rb);
  }
  // Colliders below it may move with it from now on.
  rb.gameObject().ForEachComponentInChildren<Collider>(true, [this](Collider* c) {
    if (c->rec_ && c->physics_ == this) {
      c->rec_->resolve = true;
      PollOf(*c->rec_).dirty = true;
    }
  });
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
  for (BodyRec* b : bodies) MarkBodyRebuild(*b);
}

void PhysicsImpl::MarkShapeDirty(ColliderRec& r) {
  r.shape_dirty = true;
  PollOf(r).dirty = true;
}

void PhysicsImpl::MarkRebuild(ColliderRec& r) {
  r.rebuild = true;
  PollOf(r).dirty = true;
}

}  // namespace ar::detail
