// Scene objects, components and transforms: the surface every game and toolkit script is written
// against. Lifecycle rules (who calls Awake, OnEnable, Start... and when) live in world.h/.cpp.
// Depends on: math.h, ref.h. Never includes game or toolkit code.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "engine/math.h"
#include "engine/recycler.h"
#include "engine/ref.h"

namespace ar {

class World;
class GameObject;
class Transform;
class Collider;
class Time;
class Input;
class Log;
struct Routine;
class RoutineHandle;

enum class Space { World, Self };

class Component;
class InstancePool;
namespace detail {
void SetCallbacks(Component& c, uint8_t flags);
}

// Which per-frame callbacks a component class overrides; worked out at compile time so objects
// that never update (thousands of shelf products) cost nothing per frame, and trigger contacts are
// handed only to the components that listen for them.
enum CallbackFlags : uint8_t {
  kCallsUpdate = 1 << 0,
  kCallsLateUpdate = 1 << 1,
  kCallsTrigger = 1 << 2,  // OnTriggerEnter or OnTriggerExit
};

class Component : public Object {
 public:
  ~Component() override;

  GameObject& gameObject() const { return *game_object_; }
  // Read every frame by every moving script, so each is one read of the component itself rather
  // than a walk through its object (a cart train's thousands of updates each frame). The world's
  // are defined in world.h.
  Transform& transform() const { return *transform_; }
  inline World& world() const;
  inline Time& time() const;
  inline Input& input() const;
  inline Log& log() const;

  // The class name as registered (used by templates, automation and error messages).
  virtual const char* TypeName() const = 0;

  bool enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  // Enabled and on an object that is active in the hierarchy.
  bool isActiveAndEnabled() const { return live_; }
  // Its OnDestroy has run (or its removal is under way): GetComponent no longer finds it.
  bool destroying() const { return destroying_; }

  // Lifecycle, in the order the engine calls it. See docs/ARCHITECTURE.md.
  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void LateUpdate() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  virtual void OnApplicationFocus(bool /*focused*/) {}
  virtual void OnApplicationPause(bool /*paused*/) {}
  virtual void OnApplicationQuit() {}
  virtual void OnTriggerEnter(Collider& /*other*/) {}
  virtual void OnTriggerExit(Collider& /*other*/) {}

  // Shortcuts for scripts.
  template <typename T> T* GetComponent() const;
  template <typename T> T* GetComponentInChildren(bool include_inactive = false) const;
  template <typename T> T* GetComponentInParent() const;
  template <typename T> std::vector<T*> GetComponentsInChildren(bool include_inactive = false) const;
  bool CompareTag(std::string_view tag) const;
  const std::string& name() const;

  // Resumable routines run on this component; see routine.h.
  RoutineHandle StartCoroutine(Routine routine);
  void StopCoroutine(const RoutineHandle& handle);
  void StopAllCoroutines();

  int running_routines() const { return running_routines_; }
  // Overrides OnTriggerEnter or OnTriggerExit.
  bool listensToTriggers() const { return (callbacks_ & kCallsTrigger) != 0; }

 private:
  friend class GameObject;
  friend class World;
  friend class RoutineScheduler;
  friend class InstancePool;  // re-arms Start on a reused instance
  friend void detail::SetCallbacks(Component& c, uint8_t flags);

  // The flags the frame loop tests sit beside the vtable pointer it reads for the call.
  uint8_t callbacks_ = 0;
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool live_ = false;       // OnEnable has run and OnDisable has not
  bool destroying_ = false;
  int update_slot_ = -1;
  int late_update_slot_ = -1;
  int running_routines_ = 0;
  // Set once, when the component joins its object, whose world and transform never change.
  GameObject* game_object_ = nullptr;
  Transform* transform_ = nullptr;
  World* world_ = nullptr;
};

class Transform final : public Component {
 public:
  // Reparenting is frequent (products into carts), so the lists recycle their buffers.
  using ChildList = std::vector<Transform*, recycler::Allocator<Transform*>>;

  const char* TypeName() const override { return "Transform"; }

  // World space. A root's position and rotation are its own, read inline (thousands of carts
  // read each other's every frame).
  Vec3 position() const { return parent_ ? WorldPosition() : local_position_; }
  void SetPosition(const Vec3& p);
  Quat rotation() const { return parent_ ? WorldRotation() : local_rotation_; }
  void SetRotation(const Quat& q);
  Vec3 eulerAngles() const { return ToEuler(rotation()); }
  void SetEulerAngles(const Vec3& e) { SetRotation(Euler(e)); }
  Vec3 lossyScale() const;
  // Both at once, as SetPosition then SetRotation would leave them, with one change mark (a
  // train of thousands of carts sets both every frame). A rotation already of unit length, as
  // Slerp and Euler hand back, is taken as it is.
  void SetPositionAndRotation(const Vec3& p, const Quat& q);

  // Parent space.
  const Vec3& localPosition() const { return local_position_; }
  void SetLocalPosition(const Vec3& p);
  const Quat& localRotation() const { return local_rotation_; }
  void SetLocalRotation(const Quat& q);
  Vec3 localEulerAngles() const { return ToEuler(local_rotation_); }
  void SetLocalEulerAngles(const Vec3& e) { SetLocalRotation(Euler(e)); }
  const Vec3& localScale() const { return local_scale_; }
  void SetLocalScale(const Vec3& s);

  Vec3 forward() const { return rotation() * kVec3Forward; }
  Vec3 right() const { return rotation() * kVec3Right; }
  Vec3 up() const { return rotation() * kVec3Up; }

  // Moves by `delta`; in Space::Self the vector is read in this object's own axes.
  void Translate(const Vec3& delta, Space space = Space::Self);
  void Rotate(const Vec3& euler_degrees, Space space = Space::Self);
  void LookAt(const Vec3& world_point, const Vec3& world_up = kVec3Up);

  Vec3 TransformPoint(const Vec3& local) const;
  const Mat4& localToWorldMatrix() const;

  // Hierarchy.
  Transform* parent() const { return parent_; }
  void SetParent(Transform* parent, bool world_position_stays = true);
  int childCount() const { return static_cast<int>(children_.size()); }
  // Null when out of range (the scripts rely on a missing child stopping a loop, not crashing).
  Transform* GetChild(int index) const;
  const ChildList& children() const { return children_; }
  // Room for `count` children up front, for a parent that gathers them during play (a cart's
  // haul), so taking one in does not grow the list then.
  void ReserveChildren(int count);
  int GetSiblingIndex() const;
  void SetSiblingIndex(int index);
  void SetAsLastSibling();
  void SetAsFirstSibling() { SetSiblingIndex(0); }
  // Path of child names separated by '/', relative to this transform.
  Transform* Find(std::string_view path) const;
  Transform* root();
  bool IsChildOf(const Transform& other) const;

  // Bumped on every change of this transform or an ancestor; physics and drawing use it to skip
  // objects that did not move.
  uint32_t version() const { return version_; }
  // A system that stops reading the version of a transform it expects to rest (the physics with
  // a shelf's thousand product boxes) watches it: while watched, every change, and every layer
  // change of its object, also bumps the world's watchedChanges(), one number to check instead.
  void AddWatcher() const {
    ++watchers_;
    RefreshFollowers();
  }
  void RemoveWatcher() const {
    --watchers_;
    RefreshFollowers();
  }
  bool watched() const { return watchers_ != 0; }

 private:
  friend class GameObject;
  friend class World;
  void MarkDirty() {
    ++version_;
    world_dirty_ = true;
    // One byte to test for the rarer work (hundreds of lone root movers every frame).
    if (followers_) MarkFollowersDirty();
  }
  // Children marked too, and a watched change told to the world.
  [[gnu::noinline]] void MarkFollowersDirty();
  // Called whenever the child list or the watcher count changes.
  void RefreshFollowers() const { followers_ = watchers_ != 0 || !children_.empty(); }
  // The setters' work for a transform with a parent.
  [[gnu::noinline]] void SetPositionInParent(const Vec3& p);
  [[gnu::noinline]] void SetRotationInParent(const Quat& q);
  [[gnu::noinline]] void SetPositionAndRotationInParent(const Vec3& p, const Quat& q);
  // World `p` and `q` read in the parent's space.
  Vec3 ParentPoint(const Vec3& p) const;
  Quat ParentRotation(const Quat& q) const;
  void UpdateWorld() const;
  Vec3 WorldPosition() const;
  Quat WorldRotation() const;

  // What a moving root's frame reads and writes (its script's move, the physics step's poll and
  // pose) together, right after the component's fields; the child list and the world caches after
  // them.
  Vec3 local_position_{0, 0, 0};
  Quat local_rotation_{1, 0, 0, 0};
  Vec3 local_scale_{1, 1, 1};
  uint32_t version_ = 0;
  mutable bool world_dirty_ = true;
  mutable bool followers_ = false;  // watched, or has children
  mutable uint16_t watchers_ = 0;
  Transform* parent_ = nullptr;
  ChildList children_;
  mutable Mat4 world_matrix_{1.0f};
  mutable Quat world_rotation_{1, 0, 0, 0};
};

class GameObject final : public Object {
 public:
  // `components`: how many a builder will add besides the transform, so the list is made once.
  GameObject(World& world, std::string name, size_t components = 0);
  ~GameObject() override;

  World& world() const { return *world_; }
  Transform& transform() const { return *transform_; }

  const std::string& name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  const std::string& tag() const { return tag_; }
  void SetTag(std::string tag) { tag_ = std::move(tag); }
  bool CompareTag(std::string_view tag) const { return tag_ == tag; }
  int layer() const { return layer_; }
  void SetLayer(int layer);

  bool activeSelf() const { return active_self_; }
  bool activeInHierarchy() const { return active_in_hierarchy_; }
  void SetActive(bool active);

  // Components.
  template <typename T> T* AddComponent();
  Component* AddComponent(std::unique_ptr<Component> component);
  template <typename T> T* GetComponent() const;
  template <typename T> std::vector<T*> GetComponents() const;
  template <typename T> T* GetComponentInChildren(bool include_inactive = false) const;
  template <typename T> std::vector<T*> GetComponentsInChildren(bool include_inactive = false) const;
  // What GetComponentsInChildren would list, handed to `visit` in the same order without a list.
  // `visit` must not change the hierarchy below this object.
  template <typename T, typename F> void ForEachComponentInChildren(bool include_inactive, F&& visit) const;
  template <typename T> T* GetComponentInParent() const;
  Component* GetComponentByName(std::string_view type_name) const;
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  bool destroyPending() const { return destroy_pending_; }
  // Still being built by a template: no callbacks yet.
  bool constructing() const { return constructing_; }

 private:
  friend class World;
  friend class Transform;
  friend class Component;
  friend class InstancePool;  // renames a parked instance without allocating

  // What the frame reads of every moving object (its layer, each physics step) first, the names
  // and the component list after it.
  World* world_;
  Transform* transform_ = nullptr;
  int layer_ = 0;
  bool active_self_ = true;
  bool active_in_hierarchy_ = false;
  bool constructing_ = true;
  bool destroy_pending_ = false;
  bool persistent_ = false;
  int world_slot_ = -1;
  std::vector<std::unique_ptr<Component>> components_;
  std::string name_;
  std::string tag_ = "Untagged";
};

template <typename T>
constexpr uint8_t CallbacksOf() {
  uint8_t flags = 0;
  if constexpr (!std::is_same_v<decltype(&T::Update), decltype(&Component::Update)>) flags |= kCallsUpdate;
  if constexpr (!std::is_same_v<decltype(&T::LateUpdate), decltype(&Component::LateUpdate)>) {
    flags |= kCallsLateUpdate;
  }
  if constexpr (!std::is_same_v<decltype(&T::OnTriggerEnter), decltype(&Component::OnTriggerEnter)> ||
                !std::is_same_v<decltype(&T::OnTriggerExit), decltype(&Component::OnTriggerExit)>) {
    flags |= kCallsTrigger;
  }
  return flags;
}

// Creates a component of type T with its callback flags; the one place components are made.
template <typename T>
std::unique_ptr<Component> MakeComponent();

// `c` as a T, or null. A class nothing may derive from is told by its exact type, a compare
// instead of a walk through the class hierarchy; finding components is most of what a stage's
// set-up does across its thousand objects.
template <typename T>
T* ComponentAs(Component* c) {
  if constexpr (std::is_final_v<T> && std::is_base_of_v<Component, T>) {
    return typeid(*c) == typeid(T) ? static_cast<T*>(c) : nullptr;
  } else {
    return dynamic_cast<T*>(c);
  }
}

namespace detail {
// Where a search of an object's components for a T starts: past the transform, always component
// 0, unless a transform can be a T.
template <typename T>
inline constexpr size_t kFirstCandidate = std::is_base_of_v<T, Transform> ? 0 : 1;
}  // namespace detail

// ---- templates ----

template <typename T>
std::unique_ptr<Component> MakeComponent() {
  static_assert(std::is_base_of_v<Component, T>);
  auto c = std::make_unique<T>();
  detail::SetCallbacks(*c, CallbacksOf<T>());
  return c;
}

template <typename T>
T* GameObject::AddComponent() {
  return static_cast<T*>(AddComponent(MakeComponent<T>()));
}

template <typename T>
T* GameObject::GetComponent() const {
  for (size_t i = detail::kFirstCandidate<T>; i < components_.size(); ++i) {
    Component* c = components_[i].get();
    if (c->destroying_) continue;
    if (auto* t = ComponentAs<T>(c)) return t;
  }
  return nullptr;
}

template <typename T>
std::vector<T*> GameObject::GetComponents() const {
  std::vector<T*> out;
  for (size_t i = detail::kFirstCandidate<T>; i < components_.size(); ++i) {
    Component* c = components_[i].get();
    if (c->destroying_) continue;
    if (auto* t = ComponentAs<T>(c)) out.push_back(t);
  }
  return out;
}

template <typename T>
T* GameObject::GetComponentInChildren(bool include_inactive) const {
  if (include_inactive || active_in_hierarchy_ || constructing_) {
    if (T* t = GetComponent<T>()) return t;
  }
  for (Transform* child : transform_->children()) {
    if (T* t = child->gameObject().GetComponentInChildren<T>(include_inactive)) return t;
  }
  return nullptr;
}

template <typename T, typename F>
void GameObject::ForEachComponentInChildren(bool include_inactive, F&& visit) const {
  // Depth-first, pre-order, children in sibling order: the order scripts see in the hierarchy.
  // An inactive object hides everything below it.
  if (!include_inactive && !active_in_hierarchy_ && !constructing_) return;
  for (size_t i = detail::kFirstCandidate<T>; i < components_.size(); ++i) {
    Component* c = components_[i].get();
    if (c->destroying_) continue;
    if (auto* t = ComponentAs<T>(c)) visit(t);
  }
  for (Transform* child : transform_->children()) child->gameObject().ForEachComponentInChildren<T>(include_inactive, visit);
}

template <typename T>
std::vector<T*> GameObject::GetComponentsInChildren(bool include_inactive) const {
  std::vector<T*> out;
  ForEachComponentInChildren<T>(include_inactive, [&out](T* t) { out.push_back(t); });
  return out;
}

template <typename T>
T* GameObject::GetComponentInParent() const {
  for (const Transform* t = transform_; t; t = t->parent()) {
    if (T* c = t->gameObject().GetComponent<T>()) return c;
  }
  return nullptr;
}

template <typename T> T* Component::GetComponent() const { return game_object_->GetComponent<T>(); }
template <typename T> T* Component::GetComponentInChildren(bool include_inactive) const {
  return game_object_->GetComponentInChildren<T>(include_inactive);
}
template <typename T> T* Component::GetComponentInParent() const {
  return game_object_->GetComponentInParent<T>();
}
template <typename T> std::vector<T*> Component::GetComponentsInChildren(bool include_inactive) const {
  return game_object_->GetComponentsInChildren<T>(include_inactive);
}

}  // namespace ar
