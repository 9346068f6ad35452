#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/CVXEventBus.h"
#include "core/CVXModule.h"
#include "core/CVXModuleServices.h"
#include "tests/support/FakeInfrastructure.h"
#include "tests/support/TestSupport.h"

namespace coretest {

// Collects what one event carried, in order of arrival. The handler shares
// the log's state, so a late delivery never outlives it.
class EventLog {
public:
    explicit EventLog(std::string name) : name_(std::move(name)) {
        auto setter = CVXEventBus::sharedInstance()->subscribeEvent(
            name_, CVXEventBlock([state = state_](const std::string&, const CVXValue& argument) {
                std::lock_guard lock(state->mutex);
                state->events.push_back(argument);
            }));
        setter->setToken()(&token_);
    }
    ~EventLog() { CVXEventBus::sharedInstance()->unsubscribeForToken(token_); }
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    const std::string& name() const { return name_; }
    std::vector<CVXValue> events() {
        std::lock_guard lock(state_->mutex);
        return state_->events;
    }
    bool waitFor(size_t count) {
        return testsupport::waitUntil([&] { return events().size() >= count; });
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<CVXValue> events;
    };
    std::string name_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
    CVXEventToken token_ = 0;
};

// A text new to this process, so that tests over process-wide caches stay
// independent when repeated.
inline std::string unique(const std::string& base) {
    static std::atomic<int> counter{0};
    return base + "." + std::to_string(++counter);
}

using NullInfrastructure = testsupport::FakeInfrastructure;

// A container stand-in that hands out the fake modules a test adds.
class FakeProvider : public CVXManagerProvider, public std::enable_shared_from_this<FakeProvider> {
public:
    // Builds a module of class M (a CVXModule) under the given class name.
    template <class M>
    std::shared_ptr<M> add(const std::string& className,
                           std::shared_ptr<CVXPlatformInfrastructure> infrastructure =
                               std::make_shared<NullInfrastructure>()) {
        auto module = std::make_shared<M>(
            CVXModuleArgs::make(std::move(infrastructure), weak_from_this(), className));
        std::lock_guard lock(mutex_);
        modules_[className] = module;
        return module;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        modules_.clear();
    }
    std::shared_ptr<CVXModule> managerForClass(std::string_view className) const override {
        std::lock_guard lock(mutex_);
        auto it = modules_.find(std::string(className));
        return it == modules_.end() ? nullptr : it->second;
    }
    using CVXManagerProvider::managerForClass;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<CVXModule>> modules_;
};

// The public-account module's list, as a test sets it.
class FakePublicManager : public CVXModule, public CVXPublicListService {
public:
    using CVXModule::CVXModule;
    std::vector<CVXInteractionTarget> publicTargets() override {
        std::function<void()> hook;
        std::vector<CVXInteractionTarget> answer;
        {
            std::lock_guard lock(mutex_);
            hook = whileAsked_;
            answer = targets_;
        }
        if (hook) {
            hook();
        }
        return answer;
    }
    void follow(const std::string& identifier) {
        std::lock_guard lock(mutex_);
        targets_.emplace_back(kCVXTargetTypePublic, identifier);
    }
    void unfollowAll() {
        std::lock_guard lock(mutex_);
        targets_.clear();
    }
    // Runs while the list is being read.
    void setWhileAsked(std::function<void()> hook) {
        std::lock_guard lock(mutex_);
        whileAsked_ = std::move(hook);
    }

private:
    std::mutex mutex_;
    std::vector<CVXInteractionTarget> targets_;
    std::function<void()> whileAsked_;
};

}  // namespace coretest
