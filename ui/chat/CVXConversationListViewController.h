// The first screen of the Messages tab: the passenger's conversations,
// pinned and announced ones first, each row with its last message or draft,
// unread count and kind tag; a segment switches to the embedded call tab; a
// friends button with the friend-request badge on the left, the quick menu
// on the right. It owns no data: every change of the modules' conversations
// asks for a reload, and a burst of them gives one, 0.3 s after the last.
// Main queue only; event deliveries hold the screen weakly.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/CVXEventBus.h"
#include "core/CVXMergedTaskQueue.h"
#include "core/CVXModuleProtocols.h"
#include "platform/uikit/UIKitNames.h"
#include "ui/shell/CVXMainTabBarController.h"
#include "ui/shell/CVXScreenEvents.h"
#include "ui/widgets/CVXBadgeLabel.h"
#include "ui/widgets/CVXFloatView.h"

class CVXConversation;
class CVXConversationManager;
class CVXFriendApplyManager;
class CVXMessageArchiver;
class CVXCallManager;

// What the order of the list reads of one conversation.
struct CVXConversationOrderKey {
    bool pinned = false;
    bool announced = false;
    bool isPublic = false;
    std::optional<CVXValue::Date> lastMessageTime;
    std::string text;  // the target's text form
};
// Strict weak: pinned first; then announced first; among pinned ones public
// accounts first; then the newer last message; a conversation without a
// time after those with one; equal or missing times by the text form.
bool CVXConversationOrderedBefore(const CVXConversationOrderKey& a,
                                  const CVXConversationOrderKey& b);

class CVXConversationListViewController : public UITableViewController,
                                          public CVXConversationSelecting,
                                          public CVXFloatViewDelegate {
public:
    static constexpr const char* kReloadTaskId = "task.reload.data";
    static constexpr double kReloadDelay = 0.3;

    CVXConversationListViewController();
    ~CVXConversationListViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // Opens the listed conversation whose "%p" text this is; nothing otherwise.
    void selectConversation(const std::string& conversation) override;
    // The "%p" text of a conversation, as notifications carry it.
    static std::string pointerText(const CVXConversation& conversation);

    // Table.
    int numberOfSectionsInTableView(UITableView&) override { return 1; }
    int tableViewNumberOfRowsInSection(UITableView&, int section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView&,
                                                                    const NSIndexPath&) override;
    double tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&) override;
    bool tableViewCanEditRowAtIndexPath(UITableView&, const NSIndexPath&) override;
    platform::uikit::TableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(
        UITableView&, const NSIndexPath&) override;
    std::string tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(
        UITableView&, const NSIndexPath&) override;
    void tableViewCommitEditingStyle(UITableView&, platform::uikit::TableViewCellEditingStyle,
                                     const NSIndexPath&) override;
    void tableViewDidSelectRowAtIndexPath(UITableView&, const NSIndexPath&) override;
    void prepareForSegue(platform::uikit::StoryboardSegue& segue, UIResponder* sender) override;

    // Actions.
    void leftTopBarButtonAction();
    void rightTopBarButtonAction();
    void segmentedControlAction();

    // The quick menu.
    void floatView(CVXFloatView& view, size_t selectedIndex) override;
    void anmationCompletion(bool shown) override;

    // Where the screen finds its modules: the process's container unless set
    // before the view loads.
    void setManagerProvider(std::shared_ptr<CVXManagerProvider> provider) {
        provider_ = std::move(provider);
    }

    // Asks for the coalesced reload; any thread.
    void requestReload();

    const std::vector<std::shared_ptr<CVXConversation>>& conversations() const {
        return conversations_;
    }
    UIButton* rightButton() const { return rightButton_.get(); }
    UIButton* leftButton() const { return leftButton_.get(); }
    UISegmentedControl* segmentedControl() const { return segmentedControl_.get(); }
    CVXBadgeLabel* missCallNumberLabel() const { return missCallNumberLabel_.get(); }
    CVXBadgeLabel* applyFriendNumberLabel() const { return applyFriendNumberLabel_.get(); }
    const std::shared_ptr<CVXFloatView>& floatView() const { return floatView_; }
    const std::shared_ptr<UIViewController>& callConversationViewController() const {
        return callConversationViewController_;
    }
    // How many reloads ran and how many were asked for (tests and benches).
    uint64_t reloadCount() const { return reloads_.load(); }
    uint64_t reloadRequestCount() const { return reloadRequests_.load(); }
    // The reload itself, at once (benches).
    void reloadNow() { p_reload(); }

private:
    void p_subscribleEvents();
    void p_setupTopBar();
    void p_embedCallTab();
    void p_reload();
    void p_showSegment(int index);
    void p_refreshFriendApplyBadge();
    void p_refreshMissedCallBadge(bool counting);
    static UIWindow* p_applicationWindow();

    std::shared_ptr<CVXManagerProvider> provider_;
    std::shared_ptr<CVXMergedTaskQueue> taskQueue_;
    std::shared_ptr<CVXConversationManager> conversationManager_;
    std::shared_ptr<CVXFriendApplyManager> friendApplyManager_;
    std::shared_ptr<CVXMessageArchiver> messageArchiver_;
    std::shared_ptr<CVXCallManager> callManager_;
    std::vector<std::shared_ptr<CVXConversation>> conversations_;
    // The conversation a row tap is opening, for the segue's preparation.
    std::shared_ptr<CVXConversation> pendingConversation_;
    std::shared_ptr<UIViewController> callConversationViewController_;
    std::shared_ptr<CVXFloatView> floatView_;
    std::shared_ptr<UIButton> rightButton_, leftButton_;
    std::shared_ptr<UISegmentedControl> segmentedControl_;
    std::shared_ptr<CVXBadgeLabel> missCallNumberLabel_, applyFriendNumberLabel_;
    CVXEventSubscriptions events_;
    std::atomic<uint64_t> reloads_{0}, reloadRequests_{0};
};
