// The browser's persistent storage for the player's files: IndexedDB under /persistent, read in
// before the game starts (the run waits for it) and written back by FlushPersistentFiles.
Module.arStorage = {busy: false, again: false, flushed: 0, available: true};
Module.preRun = Module.preRun || [];
Module.preRun.push(function() {
  FS.mkdir('/persistent');
  try {
    FS.mount(IDBFS, {}, '/persistent');
  } catch (e) {
    // No IndexedDB (a private window may refuse it): the game runs on memory alone.
    Module.arStorage.available = false;
    console.warn('saved data: the browser offers no persistent storage; progress lasts until the page closes');
    return;
  }
  addRunDependency('ar-storage');
  FS.syncfs(true, function(error) {
    if (error) {
      Module.arStorage.available = false;
      console.warn('saved data: the browser\'s storage could not be read (' + error + '); starting from fresh progress');
    }
    removeRunDependency('ar-storage');
  });
});
