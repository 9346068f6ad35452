/*
 * Keeps a current page within the page count and draws one dot per page. Setting the page from
 * code only redraws, while a tap that changes it also sends value-changed.
 */
#include "platform/uikit/PageControl.h"

#include <algorithm>

#include "platform/graphics/Path.h"

namespace platform::uikit {

PageControl::PageControl(const Rect& frame) : Control(frame) {
    setBackgroundColor(std::nullopt);
}

void PageControl::setNumberOfPages(int n) {
    pages_ = std::max(0, n);
    // Lowering the count pulls the current page back to the last one; with no pages it rests at 0.
    current_ = std::clamp(current_, 0, std::max(0, pages_ - 1));
    setNeedsDisplay();
}

void PageControl::setCurrentPage(int page) {
    current_ = std::clamp(page, 0, std::max(0, pages_ - 1));
    setNeedsDisplay();
}

void PageControl::endTracking(const Touch* touch, const Event&) {
    if (!touch || pages_ <= 1) {
        return;
    }
    Point p = touch->locationInView(this);
    int next = p.x >= bounds().midX() ? current_ + 1 : current_ - 1;
    if (next < 0 || next >= pages_) {
        return;
    }
    current_ = next;
    setNeedsDisplay();
    sendActionsForControlEvents(ControlEventValueChanged);
}

void PageControl::draw(graphics::Context& context, const Rect& rect) {
    if (pages_ == 0 || (hidesForSingle_ && pages_ == 1)) {
        return;
    }
    // Dots are 7 wide and start 16 apart, so the last gap of 9 is dropped: three pages take 16 * 3
    // - 9 = 39.
    double total = 16.0 * pages_ - 9;
    double x = rect.midX() - total / 2;
    for (int i = 0; i < pages_; ++i) {
        context.setFillColor(i == current_ ? currentColor_.value_or(Color::whiteColor())
                                           : dotColor_.value_or(Color::white(1, 0.3)));
        context.fill(graphics::Path::ellipse({x + 16.0 * i, rect.midY() - 3.5, 7, 7}));
    }
}

}  // namespace platform::uikit
