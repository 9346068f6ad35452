/*
 * Joins attributed strings, keeps inline boxes sorted by location and looks up colours, all in
 * UTF-16 offsets.
 */
#include "platform/graphics/AttributedString.h"

#include <algorithm>

namespace platform::graphics {

void AttributedString::append(const AttributedString& other) {
    // Taken before the text grows: appending to "ab" moves a run at 0 to 2.
    size_t shift = length();
    text_ += other.text_;
    for (Run run : other.runs_) {
        run.range.location += shift;
        runs_.push_back(run);
    }
    for (InlineBox box : other.boxes_) {
        box.location += shift;
        boxes_.push_back(std::move(box));
    }
}

void AttributedString::addInlineBox(InlineBox box) {
    // The first box at or after the location: either the one to replace or the place to insert
    // before.
    auto at =
        std::lower_bound(boxes_.begin(), boxes_.end(), box.location,
                         [](const InlineBox& b, size_t location) { return b.location < location; });
    if (at != boxes_.end() && at->location == box.location) {
        *at = std::move(box);
    } else {
        boxes_.insert(at, std::move(box));
    }
}

std::optional<Color> AttributedString::colorAt(size_t offset) const {
    std::optional<Color> found;
    // No early exit, since later runs win; a font-only run leaves the colour found so far.
    for (const auto& run : runs_) {
        if (run.color && offset >= run.range.location && offset < run.range.end()) {
            found = run.color;
        }
    }
    return found;
}

}  // namespace platform::graphics
