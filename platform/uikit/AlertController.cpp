/*
 * Collects actions and text fields, then has buildAlertBox lay them out when the view loads.
 * Buttons, titles and keys all lead to press, which dismisses first and runs the action from the
 * dismissal's completion. Appearing and disappearing keep the list of shown alerts up to date.
 */
#include "platform/uikit/AlertController.h"

#include <algorithm>

#include "platform/uikit/Screen.h"
#include "platform/uikit/TextField.h"

namespace platform::uikit {

std::shared_ptr<AlertAction> AlertAction::actionWithTitle(std::string title, AlertActionStyle style,
                                                          Handler handler) {
    auto a = std::make_shared<AlertAction>();
    a->title_ = std::move(title);
    a->style_ = style;
    a->handler_ = std::move(handler);
    return a;
}

std::shared_ptr<AlertController> AlertController::alertControllerWithTitle(
    std::string title, std::string message, AlertControllerStyle style) {
    auto c = std::make_shared<AlertController>();
    c->setTitle(std::move(title));
    c->message_ = std::move(message);
    c->style_ = style;
    return c;
}

AlertController::AlertController() {
    setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
}

AlertController::~AlertController() {
    // The shown list holds plain pointers, so this one must leave it before the object dies.
    markGone();
}

void AlertController::addAction(std::shared_ptr<AlertAction> action) {
    if (action) {
        actions_.push_back(std::move(action));
    }
}

void AlertController::addTextFieldWithConfigurationHandler(
    std::function<void(TextField&)> configure) {
    auto field = TextField::create();
    if (configure) {
        // Runs before layout, so a frame or border style set here is replaced when the box is
        // built.
        configure(*field);
    }
    fields_.push_back(std::move(field));
}

std::vector<std::string> AlertController::buttonTitles() const {
    std::vector<std::string> out;
    for (const auto& a : actions_) {
        out.push_back(a->title());
    }
    return out;
}

std::vector<TextField*> AlertController::alertTextFields() const {
    std::vector<TextField*> out;
    for (const auto& f : fields_) {
        out.push_back(f.get());
    }
    return out;
}

void AlertController::loadView() {
    auto root = View::create(Screen::mainScreen().bounds());
    root->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    setView(root);
    // A sheet lists its cancel action last, as the phone does.
    std::vector<size_t> order;
    // Maps a button's place on screen to its index in actions_. A sheet with Cancel, A, B gets the
    // order 1, 2, 0, so its third button presses action 0.
    for (size_t i = 0; i < actions_.size(); ++i) {
        order.push_back(i);
    }
    if (style_ == AlertControllerStyle::ActionSheet) {
        std::stable_partition(order.begin(), order.end(), [this](size_t i) {
            return actions_[i]->style() != AlertActionStyle::Cancel;
        });
    }
    std::vector<std::string> titles;
    for (size_t i : order) {
        titles.push_back(actions_[i]->title());
    }
    // The button handlers live in views this controller holds; a strong pointer in them would form
    // a cycle and keep it alive for good.
    std::weak_ptr<AlertController> weak =
        std::static_pointer_cast<AlertController>(shared_from_this());
    buildAlertBox(*root, title(), message_, fields_, titles,
                  style_ == AlertControllerStyle::ActionSheet, [weak, order](long i) {
                      if (auto self = weak.lock()) {
                          self->press(order[size_t(i)]);
                      }
                  });
}

void AlertController::viewWillAppear(bool) {
    markShown();
}

void AlertController::viewDidDisappear(bool) {
    markGone();
}

void AlertController::press(size_t index) {
    if (index >= actions_.size() || !actions_[index]->isEnabled()) {
        return;
    }
    auto action = actions_[index];
    // Holds the controller through the dismissal, which may drop the presenter's reference. The
    // completion captures the action itself, so the handler does not rely on the controller.
    auto keep = shared_from_this();
    markGone();
    dismissViewControllerAnimated(false, [action] { action->run(); });
}

bool AlertController::pressButtonWithTitle(const std::string& title) {
    for (size_t i = 0; i < actions_.size(); ++i) {
        // Disabled actions are passed over, so with duplicate titles the first enabled one is
        // pressed.
        if (isVisible() && actions_[i]->title() == title && actions_[i]->isEnabled()) {
            press(i);
            return true;
        }
    }
    return false;
}

// Escape picks a cancel action. The other key picks the first enabled non-cancel action of an
// alert, or its sole action whatever the style; on a sheet it does nothing. With Cancel and OK,
// escape presses 0 and the other key 1.
bool AlertController::pressButtonForKey(bool escape) {
    for (size_t i = 0; i < actions_.size(); ++i) {
        const bool cancels = actions_[i]->style() == AlertActionStyle::Cancel;
        const bool chosen =
            escape ? cancels
                   : style_ == AlertControllerStyle::Alert && (!cancels || actions_.size() == 1);
        if (chosen && isVisible() && actions_[i]->isEnabled()) {
            press(i);
            return true;
        }
    }
    return false;
}

}  // namespace platform::uikit
