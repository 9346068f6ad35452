#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/CVXEventBus.h"
#include "tests/support/TestSupport.h"

namespace testsupport {

// Every event of the given names on the shared bus, in the order heard, and
// the marks a test records among them. The bus may still deliver after
// unsubscribing: what it delivers then goes to state the handlers share,
// never to a log that is gone.
class EventLog {
public:
    struct Entry {
        std::string event;
        CVXValue argument;
    };
    explicit EventLog(const std::vector<std::string>& events) {
        for (const auto& event : events) {
            if (auto setter = CVXEventBus::sharedInstance()->subscribeEvent(
                    event, [state = state_](const std::string& name, const CVXValue& argument) {
                        std::lock_guard lock(state->mutex);
                        state->entries.push_back({name, argument});
                    })) {
                CVXEventToken token = 0;
                setter->setToken()(&token);
                tokens_.push_back(token);
            }
        }
    }
    ~EventLog() {
        for (auto token : tokens_) {
            CVXEventBus::sharedInstance()->unsubscribeForToken(token);
        }
    }
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    std::vector<Entry> entries() const {
        std::lock_guard lock(state_->mutex);
        return state_->entries;
    }
    std::vector<Entry> of(const std::string& event) const {
        std::vector<Entry> found;
        for (auto& e : entries()) {
            if (e.event == event) {
                found.push_back(e);
            }
        }
        return found;
    }
    size_t count(const std::string& event) const { return of(event).size(); }
    bool waitFor(const std::string& event, size_t count = 1,
                 std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
        return waitUntil([&] { return this->count(event) >= count; }, limit);
    }
    void clear() {
        std::lock_guard lock(state_->mutex);
        state_->entries.clear();
    }
    // Puts a mark of the test's own (say, that a callback ran) among the
    // events, to check what came before what.
    void record(const std::string& mark) {
        std::lock_guard lock(state_->mutex);
        state_->entries.push_back({mark, CVXValue()});
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<Entry> entries;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::vector<CVXEventToken> tokens_;
};

}  // namespace testsupport
