/*
 * Fills the function table by asking the loader for the listed names in turn, stopping at the
 * first one it cannot supply.
 */
#include "engine/render/gl_api.h"

namespace ar::gl {

bool Load(Api& api, ProcLoader loader, const char** missing) {
// The `#name` literals have static storage, so `*missing` outlives the call.
#define AR_GL_LOAD(name, type)                                      \
  api.name = reinterpret_cast<type>(loader(#name));                 \
  if (!api.name) {                                                  \
    if (missing) *missing = #name;                                  \
    return false;                                                   \
  }
  AR_GL_FUNCTIONS(AR_GL_LOAD)
#undef AR_GL_LOAD
  return true;
}

}  // namespace ar::gl
