/*
 * Builds the alert box that both AlertController and the panels here put on screen, and runs a
 * panel from showing to dismissal. A panel rebuilds its box on each showing, holds a reference to
 * itself while visible and joins the list of shown alerts. A press calls clicked, then dismissal
 * takes the panel off the list and the screen and calls dismissed. AlertView and ActionSheet
 * supply the order of their buttons and pass those two calls on to a handler and a delegate.
 */
#include "platform/uikit/AlertView.h"

#include <algorithm>

#include "platform/graphics/Path.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/Window.h"

namespace platform::uikit {

namespace {
// Plain pointers without ownership, in order of showing with the latest last. Each alert must
// remove itself before it is destroyed.
std::vector<ShownAlert*>& shownList() {
    static std::vector<ShownAlert*> list;
    return list;
}

constexpr double kBoxWidth = 270, kPad = 16, kButtonHeight = 44, kFieldHeight = 30;

// The box's own white rounded background.
class AlertBox : public View {
public:
    using View::View;
    void draw(graphics::Context& context, const Rect&) override {
        context.setFillColor(Color::white(0.97));
        context.fill(graphics::Path::roundedRect(bounds(), 8));
    }
};
}  // namespace

const std::vector<ShownAlert*>& ShownAlert::shown() {
    return shownList();
}

void ShownAlert::markShown() {
    // Removing first keeps an alert from being listed twice and moves one shown again to the end.
    markGone();
    shownList().push_back(this);
}

void ShownAlert::markGone() {
    auto& list = shownList();
    // Does nothing when the alert is not listed, so it may be called repeatedly, as dismissal
    // followed by the destructor does.
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

// Stacks labels, fields and buttons downwards, with y as the next free position, then places the
// box once its height is known. With no texts, one field and two buttons in an alert, y goes from
// 16 to 52, then 56 where the buttons sit, and ends at 100. The pressed callback receives a
// button's index in the given titles.
std::vector<std::shared_ptr<Button>> buildAlertBox(
    View& host, const std::string& title, const std::string& message,
    const std::vector<std::shared_ptr<TextField>>& fields, const std::vector<std::string>& buttons,
    bool sheet, std::function<void(long)> pressed) {
    // The host itself becomes the dimming layer: black at 40 percent opacity.
    host.setBackgroundColor(Color::white(0, 0.4));
    const Rect area = host.bounds();
    const double width = sheet ? area.width() - 16 : kBoxWidth;
    auto box = std::make_shared<AlertBox>(Rect{0, 0, width, 0});
    double y = kPad;
    auto addLabel = [&](const std::string& text, const graphics::Font& font) {
        if (text.empty()) {
            return;
        }
        auto label = Label::create({kPad, y, width - 2 * kPad, 0});
        label->setText(text);
        label->setFont(font);
        // Zero lifts the limit on lines, and the huge height offered below lets the text wrap as
        // far as it needs to be measured in full.
        label->setNumberOfLines(0);
        label->setTextAlignment(graphics::TextAlignment::Center);
        Size fit = label->sizeThatFits({width - 2 * kPad, 1e6});
        label->setFrame({kPad, y, width - 2 * kPad, fit.height});
        box->addSubview(label);
        y += fit.height + 6;
    };
    addLabel(title, graphics::Font::boldSystemFontOfSize(17));
    addLabel(message, graphics::Font::systemFontOfSize(14));
    for (const auto& field : fields) {
        field->setFrame({kPad, y, width - 2 * kPad, kFieldHeight});
        field->setBorderStyle(TextBorderStyle::RoundedRect);
        box->addSubview(field);
        y += kFieldHeight + 6;
    }
    y += 4;
    std::vector<std::shared_ptr<Button>> made;
    // Two buttons in an alert share one row of 135 points each; any other number, or a sheet, gets
    // one full-width row per button.
    const bool sideBySide = !sheet && buttons.size() == 2;
    for (size_t i = 0; i < buttons.size(); ++i) {
        auto b = Button::buttonWithType(ButtonType::System);
        b->setTitle(buttons[i], ControlStateNormal);
        b->setTitleColor(Color::rgba(0, 0.48, 1), ControlStateNormal);
        if (sideBySide) {
            b->setFrame({double(i) * width / 2, y, width / 2, kButtonHeight});
        } else {
            b->setFrame({0, y, width, kButtonHeight});
            y += kButtonHeight;
        }
        long index = long(i);
        b->addHandler([pressed, index](Control&, uint32_t) { pressed(index); },
                      ControlEventTouchUpInside);
        box->addSubview(b);
        made.push_back(b);
    }
    // Buttons in a shared row did not advance y in the loop, so their height is added once here.
    if (sideBySide) {
        y += kButtonHeight;
    }
    // A sheet keeps 8 points from the sides and the bottom; an alert is centred. On an area 480
    // high, a sheet 152 high starts at 320.
    box->setFrame(sheet ? Rect{8, area.height() - y - 8, width, y}
                        : Rect{(area.width() - width) / 2, (area.height() - y) / 2, width, y});
    host.addSubview(box);
    return made;
}

AlertPanel::AlertPanel() : View(Screen::mainScreen().bounds()) {
    setAutoresizingMask(FlexibleWidth | FlexibleHeight);
}

AlertPanel::~AlertPanel() {
    markGone();
}

long AlertPanel::addButtonWithTitle(std::string title) {
    buttons_.push_back(std::move(title));
    // The new button's index, which is also what clicked and dismissed later receive.
    return long(buttons_.size()) - 1;
}

std::string AlertPanel::buttonTitleAtIndex(long index) const {
    return index >= 0 && index < long(buttons_.size()) ? buttons_[size_t(index)] : std::string();
}

// A call while visible is ignored. Without a host the key window is used; if there is none, the
// panel still counts as visible and is listed, so its buttons can be pressed from code.
void AlertPanel::showOver(View* host) {
    if (visible_) {
        return;
    }
    if (!host) {
        host = Window::keyWindow();
    }
    // Clears the box of an earlier showing. The loop runs over a copy because removal changes the
    // list of subviews.
    for (const auto& sub : std::vector<View::Ptr>(subviews())) {
        sub->removeFromSuperview();
    }
    if (host) {
        // Must come before the box is built, as its position is worked out from these bounds.
        setFrame(host->bounds());
    }
    std::weak_ptr<AlertPanel> weak = std::static_pointer_cast<AlertPanel>(shared_from_this());
    buildAlertBox(*this, title_, panelMessage(), fields(), buttons_, isSheet(), [weak](long i) {
        if (auto self = weak.lock()) {
            self->press(i);
        }
    });
    visible_ = true;
    // The panel owns itself while it shows, so the caller need not keep it. Dismissal gives this
    // reference up.
    keepAlive_ = std::static_pointer_cast<View>(shared_from_this());
    if (host) {
        host->addSubview(keepAlive_);
    }
    markShown();
}

void AlertPanel::press(long index) {
    if (!visible_) {
        return;
    }
    // The callback may let go of the last outside reference, or dismiss the panel itself. In that
    // case the dismissal below finds it no longer visible and returns, so dismissed is not called
    // twice.
    auto keep = shared_from_this();
    clicked(index);
    dismissWithClickedButtonIndex(index, true);
}

void AlertPanel::dismissWithClickedButtonIndex(long index, bool) {
    if (!visible_) {
        return;
    }
    // Moved to a local so the panel lives until this method returns. All state is reset before
    // dismissed runs, so that callback can show the panel again.
    auto keep = std::move(keepAlive_);
    visible_ = false;
    markGone();
    removeFromSuperview();
    dismissed(index);
}

bool AlertPanel::pressButtonWithTitle(const std::string& title) {
    // With duplicate titles the first button is the one pressed.
    auto it = std::find(buttons_.begin(), buttons_.end(), title);
    if (!visible_ || it == buttons_.end()) {
        return false;
    }
    press(long(it - buttons_.begin()));
    return true;
}

bool AlertPanel::pressButtonForKey(bool escape) {
    long index = -1;
    if (escape) {
        index = cancel_;
    } else if (!isSheet()) {
        // Finds the first button that is not the cancel one, or the sole button whatever it is.
        // With Cancel at 0 and OK at 1 the result is 1; a sheet leaves the index at -1 and the key
        // is not taken.
        for (long i = 0; i < numberOfButtons() && index < 0; ++i) {
            if (i != cancel_ || numberOfButtons() == 1) {
                index = i;
            }
        }
    }
    if (!visible_ || index < 0 || index >= numberOfButtons()) {
        return false;
    }
    press(index);
    return true;
}

std::shared_ptr<AlertView> AlertView::create(std::string title, std::string message,
                                             std::weak_ptr<AlertViewDelegate> delegate,
                                             std::optional<std::string> cancelButtonTitle,
                                             std::vector<std::string> otherButtonTitles) {
    auto alert = std::make_shared<AlertView>();
    alert->setTitle(std::move(title));
    alert->message_ = std::move(message);
    alert->delegate_ = std::move(delegate);
    // Cancel is added first and so takes index 0; the others follow from 1. Without a cancel title
    // the others start at 0.
    if (cancelButtonTitle) {
        alert->cancel_ = alert->addButtonWithTitle(std::move(*cancelButtonTitle));
    }
    for (auto& t : otherButtonTitles) {
        alert->addButtonWithTitle(std::move(t));
    }
    return alert;
}

void AlertView::setAlertViewStyle(AlertViewStyle style) {
    style_ = style;
    // Fields of the former style are dropped along with their text. Choose the style before
    // showing, because the box takes the fields when it is built.
    fields_.clear();
    auto field = [](bool secure, const std::string& placeholder) {
        auto f = TextField::create();
        f->setSecureTextEntry(secure);
        f->setPlaceholder(placeholder);
        return f;
    };
    switch (style) {
        case AlertViewStyle::Default:
            break;
        case AlertViewStyle::SecureTextInput:
            fields_.push_back(field(true, ""));
            break;
        case AlertViewStyle::PlainTextInput:
            fields_.push_back(field(false, ""));
            break;
        case AlertViewStyle::LoginAndPasswordInput:
            fields_.push_back(field(false, "Login"));
            fields_.push_back(field(true, "Password"));
            break;
    }
}

TextField* AlertView::textFieldAtIndex(long index) const {
    return index >= 0 && index < long(fields_.size()) ? fields_[size_t(index)].get() : nullptr;
}

std::vector<TextField*> AlertView::alertTextFields() const {
    std::vector<TextField*> out;
    for (const auto& f : fields_) {
        out.push_back(f.get());
    }
    return out;
}

// With cancel at 0 and two others this gives 1; with nothing but a cancel button, -1.
long AlertView::firstOtherButtonIndex() const {
    for (long i = 0; i < numberOfButtons(); ++i) {
        if (i != cancel_) {
            return i;
        }
    }
    return -1;
}

void AlertView::show() {
    showOver(nullptr);
}

// The handler runs before the delegate. The delegate is held weakly, so one that has gone is
// skipped.
void AlertView::clicked(long index) {
    if (handler_) {
        handler_(*this, index);
    }
    if (auto d = delegate_.lock()) {
        d->clickedButtonAtIndex(*this, index);
    }
}

void AlertView::dismissed(long index) {
    if (auto d = delegate_.lock()) {
        d->didDismissWithButtonIndex(*this, index);
    }
}

std::shared_ptr<ActionSheet> ActionSheet::create(std::string title,
                                                 std::weak_ptr<ActionSheetDelegate> delegate,
                                                 std::optional<std::string> cancelButtonTitle,
                                                 std::optional<std::string> destructiveButtonTitle,
                                                 std::vector<std::string> otherButtonTitles) {
    auto sheet = std::make_shared<ActionSheet>();
    sheet->setTitle(std::move(title));
    sheet->delegate_ = std::move(delegate);
    // Destructive comes first and cancel last, unlike an AlertView: Delete, A and Cancel get
    // indices 0, 1 and 2.
    if (destructiveButtonTitle) {
        sheet->destructive_ = sheet->addButtonWithTitle(std::move(*destructiveButtonTitle));
    }
    for (auto& t : otherButtonTitles) {
        sheet->addButtonWithTitle(std::move(t));
    }
    if (cancelButtonTitle) {
        sheet->cancel_ = sheet->addButtonWithTitle(std::move(*cancelButtonTitle));
    }
    return sheet;
}

void ActionSheet::showInView(View* view) {
    View* host = view;
    // Climbs to the topmost view so the sheet covers the whole of it and not just the given view.
    // A null view stays null, and showOver then turns to the key window.
    while (host && host->superview()) {
        host = host->superview();
    }
    showOver(host);
}

void ActionSheet::clicked(long index) {
    if (handler_) {
        handler_(*this, index);
    }
    if (auto d = delegate_.lock()) {
        d->clickedButtonAtIndex(*this, index);
    }
}

// Only the delegate hears of the dismissal; the handler was called at the click.
void ActionSheet::dismissed(long index) {
    if (auto d = delegate_.lock()) {
        d->didDismissWithButtonIndex(*this, index);
    }
}

}  // namespace platform::uikit
