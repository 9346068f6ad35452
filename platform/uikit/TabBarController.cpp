/*
 * Shows one of several view controllers with a bar of buttons over its lower edge, and keeps child
 * views and bar in step. A change of tabs or selection finishes running transitions, takes the old
 * child's view out, moves selected_, places the new view and has updateBar build the buttons
 * afresh. A tap comes back from the bar through selectByUser, which asks the delegate before it
 * goes the same way. selected_ is 0 or an index into tabs_, so only an empty list has no selected
 * screen.
 */
#include "platform/uikit/TabBarController.h"

#include <algorithm>

#include "platform/uikit/Button.h"
#include "platform/uikit/Screen.h"

namespace platform::uikit {

void TabBar::draw(graphics::Context& context, const Rect&) {
    context.setFillColor(Color::white(0.97));
    context.fillRect(bounds());
    context.setFillColor(Color::white(0.7));
    context.fillRect({0, 0, bounds().width(), 0.5});
}

void TabBar::showItems(const std::vector<TabBarItem*>& items, size_t selected,
                       std::function<void(size_t)> pressed) {
    for (auto& b : buttons_) {
        b->removeFromSuperview();
    }
    buttons_.clear();
    if (items.empty()) {
        return;
    }
    // Items share the width evenly: four items on a bar 320 points wide get 80 points each,
    // starting at 0, 80, 160 and 240.
    const double w = bounds().width() / double(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        auto b = Button::buttonWithType(ButtonType::Custom);
        b->setFrame({w * double(i), 0, w, kHeight});
        b->setTitle(items[i]->title(), ControlStateNormal);
        b->setImage(items[i]->image(), ControlStateNormal);
        if (items[i]->selectedImage()) {
            b->setImage(items[i]->selectedImage(), ControlStateSelected);
        }
        b->setTitleColor(Color::grayColor(), ControlStateNormal);
        b->setTitleColor(Color::rgba(0, 0.48, 1), ControlStateSelected);
        b->setSelected(i == selected);
        b->setTag(int64_t(i));
        b->addHandler([pressed, i](Control&, uint32_t) { pressed(i); }, ControlEventTouchUpInside);
        addSubview(b);
        buttons_.push_back(b);
    }
}

void TabBarController::loadView() {
    auto root = View::create(Screen::mainScreen().bounds());
    root->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    // The root must be set first: place reads view() to size the child and to insert it.
    setView(root);
    if (ViewController* c = selectedViewController()) {
        place(*c);
    }
    root->addSubview(std::static_pointer_cast<View>(tabBar().shared_from_this()));
    updateBar();
}

TabBar& TabBarController::tabBar() {
    if (!bar_) {
        // The bar can be asked for before the view loads; the screen then gives the size, and the
        // mask keeps the bar at the bottom when the size changes.
        Rect b = isViewLoaded() ? view()->bounds() : Screen::mainScreen().bounds();
        bar_ = std::make_shared<TabBar>(
            Rect{0, b.height() - TabBar::kHeight, b.width(), TabBar::kHeight});
        bar_->setAutoresizingMask(FlexibleWidth | FlexibleTopMargin);
    }
    return *bar_;
}

ViewController* TabBarController::selectedViewController() const {
    return selected_ < tabs_.size() ? tabs_[selected_].get() : nullptr;
}

std::vector<ViewController*> TabBarController::visibleChildren() const {
    if (ViewController* c = selectedViewController()) {
        return {c};
    }
    return {};
}

void TabBarController::place(ViewController& c) {
    const View::Ptr& v = c.view();
    v->setFrame(view()->bounds());
    v->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    // Index 0 puts the child beneath the bar, which covers its lowest 49 points.
    view()->insertSubview(v, 0);
}

void TabBarController::updateBar() {
    if (!isViewLoaded()) {
        return;
    }
    std::vector<TabBarItem*> items;
    for (const auto& c : tabs_) {
        items.push_back(&c->tabBarItem());
    }
    // The controller owns the bar, the bar its buttons, and a button this callback; a strong
    // pointer here would close the circle and keep them all alive.
    std::weak_ptr<TabBarController> weak =
        std::static_pointer_cast<TabBarController>(shared_from_this());
    tabBar().showItems(items, selected_, [weak](size_t i) {
        if (auto tabs = weak.lock()) {
            tabs->selectByUser(i);
        }
    });
}

void TabBarController::setViewControllers(std::vector<Ptr> controllers, bool) {
    finishTransitions();
    controllers.erase(std::remove(controllers.begin(), controllers.end(), nullptr),
                      controllers.end());
    ViewController* old = selectedViewController();
    const bool shown = isVisible();
    // old is a plain pointer, so its uses come before tabs_ lets go of the controllers.
    if (old && shown) {
        old->beginAppearanceTransition(false, false);
    }
    if (old && old->isViewLoaded()) {
        old->view()->removeFromSuperview();
    }
    if (old && shown) {
        old->endAppearanceTransition();
    }
    // Walks a copy, so the loop holds whatever the removals do to tabs_.
    for (const auto& c : std::vector<Ptr>(tabs_)) {
        c->removeFromParentViewController();
    }
    tabs_ = std::move(controllers);
    for (const auto& c : tabs_) {
        addChildViewController(c);
    }
    selected_ = 0;
    if (ViewController* now = selectedViewController()) {
        if (isViewLoaded()) {
            place(*now);
        }
        if (shown) {
            now->beginAppearanceTransition(true, false);
            now->endAppearanceTransition();
        }
    }
    updateBar();
}

void TabBarController::setSelectedIndex(size_t index) {
    finishTransitions();
    if (index >= tabs_.size() || index == selected_) {
        return;
    }
    ViewController* from = selectedViewController();
    ViewController* to = tabs_[index].get();
    const bool shown = isVisible();
    to->view();
    // The will-appear and will-disappear callbacks still read the index of
    // the tab being left: a screen can tell it is being returned to.
    if (shown) {
        from->beginAppearanceTransition(false, false);
        to->beginAppearanceTransition(true, false);
    }
    selected_ = index;
    if (isViewLoaded()) {
        if (from->isViewLoaded()) {
            from->view()->removeFromSuperview();
        }
        place(*to);
    }
    if (shown) {
        from->endAppearanceTransition();
        to->endAppearanceTransition();
    }
    updateBar();
}

void TabBarController::setSelectedViewController(const ViewController* controller) {
    // A controller that is not a tab changes nothing; null finds no match either, since
    // setViewControllers strips nulls.
    auto it = std::find_if(tabs_.begin(), tabs_.end(),
                           [controller](const Ptr& c) { return c.get() == controller; });
    if (it != tabs_.end()) {
        setSelectedIndex(size_t(it - tabs_.begin()));
    }
}

void TabBarController::selectByUser(size_t index) {
    if (index >= tabs_.size()) {
        return;
    }
    // Held by a shared pointer because the delegate may replace the tabs while it decides. A tap
    // on the tab already selected changes nothing in setSelectedIndex, yet the delegate is still
    // told of it.
    auto keep = tabs_[index];
    auto d = delegate_.lock();
    if (d && !d->shouldSelectViewController(*this, *keep)) {
        return;
    }
    setSelectedIndex(index);
    if (d) {
        d->didSelectViewController(*this, *keep);
    }
}

}  // namespace platform::uikit
