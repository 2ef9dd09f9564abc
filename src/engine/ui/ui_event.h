// Listener lists for interface events (a button's click, a slider's change, a video's end) and
// the persistent calls a template can bind to them ("on click, call Game_Manager.Retry on the
// object at this path"), which is how authored screens wire buttons without code.
// Depends on: reflect.h, object.h. Main thread only. Invoking copies the listener list, so a
// listener may add or remove listeners (or destroy its own button) while the event runs.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/object.h"
#include "engine/reflect.h"

namespace ar {

template <typename... Args>
class UiEvent {
 public:
  using Listener = std::function<void(Args...)>;

  void AddListener(Listener listener) { listeners_.push_back(std::move(listener)); }
  void RemoveAllListeners() { listeners_.clear(); }
  int listenerCount() const { return static_cast<int>(listeners_.size()); }

  // Calls every listener in the order added. Exceptions are the caller's to guard.
  void Invoke(Args... args) const {
    if (listeners_.empty()) return;
    const auto copy = listeners_;
    for (const auto& l : copy) l(args...);
  }
  // Same, with each call passed through `wrap` (World::Guard), so one failing listener does not
  // stop the others.
  template <typename Wrap>
  void InvokeWith(Wrap&& wrap, Args... args) const {
    if (listeners_.empty()) return;
    const auto copy = listeners_;
    for (const auto& l : copy) wrap([&] { l(args...); });
  }

 private:
  std::vector<Listener> listeners_;
};

// A call bound in a template: {"target": "Path/To/Object", "component": "Game_Manager",
// "method": "Retry", "args": []}. The method is looked up in the field registry when the template
// loads, so a misspelt name is a load error naming the method, not a silent dead button.
struct PersistentCall {
  Ref<GameObject> target;
  std::string component;
  std::string method;
  Json args = Json::array();
  const MethodInfo* resolved = nullptr;

  // Runs the call; false with `err` when the target or its component is gone.
  bool Invoke(World& world, std::string& err) const;
};

template <>
struct FieldCodec<PersistentCall> {
  static const char* Name() { return "persistent call"; }
  static Json Get(const PersistentCall& c);
  static bool Set(PersistentCall& c, const Json& j, FieldContext& ctx, std::string& err);
};

// Persistent calls name objects, so they are resolved after every object of a template exists.
template <>
struct IsReference<std::vector<PersistentCall>> : std::true_type {};

// Runs each call, logging (not throwing) a call whose target went away.
void InvokePersistentCalls(World& world, const std::vector<PersistentCall>& calls, const char* owner);

}  // namespace ar
