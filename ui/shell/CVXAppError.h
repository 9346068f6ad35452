// The application-wide error presenter and connection toast. Any part of the
// system posts an error or a dialog notice (with an integer priority) or a
// connection state on the notification centre; the presenter shows them as
// alerts over whatever screen is open and arbitrates by priority, the toast
// shows the connection's state near the bottom of the window. Both read the
// notice on the posting thread and do everything else on the main queue.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/CVXNotificationNames.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/AlertController.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Window.h"
#include "value/CVXValue.h"

// A ready alert action as a dialog notice carries it in its "btnTitle" list.
class CVXAppDialogAction : public CVXObject {
public:
    explicit CVXAppDialogAction(std::shared_ptr<platform::uikit::AlertAction> action)
        : action_(std::move(action)) {}
    const std::shared_ptr<platform::uikit::AlertAction>& action() const { return action_; }

private:
    std::shared_ptr<platform::uikit::AlertAction> action_;
};

class CVXAppError : public std::enable_shared_from_this<CVXAppError> {
public:
    // A presenter that observes the two notices until it is destroyed.
    static std::shared_ptr<CVXAppError> create();
    ~CVXAppError();

    // The highest priority accepted while an alert of ours was showing; it
    // falls back to 0 once the last of them has been closed by its button.
    int currentPriority() const { return currentPriority_; }
    const std::vector<std::shared_ptr<platform::uikit::AlertController>>& alerts() const {
        return alerts_;
    }

    void showErrorNote(const platform::foundation::Notification& note);
    void showDialogNote(const platform::foundation::Notification& note);

private:
    CVXAppError() = default;
    struct Note;
    void p_showError(const Note& note);
    void p_showDialog(const Note& note);
    void p_dismissAll();
    void p_present(const std::shared_ptr<platform::uikit::AlertController>& alert);
    void p_closed(const platform::uikit::AlertController* alert);

    int currentPriority_ = -1;
    std::vector<std::shared_ptr<platform::uikit::AlertController>> alerts_;
    std::vector<platform::foundation::NotificationCenter::Token> tokens_;
};

class CVXAppToast : public std::enable_shared_from_this<CVXAppToast> {
public:
    // Takes the key window of now and observes the connection notices.
    static std::shared_ptr<CVXAppToast> create();
    ~CVXAppToast();

    const std::shared_ptr<platform::uikit::Label>& label() const { return label_; }
    bool isLocked() const { return lock_; }
    void toastWithNotification(const platform::foundation::Notification& note);

private:
    CVXAppToast() = default;
    void p_show(const std::string& code);
    void p_setLabelText(const std::string& text);

    std::shared_ptr<platform::uikit::Window> window_;
    std::shared_ptr<platform::uikit::Label> label_;
    bool lock_ = false;
    platform::foundation::NotificationCenter::Token token_ = 0;
};
