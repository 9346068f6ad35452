#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/CVXEventBus.h"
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

}  // namespace coretest
