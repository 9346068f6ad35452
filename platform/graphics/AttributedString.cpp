#include "platform/graphics/AttributedString.h"

namespace platform::graphics {

void AttributedString::append(const AttributedString& other) {
    size_t shift = length();
    text_ += other.text_;
    for (Run run : other.runs_) {
        run.range.location += shift;
        runs_.push_back(run);
    }
}

std::optional<Color> AttributedString::colorAt(size_t offset) const {
    std::optional<Color> found;
    for (const auto& run : runs_) {
        if (run.color && offset >= run.range.location && offset < run.range.end()) {
            found = run.color;
        }
    }
    return found;
}

}  // namespace platform::graphics
