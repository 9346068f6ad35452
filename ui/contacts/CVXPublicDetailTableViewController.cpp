/*
 * Drives the page of one public account. viewDidLoad builds the header view, fills the switches
 * and title from the stored settings, lays out the header and then synchronizes the account's
 * info, whose arrival refills the header on the main queue. A changed switch is written under the
 * same two setting names it was filled from, and the message button goes back to the account's
 * open chat or pushes a chat screen. The account has to be set before the view loads, since the
 * switches and title are filled only there.
 */
#include "ui/contacts/CVXPublicDetailTableViewController.h"

#include "core/CVXDescriptor.h"
#include "core/CorvexManager.h"
#include "messaging/conversations/CVXConversationManager.h"
#include "platform/dispatch/Queue.h"
#include "ui/contacts/CVXContactsLayout.h"
#include "ui/shell/CVXMainTabBarController.h"
#include "ui/shell/CVXScreenContracts.h"

CVXPublicDetailTableViewController::CVXPublicDetailTableViewController()
    : CVXTableViewController(platform::uikit::TableViewStyle::Grouped) {}

// A failed cast gives null, so an object of another kind also clears an account set before. With
// no account the switches and title stay unfilled, and synchronization, storing and messaging
// return early.
void CVXPublicDetailTableViewController::takeObject(std::shared_ptr<CVXObject> object) {
    setPublic(std::dynamic_pointer_cast<CVXPublic>(std::move(object)));
}

void CVXPublicDetailTableViewController::viewDidLoad() {
    CVXTableViewController::viewDidLoad();
    CVXSetUpContactTable(tableView());
    // p_initView has to come first: it makes groupDescriptView_, which p_groupDescriptView uses
    // without a null test. The synchronization's handler relies on that view too.
    p_initView();
    p_initViewData();
    p_groupDescriptView();
    p_sychronizedPublicInfo();
}

void CVXPublicDetailTableViewController::viewWillAppear(bool animated) {
    CVXTableViewController::viewWillAppear(animated);
    CVXHideMainTabBar(*this);
}

void CVXPublicDetailTableViewController::p_initView() {
    if (sendmessageButton) {
        CVXSetUpRoundButton(*sendmessageButton);
    }
    groupDescriptView_ =
        CVXGroupDescriptView::create({0, 0, UIScreen::mainScreen().bounds().size.width, 75});
    groupDescriptView_->setBackgroundColor(UIColor::clearColor());
    // Has to precede initViewData, which chooses the account branch by this status. The frame's
    // height of 75 is provisional; p_groupDescriptView sets it again later in viewDidLoad.
    groupDescriptView_->setStatus(kCVXDescriptStatusPublic);
    groupDescriptView_->initViewData(public_);
}

void CVXPublicDetailTableViewController::p_initViewData() {
    if (!public_) {
        return;
    }
    auto setting = public_->notifySettingInfo();
    if (messageTopSwitch) {
        messageTopSwitch->setOn(setting && setting->property("enableFixMessageAtTop").toBool());
    }
    if (messageNewSwitch) {
        messageNewSwitch->setOn(setting && setting->property("enableMessageNotify").toBool());
    }
    auto descriptor = public_->target().descriptor();
    setTitle(descriptor && descriptor->name() ? *descriptor->name() : "");
}

void CVXPublicDetailTableViewController::p_groupDescriptView() {
    groupDescriptView_->initViewData(public_);
    groupDescriptView_->setFrame(
        {0, 0, UIScreen::mainScreen().bounds().size.width, groupDescriptView_->heights() + 10.0});
}

void CVXPublicDetailTableViewController::p_sychronizedPublicInfo() {
    auto info = public_ ? public_->info() : nullptr;
    if (!info) {
        return;
    }
    std::weak_ptr<CVXPublicDetailTableViewController> weak =
        std::static_pointer_cast<CVXPublicDetailTableViewController>(shared_from_this());
    // The handler holds the page weakly, so a pending synchronization does not keep a closed page
    // alive, and locks it on the main queue, where views may be touched. It is handed over before
    // synchronize is called, so an early answer still finds it.
    info->synchronized([weak](const CVXSyncRecord&, const CVXSyncRecord&) {
        platform::dispatch::mainQueue()->async([weak] {
            if (auto self = weak.lock()) {
                self->p_groupDescriptView();
            }
        });
    });
    info->synchronize();
}

int CVXPublicDetailTableViewController::tableViewNumberOfRowsInSection(UITableView&, int section) {
    // Nothing before the scene has made the rows.
    if (size_t(section) >= staticSections().size()) {
        return 0;
    }
    // Of the three sections only the middle one has rows; sections 0 and 2 add just their headers.
    return section == 1 ? 2 : 0;
}

double CVXPublicDetailTableViewController::tableViewHeightForHeaderInSection(UITableView&,
                                                                             int section) {
    if (section == 0) {
        // A table that asks before p_initView has run gets 0. The call to heights() also resizes
        // the header's white backing.
        return groupDescriptView_ ? groupDescriptView_->heights() : 0;
    }
    return 10;
}

std::shared_ptr<UIView> CVXPublicDetailTableViewController::tableViewViewForHeaderInSection(
    UITableView&, int section) {
    if (section == 0) {
        return groupDescriptView_;
    }
    auto blank = UIView::create({0, 0, UIScreen::mainScreen().bounds().size.width, 10});
    blank->setBackgroundColor(UIColor::clearColor());
    return blank;
}

void CVXPublicDetailTableViewController::swithButtonAction(UISwitch& sender) {
    if (!public_) {
        return;
    }
    // Tag and state are read first, so the block carries plain values and no reference to the
    // control. Tag 200 writes the pinning, 201 the announcing; with another tag the block changes
    // nothing.
    int64_t tag = sender.tag();
    bool on = sender.isOn();
    public_->configNotifySettingUsingBlock([tag, on](const std::shared_ptr<CVXExpandoObject>& r) {
        if (tag == kTopSwitchTag) {
            r->setProperty("enableFixMessageAtTop", CVXValue(on));
        } else if (tag == kNewSwitchTag) {
            r->setProperty("enableMessageNotify", CVXValue(on));
        }
    });
}

void CVXPublicDetailTableViewController::sendMessageButtonAction() {
    auto* nav = navigationController();
    if (!nav || !public_) {
        return;
    }
    // Back to this account's chat only: another conversation's chat further
    // down the stack is not this account's.
    if (auto chat = CVXChatScreenInStack(*this, public_->target())) {
        nav->popToViewController(chat.get(), true);
        return;
    }
    auto manager = CorvexManager::sharedInstance();
    auto conversations = manager ? manager->conversationManager() : nullptr;
    if (conversations) {
        nav->pushViewController(
            CVXChatScreenForConversation(conversations->conversationForTarget(public_->target())),
            true);
    }
}

void CVXPublicDetailTableViewController::backAction() {
    if (auto* nav = navigationController()) {
        nav->popViewControllerAnimated(true);
    }
}
