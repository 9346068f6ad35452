#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

// A list that fills itself page by page from a fetch function, at its tail or
// at its head (the call history reads pages of 20 this way). A page shorter
// than asked for marks the end of the data; noticing it is the caller's part.
// Not locked: one queue at a time.
template <class T>
class CVXFetchableArray {
public:
    // Given the array's current count as the start and the page size; answers
    // the page, or nothing.
    using Fetcher = std::function<std::optional<std::vector<T>>(size_t start, size_t count)>;

    explicit CVXFetchableArray(Fetcher fetcher) : fetcher_(std::move(fetcher)) {}

    // Appends the fetched objects in order; answers how many came.
    size_t fetchNextToTailWithCount(size_t count) {
        auto page = p_fetch(count);
        innerArray_.insert(innerArray_.end(), page.begin(), page.end());
        return page.size();
    }
    // Puts each fetched object in front in turn, so the page ends up at the
    // head in reverse order (a, b, c gives c, b, a, ...); answers how many came.
    size_t fetchNextToHeaderWithCount(size_t count) {
        auto page = p_fetch(count);
        innerArray_.insert(innerArray_.begin(), page.rbegin(), page.rend());
        return page.size();
    }

    // List operations. Positions out of range change nothing and answer
    // false or nothing.
    bool insertObject(T object, size_t index) {
        if (index > innerArray_.size()) {
            return false;
        }
        innerArray_.insert(innerArray_.begin() + static_cast<std::ptrdiff_t>(index),
                           std::move(object));
        return true;
    }
    bool removeObjectAtIndex(size_t index) {
        if (index >= innerArray_.size()) {
            return false;
        }
        innerArray_.erase(innerArray_.begin() + static_cast<std::ptrdiff_t>(index));
        return true;
    }
    void addObject(T object) { innerArray_.push_back(std::move(object)); }
    bool removeLastObject() {
        if (innerArray_.empty()) {
            return false;
        }
        innerArray_.pop_back();
        return true;
    }
    bool replaceObjectAtIndex(size_t index, T object) {
        if (index >= innerArray_.size()) {
            return false;
        }
        innerArray_[index] = std::move(object);
        return true;
    }
    size_t count() const { return innerArray_.size(); }
    std::optional<T> objectAtIndex(size_t index) const {
        if (index >= innerArray_.size()) {
            return std::nullopt;
        }
        return innerArray_[index];
    }
    typename std::vector<T>::const_iterator begin() const { return innerArray_.begin(); }
    typename std::vector<T>::const_iterator end() const { return innerArray_.end(); }

private:
    std::vector<T> p_fetch(size_t count) {
        if (!fetcher_) {
            return {};
        }
        auto page = fetcher_(innerArray_.size(), count);
        return page ? std::move(*page) : std::vector<T>{};
    }

    Fetcher fetcher_;
    std::vector<T> innerArray_;
};
