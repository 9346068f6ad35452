/*
 * Setting a single button replaces whatever list that side held, null empties it, and either way
 * the item's change observer runs, if set.
 */
#include "platform/uikit/NavigationItem.h"

namespace platform::uikit {

void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool) {
    left_.clear();
    if (item) {
        left_.push_back(std::move(item));
    }
    p_changed();
}

void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool) {
    right_.clear();
    if (item) {
        right_.push_back(std::move(item));
    }
    p_changed();
}

}  // namespace platform::uikit
