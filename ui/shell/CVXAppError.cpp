/*
 * Turns notifications from the default center into alerts and a connection toast. The observers
 * copy what they need out of the posted map and hop to the main queue, where the display work is
 * done. Alerts compete by priority: a higher one clears those below it, and closing the last one
 * sets the rank back to 0. Both classes are made through create(), since their observers hold weak
 * references to an object that a shared pointer must already own, and the destructors remove those
 * observers.
 */
#include "ui/shell/CVXAppError.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "platform/dispatch/Queue.h"
#include "platform/log/Log.h"
#include "ui/shell/CVXScreenHelpers.h"
#include "ui/widgets/CVXViewExtensions.h"

using namespace platform::uikit;
using platform::foundation::Notification;
using platform::foundation::NotificationCenter;

// Carries one request to the main queue by value, so the block does not depend on the
// notification. Errors use buttonTitle and dialogs use actions.
struct CVXAppError::Note {
    std::string title;
    bool hasTitle = false;
    std::string message;
    std::string buttonTitle;
    std::vector<std::shared_ptr<AlertAction>> actions;
    int priority = 1;
};

namespace {

// Only a real string is taken, so a missing key or a number gives the fallback. An empty string
// counts as given and stays empty.
std::string textOr(const CVXValue& v, const char* fallback) {
    return v.isString() ? v.toString() : std::string(fallback);
}

int priorityOf(const CVXValue& info) {
    const auto& p = info["priority"];
    return p.isNumber() ? int(p.toInt64()) : 1;
}

}  // namespace

std::shared_ptr<CVXAppError> CVXAppError::create() {
    auto presenter = std::shared_ptr<CVXAppError>(new CVXAppError());
    std::weak_ptr<CVXAppError> weak = presenter;
    auto& center = NotificationCenter::defaultCenter();
    presenter->tokens_.push_back(
        center.addObserver(kCVXAppErrorInfoNotification, [weak](const Notification& n) {
            if (auto self = weak.lock()) {
                self->showErrorNote(n);
            }
        }));
    presenter->tokens_.push_back(
        center.addObserver(kCVXAppDialogInfoNotification, [weak](const Notification& n) {
            if (auto self = weak.lock()) {
                self->showDialogNote(n);
            }
        }));
    return presenter;
}

CVXAppError::~CVXAppError() {
    for (auto token : tokens_) {
        NotificationCenter::defaultCenter().removeObserver(token);
    }
}

void CVXAppError::showErrorNote(const Notification& notification) {
    const auto& info = notification.userInfo;
    if (!info.isMap()) {
        return;
    }
    Note note;
    note.title = textOr(info["title"], "提示信息");
    note.hasTitle = true;
    // Despite its key, "errCode" holds the text shown to the user.
    note.message = textOr(info["errCode"], "错误！！！");
    note.buttonTitle = textOr(info["btnTitle"], "确定");
    note.priority = priorityOf(info);
    std::weak_ptr<CVXAppError> weak = weak_from_this();
    platform::dispatch::mainQueue()->async([weak, note] {
        if (auto self = weak.lock()) {
            self->p_showError(note);
        }
    });
}

void CVXAppError::showDialogNote(const Notification& notification) {
    const auto& info = notification.userInfo;
    if (!info.isMap()) {
        return;
    }
    Note note;
    note.hasTitle = info["title"].isString();
    note.title = info["title"].toString();
    note.message = textOr(info["errCode"], "");
    // For a dialog "btnTitle" is a list of action objects, where an error has a plain string under
    // the same key. Items of another type, or without an action, are skipped.
    if (info["btnTitle"].isList()) {
        for (const auto& item : info["btnTitle"].asList()) {
            if (auto a = item.object<CVXAppDialogAction>(); a && a->action()) {
                note.actions.push_back(a->action());
            }
        }
    }
    note.priority = priorityOf(info);
    std::weak_ptr<CVXAppError> weak = weak_from_this();
    platform::dispatch::mainQueue()->async([weak, note] {
        if (auto self = weak.lock()) {
            self->p_showDialog(note);
        }
    });
}

void CVXAppError::p_showError(const Note& note) {
    // While an alert is listed, an error needs a higher priority to get through: with a 1 on
    // screen another 1 is dropped, and a 2 dismisses it and takes its place. This keeps repeated
    // errors from piling up.
    if (currentPriority_ >= note.priority && !alerts_.empty()) {
        return;
    }
    if (currentPriority_ < note.priority) {
        p_dismissAll();
        currentPriority_ = note.priority;
    }
    auto alert = AlertController::alertControllerWithTitle(note.title, note.message,
                                                           AlertControllerStyle::Alert);
    std::weak_ptr<CVXAppError> weak = weak_from_this();
    // Used only for comparison in p_closed and never dereferenced. A shared pointer in the handler
    // would make the alert own itself through its action, and it would never be freed.
    const AlertController* key = alert.get();
    alert->addAction(AlertAction::actionWithTitle(note.buttonTitle, AlertActionStyle::Cancel,
                                                  [weak, key](auto&) {
                                                      if (auto self = weak.lock()) {
                                                          self->p_closed(key);
                                                      }
                                                  }));
    p_present(alert);
}

void CVXAppError::p_showDialog(const Note& note) {
    // Unlike an error, a dialog of equal priority is let through and presented over the one
    // already there: with a 2 on screen, another 2 stacks on it and a 1 is dropped.
    if (note.priority < currentPriority_) {
        return;
    }
    if (currentPriority_ < note.priority) {
        p_dismissAll();
        currentPriority_ = note.priority;
    }
    auto alert = AlertController::alertControllerWithTitle(
        note.hasTitle ? note.title : "", note.message, AlertControllerStyle::Alert);
    std::weak_ptr<CVXAppError> weak = weak_from_this();
    const AlertController* key = alert.get();
    for (const auto& given : note.actions) {
        // The given action runs first; then the dialog leaves the list.
        alert->addAction(
            AlertAction::actionWithTitle(given->title(), given->style(), [weak, key, given](auto&) {
                given->run();
                if (auto self = weak.lock()) {
                    self->p_closed(key);
                }
            }));
    }
    p_present(alert);
}

void CVXAppError::p_dismissAll() {
    // Newest first: a later alert is presented over an earlier one.
    auto listed = std::exchange(alerts_, {});
    // The list was emptied beforehand, so a close handler that runs meanwhile finds nothing to
    // erase. An alert that is no longer presented is skipped.
    for (auto it = listed.rbegin(); it != listed.rend(); ++it) {
        if ((*it)->presentingViewController() != nullptr) {
            (*it)->dismissViewControllerAnimated(false);
        }
    }
}

void CVXAppError::p_present(const std::shared_ptr<AlertController>& alert) {
    auto* top = c_topPresentedViewController();
    if (top == nullptr) {
        platform::log::warn(platform::log::App, "no screen to show an alert on");
        return;
    }
    // Listed only when there is a screen to present it on, so the list holds no alert that was
    // never handed to one.
    alerts_.push_back(alert);
    top->presentViewController(alert, true);
}

void CVXAppError::p_closed(const AlertController* alert) {
    auto it = std::find_if(alerts_.begin(), alerts_.end(),
                           [alert](const auto& a) { return a.get() == alert; });
    // An alert that p_dismissAll has already taken off the list is not found. Returning here keeps
    // its late close from resetting the priority of the alert that replaced it.
    if (it == alerts_.end()) {
        return;
    }
    alerts_.erase(it);
    // With nothing of ours on screen any more, ordinary notices show again.
    if (alerts_.empty()) {
        currentPriority_ = 0;
    }
}

// ---- The connection toast ----

namespace {
constexpr const char* kConnected = kCVXAppToastConnected;
constexpr const char* kConnecting = kCVXAppToastConnecting;
}  // namespace

std::shared_ptr<CVXAppToast> CVXAppToast::create() {
    auto toast = std::shared_ptr<CVXAppToast>(new CVXAppToast());
    // The key window is looked up once, here. A toast created before there is one keeps no window,
    // and p_show then never puts the label on screen.
    if (auto* key = Window::keyWindow()) {
        toast->window_ = std::static_pointer_cast<Window>(key->ptr());
    }
    auto label = Label::create();
    label->setNumberOfLines(0);
    label->setClipsToBounds(true);
    label->layer().setCornerRadius(5);
    label->setAutoresizesSubviews(true);
    label->setBackgroundColor(Color::rgba(92 / 255.0, 92 / 255.0, 92 / 255.0, 0.6));
    label->setTextAlignment(platform::graphics::TextAlignment::Center);
    label->setText("请稍后...");
    toast->label_ = label;
    std::weak_ptr<CVXAppToast> weak = toast;
    toast->token_ = NotificationCenter::defaultCenter().addObserver(
        kCVXAppToastNotification, [weak](const Notification& n) {
            if (auto self = weak.lock()) {
                self->toastWithNotification(n);
            }
        });
    return toast;
}

CVXAppToast::~CVXAppToast() {
    NotificationCenter::defaultCenter().removeObserver(token_);
}

void CVXAppToast::toastWithNotification(const Notification& note) {
    if (!note.userInfo.isMap()) {
        return;
    }
    auto code = note.userInfo["code"].toString();
    std::weak_ptr<CVXAppToast> weak = weak_from_this();
    platform::dispatch::mainQueue()->async([weak, code] {
        if (auto self = weak.lock()) {
            self->p_show(code);
        }
    });
}

// After kConnected the lock holds back one message: the next other code changes the text and
// clears the lock, and only the one after that shows the label. A single short drop of the
// connection therefore stays unseen.
void CVXAppToast::p_show(const std::string& code) {
    p_setLabelText(code);
    if (code == kConnected) {
        label_->removeFromSuperview();
        lock_ = true;
        return;
    }
    if (!lock_ && window_) {
        // Removing and adding again brings the label to the front, above views added to the window
        // since.
        label_->removeFromSuperview();
        window_->addSubview(label_);
    }
    lock_ = false;
    std::weak_ptr<CVXAppToast> weak = weak_from_this();
    // After a second the text falls back to kConnecting. The label itself stays on screen until
    // kConnected removes it.
    platform::dispatch::mainQueue()->after(std::chrono::seconds(1), [weak] {
        if (auto self = weak.lock()) {
            self->p_setLabelText(kConnecting);
        }
    });
}

void CVXAppToast::p_setLabelText(const std::string& text) {
    label_->setText(text);
    // The frame follows the text, so it is worked out on each change. In a window of 320 by 480, a
    // text 90 wide gives a label 100 wide at x 110 and y 350; it is 30 high and ends 100 above the
    // bottom edge.
    double width = c_sizeOfConstrainedHeight(*label_).width + 10;
    Rect area = window_ ? window_->bounds() : Rect{};
    label_->setFrame({(area.size.width - width) / 2, area.size.height - 30 - 100, width, 30});
}
