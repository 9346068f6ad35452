/*
 * Builds bar items and carries out a press on them. The title factory fills a fresh item; the
 * image and system item factories go through it with an empty title and then add their own part,
 * while the custom view factory starts from a bare item. A press runs the handler first and then
 * sends the action.
 */
#include "platform/uikit/BarButtonItem.h"

namespace platform::uikit {

std::shared_ptr<BarButtonItem> BarButtonItem::withTitle(std::string title, BarButtonItemStyle style,
                                                        std::weak_ptr<Responder> target,
                                                        std::string action) {
    auto item = std::make_shared<BarButtonItem>();
    item->title_ = std::move(title);
    item->style_ = style;
    item->target_ = std::move(target);
    item->action_ = std::move(action);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withImage(std::shared_ptr<graphics::Image> image,
                                                        BarButtonItemStyle style,
                                                        std::weak_ptr<Responder> target,
                                                        std::string action) {
    auto item = withTitle({}, style, std::move(target), std::move(action));
    item->image_ = std::move(image);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withSystemItem(BarButtonSystemItem system,
                                                             std::weak_ptr<Responder> target,
                                                             std::string action) {
    auto item = withTitle({}, BarButtonItemStyle::Plain, std::move(target), std::move(action));
    item->systemItem_ = system;
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withCustomView(std::shared_ptr<View> view) {
    auto item = std::make_shared<BarButtonItem>();
    item->customView_ = std::move(view);
    return item;
}

void BarButtonItem::press() {
    if (!enabled_) {
        return;
    }
    // Keeps the item alive through the press, since the handler or the action may drop the last
    // outside reference. The item must be owned by a shared_ptr, as the factories make it.
    auto keep = shared_from_this();
    if (handler_) {
        handler_(*this);
    }
    if (action_.empty()) {
        return;
    }
    // A target that has since gone counts as none: lock() gives null and the action goes up the
    // chain.
    if (auto target = target_.lock()) {
        target->performAction(action_, this);
    } else {
        Responder::sendAction(action_, nullptr, this);
    }
}

}  // namespace platform::uikit
