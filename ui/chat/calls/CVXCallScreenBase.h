// What the call tab under the Messages tab's call segment and the
// stand-alone call screen of the quick menu share: three pages under three
// top buttons (the recent calls, the friends with their cabin numbers under
// an index bar, a dial pad for the ship's telephones), the missed-call badge,
// and calling, which ends in the in-call screen. The twins differ only in
// where they present the in-call screen from and in when they clear the
// missed-call count. Main queue only; the ship-network probe before a call
// runs off it, and taps meanwhile do nothing.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/CVXModuleProtocols.h"
#include "messaging/calls/CVXCallFriends.h"
#include "messaging/calls/CVXCallManager.h"
#include "ui/shell/CVXScreenEvents.h"
#include "ui/shell/CVXViewController.h"
#include "ui/widgets/CVXBadgeLabel.h"
#include "ui/widgets/CVXEdgeListView.h"

class CVXFriendManager;

class CVXCallScreenBase : public CVXViewController,
                          public platform::uikit::TableViewDataSource,
                          public platform::uikit::TableViewDelegate,
                          public CVXEdgeListViewDelegate {
public:
    enum Tag : int64_t {
        TagRecentButton = 100,
        TagFriendsButton = 101,
        TagPadButton = 102,
        TagKeyZero = 300,
        TagKeyStar = 310,
        TagKeyHash = 311,
        TagCall = 313,
        TagDelete = 314,
        TagPager = 500,
        TagRecentTable = 1000,
        TagFriendsTable = 2000,
        TagEdgeList = 6000,
        TagBadge = 20000,
    };
    // The page of history asked for while the list is short.
    static constexpr size_t kHistoryPage = 20;
    static constexpr double kTopBarHeight = 40;
    static constexpr double kPadMinimumHeight = 432;

    ~CVXCallScreenBase() override;

    // Where the calls and friend modules come from: the process's container
    // unless set before the view loads.
    void setManagerProvider(std::shared_ptr<CVXManagerProvider> provider) {
        provider_ = std::move(provider);
    }
    // Where the friends page reads its friends: the friend module unless set.
    using FriendSource = std::function<std::vector<CVXCallFriendEntry>()>;
    void setFriendSource(FriendSource source) { friendSource_ = std::move(source); }
    // The ship-network probe run before each call, off the main queue: the
    // ship's help page unless set. False: no call.
    using NetworkProbe = std::function<bool()>;
    void setNetworkProbe(NetworkProbe probe) { probe_ = std::move(probe); }

    void viewDidLoad() override;

    void dialButtonAction(UIButton& sender);
    void dialButtonLongAction();
    void topSelectedButtonAction(UIButton& sender);

    int numberOfSectionsInTableView(UITableView& table) override;
    int tableViewNumberOfRowsInSection(UITableView& table, int section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
        UITableView& table, const platform::uikit::IndexPath& indexPath) override;
    double tableViewHeightForRowAtIndexPath(UITableView&,
                                            const platform::uikit::IndexPath&) override;
    double tableViewHeightForHeaderInSection(UITableView& table, int section) override;
    std::shared_ptr<UIView> tableViewViewForHeaderInSection(UITableView& table,
                                                            int section) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& table,
                                          const platform::uikit::IndexPath& indexPath) override;
    void scrollViewDidScroll(UIScrollView& scrollView) override;
    void edgeListView(CVXEdgeListView& view, const std::string& title, int32_t index) override;

    // What the screen shows, for tests and the walk.
    UIButton* buttonWithTag(int64_t tag) const;
    UILabel& dialInputLabel() const { return *dialInputLabel_; }
    UIScrollView& bottomScrollView() const { return *bottomScrollView_; }
    UITableView& lateTableView() const { return *lateTableView_; }
    UITableView& friendshipTableView() const { return *friendshipTableView_; }
    CVXEdgeListView& edgeListView() const { return *edgeListview_; }
    CVXBadgeLabel& missedCallNumber() const { return *missedCallNumber_; }
    const CVXCallFriends& friendsDataArray() const { return friendsDataArray_; }
    const CVXCallManager::Items& lateDataArray() const { return lateDataArray_; }
    // The page whose top button is marked; -1 for none.
    int selectedPage() const;
    // Friends rebuilds done so far.
    size_t rebuildCount() const { return rebuildCount_; }
    // Whether a probe before a call is still out.
    bool isProbing() const { return probing_; }

protected:
    explicit CVXCallScreenBase(bool standAlone);

    void p_showPage(int page);
    void p_changeTitleState(int page);
    // Reads the module's history again; with `fetch`, asks for a page while
    // it holds fewer than that. Then reloads the recent table.
    void p_reloadLate(bool fetch);
    void p_reloadMissCallNumber();
    void p_resetMissedCalls();
    const std::shared_ptr<CVXCallManager>& callManager() const { return callManager_; }

private:
    void p_buildScene();
    void p_initView();
    void p_setupEdgeListview();
    void p_subscribleEvents();
    void p_reloadTabelView();
    void p_rebuildFriends();
    void p_call(const CVXInteractionTarget& target, bool fromRow);
    void p_present(const CVXInteractionTarget& target, bool fromRow);
    std::shared_ptr<UIView> p_sectionView(int section) const;
    std::shared_ptr<UIButton> p_key(const CGRect& frame, const std::string& title, int64_t tag);

    const bool standAlone_;
    std::shared_ptr<CVXManagerProvider> provider_;
    FriendSource friendSource_;
    NetworkProbe probe_;
    std::shared_ptr<CVXCallManager> callManager_;
    std::shared_ptr<CVXFriendManager> friendManager_;
    CVXCallManager::Items lateDataArray_;
    CVXCallFriends friendsDataArray_;
    CVXEventSubscriptions events_;

    std::shared_ptr<UIView> topView_;
    std::array<std::shared_ptr<UIButton>, 3> titleButtons_;
    std::shared_ptr<UIScrollView> bottomScrollView_, numberScrollView_;
    std::shared_ptr<UITableView> lateTableView_, friendshipTableView_;
    std::shared_ptr<UIView> numberView_, dialView_;
    std::shared_ptr<UILabel> dialInputLabel_;
    std::shared_ptr<UIButton> makeCallButton_, deleteButton_;
    std::vector<std::shared_ptr<UIButton>> dialKeys_;
    std::shared_ptr<CVXEdgeListView> edgeListview_;
    std::shared_ptr<CVXBadgeLabel> missedCallNumber_;
    bool probing_ = false;
    size_t rebuildCount_ = 0;
};
