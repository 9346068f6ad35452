// The cells a list keeps for reuse, by reuse identifier, and the factories
// registered for each identifier. Shared by the table and collection views.
// Main queue only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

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

}  // namespace platform::uikit
