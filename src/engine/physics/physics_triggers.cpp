// Trigger and contact pairs found in the step, diffed against the last step and delivered.
#include <algorithm>
#include <bit>

#include "engine/physics/physics_internal.h"

namespace ar::detail {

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
    bool overlap;
    if (r0->simple != ShapeType::None && r1->simple != ShapeType::None) {
      overlap = SimpleOverlap(*r0, *r1);
      if (overlap) AddPair(r0, r1, current);
    } else {
      const size_t before = current.size();
      NarrowPhase(pair, info);
      overlap = current.size() > before;
    }
    pair.m_internalInfo1 = reinterpret_cast<void*>((static_cast<uintptr_t>(sync_clock) << 1) | (overlap ? 1 : 0));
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

namespace {

// Sorts by key, byte by byte, over only the bytes where the keys differ.
void SortPairsByBytes(std::vector<PairRec>& pairs, std::vector<PairRec>& scratch) {
  uint64_t any = 0, all = ~uint64_t{0};
  for (const PairRec& p : pairs) {
    any |= p.key;
    all &= p.key;
  }
  const uint64_t differ = any ^ all;
  scratch.resize(pairs.size());
  PairRec* from = pairs.data();
  PairRec* to = scratch.data();
  const size_t n = pairs.size();
  for (int shift = 0; shift < 64; shift += 8) {
    if (((differ >> shift) & 0xff) == 0) continue;
    size_t start[256] = {};
    for (size_t i = 0; i < n; ++i) ++start[(from[i].key >> shift) & 0xff];
    size_t sum = 0;
    for (size_t& s : start) {
      const size_t c = s;
      s = sum;
      sum += c;
    }
    for (size_t i = 0; i < n; ++i) to[start[(from[i].key >> shift) & 0xff]++] = from[i];
    std::swap(from, to);
  }
  if (from != pairs.data()) std::copy(from, from + n, pairs.data());
}

// Sorts by key. A step's few hundred pairs come in the broadphase's order, which a comparison sort
// pays for in mispredicted branches; a radix sort takes a few straight passes. Both serials are
// taken relative to the least of their kind, which leaves a key of twenty-odd bits (a train of
// carts against the products along its track) that fits beside the pair's index in one word:
// fewer passes, each moving 8 bytes instead of a whole record.
void SortPairs(std::vector<PairRec>& pairs, std::vector<PairRec>& scratch, std::vector<uint64_t>& words) {
  constexpr size_t kSmall = 64;
  const size_t n = pairs.size();
  if (n <= kSmall) {
    std::sort(pairs.begin(), pairs.end());
    return;
  }
  uint32_t hi_min = ~0u, hi_max = 0, lo_min = ~0u, lo_max = 0;
  for (const PairRec& p : pairs) {
    const auto hi = static_cast<uint32_t>(p.key >> 32), lo = static_cast<uint32_t>(p.key);
    hi_min = std::min(hi_min, hi);
    hi_max = std::max(hi_max, hi);
    lo_min = std::min(lo_min, lo);
    lo_max = std::max(lo_max, lo);
  }
  const int lo_bits = std::bit_width(lo_max - lo_min);
  const int bits = lo_bits + std::bit_width(hi_max - hi_min);
  // (The index always fits in the other half: 2^32 records would fill 96 GB.)
  if (bits > 32) {
    SortPairsByBytes(pairs, scratch);
    return;
  }
  words.resize(2 * n);
  uint64_t* from = words.data();
  uint64_t* to = from + n;
  for (size_t i = 0; i < n; ++i) {
    const uint64_t key = (uint64_t{static_cast<uint32_t>(pairs[i].key >> 32) - hi_min} << lo_bits) |
                         (static_cast<uint32_t>(pairs[i].key) - lo_min);
    from[i] = key << 32 | i;
  }
  // As many passes as 8-bit digits would need, the bits shared out evenly among them.
  const int passes = (bits + 7) / 8;
  const int digit = passes > 0 ? (bits + passes - 1) / passes : 0;
  const uint64_t mask = (uint64_t{1} << digit) - 1;
  for (int pass = 0; pass < passes; ++pass) {
    const int shift = 32 + pass * digit;
    uint32_t start[256];
    std::fill_n(start, mask + 1, 0u);
    for (size_t i = 0; i < n; ++i) ++start[(from[i] >> shift) & mask];
    uint32_t sum = 0;
    for (uint64_t d = 0; d <= mask; ++d) {
      const uint32_t c = start[d];
      start[d] = sum;
      sum += c;
    }
    for (size_t i = 0; i < n; ++i) to[start[(from[i] >> shift) & mask]++] = from[i];
    std::swap(from, to);
  }
  scratch.resize(n);
  for (size_t i = 0; i < n; ++i) scratch[i] = pairs[static_cast<uint32_t>(from[i])];
  pairs.swap(scratch);
}

}  // namespace

void PhysicsImpl::DiffTriggers() {
  SortPairs(current, sort_scratch, sort_words);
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
  const size_t np = previous.size(), nc = current.size();
  size_t i = 0, j = 0;
  while (true) {
    // Most pairs go on overlapping: a run of them is stepped over at once.
    while (i < np && j < nc && previous[i].key == current[j].key) {
      ++i;
      ++j;
    }
    if (i == np && j == nc) break;
    if (j == nc || (i < np && previous[i].key < current[j].key)) {
      ended(previous[i++]);
    } else {
      begun(current[j++]);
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
  // Components that do not listen would do nothing with the call; they are not asked.
  auto add = [this](const GameObject& of) {
    const auto& components = of.components();
    for (size_t i = 1; i < components.size(); ++i) {
      if (components[i]->listensToTriggers()) recipients.emplace_back(components[i].get());
    }
  };
  GameObject& g = self.gameObject();
  add(g);
  if (self.rec_ && self.rec_->body) {
    GameObject& bg = self.rec_->body->comp->gameObject();
    if (&bg != &g) add(bg);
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

}  // namespace ar::detail
