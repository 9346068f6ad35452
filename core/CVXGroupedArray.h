#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

// The answer of a three-way comparison function.
enum class CVXComparisonResult { Ascending = -1, Same = 0, Descending = 1 };

// Objects kept in keyed sections (a friend list by first letter, a member list
// by role), as a sectioned table asks for them. Sections appear in the order
// their keys were first added until performSort() orders them with the
// section comparator. Questions about a section key or position that does not
// exist answer nothing, an empty list or 0. Not locked: one queue at a time.
template <class Section, class Object>
class CVXGroupedArray {
public:
    using SectionComparator =
        std::function<CVXComparisonResult(const Section& a, const Section& b)>;
    using ObjectComparator = std::function<CVXComparisonResult(const Object& a, const Object& b)>;

    // The position answered for a section key that is not present.
    static constexpr size_t kNotFound = static_cast<size_t>(INT64_MAX);

    CVXGroupedArray() = default;
    CVXGroupedArray(SectionComparator sectionComparator, ObjectComparator objectComparator)
        : sectionComparator_(std::move(sectionComparator)),
          objectComparator_(std::move(objectComparator)) {}

    void addObject(Object object, const Section& section) {
        p_sectionFor(section).objects.push_back(std::move(object));
    }
    void addObjects(const std::vector<Object>& objects, const Section& section) {
        auto& entry = p_sectionFor(section);
        entry.objects.insert(entry.objects.end(), objects.begin(), objects.end());
    }
    // Removes every object equal to `object`; the section stays, even empty.
    void removeObject(const Object& object, const Section& section) {
        auto it = sectionIndexer_.find(section);
        if (it == sectionIndexer_.end()) {
            return;
        }
        auto& objects = innerArray_[it->second].objects;
        objects.erase(std::remove(objects.begin(), objects.end(), object), objects.end());
    }
    void removeSection(const Section& section) {
        auto it = sectionIndexer_.find(section);
        if (it == sectionIndexer_.end()) {
            return;
        }
        innerArray_.erase(innerArray_.begin() + static_cast<std::ptrdiff_t>(it->second));
        p_reindex();
    }
    // Empties every section; the sections and their positions stay.
    void removeAllObjects() {
        for (auto& entry : innerArray_) {
            entry.objects.clear();
        }
    }
    void removeAllSections() {
        innerArray_.clear();
        sectionIndexer_.clear();
    }

    // Sorts the objects of every section, then the sections by key, with the
    // comparators given (each step only when its comparator was given). Items
    // that compare the same may end in either order.
    void performSort() {
        if (objectComparator_) {
            for (auto& entry : innerArray_) {
                std::stable_sort(entry.objects.begin(), entry.objects.end(),
                                 [this](const Object& a, const Object& b) {
                                     return objectComparator_(a, b) ==
                                            CVXComparisonResult::Ascending;
                                 });
            }
        }
        if (sectionComparator_) {
            std::stable_sort(
                innerArray_.begin(), innerArray_.end(), [this](const Entry& a, const Entry& b) {
                    return sectionComparator_(a.key, b.key) == CVXComparisonResult::Ascending;
                });
            p_reindex();
        }
    }

    std::optional<Object> objectAtSectionIndex(size_t sectionIndex, size_t row) const {
        const auto* objects = objectsAtSectionIndex(sectionIndex);
        if (!objects || row >= objects->size()) {
            return std::nullopt;
        }
        return (*objects)[row];
    }
    std::optional<Object> objectAtSection(const Section& section, size_t row) const {
        return objectAtSectionIndex(sectionIndexForSection(section), row);
    }
    // At most `count` objects from `row` on; fewer when the section ends first.
    std::vector<Object> objectsAtSectionIndex(size_t sectionIndex, size_t row, size_t count) const {
        const auto* objects = objectsAtSectionIndex(sectionIndex);
        if (!objects || row >= objects->size()) {
            return {};
        }
        size_t end = row + std::min(count, objects->size() - row);
        return std::vector<Object>(objects->begin() + static_cast<std::ptrdiff_t>(row),
                                   objects->begin() + static_cast<std::ptrdiff_t>(end));
    }
    // The section's own list (changes reach the array); null for a position
    // that is not below sectionCount().
    std::vector<Object>* objectsAtSectionIndex(size_t sectionIndex) {
        return sectionIndex < innerArray_.size() ? &innerArray_[sectionIndex].objects : nullptr;
    }
    const std::vector<Object>* objectsAtSectionIndex(size_t sectionIndex) const {
        return sectionIndex < innerArray_.size() ? &innerArray_[sectionIndex].objects : nullptr;
    }

    std::vector<Object> allObjects() const {
        std::vector<Object> all;
        all.reserve(objectCount());
        for (const auto& entry : innerArray_) {
            all.insert(all.end(), entry.objects.begin(), entry.objects.end());
        }
        return all;
    }
    std::vector<Section> allSections() const {
        std::vector<Section> keys;
        keys.reserve(innerArray_.size());
        for (const auto& entry : innerArray_) {
            keys.push_back(entry.key);
        }
        return keys;
    }

    // The section's position, or kNotFound.
    size_t sectionIndexForSection(const Section& section) const {
        auto it = sectionIndexer_.find(section);
        return it == sectionIndexer_.end() ? kNotFound : it->second;
    }
    std::optional<Section> sectionFromSectionIndex(size_t sectionIndex) const {
        if (sectionIndex >= innerArray_.size()) {
            return std::nullopt;
        }
        return innerArray_[sectionIndex].key;
    }
    size_t numberOfObjectsInSectionIndex(size_t sectionIndex) const {
        const auto* objects = objectsAtSectionIndex(sectionIndex);
        return objects ? objects->size() : 0;
    }
    size_t numberOfObjectsInSection(const Section& section) const {
        return numberOfObjectsInSectionIndex(sectionIndexForSection(section));
    }
    size_t sectionCount() const { return innerArray_.size(); }
    size_t objectCount() const {
        size_t count = 0;
        for (const auto& entry : innerArray_) {
            count += entry.objects.size();
        }
        return count;
    }

private:
    struct Entry {
        Section key;
        std::vector<Object> objects;
    };

    Entry& p_sectionFor(const Section& section) {
        auto [it, inserted] = sectionIndexer_.try_emplace(section, innerArray_.size());
        if (inserted) {
            innerArray_.push_back(Entry{section, {}});
        }
        return innerArray_[it->second];
    }
    void p_reindex() {
        sectionIndexer_.clear();
        for (size_t i = 0; i < innerArray_.size(); ++i) {
            sectionIndexer_.emplace(innerArray_[i].key, i);
        }
    }

    SectionComparator sectionComparator_;
    ObjectComparator objectComparator_;
    std::map<Section, size_t> sectionIndexer_;
    std::vector<Entry> innerArray_;
};
