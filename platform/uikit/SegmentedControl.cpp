/*
 * Keeps a row of equal-width segments as parallel lists of titles, images and enabled flags, with
 * one selected index beside them. Inserting or removing a segment changes the lists together and
 * shifts the index so that it stays on the same segment. When a touch ends, endTracking asks
 * segmentAtPoint which segment lies under it, stores the selection and sends value-changed;
 * setSelectedSegmentIndex stores without sending.
 */
#include "platform/uikit/SegmentedControl.h"

#include <algorithm>

#include "platform/graphics/Path.h"
#include "platform/graphics/TextLayout.h"

namespace platform::uikit {

using graphics::Path;

std::shared_ptr<SegmentedControl> SegmentedControl::withItems(std::vector<std::string> titles) {
    // Each title gets 60 points of width, so three titles make a control of 180 by 29.
    auto control = std::make_shared<SegmentedControl>(Rect{0, 0, 60.0 * double(titles.size()), 29});
    for (size_t i = 0; i < titles.size(); ++i) {
        control->insertSegmentWithTitle(titles[i], i);
    }
    return control;
}

SegmentedControl::SegmentedControl(const Rect& frame) : Control(frame) {
    setBackgroundColor(std::nullopt);
}

void SegmentedControl::insertSegmentWithTitle(const std::string& title, size_t index) {
    // An index past the end appends: with three segments, 10 becomes 3.
    index = std::min(index, titles_.size());
    titles_.insert(titles_.begin() + static_cast<long>(index), title);
    images_.insert(images_.begin() + static_cast<long>(index), nullptr);
    enabled_.insert(enabled_.begin() + static_cast<long>(index), true);
    // With segment 1 selected, inserting at 0 or 1 moves the selection to 2, and inserting at 2
    // leaves it. kNoSegment is -1, below every index, so no selection stays no selection.
    if (selected_ >= static_cast<int>(index)) {
        ++selected_;
    }
    setNeedsDisplay();
}

void SegmentedControl::removeSegmentAtIndex(size_t index) {
    if (index >= titles_.size()) {
        return;
    }
    titles_.erase(titles_.begin() + static_cast<long>(index));
    images_.erase(images_.begin() + static_cast<long>(index));
    enabled_.erase(enabled_.begin() + static_cast<long>(index));
    // Removing the selected segment clears the selection rather than passing it to a neighbour.
    // Removing an earlier one shifts it: selected 2 becomes 1 when segment 0 goes.
    if (selected_ == static_cast<int>(index)) {
        selected_ = kNoSegment;
    } else if (selected_ > static_cast<int>(index)) {
        --selected_;
    }
    setNeedsDisplay();
}

void SegmentedControl::removeAllSegments() {
    titles_.clear();
    images_.clear();
    enabled_.clear();
    selected_ = kNoSegment;
    setNeedsDisplay();
}

std::string SegmentedControl::titleForSegmentAtIndex(size_t index) const {
    return index < titles_.size() ? titles_[index] : std::string();
}

void SegmentedControl::setTitle(const std::string& title, size_t index) {
    if (index < titles_.size()) {
        titles_[index] = title;
        setNeedsDisplay();
    }
}

void SegmentedControl::setImage(std::shared_ptr<graphics::Image> image, size_t index) {
    if (index < images_.size()) {
        images_[index] = std::move(image);
        setNeedsDisplay();
    }
}

bool SegmentedControl::isEnabledForSegmentAtIndex(size_t index) const {
    return index < enabled_.size() && enabled_[index];
}

void SegmentedControl::setEnabled(bool enabled, size_t index) {
    if (index < enabled_.size()) {
        enabled_[index] = enabled;
    }
}

void SegmentedControl::setSelectedSegmentIndex(int index) {
    // An index outside the row, negative or too large, clears the selection.
    selected_ = index >= 0 && index < static_cast<int>(titles_.size()) ? index : kNoSegment;
    setNeedsDisplay();
}

// Replaces the whole look of that state, so an attribute left unset here drops the one set before.
// A state other than exactly Selected goes to the normal look.
void SegmentedControl::setTitleTextAttributes(SegmentTitleAttributes attributes,
                                              ControlState state) {
    (state == ControlStateSelected ? selectedTitle_ : normalTitle_) = std::move(attributes);
    setNeedsDisplay();
}

SegmentTitleAttributes SegmentedControl::titleTextAttributesForState(ControlState state) const {
    return state == ControlStateSelected ? selectedTitle_ : normalTitle_;
}

int SegmentedControl::segmentAtPoint(Point p) const {
    // The test for no segments also keeps the width below from being divided by zero.
    if (titles_.empty() || !bounds().contains(p)) {
        return kNoSegment;
    }
    double w = bounds().size.width / double(titles_.size());
    // At a width of 180 with three segments, x = 130 gives 130 / 60, so segment 2. The clamp keeps
    // a quotient rounded up to 3 at the right edge from naming a segment that does not exist.
    return std::clamp(static_cast<int>((p.x - bounds().origin.x) / w), 0,
                      static_cast<int>(titles_.size()) - 1);
}

void SegmentedControl::endTracking(const Touch* touch, const Event&) {
    if (!touch) {
        return;
    }
    int segment = segmentAtPoint(touch->locationInView(this));
    if (segment == kNoSegment || !enabled_[size_t(segment)]) {
        return;
    }
    // Must be worked out before selected_ is overwritten. A tap on the segment already selected
    // then sends nothing, while a momentary control sends on each accepted tap.
    bool changed = segment != selected_;
    selected_ = momentary_ ? kNoSegment : segment;
    if (changed || momentary_) {
        sendActionsForControlEvents(ControlEventValueChanged);
    }
    setNeedsDisplay();
}

void SegmentedControl::draw(graphics::Context& context, const Rect& rect) {
    if (titles_.empty()) {
        return;
    }
    Color tint = tintColor();
    double w = rect.size.width / double(titles_.size());
    for (size_t i = 0; i < titles_.size(); ++i) {
        Rect seg{rect.origin.x + w * double(i), rect.origin.y, w, rect.size.height};
        bool on = static_cast<int>(i) == selected_;
        if (on) {
            context.setFillColor(tint);
            context.fillRect(seg);
        }
        graphics::TextAttributes a;
        const SegmentTitleAttributes& own = on ? selectedTitle_ : normalTitle_;
        // The selected title's font falls back to the normal title's, then to the system font at
        // 13 points.
        a.font =
            own.font.value_or(normalTitle_.font.value_or(graphics::Font::systemFontOfSize(13)));
        a.alignment = graphics::TextAlignment::Center;
        a.numberOfLines = 1;
        a.color = own.color.value_or(on ? Color::whiteColor() : normalTitle_.color.value_or(tint));
        graphics::TextLayout layout(titles_[i], a, seg.size.width);
        layout.draw(context, {seg.origin.x, seg.midY() - layout.size().height / 2});
    }
    context.setStrokeColor(tint);
    context.setLineWidth(1);
    // A stroke lies half on each side of its path, so the half-point inset keeps the 1-point
    // outline inside rect.
    context.stroke(Path::roundedRect(rect.insetBy(0.5, 0.5), 4));
    // Starts at 1 because a divider stands at the left edge of each segment but the first: at 60
    // and 120 for three segments across 180.
    for (size_t i = 1; i < titles_.size(); ++i) {
        context.fillRect({rect.origin.x + w * double(i), rect.origin.y, 1, rect.size.height});
    }
}

}  // namespace platform::uikit
