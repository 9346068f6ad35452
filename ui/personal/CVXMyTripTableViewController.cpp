/*
 * Keeps a table of booked schedule entries grouped by day and carries out what an entry offers.
 * Loading and every change event take the same path: p_initSchedualData fetches trips_, sets
 * empty_ and regroups contactsArray_, which the table callbacks then read by section and row.
 * Loading alone also queues one scroll, to the row scrollTarget picks. Button taps come back from
 * the cells through myTripCellItem, which opens the reminder setting or asks before cancelling.
 * The provider has to be set before viewDidLoad, which resolves the manager once.
 */
#include "ui/personal/CVXMyTripTableViewController.h"

#include <algorithm>

#include "core/CVXEvents.h"
#include "core/CVXFoundationEX.h"
#include "core/CorvexManager.h"
#include "modules/schedule/CVXScheduleManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Storyboard.h"
#include "ui/personal/CVXTripNotifySettingViewController.h"
#include "ui/shell/CVXMainTabBarController.h"
#include "ui/shell/CVXScreenHelpers.h"
#include "ui/widgets/CVXViewExtensions.h"

namespace {

// The list starts under the status bar; each day's header keeps 20 points
// clear above its badge, so the first badge shows just under the bar.
constexpr double kTopInset = 44;

// scrollTarget looks up today's section by this text, so it must equal the key that
// CVXMyTripTableViewCell::dayText gives today's entries; otherwise today is treated as having no
// section.
std::string todayText() {
    return platform::foundation::localizedString("今天");
}

}  // namespace

CVXMyTripTableViewController::CVXMyTripTableViewController() = default;

CVXMyTripTableViewController::~CVXMyTripTableViewController() {
    events_.cancel();
}

// Entries without a start share the empty key, and their section gets a header with no badge.
std::string CVXMyTripTableViewController::dayText(const CVXScheduleItem& item) {
    auto start = item.startTime();
    return start ? CVXMyTripTableViewCell::dayText(*start) : std::string();
}

void CVXMyTripTableViewController::viewDidLoad() {
    UITableViewController::viewDidLoad();
    auto background = UIImageView::withImage(UIImage::named("background"));
    tableView().setBackgroundView(background);
    // The time line hangs on the background view, so it stays in place while the rows scroll over
    // it. Its flexible height follows the table when that is resized.
    lineView_ = UIView::create({20, 0, 1, c_height(tableView())});
    lineView_->setBackgroundColor(UIColor::white(1, 0.3));
    lineView_->setAutoresizingMask(platform::uikit::FlexibleHeight);
    background->addSubview(lineView_);
    tableView().setSeparatorStyle(platform::uikit::TableViewCellSeparatorStyle::None);
    tableView().setBackgroundColor(UIColor::clearColor());
    tableView().registerClassForCellReuseIdentifier<CVXMyTripTableViewCell>(
        CVXMyTripTableViewCell::kReuseIdentifier);

    // The shared container is the fallback only when neither a provider nor a source was set. With
    // a source alone the manager stays null, and p_initSchedualData never needs it.
    if (!provider_ && !source_) {
        provider_ = CorvexManager::sharedInstance();
    }
    schedualManager_ = provider_ ? provider_->managerForClass<CVXScheduleManager>() : nullptr;

    // shared_from_this needs the controller to be owned by a shared_ptr already, so this setup
    // cannot move into the constructor.
    std::weak_ptr<CVXMyTripTableViewController> weak =
        std::static_pointer_cast<CVXMyTripTableViewController>(shared_from_this());
    events_.subscribe(CVXEvent::ScheduleChanged, [weak](const std::string&, const CVXValue&) {
        CVXOnMainWhileAlive<CVXMyTripTableViewController>(
            weak, [](CVXMyTripTableViewController& self) { self.p_reloadView(); });
    });
    trips_.clear();
    contactsArray_.removeAllSections();
    p_initView();
    p_initSchedualData();
    // kScrollDelay is a fraction of a second held in a double, hence the duration_cast to the
    // queue's own unit. The target is worked out when the block runs, so a reload in between is
    // taken into account.
    platform::dispatch::mainQueue()->after(std::chrono::duration_cast<platform::dispatch::Duration>(
                                               std::chrono::duration<double>(kScrollDelay)),
                                           [weak] {
                                               if (auto self = weak.lock()) {
                                                   self->p_scrollerToAtIndexPath();
                                               }
                                           });
}

void CVXMyTripTableViewController::viewWillAppear(bool animated) {
    UITableViewController::viewWillAppear(animated);
    if (auto* tabs = dynamic_cast<CVXMainTabBarController*>(tabBarController())) {
        tabs->hideTabbarViewWithAnimate();
    }
}

void CVXMyTripTableViewController::p_initView() {
    if (goButton) {
        c_setCornerRadiusForHeight(*goButton);
        auto pill = UIImage::named("frienddetail_button1");
        goButton->setBackgroundImage(pill ? pill->stretchableWithLeftCapWidth(22, 22) : nullptr,
                                     platform::uikit::ControlStateNormal);
    }
    if (headImageView) {
        c_setCornerRadiusForHeight(*headImageView);
        headImageView->layer().setBorderWidth(2);
        headImageView->layer().setBorderColor(UIColor::white(1, 0.8));
    }
    // Setting the inset alone need not move content already placed, so the offset is set to match:
    // at -44 the content's top edge sits 44 points below the table's top.
    tableView().setContentInset({kTopInset, 0, 0, 0});
    tableView().setScrollIndicatorInsets(tableView().contentInset());
    tableView().setContentOffset({0, -kTopInset});
}

// Rebuilds everything from scratch, so it can run again on each reload without doubling entries. A
// source wins over the manager, and a manager with no list to give counts as an empty one.
void CVXMyTripTableViewController::p_initSchedualData() {
    trips_.clear();
    contactsArray_.removeAllSections();
    if (source_) {
        trips_ = source_();
    } else if (schedualManager_) {
        trips_ = schedualManager_->allSchedules().value_or(CVXScheduleManager::Items{});
    }
    empty_ = trips_.empty();
    if (lineView_) {
        lineView_->setHidden(empty_);
    }
    // Has to follow the assignment of empty_, which decides the header's height.
    p_topViewForTripZero();
    for (const auto& item : trips_) {
        // Null entries get no row, though they stay in trips_.
        if (item) {
            contactsArray_.addObject(item, dayText(*item));
        }
    }
}

// Shows the scene's top view as a 250-point table header when there are no trips, and hides it at
// height 0 otherwise.
void CVXMyTripTableViewController::p_topViewForTripZero() {
    if (!topView) {
        return;
    }
    topView->setHidden(!empty_);
    UIViewExtension::setHeight(*topView, empty_ ? kEmptyHeight : 0);
    // The table takes its header's height when the header is set again.
    tableView().setTableHeaderView(topView);
}

// Tries three choices in turn: today, the first later day, the last row. Passing now in keeps the
// result dependent on the arguments and the text for today, so it can be checked with fixed times.
std::optional<NSIndexPath> CVXMyTripTableViewController::scrollTarget(const Sections& sections,
                                                                      CVXScheduleDate now) {
    const size_t count = sections.sectionCount();
    if (count == 0) {
        return std::nullopt;
    }
    const size_t today = sections.sectionIndexForSection(todayText());
    if (today != Sections::kNotFound) {
        const auto* entries = sections.objectsAtSectionIndex(today);
        if (entries && !entries->empty()) {
            // The number of started entries serves as the row of the first one not started, which
            // holds only while the day's entries are in start order. With starts at 08:00, 10:00
            // and 14:00, a now of 11:00 gives 2, the 14:00 row; at 15:00 the count is 3 and min
            // brings it back to 2, the last row.
            size_t started = 0;
            for (const auto& item : *entries) {
                auto start = item ? item->startTime() : std::nullopt;
                if (start && *start < now) {
                    ++started;
                }
            }
            return NSIndexPath{int(today), int(std::min(started, entries->size() - 1))};
        }
    }
    // Reached when today has no entries. The result is row 0 of the first section holding a later
    // start, so the day is shown from its beginning. The conditional yields a copy of the entries,
    // or an empty vector when the section has none to give.
    for (size_t s = 0; s < count; ++s) {
        for (const auto& item : sections.objectsAtSectionIndex(s)
                                    ? *sections.objectsAtSectionIndex(s)
                                    : std::vector<Item>{}) {
            auto start = item ? item->startTime() : std::nullopt;
            if (start && *start > now) {
                return NSIndexPath{int(s), 0};
            }
        }
    }
    // Counts down with an unsigned index: the test compares before decrementing, so the loop body
    // sees count - 1 down to 0 and never wraps.
    for (size_t s = count; s-- > 0;) {
        size_t rows = sections.numberOfObjectsInSectionIndex(s);
        if (rows > 0) {
            return NSIndexPath{int(s), int(rows - 1)};
        }
    }
    return std::nullopt;
}

// Scrolls without animation, and does nothing when there are no trips or scrollTarget finds no
// row.
void CVXMyTripTableViewController::p_scrollerToAtIndexPath() {
    empty_ = trips_.empty();
    if (lineView_) {
        lineView_->setHidden(empty_);
    }
    if (empty_) {
        return;
    }
    if (auto target = scrollTarget(contactsArray_, platform::foundation::now())) {
        tableView().scrollToRowAtIndexPath(*target, platform::uikit::TableViewScrollPosition::Top,
                                           false);
    }
}

// The sections are rebuilt before reloadData, because the table then asks for counts, heights and
// cells from contactsArray_. No scroll is requested here, unlike on loading.
void CVXMyTripTableViewController::p_reloadView() {
    ++reloads_;
    p_initSchedualData();
    tableView().reloadData();
}

int CVXMyTripTableViewController::numberOfSectionsInTableView(UITableView&) {
    return int(contactsArray_.sectionCount());
}

int CVXMyTripTableViewController::tableViewNumberOfRowsInSection(UITableView&, int section) {
    // A negative section is caught before the cast, which would turn it into a huge index.
    return section < 0 ? 0 : int(contactsArray_.numberOfObjectsInSectionIndex(size_t(section)));
}

std::shared_ptr<UITableViewCell> CVXMyTripTableViewController::tableViewCellForRowAtIndexPath(
    UITableView& table, const NSIndexPath& indexPath) {
    // A failed cast, from an empty reuse queue or a cell of another class, leads to a fresh cell
    // below.
    auto cell = std::dynamic_pointer_cast<CVXMyTripTableViewCell>(
        table.dequeueReusableCellWithIdentifier(CVXMyTripTableViewCell::kReuseIdentifier));
    if (!cell) {
        cell = std::make_shared<CVXMyTripTableViewCell>();
    }
    auto item =
        contactsArray_.objectAtSectionIndex(size_t(indexPath.section), size_t(indexPath.row));
    cell->configureForObject(item.value_or(nullptr), indexPath);
    // The cell keeps its delegate as a weak_ptr, so the table's cells do not hold the controller
    // alive.
    cell->setDelegate(std::static_pointer_cast<CVXMyTripTableViewController>(shared_from_this()));
    return cell;
}

// Measures from the entry alone, since heights may be asked for before a cell exists. A missing or
// null entry takes no height.
double CVXMyTripTableViewController::tableViewHeightForRowAtIndexPath(
    UITableView&, const NSIndexPath& indexPath) {
    auto item =
        contactsArray_.objectAtSectionIndex(size_t(indexPath.section), size_t(indexPath.row));
    return item && *item ? CVXMyTripTableViewCell::heightForScheduleItem(**item) : 0;
}

std::shared_ptr<UIView> CVXMyTripTableViewController::tableViewViewForHeaderInSection(UITableView&,
                                                                                      int section) {
    auto header = UIView::create({0, 0, 272, kHeaderHeight});
    header->setBackgroundColor(UIColor::clearColor());
    // The day badge only marks the time line: touches go to the entries under it.
    header->setUserInteractionEnabled(false);
    const std::string key = contactsArray_.sectionFromSectionIndex(size_t(section)).value_or("");
    if (key.empty()) {
        return header;
    }
    // The badge starts at y 20 and is 25 high, filling the 45-point header to its bottom edge. Its
    // width starts at 0 and is set below from the measured text plus 30, which leaves about 15
    // points on each side of the centred day.
    auto label = UILabel::create({8, 20, 0, 25});
    label->setText(key);
    label->setTextAlignment(platform::graphics::TextAlignment::Center);
    label->setFont(UIFont::systemFontOfSize(13));
    label->setTextColor(UIColor::whiteColor());
    label->setBackgroundColor(UIColor::rgba(5 / 255.0, 55 / 255.0, 128 / 255.0));
    label->setClipsToBounds(true);
    label->layer().setBorderWidth(1);
    label->layer().setBorderColor(UIColor::white(1, 0.5));
    c_setCornerRadiusForHeight(*label);
    UIViewExtension::setWidth(*label, c_sizeOfConstrainedHeight(*label).width + 30);
    header->addSubview(label);
    return header;
}

void CVXMyTripTableViewController::myTripCellItem(const Item& item, const NSIndexPath&,
                                                  UIButton& button) {
    if (!item) {
        return;
    }
    // The tag tells which button of the cell was tapped. The entry travels to prepareForSegue
    // inside a std::any, which must hold exactly an Item for the cast there to find it.
    switch (button.tag()) {
        case CVXMyTripTableViewCell::kClockButtonTag:
            performSegueWithIdentifier(kClockSettingSegue, std::any(item));
            break;
        case CVXMyTripTableViewCell::kOrderButtonTag:
            p_cancel(item);
            break;
        default:
            break;
    }
}

// Asks first, then sends the cancellation. The blocks hold the entry strongly, so it outlives a
// reload that drops it from the list, but the screen only weakly. The list is not edited here; it
// changes when a ScheduleChanged event arrives.
void CVXMyTripTableViewController::p_cancel(const Item& item) {
    std::weak_ptr<CVXMyTripTableViewController> weak =
        std::static_pointer_cast<CVXMyTripTableViewController>(shared_from_this());
    c_showWithTitle(*this, "", "说好的约会呢~", "点错了", "不约了",
                    [weak, item] {
                        item->cancelWithCallback([weak](const CVXStatusInfo& status) {
                            if (status.isError()) {
                                // Copied out because status is only a reference to the callback's
                                // argument, while the alert may run later on the main queue.
                                std::string message = status.errorInfo();
                                CVXOnMainWhileAlive<CVXMyTripTableViewController>(
                                    weak, [message](CVXMyTripTableViewController& self) {
                                        c_showAlertWithMessage(self, message);
                                    });
                            }
                            // The Today tab reloads its page on it, whatever the answer.
                            platform::foundation::NotificationCenter::defaultCenter().post(
                                kCVXMyScheduleChangedNotification);
                        });
                    },
                    {});
}

void CVXMyTripTableViewController::prepareForSegue(platform::uikit::StoryboardSegue& segue,
                                                   UIResponder*) {
    if (segue.identifier() != kClockSettingSegue) {
        return;
    }
    // The pointer form of any_cast gives null instead of throwing when the sender holds something
    // else, and the setting page is then left without an entry.
    const auto* item = std::any_cast<Item>(&segue.senderObject());
    auto* setting =
        dynamic_cast<CVXTripNotifySettingViewController*>(segue.destinationViewController().get());
    if (item && setting) {
        setting->setSchedualItem(*item);
    }
}

// The typed null selects the overload taking a responder rather than the one taking a std::any.
void CVXMyTripTableViewController::tableViewDidSelectRowAtIndexPath(UITableView&,
                                                                    const NSIndexPath&) {
    // The detail page takes no address from here.
    performSegueWithIdentifier(kDetailSegue, static_cast<UIResponder*>(nullptr));
}

void CVXMyTripTableViewController::backButtonAction() {
    if (auto* nav = navigationController()) {
        nav->popViewControllerAnimated(true);
    }
}

// The tab bar is reached through this screen, so the tab is switched before the screen is popped.
void CVXMyTripTableViewController::goToTodayButtonAction() {
    if (auto* tabs = dynamic_cast<CVXMainTabBarController*>(tabBarController())) {
        tabs->tabbarItemsSelectedIndex(1);
    }
    backButtonAction();
}
