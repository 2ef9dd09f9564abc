// Multicast notifications shared by the SDK stand-ins and the toolkit: one thread raises while any
// other thread subscribes or unsubscribes. The subscriber list is immutable once published and is
// replaced whole with a compare-and-swap retried until it wins, so neither side takes a lock.
// Replaced lists are kept until the event itself goes (a raise on another thread may still be
// walking one); subscriptions change a handful of times per run, so that costs next to nothing.
// A handler is named by a key so it can be removed again: the usual "unsubscribe, then subscribe"
// leaves it subscribed exactly once.
// Depends on: nothing. Never locks; never frees a list that a raise could still be reading.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace sdk {

struct HandlerKey {
  const void* owner = nullptr;
  int slot = 0;
  bool operator==(const HandlerKey&) const = default;
};

template <typename... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;

  Event() = default;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  ~Event() {
    delete head_.load(std::memory_order_acquire);
    List* r = retired_.load(std::memory_order_acquire);
    while (r) {
      List* next = r->retired_next;
      delete r;
      r = next;
    }
  }

  void Subscribe(HandlerKey key, Handler handler) {
    Replace([&](std::vector<Entry>& entries) { entries.push_back({key, handler}); });
  }

  // Removes the most recent subscription under `key`; nothing when there is none.
  void Unsubscribe(HandlerKey key) {
    Replace([&](std::vector<Entry>& entries) {
      for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (it->key == key) {
          entries.erase(std::next(it).base());
          return;
        }
      }
    });
  }

  void Clear() {
    Replace([](std::vector<Entry>& entries) { entries.clear(); });
  }

  // Calls every handler subscribed when the raise began, in subscription order.
  void Raise(Args... args) const {
    const List* list = head_.load(std::memory_order_acquire);
    if (!list) return;
    for (const Entry& e : list->entries) e.handler(args...);
  }
  void operator()(Args... args) const { Raise(args...); }

  bool HasSubscribers() const {
    const List* list = head_.load(std::memory_order_acquire);
    return list && !list->entries.empty();
  }
  size_t SubscriberCount() const {
    const List* list = head_.load(std::memory_order_acquire);
    return list ? list->entries.size() : 0;
  }
  size_t CountOf(HandlerKey key) const {
    const List* list = head_.load(std::memory_order_acquire);
    size_t n = 0;
    if (list) {
      for (const Entry& e : list->entries) n += e.key == key ? 1 : 0;
    }
    return n;
  }

 private:
  struct Entry {
    HandlerKey key;
    Handler handler;
  };
  struct List {
    std::vector<Entry> entries;
    List* retired_next = nullptr;
  };

  template <typename Edit>
  void Replace(Edit&& edit) {
    List* current = head_.load(std::memory_order_acquire);
    List* next = new List;
    for (;;) {
      next->entries = current ? current->entries : std::vector<Entry>{};
      edit(next->entries);
      if (head_.compare_exchange_weak(current, next, std::memory_order_acq_rel, std::memory_order_acquire)) break;
    }
    if (current) Retire(current);
  }

  void Retire(List* list) {
    list->retired_next = retired_.load(std::memory_order_relaxed);
    while (!retired_.compare_exchange_weak(list->retired_next, list, std::memory_order_release,
                                           std::memory_order_relaxed)) {
    }
  }

  std::atomic<List*> head_{nullptr};
  std::atomic<List*> retired_{nullptr};
};

}  // namespace sdk
