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
    OwnTriggerPair(pair, info);
    return;
  }
  NarrowPhase(pair, info, current);
}

namespace {
// The slot a broadphase record names is its own pair's unless it was freed and taken by another
// since (the pair went a step without being looked at: its exact boxes apart).
bool Holds(const OwnPair& p, const ColliderRec* r0, const ColliderRec* r1) {
  return (p.pair.a == r0 && p.pair.b == r1) || (p.pair.a == r1 && p.pair.b == r0);
}
}  // namespace

// The broadphase record remembers, in one word: bit 0 set, the slot of the pair overlapping since
// the last step (which holds the clock of its last exact test); clear, the clock of the last exact
// test that found it apart (0: never tested). While neither collider has changed since that test
// the answer stands. The records themselves are the proxies' client objects; only the clock, and
// for a test the poses and shapes, are read from them.
void PhysicsImpl::OwnTriggerPair(btBroadphasePair& pair, const btDispatcherInfo& info) {
  auto* r0 = static_cast<ColliderRec*>(static_cast<btCollisionObject*>(pair.m_pProxy0->m_clientObject));
  auto* r1 = static_cast<ColliderRec*>(static_cast<btCollisionObject*>(pair.m_pProxy1->m_clientObject));
  constexpr uint32_t kNoSlot = ~0u;
  const auto memo = reinterpret_cast<uintptr_t>(pair.m_internalInfo1);
  uint32_t slot = kNoSlot;
  uint32_t tested = 0;
  if (memo & 1) {
    const auto s = static_cast<uint32_t>(memo >> 1);
    if (s < own_pairs.size() && Holds(own_pairs[s], r0, r1)) {
      slot = s;
      tested = own_pairs[s].tested;
    }
  } else {
    tested = static_cast<uint32_t>(memo >> 1);
  }
  bool overlap;
  if (tested != 0 && r0->changed <= tested && r1->changed <= tested) {
    overlap = slot != kNoSlot;
  } else {
    tested = sync_clock;
    if (r0->simple != ShapeType::None && r1->simple != ShapeType::None) {
      overlap = SimpleOverlap(*r0, *r1);
    } else {
      NarrowPhase(pair, info, narrow_found);
      overlap = !narrow_found.empty();
      narrow_found.clear();
    }
  }
  if (!overlap) {
    // A slot it held goes unseen in this step: the diff ends the pair and frees the slot.
    pair.m_internalInfo1 = reinterpret_cast<void*>(static_cast<uintptr_t>(tested) << 1);
    return;
  }
  if (slot == kNoSlot) {
    slot = NewOwnPair(r0, r1);
  } else if (own_pairs[slot].seen != pair_pass) {
    own_pairs[slot].seen = pair_pass;
    ++own_seen;
  }
  own_pairs[slot].tested = tested;
  pair.m_internalInfo1 = reinterpret_cast<void*>((static_cast<uintptr_t>(slot) << 1) | 1);
}

uint32_t PhysicsImpl::NewOwnPair(ColliderRec* r0, ColliderRec* r1) {
  uint32_t slot;
  if (!own_free.empty()) {
    slot = own_free.back();
    own_free.pop_back();
  } else {
    slot = static_cast<uint32_t>(own_pairs.size());
    own_pairs.emplace_back();
  }
  OwnPair& p = own_pairs[slot];
  p.pair = MakePair(r0, r1);
  p.seen = pair_pass;
  ++own_live;
  ++own_seen;
  own_begun.push_back(slot);
  return slot;
}

void PhysicsImpl::NarrowPhase(btBroadphasePair& pair, const btDispatcherInfo& info, std::vector<PairRec>& out) {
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
      if (a && b && a != b && (a->trigger || b->trigger)) AddPair(a, b, out);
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

// Sorts by key. The pairs that begin or end in a step (hundreds when a crowd arrives at once, or a
// stage is rebuilt) come in the order they were found, which a comparison sort pays for in
// mispredicted branches; a radix sort takes a few straight passes. Both serials are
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

namespace {

// Walks two lists sorted by key: `gone` for a key only the first holds, `came` for one only the
// second holds. Most pairs are in both: a run of them is stepped over at once.
template <class Gone, class Came>
void Diff(const std::vector<PairRec>& before, const std::vector<PairRec>& after, Gone gone, Came came) {
  const size_t nb = before.size(), na = after.size();
  size_t i = 0, j = 0;
  while (true) {
    while (i < nb && j < na && before[i].key == after[j].key) {
      ++i;
      ++j;
    }
    if (i == nb && j == na) break;
    if (j == na || (i < nb && before[i].key < after[j].key)) {
      gone(before[i++]);
    } else {
      came(after[j++]);
    }
  }
}

}  // namespace

void PhysicsImpl::DiffTriggers() {
  ended.clear();
  begun.clear();
  // Own pairs this step did not find again have ended; their slots are freed. The walk stops at
  // the last of them.
  for (size_t s = 0, missing = own_live - own_seen; missing > 0 && s < own_pairs.size(); ++s) {
    OwnPair& p = own_pairs[s];
    if (p.seen == pair_pass || !p.pair.a) continue;
    ended.push_back(p.pair);
    p.pair.a = p.pair.b = nullptr;
    own_free.push_back(static_cast<uint32_t>(s));
    --own_live;
    --missing;
  }
  for (const uint32_t s : own_begun) begun.push_back(own_pairs[s].pair);
  own_begun.clear();
  own_seen = 0;
  ++pair_pass;
  // The rest come from Bullet's narrow phase, several to a broadphase record and repeated.
  SortPairs(current, sort_scratch, sort_words);
  current.erase(std::unique(current.begin(), current.end(),
                            [](const PairRec& x, const PairRec& y) { return x.key == y.key; }),
                current.end());
  Diff(previous, current, [this](const PairRec& p) { ended.push_back(p); },
       [this](const PairRec& p) { begun.push_back(p); });
  previous.swap(current);
  current.clear();
  // Both lists hold each key once, and a key in both overlapped all along under a new
  // broadphase record (a collider rebuilt, a body turned kinematic): neither ended nor begun.
  SortPairs(ended, sort_scratch, sort_words);
  SortPairs(begun, sort_scratch, sort_words);
  events.clear();
  begins.clear();
  Diff(
      ended, begun,
      [this](const PairRec& p) {
        // Only objects moving apart end a contact out loud; a collider that left, or a pair the
        // layers now filter out, ends silently.
        if (!p.a->alive || !p.b->alive || !(p.a->trigger || p.b->trigger)) return;
        if (!Pairable(SideOf(*p.a), SideOf(*p.b))) return;
        events.push_back(TriggerEvent{Ref<Collider>(p.a->comp), Ref<Collider>(p.b->comp), false});
        ++stats.trigger_ends;
      },
      [this](const PairRec& p) {
        begins.push_back(TriggerEvent{Ref<Collider>(p.a->comp), Ref<Collider>(p.b->comp), true});
        ++stats.trigger_begins;
      });
  for (auto& e : begins) events.push_back(std::move(e));
  begins.clear();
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
