// What the launch-group and the invitation screens share: the passenger's
// friends (the second screen leaves out a group's members) in sections by
// index letter, a tick per row, the index bar on the window's right edge
// while the screen shows, and the closing on "note.hide.maskviews" and on
// the screen's own notice. The friends are read off the main queue; each
// rebuild (at load, on "event.friend.changed" and "event.descriptor.updated")
// makes a new model, which drops the ticks. A tap on a row or on its tick
// flips that friend's pick. Main queue only.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/UIKitNames.h"
#include "ui/contacts/CVXLaunchCellManager.h"
#include "ui/contacts/CVXLaunchGroupTableViewCell.h"
#include "ui/shell/CVXScreenEvents.h"
#include "ui/shell/CVXViewController.h"
#include "ui/widgets/CVXEdgeListView.h"

class CVXFriendPickerViewController : public CVXTableViewController,
                                      public CVXEdgeListViewDelegate,
                                      public CVXLaunchGroupTableViewCellDelegate {
public:
    static constexpr double kHeaderHeight = 30;

    // Where the friends come from (the friend module's, named by their
    // descriptors, unless set before the view loads). Called off the main
    // queue.
    using FriendSource = std::function<std::vector<CVXPickerFriend>()>;
    void setFriendSource(FriendSource source) { friendSource_ = std::move(source); }

    CVXFriendPickerViewController();
    ~CVXFriendPickerViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    virtual void cancelAction() = 0;
    virtual void confirmButtonAction() = 0;

    // The friends read arrive: new sections, a new model (no ticks), the
    // table reloaded.
    void showFriends(std::vector<CVXPickerFriend> friends);
    const std::shared_ptr<CVXLaunchCellManager>& launchCellManager() const {
        return launchCellManager_;
    }
    const std::shared_ptr<CVXEdgeListView>& edgeListview() const { return edgeListview_; }
    // Rebuilds shown so far.
    size_t rebuildCount() const { return rebuildCount_; }

    int numberOfSectionsInTableView(UITableView&) override;
    int tableViewNumberOfRowsInSection(UITableView&, int section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
        UITableView&, const platform::uikit::IndexPath&) override;
    double tableViewHeightForRowAtIndexPath(UITableView&,
                                            const platform::uikit::IndexPath&) override {
        return CVXLaunchGroupTableViewCell::kRowHeight;
    }
    double tableViewHeightForHeaderInSection(UITableView&, int) override { return kHeaderHeight; }
    std::shared_ptr<UIView> tableViewViewForHeaderInSection(UITableView&, int section) override;
    void tableViewDidSelectRowAtIndexPath(UITableView&, const platform::uikit::IndexPath&) override;

    void edgeListView(CVXEdgeListView& view, const std::string& title, int32_t index) override;
    void launchGroupTableViewCell(CVXLaunchGroupTableViewCell& cell,
                                  const std::shared_ptr<CVXFriend>& item,
                                  const platform::uikit::IndexPath& selectedIndexPath) override;

protected:
    struct Geometry {
        CGRect bar;
        std::optional<double> edgeSpace;  // the bar's own when none
        double headerWidth = 0;
        double lineWidth = 0;
    };
    virtual Geometry p_geometry() const = 0;
    // The screen's own closing notice.
    virtual const char* p_hideNotice() const = 0;
    // What leaves friends out of the list; runs off the main queue and must
    // not touch the screen.
    using Filter = std::function<std::vector<CVXPickerFriend>(std::vector<CVXPickerFriend>)>;
    virtual Filter p_filter() const { return {}; }
    // Reads the friends off the main queue, then shows them.
    void p_reloadTableView();

private:
    void p_initBarButtons();
    void p_initedgeListview();
    void p_subscribleEvents();
    void p_flip(const platform::uikit::IndexPath& ip);
    static UIWindow* getWindow();

    FriendSource friendSource_;
    std::shared_ptr<CVXLaunchCellManager> launchCellManager_;
    std::shared_ptr<CVXEdgeListView> edgeListview_;
    CVXEventSubscriptions events_;
    platform::foundation::ObserverSet observers_;
    // Only the latest read is shown.
    std::shared_ptr<std::atomic<uint64_t>> generation_ = std::make_shared<std::atomic<uint64_t>>(0);
    size_t rebuildCount_ = 0;
};
