/*
 * Gives the plain and the table base screen the same back button and the same route to the
 * application delegate. The two classes have different platform parents, so the shared behaviour
 * sits in free functions that take the screen. A touch on the button runs the handler from
 * weakBack, which calls the screen's virtual CVXBackClick, and that ends in goBack unless
 * overridden.
 */
#include "ui/shell/CVXViewController.h"

#include "platform/graphics/Image.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/BarButtonItem.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Storyboard.h"
#include "ui/shell/CVXAppDelegate.h"
#include "ui/shell/CVXScreenHelpers.h"

using namespace platform::uikit;

namespace {

// The cast gives null for a delegate of another class, which leaves the weak pointer empty and
// appDelegate() null.
std::weak_ptr<CVXAppDelegate> currentAppDelegate() {
    return std::dynamic_pointer_cast<CVXAppDelegate>(Application::sharedApplication().delegate());
}

void goBack(ViewController& screen) {
    auto* nav = screen.navigationController();
    if (nav == nullptr) {
        return;
    }
    const auto& stack = nav->viewControllers();
    // The bottom screen has nothing under it to pop to, so it is dismissed: with a stack of A, B,
    // leaving B pops to A, while leaving A dismisses.
    if (!stack.empty() && stack.front().get() == &screen) {
        screen.dismissViewControllerAnimated(true);
    } else {
        nav->popViewControllerAnimated(true);
    }
}

template <class T>
std::function<void()> weakBack(T& screen) {
    // The button hangs on the screen's own navigation item, so a strong capture here would be a
    // cycle. shared_from_this needs a shared_ptr owner, so this cannot run from a constructor.
    std::weak_ptr<T> weak = std::static_pointer_cast<T>(screen.shared_from_this());
    return [weak] {
        if (auto s = weak.lock()) {
            s->CVXBackClick();
        }
    };
}

const ClassRegistrar<CVXViewController> registerViewController("CVXViewController");
const ClassRegistrar<CVXTableViewController> registerTableViewController("CVXTableViewController");

}  // namespace

void CVXInstallBackButton(ViewController& screen, std::function<void()> back) {
    auto image = platform::graphics::Image::named("phonebook_back");
    Size size = image ? image->size() : Size{};
    double width = size.width;
    // Systems before 7 drew the back image in a button twice its width.
    if (std::atof(Application::sharedApplication().systemVersion().c_str()) < 7) {
        // atof stops at the second dot: "6.1.3" reads as 6.1, and a 20-point image gets a 40-point
        // button.
        width *= 2;
    }
    auto button = Button::buttonWithType(ButtonType::Custom);
    button->setFrame({-6, 0, width, size.height});
    button->setImage(image, ControlStateNormal);
    button->addHandler([back = std::move(back)](Control&, uint32_t) { back(); },
                       ControlEventTouchDown);
    screen.navigationItem().setLeftBarButtonItem(BarButtonItem::withCustomView(button));
}

CVXViewController::CVXViewController() {
    UINavigationControllerAppearanceLoad();
}

CVXViewController::CVXViewController(std::string nibName) : ViewController(std::move(nibName)) {
    UINavigationControllerAppearanceLoad();
}

void CVXViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    appDelegate_ = currentAppDelegate();
}

void CVXViewController::CVXSetCustomBackButton() {
    CVXInstallBackButton(*this, weakBack(*this));
}

void CVXViewController::CVXBackClick() {
    goBack(*this);
}

CVXTableViewController::CVXTableViewController(TableViewStyle style) : TableViewController(style) {
    UINavigationControllerAppearanceLoad();
}

void CVXTableViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    appDelegate_ = currentAppDelegate();
    CVXSetCustomBackButton();
}

void CVXTableViewController::CVXSetCustomBackButton() {
    CVXInstallBackButton(*this, weakBack(*this));
}

void CVXTableViewController::CVXBackClick() {
    goBack(*this);
}
