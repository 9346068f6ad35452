// A screen: it owns a view made on first use (from its scene, its nib or a
// plain view the screen's size, then viewDidLoad once), hears will/did
// appear and disappear as containers, presentation and the window show and
// hide it, presents and dismisses other screens, and performs the segues of
// its scene. Main queue only; a presenting controller owns what it presents,
// a container owns its children, the parent and presenter are back-references.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/NavigationItem.h"
#include "platform/uikit/View.h"

namespace platform::uikit {

class NavigationController;
class TabBarController;
class Storyboard;
class StoryboardSegue;

// What a tab bar shows for a screen.
// The interface's orientation, as the status bar stands (the platform's values).
enum class InterfaceOrientation {
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeRight = 3,
    LandscapeLeft = 4,
};

inline bool isPortrait(InterfaceOrientation o) {
    return o == InterfaceOrientation::Portrait || o == InterfaceOrientation::PortraitUpsideDown;
}

class TabBarItem {
public:
    TabBarItem() = default;
    TabBarItem(std::string title, std::shared_ptr<graphics::Image> image, int64_t tag = 0)
        : title_(std::move(title)), image_(std::move(image)), tag_(tag) {}
    const std::string& title() const { return title_; }
    void setTitle(std::string t) { title_ = std::move(t); }
    const std::shared_ptr<graphics::Image>& image() const { return image_; }
    void setImage(std::shared_ptr<graphics::Image> i) { image_ = std::move(i); }
    const std::shared_ptr<graphics::Image>& selectedImage() const { return selectedImage_; }
    void setSelectedImage(std::shared_ptr<graphics::Image> i) { selectedImage_ = std::move(i); }
    const std::string& badgeValue() const { return badge_; }
    void setBadgeValue(std::string b) { badge_ = std::move(b); }
    int64_t tag() const { return tag_; }
    void setTag(int64_t t) { tag_ = t; }

private:
    std::string title_;
    std::shared_ptr<graphics::Image> image_, selectedImage_;
    std::string badge_;
    int64_t tag_ = 0;
};

// FullScreen hides the presenting screen (it hears disappear); OverFullScreen
// leaves it showing beneath, as alerts do.
// Presentations are made by the outermost container, whose context is the
// whole screen: a current-context presentation covers as a full-screen one.
enum class ModalPresentationStyle { FullScreen, OverFullScreen, CurrentContext };

class ViewController : public Responder {
public:
    using Ptr = std::shared_ptr<ViewController>;
    using Completion = std::function<void()>;

    ViewController();
    // A controller whose view comes from the nib of that name, owned by it.
    explicit ViewController(std::string nibName);
    ~ViewController() override;

    // The view, loaded on first use.
    const View::Ptr& view();
    bool isViewLoaded() const { return view_ != nullptr; }
    void setView(View::Ptr view);
    const std::string& nibName() const { return nibName_; }

    // Overridable steps of the view's life.
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool) {}
    virtual void viewDidAppear(bool) {}
    virtual void viewWillDisappear(bool) {}
    virtual void viewDidDisappear(bool) {}
    virtual void didReceiveMemoryWarning() {}
    // The interface is about to turn (the application's status-bar orientation changes).
    virtual void willRotateToInterfaceOrientation(InterfaceOrientation, double /*duration*/) {}
    // Whether the view is on screen (appeared, or appearing).
    bool isVisible() const;

    // What bars show for this screen. Setting the title sets the navigation
    // item's and the tab bar item's too.
    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    NavigationItem& navigationItem();
    TabBarItem& tabBarItem();
    bool hidesBottomBarWhenPushed() const { return hidesBottomBar_; }
    void setHidesBottomBarWhenPushed(bool h) { hidesBottomBar_ = h; }

    // Containment.
    ViewController* parentViewController() const { return parent_; }
    const std::vector<Ptr>& childViewControllers() const { return children_; }
    void addChildViewController(const Ptr& child);
    void removeFromParentViewController();
    // The nearest navigation or tab bar controller above this one.
    NavigationController* navigationController() const;
    TabBarController* tabBarController() const;

    // Presentation. The presenting controller is the outermost container of
    // the one asked; completion runs once the presented screen has appeared.
    void presentViewController(const Ptr& controller, bool animated, Completion completion = {});
    // Dismisses what this controller presented or, when it presents nothing,
    // the presented screen it belongs to (the root of a presented navigation
    // controller closes that navigation controller).
    void dismissViewControllerAnimated(bool animated, Completion completion = {});
    ViewController* presentedViewController() const { return presented_.get(); }
    ViewController* presentingViewController() const;
    // True from the start of this screen's presentation (or dismissal) until
    // its transition ends.
    bool isBeingPresented() const { return beingPresented_; }
    bool isBeingDismissed() const { return beingDismissed_; }
    ModalPresentationStyle modalPresentationStyle() const { return presentationStyle_; }

    // The status bar's look while this screen shows (0 dark text, otherwise
    // light), or none: then the child named below decides, else the
    // application's own setting.
    virtual std::optional<int> preferredStatusBarStyle() const { return std::nullopt; }
    virtual ViewController* childViewControllerForStatusBarStyle() const { return nullptr; }
    void setModalPresentationStyle(ModalPresentationStyle s) { presentationStyle_ = s; }

    // Segues of the scene this controller came from. False (and logged)
    // when the scene has no segue of that name or shouldPerform said no.
    bool performSegueWithIdentifier(const std::string& identifier, Responder* sender);
    // The same with a sender that is no responder (a friend, a user, a
    // request): prepareForSegue finds it as the segue's senderObject().
    bool performSegueWithIdentifier(const std::string& identifier, std::any sender);
    // The object sender of the segue being performed; empty otherwise.
    const std::any& segueSenderObject() const { return segueSender_; }
    virtual bool shouldPerformSegueWithIdentifier(const std::string&, Responder*) { return true; }
    virtual void prepareForSegue(StoryboardSegue&, Responder*) {}
    const std::shared_ptr<Storyboard>& storyboard() const { return storyboard_; }
    const std::string& sceneIdentifier() const { return sceneIdentifier_; }

    // For containers: will-then-did pairs, forwarded to the children that show.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();

    Responder* nextResponder() const override;

    // Transitions in flight finish at once (before a new one starts, or in
    // a test that does not want to wait for them).
    static void finishTransitions();
    // True while a push, pop, presentation or dismissal is still sliding: a
    // desktop harness waits for it to end before it taps again.
    static bool transitionInFlight();

protected:
    virtual NavigationController* asNavigationController() { return nullptr; }
    virtual TabBarController* asTabBarController() { return nullptr; }
    // An alert stays on screen when the window's root changes under it: the
    // new root presents it (see Window::setRootViewController).
    virtual bool outlivesItsPresenter() const { return false; }
    // The children that appear and disappear with this controller.
    virtual std::vector<ViewController*> visibleChildren() const;
    // Runs `finish` now, or after `duration` on the main queue's clock when
    // animated; a later transition first finishes this one.
    static void runTransition(bool animated, double duration, Completion finish);

private:
    friend class Storyboard;
    friend class Application;
    friend class Window;
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
    ViewController* outermost();
    void finishDismissal(bool animated, Completion completion);
    // What this screen presents is presented by `heir` (on top of whatever
    // it presents) from now on: the window's new root takes over the old
    // root's alerts, so they can still be closed.
    void handPresentedTo(ViewController& heir);

    View::Ptr view_;
    std::string nibName_;
    std::string title_;
    std::unique_ptr<NavigationItem> navigationItem_;
    std::unique_ptr<TabBarItem> tabBarItem_;
    bool hidesBottomBar_ = false;
    Appearance appearance_ = Appearance::Disappeared;
    bool animatedAppearance_ = false;
    ViewController* parent_ = nullptr;
    std::vector<Ptr> children_;
    Ptr presented_;
    std::weak_ptr<ViewController> presenting_;
    ModalPresentationStyle presentationStyle_ = ModalPresentationStyle::FullScreen;
    bool beingPresented_ = false;
    bool beingDismissed_ = false;
    // Set by the storyboard that made this controller.
    std::shared_ptr<Storyboard> storyboard_;
    std::string sceneIdentifier_;
    std::function<void(ViewController&)> sceneView_;
    std::function<bool(ViewController&, const std::string&, Responder*)> segues_;
    std::any segueSender_;
};

}  // namespace platform::uikit
