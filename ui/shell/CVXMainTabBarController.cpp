/*
 * Runs the four main tabs behind a custom bar that replaces the system one. Loading the view
 * builds the tab controllers, then the bar and its buttons, and then subscribes to events and
 * notices. Taps and guided jumps meet in one selection routine, which keeps the selected index and
 * the buttons' enabled states in step. Guided jumps then push screens on a tab's navigation stack,
 * while initialization events drive a progress overlay and a lost authorization switches the
 * application's root.
 */
#include "ui/shell/CVXMainTabBarController.h"

#include "core/CVXEvents.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Bundle.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Image.h"
#include "platform/uikit/BarButtonItem.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Storyboard.h"
#include "ui/shell/CVXAppRoot.h"
#include "ui/shell/CVXPlaceholderViewController.h"
#include "ui/shell/CVXScreenEvents.h"
#include "ui/shell/CVXScreenHelpers.h"
#include "ui/widgets/CVXViewExtensions.h"

using namespace platform::uikit;
using platform::foundation::Notification;
using platform::foundation::NotificationCenter;
using platform::graphics::Image;

namespace {

constexpr double kBarHeight = 49;

struct Tab {
    const char* title;
    const char* normal;
    const char* selected;
};
// The position in this table is the tab's index: it becomes the button's tag and the selected
// controller's index, and the jumps below use the literals 0 to 3. Reordering the tabs means
// changing the controller list and those literals too.
constexpr Tab kTabs[] = {
    {"消息", "message_normal", "message_select"},
    {"今日活动", "activities_normal", "activities_select"},
    {"设施&服务", "facilities_normal", "facilities_select"},
    {"我", "individual_normal", "individual_select"},
};

// An empty identifier asks for the storyboard's initial scene. `inNavigation` affects the
// placeholder alone: it gets the navigation controller that the jumps look for on tabs 0 and 3,
// while a real scene is returned as it comes.
ViewController::Ptr sceneOrPlaceholder(const std::string& storyboard, const std::string& identifier,
                                       const std::string& title, bool inNavigation) {
    ViewController::Ptr scene;
    if (auto board = Storyboard::storyboardWithName(storyboard)) {
        scene = identifier.empty() ? board->instantiateInitialViewController()
                                   : board->instantiateViewControllerWithIdentifier(identifier);
    }
    if (!scene) {
        ViewController::Ptr placeholder = std::make_shared<CVXPlaceholderViewController>(title);
        scene = inNavigation ? NavigationController::withRoot(placeholder) : placeholder;
    }
    return scene;
}

const SceneRegistrar registerMainTabs("Main", "CVXMainTabBarController",
                                      Scene::of<CVXMainTabBarController>());
const ClassRegistrar<CVXMainTabBarController> registerMainTabsClass("CVXMainTabBarController");

}  // namespace

// The picture takes the upper 60% of the button and the title the rest; in a bar 50 high that is
// 30 and 20.
Rect CVXIMTabbarItem::imageRectForContentRect(const Rect& contentRect) const {
    return {0, 0, contentRect.size.width, contentRect.size.height * 0.6};
}

Rect CVXIMTabbarItem::titleRectForContentRect(const Rect& contentRect) const {
    double h = contentRect.size.height;
    // Taken as the remainder, so the two parts fill the height without a gap.
    return {0, h * 0.6, contentRect.size.width, h - h * 0.6};
}

CVXMainTabBarController::CVXMainTabBarController() = default;

CVXMainTabBarController::~CVXMainTabBarController() {
    events_.cancel();
}

// The order matters: building the bar ends by selecting the first tab, which needs the controllers
// in place, and the event handlers expect both to exist.
void CVXMainTabBarController::viewDidLoad() {
    TabBarController::viewDidLoad();
    p_setupViewControllers();
    p_setupTabbarStyles();
    p_subscribleEvents();
    p_addObservers();
}

void CVXMainTabBarController::p_setupViewControllers() {
    setViewControllers({
        sceneOrPlaceholder("Message", "", kTabs[0].title, true),
        sceneOrPlaceholder("Main", "TodayViewController", kTabs[1].title, false),
        sceneOrPlaceholder("Main", "InfrastructureViewController", kTabs[2].title, false),
        sceneOrPlaceholder("Individual", "", kTabs[3].title, true),
    });
}

void CVXMainTabBarController::p_setupTabbarStyles() {
    tabBar().setHidden(true);
    double h = c_height(*view());
    // The bar starts 49 above the bottom but is 50 high, so its last point lies below the edge: in
    // a view 568 high it runs from 519 to 569.
    tabbarView_ = ImageView::create({0, h - kBarHeight, c_screenWidth(), 50});
    tabbarView_->setImage(Image::named(""));
    tabbarView_->setBackgroundColor(Color::rgba(15 / 255.0, 46 / 255.0, 76 / 255.0, 0.96));
    tabbarView_->setUserInteractionEnabled(true);
    // The flexible top margin keeps the bar at the bottom when the view's height changes.
    tabbarView_->setAutoresizingMask(FlexibleWidth | FlexibleTopMargin);
    view()->addSubview(tabbarView_);
    for (size_t i = 0; i < kTabCount; ++i) {
        p_addTabItemWithTitle(kTabs[i].title, kTabs[i].normal, kTabs[i].selected, i);
    }
    // Selects the first tab through the same path as a tap, so the disabled button and
    // `previousBtn_` are right from the start.
    if (auto* first = dynamic_cast<Button*>(tabbarView_->subviews().front().get())) {
        p_changeViewController(*first);
    }
}

void CVXMainTabBarController::p_addTabItemWithTitle(const std::string& title,
                                                    const std::string& normal,
                                                    const std::string& selected, size_t index) {
    auto item = std::make_shared<CVXIMTabbarItem>();
    item->setBackgroundColor(Color::clearColor());
    item->setTag(int64_t(index));
    // Each button takes a quarter of the width: on a screen 320 wide they start at 0, 80, 160 and
    // 240.
    item->setFrame({double(index) * (c_screenWidth() * 0.25), 0, c_width(*tabbarView_) * 0.25,
                    c_height(*tabbarView_)});
    item->setImage(Image::named(normal), ControlStateNormal);
    // The selected tab's button is the disabled one.
    item->setImage(Image::named(selected), ControlStateDisabled);
    item->setTitle(title, ControlStateNormal);
    item->setTitleColor(Color::rgba(204 / 255.0, 212 / 255.0, 226 / 255.0), ControlStateNormal);
    item->setTitleColor(Color::rgba(22 / 255.0, 176 / 255.0, 1), ControlStateDisabled);
    // The controller owns the bar and so the buttons, hence the weak reference. It must itself be
    // held by a shared pointer when its view loads, as shared_from_this requires.
    std::weak_ptr<CVXMainTabBarController> weak =
        std::static_pointer_cast<CVXMainTabBarController>(shared_from_this());
    // Switches as soon as the finger goes down, without waiting for its release.
    item->addHandler(
        [weak](Control& sender, uint32_t) {
            if (auto self = weak.lock()) {
                self->p_changeViewController(static_cast<Button&>(sender));
            }
        },
        ControlEventTouchDown);
    item->imageView().setContentMode(ContentMode::Center);
    item->titleLabel().setTextAlignment(platform::graphics::TextAlignment::Center);
    item->titleLabel().setFont(platform::graphics::Font::systemFontOfSize(12));
    tabbarView_->addSubview(item);
}

// The one place that changes tabs. Disabling the button gives it the selected look and makes
// further taps on it do nothing.
void CVXMainTabBarController::p_changeViewController(Button& button) {
    setSelectedIndex(size_t(button.tag()));
    button.setEnabled(false);
    auto previous = previousBtn_.lock();
    // Choosing the current tab again from code must not enable its button, so the same button is
    // left out here.
    if (previous && previous.get() != &button) {
        previous->setEnabled(true);
    }
    previousBtn_ = std::static_pointer_cast<Button>(button.ptr());
}

// Selects a tab from code. It relies on the bar's subviews being the buttons in tab order, so
// another view put before them would shift the indexes. An index out of range, or a call before
// the bar exists, changes nothing.
void CVXMainTabBarController::tabbarItemsSelectedIndex(size_t index) {
    if (!tabbarView_ || index >= tabbarView_->subviews().size()) {
        return;
    }
    if (auto* button = dynamic_cast<Button*>(tabbarView_->subviews()[index].get())) {
        p_changeViewController(*button);
    }
    // A pushed screen may have slid the bar away, so it is brought back along with the tab.
    showTabbarViewWithAnimate();
}

void CVXMainTabBarController::hideTabbarViewWithAnimate() {
    if (!tabbarView_) {
        return;
    }
    double h = c_height(*view());
    auto bar = tabbarView_;
    // Parks the bar one point below the view's bottom edge: at 569 in a view 568 high.
    View::animateWithDuration(0.25, [bar, h] { UIViewExtension::setY(*bar, h + 1); });
}

void CVXMainTabBarController::showTabbarViewWithAnimate() {
    if (!tabbarView_) {
        return;
    }
    double h = c_height(*view());
    auto bar = tabbarView_;
    // Returns the bar to the place it was built at, measured from the view's present height.
    View::animateWithDuration(0.25, [bar, h] { UIViewExtension::setY(*bar, h - kBarHeight); });
}

// Gives null for an index out of range and for a tab whose controller is not a navigation
// controller; callers must test for it.
NavigationController* CVXMainTabBarController::p_tabNavigation(size_t index) const {
    if (index >= viewControllers().size()) {
        return nullptr;
    }
    return dynamic_cast<NavigationController*>(viewControllers()[index].get());
}

void CVXMainTabBarController::guideToConversationController(const std::string& conversation) {
    tabbarItemsSelectedIndex(0);
    auto* messages = p_tabNavigation(0);
    if (messages == nullptr) {
        return;
    }
    // Popped without animation, so that the conversation list is already on top when the next line
    // looks for it.
    messages->popToRootViewControllerAnimated(false);
    if (auto* list = dynamic_cast<CVXConversationSelecting*>(messages->topViewController())) {
        list->selectConversation(conversation);
    }
}

void CVXMainTabBarController::gotoTripList(const Notification&) {
    auto* me = p_tabNavigation(3);
    if (me == nullptr) {
        return;
    }
    // A trip list already on this stack ends the request here, before any tab or stack is changed,
    // so no second one is pushed.
    for (const auto& c : me->viewControllers()) {
        if (ClassRegistry::isKindOfClass(*c, "CVXMyTripTableViewController")) {
            return;
        }
    }
    if (auto* messages = p_tabNavigation(0); messages && messages->viewControllers().size() > 1) {
        messages->popToRootViewControllerAnimated(true);
    }
    if (me->viewControllers().size() > 1) {
        me->popToRootViewControllerAnimated(true);
    }
    tabbarItemsSelectedIndex(3);
    // Lets the animated pops above finish first, so that the push starts from a settled stack.
    ViewController::finishTransitions();
    if (!me->viewControllers().empty()) {
        c_nextStoryBoard(*me->viewControllers().front(), "Individual", "MyTripTableViewController");
    }
}

void CVXMainTabBarController::guideGoTOViewController(const Notification& note) {
    // The notice's integer object picks the destination; other kinds of object and unknown numbers
    // are ignored.
    if (!note.object.isInteger()) {
        return;
    }
    auto* messages = p_tabNavigation(0);
    ViewController* root = messages && !messages->viewControllers().empty()
                               ? messages->viewControllers().front().get()
                               : nullptr;
    // 0 and 1 push a screen from the first tab's root without selecting that tab, and do nothing
    // when it has no root. 2 and 3 select a tab by an index one lower, so 2 opens tab 1.
    switch (note.object.toInt64()) {
        case 0:
            if (root) {
                c_nextStoryBoard(*root, "Friend", "AddFriendsViewController");
            }
            break;
        case 1:
            if (root) {
                c_nextStoryBoard(*root, "Group", "SearchGroupTableViewController");
            }
            break;
        case 2:
            tabbarItemsSelectedIndex(1);
            break;
        case 3:
            tabbarItemsSelectedIndex(2);
            break;
        default:
            break;
    }
}

// ---- Events ----

void CVXMainTabBarController::p_subscribleEvents() {
    using Self = CVXMainTabBarController;
    // Each block holds the controller weakly: one that has been replaced
    // neither reacts nor is kept alive by the bus.
    std::weak_ptr<Self> weak = std::static_pointer_cast<Self>(shared_from_this());
    events_.subscribe(CVXEvent::UserUnauthorized, [weak](const std::string&, const CVXValue& arg) {
        // A logout that is part of a renewed login keeps the main screen; other logouts return to
        // the screen before login.
        if (arg["isReauthorize"].toBool()) {
            return;
        }
        CVXOnMainWhileAlive<Self>(weak, [](Self&) {
            if (auto app = CVXAppRoot::shared()) {
                app->setRootViewController("PRELOGIN");
            }
        });
    });
    events_.subscribe(CVXEvent::InitializeBegin, [weak](const std::string&, const CVXValue&) {
        CVXOnMainWhileAlive<Self>(weak, [](Self& self) { self.p_initializeBegin(); });
    });
    events_.subscribe(CVXEvent::InitializeStep, [weak](const std::string&, const CVXValue& arg) {
        // The numbers are read here and copied into the block, which then does not depend on the
        // event's argument when it runs on the main queue.
        int64_t step = arg["step"].toInt64(), count = arg["count"].toInt64();
        CVXOnMainWhileAlive<Self>(
            weak, [step, count](Self& self) { self.p_initializeStep(step, count); });
    });
    events_.subscribe(CVXEvent::InitializeEnd, [weak](const std::string&, const CVXValue&) {
        CVXOnMainWhileAlive<Self>(weak, [](Self& self) { self.p_initializeEnd(); });
    });
}

void CVXMainTabBarController::p_addObservers() {
    std::weak_ptr<CVXMainTabBarController> weak =
        std::static_pointer_cast<CVXMainTabBarController>(shared_from_this());
    observers_.observe(kCVXIndividualTripListNotification, [weak](const Notification& n) {
        if (auto self = weak.lock()) {
            self->gotoTripList(n);
        }
    });
    observers_.observe(kCVXGuideGotoViewControllerNotification, [weak](const Notification& n) {
        if (auto self = weak.lock()) {
            self->guideGoTOViewController(n);
        }
    });
}

void CVXMainTabBarController::p_initializeBegin() {
    overlay_ = ProgressOverlay::showHUDAddedTo(*view(), true);
    overlay_->setMode(ProgressOverlayMode::AnnularDeterminate);
    overlay_->setDimBackground(true);
    overlay_->setLabelText(platform::foundation::localizedString("STR_OPERATE_WAITING"));
}

void CVXMainTabBarController::p_initializeStep(int64_t step, int64_t count) {
    // A step can arrive without a begin before it, for instance when this controller subscribed
    // after the initialization had started; the overlay is then made here.
    if (!overlay_) {
        p_initializeBegin();
    }
    // Three steps of twelve show 0.25. A count of zero or less shows no progress instead of
    // dividing by it.
    overlay_->setProgress(count > 0 ? float(step) / float(count) : 0.0f);
}

void CVXMainTabBarController::p_initializeEnd() {
    if (overlay_) {
        overlay_->removeFromSuperview();
        // Cleared so that a step of a later run makes a new overlay; an end without an overlay
        // does nothing.
        overlay_ = nullptr;
    }
}
