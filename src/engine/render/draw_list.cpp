/*
 * Hands out texture ids from one atomic counter that starts at 1.
 */
#include "engine/render/draw_list.h"

#include <atomic>

namespace ar {

uint64_t NewTextureId() {
  static std::atomic<uint64_t> next{1};
  return next++;
}

}  // namespace ar
