#include "engine/heap.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace ar::heap {

namespace {
// Under the default mmap threshold: pieces come from the heap itself, not from maps of their own.
constexpr std::size_t kPiece = 64 * 1024;
constexpr std::size_t kPage = 4096;
}  // namespace

PageWarmer::PageWarmer(std::size_t total, std::size_t per_step)
    : total_(std::min<std::size_t>(total, INT_MAX)), per_step_(std::max(per_step, kPiece)) {
#if defined(__GLIBC__)
  held_.reserve(total_ / kPiece + 1);
#else
  done_ = true;
#endif
}

PageWarmer::~PageWarmer() { Finish(); }

bool PageWarmer::Step() {
  if (done_) return true;
  const std::size_t until = std::min(total_, touched_ + per_step_);
  while (touched_ < until) {
    void* p = std::malloc(kPiece);
    if (!p) break;
    // One write a page maps it; volatile, so the compiler keeps writes nobody reads.
    for (std::size_t i = 0; i < kPiece; i += kPage) static_cast<volatile char*>(p)[i] = 0;
    held_.push_back(p);
    touched_ += kPiece;
  }
  if (touched_ < total_ && touched_ == until) return false;
  Finish();
  return true;
}

void PageWarmer::Finish() {
  if (done_) return;
  done_ = true;
#if defined(__GLIBC__)
  // Freed space at the top of the heap beyond this much is given back; up to it stays mapped.
  mallopt(M_TOP_PAD, static_cast<int>(total_));
#endif
  for (void* p : held_) std::free(p);
  held_.clear();
  held_.shrink_to_fit();
}

}  // namespace ar::heap
