/*
 * Runs a screen's life: builds its view on first use, tells it when it appears and disappears,
 * links it to child screens, and presents or dismisses others over it. Presenting and dismissing
 * do their first half at once and leave the rest to a finishing step; an animated one waits in a
 * single slot shared by all controllers. A new present or dismiss runs a waiting step first, so
 * one transition settles before the next begins. Owning pointers run from parent to child and from
 * presenter to presented; the links back do not own.
 */
#include "platform/uikit/ViewController.h"

#include <algorithm>
#include <chrono>

#include "platform/dispatch/Queue.h"
#include "platform/log/Log.h"
#include "platform/uikit/Nib.h"
#include "platform/uikit/Screen.h"

namespace platform::uikit {

namespace {

// The one transition in flight: its finishing step and a generation that
// tells a late timer that the step already ran.
struct Pending {
    ViewController::Completion finish;
    uint64_t generation = 0;
};

Pending& pending() {
    static Pending p;
    return p;
}

View* topOf(View* v) {
    while (v && v->superview()) {
        v = v->superview();
    }
    return v;
}

}  // namespace

ViewController::ViewController() = default;
ViewController::ViewController(std::string nibName) : nibName_(std::move(nibName)) {}

ViewController::~ViewController() {
    // A child may be held elsewhere and outlive this parent, so its raw pointer back is cleared.
    for (auto& child : children_) {
        child->parent_ = nullptr;
    }
}

void ViewController::finishTransitions() {
    auto& p = pending();
    while (p.finish) {
        auto finish = std::move(p.finish);
        // The slot is emptied before the step runs, because the step may start another transition;
        // the loop then finishes that one too. A moved-from function has no specified state, hence
        // the explicit null.
        p.finish = nullptr;
        ++p.generation;
        finish();
    }
}

bool ViewController::transitionInFlight() {
    return static_cast<bool>(pending().finish);
}

// Unanimated, the step runs before this returns and the slot is not touched. Animated, it goes
// into the slot, so callers run finishTransitions first: an older step still there would be
// overwritten and lost.
void ViewController::runTransition(bool animated, double duration, Completion finish) {
    if (!animated) {
        finish();
        return;
    }
    auto& p = pending();
    p.finish = std::move(finish);
    uint64_t generation = ++p.generation;
    dispatch::mainQueue()->after(
        std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(duration)),
        [generation] {
            auto& now = pending();
            // A timer started as generation 1 finds 2 once its step was finished early, and so
            // leaves a newer transition alone.
            if (now.generation == generation && now.finish) {
                finishTransitions();
            }
        });
}

// The view is in place before viewDidLoad, so calling view() from there does not load again. The
// controller must already be held by a shared pointer, as shared_from_this needs one.
const View::Ptr& ViewController::view() {
    if (!view_) {
        loadView();
        if (!view_) {
            view_ = View::create(Screen::mainScreen().bounds());
        }
        // Also covers the fallback view just above, which did not pass through setView.
        view_->setViewDelegate(std::static_pointer_cast<Responder>(shared_from_this()));
        viewDidLoad();
    }
    return view_;
}

void ViewController::setView(View::Ptr view) {
    view_ = std::move(view);
    if (view_) {
        view_->setViewDelegate(std::static_pointer_cast<Responder>(shared_from_this()));
    }
}

void ViewController::loadView() {
    if (!nibName_.empty()) {
        auto views = Nib::loadNibNamed(nibName_, this);
        if (!views.empty()) {
            setView(views.front());
            return;
        }
    }
    // Reached without a nib name, or when the nib yields no views.
    auto root = View::create(Screen::mainScreen().bounds());
    root->setBackgroundColor(graphics::Color::whiteColor());
    root->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    // Set before the scene builder runs, so that a call to view() from the builder finds the root
    // and does not start loading again.
    setView(root);
    if (sceneView_) {
        sceneView_(*this);
    }
}

bool ViewController::isVisible() const {
    return appearance_ == Appearance::Appearing || appearance_ == Appearance::Appeared;
}

void ViewController::setTitle(std::string title) {
    title_ = std::move(title);
    // Both items are created here if need be; one created later by its getter starts from title_
    // instead.
    navigationItem().setTitle(title_);
    tabBarItem().setTitle(title_);
}

NavigationItem& ViewController::navigationItem() {
    if (!navigationItem_) {
        navigationItem_ = std::make_unique<NavigationItem>(title_);
    }
    return *navigationItem_;
}

TabBarItem& ViewController::tabBarItem() {
    if (!tabBarItem_) {
        tabBarItem_ = std::make_unique<TabBarItem>();
        tabBarItem_->setTitle(title_);
    }
    return *tabBarItem_;
}

void ViewController::addChildViewController(const Ptr& child) {
    if (!child || child.get() == this || child->parent_ == this) {
        return;
    }
    // Leaves the old parent first, so a child stands in one list only and parent_ agrees with it.
    child->removeFromParentViewController();
    child->parent_ = this;
    children_.push_back(child);
}

void ViewController::removeFromParentViewController() {
    if (!parent_) {
        return;
    }
    auto& siblings = parent_->children_;
    // The parent's list may hold the last reference, and parent_ is still written after the erase.
    auto keep = shared_from_this();
    siblings.erase(std::remove_if(siblings.begin(), siblings.end(),
                                  [this](const Ptr& c) { return c.get() == this; }),
                   siblings.end());
    parent_ = nullptr;
}

NavigationController* ViewController::navigationController() const {
    // Starts at the parent, so a navigation controller does not find itself.
    for (ViewController* c = parent_; c; c = c->parent_) {
        if (auto* nav = c->asNavigationController()) {
            return nav;
        }
    }
    return nullptr;
}

TabBarController* ViewController::tabBarController() const {
    for (ViewController* c = parent_; c; c = c->parent_) {
        if (auto* tabs = c->asTabBarController()) {
            return tabs;
        }
    }
    return nullptr;
}

std::vector<ViewController*> ViewController::visibleChildren() const {
    std::vector<ViewController*> out;
    for (const auto& c : children_) {
        out.push_back(c.get());
    }
    return out;
}

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    if (appearing) {
        // Appearing already counts as visible, so a second begin in the same direction calls no
        // hook. A begin the other way is accepted midway, and viewDidAppear is then left out.
        if (isVisible()) {
            return;
        }
        // Loads the view now, so that viewDidLoad comes before viewWillAppear.
        view();
        appearance_ = Appearance::Appearing;
        animatedAppearance_ = animated;
        viewWillAppear(animated);
    } else {
        if (!isVisible()) {
            return;
        }
        appearance_ = Appearance::Disappearing;
        animatedAppearance_ = animated;
        viewWillDisappear(animated);
    }
    for (auto* child : visibleChildren()) {
        child->beginAppearanceTransition(appearing, animated);
    }
}

void ViewController::endAppearanceTransition() {
    // Copied first, since a hook may begin another transition and change the field.
    bool animated = animatedAppearance_;
    if (appearance_ == Appearance::Appearing) {
        appearance_ = Appearance::Appeared;
        viewDidAppear(animated);
    } else if (appearance_ == Appearance::Disappearing) {
        appearance_ = Appearance::Disappeared;
        viewDidDisappear(animated);
    } else {
        // An end without a begin stops here and does not reach the children.
        return;
    }
    for (auto* child : visibleChildren()) {
        child->endAppearanceTransition();
    }
}

ViewController* ViewController::outermost() {
    ViewController* c = this;
    while (c->parent_) {
        c = c->parent_;
    }
    return c;
}

ViewController* ViewController::presentingViewController() const {
    // Looks up through the parents because a container is presented as a whole: a child inside it
    // has no presenter of its own.
    for (const ViewController* c = this; c; c = c->parent_) {
        if (auto p = c->presenting_.lock()) {
            return p.get();
        }
    }
    return nullptr;
}

void ViewController::presentViewController(const Ptr& controller, bool animated,
                                           Completion completion) {
    finishTransitions();
    // The outermost container presents, so the new screen covers its bars and siblings too, not
    // just the caller.
    ViewController* presenter = outermost();
    // A controller that has a parent or is already presented is refused, which keeps it to one
    // place at a time.
    if (!controller || controller.get() == presenter || controller->parent_ ||
        !controller->presenting_.expired()) {
        log::warn(log::Platform, "a screen that cannot be presented here was not presented");
        return;
    }
    if (presenter->presented_) {
        log::warn(log::Platform, "a screen already presents another; nothing presented");
        return;
    }
    View* top = topOf(presenter->isViewLoaded() ? presenter->view_.get() : nullptr);
    // Both links are made before view() loads the screen, so viewDidLoad can already find its
    // presenter.
    presenter->presented_ = controller;
    controller->presenting_ =
        std::static_pointer_cast<ViewController>(presenter->shared_from_this());
    const View::Ptr& shown = controller->view();
    if (top) {
        shown->setFrame(top->bounds());
        top->addSubview(shown);
    }
    // Over full screen the presenter stays in sight, so it gets no disappearance calls;
    // finishDismissal applies the same test for its return.
    const bool covers = controller->presentationStyle_ != ModalPresentationStyle::OverFullScreen;
    if (covers) {
        presenter->beginAppearanceTransition(false, animated);
    }
    controller->beginAppearanceTransition(true, animated);
    controller->beingPresented_ = true;
    std::weak_ptr<ViewController> weakPresenter =
        std::static_pointer_cast<ViewController>(presenter->shared_from_this());
    // The step owns the new screen but not the presenter, which may go away during the animation;
    // its half is then skipped.
    runTransition(animated, 0.4, [weakPresenter, controller, covers, completion] {
        if (auto p = weakPresenter.lock(); p && covers) {
            p->endAppearanceTransition();
        }
        controller->beingPresented_ = false;
        controller->endAppearanceTransition();
        if (completion) {
            completion();
        }
    });
}

void ViewController::dismissViewControllerAnimated(bool animated, Completion completion) {
    finishTransitions();
    // At each level a screen presented from here goes first, then the level itself if it was
    // presented. A presenter thus dismisses what is above it, and a topmost screen dismisses
    // itself. If neither is found up to the root, completion is not called.
    for (ViewController* c = this; c; c = c->parent_) {
        if (c->presented_) {
            c->finishDismissal(animated, std::move(completion));
            return;
        }
        if (auto p = c->presenting_.lock()) {
            p->finishDismissal(animated, std::move(completion));
            return;
        }
    }
}

void ViewController::handPresentedTo(ViewController& heir) {
    if (!presented_ || &heir == this) {
        return;
    }
    ViewController* top = &heir;
    // Goes to the end of the heir's own chain: if the heir already presents N, the screen handed
    // over is presented by N.
    while (top->presented_) {
        top = top->presented_.get();
    }
    // Linking the chain below one of its own members would make a cycle of owning pointers.
    for (ViewController* c = presented_.get(); c; c = c->presented_.get()) {
        if (c == top) {
            return;  // the heir is part of what this screen presents
        }
    }
    top->presented_ = std::move(presented_);
    top->presented_->presenting_ =
        std::static_pointer_cast<ViewController>(top->shared_from_this());
}

// Dismisses presented_ (and whatever it presents in turn, without animation).
void ViewController::finishDismissal(bool animated, Completion completion) {
    Ptr controller = presented_;
    if (!controller) {
        return;
    }
    // Screens further up go first and unanimated, so their steps run at once and the shared slot
    // stays free for this one.
    if (controller->presented_) {
        controller->finishDismissal(false, nullptr);
    }
    const bool covered = controller->presentationStyle_ != ModalPresentationStyle::OverFullScreen;
    controller->beginAppearanceTransition(false, animated);
    controller->beingDismissed_ = true;
    if (covered) {
        beginAppearanceTransition(true, animated);
    }
    auto self = std::static_pointer_cast<ViewController>(shared_from_this());
    // Holds both controllers until the step has run, as the links between them are cut inside it.
    runTransition(animated, 0.4, [self, controller, covered, completion] {
        if (controller->isViewLoaded()) {
            controller->view_->removeFromSuperview();
        }
        controller->presenting_.reset();
        controller->beingDismissed_ = false;
        // The link may have changed hands by then, so it is cleared only if it still names this
        // screen.
        if (self->presented_ == controller) {
            self->presented_.reset();
        }
        controller->endAppearanceTransition();
        if (covered) {
            self->endAppearanceTransition();
        }
        if (completion) {
            completion();
        }
    });
}

bool ViewController::performSegueWithIdentifier(const std::string& identifier, Responder* sender) {
    if (!segues_) {
        log::error(log::Platform, "no segue \"" + identifier + "\": the screen has no scene");
        return false;
    }
    return segues_(*this, identifier, sender);
}

bool ViewController::performSegueWithIdentifier(const std::string& identifier, std::any sender) {
    // Kept in the field only while the segue runs, so that a later one does not see an old sender.
    segueSender_ = std::move(sender);
    bool performed = performSegueWithIdentifier(identifier, static_cast<Responder*>(nullptr));
    segueSender_.reset();
    return performed;
}

Responder* ViewController::nextResponder() const {
    // The view already passes events to this controller, so the chain goes on from the view's
    // superview; returning the view itself would loop.
    if (view_ && view_->superview()) {
        return view_->superview();
    }
    if (parent_) {
        return parent_;
    }
    return presentingViewController();
}

}  // namespace platform::uikit
