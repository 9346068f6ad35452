// The cells of a list: those in view, by index path, and those kept for
// reuse, by reuse identifier, with the factories registered for each
// identifier. Shared by the table and collection views. Main queue only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/uikit/IndexPath.h"

namespace platform::uikit {

template <class Cell>
class ReusePool {
public:
    using Factory = std::function<std::shared_ptr<Cell>(const std::string& reuseIdentifier)>;

    void registerFactory(const std::string& identifier, Factory factory) {
        factories_[identifier] = std::move(factory);
    }
    bool isRegistered(const std::string& identifier) const {
        return factories_.count(identifier) > 0;
    }
    void put(const std::shared_ptr<Cell>& cell, const std::string& identifier) {
        if (!identifier.empty()) {
            free_[identifier].push_back(cell);
        }
    }
    // A kept cell, made ready for reuse; else a new one from the factory
    // when `make` is set; else null.
    std::shared_ptr<Cell> take(const std::string& identifier, bool make) {
        auto it = free_.find(identifier);
        if (it != free_.end() && !it->second.empty()) {
            auto cell = it->second.back();
            it->second.pop_back();
            cell->prepareForReuse();
            return cell;
        }
        if (!make) {
            return nullptr;
        }
        auto f = factories_.find(identifier);
        return f == factories_.end() || !f->second ? nullptr : f->second(identifier);
    }
    size_t size() const {
        size_t n = 0;
        for (const auto& [id, cells] : free_) {
            n += cells.size();
        }
        return n;
    }
    void clear() { free_.clear(); }

private:
    std::map<std::string, Factory> factories_;
    std::map<std::string, std::vector<std::shared_ptr<Cell>>> free_;
};

template <class Cell>
class VisibleCells {
public:
    using Map = std::map<IndexPath, std::shared_ptr<Cell>>;
    std::shared_ptr<Cell> at(const IndexPath& ip) const {
        auto it = map_.find(ip);
        return it == map_.end() ? nullptr : it->second;
    }
    std::optional<IndexPath> pathOf(const Cell* cell) const {
        for (const auto& [ip, c] : map_) {
            if (c.get() == cell) {
                return ip;
            }
        }
        return std::nullopt;
    }
    std::vector<std::shared_ptr<Cell>> cells() const {
        std::vector<std::shared_ptr<Cell>> out;
        for (const auto& [ip, c] : map_) {
            out.push_back(c);
        }
        return out;
    }
    std::vector<IndexPath> paths() const {
        std::vector<IndexPath> out;
        for (const auto& [ip, c] : map_) {
            out.push_back(ip);
        }
        return out;
    }
    Map& map() { return map_; }
    const Map& map() const { return map_; }

private:
    Map map_;
};

// Selection: `mark(ip, on)` shows the state on the row's cell (when it has
// one); `tell(ip, on)` tells the delegate.
using SelectionHook = std::function<void(const IndexPath&, bool selected)>;

// A person's tap on a row or item the delegate accepted: in a multiple
// selection a selected one is deselected; otherwise the others are first.
inline void tapSelection(std::set<IndexPath>& selected, const IndexPath& ip, bool multiple,
                         const SelectionHook& mark, const SelectionHook& tell) {
    if (multiple && selected.count(ip)) {
        selected.erase(ip);
        mark(ip, false);
        tell(ip, false);
        return;
    }
    if (!multiple) {
        for (const auto& old : std::set(selected)) {
            if (old != ip) {
                selected.erase(old);
                mark(old, false);
                tell(old, false);
            }
        }
    }
    selected.insert(ip);
    mark(ip, true);
    tell(ip, true);
}

// A selection made in code, which tells nobody: none clears it, and a single
// selection keeps only the new one.
inline void codeSelection(std::set<IndexPath>& selected, const std::optional<IndexPath>& ip,
                          bool valid, bool multiple, const SelectionHook& mark) {
    if (!multiple || !ip) {
        for (const auto& old : std::set(selected)) {
            selected.erase(old);
            mark(old, false);
        }
    }
    if (ip && valid) {
        selected.insert(*ip);
        mark(*ip, true);
    }
}

}  // namespace platform::uikit
