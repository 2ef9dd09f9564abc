#include "engine/storage.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

namespace ar {

#ifdef __EMSCRIPTEN__

// Mounted by storage_web.js before main runs.
const char* PersistentRoot() { return "/persistent"; }

// Settled by storage_web.js before main runs.
bool PersistentFilesHeld() { return MAIN_THREAD_EM_ASM_INT({ return Module.arStorage.held ? 1 : 0; }) != 0; }

void FlushPersistentFiles() {
  if (!PersistentFilesHeld()) return;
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

bool PersistentFilesHeld() { return true; }

void FlushPersistentFiles() {}

#endif

}  // namespace ar
