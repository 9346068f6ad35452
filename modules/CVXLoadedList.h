#pragma once

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// A module's copy of a stored list: read from the store on first use, then
// changed in step with the store. Changes made before the first read leave
// it unread, so that read finds them in the store. Not locked: it belongs to
// its module's queue.
template <class T>
class CVXLoadedList {
public:
    using Items = std::vector<std::shared_ptr<T>>;

    // The items once read; null before.
    Items* items() { return items_ ? &*items_ : nullptr; }
    void set(Items items) { items_ = std::move(items); }
    void reset() { items_.reset(); }

    // A copy of the items, read first by `load` (which calls set and
    // answers whether it could); empty when it could not.
    template <class Load>
    Items copy(Load&& load) {
        if (!items_ && !load()) {
            return {};
        }
        return items_ ? *items_ : Items{};
    }

    // Appends the item unless an equal one is listed; false when one is.
    bool addUnique(const std::shared_ptr<T>& item) {
        if (items_) {
            if (std::any_of(items_->begin(), items_->end(), same(item))) {
                return false;
            }
            items_->push_back(item);
        }
        return true;
    }
    // Removes the first item `matches` picks; false when a read list has none.
    template <class Matches>
    bool removeFirst(Matches&& matches) {
        if (items_) {
            auto it = std::find_if(items_->begin(), items_->end(), matches);
            if (it == items_->end()) {
                return false;
            }
            items_->erase(it);
        }
        return true;
    }
    bool removeEqual(const std::shared_ptr<T>& item) { return removeFirst(same(item)); }
    // Puts the item first, in place of every item `matches` picks.
    template <class Matches>
    void putFirst(const std::shared_ptr<T>& item, Matches&& matches) {
        if (items_) {
            std::erase_if(*items_, matches);
            items_->insert(items_->begin(), item);
        }
    }

private:
    static auto same(const std::shared_ptr<T>& item) {
        return [&item](const std::shared_ptr<T>& other) { return other && *other == *item; };
    }

    std::optional<Items> items_;
};
