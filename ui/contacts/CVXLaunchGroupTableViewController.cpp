/*
 * Starts a group chat with the ticked friends in two steps: it creates a private group, then
 * invites the picks. confirmButtonAction sets busy_ and the overlay; a failure in either step ends
 * in p_failed, which clears both, and a success ends in the new conversation. createdGroup_ keeps
 * the identifier of a group already created, so a retry after a failed invitation does not create
 * a second one. The callbacks hold the screen weakly and come back through CVXOnMainWhileAlive.
 * The create button leads to the separate form instead.
 */
#include "ui/contacts/CVXLaunchGroupTableViewController.h"

#include "core/CVXDescriptor.h"
#include "core/CVXGroupInfo.h"
#include "core/CorvexManager.h"
#include "messaging/conversations/CVXConversationManager.h"
#include "modules/account/CVXAccountManager.h"
#include "modules/friends/CVXFriend.h"
#include "modules/groups/CVXGroupManager.h"
#include "platform/uikit/TabBarController.h"
#include "ui/contacts/CVXContactsLayout.h"
#include "ui/shell/CVXScreenContracts.h"

namespace {

// Each link of the chain may be missing; the result is then an empty string.
std::string ownName() {
    auto manager = CorvexManager::sharedInstance();
    auto accounts = manager ? manager->accountManager() : nullptr;
    auto target = accounts ? accounts->accountTarget() : std::nullopt;
    auto descriptor = target ? target->descriptor() : nullptr;
    return descriptor && descriptor->name() ? *descriptor->name() : "";
}

// The navigation stack of the tab the main tabs show (or the window's root
// stack when the root is one).
UINavigationController* selectedTabStack() {
    UIWindow* window = UIWindow::keyWindow();
    auto* root = window ? window->rootViewController().get() : nullptr;
    // The cast gives null when the selected tab is not a navigation controller, and the caller
    // then pushes nothing.
    if (auto* tabs = dynamic_cast<platform::uikit::TabBarController*>(root)) {
        return dynamic_cast<UINavigationController*>(tabs->selectedViewController());
    }
    return dynamic_cast<UINavigationController*>(root);
}

}  // namespace

void CVXLaunchGroupTableViewController::viewDidLoad() {
    CVXFriendPickerViewController::viewDidLoad();
    setTitle("发起群聊");
}

void CVXLaunchGroupTableViewController::viewWillAppear(bool animated) {
    CVXFriendPickerViewController::viewWillAppear(animated);
    CVXHideMainTabBar(*this);
}

CVXFriendPickerViewController::Geometry CVXLaunchGroupTableViewController::p_geometry() const {
    const auto bounds = UIScreen::mainScreen().bounds().size;
    // Scales with the screen height, with 568 as 1. A height of 852 gives 1.5, so the strip at the
    // right edge is 682.5 high and the second value is 6; the strip's top at 160 and its width of
    // 31 do not scale.
    const double ratio = bounds.height / 568;
    return {{bounds.width - 31, 160, 31, ratio * 455}, ratio * 4, bounds.width, bounds.width - 30};
}

void CVXLaunchGroupTableViewController::cancelAction() {
    dismissViewControllerAnimated(true);
}

void CVXLaunchGroupTableViewController::buttonAction(UIButton& sender) {
    if (sender.tag() != kCreateButtonTag) {
        return;
    }
    // The ticks are cleared once the form has been called up, so coming back shows a list with
    // nothing ticked. The reload is needed because clearing the picks does not redraw the rows.
    performSegueWithIdentifier(kCreateSegue, nullptr);
    launchCellManager()->deselectedAllItems();
    tableView().reloadData();
}

std::string CVXLaunchGroupTableViewController::groupName(const std::string& own,
                                                         const std::vector<std::string>& picked) {
    std::string name = own;
    // Own name A with picks B and C gives A、B、C if kNamedFriends is at least 2. Picks beyond that
    // number are left out of the name but are still invited.
    for (size_t i = 0; i < picked.size() && i < kNamedFriends; ++i) {
        name += "、";
        name += picked[i];
    }
    return name;
}

void CVXLaunchGroupTableViewController::confirmButtonAction() {
    const auto& manager = launchCellManager();
    // busy_ stops a second tap from creating another group while the first request runs.
    if (busy_ || !manager || manager->selectedItems().empty()) {
        return;
    }
    auto container = CorvexManager::sharedInstance();
    auto groups = container ? container->groupManager() : nullptr;
    // Tested before busy_ is set: returning after that would leave the screen blocked under its
    // overlay.
    if (!groups) {
        return;
    }
    busy_ = true;
    overlay_ = c_progressShowView(*view(), false);
    // A copy, because the manager's picks can change while the group is being created.
    auto picks = manager->selectedItems();
    // A retry invites the friends ticked now, which need not be those of the failed attempt. The
    // group keeps the name it was created with.
    if (createdGroup_) {
        p_invite(*createdGroup_, std::move(picks));
        return;
    }
    const std::string name = groupName(ownName(), manager->selectedNames());
    std::weak_ptr<CVXLaunchGroupTableViewController> weak =
        std::static_pointer_cast<CVXLaunchGroupTableViewController>(shared_from_this());
    groups->createGroupUsingBlock(
        [name](const std::shared_ptr<CVXExpandoObject>& record) {
            record->setProperty("name", CVXValue(name));
            record->setProperty("openness", CVXValue(kCVXGroupOpennessPrivate));
        },
        nullptr,
        [weak, picks](const CVXStatusInfo& status, const std::optional<std::string>& identifier) {
            CVXOnMainWhileAlive<CVXLaunchGroupTableViewController>(
                weak, [status, identifier, picks](CVXLaunchGroupTableViewController& self) {
                    // A success without an identifier counts as a failure, since there would be no
                    // group to invite to.
                    if (status.isError() || !identifier) {
                        self.p_failed(status.errorInfo());
                        return;
                    }
                    // Stored before the invitation starts, so that it is there for the retry if
                    // the invitation fails.
                    self.createdGroup_ = identifier;
                    self.p_invite(*identifier, picks);
                });
        });
}

void CVXLaunchGroupTableViewController::p_invite(const std::string& identifier,
                                                 std::vector<std::shared_ptr<CVXFriend>> picks) {
    auto container = CorvexManager::sharedInstance();
    auto groups = container ? container->groupManager() : nullptr;
    auto group = groups ? groups->groupForIdentifier(identifier) : nullptr;
    // The group has to be found under its identifier before anyone can be invited; the empty text
    // makes p_failed show its general message.
    if (!group) {
        p_failed("");
        return;
    }
    // A vector of friend pointers does not convert to a vector of base pointers, so the elements
    // are converted one by one.
    std::vector<std::shared_ptr<CVXTargetObject>> friends(picks.begin(), picks.end());
    std::weak_ptr<CVXLaunchGroupTableViewController> weak =
        std::static_pointer_cast<CVXLaunchGroupTableViewController>(shared_from_this());
    group->inviteFriends(friends, [weak, identifier](const CVXStatusInfo& status) {
        CVXOnMainWhileAlive<CVXLaunchGroupTableViewController>(
            weak, [status, identifier](CVXLaunchGroupTableViewController& self) {
                if (status.isError()) {
                    self.p_failed(status.errorInfo());
                    return;
                }
                // busy_ stays set on success, so the confirm button cannot start another round
                // while the screen is going away.
                if (self.overlay_) {
                    self.overlay_->removeFromSuperview();
                    self.overlay_ = nullptr;
                }
                self.p_navigateToConversationDetailViewWithGroupIdentifier(identifier);
            });
    });
}

// Clears busy_, so that the user can try again, and keeps createdGroup_ for that retry. An empty
// text is replaced by a general message.
void CVXLaunchGroupTableViewController::p_failed(const std::string& text) {
    busy_ = false;
    if (overlay_) {
        overlay_->removeFromSuperview();
        overlay_ = nullptr;
    }
    c_showAlertWithMessage(*this, text.empty() ? "操作失败，请稍后再试" : text);
}

void CVXLaunchGroupTableViewController::p_navigateToConversationDetailViewWithGroupIdentifier(
    const std::string& identifier) {
    auto container = CorvexManager::sharedInstance();
    auto conversations = container ? container->conversationManager() : nullptr;
    // Made before the dismissal and then held by the completion, which uses nothing of this
    // controller and so does not depend on its still being alive.
    auto chat = CVXChatScreenForConversation(
        conversations ? conversations->conversationForTarget(
                            CVXInteractionTarget(kCVXTargetTypeGroup, identifier))
                      : nullptr);
    // The chat is pushed only when the dismissal is complete, and onto the stack of the selected
    // tab: this screen's own navigation stack goes away with it. The dismissal is not animated, so
    // the push is the one movement seen. Without a stack or a chat the screen just closes.
    dismissViewControllerAnimated(false, [chat] {
        if (auto* stack = selectedTabStack(); stack && chat) {
            stack->pushViewController(chat, true);
        }
    });
}
