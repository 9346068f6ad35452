/*
 * Keeps the process-wide list of module factories and builds the part common to all modules.
 * Registrations add a class name and factory to the list, and a reader gets a copy of it. A
 * factory receives a CVXModuleArgs, from which the base constructor takes its infrastructure,
 * channels, stores and queue.
 */
#include "core/CVXModule.h"
#include "platform/log/Log.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace {
struct Registry {
    std::mutex mutex;
    std::vector<CVXModuleRegistration> modules;
};
Registry& registry() {
    // Created on first use, so static initializers in any source file can register whatever their
    // order; never deleted, so it also outlasts static destruction.
    static Registry* r = new Registry();
    return *r;
}
}  // namespace

void CVXRegisterModule(std::string className,
                       std::function<std::shared_ptr<CVXModule>(const CVXModuleArgs&)> factory) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    bool known = std::any_of(r.modules.begin(), r.modules.end(),
                             [&](const auto& m) { return m.className == className; });
    // The first registration of a name wins; a later one is dropped silently, along with its
    // factory.
    if (!known) {
        r.modules.push_back({std::move(className), std::move(factory)});
    }
}

std::vector<CVXModuleRegistration> CVXRegisteredModules() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // The copy is made under the lock, so callers can run factories without holding it.
    return r.modules;
}

CVXModuleArgs CVXModuleArgs::make(std::shared_ptr<CVXPlatformInfrastructure> infrastructure,
                                  std::weak_ptr<CVXManagerProvider> managerProvider,
                                  std::string className) {
    CVXModuleArgs args;
    args.infrastructure_ = std::move(infrastructure);
    args.managerProvider_ = std::move(managerProvider);
    args.className_ = std::move(className);
    return args;
}

CVXModule::CVXModule(const CVXModuleArgs& args)
    : platformInfrastructure(args.infrastructure()),
      managerProvider(args.managerProvider()),
      className_(args.className()) {
    if (!platformInfrastructure || managerProvider.expired() || className_.empty()) {
        // A programming error: modules are built only by the container.
        platform::log::error(platform::log::Core,
                             "module " + className_ + " built without infrastructure or provider");
        std::abort();
    }
    // Channels and stores are held weakly: the module does not keep them alive and must lock each
    // one before use.
    messageChannel = platformInfrastructure->messageChannel();
    requestChannel = platformInfrastructure->requestChannel();
    dataStorager = platformInfrastructure->dataStorager();
    resourceStorager = platformInfrastructure->resourceStorager();
    // queueTag holds its own address, which gives each module's queue a distinct tag.
    moduleQueue = CVXCreateTaggedQueue("queue.module." + className_, queueTag);
}

CVXModule::~CVXModule() = default;

void CVXModule::setupWithContainer(CVXModuleContainer&) {}

void CVXModule::teardownWithContainer(CVXModuleContainer&) {}
