/*
 * Keeps the list of windows and the key window, swaps root view controllers and hands touches to
 * recognizers and views. A touch is hit-tested when it begins and tied to a view and to the
 * recognizers on the way up from it; its later phases follow that tie without a new hit test.
 * Delivery goes to the recognizers first and then to the views. Layout requests are gathered into
 * one task on the main queue.
 */
#include "platform/uikit/Window.h"

#include <algorithm>
#include <map>

#include "platform/dispatch/Queue.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/Keyboard.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/ScrollView.h"
#include "platform/uikit/TapGestureRecognizer.h"
#include "platform/uikit/ViewController.h"

namespace platform::uikit {

namespace {
// Does not own the window; the destructor clears it.
Window* g_key = nullptr;

// Never destroyed: a window that outlives the statics (one the application
// object holds at exit) still takes itself off the list.
std::vector<Window*>& allWindows() {
    static auto* list = new std::vector<Window*>();
    return *list;
}
}  // namespace

Screen& Screen::mainScreen() {
    static Screen screen;
    return screen;
}

void Screen::setSize(graphics::Size size, double scale) {
    size_ = size;
    // A scale of zero or less becomes 1, so scale_ stays positive.
    scale_ = scale > 0 ? scale : 1;
}

std::shared_ptr<Window> Window::create(const Rect& frame) {
    return std::make_shared<Window>(frame);
}

Window::Window(const Rect& frame) : View(frame) {
    allWindows().push_back(this);
}

Window::~Window() {
    // No other window takes over: keyWindow() is null until makeKeyAndVisible() is called again.
    if (g_key == this) {
        g_key = nullptr;
    }
    auto& list = allWindows();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

// Gives the windows from back to front. The sort is stable, so among equal levels the one made
// later lies above: A, B, C with levels 0, 1, 0 come out as A, C, B.
std::vector<Window*> Window::windows() {
    std::vector<Window*> out = allWindows();
    std::stable_sort(out.begin(), out.end(),
                     [](Window* a, Window* b) { return a->windowLevel() < b->windowLevel(); });
    return out;
}

Window* Window::windowAtPoint(Point screenPoint) {
    auto list = windows();
    // Front to back, so the topmost window that takes the point wins. A window whose hit test
    // finds nothing lets the point through to the one below.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        Window* w = *it;
        if (w->isHidden()) {
            continue;
        }
        // Brings the frames up to date before the hit test reads them.
        w->layoutIfNeeded();
        if (w->hitTest(w->pointFromSuperview(screenPoint), nullptr)) {
            return w;
        }
    }
    return nullptr;
}

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
    ViewController::finishTransitions();
    if (controller == root_) {
        return;
    }
    // root_ holds the new controller before any appearance call runs, so code called from there
    // sees the new root. `old` keeps the former one alive to the end.
    auto old = std::move(root_);
    root_ = std::move(controller);
    // An alert the old root shows while the root changes (a refused automatic
    // login's, above all) stays on screen: the new root presents it, so that
    // it can still be answered and closed. Other screens the old root
    // presented go with it.
    if (old && root_ && old->presentedViewController() &&
        old->presentedViewController()->outlivesItsPresenter()) {
        old->handPresentedTo(*root_);
    }
    if (old) {
        // The appearance calls interleave: the old root begins, the new one begins, then the old
        // one ends and the new one ends, after both views have been swapped.
        old->beginAppearanceTransition(false, false);
        if (old->isViewLoaded()) {
            old->view()->removeFromSuperview();
        }
    }
    if (root_) {
        const auto& v = root_->view();
        v->setFrame(bounds());
        v->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        // Index 0 puts the root's view below whatever the window already holds.
        insertSubview(v, 0);
        root_->beginAppearanceTransition(true, false);
    }
    if (old) {
        old->endAppearanceTransition();
    }
    if (root_) {
        root_->endAppearanceTransition();
    }
}

// Keeps the keyboard above each view added later. Nothing is done when the keyboard itself is the
// view added or sits in another window.
void Window::didAddSubview(View* view) {
    View* keyboard = Keyboard::shared().hostView();
    if (keyboard && keyboard != view && keyboard->superview() == this) {
        bringSubviewToFront(keyboard);
    }
}

// Makes the window key and shows it; its place in windows() still follows from its level and age.
void Window::makeKeyAndVisible() {
    g_key = this;
    setHidden(false);
}

bool Window::isKeyWindow() const {
    return g_key == this;
}

Window* Window::keyWindow() {
    return g_key;
}

void Window::scheduleLayout() {
    // A window on its way out (its views' owners letting go of them as it
    // goes) lays nothing out again.
    if (layoutScheduled_ || weak_from_this().expired()) {
        return;
    }
    layoutScheduled_ = true;
    std::weak_ptr<View> weak = ptr();
    dispatch::mainQueue()->async([weak] {
        if (auto self = std::static_pointer_cast<Window>(weak.lock())) {
            // Cleared before the layout, so a request made during it queues another pass instead
            // of being lost.
            self->layoutScheduled_ = false;
            self->layoutIfNeeded();
        }
    });
}

Point Touch::locationInView(const View* view) const {
    return view ? view->convertPointFromView(location_, nullptr) : location_;
}

Point Touch::previousLocationInView(const View* view) const {
    return view ? view->convertPointFromView(previous_, nullptr) : previous_;
}

void Touch::update(TouchPhase phase, graphics::Point windowLocation, double timestamp) {
    // Must come before location_ is overwritten. A touch that begins at (10, 10) has the same
    // previous point, so its movement is zero; moved to (15, 10), it has (10, 10) as previous.
    previous_ = phase == TouchPhase::Began ? windowLocation : location_;
    phase_ = phase;
    location_ = windowLocation;
    timestamp_ = timestamp;
}

void Window::sendEvent(const Event& event) {
    // The window's own coordinates are the touches' window coordinates.
    for (const auto& t : event.touches) {
        // Touches in a later phase keep the view and recognizers found when they began, even when
        // the finger has left that view.
        if (t->phase() != TouchPhase::Began) {
            continue;
        }
        View* hit = hitTest(t->locationInWindow(), &event);
        t->view_ = hit ? hit->ptr() : nullptr;
        t->window_ = this;
        t->deliveredToView_ = hit != nullptr;
        t->recognizers_.clear();
        bool underControl = false;
        for (View* v = hit; v; v = v->superview()) {
            for (const auto& r : v->gestureRecognizers()) {
                bool tap = dynamic_cast<TapGestureRecognizer*>(r.get()) != nullptr;
                if (!r->isEnabled() || (underControl && tap)) {
                    continue;
                }
                // A finished recognizer starts afresh with the new touch. This covers one that
                // deliver() left alone because it still had touches.
                if (r->isFinished()) {
                    r->reset();
                }
                t->recognizers_.push_back(r);
            }
            // Set after the view's own recognizers, so a control's own tap still counts while taps
            // on views around it are left out. With a button in a panel, the panel's tap is
            // skipped, but a recognizer of another kind on the panel gets the touch.
            underControl = underControl || v->isControl();
        }
    }
    deliver(event);
}

bool Window::scrollWheel(Point location, double dx, double dy) {
    auto keep = ptr();
    layoutIfNeeded();
    View* hit = hitTest(location, nullptr);
    // The innermost scroll view is tried first. One that returns false passes the wheel on to the
    // scroll view around it.
    for (View* v = hit; v; v = v->superview()) {
        if (auto* scroll = dynamic_cast<ScrollView*>(v)) {
            auto keepScroll = scroll->ptr();
            if (scroll->scrollByWheel(dx, dy)) {
                return true;
            }
        }
    }
    return false;
}

void Window::deliver(const Event& event) {
    // Holds the window until the end, as a handler below may release it.
    auto keep = ptr();
    // Recognizers first, each with its touches of each phase.
    std::vector<std::shared_ptr<GestureRecognizer>> order;
    std::map<GestureRecognizer*, std::map<TouchPhase, TouchSet>> byRecognizer;
    for (const auto& t : event.touches) {
        for (const auto& weak : t->recognizers_) {
            auto r = weak.lock();
            if (!r) {
                continue;
            }
            // The map is sorted by address, so `order` keeps the sequence in which the recognizers
            // were met. The test must come before the [] below, which makes the entry.
            if (!byRecognizer.count(r.get())) {
                order.push_back(r);
            }
            byRecognizer[r.get()][t->phase()].push_back(t);
        }
    }
    for (const auto& r : order) {
        auto& phases = byRecognizer[r.get()];
        for (TouchPhase phase :
             {TouchPhase::Began, TouchPhase::Moved, TouchPhase::Ended, TouchPhase::Cancelled}) {
            auto it = phases.find(phase);
            // Asked again before each phase, because handling an earlier one may have changed the
            // answer.
            if (it == phases.end() || !r->acceptsTouches()) {
                continue;
            }
            switch (phase) {
                case TouchPhase::Began:
                    r->touchesBegan(it->second, event);
                    break;
                case TouchPhase::Moved:
                    r->touchesMoved(it->second, event);
                    break;
                case TouchPhase::Ended:
                    r->touchesEnded(it->second, event);
                    break;
                default:
                    r->touchesCancelled(it->second, event);
                    break;
            }
        }
    }
    // Then the views, grouped by view and phase.
    std::vector<std::shared_ptr<View>> views;
    std::map<View*, std::map<TouchPhase, TouchSet>> byView;
    for (const auto& t : event.touches) {
        auto v = t->view();
        // Read after the recognizers have run, so a change they make to the flag counts for this
        // same event.
        if (!v || !t->deliveredToView_) {
            continue;
        }
        if (!byView.count(v.get())) {
            views.push_back(v);
        }
        byView[v.get()][t->phase()].push_back(t);
    }
    for (const auto& v : views) {
        for (auto& [phase, touches] : byView[v.get()]) {
            switch (phase) {
                case TouchPhase::Began:
                    v->touchesBegan(touches, event);
                    break;
                case TouchPhase::Moved:
                    v->touchesMoved(touches, event);
                    break;
                case TouchPhase::Ended:
                    v->touchesEnded(touches, event);
                    break;
                case TouchPhase::Cancelled:
                    v->touchesCancelled(touches, event);
                    break;
                default:
                    break;
            }
        }
    }
    // A gesture that is over and has no touches left starts afresh next time.
    for (const auto& r : order) {
        // A recognizer that is finished but still has a touch waits, so the rest of that touch
        // does not start a new gesture.
        if (r->isFinished() && r->numberOfTouches() == 0) {
            r->reset();
        }
    }
}

}  // namespace platform::uikit
