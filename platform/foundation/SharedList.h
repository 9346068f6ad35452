// A list read far more often than it changes (delegates, interceptors): a
// reader takes a reference to the current list, which never changes in
// place; a change makes a new list and puts it in the old one's stead.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

namespace platform::foundation {

template <class T>
class SharedList {
public:
    using List = std::vector<T>;

    std::shared_ptr<const List> current() const {
        std::lock_guard lock(mutex_);
        return list_;
    }
    // `change` edits a copy of the current list, which then becomes current.
    template <class Change>
    void change(Change&& change) {
        std::lock_guard lock(mutex_);
        auto next = std::make_shared<List>(*list_);
        change(*next);
        list_ = std::move(next);
    }

private:
    mutable std::mutex mutex_;  // guards the pointer only
    std::shared_ptr<const List> list_ = std::make_shared<const List>();
};

}  // namespace platform::foundation
