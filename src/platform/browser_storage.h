// The browser's persistent storage for the settings store's directory: IndexedDB, seen as a
// directory through emscripten's file system. What lives there survives a reload.
#pragma once

#include <functional>
#include <string>

namespace engine::browser_storage {

// Mounts `dir` on IndexedDB and reads what it kept there; `ready` runs once that is done
// (a failed read leaves the directory empty, logged, and still runs `ready`).
void mountPersistent(const std::string& dir, std::function<void()> ready);

// Whether a write is still on its way to IndexedDB.
bool writing();

}  // namespace engine::browser_storage
