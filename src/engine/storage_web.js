// The browser's persistent storage for the player's files: IndexedDB under /persistent, read in
// before the game starts (the run waits for it) and written back by FlushPersistentFiles.
// One tab at a time owns it, as one copy of the game owns its data folder on the desktop: the
// first tab holds a Web Lock on it for the page's life; a tab that finds it taken reads the saves
// but never writes them back (its flush would put its older copy over the other tab's progress).
Module.arStorage = {busy: false, again: false, flushed: 0, available: true, held: true};
Module.preRun = Module.preRun || [];
Module.preRun.push(function() {
  var storage = Module.arStorage;
  if (typeof navigator !== 'undefined' && navigator.locks && navigator.locks.request) {
    addRunDependency('ar-storage-lock');
    var answered = false;
    var answer = function(held) {
      if (answered) return;
      answered = true;
      storage.held = held;
      removeRunDependency('ar-storage-lock');
    };
    var name = 'aisle-rush /persistent';
    var hold = function(lock) {
      answer(lock !== null);
      // Never settles: the lock goes only with the page.
      if (lock) return new Promise(function() {});
    };
    var refused = function(e) {
      console.warn('saved data: the browser refused a lock on the saves (' + e + '); another tab of the game would not be noticed');
      answer(true);
    };
    navigator.locks.request(name, {ifAvailable: true}, function(lock) {
      if (lock) return hold(lock);
      // Taken: by another tab, or by this tab's page before a reload, whose lock goes as it
      // unloads. Wait a moment for that one before taking it for another copy.
      var giveUp = new AbortController();
      setTimeout(function() { giveUp.abort(); }, 2000);
      navigator.locks.request(name, {signal: giveUp.signal}, hold).catch(function(e) {
        if (e && e.name === 'AbortError') answer(false); else refused(e);
      });
    }).catch(refused);
  } else {
    console.warn('saved data: this browser has no Web Locks, so another tab of the game would not be noticed; two tabs would each save over the other\'s progress');
  }
  FS.mkdir('/persistent');
  try {
    FS.mount(IDBFS, {}, '/persistent');
  } catch (e) {
    // No IndexedDB (a private window may refuse it): the game runs on memory alone.
    storage.available = false;
    console.warn('saved data: the browser offers no persistent storage; progress lasts until the page closes');
    return;
  }
  addRunDependency('ar-storage');
  FS.syncfs(true, function(error) {
    if (error) {
      storage.available = false;
      console.warn('saved data: the browser\'s storage could not be read (' + error + '); starting from fresh progress');
    }
    removeRunDependency('ar-storage');
  });
});
