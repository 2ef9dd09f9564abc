// Where the player's files persist. On the desktop the disk keeps whatever is written. In the
// browser the files live in memory over IndexedDB, the page mounts that storage before the game
// starts, and a write reaches IndexedDB only when it is flushed, so callers flush at the points
// that must survive a reload (the same points where the desktop syncs to the disk).
// Main thread only.
#pragma once

namespace ar {

// The folder of the browser's persistent storage; null on the desktop.
const char* PersistentRoot();

// False when another copy of the game (another tab of the same site) holds the browser's storage:
// this one may read what is saved there but must write nothing back. True on the desktop, where
// the data folder's own lock tells, and where the browser cannot say.
bool PersistentFilesHeld();

// Starts copying what was written under PersistentRoot() into IndexedDB and returns at once; a
// flush asked for while one runs follows it. Nothing to do on the desktop, nor where another copy
// holds the storage.
void FlushPersistentFiles();

}  // namespace ar
