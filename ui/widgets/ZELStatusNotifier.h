// A short notice in a small blue tab that slides in from the right edge of
// the status bar, shakes, and hides on a tap, telling its delegate with the
// object given with the message. It owns a clear window one level above the
// status bar for its whole life. Main queue only.
#pragma once

#include <any>
#include <memory>
#include <string>

#include "platform/uikit/UIKitNames.h"

class ZELStatusNotifier;

class ZELStatusNotifierDelegate {
public:
    virtual ~ZELStatusNotifierDelegate() = default;
    virtual void statusNotifierDidTapWithObject(ZELStatusNotifier& notifier,
                                                const std::any& object) = 0;
};

class ZELStatusNotifier : public std::enable_shared_from_this<ZELStatusNotifier> {
public:
    // The status bar's window level; the notifier's is one above.
    static constexpr double kStatusBarWindowLevel = UIWindow::kStatusBarLevel;
    static constexpr double kTabWidth = 120;
    static constexpr double kShownWidth = 110;
    static constexpr double kSlideSeconds = 0.25;
    static constexpr double kShakeStepSeconds = 0.12;
    static constexpr int kLastShakeStep = 10;

    static std::shared_ptr<ZELStatusNotifier> create();

    void showWithMessage(const std::string& message);
    void showWithMessage(const std::string& message, std::any object);
    void hide();
    void handleTapGesture();

    std::weak_ptr<ZELStatusNotifierDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<ZELStatusNotifierDelegate> d) { delegate_ = std::move(d); }

    const std::shared_ptr<UIWindow>& notifierWindow() const { return notifierWindow_; }
    const std::shared_ptr<UILabel>& notifierLabel() const { return notifierLabel_; }
    bool isShown() const { return notifierLabel_->window() != nullptr; }

private:
    void p_init();
    void p_shake(int step, unsigned generation);

    std::shared_ptr<UIWindow> notifierWindow_;
    std::shared_ptr<UILabel> notifierLabel_;
    std::any tagObject_;
    std::weak_ptr<ZELStatusNotifierDelegate> delegate_;
    // Each message's animations carry its number: a replaced message's
    // late steps do nothing.
    unsigned generation_ = 0;
};
