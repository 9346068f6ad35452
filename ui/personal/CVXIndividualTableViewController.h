// The Me tab's first screen: my header (avatar, name, sex, signature, and the
// ways to my orders and all passengers) and the rows my QR code, my schedule
// with its next two entries, settings and about, each leading on by a segue.
// The schedule summary is read each time the screen shows; the header follows
// my account's and descriptor's updates. Main queue only; event deliveries
// hold the screen weakly.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/CVXInteractionTarget.h"
#include "core/CVXModuleProtocols.h"
#include "modules/schedule/CVXScheduleItem.h"
#include "platform/uikit/UIKitNames.h"
#include "ui/shell/CVXScreenEvents.h"
#include "ui/widgets/CVXBadgeLabel.h"

class CVXAccountManager;
class CVXScheduleManager;

// What the QR-code screen takes from here before it shows: my target and info.
class CVXAccountTaking {
public:
    virtual ~CVXAccountTaking() = default;
    virtual void setTarget(const CVXInteractionTarget& target) = 0;
    virtual void setAccountInfo(std::shared_ptr<CVXExpandoObject> info) = 0;
};

class CVXIndividualTableViewCellZeroDelegate {
public:
    virtual ~CVXIndividualTableViewCellZeroDelegate() = default;
    virtual void editIndividualTableViewCellZeroAction() = 0;
    // The header's two buttons.
    virtual void ordersButtonAction() = 0;
    virtual void allUsersButtonAction() = 0;
};

// One row's item: "title", "headImage" and, for the schedule row, "journey".
struct CVXIndividualRowItem {
    std::string title;
    std::string headImage;
    std::vector<std::shared_ptr<CVXScheduleItem>> journey;
};

class CVXIndividualTableViewCellZero : public UITableViewCell {
public:
    static constexpr double kHeight = 210;
    CVXIndividualTableViewCellZero(platform::uikit::TableViewCellStyle style,
                                   std::string reuseIdentifier);
    void configureForObject(const std::shared_ptr<CVXExpandoObject>& info,
                            const std::optional<CVXInteractionTarget>& target);
    void setDelegate(std::weak_ptr<CVXIndividualTableViewCellZeroDelegate> d) {
        delegate_ = std::move(d);
    }
    void editButtonAction();

    std::shared_ptr<UIView> headView;
    std::shared_ptr<UIImageView> headImageView;
    std::shared_ptr<UILabel> displayNameLabel;
    std::shared_ptr<UILabel> contentLabel;
    std::shared_ptr<UIImageView> sexImageView;
    std::shared_ptr<UIButton> editButton;
    std::shared_ptr<UIButton> ordersButton;
    std::shared_ptr<UIButton> allUsersButton;

private:
    std::weak_ptr<CVXIndividualTableViewCellZeroDelegate> delegate_;
};

// A menu row; its badge stays "0" (transparent).
class CVXIndividualTableViewCellOne : public UITableViewCell {
public:
    CVXIndividualTableViewCellOne(platform::uikit::TableViewCellStyle style,
                                  std::string reuseIdentifier);
    void configureForObject(const CVXIndividualRowItem* item);

    std::shared_ptr<UIView> view;
    std::shared_ptr<UIImageView> headImageView;
    std::shared_ptr<UIImageView> arrawImageView;
    std::shared_ptr<UILabel> titleLabel;
    std::shared_ptr<CVXBadgeLabel> badgeLabel;
};

// The schedule row: with entries the next two (time and title) and their
// count in the badge; without, a line that says so.
class CVXIndividualTableViewCellTwo : public CVXIndividualTableViewCellOne {
public:
    CVXIndividualTableViewCellTwo(platform::uikit::TableViewCellStyle style,
                                  std::string reuseIdentifier);
    void configureForObject(const CVXIndividualRowItem* item);

    std::shared_ptr<UIView> viewBar;
    std::shared_ptr<UILabel> time0Label;
    std::shared_ptr<UILabel> content0Label;
    std::shared_ptr<UILabel> time1Label;
    std::shared_ptr<UILabel> content1Label;
};

class CVXIndividualTableViewController : public UITableViewController,
                                         public CVXIndividualTableViewCellZeroDelegate {
public:
    static constexpr const char* kProfileSegue = "IndividualSegueToPersonalInfoTableViewController";
    static constexpr const char* kQRCodeSegue = "IndividualSegueToQRCodeViewController";
    static constexpr const char* kScheduleSegue = "IndividualSegueToMyTripTableViewController";
    static constexpr const char* kSettingSegue = "IndividualSegueToSettingTabelViewController";
    static constexpr const char* kAboutSegue = "IndividualSegueToAboutViewController";
    static constexpr const char* kOrdersSegue = "IndividualSegueToMyOrderTableViewController";
    static constexpr size_t kScheduleCount = 100;

    CVXIndividualTableViewController();
    ~CVXIndividualTableViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    int numberOfSectionsInTableView(UITableView&) override { return 1; }
    int tableViewNumberOfRowsInSection(UITableView&, int) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView&,
                                                                    const NSIndexPath&) override;
    double tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&) override;
    void tableViewDidSelectRowAtIndexPath(UITableView&, const NSIndexPath&) override;
    void prepareForSegue(platform::uikit::StoryboardSegue& segue, UIResponder* sender) override;

    void editIndividualTableViewCellZeroAction() override;
    void ordersButtonAction() override;
    void allUsersButtonAction() override;

    void setManagerProvider(std::shared_ptr<CVXManagerProvider> provider) {
        provider_ = std::move(provider);
    }

    // The reuse identifier and height of each row as the screen now gives them.
    std::string identifierForRow(size_t row) const;
    double heightForRow(size_t row) const;
    const std::vector<std::shared_ptr<CVXScheduleItem>>& schedules() const { return schedules_; }
    bool isJourney() const { return isJourney_; }
    const std::vector<CVXIndividualRowItem>& arrayTableViewData() const {
        return arrayTableViewData_;
    }
    uint64_t headerReloads() const { return headerReloads_; }

private:
    void p_bindAccountData();
    void p_initData();

    std::shared_ptr<CVXManagerProvider> provider_;
    std::shared_ptr<CVXAccountManager> accountManager_;
    std::shared_ptr<CVXScheduleManager> scheduleManager_;
    std::vector<std::shared_ptr<CVXScheduleItem>> schedules_;
    bool isJourney_ = false;
    std::vector<CVXIndividualRowItem> arrayTableViewData_;
    CVXEventSubscriptions events_;
    uint64_t headerReloads_ = 0;
};
