// Instance pools: reuse the objects of a template the game spawns and throws away all the time
// (money popups, product loads), so a steady frame does not build hierarchies on the heap.
//
//   InstancePool& pool = PoolFor(world(), popup_template);
//   GameObject* g = pool.Acquire(&transform());   // Awake (first time) + OnEnable now, Start next frame
//   ...
//   Recycle(*g);                                  // parks it if pooled, Destroy otherwise
//
// What a reused instance sees, so scripts written for fresh instances work unchanged:
//   - Acquire reactivates it under the parent with the template root's local pose (or the given
//     world pose): OnEnable runs down the hierarchy before Acquire returns, and every component
//     gets Start again before its next Update, so the caller can set fields first, as after
//     Instantiate. Awake runs once in an instance's life (at its first Acquire).
//   - Fields keep the values its last use left (the pool does not rebuild them): a script that
//     changes its own state resets it in OnEnable or Start.
//   - Release (or Recycle) parks it: tweens on anything in it are killed, OnDisable runs down the
//     hierarchy and its routines stop, then it waits deactivated under the pool's holder object.
//   - An instance destroyed by anyone (its owner, a scene load, its parent going) is gone from the
//     pool; one whose Destroy is pending is never parked nor handed out.
//   - While parked, its root is named "<name> (parked)", so a search by name (World::Find, the
//     automation's find) sees only the instances in use; Acquire gives its name back.
// Pools belong to their world (World::Extension) and hold nothing across a scene load: the holder
// is an ordinary root object of the scene.
// Depends on: assets.h, world.h, tween.h. Main thread only. Acquire and Release do not allocate
// once the pool holds enough parked instances; Prewarm is how a script gets there at set-up.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/assets.h"
#include "engine/object.h"
#include "engine/ref.h"

namespace ar {

class World;

class InstancePool {
 public:
  InstancePool(World& world, TemplatePtr tmpl);
  InstancePool(const InstancePool&) = delete;
  InstancePool& operator=(const InstancePool&) = delete;

  // An active instance under `parent` (null: a root). Null only when the template cannot be built.
  GameObject* Acquire(Transform* parent = nullptr);
  // As above, with the root placed at a world position and rotation.
  GameObject* Acquire(const Vec3& position, const Quat& rotation, Transform* parent = nullptr);
  // Parks an instance of this pool. False (nothing done) for an object that is not one of its
  // live instances, is already parked, or is being destroyed.
  bool Release(GameObject& instance);
  // Builds instances, asleep (no callback runs), until at least `count` are parked.
  void Prewarm(size_t count);

  size_t parked() const;
  size_t created() const { return created_; }
  const Template& source() const { return *template_; }
  bool Owns(const GameObject& object) const;

 private:
  friend class InstancePools;
  struct Instance {
    Ref<GameObject> object;
    std::string other_name;  // the name it does not wear now: its own while parked
  };
  GameObject* Build();
  Transform& Holder();
  GameObject* Take();
  void Rearm(GameObject& root);
  Instance* Find(const GameObject& object);
  void SwapName(GameObject& object);

  World& world_;
  TemplatePtr template_;
  Ref<GameObject> holder_;
  std::vector<Ref<GameObject>> parked_;
  std::vector<Instance> mine_;  // every live instance it made, parked or not
  std::vector<Ref<GameObject>> walk_;  // scratch for hierarchy walks
  size_t created_ = 0;
  // The template root's own pose and active flag, read from the first build.
  Vec3 root_position_{0, 0, 0};
  Quat root_rotation_{1, 0, 0, 0};
  Vec3 root_scale_{1, 1, 1};
  bool root_active_ = true;
};

// The world's pools, one per template; see PoolFor.
class InstancePools {
 public:
  explicit InstancePools(World& world) : world_(world) {}
  InstancePool& For(const TemplatePtr& tmpl);
  // The pool that made `object` (live instances only), or null.
  InstancePool* Owner(const GameObject& object);

 private:
  friend InstancePool* PoolFor(World& world, std::string_view template_path);
  World& world_;
  std::unordered_map<const Template*, std::unique_ptr<InstancePool>> pools_;
  std::vector<InstancePool*> order_;
  std::map<std::string, InstancePool*, std::less<>> by_path_;  // looked up without a string copy
};

// The world's pool for a template, made on first use.
InstancePool& PoolFor(World& world, const TemplatePtr& tmpl);
// The pool for a template asset by path (loaded through the world's AssetStore); null, with an
// error line, when it cannot be loaded. Resolve it once (Awake/Start), not every frame.
InstancePool* PoolFor(World& world, std::string_view template_path);
// Parks `object` in the pool that made it; anything else is destroyed (World::Destroy).
void Recycle(GameObject& object);

}  // namespace ar
