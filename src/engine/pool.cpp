// Instance pools: parking and reactivating template instances with the lifecycle a fresh
// instance would see (see pool.h). Depends on: assets.h, world.h, tween.h. Main thread only.
// Must never hand out an instance that is dead, parked twice, or waiting for its Destroy.
#include "engine/pool.h"

#include <algorithm>

#include "engine/tween.h"
#include "engine/world.h"

namespace ar {

namespace {

void CollectTree(GameObject& root, std::vector<Ref<GameObject>>& out) {
  out.emplace_back(&root);
  for (Transform* child : root.transform().children()) CollectTree(child->gameObject(), out);
}

bool Usable(const Ref<GameObject>& ref) { return ref && !ref->destroyPending(); }

}  // namespace

InstancePool::InstancePool(World& world, TemplatePtr tmpl) : world_(world), template_(std::move(tmpl)) {
  parked_.reserve(16);
  mine_.reserve(16);
  walk_.reserve(16);
}

Transform& InstancePool::Holder() {
  if (!Usable(holder_)) {
    holder_ = world_.CreateGameObject("Pool " + template_->name());
    holder_->SetActive(false);
  }
  return holder_->transform();
}

GameObject* InstancePool::Build() {
  Transform& holder = Holder();
  // Under the inactive holder nothing wakes: Awake and OnEnable wait for the first Acquire.
  GameObject* g = Instantiate(world_, *template_, &holder);
  if (!g) return nullptr;
  if (created_ == 0) {
    const Transform& t = g->transform();
    root_position_ = t.localPosition();
    root_rotation_ = t.localRotation();
    root_scale_ = t.localScale();
    root_active_ = g->activeSelf();
  }
  g->SetActive(false);
  if (mine_.size() == mine_.capacity()) std::erase_if(mine_, [](const Instance& i) { return !i.object; });
  mine_.push_back(Instance{Ref<GameObject>(g), g->name() + " (parked)"});
  ++created_;
  return g;
}

InstancePool::Instance* InstancePool::Find(const GameObject& object) {
  for (auto it = mine_.rbegin(); it != mine_.rend(); ++it) {
    if (it->object.get() == &object) return &*it;
  }
  return nullptr;
}

void InstancePool::SwapName(GameObject& object) {
  if (Instance* i = Find(object)) std::swap(object.name_, i->other_name);
}

GameObject* InstancePool::Take() {
  while (!parked_.empty()) {
    Ref<GameObject> ref = std::move(parked_.back());
    parked_.pop_back();
    // Still ours and still parked: nothing moved it out of the holder behind the pool's back.
    if (Usable(ref) && Usable(holder_) && ref->transform().parent() == &holder_->transform()) return ref.get();
  }
  return nullptr;
}

GameObject* InstancePool::Acquire(Transform* parent) {
  GameObject* g = Take();
  if (g) SwapName(*g);
  if (!g) g = Build();
  if (!g) return nullptr;
  Transform& t = g->transform();
  t.SetParent(parent, false);  // the root is inactive itself: nothing wakes yet
  t.SetLocalPosition(root_position_);
  t.SetLocalRotation(root_rotation_);
  t.SetLocalScale(root_scale_);
  g->SetActive(root_active_);
  return g;
}

GameObject* InstancePool::Acquire(const Vec3& position, const Quat& rotation, Transform* parent) {
  GameObject* g = Take();
  if (g) SwapName(*g);
  if (!g) g = Build();
  if (!g) return nullptr;
  Transform& t = g->transform();
  t.SetParent(parent, false);
  t.SetLocalScale(root_scale_);
  t.SetPosition(position);
  t.SetRotation(rotation);
  g->SetActive(root_active_);
  return g;
}

bool InstancePool::Owns(const GameObject& object) const {
  for (auto it = mine_.rbegin(); it != mine_.rend(); ++it) {
    if (it->object.get() == &object) return true;
  }
  return false;
}

bool InstancePool::Release(GameObject& instance) {
  const auto listed = [this, &instance] {
    return std::any_of(parked_.begin(), parked_.end(), [&instance](const Ref<GameObject>& p) { return p.get() == &instance; });
  };
  if (instance.destroyPending() || !Owns(instance) || listed()) return false;
  Transform& t = instance.transform();
  instance.SetActive(false);  // OnDisable down the hierarchy, routines stopped
  if (instance.destroyPending()) return false;  // an OnDisable destroyed it
  // An OnDisable recycled it already: parking it again would list it twice and swap its name back,
  // leaving the parked instance under its live name.
  if (listed()) return true;
  // As if it were destroyed: its tweens (an OnDisable's too) stop here rather than move it once
  // it is handed out again.
  world_.tweens().KillInHierarchy(t);
  Rearm(instance);
  t.SetParent(&Holder(), false);
  SwapName(instance);
  parked_.emplace_back(&instance);
  return true;
}

void InstancePool::Rearm(GameObject& root) {
  walk_.clear();
  CollectTree(root, walk_);
  for (const auto& ref : walk_) {
    if (!ref) continue;
    for (const auto& c : ref->components()) c->started_ = false;
  }
  walk_.clear();
}

void InstancePool::Prewarm(size_t count) {
  if (parked_.capacity() < count) parked_.reserve(count);
  while (parked() < count) {
    GameObject* g = Build();
    if (!g) return;
    SwapName(*g);
    parked_.emplace_back(g);
  }
}

size_t InstancePool::parked() const {
  size_t n = 0;
  for (const auto& p : parked_) n += Usable(p) ? 1 : 0;
  return n;
}

InstancePool& InstancePools::For(const TemplatePtr& tmpl) {
  auto it = pools_.find(tmpl.get());
  if (it == pools_.end()) {
    it = pools_.emplace(tmpl.get(), std::make_unique<InstancePool>(world_, tmpl)).first;
    order_.push_back(it->second.get());
  }
  return *it->second;
}

InstancePool* InstancePools::Owner(const GameObject& object) {
  for (InstancePool* p : order_) {
    if (p->Owns(object)) return p;
  }
  return nullptr;
}

InstancePool& PoolFor(World& world, const TemplatePtr& tmpl) { return world.Extension<InstancePools>().For(tmpl); }

InstancePool* PoolFor(World& world, std::string_view template_path) {
  InstancePools& pools = world.Extension<InstancePools>();
  if (auto it = pools.by_path_.find(template_path); it != pools.by_path_.end()) return it->second;
  AssetStore* store = world.Service<AssetStore>();
  if (!store) {
    world.log().Error("PoolFor '" + std::string(template_path) + "': the world has no asset store");
    return nullptr;
  }
  TemplatePtr tmpl = store->Load<Template>(template_path);
  if (!tmpl) return nullptr;  // the store has logged why
  InstancePool& pool = pools.For(tmpl);
  pools.by_path_.emplace(std::string(template_path), &pool);
  return &pool;
}

void Recycle(GameObject& object) {
  World& world = object.world();
  if (InstancePool* pool = world.Extension<InstancePools>().Owner(object)) {
    if (pool->Release(object)) return;
  }
  world.Destroy(&object);
}

}  // namespace ar
