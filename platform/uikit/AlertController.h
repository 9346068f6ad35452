// The alert as a presented screen: a title, a message, actions in default,
// cancel or destructive style with their handlers, optional text fields, as
// an alert or an action sheet. Pressing an action dismisses the alert, then
// runs the handler. Main queue only; the presenter owns it while it shows.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/AlertView.h"
#include "platform/uikit/ViewController.h"

namespace platform::uikit {

// Cancel is the style the controller treats apart: escape presses it and a sheet moves it to the
// end.
enum class AlertActionStyle { Default, Cancel, Destructive };
// An ActionSheet sits at the bottom of the screen and answers no key but escape; an Alert is
// centred.
enum class AlertControllerStyle { ActionSheet, Alert };

// One button of an alert: its title, its style and what to do once it is pressed.
class AlertAction {
public:
    using Handler = std::function<void(AlertAction&)>;
    static std::shared_ptr<AlertAction> actionWithTitle(std::string title, AlertActionStyle style,
                                                        Handler handler = {});
    const std::string& title() const { return title_; }
    AlertActionStyle style() const { return style_; }
    bool isEnabled() const { return enabled_; }
    // Read at the moment of the press, so it may change while the alert is showing.
    void setEnabled(bool e) { enabled_ = e; }
    // An action without a handler just closes the alert. The handler receives the action, so one
    // function can serve several.
    void run() {
        if (handler_) {
            handler_(*this);
        }
    }

private:
    std::string title_;
    AlertActionStyle style_ = AlertActionStyle::Default;
    Handler handler_;
    bool enabled_ = true;
};

class AlertController : public ViewController, public ShownAlert {
public:
    static std::shared_ptr<AlertController> alertControllerWithTitle(std::string title,
                                                                     std::string message,
                                                                     AlertControllerStyle style);
    AlertController();
    ~AlertController() override;
    bool outlivesItsPresenter() const override { return true; }

    const std::string& message() const { return message_; }
    // The text is copied into a label when the view loads, so set it before then for it to show.
    void setMessage(std::string m) { message_ = std::move(m); }
    AlertControllerStyle preferredStyle() const { return style_; }
    // Null is ignored. Add actions before the view loads, since the buttons are made once at that
    // point.
    void addAction(std::shared_ptr<AlertAction> action);
    const std::vector<std::shared_ptr<AlertAction>>& actions() const { return actions_; }
    void addTextFieldWithConfigurationHandler(std::function<void(TextField&)> configure = {});
    const std::vector<std::shared_ptr<TextField>>& textFields() const { return fields_; }

    std::string alertTitle() const override { return title(); }
    std::string alertMessage() const override { return message_; }
    // In the order the actions were added, which on a sheet may differ from the order on screen.
    std::vector<std::string> buttonTitles() const override;
    bool pressButtonWithTitle(const std::string& title) override;
    bool pressButtonForKey(bool escape) override;
    // Borrowed pointers, good while this controller keeps its fields.
    std::vector<TextField*> alertTextFields() const override;

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

private:
    // Takes an index into actions_, not a place on screen; an index out of range or a disabled
    // action does nothing.
    void press(size_t index);
    std::string message_;
    AlertControllerStyle style_ = AlertControllerStyle::Alert;
    // Only ever appended to, so the indices held by the built buttons stay right.
    std::vector<std::shared_ptr<AlertAction>> actions_;
    std::vector<std::shared_ptr<TextField>> fields_;
};

}  // namespace platform::uikit
