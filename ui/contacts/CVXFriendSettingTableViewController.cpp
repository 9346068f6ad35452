/*
 * Fills the switches once from the friend's stored settings when the view loads, and later writes
 * message and cabin changes straight back through the friend object, while joining the black list
 * is confirmed first. The friend has to be set before the view loads: one set later is used by the
 * actions but does not refresh the switches. Tags tell the shared switch action which setting
 * changed. Removal runs on a background queue and returns to the main queue through p_removed,
 * with removing_ holding off a second tap meanwhile.
 */
#include "ui/contacts/CVXFriendSettingTableViewController.h"

#include "modules/friends/CVXFriend.h"
#include "platform/dispatch/Queue.h"
#include "ui/contacts/CVXContactsLayout.h"
#include "ui/shell/CVXScreenHelpers.h"

CVXFriendSettingTableViewController::CVXFriendSettingTableViewController()
    : CVXTableViewController(platform::uikit::TableViewStyle::Grouped) {}

// An object that is not a friend casts to null and so clears friend_, after which the switch and
// removal actions return early.
void CVXFriendSettingTableViewController::takeObject(std::shared_ptr<CVXObject> object) {
    setFriend(std::dynamic_pointer_cast<CVXFriend>(std::move(object)));
}

void CVXFriendSettingTableViewController::viewDidLoad() {
    CVXTableViewController::viewDidLoad();
    setTitle("设置");
    CVXSetUpContactTable(tableView());
    if (deleteButton) {
        CVXSetUpRoundButton(*deleteButton);
    }
    p_showStoredValues();
}

void CVXFriendSettingTableViewController::viewWillAppear(bool animated) {
    CVXTableViewController::viewWillAppear(animated);
    CVXHideMainTabBar(*this);
}

// Outlets may be unset, so each is tested on its own. A missing friend or missing setting record
// shows as off.
void CVXFriendSettingTableViewController::p_showStoredValues() {
    auto notify = friend_ ? friend_->notifySettingInfo() : nullptr;
    if (messageNewSwitch) {
        messageNewSwitch->setOn(notify && notify->property("enableMessageNotify").toBool());
    }
    if (messageTopSwitch) {
        messageTopSwitch->setOn(notify && notify->property("enableFixMessageAtTop").toBool());
    }
    if (blackListSwitch) {
        blackListSwitch->setOn(friend_ && friend_->isInBlacklist());
    }
    if (canCabinLookedSwitch) {
        // No stored grant reads as hidden.
        auto grant = friend_ ? friend_->permissionSettingInfoforUser(true) : nullptr;
        // The conditional yields a temporary here, and binding it to a const reference keeps it
        // alive to the end of the block.
        const CVXValue& flag = grant ? grant->property("cabinvisible") : CVXValue();
        canCabinLookedSwitch->setOn(!flag.isNull() && flag.toBool());
    }
    for (const auto& s :
         {messageNewSwitch, messageTopSwitch, blackListSwitch, canCabinLookedSwitch}) {
        if (s) {
            s->setEnabled(friend_ != nullptr);
        }
    }
    if (deleteButton) {
        deleteButton->setEnabled(friend_ != nullptr);
    }
}

// The counts must match the sections added by buildSettings: 0, 2, 2 and 1 rows. The section count
// is fixed at 4 whatever the scene supplied, so an index without a static section gives 0 rows
// here. The cast turns a negative index into a huge one, which also gives 0.
int CVXFriendSettingTableViewController::tableViewNumberOfRowsInSection(UITableView&, int section) {
    if (size_t(section) >= staticSections().size()) {
        return 0;
    }
    switch (section) {
        case 1:
        case 2:
            return 2;
        case 3:
            return 1;
        default:
            return 0;
    }
}

std::shared_ptr<UIView> CVXFriendSettingTableViewController::tableViewViewForHeaderInSection(
    UITableView&, int) {
    auto header = UIView::create();
    header->setBackgroundColor(UIColor::clearColor());
    return header;
}

void CVXFriendSettingTableViewController::tableViewWillDisplayCell(UITableView&,
                                                                   UITableViewCell& cell,
                                                                   const NSIndexPath& indexPath) {
    if (indexPath.section == 3) {
        cell.setSeparatorLine(std::nullopt, 0);
    }
}

void CVXFriendSettingTableViewController::switchButtonAction(UISwitch& sender) {
    if (!friend_) {
        return;
    }
    const bool on = sender.isOn();
    switch (sender.tag()) {
        case kNewTag:
        case kTopTag: {
            const char* key =
                sender.tag() == kNewTag ? "enableMessageNotify" : "enableFixMessageAtTop";
            // The key points at a string literal, so the block can keep the bare pointer however
            // long it lives. A null setting drops the change.
            friend_->configNotifySettingUsingBlock([key, on](const auto& setting) {
                if (setting) {
                    setting->setProperty(key, CVXValue(on));
                }
            });
            break;
        }
        case kBlackListTag: {
            // Switched off: the black list stays as it is.
            if (!on) {
                break;
            }
            std::weak_ptr<CVXFriendSettingTableViewController> weak =
                std::static_pointer_cast<CVXFriendSettingTableViewController>(shared_from_this());
            // The switch already stands at on while the question is open. The cancel handler holds
            // the switch itself, so it can turn it back off even if the screen is gone.
            auto switchView = std::static_pointer_cast<UISwitch>(sender.shared_from_this());
            c_showWithTitle(
                *this, "确认", "确定要加入黑名单吗?", "取消", "确定",
                [weak] {
                    if (auto self = weak.lock(); self && self->friend_) {
                        self->friend_->addToBlacklist();
                    }
                },
                [switchView] { switchView->setOn(false); });
            break;
        }
        default:
            break;
    }
}

void CVXFriendSettingTableViewController::switchPermissionButtonAction(UISwitch& sender) {
    if (!friend_) {
        return;
    }
    const bool on = sender.isOn();
    friend_->configPermissionSettingUsingBlock([on](const auto& record) {
        if (record) {
            record->setProperty("cabinvisible", CVXValue(on));
        }
    });
}

void CVXFriendSettingTableViewController::deleteButtonAction() {
    if (!friend_ || removing_) {
        return;
    }
    // Set before the work is queued, so a second tap returns at the check above. Only p_removed
    // clears it.
    removing_ = true;
    auto overlay = c_progressShowWindow();
    std::weak_ptr<CVXFriendSettingTableViewController> weak =
        std::static_pointer_cast<CVXFriendSettingTableViewController>(shared_from_this());
    // The removal waits for the server: never on the main queue.
    platform::dispatch::globalQueue()->async([weak, f = friend_, overlay] {
        CVXStatusInfo status = f->remove();
        // The overlay is taken down before the screen is looked up, so it does not stay up when
        // the screen has closed during the wait.
        platform::dispatch::mainQueue()->async([weak, overlay, status] {
            if (overlay) {
                overlay->removeFromSuperview();
            }
            if (auto self = weak.lock()) {
                self->p_removed(status);
            }
        });
    });
}

// The flag is cleared first so that a failed removal can be tried again from the same screen. An
// error without text gets a general message.
void CVXFriendSettingTableViewController::p_removed(const CVXStatusInfo& status) {
    removing_ = false;
    if (status.isError()) {
        c_showAlertWithMessage(
            *this, status.errorInfo().empty() ? "操作失败，请稍后再试" : status.errorInfo());
        return;
    }
    if (auto* nav = navigationController()) {
        nav->popToRootViewControllerAnimated(true);
    }
}

void CVXFriendSettingTableViewController::backAction() {
    if (auto* nav = navigationController()) {
        nav->popViewControllerAnimated(true);
    }
}
