// The small parts the feature scenes are built from: labels, buttons with a
// block, clear static cells, the screen width and a weak handle of a screen
// for the blocks. Main queue only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/uikit/UIKitNames.h"

namespace cvxscene {

inline double screenWidth() {
    return UIScreen::mainScreen().bounds().size.width;
}

template <class T>
std::weak_ptr<T> weakOf(T& c) {
    return std::static_pointer_cast<T>(c.shared_from_this());
}

inline std::shared_ptr<UILabel> label(const CGRect& frame, double size, UIColor color,
                                      NSTextAlignment alignment = NSTextAlignment::Center) {
    auto l = UILabel::create(frame);
    l->setFont(UIFont::systemFontOfSize(size));
    l->setTextColor(color);
    l->setTextAlignment(alignment);
    l->setNumberOfLines(1);
    return l;
}

// A one-line text from the left, white unless told.
inline std::shared_ptr<UILabel> textLabel(const CGRect& frame, const std::string& text,
                                          double size = 15, UIColor color = UIColor::whiteColor()) {
    auto l = label(frame, size, color, NSTextAlignment::Left);
    l->setText(text);
    return l;
}

inline std::shared_ptr<UIButton> button(const CGRect& frame, const std::string& title, int64_t tag,
                                        std::function<void(UIButton&)> action) {
    auto b = UIButton::buttonWithType(UIButtonType::Custom);
    b->setFrame(frame);
    b->setTag(tag);
    b->setTitle(title, platform::uikit::ControlStateNormal);
    b->setTitleColor(UIColor::whiteColor(), platform::uikit::ControlStateNormal);
    b->setBackgroundColor(UIColor::rgba(8 / 255.0, 160 / 255.0, 222 / 255.0));
    b->addHandler([action](UIControl& sender, uint32_t) { action(static_cast<UIButton&>(sender)); },
                  platform::uikit::ControlEventTouchUpInside);
    return b;
}

inline std::shared_ptr<UITableViewCell> clearCell() {
    auto cell = std::make_shared<UITableViewCell>();
    cell->setBackgroundColor(UIColor::clearColor());
    cell->setSelectionStyle(platform::uikit::TableViewCellSelectionStyle::None);
    return cell;
}

}  // namespace cvxscene
