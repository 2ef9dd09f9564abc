/*
 * Owns the game objects and drives them through frames, activation, destruction and scene changes.
 * Frame runs input, systems, fixed steps, Start, Update, routines, tweens and LateUpdate in that
 * order, then EndOfFrame carries out queued destruction and a requested scene load. Callbacks may
 * change the world at nearly any point, so walks work on snapshots of Refs, which read as null
 * once their object is gone, and removals leave null holes in the object and update lists until
 * Compact closes them. Objects and components store their index in those lists, so list and index
 * must change together.
 */
#include "engine/world.h"

#include <algorithm>
#include <cmath>

#include "engine/reflect.h"
#include "engine/tween.h"

namespace ar {

namespace {

// A frame of exactly one fixed step must run exactly one step despite rounding.
constexpr double kStepEpsilon = 1e-7;

// Parents come before their children; RefreshActive depends on this order.
void CollectSubtree(GameObject& root, std::vector<Ref<GameObject>>& out) {
  out.emplace_back(&root);
  for (Transform* child : root.transform().children()) CollectSubtree(child->gameObject(), out);
}

// Frees memory without running any lifecycle callback; DestroyNow has run those by the time it
// calls this.
void DeleteTree(GameObject* g) {
  for (Transform* child : g->transform().children()) DeleteTree(&child->gameObject());
  delete g;
}

}  // namespace

World::World(Log& log, std::unique_ptr<Clock> clock)
    : log_(log), time_(std::move(clock)), routines_(time_, log_),
      tweens_(std::make_unique<TweenManager>(*this)) {
  objects_.reserve(1024);
  update_list_.reserve(1024);
  late_update_list_.reserve(256);
  pending_start_.reserve(256);
  start_batch_.reserve(256);
  destroy_queue_.reserve(64);
  destroy_batch_.reserve(64);
  destroy_component_queue_.reserve(16);
  destroy_component_batch_.reserve(16);
}

World::~World() {
  // Tear down like a scene unload, so OnDisable/OnDestroy see a consistent world.
  tweens_->KillAll();
  std::vector<GameObject*> roots = RootObjects();
  for (GameObject* g : roots) DestroyNow(g);
  routines_.StopEverything();
  for (GameObject* g : objects_) {
    if (g && !g->transform().parent()) DeleteTree(g);
  }
  objects_.clear();
  extensions_.clear();
}

// ---- frame ----

void World::Frame() {
  time_.BeginFrame();
  input_.BeginFrame(input_source_);
  // Systems are visited by index because a callback may add one and make the vector reallocate.
  for (size_t i = 0; i < systems_.size(); ++i) systems_[i]->BeginFrame();

  fixed_accumulator_ += static_cast<double>(time_.deltaTime());
  const double step = time_.fixedStep();
  const float fixed_dt = time_.fixedDeltaTime();
  int steps = 0;
  // With a step of 0.02 s, a frame of 0.05 s runs two steps and carries 0.01 s into the next
  // frame.
  while (fixed_accumulator_ + kStepEpsilon >= step && steps < kMaxFixedStepsPerFrame) {
    for (size_t i = 0; i < systems_.size(); ++i) systems_[i]->FixedStep(fixed_dt);
    fixed_accumulator_ -= step;
    ++steps;
  }
  // The epsilon can let a step run a hair early, for example at 0.01999999 with a step of 0.02,
  // which leaves a tiny negative rest.
  if (fixed_accumulator_ < 0) fixed_accumulator_ = 0;
  // Past the cap the lost time is dropped rather than carried into a spiral of slow frames.
  if (steps == kMaxFixedStepsPerFrame) fixed_accumulator_ = std::fmod(fixed_accumulator_, step);
  fixed_steps_last_frame_ = steps;

  // Start comes before Update so that a component gets both in the same frame. One activated
  // later, during Update for instance, waits for the next frame's RunStarts.
  RunStarts();
  RunUpdates(update_list_, false);
  routines_.ResumeReady();
  tweens_->Advance(time_.deltaTime());
  // Runs after routines and tweens, so LateUpdate sees the values they set this frame.
  RunUpdates(late_update_list_, true);
  EndOfFrame();
  for (size_t i = 0; i < systems_.size(); ++i) systems_[i]->EndFrame();
}

void World::RunStarts() {
  start_batch_.clear();
  // Swapping the queue out means components activated by a Start land in pending_start_ for the
  // next frame and do not disturb this loop.
  std::swap(start_batch_, pending_start_);
  for (auto& ref : start_batch_) {
    Component* c = ref.get();
    // Switching a component off and on before its Start queues it twice; started_ makes the second
    // entry harmless. One that is off right now is dropped here and queued again by its next
    // Activate.
    if (!c || !c->live_ || c->started_) continue;
    c->started_ = true;
    Guard(*c, "Start", [c] { c->Start(); });
  }
  start_batch_.clear();
}

void World::RunUpdates(std::vector<Component*>& list, bool late) {
  // The count is fixed up front, so components that join during the pass wait for the next one.
  // Those that leave turn into null entries and are skipped.
  const size_t n = list.size();
  for (size_t i = 0; i < n; ++i) {
    Component* c = list[i];
    if (!c || !c->started_) continue;
    if (late) {
      Guard(*c, "LateUpdate", [c] { c->LateUpdate(); });
    } else {
      Guard(*c, "Update", [c] { c->Update(); });
    }
  }
}

void World::EndOfFrame() {
  // Destruction may queue more destruction (OnDestroy destroying a partner); run to a fixpoint.
  // The batches are members so their capacity survives the frame; a nested end of frame (a
  // callback stepping the world) uses its own.
  const bool outer = !ending_frame_;
  ending_frame_ = true;
  while (!destroy_component_queue_.empty() || !destroy_queue_.empty()) {
    std::vector<Ref<Component>> nested_components;
    std::vector<Ref<Component>>& components = outer ? destroy_component_batch_ : nested_components;
    // The swap gives the queue the batch's empty buffer, so destruction requested by these
    // callbacks collects there and is handled by the next turn of the loop.
    components.swap(destroy_component_queue_);
    for (auto& ref : components) {
      if (Component* c = ref.get()) DestroyComponentNow(c);
    }
    components.clear();
    std::vector<Ref<GameObject>> nested_objects;
    std::vector<Ref<GameObject>>& objects = outer ? destroy_batch_ : nested_objects;
    objects.swap(destroy_queue_);
    for (auto& ref : objects) {
      if (GameObject* g = ref.get()) DestroyNow(g);
    }
    objects.clear();
  }
  if (outer) ending_frame_ = false;
  if (scene_requested_) {
    // Cleared before loading, so a LoadScene called while the new scene wakes up stays pending for
    // the next end of frame.
    scene_requested_ = false;
    LoadSceneNow(pending_scene_);
  }
  Compact();
}

// Closing holes shifts the entries, so the stored slots are rewritten: in [A, null, B], B moves
// from slot 2 to 1. With a stale slot, Deactivate would clear some other component's entry.
void World::Compact() {
  if (update_holes_) {
    for (auto* list : {&update_list_, &late_update_list_}) {
      std::erase(*list, nullptr);
      for (size_t i = 0; i < list->size(); ++i) {
        Component* c = (*list)[i];
        (list == &update_list_ ? c->update_slot_ : c->late_update_slot_) = static_cast<int>(i);
      }
    }
    update_holes_ = false;
  }
  if (objects_holes_) {
    std::erase(objects_, nullptr);
    for (size_t i = 0; i < objects_.size(); ++i) objects_[i]->world_slot_ = static_cast<int>(i);
    objects_holes_ = false;
  }
}

void World::AddSystem(WorldSystem* system) {
  if (std::find(systems_.begin(), systems_.end(), system) == systems_.end()) systems_.push_back(system);
}

void World::RemoveSystem(WorldSystem* system) { std::erase(systems_, system); }

// ---- lifecycle ----

void World::Register(GameObject* object) {
  object->world_slot_ = static_cast<int>(objects_.size());
  objects_.push_back(object);
  ++live_objects_;
}

// Makes an object whose components get no callbacks yet, so that a caller can attach components
// and children first. Birth must follow, since RefreshActive passes over objects still marked
// constructing_.
GameObject* World::CreateUnborn(std::string name, Transform* parent, size_t components) {
  auto* g = new GameObject(*this, std::move(name), components);
  Register(g);
  if (parent) {
    g->transform_->parent_ = parent;
    parent->children_.push_back(g->transform_);
    parent->RefreshFollowers();
  }
  return g;
}

GameObject* World::CreateGameObject(std::string name, Transform* parent) {
  GameObject* g = CreateUnborn(std::move(name), parent);
  Birth(*g);
  return g;
}

// Hierarchy walks snapshot the tree first (callbacks may reparent, create or destroy objects
// while we walk) and nest (a callback deactivating something else walks again). Each depth keeps
// its buffer, so a steady frame's walks reuse memory.
std::vector<Ref<GameObject>>& World::TakeTreeBuffer() {
  if (tree_depth_ == tree_buffers_.size()) {
    // Each buffer sits behind its own pointer because outer walks hold references to theirs while
    // this vector grows.
    tree_buffers_.push_back(std::make_unique<std::vector<Ref<GameObject>>>());
    tree_buffers_.back()->reserve(64);
  }
  return *tree_buffers_[tree_depth_++];
}

void World::GiveTreeBuffer(std::vector<Ref<GameObject>>& buffer) {
  buffer.clear();
  --tree_depth_;
}

// Ties a buffer to a scope. Buffers must be given back in reverse order of taking, and nested
// scopes ensure that, also when a walk returns early.
struct World::TreeWalk {
  World& world;
  std::vector<Ref<GameObject>>& tree;
  TreeWalk(World& w, GameObject& root) : world(w), tree(w.TakeTreeBuffer()) { CollectSubtree(root, tree); }
  ~TreeWalk() { world.GiveTreeBuffer(tree); }
  TreeWalk(const TreeWalk&) = delete;
  TreeWalk& operator=(const TreeWalk&) = delete;
};

// Clears constructing_ on the whole tree before the first callback, so an Awake that looks for a
// relative finds it complete. The inner scope returns its buffer before RefreshActive takes one.
void World::Birth(GameObject& root) {
  {
    TreeWalk walk(*this, root);
    for (auto& ref : walk.tree) ref->constructing_ = false;
  }
  RefreshActive(root);
}

void World::RefreshActive(GameObject& root) {
  TreeWalk walk(*this, root);
  auto& tree = walk.tree;
  for (auto& ref : tree) {
    GameObject* g = ref.get();
    if (!g || g->constructing_) continue;
    const Transform* parent = g->transform_->parent_;
    // The parent was visited earlier in the walk, so its flag is already up to date: switching off
    // a root turns its children off here although their own active_self_ stays true.
    const bool should = g->active_self_ &&
                        (!parent || parent->game_object_->active_in_hierarchy_);
    if (should == g->active_in_hierarchy_) continue;
    g->active_in_hierarchy_ = should;
    // Index loop: a callback may add components to this very object.
    for (size_t i = 1; i < g->components_.size(); ++i) {
      Component* c = g->components_[i].get();
      if (should) {
        Activate(*c);
      } else {
        Deactivate(*c);
        // Routines are stopped here and not in Deactivate, so Deactivate alone leaves a
        // component's routines running.
        routines_.StopAll(*c);
      }
      if (!ref) break;  // destroyed at once by its own callback
      if (g->active_in_hierarchy_ != should) break;  // flipped again from inside a callback
    }
  }
}

// Brings a component to life in the order Awake, list entry, OnEnable, with Start left to
// RunStarts. Awake runs once, even for a disabled component, provided its object is active.
void World::Activate(Component& c) {
  GameObject& g = *c.game_object_;
  if (!g.active_in_hierarchy_ || c.destroying_) return;
  if (!c.awoken_) {
    c.awoken_ = true;
    // Awake may destroy its own object at once (DestroyImmediate); neither may be touched then.
    const Ref<Component> alive(&c);
    Guard(c, "Awake", [&c] { c.Awake(); });
    if (!alive || !g.active_in_hierarchy_) return;
  }
  // Awake may have disabled the component, or a nested call may already have made it live; in both
  // cases nothing is left to do.
  if (!c.enabled_ || c.live_) return;
  c.live_ = true;
  if ((c.callbacks_ & kCallsUpdate) && c.update_slot_ < 0) {
    c.update_slot_ = static_cast<int>(update_list_.size());
    update_list_.push_back(&c);
  }
  if ((c.callbacks_ & kCallsLateUpdate) && c.late_update_slot_ < 0) {
    c.late_update_slot_ = static_cast<int>(late_update_list_.size());
    late_update_list_.push_back(&c);
  }
  if (!c.started_) pending_start_.emplace_back(&c);
  // Called once the flags and slots are set, so an OnEnable that disables its own component can be
  // undone fully by Deactivate.
  Guard(c, "OnEnable", [&c] { c.OnEnable(); });
}

// Undoes Activate for a live component only, which pairs each OnDisable with an earlier
// activation. List entries are set to null, not erased, because RunUpdates may be walking the list
// by index.
void World::Deactivate(Component& c) {
  if (!c.live_) return;
  c.live_ = false;
  if (c.update_slot_ >= 0) {
    update_list_[static_cast<size_t>(c.update_slot_)] = nullptr;
    c.update_slot_ = -1;
    update_holes_ = true;
  }
  if (c.late_update_slot_ >= 0) {
    late_update_list_[static_cast<size_t>(c.late_update_slot_)] = nullptr;
    c.late_update_slot_ = -1;
    update_holes_ = true;
  }
  Guard(c, "OnDisable", [&c] { c.OnDisable(); });
}

// On an inactive or unborn object the component just waits; RefreshActive activates it when the
// object becomes active.
void World::OnComponentAdded(Component& c) {
  if (c.game_object_->active_in_hierarchy_) Activate(c);
}

// Only queues the object, which stays usable until EndOfFrame. The pending flag makes repeated
// calls harmless.
void World::Destroy(GameObject* object) {
  if (!object || object->destroy_pending_) return;
  object->destroy_pending_ = true;
  destroy_queue_.emplace_back(object);
}

void World::Destroy(Component* component) {
  if (!component) return;
  if (component == component->game_object_->transform_) {
    log_.Error("Destroy: the transform of '" + component->name() + "' cannot be destroyed alone");
    return;
  }
  // The same component may be queued twice: the first entry deletes it and the second Ref then
  // reads as null.
  destroy_component_queue_.emplace_back(component);
}

// Does not test destroy_pending_, so an object already queued can still be destroyed at once; its
// queue entry then reads as null.
void World::DestroyImmediate(GameObject* object) {
  if (!object) return;
  object->destroy_pending_ = true;
  DestroyNow(object);
}

// Works in passes over the whole subtree: disable all, call OnDestroy on all, then unregister and
// delete. No object is freed between the passes by this call, so callbacks can still reach their
// relatives.
void World::DestroyNow(GameObject* object) {
  TreeWalk walk(*this, *object);
  auto& tree = walk.tree;
  // Makes a Destroy on any of these objects from the callbacks below a no-op.
  for (auto& ref : tree) ref->destroy_pending_ = true;
  // OnDisable for everything that was live, then OnDestroy for everything that woke up.
  for (auto& ref : tree) {
    GameObject* g = ref.get();
    if (!g) continue;
    // Cleared before the callbacks, so a component one of them adds to this object is not woken.
    g->active_in_hierarchy_ = false;
    for (size_t i = 1; i < g->components_.size(); ++i) {
      Component* c = g->components_[i].get();
      Deactivate(*c);
      routines_.StopAll(*c);
    }
  }
  for (auto& ref : tree) {
    GameObject* g = ref.get();
    if (!g) continue;
    for (size_t i = 1; i < g->components_.size(); ++i) {
      Component* c = g->components_[i].get();
      // A component that never woke gets no OnDestroy, and destroying_ keeps a nested destroy from
      // calling it a second time.
      if (c->awoken_ && !c->destroying_) {
        c->destroying_ = true;
        Guard(*c, "OnDestroy", [c] { c->OnDestroy(); });
      }
      routines_.StopAll(*c);  // OnDestroy itself may have started one
    }
  }
  GameObject* root = object;
  if (!tree.front()) return;  // already gone through a nested immediate destroy
  for (auto& ref : tree) {
    GameObject* g = ref.get();
    if (!g) continue;
    // Systems are told while the object still exists, so they can compare it with what they hold
    // and let go of it.
    for (size_t i = 0; i < systems_.size(); ++i) systems_[i]->OnObjectDestroyed(*g);
    objects_[static_cast<size_t>(g->world_slot_)] = nullptr;
    objects_holes_ = true;
    --live_objects_;
  }
  // Only the root is unlinked from outside; links within the subtree disappear along with it.
  if (Transform* parent = root->transform_->parent_) {
    std::erase(parent->children_, root->transform_);
    parent->RefreshFollowers();
  }
  root->transform_->parent_ = nullptr;
  DeleteTree(root);
}

void World::DestroyComponentNow(Component* c) {
  GameObject& g = *c->game_object_;
  Deactivate(*c);
  routines_.StopAll(*c);
  if (c->awoken_ && !c->destroying_) {
    c->destroying_ = true;
    Guard(*c, "OnDestroy", [c] { c->OnDestroy(); });
  }
  c->destroying_ = true;
  routines_.StopAll(*c);
  // Searched for only now because the callbacks may have added or removed components and shifted
  // its position. Erasing the owning pointer deletes the component.
  auto it = std::find_if(g.components_.begin(), g.components_.end(),
                         [c](const auto& p) { return p.get() == c; });
  if (it != g.components_.end()) g.components_.erase(it);
}

void World::DontDestroyOnLoad(GameObject* object) {
  if (!object) return;
  Transform& t = object->transform();
  // LoadSceneNow checks persistent_ on roots only, so a child has to become a root to survive. Its
  // own children stay with it.
  if (t.parent()) t.SetParent(nullptr, true);
  object->persistent_ = true;
}

// ---- finding ----

GameObject* World::FindWithTag(std::string_view tag) const {
  for (GameObject* g : objects_) {
    if (g && g->active_in_hierarchy_ && g->tag_ == tag) return g;
  }
  return nullptr;
}

std::vector<GameObject*> World::FindGameObjectsWithTag(std::string_view tag) const {
  std::vector<GameObject*> out;
  for (GameObject* g : objects_) {
    if (g && g->active_in_hierarchy_ && g->tag_ == tag) out.push_back(g);
  }
  return out;
}

// A plain name matches active objects only. With a slash the first part picks a root, active or
// not: "Canvas/Start_Panel/Button" looks for "Start_Panel/Button" below each root named "Canvas"
// until one has it.
GameObject* World::Find(std::string_view name) const {
  const size_t slash = name.find('/');
  if (slash != std::string_view::npos) {
    const std::string_view root_name = name.substr(0, slash);
    for (GameObject* g : objects_) {
      if (g && !g->transform_->parent_ && g->name_ == root_name && !g->constructing_) {
        if (Transform* t = g->transform_->Find(name.substr(slash + 1))) return &t->gameObject();
      }
    }
    return nullptr;
  }
  for (GameObject* g : objects_) {
    if (g && g->active_in_hierarchy_ && g->name_ == name) return g;
  }
  return nullptr;
}

std::vector<GameObject*> World::RootObjects() const {
  std::vector<GameObject*> out;
  for (GameObject* g : objects_) {
    if (g && !g->transform_->parent_ && !g->constructing_) out.push_back(g);
  }
  return out;
}

// ---- scenes ----

void World::LoadScene(std::string name) {
  // Takes effect in EndOfFrame; of several requests before then, the last one wins.
  pending_scene_ = std::move(name);
  scene_requested_ = true;
}

void World::LoadScene(int build_index) {
  const std::string name = scene_source_ ? scene_source_->SceneNameAt(build_index) : std::string();
  if (name.empty()) {
    log_.Error("LoadScene: no scene at index " + std::to_string(build_index));
    return;
  }
  LoadScene(name);
}

// Replaces the scene at once: old objects go first, then tweens, including those on persistent
// objects, and only then is the new scene built. If building fails the old scene is already gone
// and the active scene name is empty.
bool World::LoadSceneNow(const std::string& name) {
  if (!scene_source_) {
    log_.Error("LoadScene '" + name + "': no scene source is set");
    return false;
  }
  const bool first = !first_scene_loaded_;
  if (first) RunSceneHooks(before_first_scene_);
  for (GameObject* g : RootObjects()) {
    if (!g->persistent_) DestroyNow(g);
  }
  tweens_->KillAll();
  Compact();
  const bool ok = scene_source_->BuildScene(*this, name);
  active_scene_ = ok ? name : std::string();
  time_.OnSceneLoaded();
  // The after hooks wait for the first load that succeeds. The before hooks ran ahead of the first
  // attempt, whatever its result.
  if (first && ok) {
    first_scene_loaded_ = true;
    RunSceneHooks(after_first_scene_);
  }
  return ok;
}

void World::AddBeforeFirstSceneHook(std::function<void(World&)> hook) {
  before_first_scene_.push_back(std::move(hook));
}

void World::AddAfterFirstSceneHook(std::function<void(World&)> hook) {
  after_first_scene_.push_back(std::move(hook));
}

void World::RunSceneHooks(std::vector<std::function<void(World&)>>& hooks) {
  // Moved out so that each hook runs once, and so that a hook adding another does not disturb this
  // loop. An exception derived from std::exception is logged and the remaining hooks still run.
  auto run = std::move(hooks);
  hooks.clear();
  for (auto& hook : run) {
    try {
      hook(*this);
    } catch (const std::exception& e) {
      log_.Exception(std::string("launch hook failed: ") + e.what());
    }
  }
}

// ---- application events ----

namespace {
template <typename Fn>
void ForEachLive(const std::vector<GameObject*>& objects, Fn&& fn) {
  // Collected before the first call because callbacks may create objects or add components;
  // newcomers are not called. Destroyed components are skipped, but one that is merely disabled
  // along the way still gets its call.
  std::vector<Ref<Component>> live;
  for (GameObject* g : objects) {
    if (!g) continue;
    for (const auto& c : g->components()) {
      if (c->isActiveAndEnabled()) live.emplace_back(c.get());
    }
  }
  for (auto& ref : live) {
    if (Component* c = ref.get()) fn(*c);
  }
}
}  // namespace

void World::SendApplicationFocus(bool focused) {
  ForEachLive(objects_, [&](Component& c) {
    Guard(c, "OnApplicationFocus", [&] { c.OnApplicationFocus(focused); });
  });
}

void World::SendApplicationPause(bool paused) {
  ForEachLive(objects_, [&](Component& c) {
    Guard(c, "OnApplicationPause", [&] { c.OnApplicationPause(paused); });
  });
}

void World::SendApplicationQuit() {
  ForEachLive(objects_, [&](Component& c) { Guard(c, "OnApplicationQuit", [&] { c.OnApplicationQuit(); }); });
}

// ---- layers ----

int World::NameToLayer(std::string_view name) const {
  for (size_t i = 0; i < layer_names_.size(); ++i) {
    if (layer_names_[i] == name) return static_cast<int>(i);
  }
  return -1;
}

const std::string& World::LayerToName(int layer) const {
  // A static string, so that the returned reference stays valid for an unknown layer too.
  static const std::string kEmpty;
  if (layer < 0 || layer >= static_cast<int>(layer_names_.size())) return kEmpty;
  return layer_names_[static_cast<size_t>(layer)];
}

void World::ReportException(const Component& c, const char* what, const char* message) {
  log_.Exception(std::string(c.TypeName()) + "." + what + " on '" + c.name() + "': " + message);
}

// Adds what NameMissingReference can say about the component and this exception, which the plain
// text overload has no exception object for.
void World::ReportException(const Component& c, const char* what, const std::exception& e) {
  log_.Exception(std::string(c.TypeName()) + "." + what + " on '" + c.name() + "': " + e.what() +
                 NameMissingReference(c, e));
}

}  // namespace ar
