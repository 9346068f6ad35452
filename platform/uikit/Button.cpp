/*
 * Keeps a button's titles, colours and images in maps keyed by control state and shows the ones
 * that fit the current state. A setter changes its map and calls refresh(), which looks up each
 * value for state() and pushes it into the label and the image view; the enabled, selected and
 * highlighted setters do the same after the base class has taken the new flag. Layout then
 * measures what the subviews show and places image and title as one group, and draw() paints the
 * background image.
 */
#include "platform/uikit/Button.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace platform::uikit {

std::shared_ptr<Button> Button::buttonWithType(ButtonType type) {
    return std::make_shared<Button>(Rect{}, type);
}

Button::Button(const Rect& frame, ButtonType type)
    : Control(frame), type_(type), titleLabel_(Label::create()), imageView_(ImageView::create()) {
    setBackgroundColor(std::nullopt);
    titleLabel_->setFont(type == ButtonType::System ? Font::systemFontOfSize(15)
                                                    : Font::systemFontOfSize(18));
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setLineBreakMode(LineBreakMode::TruncateMiddle);
    titleColors_[ControlStateNormal] =
        type == ButtonType::Custom ? Color::whiteColor() : Color::tintColor();
    // Only a custom button starts without these two colours, so its title keeps the normal colour
    // when highlighted or disabled until one is set.
    if (type != ButtonType::Custom) {
        titleColors_[ControlStateHighlighted] = Color::tintColor().withAlpha(0.2);
        titleColors_[ControlStateDisabled] = Color::white(0.5, 0.5);
    }
    addSubview(imageView_);
    addSubview(titleLabel_);
    refresh();
}

namespace {
// Sets a state's value, or forgets it for none.
template <class T, class V>
void setForState(std::map<uint32_t, T>& m, uint32_t state, V&& value) {
    // None is not stored but erased, so that lookup() falls back again. An empty title is a value:
    // setting "" for the highlighted state shows no text while pressed, whereas std::nullopt
    // brings the normal title back.
    if (!value) {
        m.erase(state);
    } else if constexpr (std::is_same_v<std::decay_t<V>, T>) {
        m[state] = std::forward<V>(value);  // an image pointer
    } else {
        m[state] = std::move(*value);  // an optional value
    }
}
}  // namespace

template <class T>
std::optional<T> Button::lookup(const std::map<uint32_t, T>& m, uint32_t state) {
    // The exact state comes first, so a value set for a combination beats those of its single
    // states. With titles for normal and selected only, disabled plus selected finds no exact
    // entry and none for disabled, then takes the selected one.
    if (auto it = m.find(state); it != m.end()) {
        return it->second;
    }
    // A combined state falls back to its single states, the disabled look
    // first (a disabled button shows it whether or not it is also selected
    // or pressed), then selected, then highlighted; then to normal.
    for (uint32_t single : {ControlStateDisabled, ControlStateSelected, ControlStateHighlighted}) {
        if (state & single) {
            if (auto it = m.find(single); it != m.end()) {
                return it->second;
            }
        }
    }
    if (auto it = m.find(ControlStateNormal); it != m.end()) {
        return it->second;
    }
    return std::nullopt;
}

void Button::setTitle(std::optional<std::string> title, uint32_t state) {
    setForState(titles_, state, std::move(title));
    refresh();
}

std::optional<std::string> Button::titleForState(uint32_t state) const {
    return lookup(titles_, state);
}

void Button::setTitleColor(std::optional<Color> color, uint32_t state) {
    setForState(titleColors_, state, std::move(color));
    refresh();
}

std::optional<Color> Button::titleColorForState(uint32_t state) const {
    return lookup(titleColors_, state);
}

void Button::setImage(ImagePtr image, uint32_t state) {
    setForState(images_, state, std::move(image));
    refresh();
}

ImagePtr Button::imageForState(uint32_t state) const {
    // setForState() stores no null image, so null here means that neither the state nor its
    // fallbacks have one.
    return lookup(images_, state).value_or(nullptr);
}

void Button::setBackgroundImage(ImagePtr image, uint32_t state) {
    setForState(backgrounds_, state, std::move(image));
    refresh();
}

ImagePtr Button::backgroundImageForState(uint32_t state) const {
    return lookup(backgrounds_, state).value_or(nullptr);
}

void Button::setAttributedTitle(std::optional<AttributedString> title, uint32_t state) {
    setForState(attributedTitles_, state, std::move(title));
    refresh();
}

std::string Button::currentTitle() const {
    return titleForState(state()).value_or("");
}

ImagePtr Button::currentImage() const {
    return imageForState(state());
}

ImagePtr Button::currentBackgroundImage() const {
    return backgroundImageForState(state());
}

// Brings label and image view in line with the current state; whatever changes a map or a state
// flag must end here. An attributed title, even one found by fallback, wins over a plain title.
// Layout is asked for because the sizes may differ, and display because the background image is
// painted by the button itself.
void Button::refresh() {
    uint32_t s = state();
    if (auto attributed = lookup(attributedTitles_, s)) {
        titleLabel_->setAttributedText(*attributed);
    } else {
        titleLabel_->setText(titleForState(s).value_or(""));
    }
    titleLabel_->setTextColor(titleColorForState(s).value_or(Color::whiteColor()));
    imageView_->setImage(currentImage());
    // A custom button without its own highlighted image darkens its image.
    imageView_->setAlpha((s & ControlStateHighlighted) && adjustsImage_ && !images_.count(s) ? 0.6
                                                                                             : 1);
    setNeedsLayout();
    setNeedsDisplay();
}

void Button::setEnabled(bool e) {
    // The base class goes first: refresh() reads state(), which must already hold the new flag.
    Control::setEnabled(e);
    refresh();
}

void Button::setSelected(bool s) {
    Control::setSelected(s);
    refresh();
}

void Button::setHighlighted(bool h) {
    Control::setHighlighted(h);
    refresh();
}

Size Button::titleSize() const {
    // An empty title takes no room, so an image on its own is centred.
    return titleLabel_->text().empty() ? Size{} : titleLabel_->sizeThatFits({0, 0});
}

Size Button::imageSize() const {
    ImagePtr image = currentImage();
    return image ? image->size() : Size{};
}

Rect Button::contentRectForBounds(const Rect& b) const {
    return b.insetBy(contentInsets_);
}

// Image then title, side by side, centred together in the content rectangle
// (or placed by the content alignment).
Rect Button::imageRectForContentRect(const Rect& c) const {
    // In content 200 wide and 44 high starting at 0, a 20 by 20 image and a title 60 wide make a
    // group of 80: centred, x is 100 - 40 = 60 and y is 22 - 10 = 12. The title then starts at 80.
    // The image insets are applied last and leave the title where it is.
    Size is = imageSize(), ts = titleSize();
    double total = is.width + ts.width;
    double x = contentHorizontalAlignment() == ContentHorizontalAlignment::Left ? c.minX()
               : contentHorizontalAlignment() == ContentHorizontalAlignment::Right
                   ? c.maxX() - total
                   : c.midX() - total / 2;
    double y = c.midY() - is.height / 2;
    return Rect{x, y, is.width, is.height}.insetBy(imageInsets_);
}

Rect Button::titleRectForContentRect(const Rect& c) const {
    Size is = imageSize(), ts = titleSize();
    // The title gets what the image leaves: in content 100 wide with an image of 30, a title of
    // 120 is cut to 70 and the label truncates it in the middle. The inner max keeps the width
    // from going negative when the image alone is wider than the content.
    double w = std::min(ts.width, std::max(0.0, c.size.width - is.width));
    double total = is.width + w;
    double x = contentHorizontalAlignment() == ContentHorizontalAlignment::Left ? c.minX()
               : contentHorizontalAlignment() == ContentHorizontalAlignment::Right
                   ? c.maxX() - total
                   : c.midX() - total / 2;
    double h = std::min(ts.height, c.size.height);
    return Rect{x + is.width, c.midY() - h / 2, w, h}.insetBy(titleInsets_);
}

Size Button::sizeThatFits(Size) const {
    Size is = imageSize(), ts = titleSize();
    // The proposed size is ignored. Only the content insets add to the result; the title and image
    // insets move their parts without making the button larger.
    return {is.width + ts.width + contentInsets_.left + contentInsets_.right,
            std::max({is.height, ts.height, 0.0}) + contentInsets_.top + contentInsets_.bottom};
}

void Button::layoutSubviews() {
    // Goes through the overridable rectangles, so a subclass can move the image or the title
    // without replacing this method.
    Rect content = contentRectForBounds(bounds());
    imageView_->setFrame(imageRectForContentRect(content));
    imageView_->setHidden(!currentImage());
    titleLabel_->setFrame(titleRectForContentRect(content));
    titleLabel_->setHidden(titleLabel_->text().empty());
}

void Button::draw(graphics::Context& context, const Rect& rect) {
    if (ImagePtr bg = currentBackgroundImage()) {
        context.drawImage(*bg, backgroundRectForBounds(rect));
    }
}

}  // namespace platform::uikit
