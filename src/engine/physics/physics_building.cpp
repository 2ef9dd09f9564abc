// Turning colliders and rigid bodies into Bullet objects, and keeping their broadphase leaves.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "engine/physics/physics_internal.h"

namespace ar::detail {

namespace {

constexpr float kMinExtent = 1e-4f;
constexpr float kMinMass = 1e-4f;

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

// What btTransformAabb works out for a box, from its half extents with the margin already added
// (btBoxShape keeps them without it).
btVector3 BoxExtent(const btBoxShape& box) {
  const btScalar m = box.getMargin();
  return box.getHalfExtentsWithoutMargin() + btVector3(m, m, m);
}

// Inline wherever it is used: every moving box is bounded every step.
[[gnu::always_inline]] inline void BoxBounds(const btVector3& extent, const btTransform& pose, btVector3& lo,
                                             btVector3& hi) {
  const btMatrix3x3 abs_b = pose.getBasis().absolute();
  const btVector3 e = extent.dot3(abs_b[0], abs_b[1], abs_b[2]);
  lo = pose.getOrigin() - e;
  hi = pose.getOrigin() + e;
}

// Solid shapes meet dynamic bodies: found a contact-breaking distance early, as Bullet does for
// its own objects, so resting contacts do not flicker.
void PadSolid(btVector3& lo, btVector3& hi) {
  const btVector3 pad(gContactBreakingThreshold, gContactBreakingThreshold, gContactBreakingThreshold);
  lo -= pad;
  hi += pad;
}

// The mainstream engine's drag divides the velocity by (1 + drag * dt) each step; Bullet's
// damping multiplies it by (1 - damping) ^ dt. Same decay per step:
float DragToDamping(float drag, float dt) {
  if (drag <= 0 || dt <= 0) return 0;
  const float d = 1.0f - std::pow(1.0f + dt * drag, -1.0f / dt);
  return std::clamp(d, 0.0f, 1.0f);
}

}  // namespace

BodyRec* PhysicsImpl::ResolveBody(const Collider& c) const {
  // GetComponent<Rigidbody> on each object up the chain; Rigidbody is final, so ComponentAs tells
  // it by exact type (a world's build resolves thousands of colliders at once).
  for (const Transform* t = &c.transform(); t; t = t->parent()) {
    for (const auto& comp : t->gameObject().components()) {
      if (comp->destroying()) continue;
      const Rigidbody* rb = ComponentAs<Rigidbody>(comp.get());
      if (!rb) continue;
      if (rb->rec_ && rb->physics_ == this) return rb->rec_;
      break;
    }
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
  MarkBodyRebuild(*b);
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
  r.center = c.center();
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
    MarkBodyRebuild(*r.body);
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
void PhysicsImpl::AddProxy(ColliderRec& r) {
  btVector3 lo, hi;
  Bounds(r, lo, hi);
  btCollisionObject& o = r;
  NoteMoving(r.layer);  // a new proxy starts in the moving tree
  btBroadphaseProxy* proxy = broadphase.createProxy(lo, hi, o.getCollisionShape()->getShapeType(), &o,
                                                    PackSide(SideOf(r)), btBroadphaseProxy::AllFilter, &dispatcher);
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

// A tree node made and later freed as the tree itself makes and frees them.
btDbvtNode* NewNode(btDbvt& tree) {
  btDbvtNode* node = tree.m_free;
  if (node) {
    tree.m_free = nullptr;
  } else {
    node = new (btAlignedAlloc(sizeof(btDbvtNode), 16)) btDbvtNode();
  }
  node->parent = nullptr;
  node->childs[0] = node->childs[1] = nullptr;
  return node;
}

struct BulkLeaf {
  btVector3 center;
  btDbvtNode* node;
};

// Halves the leaves at the median of their centres along the axis they spread most, down to
// single leaves: a balanced tree in n log n steps, where filing them one at a time would walk
// down the growing tree for each.
btDbvtNode* BuildTree(btDbvt& tree, BulkLeaf* leaves, size_t n) {
  if (n == 1) return leaves[0].node;
  btVector3 lo = leaves[0].center, hi = lo;
  for (size_t i = 1; i < n; ++i) {
    lo.setMin(leaves[i].center);
    hi.setMax(leaves[i].center);
  }
  const int axis = (hi - lo).maxAxis();
  const size_t half = n / 2;
  std::nth_element(leaves, leaves + half, leaves + n,
                   [axis](const BulkLeaf& a, const BulkLeaf& b) { return a.center[axis] < b.center[axis]; });
  btDbvtNode* node = NewNode(tree);
  node->childs[0] = BuildTree(tree, leaves, half);
  node->childs[1] = BuildTree(tree, leaves + half, n - half);
  node->childs[0]->parent = node->childs[1]->parent = node;
  Merge(node->childs[0]->volume, node->childs[1]->volume, node->volume);
  return node;
}

// Hangs a tree built over `leaves` into `tree`, beside what it already holds.
void AddLeaves(btDbvt& tree, std::vector<BulkLeaf>& leaves) {
  if (leaves.empty()) return;
  btDbvtNode* built = BuildTree(tree, leaves.data(), leaves.size());
  tree.m_leaves += static_cast<int>(leaves.size());
  if (!tree.m_root) {
    tree.m_root = built;
    return;
  }
  btDbvtNode* root = NewNode(tree);
  root->childs[0] = tree.m_root;
  root->childs[1] = built;
  tree.m_root->parent = built->parent = root;
  Merge(root->childs[0]->volume, built->volume, root->volume);
  tree.m_root = root;
}

}  // namespace

// A world or stage built at once: thousands of colliders, laid out along the track. Filed one by
// one, each into a tree its predecessors made deep and each with its own pair search, they cost a
// visible hitch. Instead the proxies are made as the broadphase makes them, each tree gets one
// balanced tree over its newcomers (resting colliders straight into the resting tree), and their
// pairs are found by one tree-to-tree pass in the next step.
void PhysicsImpl::AddProxiesInBulk() {
  const size_t n = bulk_proxies.size();
  broadphase.m_deferedcollide = true;
  bulk_collide = true;
  const int first_id = broadphase.m_gid;
  std::vector<BulkLeaf> moving, resting;
  moving.reserve(n);
  resting.reserve(n);
  for (size_t k = 0; k < n; ++k) {
    ColliderRec& r = *bulk_proxies[k];
    const bool rests = r.role == Role::Static;
    btVector3 lo, hi;
    Bounds(r, lo, hi);
    btCollisionObject& o = r;
    auto* proxy = new (btAlignedAlloc(sizeof(btDbvtProxy), 16))
        btDbvtProxy(lo, hi, &o, PackSide(SideOf(r)), btBroadphaseProxy::AllFilter);
    // Ids in registration order, as filing them one by one would have given.
    proxy->m_uniqueId = first_id + 1 + static_cast<int>(k);
    // What may move is filed with room around it, from a half to nearly one and a half sizes on
    // each side by index: a train that starts moving all at once would otherwise leave its exact
    // bounds all in the next step, thousands of re-filings in one frame; this way they leave over
    // several steps, and the speed-stretched bounds take over from there. The proxy's own box
    // stays exact (the early reject reads it).
    const btVector3 pad = rests ? btVector3(0, 0, 0) : (hi - lo) * (btScalar(0.5) + static_cast<btScalar>(k % 16) / 16);
    btDbvtNode* leaf = NewNode(broadphase.m_sets[rests ? 1 : 0]);
    leaf->volume = btDbvtVolume::FromMM(lo - pad, hi + pad);
    leaf->data = proxy;
    proxy->leaf = leaf;
    proxy->stage = rests ? btDbvtBroadphase::STAGECOUNT : broadphase.m_stageCurrent;
    StageAppend(proxy, broadphase.m_stageRoots[proxy->stage]);
    o.setBroadphaseHandle(proxy);
    if (rests) {
      resting.push_back(BulkLeaf{leaf->volume.Center(), leaf});
    } else {
      NoteMoving(r.layer);
      moving.push_back(BulkLeaf{leaf->volume.Center(), leaf});
    }
  }
  AddLeaves(broadphase.m_sets[0], moving);
  AddLeaves(broadphase.m_sets[1], resting);
  broadphase.m_gid = first_id + static_cast<int>(n);
  bulk_proxies.clear();
}

void PhysicsImpl::RemoveProxy(ColliderRec& r) {
  btBroadphaseProxy* proxy = r.getBroadphaseHandle();
  if (!proxy) return;
  broadphase.getOverlappingPairCache()->cleanProxyFromPairs(proxy, &dispatcher);
  broadphase.destroyProxy(proxy, &dispatcher);
  r.setBroadphaseHandle(nullptr);
  if (r.slot >= 0) {
    ColliderPoll& poll = PollOf(r);
    Unsettle(poll);
    poll.proxy = nullptr;
  }
}

namespace {

// How many steps of its present motion a fast proxy's bounds are stretched ahead of it: a cart at
// the runner's pace is re-filed every so many steps instead of every six.
constexpr btScalar kStepsAhead = 16;

}  // namespace

inline void PhysicsImpl::MoveProxy(ColliderRec& r) {
  auto* proxy = static_cast<btDbvtProxy*>(r.getBroadphaseHandle());
  if (!proxy) return;
  btVector3 lo, hi;
  Bounds(r, lo, hi);
  FileMoved(r, *proxy, lo, hi, r.layer);
}

inline void PhysicsImpl::FileMoved(ColliderRec& r, btDbvtProxy& proxy, const btVector3& lo, const btVector3& hi,
                                   uint8_t layer) {
  btDbvtVolume box = btDbvtVolume::FromMM(lo, hi);
  NoteMoving(layer);
  // Most steps a moving leaf still holds the box (and so meets it): nothing is re-filed, only the
  // proxy's exact box and its stage change.
  if (proxy.stage != btDbvtBroadphase::STAGECOUNT && proxy.leaf->volume.Contain(box)) {
    ++broadphase.m_updates_call;
    Restage(proxy, lo, hi);
    return;
  }
  RefileProxy(r, proxy, box);
}

inline void PhysicsImpl::Restage(btDbvtProxy& proxy, const btVector3& lo, const btVector3& hi) {
  StageRemove(&proxy, broadphase.m_stageRoots[proxy.stage]);
  proxy.m_aabbMin = lo;
  proxy.m_aabbMax = hi;
  proxy.stage = broadphase.m_stageCurrent;
  StageAppend(&proxy, broadphase.m_stageRoots[broadphase.m_stageCurrent]);
}

void PhysicsImpl::RefileProxy(ColliderRec& r, btDbvtProxy& proxy, btDbvtVolume& box) {
  const btVector3 lo = box.Mins(), hi = box.Maxs();
  // Leaving the resting set, or a jump clear of its old bounds: the broadphase's own way.
  if (proxy.stage == btDbvtBroadphase::STAGECOUNT || !Intersect(proxy.leaf->volume, box)) {
    broadphase.setAabb(&proxy, lo, hi, &dispatcher);
    return;
  }
  ++broadphase.m_updates_call;
  // The broadphase stretches a moving leaf ahead by its own size whatever its speed; here a fast
  // one is stretched by the distance it moves in kStepsAhead steps, so it is re-filed that much
  // less often. Never less than the broadphase's own stretch: a jostled pile of products
  // re-filed at every twitch would cost more than it saves.
  const btVector3 delta = lo - proxy.m_aabbMin;
  const btVector3 size_ahead = (proxy.m_aabbMax - proxy.m_aabbMin) * (btScalar(0.5) * broadphase.m_prediction);
  // Spread over a few more steps by proxy: a train moving as one would otherwise be re-filed all
  // in the same step, a spike every so many frames.
  const btScalar steps = kStepsAhead + static_cast<btScalar>(proxy.m_uniqueId % 8);
  btVector3 velocity;
  for (int i = 0; i < 3; ++i) {
    const btScalar ahead = std::max(std::fabs(delta[i]) * steps, size_ahead[i]);
    velocity[i] = delta[i] < 0 ? -ahead : ahead;
  }
  const bool refiled = broadphase.m_sets[0].update(proxy.leaf, box, velocity, gDbvtMargin);
  Restage(proxy, lo, hi);
  if (!refiled) return;
  ++broadphase.m_updates_done;
  broadphase.m_needcleanup = true;
  if (broadphase.m_deferedcollide) return;  // the step's own pass pairs it
  // A product riding in a cart is on a layer that meets nothing: every leaf the search found
  // would be filtered out, and in a crowd of products that search is most of a step.
  if (!matrix.CollidesWithAny(r.layer)) return;
  PairLeaf(broadphase.m_sets[1], *proxy.leaf);
  // Every pair found among the movers would be filtered out when the layers of all of them
  // ignore this one's: the cart train, thousands of carts that pass through each other.
  if ((matrix.CollidesMask(r.layer) & MovingTreeLayers()) == 0) return;
  PairLeaf(broadphase.m_sets[0], *proxy.leaf);
}

// Files every pair the re-filed leaf's bounds meet, as the broadphase does for its own moves, in
// the order its tree-to-tree walk finds them (second child first). One box against a tree needs
// only a stack of nodes, the box held throughout, where that walk keeps a pair per entry and
// reads both boxes at every node.
void PhysicsImpl::PairLeaf(const btDbvt& tree, const btDbvtNode& leaf) {
  if (!tree.m_root) return;
  const btDbvtVolume box = leaf.volume;
  auto* self = static_cast<btDbvtProxy*>(leaf.data);
  // A stack of nodes with room for two per level of a tree far deeper than any we build; it
  // grows (and is kept) only if one is deeper still.
  constexpr size_t kWalkRoom = 128;
  if (leaf_walk.size() < kWalkRoom) leaf_walk.resize(kWalkRoom);
  const btDbvtNode** base = leaf_walk.data();
  size_t depth = 0;
  base[depth++] = tree.m_root;
  do {
    const btDbvtNode* n = base[--depth];
    if (n == &leaf || !Intersect(n->volume, box)) continue;
    if (n->isinternal()) {
      if (depth + 2 > leaf_walk.size()) {
        leaf_walk.resize(leaf_walk.size() * 2);
        base = leaf_walk.data();
      }
      base[depth++] = n->childs[0];
      base[depth++] = n->childs[1];
      continue;
    }
    auto* pa = static_cast<btDbvtProxy*>(n->data);
    auto* pb = self;
    if (pa->m_uniqueId > pb->m_uniqueId) std::swap(pa, pb);
    broadphase.m_paircache->addOverlappingPair(pa, pb);
    ++broadphase.m_newpairs;
  } while (depth > 0);
}

uint32_t PhysicsImpl::MovingTreeLayers() const {
  uint32_t layers = body_layers;
  for (const uint32_t l : moving_layers) layers |= l;
  return layers;
}

void PhysicsImpl::AgeMovingLayers() {
  for (size_t i = kMovingSteps - 1; i > 0; --i) moving_layers[i] = moving_layers[i - 1];
  moving_layers[0] = 0;
}

inline void PhysicsImpl::Bounds(const ColliderRec& r, btVector3& lo, btVector3& hi) const {
  if (r.simple == ShapeType::Box) {
    // What btBoxShape::getAabb computes, from the same fields, without the virtual call: every
    // moving box is bounded every step.
    BoxBounds(BoxExtent(static_cast<const btBoxShape&>(*r.getCollisionShape())), r.getWorldTransform(), lo, hi);
  } else {
    r.getCollisionShape()->getAabb(r.getWorldTransform(), lo, hi);
  }
  if (!r.trigger) PadSolid(lo, hi);
}

void PhysicsImpl::SettleQuick(ColliderRec& r) {
  ColliderPoll& p = PollOf(r);
  p.proxy = static_cast<btDbvtProxy*>(r.getBroadphaseHandle());
  const bool own = r.role == Role::Static || r.role == Role::Kinematic;
  if (own && !p.proxy) return;  // its proxy is still to be filed in bulk: settled at a later move
  p.settle = false;
  const Vec3& c = r.center;
  p.quick = own && p.proxy && r.simple == ShapeType::Box && r.shape.type() == ShapeType::Box && !r.parent &&
            c.x == 0 && c.y == 0 && c.z == 0 && !r.resolve && !r.rebuild && !r.shape_dirty;
  if (!p.quick) return;
  p.scale = r.scale;
  p.extent = FromBt(BoxExtent(static_cast<const btBoxShape&>(*r.shape.get())));
  p.rec_layer = r.layer;
  p.trigger = r.trigger;
}

// UpdateCollider and Repose for a quick collider, from its poll line: the same pose and bounds.
void PhysicsImpl::MoveQuick(ColliderPoll& p, uint32_t version) {
  const Transform& t = *p.transform;
  ColliderRec& r = *p.rec;
  p.version = version;
  // A root's world pose is its local one.
  r.SetPose(ToBt(t.localRotation()), ToBt(t.localPosition()));
  r.changed = sync_clock;
  const btTransform& pose = r.getWorldTransform();
  btVector3 lo, hi;
  BoxBounds(ToBt(p.extent), pose, lo, hi);
  if (!p.trigger) PadSolid(lo, hi);
  FileMoved(r, *p.proxy, lo, hi, p.rec_layer);
}

void PhysicsImpl::UpdateCollider(ColliderRec& r, uint32_t version) {
  const Transform& t = *r.transform;
  // A root's world scale is its own (the cart train: thousands of roots, every step).
  const Vec3 scale = t.parent() ? t.lossyScale() : t.localScale();
  if (r.shape_dirty || scale != r.scale || r.role == Role::Solid || r.role == Role::Unbuilt) {
    ReshapeCollider(r, version, scale);
    return;
  }
  // A collider of its own that only moved: every mover, every step.
  ColliderPoll& poll = PollOf(r);
  poll.version = version;
  poll.dirty = false;
  Repose(r);
}

inline void PhysicsImpl::Repose(ColliderRec& r) {
  r.setWorldTransform(ColliderPose(r));
  r.changed = sync_clock;
  MoveProxy(r);
}

void PhysicsImpl::ReshapeCollider(ColliderRec& r, uint32_t version, const Vec3& scale) {
  Collider& c = *r.comp;
  bool reshaped = false;
  if (r.shape_dirty || scale != r.scale) {
    if (r.role == Role::Unbuilt || c.shape() == Collider::Shape::Mesh || WantedShape(r) != r.shape.type()) {
      RebuildCollider(r);
      SettleRebuilt(r);
      return;
    }
    BuildShape(r, scale);  // in place: same type, same address
    reshaped = true;
  }
  r.shape_dirty = false;
  ColliderPoll& poll = PollOf(r);
  if (reshaped) Unsettle(poll);
  poll.version = version;
  poll.dirty = false;
  switch (r.role) {
    case Role::Solid: {
      const btTransform local = BodyPose(r.body->comp->transform()).inverseTimes(ColliderPose(r));
      if (reshaped || !NearlySame(local, r.local)) MarkBodyRebuild(*r.body);
      break;
    }
    case Role::Static:
    case Role::Kinematic:
      Repose(r);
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
  body_layers |= Bit(b.layer);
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

}  // namespace ar::detail
