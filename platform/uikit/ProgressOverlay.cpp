/*
 * Builds a centred box from measured labels and an indicator drawn by hand, and fades it in and
 * out through the view's alpha. Layout places the label container first, and drawing then sizes
 * the box from that container's frame. Both use the same constants, so changing one means changing
 * the other. A generation counter, raised by each show and each effective hide, lets delayed
 * callbacks notice that they are out of date.
 */
#include "platform/uikit/ProgressOverlay.h"

#include <chrono>
#include <cmath>
#include <utility>

#include "platform/dispatch/Queue.h"
#include "platform/graphics/Path.h"
#include "platform/graphics/TextMeasure.h"
#include "platform/uikit/Label.h"

namespace platform::uikit {

namespace {
constexpr double kFade = 0.3;
constexpr double kIndicator = 37;
constexpr double kMargin = 20;

graphics::Font labelFont() {
    return graphics::Font::boldSystemFontOfSize(16);
}
graphics::Font detailsFont() {
    return graphics::Font::boldSystemFontOfSize(12);
}
}  // namespace

std::shared_ptr<ProgressOverlay> ProgressOverlay::overlayForView(View& view) {
    auto o = std::make_shared<ProgressOverlay>(view.bounds());
    o->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    return o;
}

// The overlay removes itself from the view once hidden, so the caller need not keep the returned
// pointer.
std::shared_ptr<ProgressOverlay> ProgressOverlay::showHUDAddedTo(View& view, bool animated) {
    auto o = overlayForView(view);
    o->setRemoveFromSuperViewOnHide(true);
    view.addSubview(o);
    o->show(animated);
    return o;
}

ProgressOverlay* ProgressOverlay::HUDForView(const View& view) {
    const auto& subs = view.subviews();
    // Walks backwards because later subviews lie on top; the first match is therefore the topmost
    // overlay.
    for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
        if (auto* o = dynamic_cast<ProgressOverlay*>(it->get())) {
            return o;
        }
    }
    return nullptr;
}

bool ProgressOverlay::hideHUDForView(View& view, bool animated) {
    ProgressOverlay* o = HUDForView(view);
    if (!o) {
        return false;
    }
    // Set here as well, so that an overlay added by hand also leaves the view after this call.
    o->setRemoveFromSuperViewOnHide(true);
    o->hide(animated);
    return true;
}

// Starts fully transparent: adding the overlay to a view displays nothing until show raises the
// alpha.
ProgressOverlay::ProgressOverlay(const Rect& frame) : View(frame) {
    setOpaque(false);
    setAlpha(0);
    labels_ = View::create();
    labels_->setUserInteractionEnabled(false);
    addSubview(labels_);
}

void ProgressOverlay::setMode(ProgressOverlayMode m) {
    mode_ = m;
    setNeedsLayout();
    setNeedsDisplay();
}

void ProgressOverlay::setLabelText(std::string t) {
    label_ = std::move(t);
    setNeedsLayout();
}

void ProgressOverlay::setDetailsLabelText(std::string t) {
    details_ = std::move(t);
    setNeedsLayout();
}

void ProgressOverlay::setProgress(float p) {
    // NaN and infinities become 0, since clamping would let NaN through into the arc and bar
    // sizes. Finite values are held to 0..1, so 1.7 becomes 1.
    progress_ = std::isfinite(p) ? std::clamp(p, 0.0f, 1.0f) : 0.0f;
    setNeedsDisplay();
}

void ProgressOverlay::setDimBackground(bool d) {
    dim_ = d;
    setNeedsDisplay();
}

// The old view leaves the tree before the new one enters; null just removes the old one. Layout
// decides its place and whether the mode shows it.
void ProgressOverlay::setCustomView(View::Ptr v) {
    if (custom_) {
        custom_->removeFromSuperview();
    }
    custom_ = std::move(v);
    if (custom_) {
        addSubview(custom_);
    }
    setNeedsLayout();
}

void ProgressOverlay::show(bool animated) {
    // Makes any pending delayed hide or running fade-out stale, so an overlay shown again is not
    // removed by an earlier hide.
    ++generation_;
    showing_ = true;
    setHidden(false);
    layoutIfNeeded();
    if (animated) {
        View::animateWithDuration(kFade, [this] { setAlpha(1); });
    } else {
        setAlpha(1);
    }
}

void ProgressOverlay::hide(bool animated) {
    // A repeated hide stops here, before it could raise the generation and so cancel the finishing
    // step of a fade already under way.
    if (!showing_) {
        return;
    }
    showing_ = false;
    uint64_t generation = ++generation_;
    // The fade's completion holds this strong reference, so the overlay survives until then even
    // if its superview drops it. The call requires the overlay to be owned by a shared_ptr.
    auto self = std::static_pointer_cast<ProgressOverlay>(shared_from_this());
    if (!animated) {
        setAlpha(0);
        done();
        return;
    }
    View::animateWithDuration(
        kFade, [this] { setAlpha(0); },
        [self, generation](bool) {
            // If the hide took generation 5 and show ran during the fade, the counter is now 6 and
            // done is skipped: the overlay stays and its completion remains pending.
            if (self->generation_ == generation) {
                self->done();
            }
        });
}

// Remembers the present generation without raising it, so any show or effective hide before the
// delay ends cancels this request. The weak pointer lets the overlay be destroyed while waiting.
void ProgressOverlay::hide(bool animated, double afterDelay) {
    std::weak_ptr<ProgressOverlay> weak =
        std::static_pointer_cast<ProgressOverlay>(shared_from_this());
    uint64_t generation = generation_;
    dispatch::mainQueue()->after(
        std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(afterDelay)),
        [weak, generation, animated] {
            if (auto self = weak.lock(); self && self->generation_ == generation) {
                self->hide(animated);
            }
        });
}

void ProgressOverlay::done() {
    // Removal may drop the last other owner, and completion_ is still read afterwards, so a
    // reference is held until the end.
    auto keep = shared_from_this();
    if (removeOnHide_) {
        removeFromSuperview();
    }
    // The member is emptied before the call, so one block runs at most once and may itself install
    // a new completion or show the overlay again.
    if (auto c = std::exchange(completion_, nullptr)) {
        c();
    }
}

void ProgressOverlay::showWhileExecuting(Block work, Block completion, bool animated) {
    completion_ = std::move(completion);
    show(animated);
    auto self = std::static_pointer_cast<ProgressOverlay>(shared_from_this());
    // The captured self keeps the overlay alive while the work runs, and the hop back to the main
    // queue keeps view changes off the worker. If the overlay was hidden meanwhile, the final hide
    // does nothing.
    dispatch::globalQueue()->async([self, work = std::move(work), animated] {
        if (work) {
            work();
        }
        dispatch::mainQueue()->async([self, animated] { self->hide(animated); });
    });
}

void ProgressOverlay::layoutSubviews() {
    // Labels are rebuilt on each layout. The loop runs over a copy because removing a subview
    // changes the list being walked.
    for (const auto& sub : std::vector<View::Ptr>(labels_->subviews())) {
        sub->removeFromSuperview();
    }
    Rect b = bounds();
    double y = 0, width = 0;
    std::vector<std::shared_ptr<Label>> made;
    for (auto [text, font] : {std::pair{label_, labelFont()}, std::pair{details_, detailsFont()}}) {
        if (text.empty()) {
            continue;
        }
        auto l = Label::create();
        l->setText(text);
        l->setFont(font);
        l->setTextColor(Color::whiteColor());
        l->setNumberOfLines(0);
        l->setTextAlignment(graphics::TextAlignment::Center);
        // Leaves four margins: a 320-point overlay gives text 240 points, and the box adds 20 on
        // each side, making at most 280. The huge height lets the text wrap freely.
        Size fit = l->sizeThatFits({b.width() - 4 * kMargin, 1e6});
        l->setFrame({0, y, fit.width, fit.height});
        y += fit.height + 4;
        width = std::max(width, fit.width);
        made.push_back(l);
    }
    // Centring needs a second pass, because the common width is known only after both texts have
    // been measured.
    for (auto& l : made) {
        Rect f = l->frame();
        l->setFrame({(width - f.width()) / 2, f.minY(), f.width(), f.height()});
        labels_->addSubview(l);
    }
    const bool indicator = mode_ != ProgressOverlayMode::Text;
    // Centres indicator and text as one block. With 24 points of text and the indicator, the block
    // is 24 + 45 = 69 high, so top lies 34.5 above the middle. The box in draw is 109 high, and
    // its top plus the 20 margin is the same point.
    double top = b.midY() - (y + (indicator ? kIndicator + 8 : 0)) / 2;
    labels_->setFrame({b.midX() - width / 2, top + (indicator ? kIndicator + 8 : 0), width, y});
    if (custom_) {
        custom_->setCenter({b.midX(), top + kIndicator / 2});
        custom_->setHidden(mode_ != ProgressOverlayMode::CustomView);
    }
}

void ProgressOverlay::draw(graphics::Context& context, const Rect&) {
    Rect b = bounds();
    if (dim_) {
        context.setFillColor(Color::white(0, 0.5));
        context.fillRect(b);
    }
    Rect text = labels_->frame();
    const bool indicator = mode_ != ProgressOverlayMode::Text;
    double w = std::max(text.width(), indicator ? kIndicator : 0.0) + 2 * kMargin;
    double h = text.height() + (indicator ? kIndicator + 8 : 0) + 2 * kMargin;
    Rect box{b.midX() - w / 2, b.midY() - h / 2, w, h};
    context.setFillColor(Color::white(0, 0.8));
    context.fill(graphics::Path::roundedRect(box, 10));
    if (!indicator) {
        return;
    }
    Point c{b.midX(), box.minY() + kMargin + kIndicator / 2};
    context.setLineWidth(3);
    graphics::Path track, fill;
    // The radius is 16.5; with the 3-point stroke the ring reaches 18, inside the 18.5 available.
    // Angles start at the top of the circle.
    const double r = kIndicator / 2 - 2, start = -M_PI / 2;
    switch (mode_) {
        case ProgressOverlayMode::AnnularDeterminate:
        case ProgressOverlayMode::Determinate:
            context.setStrokeColor(Color::white(1, 0.2));
            track.arc(c, r, 0, 2 * M_PI);
            context.stroke(track);
            context.setStrokeColor(Color::whiteColor());
            // Progress 0.25 sweeps a quarter turn, from -π/2 to 0.
            fill.arc(c, r, start, start + 2 * M_PI * progress_);
            context.stroke(fill);
            break;
        case ProgressOverlayMode::DeterminateHorizontalBar:
            context.setFillColor(Color::white(1, 0.2));
            context.fillRect({box.minX() + kMargin, c.y - 2, w - 2 * kMargin, 4});
            context.setFillColor(Color::whiteColor());
            context.fillRect({box.minX() + kMargin, c.y - 2, (w - 2 * kMargin) * progress_, 4});
            break;
        case ProgressOverlayMode::Indeterminate:
            context.setStrokeColor(Color::whiteColor());
            fill.arc(c, r, start, start + 1.5 * M_PI);
            context.stroke(fill);
            break;
        // A custom view is a subview placed by layout, so only the box is drawn behind it.
        default:
            break;
    }
}

}  // namespace platform::uikit
