/*
 * Runs callables that other code hands over, on the engine's main thread. Enqueue and
 * EnqueueRoutine append to one locked queue, which Update empties each frame. The current
 * dispatcher is an atomic pointer in the toolkit state: Instance publishes it with release order
 * and reads it with acquire, and OnDestroy clears it.
 */
#include "toolkit/MainThreadDispatcher.h"

#include "engine/world.h"
#include "sdk/activity.h"
#include "toolkit/toolkit.h"
#include "toolkit/toolkit_state.h"

namespace Tarvik {

namespace {
std::atomic<MainThreadDispatcher*>& Held() { return Toolkit::state().dispatcher; }
}

void MainThreadDispatcher::Reflect(ar::FieldTable<MainThreadDispatcher>&) {}

MainThreadDispatcher* MainThreadDispatcher::Instance() {
  if (MainThreadDispatcher* d = Held().load(std::memory_order_acquire)) return d;
  if (!Toolkit::OnMainThread() || !Toolkit::world()) {
    if (ar::Log* log = Toolkit::log()) {
      log->Error("[LUMORA][ERROR] MainThreadDispatcher is used before it was created on the main thread; the action is dropped");
    }
    return nullptr;
  }
  ar::World& world = *Toolkit::world();
  ar::GameObject* object = world.CreateGameObject(kObjectName);
  auto* dispatcher = object->AddComponent<MainThreadDispatcher>();
  // The pointer is still null while AddComponent works, so an Awake run from there does not take
  // the new component for a duplicate.
  Held().store(dispatcher, std::memory_order_release);
  world.DontDestroyOnLoad(object);
  return dispatcher;
}

void MainThreadDispatcher::Awake() {
  MainThreadDispatcher* held = Held().load(std::memory_order_acquire);
  // A second dispatcher takes its whole object down with it; the held one stays in use.
  if (held && held != this) world().Destroy(&gameObject());
}

void MainThreadDispatcher::Enqueue(std::function<void()> action) {
  // Queued from an SDK thread while someone watches the SDK traffic: the watcher learns which
  // notification came over to the main thread, and in which frame it ran there.
  if (sdk::ActivityObserver* o = sdk::activity::Observer(); o && !Toolkit::OnMainThread()) {
    // A token of 0 leaves the action unwrapped.
    if (const uint64_t token = o->HandOver()) {
      action = [token, inner = std::move(action)] {
        if (sdk::ActivityObserver* now = sdk::activity::Observer()) now->HandledOnMain(token);
        inner();
      };
    }
  }
  std::lock_guard lock(_lock);
  _commands.push_back(std::move(action));
}

void MainThreadDispatcher::EnqueueRoutine(std::function<ar::Routine()> routine) {
  std::lock_guard lock(_lock);
  _commands.push_back([this, routine = std::move(routine)] { StartCoroutine(routine()); });
}

void MainThreadDispatcher::Update() {
  std::lock_guard lock(_lock);
  while (!_commands.empty()) {
    // Taken off the queue before it runs, so the action may queue more, and one that throws is not
    // run again next frame.
    std::function<void()> action = std::move(_commands.front());
    _commands.pop_front();
    action();
  }
}

void MainThreadDispatcher::OnDestroy() {
  MainThreadDispatcher* self = this;
  // Clears the pointer only if it names this component; a destroyed duplicate leaves the held one
  // in place.
  Held().compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

size_t MainThreadDispatcher::queued() {
  std::lock_guard lock(_lock);
  return _commands.size();
}


}  // namespace Tarvik
