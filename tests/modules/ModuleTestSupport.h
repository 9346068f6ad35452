#pragma once

// Listeners for the module tests: the events on the bus, the answers of
// finish blocks, the requests of one type code on the request channel.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "channels/request/CVXRequestInterceptor.h"
#include "core/CVXAuthorizationIdentifier.h"
#include "core/CVXEventBus.h"
#include "core/CVXStatusInfo.h"
#include "tests/support/TestSupport.h"

namespace moduletests {

using namespace std::chrono_literals;

// Every event of the given names on the shared bus, in the order heard.
class EventLog {
public:
    struct Entry {
        std::string event;
        CVXValue argument;
    };
    explicit EventLog(std::vector<std::string> events) {
        for (const auto& event : events) {
            if (auto setter = CVXEventBus::sharedInstance()->subscribeEvent(
                    event, [this](const std::string& name, const CVXValue& argument) {
                        std::lock_guard lock(mutex_);
                        entries_.push_back({name, argument});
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
    std::vector<Entry> entries() {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    std::vector<Entry> of(const std::string& event) {
        std::vector<Entry> found;
        for (auto& e : entries()) {
            if (e.event == event) {
                found.push_back(e);
            }
        }
        return found;
    }
    bool waitFor(const std::string& event, size_t count = 1,
                 std::chrono::milliseconds limit = 10s) {
        return testsupport::waitUntil([&] { return of(event).size() >= count; }, limit);
    }
    void clear() {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }

private:
    std::mutex mutex_;
    std::vector<Entry> entries_;
    std::vector<CVXEventToken> tokens_;
};

// The answer of a finish block that must come exactly once.
template <class... Args>
class Once {
public:
    auto block() {
        return [this](const Args&... args) {
            std::lock_guard lock(mutex_);
            values_ = std::make_tuple(args...);
            ++calls_;
        };
    }
    // Waits for the answer, then a moment more for a second one that must
    // not come.
    std::tuple<Args...> wait(std::chrono::milliseconds limit = 10s) {
        EXPECT_TRUE(testsupport::waitUntil([&] { return calls_ > 0; }, limit));
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(calls_, 1);
        std::lock_guard lock(mutex_);
        return values_;
    }
    int calls() const { return calls_; }

private:
    std::mutex mutex_;
    std::tuple<Args...> values_;
    std::atomic<int> calls_{0};
};
using LoginAnswer = Once<CVXStatusInfo, std::shared_ptr<CVXAuthorizationIdentifier>>;
using LogoutAnswer = Once<CVXStatusInfo>;

// Counts the requests of one type code that enter the request channel.
class RequestCounter : public CVXRequestInterceptor {
public:
    explicit RequestCounter(int64_t typeCode) : typeCode_(typeCode) {}
    bool acceptRequest(const CVXRequestPtr& request) override {
        if (request->typeCode() == typeCode_) {
            ++count;
        }
        return false;
    }
    std::atomic<int> count{0};

private:
    int64_t typeCode_;
};

}  // namespace moduletests
