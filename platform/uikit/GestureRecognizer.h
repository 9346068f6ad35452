// A gesture recognizer: sees the touches of its view (and of the views inside
// it) before the view does, moves through its states and sends its actions
// when it begins, changes, ends or is recognized. One may wait for another to
// fail. Timers (double-tap wait, long press) run on the main queue's clock.
// Main queue only; the view owns its recognizers.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/uikit/Touch.h"

namespace platform::uikit {

class Responder;
class View;

enum class GestureState { Possible, Began, Changed, Ended, Cancelled, Failed };
constexpr GestureState GestureRecognized = GestureState::Ended;

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
    using Handler = std::function<void(GestureRecognizer&)>;
    virtual ~GestureRecognizer() = default;

    // The action `name` on `target` (held weakly), like a control's.
    void addTarget(std::weak_ptr<Responder> target, std::string action);
    void addHandler(Handler handler);

    GestureState state() const { return state_; }
    View* view() const { return view_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e);
    bool cancelsTouchesInView() const { return cancelsTouches_; }
    void setCancelsTouchesInView(bool c) { cancelsTouches_ = c; }
    // This recognizer waits until `other` has failed, and fails when it succeeds.
    void requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other);
    // Asked before leaving the possible state; false makes the gesture fail.
    void setShouldBegin(std::function<bool(GestureRecognizer&)> f) { shouldBegin_ = std::move(f); }

    // The centroid of the touches, in `view`'s coordinates (window's for null).
    graphics::Point locationInView(const View* view) const;
    size_t numberOfTouches() const { return touches_.size(); }

    // Called by the window with the touches of this recognizer's view.
    virtual void touchesBegan(const TouchSet& touches, const Event& event);
    virtual void touchesMoved(const TouchSet& touches, const Event& event);
    virtual void touchesEnded(const TouchSet& touches, const Event& event);
    virtual void touchesCancelled(const TouchSet& touches, const Event& event);
    // Back to possible once a gesture is over; subclasses clear their own state.
    virtual void reset();
    // Whether it is in the middle of a gesture (it took touches since its reset).
    bool isEngaged() const { return engaged_; }
    // Whether the window should hand it touches now.
    bool acceptsTouches() const;
    bool isFinished() const;

    void attach(View* view) { view_ = view; }

protected:
    void setState(GestureState state);
    const TouchSet& activeTouches() const { return touches_; }
    // Runs `block` after `seconds` on the main queue unless this recognizer
    // was reset or changed state since.
    void after(double seconds, std::function<void()> block);
    void cancelTimers() { ++generation_; }

private:
    void fire();
    void otherSettled(GestureRecognizer& other);
    void removeTouches(const TouchSet& touches);

    GestureState state_ = GestureState::Possible;
    View* view_ = nullptr;
    bool enabled_ = true;
    bool cancelsTouches_ = true;
    bool engaged_ = false;
    uint64_t generation_ = 0;
    TouchSet touches_;
    std::vector<std::pair<std::weak_ptr<Responder>, std::string>> targets_;
    std::vector<Handler> handlers_;
    std::vector<std::weak_ptr<GestureRecognizer>> mustFail_;
    std::vector<std::weak_ptr<GestureRecognizer>> waiting_;  // those that wait on this one
    std::optional<GestureState> deferred_;
    std::function<bool(GestureRecognizer&)> shouldBegin_;
    graphics::Point lastLocation_;
};

}  // namespace platform::uikit
