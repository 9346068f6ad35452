/*
 * Runs the screen that offers the ways to add a contact, sending each button to its next screen by
 * storyboard, by its tag, or by a segue.
 */
#include "ui/contacts/CVXAddFriendsViewController.h"

#include "ui/contacts/CVXContactsLayout.h"
#include "ui/shell/CVXScreenHelpers.h"
#include "ui/widgets/CVXViewExtensions.h"

void CVXAddFriendsViewController::viewDidLoad() {
    CVXViewController::viewDidLoad();
    CVXSetCustomBackButton();
    setTitle("添加");
    if (shipCabinView) {
        shipCabinView->layer().setCornerRadius(5);
    }
    // A tag with no view in the scene is skipped.
    for (int64_t tag = 250; tag <= 253; ++tag) {
        if (auto* v = view()->viewWithTag(tag)) {
            CVXSetAvatarRim(*v, 2);
        }
    }
}

// Hiding the bar here rather than in viewDidLoad repeats it when the user comes back from a pushed
// screen.
void CVXAddFriendsViewController::viewWillAppear(bool animated) {
    CVXViewController::viewWillAppear(animated);
    CVXHideMainTabBar(*this);
}

// The button's tag picks the destination, so tags in the scene must match these constants; an
// unknown tag does nothing.
void CVXAddFriendsViewController::addFriendsMethodButtonAction(UIButton& sender) {
    switch (sender.tag()) {
        case kScanTag:
            c_nextStoryBoard(*this, "Individual", "QRCodeViewController");
            break;
        case kGroupsTag:
            c_nextStoryBoard(*this, "Group", "SearchGroupTableViewController");
            break;
        case kLaunchGroupTag:
            c_popNavStroyBoard(*this, "Group", "LaunchGroupTableViewController");
            break;
        default:
            break;
    }
}

void CVXAddFriendsViewController::phoneBookButtonAction() {
    performSegueWithIdentifier(kPhoneListSegue, nullptr);
}

void CVXAddFriendsViewController::backAction() {
    if (auto* nav = navigationController()) {
        nav->popViewControllerAnimated(true);
    }
}
