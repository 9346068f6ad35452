/*
 * Two separate pieces of state live here, each under its own lock. One is the cache of module
 * handles and entry addresses that moduleEntry fills and moduleLoaded consults; the other is the
 * list of work kept back during a start. A hold delays only work passed to whenStarted: a direct
 * call of moduleEntry still loads at once.
 */
#include "platform/foundation/LoadableModule.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace platform::foundation {

namespace {

std::mutex gMutex;
// Every module asked for, by path: its handle, null when it did not load.
std::map<std::string, void*> gModules;
// Every entry asked for, by path and name: null when the module lacks it.
std::map<std::pair<std::string, std::string>, void*> gEntries;

std::mutex gHoldMutex;
bool gHeld = false;
std::vector<std::function<void()>> gHeldWork;

}  // namespace

void holdModuleLoads() {
    std::lock_guard lock(gHoldMutex);
    gHeld = true;
}

void releaseModuleLoads() {
    std::vector<std::function<void()>> work;
    {
        std::lock_guard lock(gHoldMutex);
        gHeld = false;
        // The work is taken out under the lock but run after it is released, so a piece of work
        // may call whenStarted itself without deadlock.
        work.swap(gHeldWork);
    }
    for (auto& w : work) {
        w();
    }
}

void whenStarted(std::function<void()> work) {
    {
        std::lock_guard lock(gHoldMutex);
        if (gHeld) {
            gHeldWork.push_back(std::move(work));
            return;
        }
    }
    work();
}

void* moduleEntry(const std::string& path, const char* entry, log::Category category,
                  const std::string& what) {
    std::lock_guard lock(gMutex);
    auto key = std::pair(path, std::string(entry));
    if (auto found = gEntries.find(key); found != gEntries.end()) {
        return found->second;
    }
    // The null placed here marks the path as tried, so a failed load is neither repeated nor
    // logged again for another entry.
    auto [module, first] = gModules.try_emplace(path, nullptr);
    if (first) {
        module->second = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module->second) {
            const char* why = ::dlerror();
            log::error(category, what + " module not loaded: " + (why ? why : "unknown error"));
        }
    }
    void* address = module->second ? ::dlsym(module->second, entry) : nullptr;
    if (module->second && !address) {
        log::error(category, what + " module without its entry " + entry);
    }
    // A null address is stored too, which keeps a missing entry from being looked up and logged
    // twice.
    gEntries.emplace(std::move(key), address);
    return address;
}

bool moduleLoaded(const std::string& path) {
    std::lock_guard lock(gMutex);
    auto found = gModules.find(path);
    // A failed load leaves a null handle in the map, so finding the path is not enough.
    return found != gModules.end() && found->second;
}

}  // namespace platform::foundation
