// What a screen shows in the navigation bar while it is on top: a title or a
// title view, the left and right items, the back item and whether the back
// button hides. Main queue only; owned by its screen.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/BarButtonItem.h"

namespace platform::uikit {

class NavigationItem {
public:
    NavigationItem() = default;
    explicit NavigationItem(std::string title) : title_(std::move(title)) {}

    const std::string& title() const { return title_; }
    void setTitle(std::string t) {
        title_ = std::move(t);
        p_changed();
    }
    // The last `bytes` of the title (a count after a name, say) stay whole
    // when the title is too long for the bar: the part before them is
    // shortened with "…" instead.
    size_t keptTitleTail() const { return keptTail_; }
    void setKeptTitleTail(size_t bytes) {
        keptTail_ = bytes;
        p_changed();
    }
    const std::shared_ptr<View>& titleView() const { return titleView_; }
    void setTitleView(std::shared_ptr<View> v) {
        titleView_ = std::move(v);
        p_changed();
    }
    const std::string& prompt() const { return prompt_; }
    void setPrompt(std::string p) { prompt_ = std::move(p); }

    std::shared_ptr<BarButtonItem> leftBarButtonItem() const {
        return left_.empty() ? nullptr : left_.front();
    }
    void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
    std::shared_ptr<BarButtonItem> rightBarButtonItem() const {
        return right_.empty() ? nullptr : right_.front();
    }
    void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
    const std::vector<std::shared_ptr<BarButtonItem>>& leftBarButtonItems() const { return left_; }
    void setLeftBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items) {
        left_ = std::move(items);
        p_changed();
    }
    const std::vector<std::shared_ptr<BarButtonItem>>& rightBarButtonItems() const {
        return right_;
    }
    void setRightBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items) {
        right_ = std::move(items);
        p_changed();
    }
    const std::shared_ptr<BarButtonItem>& backBarButtonItem() const { return back_; }
    void setBackBarButtonItem(std::shared_ptr<BarButtonItem> item) {
        back_ = std::move(item);
        p_changed();
    }
    bool hidesBackButton() const { return hidesBack_; }
    void setHidesBackButton(bool h, bool animated = false) {
        (void)animated;
        hidesBack_ = h;
        p_changed();
    }

    // Told after every change the bar shows: the navigation controller that
    // shows the item sets it, so that a title or an item set while the
    // screen shows reaches the bar. One at a time.
    void setChangeObserver(std::function<void()> observer) { observer_ = std::move(observer); }

private:
    void p_changed() {
        if (observer_) {
            auto observer = observer_;
            observer();
        }
    }

    std::string title_;
    size_t keptTail_ = 0;
    std::shared_ptr<View> titleView_;
    std::string prompt_;
    std::vector<std::shared_ptr<BarButtonItem>> left_, right_;
    std::shared_ptr<BarButtonItem> back_;
    bool hidesBack_ = false;
    std::function<void()> observer_;
};

}  // namespace platform::uikit
