// The root of a visible view tree: it routes touches to the view under the
// finger and to the gesture recognizers on the way, and runs the layout the
// views asked for on the main queue. Main queue only.
#pragma once

#include <memory>
#include <vector>

#include "platform/uikit/View.h"

namespace platform::uikit {

class ViewController;

class Window : public View {
public:
    // The levels windows are put at: the application's own, the status
    // bar's (a window at or above it shows over the status bar) and alerts'.
    static constexpr double kNormalLevel = 0;
    static constexpr double kStatusBarLevel = 1000;
    static constexpr double kAlertLevel = 2000;

    static std::shared_ptr<Window> create(const Rect& frame);
    explicit Window(const Rect& frame);

    void makeKeyAndVisible();
    bool isKeyWindow() const;
    static Window* keyWindow();
    // Every live window, lowest level first (in creation order within a level).
    static std::vector<Window*> windows();
    double windowLevel() const { return level_; }
    void setWindowLevel(double level) { level_ = level; }
    // The shown window on top at a point of the screen: the highest level
    // (the latest made within a level) whose views take a touch there;
    // null when none does.
    static Window* windowAtPoint(Point screenPoint);

    // Delivers touches in window coordinates: began touches find their view
    // by hit testing; recognizers on that view and its ancestors see them
    // first, and a recognized gesture cancels the view's touches.
    void sendEvent(const Event& event);

    // A mouse wheel or touchpad at a point (window coordinates) scrolls the
    // innermost scroll view under it that can move by (dx, dy) points;
    // false when none could.
    bool scrollWheel(Point location, double dx, double dy);

    // Coalesces layout requests into one pass on the main queue.
    void scheduleLayout();

    // The screen whose view fills the window; replacing it makes the old one
    // disappear and the new one appear.
    const std::shared_ptr<ViewController>& rootViewController() const { return root_; }
    void setRootViewController(std::shared_ptr<ViewController> controller);

    ~Window() override;

protected:
    Window* asWindow() const override { return const_cast<Window*>(this); }
    void layoutRequested() override { scheduleLayout(); }
    // The keyboard's views stay above whatever is added after them.
    void didAddSubview(View* view) override;

private:
    void deliver(const Event& event);
    double level_ = 0;
    std::shared_ptr<ViewController> root_;
    bool layoutScheduled_ = false;
};

}  // namespace platform::uikit
