// Block and begin/commit animations: the end state applies at once (what a
// test or a screenshot sees is where the animation goes), and the completion
// runs on the main queue once the animation's time has passed on its clock.
#include <chrono>
#include <vector>

#include "platform/dispatch/Queue.h"
#include "platform/uikit/View.h"

namespace platform::uikit {

namespace {

// Settings gathered between a begin and its commit. The values here apply when no setter is
// called.
struct Pending {
    double duration = 0.2;
    double delay = 0;
    double repeatCount = 0;
    View::Completion didStop;
};

// The setters and commit act on the last entry, so an inner block leaves the outer one's settings
// alone.
std::vector<Pending> g_open;  // begin/commit blocks, nested
// Completions queued and not yet run. An animation without a completion is not counted.
int g_pending = 0;
bool g_enabled = true;

void finishAfter(double seconds, View::Completion completion) {
    if (!completion) {
        return;
    }
    // Switching animations off removes the wait, yet the completion still goes through the main
    // queue. The flag is read here, so a later change does not affect what is already queued.
    if (!g_enabled) {
        seconds = 0;
    }
    ++g_pending;
    auto delay = std::chrono::duration_cast<dispatch::Duration>(
        std::chrono::duration<double>(std::max(0.0, seconds)));
    dispatch::mainQueue()->after(delay, [completion = std::move(completion)] {
        // Lowered first, so a completion that reads the count does not find itself in it.
        --g_pending;
        completion(true);
    });
}

}  // namespace

void View::animateWithDuration(double duration, const Animations& animations,
                               Completion completion) {
    animateWithDuration(duration, 0, AnimationOptionNone, animations, std::move(completion));
}

// The delay holds back the completion alone; the changes run now. A delay of 0.5 with a duration
// of 0.3 reports after 0.8 s.
void View::animateWithDuration(double duration, double delay, uint32_t options,
                               const Animations& animations, Completion completion) {
    if (animations) {
        animations();
    }
    // A repeating animation runs for ever: it has no end to report.
    if (options & AnimationOptionRepeat) {
        return;
    }
    finishAfter(delay + duration, std::move(completion));
}

void View::transitionWithView(View& view, double duration, uint32_t options,
                              const Animations& animations, Completion completion) {
    LayerAnimation transition;
    // Bits 20 to 22 hold one transition number, so the whole field is compared instead of testing
    // single bits.
    uint32_t kind = options & (7u << 20);
    transition.type = kind == AnimationOptionTransitionCrossDissolve   ? "fade"
                      : kind == AnimationOptionTransitionFlipFromLeft  ? "flipFromLeft"
                      : kind == AnimationOptionTransitionFlipFromRight ? "flipFromRight"
                                                                       : "transition";
    transition.duration = duration;
    view.layer().addAnimation(transition, "transition");
    // Passing the options on means a repeating transition drops its completion too.
    animateWithDuration(duration, 0, options, animations, std::move(completion));
}

void View::beginAnimations(const std::string&) {
    g_open.push_back({});
}

void View::setAnimationDuration(double duration) {
    if (!g_open.empty()) {
        g_open.back().duration = duration;
    }
}

void View::setAnimationDelay(double delay) {
    if (!g_open.empty()) {
        g_open.back().delay = delay;
    }
}

void View::setAnimationCurve(AnimationCurve) {}

void View::setAnimationRepeatCount(double count) {
    if (!g_open.empty()) {
        g_open.back().repeatCount = count;
    }
}

void View::setAnimationDidStop(Completion completion) {
    if (!g_open.empty()) {
        g_open.back().didStop = std::move(completion);
    }
}

void View::commitAnimations() {
    if (g_open.empty()) {
        return;
    }
    Pending p = std::move(g_open.back());
    g_open.pop_back();
    // Counts of 1 or less play once. Duration 0.2, count 3 and delay 0.5 give 0.5 + 0.6 = 1.1 s,
    // as the delay is added once.
    double repeats = p.repeatCount > 1 ? p.repeatCount : 1;
    finishAfter(p.delay + p.duration * repeats, std::move(p.didStop));
}

bool View::areAnimationsEnabled() {
    return g_enabled;
}

void View::setAnimationsEnabled(bool enabled) {
    g_enabled = enabled;
}

int View::pendingAnimationCount() {
    return g_pending;
}

}  // namespace platform::uikit
