// Dots for the pages of a paged view: a tap on the right half moves to the
// next page, on the left half to the previous one, and sends value-changed.
// Main queue only.
#pragma once

#include <optional>

#include "platform/uikit/Control.h"

namespace platform::uikit {

class PageControl : public Control {
public:
    static std::shared_ptr<PageControl> create(const Rect& frame = {}) {
        return std::make_shared<PageControl>(frame);
    }
    explicit PageControl(const Rect& frame = {});

    int numberOfPages() const { return pages_; }
    void setNumberOfPages(int n);
    int currentPage() const { return current_; }
    void setCurrentPage(int page);
    bool hidesForSinglePage() const { return hidesForSingle_; }
    void setHidesForSinglePage(bool h) { hidesForSingle_ = h; }
    std::optional<Color> pageIndicatorTintColor() const { return dotColor_; }
    void setPageIndicatorTintColor(std::optional<Color> c) {
        dotColor_ = c;
        setNeedsDisplay();
    }
    std::optional<Color> currentPageIndicatorTintColor() const { return currentColor_; }
    void setCurrentPageIndicatorTintColor(std::optional<Color> c) {
        currentColor_ = c;
        setNeedsDisplay();
    }
    Size sizeForNumberOfPages(int n) const { return {n > 0 ? 16.0 * n - 9 + 14 : 0, 37}; }

    void draw(graphics::Context& context, const Rect& rect) override;

protected:
    void endTracking(const Touch* touch, const Event& event) override;

private:
    int pages_ = 0;
    int current_ = 0;
    bool hidesForSingle_ = false;
    std::optional<Color> dotColor_, currentColor_;
};

}  // namespace platform::uikit
