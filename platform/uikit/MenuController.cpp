/*
 * Shows a bar of action buttons near a target rectangle and holds the shared pasteboard. The
 * target has to be set before the menu is made visible; showing filters the items into shown_, and
 * a press is looked up there by title. The pasteboard reads from its backend when it has one, and
 * from its own memory otherwise.
 */
#include "platform/uikit/MenuController.h"

#include <algorithm>

#include "platform/uikit/Button.h"

namespace platform::uikit {

namespace {
constexpr double kBarHeight = 36, kItemWidth = 64;
}

MenuController& MenuController::sharedMenuController() {
    static MenuController shared;
    return shared;
}

void MenuController::setTargetRect(const Rect& rect, View* view) {
    target_ = rect;
    view_ = view;
}

void MenuController::setMenuVisible(bool visible, bool) {
    // An old bar goes first even when showing, so each show call starts afresh from the current
    // items and target.
    if (bar_) {
        bar_->removeFromSuperview();
        bar_.reset();
        shown_.clear();
    }
    if (!visible || !view_) {
        return;
    }
    View* top = view_;
    while (top->superview()) {
        top = top->superview();
    }
    Responder* first = Responder::firstResponder();
    for (const auto& item : items_) {
        Responder* target = first ? first->targetForAction(item.action, nullptr) : nullptr;
        if (target) {
            shown_.push_back(item);
        }
    }
    if (shown_.empty()) {
        return;
    }
    Rect inTop = view_->convertRectToView(target_, top);
    double width = kItemWidth * double(shown_.size());
    // Centred on the target, then kept on screen: two items are 128 wide, so in a width of 320 a
    // target centre of 300 gives 236, clamped to 192. The inner max keeps the upper limit from
    // falling below 0, which std::clamp requires.
    double x =
        std::clamp(inTop.midX() - width / 2, 0.0, std::max(0.0, top->bounds().width() - width));
    double y = inTop.minY() - kBarHeight - 4;
    // A target whose top is at 50 would put the bar at 10, so it goes below the target instead.
    if (y < 20) {
        y = inTop.maxY() + 4;
    }
    bar_ = View::create({x, y, width, kBarHeight});
    bar_->setBackgroundColor(Color::white(0.1, 0.9));
    bar_->layer().setCornerRadius(6);
    for (size_t i = 0; i < shown_.size(); ++i) {
        auto b = Button::buttonWithType(ButtonType::Custom);
        b->setFrame({kItemWidth * double(i), 0, kItemWidth, kBarHeight});
        b->setTitle(shown_[i].title, ControlStateNormal);
        b->setTitleColor(Color::whiteColor(), ControlStateNormal);
        std::string title = shown_[i].title;
        b->addHandler(
            [title](Control&, uint32_t) {
                MenuController::sharedMenuController().pressItemWithTitle(title);
            },
            ControlEventTouchUpInside);
        bar_->addSubview(b);
    }
    top->addSubview(bar_);
}

std::vector<std::string> MenuController::visibleTitles() const {
    std::vector<std::string> out;
    for (const auto& item : shown_) {
        out.push_back(item.title);
    }
    return out;
}

bool MenuController::pressItemWithTitle(const std::string& title) {
    auto it = std::find_if(shown_.begin(), shown_.end(),
                           [&](const MenuItem& m) { return m.title == title; });
    if (it == shown_.end()) {
        return false;
    }
    // Copied out because hiding the menu clears shown_ and leaves the iterator invalid.
    std::string action = it->action;
    setMenuVisible(false);
    return Responder::sendAction(action, nullptr, nullptr);
}

Pasteboard& Pasteboard::generalPasteboard() {
    static Pasteboard shared;
    return shared;
}

std::optional<std::string> Pasteboard::string() const {
    // The clipboard may hold a picture or nothing since our last copy: the
    // text copied here before is then no longer on it.
    return backend_ ? backend_->readString() : text_;
}

std::shared_ptr<graphics::Image> Pasteboard::image() const {
    return backend_ ? backend_->readImage() : image_;
}

void Pasteboard::setString(std::string text) {
    if (backend_) {
        // The backend is written before the move below, which may leave text empty.
        backend_->writeString(text);
    }
    text_ = std::move(text);
    ++changes_;
}

void Pasteboard::setImage(std::shared_ptr<graphics::Image> image) {
    if (backend_ && image) {
        backend_->writeImage(*image);
    }
    image_ = std::move(image);
    ++changes_;
}

}  // namespace platform::uikit
