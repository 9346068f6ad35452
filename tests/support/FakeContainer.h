#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/CVXAccountLifecycleManager.h"
#include "core/CVXModule.h"
#include "core/CVXModuleProtocols.h"
#include "tests/support/FakeInfrastructure.h"

namespace testsupport {

// A module container stand-in: hands out the modules a test adds, by class
// name, and the account lifecycle when the test gives it one; interceptors
// are ignored. Modules built by add() reach it as their manager provider, so
// it is held by a shared pointer then.
class FakeContainer : public CVXManagerProvider,
                      public CVXModuleContainer,
                      public std::enable_shared_from_this<FakeContainer> {
public:
    // Builds a module of class M (a CVXModule) under the given class name.
    template <class M>
    std::shared_ptr<M> add(const std::string& className,
                           std::shared_ptr<CVXPlatformInfrastructure> infrastructure =
                               std::make_shared<FakeInfrastructure>()) {
        auto module = std::make_shared<M>(
            CVXModuleArgs::make(std::move(infrastructure), weak_from_this(), className));
        set(className, module);
        return module;
    }
    // Puts a module (back) under a class name, or takes one away.
    void set(const std::string& className, std::shared_ptr<CVXModule> module) {
        std::lock_guard lock(mutex_);
        modules_[className] = std::move(module);
    }
    void remove(const std::string& className) {
        std::lock_guard lock(mutex_);
        modules_.erase(className);
    }
    // The modules, in the order of their class names.
    std::vector<std::shared_ptr<CVXModule>> modules() const {
        std::lock_guard lock(mutex_);
        std::vector<std::shared_ptr<CVXModule>> all;
        for (const auto& [name, module] : modules_) {
            all.push_back(module);
        }
        return all;
    }

    std::shared_ptr<CVXModule> managerForClass(std::string_view className) const override {
        std::lock_guard lock(mutex_);
        auto it = modules_.find(className);
        return it == modules_.end() ? nullptr : it->second;
    }
    using CVXManagerProvider::managerForClass;

    void installRequestInterceptor(std::shared_ptr<CVXRequestInterceptor>) override {}
    void uninstallRequestInterceptor(std::shared_ptr<CVXRequestInterceptor>) override {}
    void installMessageInterceptor(std::shared_ptr<CVXMessageInterceptor>) override {}
    void uninstallMessageInterceptor(std::shared_ptr<CVXMessageInterceptor>) override {}
    std::shared_ptr<CVXAccountLifecycleManager> accountLifecycle() override { return lifecycle; }

    std::shared_ptr<CVXAccountLifecycleManager> lifecycle;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<CVXModule>, std::less<>> modules_;
};

}  // namespace testsupport
