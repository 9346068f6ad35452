// Alerts and action sheets: a title, a message, buttons by index (the
// cancel button first for alerts, last for sheets), text fields for the input
// styles, a delegate told which button was pressed; shown over the key
// window. Every shown alert (these and alert controllers) is listed so tests
// and the desktop host find the one on top and press a button by its title.
// Main queue only; a shown alert keeps itself alive until dismissed.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/View.h"

namespace platform::uikit {

class TextField;
class Button;

// What every kind of alert on screen answers.
class ShownAlert {
public:
    virtual ~ShownAlert() = default;
    virtual std::string alertTitle() const = 0;
    virtual std::string alertMessage() const = 0;
    virtual std::vector<std::string> buttonTitles() const = 0;
    // Presses the first button with that title; false when there is none.
    virtual bool pressButtonWithTitle(const std::string& title) = 0;
    virtual std::vector<TextField*> alertTextFields() const { return {}; }
    // The keyboard's answer. Return presses an alert's only button, or the
    // first that does not cancel; Escape presses the button that cancels
    // (on a sheet too). False when the alert has no such button.
    virtual bool pressButtonForKey(bool escape) = 0;

    // The alerts on screen, oldest first.
    static const std::vector<ShownAlert*>& shown();

protected:
    void markShown();
    void markGone();
};

// Builds the box of an alert or sheet into `host` (which covers the screen):
// labels, text fields and one button per title; `pressed` gets the index.
std::vector<std::shared_ptr<Button>> buildAlertBox(
    View& host, const std::string& title, const std::string& message,
    const std::vector<std::shared_ptr<TextField>>& fields, const std::vector<std::string>& buttons,
    bool sheet, std::function<void(long)> pressed);

enum class AlertViewStyle { Default, SecureTextInput, PlainTextInput, LoginAndPasswordInput };

class AlertView;
class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;
    virtual void clickedButtonAtIndex(AlertView&, long) {}
    virtual void didDismissWithButtonIndex(AlertView&, long) {}
};

// The part alerts and action sheets share: titled buttons by index, shown on
// the key window, pressed, dismissed.
class AlertPanel : public View, public ShownAlert {
public:
    AlertPanel();
    ~AlertPanel() override;
    const std::string& title() const { return title_; }
    void setTitle(std::string t) { title_ = std::move(t); }
    long addButtonWithTitle(std::string title);
    long numberOfButtons() const { return long(buttons_.size()); }
    std::string buttonTitleAtIndex(long index) const;
    long cancelButtonIndex() const { return cancel_; }
    void setCancelButtonIndex(long i) { cancel_ = i; }
    bool isVisible() const { return visible_; }
    void dismissWithClickedButtonIndex(long index, bool animated);

    std::string alertTitle() const override { return title_; }
    std::vector<std::string> buttonTitles() const override { return buttons_; }
    bool pressButtonWithTitle(const std::string& title) override;
    bool pressButtonForKey(bool escape) override;

protected:
    // Shows the panel over `host` (the key window when null).
    void showOver(View* host);
    virtual void clicked(long index) = 0;
    virtual void dismissed(long index) = 0;
    virtual std::string panelMessage() const { return {}; }
    virtual std::vector<std::shared_ptr<TextField>> fields() const { return {}; }
    virtual bool isSheet() const { return false; }
    std::vector<std::string> buttons_;
    long cancel_ = -1;

private:
    void press(long index);
    std::string title_;
    bool visible_ = false;
    std::shared_ptr<View> keepAlive_;
};

class AlertView : public AlertPanel {
public:
    static std::shared_ptr<AlertView> create(std::string title, std::string message,
                                             std::weak_ptr<AlertViewDelegate> delegate = {},
                                             std::optional<std::string> cancelButtonTitle = {},
                                             std::vector<std::string> otherButtonTitles = {});
    const std::string& message() const { return message_; }
    void setMessage(std::string m) { message_ = std::move(m); }
    void setDelegate(std::weak_ptr<AlertViewDelegate> d) { delegate_ = std::move(d); }
    AlertViewStyle alertViewStyle() const { return style_; }
    void setAlertViewStyle(AlertViewStyle style);
    // Null outside the input styles or past the last field.
    TextField* textFieldAtIndex(long index) const;
    // The first button that is not the cancel button; -1 when none.
    long firstOtherButtonIndex() const;
    // A handler instead of (or besides) a delegate.
    void setHandler(std::function<void(AlertView&, long)> h) { handler_ = std::move(h); }
    void show();

    std::string alertMessage() const override { return message_; }
    std::vector<TextField*> alertTextFields() const override;

private:
    void clicked(long index) override;
    void dismissed(long index) override;
    std::string panelMessage() const override { return message_; }
    std::vector<std::shared_ptr<TextField>> fields() const override { return fields_; }
    std::string message_;
    AlertViewStyle style_ = AlertViewStyle::Default;
    std::vector<std::shared_ptr<TextField>> fields_;
    std::weak_ptr<AlertViewDelegate> delegate_;
    std::function<void(AlertView&, long)> handler_;
};

class ActionSheet;
class ActionSheetDelegate {
public:
    virtual ~ActionSheetDelegate() = default;
    virtual void clickedButtonAtIndex(ActionSheet&, long) {}
    virtual void didDismissWithButtonIndex(ActionSheet&, long) {}
};

// Indices: the destructive button first, then the others, the cancel button last.
class ActionSheet : public AlertPanel {
public:
    static std::shared_ptr<ActionSheet> create(std::string title,
                                               std::weak_ptr<ActionSheetDelegate> delegate,
                                               std::optional<std::string> cancelButtonTitle,
                                               std::optional<std::string> destructiveButtonTitle,
                                               std::vector<std::string> otherButtonTitles);
    long destructiveButtonIndex() const { return destructive_; }
    void setDelegate(std::weak_ptr<ActionSheetDelegate> d) { delegate_ = std::move(d); }
    void setHandler(std::function<void(ActionSheet&, long)> h) { handler_ = std::move(h); }
    void showInView(View* view);

    std::string alertMessage() const override { return {}; }

private:
    void clicked(long index) override;
    void dismissed(long index) override;
    bool isSheet() const override { return true; }
    long destructive_ = -1;
    std::weak_ptr<ActionSheetDelegate> delegate_;
    std::function<void(ActionSheet&, long)> handler_;
};

}  // namespace platform::uikit
