// What the photo picker asks of the library: the kind of assets (photos,
// videos, all) and, optionally, size predicates on an asset's pixel size
// combined by a gate (any or every). A size comparison needs both sides to
// hold, so a size wider but lower than another is neither greater nor less.
// Immutable values; any thread.
#pragma once

#include <optional>
#include <vector>

#include "platform/device/PhotoLibrary.h"
#include "platform/graphics/Geometry.h"

// Equality codes: 0 differ, 1 equal, 2 greater, 3 greater or equal, 4 less,
// 5 less or equal; any other code never matches.
struct LXSizeComparator {
    using Size = platform::graphics::Size;
    static bool compareSizeToSizeWithEquality(Size a, Size b, int equality);
    static bool isSizeEqualTo(Size a, Size b);
    static bool isSizeNotEqualTo(Size a, Size b);
    static bool isSizeGreaterThan(Size a, Size b, bool canBeEqual = false);
    static bool isSizeGreaterThanOrEqualTo(Size a, Size b) { return isSizeGreaterThan(a, b, true); }
    static bool isSizeLessThan(Size a, Size b, bool canBeEqual = false);
    static bool isSizeLessThanOrEqualTo(Size a, Size b) { return isSizeLessThan(a, b, true); }
};

// Matches an asset's size (first) against any of its dimensions (second).
class LXSizePredicate {
public:
    using Size = platform::graphics::Size;
    LXSizePredicate(std::vector<Size> dimensions, int type)
        : dimensions_(std::move(dimensions)), type_(type) {}
    static LXSizePredicate matchSizes(std::vector<Size> sizes) { return {std::move(sizes), 1}; }
    static LXSizePredicate matchSize(Size size) { return {{size}, 1}; }
    static LXSizePredicate matchSizeLessThan(Size size, bool orEqual) {
        return {{size}, orEqual ? 5 : 4};
    }
    static LXSizePredicate matchSizeGreaterThan(Size size, bool orEqual) {
        return {{size}, orEqual ? 3 : 2};
    }
    const std::vector<Size>& dimensions() const { return dimensions_; }
    int type() const { return type_; }
    bool isSizeMatch(Size size) const;

private:
    std::vector<Size> dimensions_;
    int type_;
};

class LXFilter {
public:
    using Size = platform::graphics::Size;
    // Kinds: 0 photos, 1 videos, 2 all assets. Gates: 0 any, 1 every.
    LXFilter(int type, std::optional<std::vector<LXSizePredicate>> predicates, int logicGateType)
        : type_(type), predicates_(std::move(predicates)), gate_(logicGateType) {}
    static LXFilter filterWithType(int type) { return {type, std::nullopt, 0}; }
    static LXFilter filterWithType(int type, LXSizePredicate predicate) {
        return {type, std::vector<LXSizePredicate>{std::move(predicate)}, 0};
    }

    int filterType() const { return type_; }
    const std::optional<std::vector<LXSizePredicate>>& predicates() const { return predicates_; }
    int logicGateType() const { return gate_; }
    // Every size without predicates; otherwise by the gate (an empty list
    // passes nothing under "any" and everything under "every").
    bool isSizeMatch(Size size) const;
    // The library's filter for the kind; none for an unknown kind.
    std::optional<platform::device::AssetsFilter> assetsFilter() const;

private:
    int type_;
    std::optional<std::vector<LXSizePredicate>> predicates_;
    int gate_;
};
