/*
 * Delivers each posted notice to the observers whose name matches, in the order they were added.
 * post() copies the matching entries under the lock and calls or queues them afterwards, so a
 * removal affects later posts, while an observer already copied still gets the current notice.
 */
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>

namespace platform::foundation {

NotificationCenter& NotificationCenter::defaultCenter() {
    static auto* center = new NotificationCenter();  // outlives static destruction
    return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(std::string name, Observer observer,
                                                          dispatch::QueuePtr queue) {
    if (!observer) {
        // Tokens start at 1, so 0 means nothing was registered.
        return 0;
    }
    std::lock_guard lock(mutex_);
    Token token = nextToken_++;
    // The shared pointer lets post() copy entries without copying the function, and keeps it alive
    // if it is removed meanwhile.
    entries_.push_back(Entry{token, std::move(name),
                             std::make_shared<const Observer>(std::move(observer)),
                             std::move(queue)});
    return token;
}

void NotificationCenter::removeObserver(Token token) {
    std::lock_guard lock(mutex_);
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [token](const Entry& e) { return e.token == token; }),
                   entries_.end());
}

void NotificationCenter::post(const std::string& name, CVXValue object, CVXValue userInfo) {
    std::vector<Entry> matching;
    {
        std::lock_guard lock(mutex_);
        for (const auto& e : entries_) {
            if (e.name.empty() || e.name == name) {
                matching.push_back(e);
            }
        }
    }
    // Observers run outside the lock: they may add or remove observers.
    Notification note{name, std::move(object), std::move(userInfo)};
    for (const auto& e : matching) {
        if (e.queue) {
            // The block owns its observer and notice, since the locals may be gone when it runs.
            e.queue->async([observer = e.observer, note] { (*observer)(note); });
        } else {
            (*e.observer)(note);
        }
    }
}

}  // namespace platform::foundation
