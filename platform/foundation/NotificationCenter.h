// The in-process notification centre: named notices with a sender and a
// user-info value, for what only the user interface and the SIP layer hear.
// Thread-safe; observers run on the poster's thread or on the queue they gave.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dispatch/Queue.h"
#include "value/CVXValue.h"

namespace platform::foundation {

struct Notification {
    std::string name;
    CVXValue object;    // the sender, if any
    CVXValue userInfo;  // a map, or null
};

class NotificationCenter {
public:
    using Observer = std::function<void(const Notification&)>;
    using Token = uint64_t;

    static NotificationCenter& defaultCenter();

    // Observes notices of `name` (every notice when empty). Without a queue the
    // observer runs synchronously inside post(); with one, asynchronously there.
    Token addObserver(std::string name, Observer observer, dispatch::QueuePtr queue = nullptr);
    void removeObserver(Token token);
    void post(const std::string& name, CVXValue object = {}, CVXValue userInfo = {});

private:
    struct Entry {
        Token token;
        std::string name;
        std::shared_ptr<const Observer> observer;
        dispatch::QueuePtr queue;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
    Token nextToken_ = 1;
};

// What one object observes on the default center: every observation ends
// with removeAll() or when the set goes with its owner.
class ObserverSet {
public:
    ObserverSet() = default;
    ObserverSet(const ObserverSet&) = delete;
    ObserverSet& operator=(const ObserverSet&) = delete;
    ~ObserverSet() { removeAll(); }

    void observe(std::string name, NotificationCenter::Observer observer) {
        tokens_.push_back(
            NotificationCenter::defaultCenter().addObserver(std::move(name), std::move(observer)));
    }
    bool empty() const { return tokens_.empty(); }
    void removeAll() {
        for (auto token : tokens_) {
            NotificationCenter::defaultCenter().removeObserver(token);
        }
        tokens_.clear();
    }

private:
    std::vector<NotificationCenter::Token> tokens_;
};

}  // namespace platform::foundation
