// The scene of all passengers in storyboard "Friend", beside the profile its
// segue opens. The Me tab's header button pushes it.
#include "platform/uikit/Storyboard.h"
#include "ui/contacts/CVXCruiseAllUserTableViewController.h"
#include "ui/widgets/CVXSceneParts.h"

namespace {

using platform::uikit::ClassRegistrar;
using platform::uikit::Scene;
using platform::uikit::SceneRegistrar;
using platform::uikit::SegueKind;

// Takes the controller the scene hands it and adds the title and the search button, so neither is
// set up in the controller class itself.
void buildAllUsers(CVXCruiseAllUserTableViewController& c) {
    auto weak = cvxscene::weakOf(c);
    c.navigationItem().setTitle("全部游客");
    auto search =
        UIBarButtonItem::withTitle("搜索", platform::uikit::BarButtonItemStyle::Plain, {}, "");
    // The button ends up held by the controller's own navigation item, so capturing a strong
    // pointer here would form a cycle and keep the screen alive; once the controller is gone, a
    // tap does nothing.
    search->setHandler([weak](UIBarButtonItem&) {
        if (auto self = weak.lock()) {
            self->searchFriendsButtonAction();
        }
    });
    c.navigationItem().setRightBarButtonItem(search);
}

// A namespace-scope object, so its constructor registers the scene during static initialization.
// Taking the segue name from the controller's constant keeps both sides the same.
const SceneRegistrar registerAllUsers("Friend", "CruiseAllUserTableViewController",
                                      Scene::of<CVXCruiseAllUserTableViewController>(
                                          buildAllUsers,
                                          {{CVXCruiseAllUserTableViewController::kUserDetailSegue,
                                            "FriendDetailTableViewController", SegueKind::Push}}));
const ClassRegistrar<CVXCruiseAllUserTableViewController> registerAllUsersClass(
    "CVXCruiseAllUserTableViewController");

}  // namespace
