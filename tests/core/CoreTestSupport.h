#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/CVXModule.h"
#include "core/CVXModuleServices.h"

namespace coretest {

// A text new to this process, so that tests over process-wide caches stay
// independent when repeated.
inline std::string unique(const std::string& base) {
    static std::atomic<int> counter{0};
    return base + "." + std::to_string(++counter);
}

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
