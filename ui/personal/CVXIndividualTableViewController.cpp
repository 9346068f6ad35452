/*
 * Lays out the cells by hand from the screen width and drives the table that shows them.
 * p_initData stores five items in a fixed order and reloads; the table then asks by row number for
 * a height and a cell, which fills itself from its item or, in row 0, from the account manager.
 * isJourney_ is set along with the items and picks one of two layouts for the schedule row.
 * Account events reload row 0 alone, while each showing reloads the whole table. Taps leave
 * through the row number or the header's delegate.
 */
#include "ui/personal/CVXIndividualTableViewController.h"

#include <cstdio>

#include "core/CVXDescriptor.h"
#include "core/CVXEvents.h"
#include "core/CVXFoundationEX.h"
#include "core/CorvexManager.h"
#include "modules/account/CVXAccountManager.h"
#include "modules/schedule/CVXScheduleManager.h"
#include "platform/foundation/Calendar.h"
#include "platform/graphics/TextMeasure.h"
#include "platform/uikit/Storyboard.h"
#include "ui/personal/CVXPersonalLayout.h"
#include "ui/shell/CVXMainTabBarController.h"
#include "ui/shell/CVXScreenHelpers.h"
#include "ui/widgets/CVXViewExtensions.h"

using platform::graphics::TextAlignment;
using platform::uikit::ControlStateNormal;

namespace {

constexpr const char* kZero = "CVXIndividualTableViewCellZero";
constexpr const char* kOne = "CVXIndividualTableViewCellOne";
constexpr const char* kTwo = "CVXIndividualTableViewCellTwo";
// Registered with the same class as kTwo. The constructor reads the identifier to choose its
// layout, so the separate name keeps cells with entries and cells without them from being reused
// for one another.
constexpr const char* kTwo0 = "CVXIndividualTableViewCellTwo0";
const UIColor kPanel = UIColor::rgba(1, 1, 1, 0.12);

std::shared_ptr<UIButton> pillButton(const CGRect& frame, const std::string& title) {
    auto b = UIButton::buttonWithType(platform::uikit::ButtonType::Custom);
    b->setFrame(frame);
    b->setTitle(title, ControlStateNormal);
    b->setTitleColor(UIColor::whiteColor(), ControlStateNormal);
    b->titleLabel().setFont(UIFont::systemFontOfSize(14));
    b->setBackgroundColor(UIColor::rgba(1, 1, 1, 0.15));
    b->layer().setBorderWidth(1);
    b->layer().setBorderColor(UIColor::white(1, 0.5));
    c_setCornerRadiusForHeight(*b);
    return b;
}

}  // namespace

// ---- Header ----

CVXIndividualTableViewCellZero::CVXIndividualTableViewCellZero(
    platform::uikit::TableViewCellStyle style, std::string reuseIdentifier)
    : UITableViewCell(style, std::move(reuseIdentifier)) {
    CVXClearCell(*this);
    const double w = c_screenWidth();
    headView = UIView::create({0, 0, w, kHeight});
    headImageView = UIImageView::create({(w - 76) / 2, 28, 76, 76});
    headImageView->setContentMode(platform::uikit::ContentMode::ScaleAspectFill);
    headImageView->setBackgroundColor(UIColor::rgba(1, 1, 1, 0.2));
    CVXSetAvatarRim(*headImageView, 2);
    displayNameLabel = CVXPersonalLabel({20, 112, w - 40, 22}, "", 17, UIColor::whiteColor(),
                                        TextAlignment::Center);
    contentLabel = CVXPersonalLabel({20, 136, w - 40, 18}, "", 13, UIColor::white(1, 0.7),
                                    TextAlignment::Center);
    auto male = UIImage::named("male");
    sexImageView = UIImageView::withImage(male);
    // Without the image the icon still gets a 14 by 14 frame, so the placing below has a size to
    // work with. The y centres it in the 22 high name label; the x is provisional, since
    // configureForObject moves the icon beside the name.
    CGSize icon = male ? male->size() : CGSize{14, 14};
    sexImageView->setFrame({(w - icon.width) / 2, (22 - icon.height) / 2, icon.width, icon.height});
    displayNameLabel->addSubview(sexImageView);
    editButton = UIButton::buttonWithType(platform::uikit::ButtonType::Custom);
    editButton->setFrame({w - 60, 28, 50, 26});
    editButton->setTitle("编辑", ControlStateNormal);
    editButton->setTitleColor(UIColor::whiteColor(), ControlStateNormal);
    editButton->titleLabel().setFont(UIFont::systemFontOfSize(14));
    // The two buttons share the width with 20 at each edge and 20 between them. At a width of 320
    // each is 130 wide: the first spans 20 to 150, the second 170 to 300.
    ordersButton = pillButton({20, 166, (w - 60) / 2, 32}, "我的订单");
    allUsersButton = pillButton({w / 2 + 10, 166, (w - 60) / 2, 32}, "全部游客");
    // Turns a delegate method into a tap handler. The delegate is looked up at the tap, not here,
    // so it may be set after construction, and a tap after it has gone does nothing. The handlers
    // keep a plain pointer to the cell, so the buttons must not be used once the cell is gone.
    auto handler = [this](void (CVXIndividualTableViewCellZeroDelegate::*action)()) {
        return [this, action](UIControl&, uint32_t) {
            if (auto d = delegate_.lock()) {
                ((*d).*action)();
            }
        };
    };
    editButton->addHandler(
        handler(&CVXIndividualTableViewCellZeroDelegate::editIndividualTableViewCellZeroAction),
        platform::uikit::ControlEventTouchUpInside);
    ordersButton->addHandler(handler(&CVXIndividualTableViewCellZeroDelegate::ordersButtonAction),
                             platform::uikit::ControlEventTouchUpInside);
    allUsersButton->addHandler(
        handler(&CVXIndividualTableViewCellZeroDelegate::allUsersButtonAction),
        platform::uikit::ControlEventTouchUpInside);
    for (const auto& v : std::initializer_list<std::shared_ptr<UIView>>{
             headImageView, displayNameLabel, contentLabel, editButton, ordersButton,
             allUsersButton}) {
        headView->addSubview(v);
    }
    contentView().addSubview(headView);
}

void CVXIndividualTableViewCellZero::editButtonAction() {
    if (auto d = delegate_.lock()) {
        d->editIndividualTableViewCellZeroAction();
    }
}

// Sets every changing field on each call, with blanks or null images where data is missing,
// because a reused cell would otherwise keep its earlier content. Both arguments may be absent.
void CVXIndividualTableViewCellZero::configureForObject(
    const std::shared_ptr<CVXExpandoObject>& info,
    const std::optional<CVXInteractionTarget>& target) {
    auto descriptor = target ? target->descriptor() : nullptr;
    headImageView->setImage(descriptor && descriptor->avatar()
                                ? UIImage::withBitmap(descriptor->avatar(), 2)
                                : nullptr);
    // A nickname that is there, even empty, wins over the descriptor's name.
    CVXValue nickname = info ? info->property("nickname") : CVXValue();
    // A nickname that is missing or not a string falls back to the descriptor's name, and without
    // that to an empty string.
    std::string name = nickname.isString()                ? nickname.toString()
                       : descriptor && descriptor->name() ? *descriptor->name()
                                                          : std::string();
    displayNameLabel->setText(name);
    contentLabel->setText(info ? info->property("signature").toString() : std::string());
    // Only 1 and 2 have an icon. Any other value, and missing info, which counts as 0, clears the
    // image.
    const int64_t sex = info ? info->property("sex").toInt64() : 0;
    sexImageView->setImage(sex == 2   ? UIImage::named("female")
                           : sex == 1 ? UIImage::named("male")
                                      : nullptr);
    // The huge width limit keeps the name from wrapping, so this is its length on a single line.
    const double textW =
        platform::graphics::measureText(name, displayNameLabel->font(),
                                        {1e9, UIViewExtension::height(*displayNameLabel)})
            .width;
    // The icon is a subview of the label, so x is in the label's coordinates. Centred text ends at
    // (label width + text width) / 2, and the 10 inside the halving leaves a gap of 5. With a
    // label of 280 and a text of 60, the text ends at 170 and the icon starts at 175.
    UIViewExtension::setX(*sexImageView,
                          (textW + UIViewExtension::width(*displayNameLabel) + 10) / 2);
}

// ---- Menu rows ----

CVXIndividualTableViewCellOne::CVXIndividualTableViewCellOne(
    platform::uikit::TableViewCellStyle style, std::string reuseIdentifier)
    : UITableViewCell(style, std::move(reuseIdentifier)) {
    CVXClearCell(*this);
    const double w = c_screenWidth();
    view = UIView::create({10, 4, w - 20, 46});
    view->setBackgroundColor(kPanel);
    c_setCornerRadius(*view, 5);
    headImageView = UIImageView::create({12, 11, 24, 24});
    headImageView->setContentMode(platform::uikit::ContentMode::ScaleAspectFit);
    titleLabel = CVXPersonalLabel({46, 12, 160, 22}, "", 16, UIColor::whiteColor());
    badgeLabel = CVXBadgeLabel::create({w - 70, 14, 18, 18});
    badgeLabel->setFont(UIFont::systemFontOfSize(12));
    badgeLabel->setTextAlignment(TextAlignment::Center);
    badgeLabel->setTextColor(UIColor::whiteColor());
    badgeLabel->setBackgroundColor(UIColor::rgba(1, 80 / 255.0, 80 / 255.0));
    badgeLabel->setText("0");
    c_setCornerRadiusForHeight(*badgeLabel);
    arrawImageView = UIImageView::withImage(UIImage::named("arrow9"));
    arrawImageView->setFrame({w - 40, 17, 7, 12});
    for (const auto& v : std::initializer_list<std::shared_ptr<UIView>>{
             headImageView, titleLabel, badgeLabel, arrawImageView}) {
        view->addSubview(v);
    }
    contentView().addSubview(view);
}

// Not virtual: CVXIndividualTableViewCellTwo hides it with its own version, so the caller must
// hold the right cell type. A null item leaves the cell as it was.
void CVXIndividualTableViewCellOne::configureForObject(const CVXIndividualRowItem* item) {
    if (!item) {
        return;
    }
    headImageView->setImage(UIImage::named(item->headImage));
    titleLabel->setText(item->title);
}

CVXIndividualTableViewCellTwo::CVXIndividualTableViewCellTwo(
    platform::uikit::TableViewCellStyle style, std::string reuseIdentifier)
    : CVXIndividualTableViewCellOne(style, std::move(reuseIdentifier)) {
    const double w = c_screenWidth();
    // The constructor's parameter hides the method of the same name and has already been moved
    // from, hence the call through this. The layout is settled here once and stays for the cell's
    // life.
    const bool journey = this->reuseIdentifier() == kTwo;
    UIViewExtension::setHeight(*view, journey ? 120 : 88);
    // The bar starts below the title line and ends 10 above the card's lower edge in both layouts:
    // 46 + 64 = 110 of 120, or 46 + 32 = 78 of 88. Its width leaves 12 on either side of the card,
    // which is w - 20 wide.
    viewBar = UIView::create({12, 46, w - 44, journey ? 64.0 : 32.0});
    viewBar->setBackgroundColor(UIColor::rgba(5 / 255.0, 55 / 255.0, 128 / 255.0, 0.6));
    c_setCornerRadius(*viewBar, 5);
    view->addSubview(viewBar);
    time0Label = CVXPersonalLabel({10, 6, 50, 22}, "", 14, UIColor::white(1, 0.8));
    content0Label = CVXPersonalLabel({62, 6, w - 116, 22}, "", 14, UIColor::whiteColor());
    time1Label = CVXPersonalLabel({10, 36, 50, 22}, "", 14, UIColor::white(1, 0.8));
    content1Label = CVXPersonalLabel({62, 36, w - 116, 22}, "", 14, UIColor::whiteColor());
    for (const auto& v : std::initializer_list<std::shared_ptr<UIView>>{
             time0Label, content0Label, time1Label, content1Label}) {
        viewBar->addSubview(v);
    }
    c_setCornerRadius(*viewBar, 5);
    headImageView->setImage(UIImage::named("days"));
    titleLabel->setText("我的日程");
    // Without entries one fixed line takes the bar's full width less 10 at each side. The other
    // three labels stay empty, and configureForObject leaves this layout alone, so the text set
    // here remains.
    if (!journey) {
        content0Label->setFrame({10, 5, w - 64, 22});
        content0Label->setTextColor(UIColor::white(1, 0.7));
        content0Label->setText("暂无日程,去看看今日活动吧");
    }
}

void CVXIndividualTableViewCellTwo::configureForObject(const CVXIndividualRowItem* item) {
    if (!item || reuseIdentifier() != kTwo) {
        return;
    }
    // Cleared first because a reused cell may have shown two entries where there is now one, and
    // the second line would otherwise keep the old text.
    for (auto* l : {time0Label.get(), time1Label.get(), content0Label.get(), content1Label.get()}) {
        l->setText("");
    }
    const auto& journey = item->journey;
    // The table uses kTwo only while isJourney_ is true, so entries are expected here; the check
    // protects the access to journey[0] below.
    if (journey.empty()) {
        return;
    }
    char count[32];
    // The badge counts all entries in the item, not just those shown: with five entries it reads 5
    // while the bar lists the first two.
    std::snprintf(count, sizeof count, "%d", int(journey.size()));
    badgeLabel->setText(count);
    // A null entry leaves its line blank. An entry without a start time still shows its title,
    // with the time left empty.
    auto fill = [](const std::shared_ptr<CVXScheduleItem>& entry, UILabel& time, UILabel& title) {
        if (!entry) {
            return;
        }
        title.setText(entry->scheduleInfo()->property("title").toString());
        auto start = entry->startTime();
        time.setText(start ? c_stringFromDataFormatter(*start, "HH:mm") : std::string());
    };
    fill(journey[0], *time0Label, *content0Label);
    if (journey.size() >= 2) {
        fill(journey[1], *time1Label, *content1Label);
    }
}

// ---- Screen ----

CVXIndividualTableViewController::CVXIndividualTableViewController() = default;

// The destructor's body runs before the members are destroyed, so the subscriptions end while the
// rest of the screen still exists.
CVXIndividualTableViewController::~CVXIndividualTableViewController() {
    events_.cancel();
}

void CVXIndividualTableViewController::viewDidLoad() {
    UITableViewController::viewDidLoad();
    tableView().setBackgroundView(UIImageView::withImage(UIImage::named("background")));
    tableView().setBackgroundColor(UIColor::clearColor());
    tableView().setSeparatorStyle(platform::uikit::TableViewCellSeparatorStyle::None);
    tableView().setContentInset({20, 0, 49, 0});
    // The offset matches the top inset, so the table starts with its first row below the inset
    // rather than scrolled up into it.
    tableView().setContentOffset({0, -20});
    tableView().registerClassForCellReuseIdentifier<CVXIndividualTableViewCellZero>(kZero);
    tableView().registerClassForCellReuseIdentifier<CVXIndividualTableViewCellOne>(kOne);
    tableView().registerClassForCellReuseIdentifier<CVXIndividualTableViewCellTwo>(kTwo);
    tableView().registerClassForCellReuseIdentifier<CVXIndividualTableViewCellTwo>(kTwo0);
    // A provider given through setManagerProvider must arrive before the view loads, as the
    // managers are fetched only here. If there is none at all, both managers stay null and the
    // code below shows an empty header and no entries.
    if (!provider_) {
        provider_ = CorvexManager::sharedInstance();
    }
    if (provider_) {
        accountManager_ = provider_->managerForClass<CVXAccountManager>();
        scheduleManager_ = provider_->managerForClass<CVXScheduleManager>();
    }
    using Self = CVXIndividualTableViewController;
    // shared_from_this needs the controller to be owned by a shared_ptr already, which rules out
    // subscribing in the constructor.
    std::weak_ptr<Self> weak = std::static_pointer_cast<Self>(shared_from_this());
    events_.subscribe(CVXEvent::AccountInfoUpdated, [weak](const std::string&, const CVXValue&) {
        CVXOnMainWhileAlive<Self>(weak, [](Self& self) { self.p_bindAccountData(); });
    });
    events_.subscribe(CVXEvent::DescriptorUpdated, [weak](const std::string&, const CVXValue& arg) {
        // The identifier is copied out now because the inner closure may run after the event's
        // argument has gone.
        std::string identifier = arg["identifier"].toString();
        CVXOnMainWhileAlive<Self>(weak, [identifier](Self& self) {
            auto info = self.accountManager_ ? self.accountManager_->accountInfo() : nullptr;
            // Only a change to my own descriptor matters to the header. The account info is read
            // when the closure runs, so the comparison uses the current peer, and an empty
            // identifier is never taken as a match.
            if (info && !identifier.empty() && identifier == info->property("peer").toString()) {
                self.p_bindAccountData();
            }
        });
    });
    // Comes last because it needs the registered cell classes for the reload and the schedule
    // manager for the entries.
    p_initData();
}

// Carries no data itself: reloading row 0 makes the table ask for the cell again, and that path
// reads the current account info. The counter goes up even when the table has no row to reload.
void CVXIndividualTableViewController::p_bindAccountData() {
    ++headerReloads_;
    if (tableView().numberOfRowsInSection(0) > 0) {
        tableView().reloadRowsAtIndexPaths({{0, 0}}, platform::uikit::TableViewRowAnimation::None);
    }
}

// The position of each item is its meaning: identifierForRow, heightForRow and the segue list all
// count on row 0 being the header and row 2 the schedule. Adding or moving an item means changing
// those as well. schedules_ and isJourney_ must be set before reloadData, since the table's
// questions are answered from them.
void CVXIndividualTableViewController::p_initData() {
    schedules_ = scheduleManager_ ? scheduleManager_->schedulesAfterDate(
                                        platform::foundation::now(), kScheduleCount)
                                  : std::vector<std::shared_ptr<CVXScheduleItem>>{};
    isJourney_ = !schedules_.empty();
    arrayTableViewData_ = {
        {"", "", {}},        {"我的二维码", "code", {}}, {"我的日程", "days", schedules_},
        {"设置", "set", {}}, {"关于", "about", {}},
    };
    tableView().reloadData();
}

void CVXIndividualTableViewController::viewWillAppear(bool animated) {
    UITableViewController::viewWillAppear(animated);
    if (auto* nav = navigationController()) {
        nav->setNavigationBarHidden(true, false);
    }
    // The cast goes to an interface, so any tab bar controller that implements it will do; with
    // none, the result is null and nothing is shown.
    if (auto* tabs = dynamic_cast<CVXTabBarShowing*>(tabBarController())) {
        tabs->showTabbarViewWithAnimate();
    }
}

void CVXIndividualTableViewController::viewDidAppear(bool animated) {
    UITableViewController::viewDidAppear(animated);
    // The first showing builds the rows twice, in viewDidLoad and here. Later ones rely on this
    // call to drop entries whose time has passed, and it renews the header too.
    p_initData();
}

void CVXIndividualTableViewController::viewWillDisappear(bool animated) {
    UITableViewController::viewWillDisappear(animated);
    // The screens pushed from here have a bar.
    if (auto* nav = navigationController()) {
        nav->setNavigationBarHidden(false, false);
    }
}

std::string CVXIndividualTableViewController::identifierForRow(size_t row) const {
    switch (row) {
        case 0:
            return kZero;
        case 2:
            return isJourney_ ? kTwo : kTwo0;
        default:
            return kOne;
    }
}

// Each height is the card plus 4 above and 4 below: 46 gives 54, 120 gives 128 and 88 gives 96. A
// change to a card's height in its constructor must be matched here.
double CVXIndividualTableViewController::heightForRow(size_t row) const {
    switch (row) {
        case 0:
            return CVXIndividualTableViewCellZero::kHeight;
        case 2:
            return isJourney_ ? 128 : 96;
        default:
            return 54;
    }
}

int CVXIndividualTableViewController::tableViewNumberOfRowsInSection(UITableView&, int) {
    return int(arrayTableViewData_.size());
}

std::shared_ptr<UITableViewCell> CVXIndividualTableViewController::tableViewCellForRowAtIndexPath(
    UITableView& table, const NSIndexPath& indexPath) {
    const size_t row = size_t(indexPath.row);
    auto cell = table.dequeueReusableCellWithIdentifier(identifierForRow(row));
    // A row outside the items gives null, which the menu cells ignore. A negative row becomes a
    // very large size_t and ends up here as well.
    const CVXIndividualRowItem* item =
        row < arrayTableViewData_.size() ? &arrayTableViewData_[row] : nullptr;
    // The order of the tests matters: a CVXIndividualTableViewCellTwo is also a
    // CVXIndividualTableViewCellOne, so testing for One first would fill the schedule row with the
    // wrong configureForObject.
    if (auto zero = std::dynamic_pointer_cast<CVXIndividualTableViewCellZero>(cell)) {
        zero->setDelegate(
            std::static_pointer_cast<CVXIndividualTableViewController>(shared_from_this()));
        zero->configureForObject(accountManager_ ? accountManager_->accountInfo() : nullptr,
                                 accountManager_ ? accountManager_->accountTarget() : std::nullopt);
    } else if (auto two = std::dynamic_pointer_cast<CVXIndividualTableViewCellTwo>(cell)) {
        two->configureForObject(item);
    } else if (auto one = std::dynamic_pointer_cast<CVXIndividualTableViewCellOne>(cell)) {
        one->configureForObject(item);
    }
    return cell;
}

double CVXIndividualTableViewController::tableViewHeightForRowAtIndexPath(
    UITableView&, const NSIndexPath& indexPath) {
    return heightForRow(size_t(indexPath.row));
}

void CVXIndividualTableViewController::tableViewDidSelectRowAtIndexPath(
    UITableView& table, const NSIndexPath& indexPath) {
    table.deselectRowAtIndexPath(indexPath, true);
    // Indexed by row, in the same order as the items in p_initData: row 2, the schedule, takes
    // kScheduleSegue.
    static const char* const kSegues[] = {kProfileSegue, kQRCodeSegue, kScheduleSegue,
                                          kSettingSegue, kAboutSegue};
    if (indexPath.row >= 0 && size_t(indexPath.row) < std::size(kSegues)) {
        performSegueWithIdentifier(kSegues[indexPath.row], static_cast<UIResponder*>(nullptr));
    }
}

void CVXIndividualTableViewController::prepareForSegue(platform::uikit::StoryboardSegue& segue,
                                                       UIResponder*) {
    // Only the QR code screen is handed anything; the other segues pass through without data.
    if (segue.identifier() != kQRCodeSegue || !accountManager_) {
        return;
    }
    auto* destination = segue.destinationViewController().get();
    if (auto* taking = dynamic_cast<CVXAccountTaking*>(destination)) {
        // The target is passed only if there is one, whereas the account info is passed even when
        // null, so the receiver must cope with both.
        if (auto target = accountManager_->accountTarget()) {
            taking->setTarget(*target);
        }
        taking->setAccountInfo(accountManager_->accountInfo());
    }
}

// Leads to the same place as selecting row 0.
void CVXIndividualTableViewController::editIndividualTableViewCellZeroAction() {
    performSegueWithIdentifier(kProfileSegue, static_cast<UIResponder*>(nullptr));
}

void CVXIndividualTableViewController::ordersButtonAction() {
    performSegueWithIdentifier(kOrdersSegue, static_cast<UIResponder*>(nullptr));
}

void CVXIndividualTableViewController::allUsersButtonAction() {
    // All passengers lie in storyboard "Friend", beside the profiles they open.
    c_nextStoryBoard(*this, "Friend", "CruiseAllUserTableViewController");
}
