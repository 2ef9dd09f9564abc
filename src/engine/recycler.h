// Small-block recycling for what the frame makes and drops all the time: tweens, the life blocks
// behind refs, routine frames. A freed block goes on a free list of its size class (16-byte steps
// up to kMaxBlock) and is handed out again by the next request of that class, so a steady frame
// that starts a tween or a routine does not touch the heap once the lists have warmed up.
// Depends on: nothing. The lists are per thread, so any thread may allocate or free; each keeps at
// most kMaxFreePerClass blocks of a class and gives the rest back to the heap. Larger blocks go
// straight to the heap. Must never hand a parked block to two owners or recycle memory it did not
// allocate itself.
#pragma once

#include <cstddef>

namespace ar::recycler {

inline constexpr std::size_t kMaxBlock = 1024;
inline constexpr std::size_t kMaxFreePerClass = 4096;

void* Allocate(std::size_t bytes);
// `bytes` must be what was asked of Allocate for this block.
void Free(void* block, std::size_t bytes) noexcept;
// Parks up to `count` blocks of every class up to `bytes` on this thread's lists, so the first
// time more tweens or routine frames of a size are alive at once than ever before (mid-run, in a
// crowded moment) still finds them here rather than on the heap.
void Prewarm(std::size_t bytes, std::size_t count);
// Gives every block parked on this thread's lists back to the heap (a thread about to end).
void ReleaseParked() noexcept;
// Blocks parked on this thread's lists (for tests).
std::size_t Parked();

// A standard allocator over the recycler, for small containers that grow and die with the frame's
// objects (a transform's children, a sequence's items): their old buffers are reused.
template <typename T>
struct Allocator {
  using value_type = T;
  Allocator() = default;
  template <typename U>
  Allocator(const Allocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(Allocate(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { Free(p, n * sizeof(T)); }
  template <typename U>
  bool operator==(const Allocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace ar::recycler

// Drop-in class operators: `AR_RECYCLED` inside a class routes its (and its subclasses') heap
// allocation through the recycler. Sized delete needs a virtual destructor for subclasses.
#define AR_RECYCLED                                                                              \
  static void* operator new(std::size_t n) { return ::ar::recycler::Allocate(n); }               \
  static void operator delete(void* p, std::size_t n) noexcept { ::ar::recycler::Free(p, n); }
