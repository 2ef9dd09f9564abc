// Per-thread free lists by size class. The list heads are trivially destructible on purpose: a
// block freed during static destruction (a global holding a ref) must still find a usable list.
// Depends on: nothing. Never frees a block it did not allocate: the size class comes from the
// caller's sized delete, which matches the allocation.
#include "engine/recycler.h"

#include <new>

namespace ar::recycler {

namespace {

constexpr std::size_t kStep = 16;
constexpr std::size_t kClasses = kMaxBlock / kStep;

struct FreeBlock {
  FreeBlock* next;
};

struct Lists {
  FreeBlock* head[kClasses];
  std::size_t count[kClasses];
};

thread_local Lists t_lists{};  // zero-initialised, no destructor

std::size_t ClassOf(std::size_t bytes) { return bytes == 0 ? 0 : (bytes - 1) / kStep; }

}  // namespace

void* Allocate(std::size_t bytes) {
  if (bytes > kMaxBlock) return ::operator new(bytes);
  const std::size_t c = ClassOf(bytes);
  Lists& l = t_lists;
  if (FreeBlock* b = l.head[c]) {
    l.head[c] = b->next;
    --l.count[c];
    return b;
  }
  return ::operator new((c + 1) * kStep);
}

void Free(void* block, std::size_t bytes) noexcept {
  if (!block) return;
  if (bytes > kMaxBlock) {
    ::operator delete(block);
    return;
  }
  const std::size_t c = ClassOf(bytes);
  Lists& l = t_lists;
  if (l.count[c] >= kMaxFreePerClass) {
    ::operator delete(block);
    return;
  }
  auto* b = static_cast<FreeBlock*>(block);
  b->next = l.head[c];
  l.head[c] = b;
  ++l.count[c];
}

void Prewarm(std::size_t bytes, std::size_t count) {
  Lists& l = t_lists;
  const std::size_t classes = bytes == 0 ? 0 : ClassOf(bytes < kMaxBlock ? bytes : kMaxBlock) + 1;
  for (std::size_t c = 0; c < classes; ++c) {
    while (l.count[c] < count && l.count[c] < kMaxFreePerClass) {
      auto* b = static_cast<FreeBlock*>(::operator new((c + 1) * kStep));
      b->next = l.head[c];
      l.head[c] = b;
      ++l.count[c];
    }
  }
}

void ReleaseParked() noexcept {
  Lists& l = t_lists;
  for (std::size_t c = 0; c < kClasses; ++c) {
    while (FreeBlock* b = l.head[c]) {
      l.head[c] = b->next;
      ::operator delete(b);
    }
    l.count[c] = 0;
  }
}

std::size_t Parked() {
  std::size_t n = 0;
  for (std::size_t c = 0; c < kClasses; ++c) n += t_lists.count[c];
  return n;
}

}  // namespace ar::recycler
