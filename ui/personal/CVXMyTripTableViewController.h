// The passenger's own schedule: every booked activity, by day on a time line,
// scrolled once (just after loading) to the next one not yet started. An
// entry opens its reminder setting or cancels its booking; the schedule
// module's change events reload the list in place. Main queue only; the
// event and the cancellation's answer hop to it, holding the screen weakly.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/CVXGroupedArray.h"
#include "core/CVXModuleProtocols.h"
#include "modules/schedule/CVXScheduleItem.h"
#include "platform/uikit/UIKitNames.h"
#include "ui/personal/CVXMyTripTableViewCell.h"
#include "ui/personal/CVXScheduleNotices.h"
#include "ui/shell/CVXScreenEvents.h"

class CVXScheduleManager;

class CVXMyTripTableViewController : public UITableViewController,
                                     public CVXMyTripTableViewCellDelegate {
public:
    using Item = std::shared_ptr<CVXScheduleItem>;
    using Sections = CVXGroupedArray<std::string, Item>;

    static constexpr const char* kClockSettingSegue =
        "MyTripTableViewControllerSegueToClockSetting";
    static constexpr const char* kDetailSegue = "MyTripTableViewControllerSegueToDetail";
    static constexpr double kHeaderHeight = 45;
    static constexpr double kEmptyHeight = 250;
    static constexpr double kScrollDelay = 0.05;

    CVXMyTripTableViewController();
    ~CVXMyTripTableViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    int numberOfSectionsInTableView(UITableView&) override;
    int tableViewNumberOfRowsInSection(UITableView&, int section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView&,
                                                                    const NSIndexPath&) override;
    double tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&) override;
    double tableViewHeightForHeaderInSection(UITableView&, int) override { return kHeaderHeight; }
    std::shared_ptr<UIView> tableViewViewForHeaderInSection(UITableView&, int section) override;
    void tableViewDidSelectRowAtIndexPath(UITableView&, const NSIndexPath&) override;
    void prepareForSegue(platform::uikit::StoryboardSegue& segue, UIResponder* sender) override;

    void myTripCellItem(const Item& item, const NSIndexPath& indexPath, UIButton& button) override;
    void backButtonAction();
    void goToTodayButtonAction();

    // Where the screen finds its module: the process's container unless set
    // before the view loads.
    void setManagerProvider(std::shared_ptr<CVXManagerProvider> provider) {
        provider_ = std::move(provider);
    }

    // Where the entries come from in place of the module (benches).
    void setSchedulesSource(std::function<std::vector<Item>()> source) {
        source_ = std::move(source);
    }
    // The reload an event asks for, and the scroll the load asks for, at once
    // (benches).
    void reloadNow() { p_reloadView(); }
    void scrollNow() { p_scrollerToAtIndexPath(); }

    // The row the list opens at: the first entry of today not started (the
    // last of today when all have), else the first day holding an entry that
    // starts later than now, else the very last row; none when empty.
    static std::optional<NSIndexPath> scrollTarget(const Sections& sections, CVXScheduleDate now);
    // The section key of an entry: "今天", "MM月dd日", or "" without a start.
    static std::string dayText(const CVXScheduleItem& item);

    const std::vector<Item>& trips() const { return trips_; }
    const Sections& contactsArray() const { return contactsArray_; }
    bool isEmpty() const { return empty_; }
    UIView* lineView() const { return lineView_.get(); }
    uint64_t reloadCount() const { return reloads_; }

    // Views of the scene.
    std::shared_ptr<UIView> topView;
    std::shared_ptr<UIImageView> headImageView;
    std::shared_ptr<UILabel> contentLabel;
    std::shared_ptr<UIButton> goButton;

private:
    void p_initView();
    void p_initSchedualData();
    void p_topViewForTripZero();
    void p_scrollerToAtIndexPath();
    void p_reloadView();
    void p_cancel(const Item& item);

    std::shared_ptr<CVXManagerProvider> provider_;
    std::function<std::vector<Item>()> source_;
    std::shared_ptr<CVXScheduleManager> schedualManager_;
    std::vector<Item> trips_;
    Sections contactsArray_;
    bool empty_ = true;
    std::shared_ptr<UIView> lineView_;
    CVXEventSubscriptions events_;
    uint64_t reloads_ = 0;
};
