/*
 * Runs a stack of view controllers under one bar. Pushing, popping and replacing all follow the
 * same path: finish any earlier transition, change stack_, then call transition with the old top
 * and the controllers that leave. That step places the new top, rebuilds the bar from the top two
 * navigation items, and leaves the removal of old views and children to a completion block. Items
 * also carry observers, so a later change to one either updates its button in place or queues a
 * rebuild of the bar on the main queue.
 */
#include "platform/uikit/NavigationController.h"

#include <algorithm>

#include "platform/dispatch/Queue.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"

namespace platform::uikit {

namespace {
// Both the bar's top edge and the extra height its background is drawn with, so the two have to
// stay equal.
constexpr double kStatusBarHeight = 20;
constexpr double kPushDuration = 0.35;

// What an item shows, put on its button.
void showOnButton(const BarButtonItem& item, Button& button, const Color& tint) {
    button.setImage(item.image(), ControlStateNormal);
    button.setTitle(item.title(), ControlStateNormal);
    button.setTitleColor(item.tintColor().value_or(tint), ControlStateNormal);
    button.setEnabled(item.isEnabled());
}

// A positive width set on the item wins; otherwise the fitted width plus 12, but at least 44: a
// fit of 20 gives 44, a fit of 60 gives 72.
double widthOf(const BarButtonItem& item, const Button& button) {
    Size fit = button.sizeThatFits({200, NavigationBar::kHeight});
    return item.width() > 0 ? item.width() : std::max(44.0, fit.width + 12);
}

// A bar button item as a button of the bar (or its own custom view). Later
// changes of the item show on the button at once; one that needs another
// size or another view has the bar laid out again by `relayout`.
View::Ptr viewForItem(const std::shared_ptr<BarButtonItem>& item, const Color& tint,
                      const std::function<void()>& relayout) {
    if (item->customView()) {
        // Held weakly so that the observer does not keep a replaced view alive; only a swap for
        // another view asks for a relayout.
        std::weak_ptr<View> shown = item->customView();
        item->setChangeObserver([shown, relayout](BarButtonItem& changed) {
            if (changed.customView() != shown.lock() && relayout) {
                relayout();
            }
        });
        return item->customView();
    }
    auto button = Button::buttonWithType(ButtonType::Custom);
    showOnButton(*item, *button, tint);
    // The button reaches the item weakly, and the item's observer reaches the button weakly, so
    // neither keeps the other alive.
    std::weak_ptr<BarButtonItem> weak = item;
    button->addHandler(
        [weak](Control&, uint32_t) {
            if (auto i = weak.lock()) {
                i->press();
            }
        },
        ControlEventTouchUpInside);
    button->setFrame({0, 0, widthOf(*item, *button), NavigationBar::kHeight});
    std::weak_ptr<Button> weakButton = button;
    item->setChangeObserver([weakButton, tint, relayout](BarButtonItem& changed) {
        auto b = weakButton.lock();
        if (!b) {
            return;
        }
        showOnButton(changed, *b, tint);
        // The frame width came from widthOf, so an equal result means the button can stay where it
        // is, and a mere change of colour or enabled state needs no relayout.
        if ((changed.customView() || widthOf(changed, *b) != b->frame().width()) && relayout) {
            relayout();
        }
    });
    return button;
}
}  // namespace

NavigationBar::NavigationBar(const Rect& frame) : View(frame), look_(appearance()) {
    setAutoresizingMask(FlexibleWidth);
}

BarAppearance& NavigationBar::appearance() {
    static BarAppearance shared;
    return shared;
}

void NavigationBar::draw(graphics::Context& context, const Rect&) {
    Rect b = bounds();
    // A bar just under the status bar reaches up behind it, so the status
    // bar shows over the bar's colour and not over a white band.
    Rect back = b;
    if (superview() && frame().origin.y == kStatusBarHeight &&
        superview()->convertPointToView({0, 0}, nullptr).y == 0) {
        back = {b.origin.x, b.origin.y - kStatusBarHeight, b.width(),
                b.height() + kStatusBarHeight};
    }
    if (look_.backgroundImage) {
        context.drawImage(*look_.backgroundImage, back);
    } else {
        context.setFillColor(look_.barTintColor.value_or(
            look_.barStyle == BarStyle::Default ? Color::white(0.97) : Color::white(0.1, 0.9)));
        context.fillRect(back);
    }
    // Setting a shadow image takes away this hairline, which otherwise lies within the bar's
    // bottom half point.
    if (!look_.shadowImage) {
        context.setFillColor(Color::white(0.7));
        context.fillRect({0, b.maxY() - 0.5, b.width(), 0.5});
    }
}

// Rebuilds the bar from nothing on each call, and a null top leaves it empty. Two cursors, left
// and right, move inward from 4 points off each edge as views are added, and the title gets what
// remains between them.
void NavigationBar::showItems(NavigationItem* top, NavigationItem* below,
                              std::function<void()> back) {
    for (auto& v : items_) {
        v->removeFromSuperview();
    }
    items_.clear();
    if (back_) {
        back_->removeFromSuperview();
        back_.reset();
    }
    if (title_) {
        title_->removeFromSuperview();
        title_.reset();
    }
    if (!top) {
        return;
    }
    const Color tint = look_.tintColor.value_or(
        look_.barStyle == BarStyle::Default ? Color::rgba(0, 0.48, 1) : Color::whiteColor());
    const double w = bounds().width(), h = bounds().height();
    double left = 4, right = w - 4;
    // Left items of the top screen replace the back button, so the two never share the left side.
    if (below && !top->hidesBackButton() && top->leftBarButtonItems().empty()) {
        std::string text = below->backBarButtonItem() ? below->backBarButtonItem()->title()
                           : !below->title().empty()  ? below->title()
                                                      : "返回";
        back_ = Button::buttonWithType(ButtonType::Custom);
        back_->setTitle("‹ " + text, ControlStateNormal);
        back_->setTitleColor(tint, ControlStateNormal);
        Size fit = back_->sizeThatFits({120, h});
        // The width is capped at 120: a fit of 50 gives 58, a fit of 115 gives 120.
        back_->setFrame({left, 0, std::min(120.0, fit.width + 8), h});
        back_->addHandler([back](Control&, uint32_t) { back(); }, ControlEventTouchUpInside);
        addSubview(back_);
        left = back_->frame().maxX();
    }
    for (const auto& item : top->leftBarButtonItems()) {
        auto v = viewForItem(item, tint, itemsChanged_);
        Rect f = v->frame();
        v->setFrame({left, (h - f.height()) / 2, f.width(), f.height()});
        left += f.width();
        addSubview(v);
        items_.push_back(v);
    }
    // Laid out from the edge inward, so the first item is the outermost: in a width of 320, two
    // items 44 wide start at 272 and 228.
    for (const auto& item : top->rightBarButtonItems()) {
        auto v = viewForItem(item, tint, itemsChanged_);
        Rect f = v->frame();
        right -= f.width();
        v->setFrame({right, (h - f.height()) / 2, f.width(), f.height()});
        addSubview(v);
        items_.push_back(v);
    }
    // A title view keeps its own size and is centred; returning here leaves title_ null.
    if (top->titleView()) {
        auto tv = top->titleView();
        Rect f = tv->frame();
        tv->setCenter({w / 2, h / 2});
        (void)f;
        addSubview(tv);
        items_.push_back(tv);
        return;
    }
    // The wider side sets the inset for both, which keeps the title centred in the whole bar: with
    // w 320, left 60 and right 272, the inset is 60 and the label is 200 wide.
    double inset = std::max(left, w - right);
    title_ = Label::create({inset, 0, std::max(0.0, w - 2 * inset), h});
    title_->setText(top->title());
    title_->setFont(graphics::Font::boldSystemFontOfSize(17));
    title_->setTextAlignment(graphics::TextAlignment::Center);
    title_->setTextColor(look_.titleColor.value_or(
        look_.barStyle == BarStyle::Default ? Color::blackColor() : Color::whiteColor()));
    // Has to follow the text, font and frame, since it measures the label with all three.
    p_shortenTitleKeepingTail(top->keptTitleTail());
    addSubview(title_);
}

// Shortens the title from the middle: the last `kept` bytes stay whole while the part before them
// loses one character at a time. With "abcdef" and 2 kept, it tries "abc…ef", then "ab…ef", and
// stops at the first that fits, or at "…ef" when none does. The count is in bytes, so the tail has
// to start on a character boundary.
void NavigationBar::p_shortenTitleKeepingTail(size_t kept) {
    const std::string text = title_->text();
    kept = std::min(kept, text.size());
    const double room = title_->bounds().width();
    auto fits = [&] { return title_->sizeThatFits({1e6, bounds().height()}).width <= room; };
    if (kept == 0 || fits()) {
        return;
    }
    std::string head = text.substr(0, text.size() - kept);
    const std::string tail = text.substr(text.size() - kept);
    while (!head.empty()) {
        // Whole characters only: drop the continuation bytes with their lead.
        size_t cut = head.size() - 1;
        while (cut > 0 && (static_cast<unsigned char>(head[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        head.erase(cut);
        title_->setText(head + "…" + tail);
        if (fits()) {
            return;
        }
    }
}

std::shared_ptr<NavigationController> NavigationController::withRoot(const Ptr& root) {
    auto nav = std::make_shared<NavigationController>();
    if (root) {
        // Done after make_shared has returned, because transition calls shared_from_this, which
        // needs an owning pointer to exist.
        nav->setViewControllers({root});
    }
    return nav;
}

void NavigationController::loadView() {
    auto root = View::create(Screen::mainScreen().bounds());
    root->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    setView(root);
    // Controllers pushed before the view was loaded were not placed by transition, so the top one
    // is placed here. The root view is already set, as place reads it, and the bar is added
    // afterwards to lie above.
    if (ViewController* top = topViewController()) {
        place(*top);
    }
    navigationBar();
    root->addSubview(bar_);
    updateNavigationBar();
}

std::optional<int> NavigationController::preferredStatusBarStyle() const {
    if (barHidden_ || !bar_) {
        return std::nullopt;
    }
    return bar_->look().barStyle == BarStyle::Default ? 0 : 1;
}

// Uses the same condition as preferredStatusBarStyle: when the bar is hidden or not yet made, that
// one gives no style and the top controller is named here.
ViewController* NavigationController::childViewControllerForStatusBarStyle() const {
    return barHidden_ || !bar_ ? topViewController() : nullptr;
}

// Made on first use, so the bar can be set up before the view loads. Until then its width comes
// from the screen, and a hidden state set earlier is applied.
NavigationBar& NavigationController::navigationBar() {
    if (!bar_) {
        double w =
            isViewLoaded() ? view()->bounds().width() : Screen::mainScreen().bounds().width();
        bar_ =
            std::make_shared<NavigationBar>(Rect{0, kStatusBarHeight, w, NavigationBar::kHeight});
        bar_->setHidden(barHidden_);
    }
    return *bar_;
}

void NavigationController::setNavigationBarHidden(bool hidden, bool) {
    barHidden_ = hidden;
    navigationBar().setHidden(hidden);
}

ViewController* NavigationController::topViewController() const {
    return stack_.empty() ? nullptr : stack_.back().get();
}

ViewController* NavigationController::visibleViewController() const {
    if (ViewController* p = presentedViewController()) {
        return p;
    }
    return topViewController();
}

std::vector<ViewController*> NavigationController::visibleChildren() const {
    if (ViewController* top = topViewController()) {
        return {top};
    }
    return {};
}

// Inserts at index 0, under the bar but also under an outgoing view; transition then raises the
// new view above the old one.
void NavigationController::place(ViewController& c) {
    const View::Ptr& v = c.view();
    v->setFrame(view()->bounds());
    v->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    view()->insertSubview(v, 0);
}

void NavigationController::updateNavigationBar() {
    if (!isViewLoaded()) {
        return;
    }
    NavigationItem* top = stack_.empty() ? nullptr : &stack_.back()->navigationItem();
    NavigationItem* below =
        stack_.size() < 2 ? nullptr : &stack_[stack_.size() - 2]->navigationItem();
    // The bar and the items store these callbacks, and the controller owns both through bar_ and
    // stack_, so a strong pointer would make a cycle.
    std::weak_ptr<NavigationController> weak =
        std::static_pointer_cast<NavigationController>(shared_from_this());
    // A title or an item set while the screen shows reaches the bar in the
    // same turn of the main queue, after whatever set it has finished (a
    // bar button's own action may replace that button).
    auto changed = [weak] {
        auto nav = weak.lock();
        // Several changes in one turn share a single rebuild: the first sets the flag and the
        // others return here.
        if (!nav || nav->barUpdateQueued_) {
            return;
        }
        nav->barUpdateQueued_ = true;
        dispatch::mainQueue()->async([weak] {
            if (auto again = weak.lock()) {
                // Cleared before the rebuild, so a change made during it can queue another.
                again->barUpdateQueued_ = false;
                again->updateNavigationBar();
            }
        });
    };
    // The item below is watched too, since its title or back item names the back button.
    for (NavigationItem* item : {top, below}) {
        if (item) {
            item->setChangeObserver(changed);
        }
    }
    // Has to come before showItems, which passes this callback on to each item's view.
    navigationBar().setItemsChanged(changed);
    navigationBar().showItems(top, below, [weak] {
        if (auto nav = weak.lock()) {
            nav->popViewControllerAnimated(true);
        }
    });
}

// Expects stack_ to be changed already: the incoming controller is read from its end, while `from`
// is the former top, or null for the first one.
void NavigationController::transition(const Ptr& from, std::vector<Ptr> leaving, bool animated,
                                      double duration) {
    Ptr to = stack_.empty() ? nullptr : stack_.back();
    // Only controllers beneath the top changed, as when {A, B, C} becomes {A, C}: B is detached at
    // once, with no animation, appearance calls or delegate messages.
    if (from == to) {
        for (const auto& gone : leaving) {
            gone->removeFromParentViewController();
        }
        updateNavigationBar();
        return;
    }
    auto self = std::static_pointer_cast<NavigationController>(shared_from_this());
    // Read once and captured, so the appearance calls begun here are matched by the ones in the
    // completion block even if visibility changes in between.
    const bool shown = isVisible();
    if (to) {
        if (auto d = delegate_.lock()) {
            d->willShowViewController(*this, *to, animated);
        }
    }
    if (isViewLoaded() && to) {
        place(*to);
        // The incoming screen goes above the outgoing one, under the bar.
        if (from && from->isViewLoaded()) {
            view()->insertSubviewAbove(to->view(), from->view().get());
        }
    }
    if (shown) {
        if (from) {
            from->beginAppearanceTransition(false, animated);
        }
        if (to) {
            to->beginAppearanceTransition(true, animated);
        }
    }
    updateNavigationBar();
    // The strong self keeps this controller alive until the block has run; the outgoing view stays
    // in the tree until then so that it can be seen leaving.
    runTransition(animated, duration, [self, from, to, shown, animated, leaving] {
        if (from && from->isViewLoaded() && from != to) {
            from->view()->removeFromSuperview();
        }
        if (shown) {
            if (from) {
                from->endAppearanceTransition();
            }
            if (to) {
                to->endAppearanceTransition();
            }
        }
        for (const auto& gone : leaving) {
            // Checked again at the end, since a controller may have gained another parent or
            // returned to the stack in the meantime; such a one is left attached.
            if (gone->parentViewController() == self.get() &&
                std::find(self->stack_.begin(), self->stack_.end(), gone) == self->stack_.end()) {
                gone->removeFromParentViewController();
            }
        }
        if (to) {
            if (auto d = self->delegate_.lock()) {
                d->didShowViewController(*self, *to, animated);
            }
        }
    });
}

void NavigationController::pushViewController(const Ptr& controller, bool animated) {
    // Comes before stack_ is read or changed, because the completion block of transition looks
    // controllers up in it.
    finishTransitions();
    // A null controller, one already on the stack or this controller itself is ignored without a
    // word to the delegate.
    if (!controller || std::find(stack_.begin(), stack_.end(), controller) != stack_.end() ||
        controller.get() == this) {
        return;
    }
    Ptr from = stack_.empty() ? nullptr : stack_.back();
    addChildViewController(controller);
    stack_.push_back(controller);
    // The first controller has nothing to slide over, so it appears without animation.
    transition(from, {}, animated && from, kPushDuration);
}

ViewController::Ptr NavigationController::popViewControllerAnimated(bool animated) {
    finishTransitions();
    // The root is never popped; with fewer than two controllers the result is null.
    if (stack_.size() < 2) {
        return nullptr;
    }
    Ptr from = stack_.back();
    stack_.pop_back();
    transition(from, {from}, animated, kPushDuration);
    return from;
}

std::vector<ViewController::Ptr> NavigationController::popToRootViewControllerAnimated(
    bool animated) {
    return stack_.empty() ? std::vector<Ptr>{}
                          : popToViewController(stack_.front().get(), animated);
}

std::vector<ViewController::Ptr> NavigationController::popToViewController(
    const ViewController* controller, bool animated) {
    finishTransitions();
    auto it = std::find_if(stack_.begin(), stack_.end(),
                           [controller](const Ptr& c) { return c.get() == controller; });
    // An unknown controller or the one already on top changes nothing and returns an empty list.
    if (it == stack_.end() || it + 1 == stack_.end()) {
        return {};
    }
    // Copied before the erase, in stack order: popping {A, B, C, D} to B returns {C, D}. Only D,
    // the former top, takes part in the transition.
    std::vector<Ptr> popped(it + 1, stack_.end());
    Ptr from = stack_.back();
    stack_.erase(it + 1, stack_.end());
    transition(from, popped, animated, kPushDuration);
    return popped;
}

void NavigationController::setViewControllers(std::vector<Ptr> controllers, bool animated) {
    finishTransitions();
    // Nulls go first, as the steps below and later uses of stack_ dereference each entry.
    controllers.erase(std::remove(controllers.begin(), controllers.end(), nullptr),
                      controllers.end());
    Ptr from = stack_.empty() ? nullptr : stack_.back();
    // Those in the old stack but not in the new one: going from {A, B, C} to {A, D} leaves B and C
    // to be detached.
    std::vector<Ptr> leaving;
    for (const auto& c : stack_) {
        if (std::find(controllers.begin(), controllers.end(), c) == controllers.end()) {
            leaving.push_back(c);
        }
    }
    // Done before the move below, which hands the list over to stack_.
    for (const auto& c : controllers) {
        addChildViewController(c);
    }
    stack_ = std::move(controllers);
    transition(from, leaving, animated && from, kPushDuration);
    updateNavigationBar();
}

}  // namespace platform::uikit
