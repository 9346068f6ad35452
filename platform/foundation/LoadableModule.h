// Code kept in modules of its own (cmake: corvex_add_module) so that the
// libraries it stands on are mapped when it is first used, not at exec: a
// window that never plays a sound, speaks or reads a code starts without
// them. A module links only its libraries and takes the rest of the tree
// from the program that loads it (which exports its symbols).
#pragma once

#include <functional>
#include <string>

#include "platform/log/Log.h"

namespace platform::foundation {

// The address of `entry` in the module at `path`, loading the module on the
// first ask. Null when the module or its entry is missing: that is logged
// once in `category` ("<what> module not loaded: <why>"), and later asks give
// null at once. A loaded module stays loaded to the end (its objects and
// threads live on). Thread-safe.
void* moduleEntry(const std::string& path, const char* entry, log::Category category,
                  const std::string& what);

template <class Function>
Function moduleEntry(const std::string& path, const char* entry, log::Category category,
                     const std::string& what) {
    return reinterpret_cast<Function>(moduleEntry(path, entry, category, what));
}

// Whether the module at `path` has been loaded.
bool moduleLoaded(const std::string& path);

// Loads that need not happen at once (a request sent while the window
// starts) may wait for the start to be over: while a start holds them,
// whenStarted() keeps the work, and releaseModuleLoads() runs it (on the
// caller's thread) and every later one at once. So the libraries are mapped
// after the window's first frame, not beside it, where they would take the
// loader's lock and processor time from it. Without a hold, work runs at
// once. Thread-safe.
void holdModuleLoads();
void releaseModuleLoads();
void whenStarted(std::function<void()> work);

}  // namespace platform::foundation
