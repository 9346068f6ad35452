/*
 * Decides which assets the picker takes, in two separate steps. The kind becomes a library filter
 * in assetsFilter(), while isSizeMatch() tests one size through the gate, then each predicate's
 * dimensions, then the comparator. Passing the first says nothing about the second, so a caller
 * with size predicates needs both.
 */
#include "ui/photos/LXFilter.h"

#include <algorithm>

bool LXSizeComparator::compareSizeToSizeWithEquality(Size a, Size b, int equality) {
    switch (equality) {
        case 0:
            return isSizeNotEqualTo(a, b);
        case 1:
            return isSizeEqualTo(a, b);
        case 2:
            return isSizeGreaterThan(a, b, false);
        case 3:
            return isSizeGreaterThan(a, b, true);
        case 4:
            return isSizeLessThan(a, b, false);
        case 5:
            return isSizeLessThan(a, b, true);
        default:
            return false;
    }
}

bool LXSizeComparator::isSizeEqualTo(Size a, Size b) {
    return a.width == b.width && a.height == b.height;
}

// One differing side is enough: 100 x 50 and 100 x 60 are not equal.
bool LXSizeComparator::isSizeNotEqualTo(Size a, Size b) {
    return !isSizeEqualTo(a, b);
}

// With equality off, both sides must be strictly larger: 200 x 100 against 100 x 100 fails on the
// height, but passes with canBeEqual.
bool LXSizeComparator::isSizeGreaterThan(Size a, Size b, bool canBeEqual) {
    return canBeEqual ? a.width >= b.width && a.height >= b.height
                      : a.width > b.width && a.height > b.height;
}

bool LXSizeComparator::isSizeLessThan(Size a, Size b, bool canBeEqual) {
    return canBeEqual ? a.width <= b.width && a.height <= b.height
                      : a.width < b.width && a.height < b.height;
}

bool LXSizePredicate::isSizeMatch(Size size) const {
    // The tested size goes on the left, so code 2 asks whether it is greater than a listed one. An
    // empty list matches nothing.
    return std::any_of(dimensions_.begin(), dimensions_.end(), [&](Size d) {
        return LXSizeComparator::compareSizeToSizeWithEquality(size, d, type_);
    });
}

bool LXFilter::isSizeMatch(Size size) const {
    // No list at all means no size condition, unlike an empty list, which still goes through the
    // gate.
    if (!predicates_) {
        return true;
    }
    const auto& list = *predicates_;
    auto match = [&](const LXSizePredicate& p) { return p.isSizeMatch(size); };
    switch (gate_) {
        case 0:
            return std::any_of(list.begin(), list.end(), match);
        case 1:
            return std::all_of(list.begin(), list.end(), match);
        default:
            return false;
    }
}

std::optional<platform::device::AssetsFilter> LXFilter::assetsFilter() const {
    using platform::device::AssetsFilter;
    switch (type_) {
        case 0:
            return AssetsFilter::AllPhotos;
        case 1:
            return AssetsFilter::AllVideos;
        case 2:
            return AssetsFilter::AllAssets;
        default:
            return std::nullopt;
    }
}
