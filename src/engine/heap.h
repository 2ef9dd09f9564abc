// Keeping the heap's pages mapped for a burst of allocation the player waits on: the game scene
// and its first stage make thousands of objects at once, and memory the process never touched
// before costs a page fault a page, a third of a stage's first build at launch.
// Depends on: the C library. Does something with glibc only; elsewhere it is a no-op. Must never
// hold on to memory it hands out: only the heap's own free space is kept mapped.
#pragma once

#include <cstddef>
#include <vector>

namespace ar::heap {

// Touches `total` bytes of fresh heap memory, `per_step` at a time so no one frame pays for it all,
// then frees it and has the heap keep that much free memory mapped from then on instead of handing
// it back to the system.
class PageWarmer {
 public:
  PageWarmer(std::size_t total, std::size_t per_step);
  ~PageWarmer();
  PageWarmer(const PageWarmer&) = delete;
  PageWarmer& operator=(const PageWarmer&) = delete;

  // One step; true once everything is touched and given back to the heap.
  bool Step();

 private:
  void Finish();

  std::size_t total_;
  std::size_t per_step_;
  std::size_t touched_ = 0;
  bool done_ = false;
  std::vector<void*> held_;
};

}  // namespace ar::heap
