// The world: owner of every scene object, the frame loop and the lifecycle rules.
//
// Frame order (docs/ARCHITECTURE.md pins it, tests/engine/test_lifecycle.cpp checks it):
//   1. input           the source's events become this frame's down / held / up; then the
//                      systems' BeginFrame (the interface's pointer events: clicks, presses)
//   2. fixed steps     systems' FixedStep at 1/50 s with an accumulator, trigger callbacks inside
//   3. Start           components enabled since the last frame, once each
//   4. Update
//   5. routines        waiting routines whose wait is over resume
//   6. tweens          advance by scaled frame time
//   7. LateUpdate
//   8. end of frame    queued destruction, then a requested scene load
//   9. systems' EndFrame (drawing and sound, when there is a window)
//
// Lifecycle rules the scripts rely on:
//   - Instantiating runs Awake then OnEnable for each component of each active object, in
//     hierarchy order, before Instantiate returns; Start comes later, before the first Update.
//   - Deactivating calls OnDisable down the hierarchy and stops routines on those objects;
//     activating calls OnEnable again (and Awake the first time).
//   - Destroy takes effect at the end of the frame; DestroyImmediate at once.
//   - Every callback is guarded: an exception (a missing reference, say) is logged on the
//     exception channel with the object's name and the frame goes on.
// Depends on: object.h, time.h, input.h, routine.h, tween.h, log.h. Main thread only.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "engine/input.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/routine.h"
#include "engine/time.h"

namespace ar {

class TweenManager;
class ProjectSettings;

// A subsystem that takes part in the frame (physics, drawing, sound). Owned elsewhere.
class WorldSystem {
 public:
  virtual ~WorldSystem() = default;
  // Right after input, before the fixed steps (the interface's pointer handling goes here).
  virtual void BeginFrame() {}
  virtual void FixedStep(float /*dt*/) {}
  virtual void EndFrame() {}
  // Called right before an object is deleted, so a system can drop what it keeps for it.
  virtual void OnObjectDestroyed(GameObject& /*object*/) {}
};

// Builds a scene's objects by name; the asset layer provides it.
class SceneSource {
 public:
  virtual ~SceneSource() = default;
  // Instantiates the scene's root objects; false (with a log line) when there is no such scene.
  virtual bool BuildScene(World& world, const std::string& name) = 0;
  virtual std::string SceneNameAt(int index) const = 0;  // empty when out of range
};

class World {
 public:
  explicit World(Log& log, std::unique_ptr<Clock> clock = std::make_unique<FixedClock>());
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  Log& log() const { return log_; }
  Time& time() { return time_; }
  Input& input() { return input_; }
  RoutineScheduler& routines() { return routines_; }
  TweenManager& tweens() { return *tweens_; }

  // ---- the frame ----
  void SetInputSource(InputSource* source) { input_source_ = source; }
  InputSource* inputSource() const { return input_source_; }
  void Frame();
  void RunFrames(int n) {
    for (int i = 0; i < n; ++i) Frame();
  }
  int fixedStepsLastFrame() const { return fixed_steps_last_frame_; }
  // A slow frame runs at most this many physics steps; the rest of the time is dropped.
  static constexpr int kMaxFixedStepsPerFrame = 8;

  void AddSystem(WorldSystem* system);
  void RemoveSystem(WorldSystem* system);

  // Typed services (physics world, asset store, prefs...), set by whoever owns them.
  template <typename T> void SetService(T* service) { services_[typeid(T)] = static_cast<void*>(service); }
  template <typename T> T* Service() const {
    auto it = services_.find(typeid(T));
    return it == services_.end() ? nullptr : static_cast<T*>(it->second);
  }

  // ---- objects ----
  // A new active object at the root, born at once (AddComponent on it runs Awake/OnEnable).
  GameObject* CreateGameObject(std::string name = "GameObject", Transform* parent = nullptr);
  // An object for a template under construction: no callbacks until Birth(root). `components`:
  // how many the builder will add.
  GameObject* CreateUnborn(std::string name, Transform* parent, size_t components = 0);
  // Ends construction of a hierarchy: runs Awake/OnEnable in hierarchy order for active objects.
  void Birth(GameObject& root);

  void Destroy(GameObject* object);
  void Destroy(Component* component);
  void DestroyImmediate(GameObject* object);
  void DontDestroyOnLoad(GameObject* object);

  GameObject* FindWithTag(std::string_view tag) const;
  std::vector<GameObject*> FindGameObjectsWithTag(std::string_view tag) const;
  // First active object with that name; a '/' path is walked from a root.
  GameObject* Find(std::string_view name) const;
  template <typename T> T* FindObjectOfType(bool include_inactive = false) const;
  template <typename T> std::vector<T*> FindObjectsOfType(bool include_inactive = false) const;
  std::vector<GameObject*> RootObjects() const;
  size_t objectCount() const { return live_objects_; }
  // Every object alive, in creation order (may contain nulls for slots freed this frame).
  const std::vector<GameObject*>& objects() const { return objects_; }

  // ---- scenes ----
  void SetSceneSource(SceneSource* source) { scene_source_ = source; }
  // Takes effect at the end of the frame, like the mainstream engine.
  void LoadScene(std::string name);
  void LoadScene(int build_index);
  // Loads at once (start-up, tests). False when the scene does not exist.
  bool LoadSceneNow(const std::string& name);
  const std::string& activeSceneName() const { return active_scene_; }

  // Launch hooks: run once, before the first scene loads and after it has loaded.
  void AddBeforeFirstSceneHook(std::function<void(World&)> hook);
  void AddAfterFirstSceneHook(std::function<void(World&)> hook);

  // Application events, delivered to every live component.
  void SendApplicationFocus(bool focused);
  void SendApplicationPause(bool paused);
  void SendApplicationQuit();

  // Layers by name, from the project settings.
  void SetLayerNames(std::vector<std::string> names) { layer_names_ = std::move(names); }
  int NameToLayer(std::string_view name) const;  // -1 when unknown
  const std::string& LayerToName(int layer) const;
  const std::vector<std::string>& layerNames() const { return layer_names_; }

  // How many times a watched transform (Transform::AddWatcher) or its object's layer changed:
  // while it holds still, nothing watched has moved.
  uint32_t watchedChanges() const { return watched_changes_; }
  void NoteWatchedChange() { ++watched_changes_; }
  // How many times any object's layer changed: while it holds still, no layer needs reading.
  uint32_t layerChanges() const { return layer_changes_; }
  void NoteLayerChange() { ++layer_changes_; }

  // Calls fn, logging an exception on the exception channel; used around every callback.
  template <typename Fn> void Guard(const Component& c, const char* what, Fn&& fn);

  // Per-world state of an engine module (the instance pools), made on first use and gone with the
  // world, after its objects. T needs a constructor taking World&.
  template <typename T> T& Extension();

 private:
  friend class GameObject;
  friend class Component;
  friend class Transform;

  void Register(GameObject* object);
  void RefreshActive(GameObject& root);
  void Activate(Component& c);
  void Deactivate(Component& c);
  void OnComponentAdded(Component& c);
  void DestroyNow(GameObject* object);
  void DestroyComponentNow(Component* c);
  void RunStarts();
  void RunUpdates(std::vector<Component*>& list, bool late);
  void EndOfFrame();
  void Compact();
  void ReportException(const Component& c, const char* what, const char* message);
  void ReportException(const Component& c, const char* what, const std::exception& e);
  void RunSceneHooks(std::vector<std::function<void(World&)>>& hooks);

  Log& log_;
  Time time_;
  Input input_;
  InputSource* input_source_ = nullptr;
  RoutineScheduler routines_;
  std::unique_ptr<TweenManager> tweens_;
  std::vector<WorldSystem*> systems_;
  std::unordered_map<std::type_index, void*> services_;
  SceneSource* scene_source_ = nullptr;

  std::vector<GameObject*> objects_;  // owning; null slots are compacted at the end of a frame
  size_t live_objects_ = 0;
  bool objects_holes_ = false;
  std::vector<Component*> update_list_;
  std::vector<Component*> late_update_list_;
  bool update_holes_ = false;
  std::vector<Ref<Component>> pending_start_;
  std::vector<Ref<Component>> start_batch_;
  std::vector<Ref<GameObject>> destroy_queue_;
  std::vector<Ref<Component>> destroy_component_queue_;
  std::vector<Ref<GameObject>> destroy_batch_;
  std::vector<Ref<Component>> destroy_component_batch_;
  bool ending_frame_ = false;
  // Snapshot buffers for hierarchy walks, one per nesting depth.
  struct TreeWalk;
  std::vector<Ref<GameObject>>& TakeTreeBuffer();
  void GiveTreeBuffer(std::vector<Ref<GameObject>>& buffer);
  std::vector<std::unique_ptr<std::vector<Ref<GameObject>>>> tree_buffers_;
  size_t tree_depth_ = 0;

  double fixed_accumulator_ = 0;
  int fixed_steps_last_frame_ = 0;
  std::string pending_scene_;
  bool scene_requested_ = false;
  std::string active_scene_;
  bool first_scene_loaded_ = false;
  std::vector<std::function<void(World&)>> before_first_scene_;
  std::vector<std::function<void(World&)>> after_first_scene_;
  std::vector<std::string> layer_names_{"Default"};
  uint32_t watched_changes_ = 0;
  uint32_t layer_changes_ = 0;
  std::unordered_map<std::type_index, std::shared_ptr<void>> extensions_;
};

World& Component::world() const { return *world_; }
Time& Component::time() const { return world_->time(); }
Input& Component::input() const { return world_->input(); }
Log& Component::log() const { return world_->log(); }

template <typename T>
T& World::Extension() {
  auto it = extensions_.find(typeid(T));
  if (it == extensions_.end()) it = extensions_.emplace(typeid(T), std::make_shared<T>(*this)).first;
  return *static_cast<T*>(it->second.get());
}

template <typename Fn>
void World::Guard(const Component& c, const char* what, Fn&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    ReportException(c, what, e);
  } catch (...) {
    ReportException(c, what, "unknown error");
  }
}

template <typename T>
T* World::FindObjectOfType(bool include_inactive) const {
  for (GameObject* g : objects_) {
    if (!g || g->constructing_ || (!include_inactive && !g->active_in_hierarchy_)) continue;
    if (T* t = g->GetComponent<T>()) return t;
  }
  return nullptr;
}

template <typename T>
std::vector<T*> World::FindObjectsOfType(bool include_inactive) const {
  std::vector<T*> out;
  for (GameObject* g : objects_) {
    if (!g || g->constructing_ || (!include_inactive && !g->active_in_hierarchy_)) continue;
    // Component by component, as GetComponents does, without a list for every object.
    const auto& components = g->components();
    for (size_t i = detail::kFirstCandidate<T>; i < components.size(); ++i) {
      Component* c = components[i].get();
      if (c->destroying()) continue;
      if (auto* t = ComponentAs<T>(c)) out.push_back(t);
    }
  }
  return out;
}

}  // namespace ar
