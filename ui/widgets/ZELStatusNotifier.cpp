/*
 * A message puts one reused label just past the right end of the status bar's frame, an animation
 * slides it in, and its completion starts a chain of shake steps, each begun by the completion of
 * the one before. The chain ends after its last step, when the label is no longer in a window, or
 * when a newer message has raised the generation number. The object given with a message stays
 * stored until the next message, so that a tap can pass it on.
 */
#include "ui/widgets/ZELStatusNotifier.h"

#include "platform/uikit/Application.h"
#include "platform/uikit/ViewController.h"

std::shared_ptr<ZELStatusNotifier> ZELStatusNotifier::create() {
    auto notifier = std::shared_ptr<ZELStatusNotifier>(new ZELStatusNotifier());
    // Setup runs once the shared_ptr exists, because p_init() calls weak_from_this(), which would
    // be empty inside a constructor.
    notifier->p_init();
    return notifier;
}

void ZELStatusNotifier::p_init() {
    auto& app = platform::uikit::Application::sharedApplication();
    notifierWindow_ = UIWindow::create(app.statusBarFrame());
    notifierWindow_->setWindowLevel(kStatusBarWindowLevel + 1);
    notifierWindow_->setBackgroundColor(UIColor::clearColor());
    notifierWindow_->setHidden(false);
    notifierWindow_->setRootViewController(std::make_shared<UIViewController>());
    notifierWindow_->rootViewController()->view()->setBackgroundColor(UIColor::clearColor());

    notifierLabel_ = UILabel::create();
    notifierLabel_->setTextAlignment(NSTextAlignment::Center);
    notifierLabel_->setBackgroundColor(UIColor::rgba(0.1, 0.45, 0.95));
    notifierLabel_->setTextColor(UIColor::whiteColor());
    notifierLabel_->setFont(UIFont::boldSystemFontOfSize(12));
    notifierLabel_->setNumberOfLines(1);
    notifierLabel_->layer().setCornerRadius(10);
    notifierLabel_->setClipsToBounds(true);
    notifierLabel_->setUserInteractionEnabled(true);
    auto tap = UITapGestureRecognizer::create();
    // Weak, since the notifier owns the label, which holds the recognizer and its handler; a
    // strong pointer here would close a cycle.
    std::weak_ptr<ZELStatusNotifier> weak = weak_from_this();
    tap->addHandler([weak](UIGestureRecognizer&) {
        if (auto self = weak.lock()) {
            self->handleTapGesture();
        }
    });
    notifierLabel_->addGestureRecognizer(tap);
}

void ZELStatusNotifier::showWithMessage(const std::string& message) {
    // The empty object replaces the former one, so a tap does not report that of an older message.
    showWithMessage(message, std::any());
}

void ZELStatusNotifier::showWithMessage(const std::string& message, std::any object) {
    tagObject_ = std::move(object);
    if (isShown()) {
        notifierLabel_->removeFromSuperview();
    }
    const unsigned generation = ++generation_;
    CGRect bar = platform::uikit::Application::sharedApplication().statusBarFrame();
    const double w = bar.size.width;
    const double h = bar.size.height;
    notifierLabel_->setText(message);
    // With a bar 320 wide the tab starts at x = 320, out of sight, and slides to 320 - 110 = 210;
    // the last 10 of its 120 points stay past the edge.
    notifierLabel_->setFrame({w, 0, kTabWidth, h});
    notifierWindow_->addSubview(notifierLabel_);
    std::weak_ptr<ZELStatusNotifier> weak = weak_from_this();
    UIView::animateWithDuration(
        kSlideSeconds, 0, uint32_t(platform::uikit::AnimationOptionCurveEaseIn),
        [label = notifierLabel_, w, h] {
            label->setFrame({w - kShownWidth, 0, kTabWidth, h});
        },
        [weak, generation](bool) {
            if (auto self = weak.lock()) {
                self->p_shake(0, generation);
            }
        });
}

void ZELStatusNotifier::p_shake(int step, unsigned generation) {
    // A tap hid the tab, or a newer message took over: stop.
    if (step > kLastShakeStep || generation != generation_ || !isShown()) {
        return;
    }
    std::weak_ptr<ZELStatusNotifier> weak = weak_from_this();
    // Steps 0 to 10 go left on even numbers and right on odd ones, six against five, so a full run
    // ends 2 points left of its start: 210 becomes 208.
    const double dx = step % 2 == 0 ? -2 : 2;
    UIView::animateWithDuration(
        kShakeStepSeconds,
        [label = notifierLabel_, dx] {
            CGRect f = label->frame();
            f.origin.x += dx;
            label->setFrame(f);
        },
        [weak, step, generation](bool) {
            if (auto self = weak.lock()) {
                self->p_shake(step + 1, generation);
            }
        });
}

void ZELStatusNotifier::hide() {
    if (isShown()) {
        notifierLabel_->removeFromSuperview();
    }
}

void ZELStatusNotifier::handleTapGesture() {
    // Hidden first, so that a message the delegate shows from its callback stays up.
    hide();
    if (auto delegate = delegate_.lock()) {
        delegate->statusNotifierDidTapWithObject(*this, tagObject_);
    }
}
