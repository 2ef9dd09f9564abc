#include "engine/storage.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

namespace ar {

#ifdef __EMSCRIPTEN__

// Mounted by storage_web.js before main runs.
const char* PersistentRoot() { return "/persistent"; }

void FlushPersistentFiles() {
  // One sync at a time: a second one asked for meanwhile runs when the first ends, so the last
  // write is always covered. The page counts finished flushes (arStorage.flushed).
  MAIN_THREAD_EM_ASM({
    var s = Module.arStorage;
    if (s.busy) {
      s.again = true;
      return;
    }
    var run = function() {
      s.busy = true;
      FS.syncfs(false, function(error) {
        s.busy = false;
        if (error) {
          console.warn("saved data: writing to the browser's storage failed: " + error);
        } else {
          s.flushed++;
        }
        if (s.again) {
          s.again = false;
          run();
        }
      });
    };
    run();
  });
}

#else

const char* PersistentRoot() { return nullptr; }

void FlushPersistentFiles() {}

#endif

}  // namespace ar
