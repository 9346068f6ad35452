/*
 * Shows the conversation list as a table with a hidden call view inside it, and swaps the two with
 * a segmented control in the title. Change events do not touch the table directly: they go through
 * requestReload to a merging task queue, whose task runs p_reload on the main queue to rebuild,
 * sort and show conversations_. The table methods then read only that vector, by row. A tap passes
 * the chosen conversation to the detail screen through pendingConversation_ while the segue runs.
 * viewDidLoad has to run first, since it creates the queue, the modules and the bar views that the
 * other methods use.
 */
#include "ui/chat/CVXConversationListViewController.h"

#include <algorithm>
#include <cstdio>

#include "core/CVXEvents.h"
#include "core/CVXInteractionTarget.h"
#include "core/CorvexManager.h"
#include "messaging/CVXMessageArchiver.h"
#include "messaging/CVXMessageHistor.h"
#include "messaging/calls/CVXCallManager.h"
#include "messaging/conversations/CVXConversationManager.h"
#include "messaging/settings/CVXNotifySetting.h"
#include "modules/friends/CVXFriendApplyManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/graphics/Image.h"
#include "platform/uikit/BarButtonItem.h"
#include "platform/uikit/Storyboard.h"
#include "ui/chat/CVXConversationCell.h"
#include "ui/chat/calls/CVXCallTabDriving.h"
#include "ui/shell/CVXScreenEvents.h"
#include "ui/shell/CVXScreenHelpers.h"
#include "ui/widgets/CVXViewExtensions.h"

using platform::graphics::Image;
using platform::uikit::ControlStateNormal;
using platform::uikit::ControlStateSelected;
using platform::uikit::TableViewCellEditingStyle;

namespace {

// Used three times and must agree in all of them: the table's inset, its resting offset and the
// call view's frame. At offset -64 the first row starts 64 points below the top of the screen.
constexpr double kTopInset = 64;

// Registered during static initialization, before any storyboard lookup in the running app. The
// segue identifier must match the string used in tableViewDidSelectRowAtIndexPath and
// prepareForSegue.
const platform::uikit::SceneRegistrar registerList(
    "Message", "ConversationListViewController",
    platform::uikit::Scene::of<CVXConversationListViewController>(
        {},
        {{"SegueToDetail", "ConversationDetailViewController", platform::uikit::SegueKind::Push}}));

// The tab's initial scene: a navigation controller over the list.
const platform::uikit::SceneRegistrar registerNavigation("Message", "MessageNavigation", [] {
    platform::uikit::Scene s;
    // The list is made through the storyboard under its own identifier, so both scenes share one
    // registration. If that gives nothing, the navigation scene gives nothing too, rather than an
    // empty navigation controller.
    s.make = [](platform::uikit::Storyboard& board) -> UIViewController::Ptr {
        auto list = board.instantiateViewControllerWithIdentifier("ConversationListViewController");
        return list ? UINavigationController::withRoot(list) : nullptr;
    };
    s.initial = true;
    return s;
}());

const platform::uikit::ClassRegistrar<CVXConversationListViewController>
    registerClassOfCVXConversationListViewController("CVXConversationListViewController");

}  // namespace

// Each key decides only when the two sides differ, otherwise the next one is asked; that keeps the
// order strict, as std::sort requires. For example, a pinned conversation without any message
// still comes before an unpinned one that got a message a second ago, because pinned is settled
// before time is looked at.
bool CVXConversationOrderedBefore(const CVXConversationOrderKey& a,
                                  const CVXConversationOrderKey& b) {
    if (a.pinned != b.pinned) {
        return a.pinned;
    }
    if (a.announced != b.announced) {
        return a.announced;
    }
    // Both sides have the same pinned value by now, so testing a alone is enough. Unpinned public
    // accounts get no preference and fall through to the time.
    if (a.pinned && a.isPublic != b.isPublic) {
        return a.isPublic;
    }
    // Settles the case where one side has no time. After it either both have a time or neither
    // has, so the next test can dereference both after checking only a.
    if (a.lastMessageTime.has_value() != b.lastMessageTime.has_value()) {
        return a.lastMessageTime.has_value();
    }
    if (a.lastMessageTime && *a.lastMessageTime != *b.lastMessageTime) {
        return *a.lastMessageTime > *b.lastMessageTime;
    }
    // Gives equal times a fixed order. std::sort is not stable, so without this such rows could
    // change places from one reload to the next.
    return a.text < b.text;
}

CVXConversationListViewController::CVXConversationListViewController() = default;

// Subscriptions end first so that no further event asks for a reload, then the waiting tasks are
// dropped. The menu may be attached to the window rather than to this screen's view, so it would
// stay visible if it were not removed here. Both pointers are null when the view never loaded.
CVXConversationListViewController::~CVXConversationListViewController() {
    events_.cancel();
    if (taskQueue_) {
        taskQueue_->cancelAllTasks();
    }
    if (floatView_) {
        floatView_->removeFromSuperview();
    }
}

std::string CVXConversationListViewController::pointerText(const CVXConversation& conversation) {
    // 32 characters leave room to spare: a 64-bit address usually prints as "0x" and up to 16
    // digits, 18 characters and the terminator. snprintf would cut a longer text rather than
    // overrun the buffer.
    char text[32];
    std::snprintf(text, sizeof text, "%p", static_cast<const void*>(&conversation));
    return text;
}

// Falls back to the first window when none is key, and returns null when there are no windows at
// all, so callers must check.
UIWindow* CVXConversationListViewController::p_applicationWindow() {
    if (auto* key = UIWindow::keyWindow()) {
        return key;
    }
    auto windows = UIWindow::windows();
    return windows.empty() ? nullptr : windows.front();
}

void CVXConversationListViewController::viewDidLoad() {
    UITableViewController::viewDidLoad();
    // Has to exist before requestReload below, which returns without doing anything while the
    // queue is null.
    taskQueue_ = CVXMergedTaskQueue::create(kReloadDelay);
    std::shared_ptr<CVXManagerProvider> modules =
        provider_ ? provider_ : CorvexManager::sharedInstance();
    conversationManager_ = modules->managerForClass<CVXConversationManager>();
    friendApplyManager_ = modules->managerForClass<CVXFriendApplyManager>();
    messageArchiver_ = modules->managerForClass<CVXMessageArchiver>();
    callManager_ = modules->managerForClass<CVXCallManager>();
    p_subscribleEvents();

    auto& table = tableView();
    table.setBackgroundView(UIImageView::withImage(Image::named("background")));
    table.setSeparatorStyle(platform::uikit::TableViewCellSeparatorStyle::None);
    // The rows start under the status and navigation bars and scroll beneath
    // them (the first row was hidden under the bar without it).
    table.setContentInset({kTopInset, 0, 0, 0});
    table.setScrollIndicatorInsets({kTopInset, 0, 0, 0});
    // An inset alone does not say where the table starts; this offset puts the first row just
    // below the bars from the beginning.
    table.setContentOffset({0, -kTopInset});
    table.registerClassForCellReuseIdentifier<CVXConversationCell>(
        CVXConversationCell::kReuseIdentifier);

    UIWindow* window = p_applicationWindow();
    floatView_ = CVXFloatView::create(window ? window->bounds() : UIScreen::mainScreen().bounds());
    // shared_from_this needs the screen to be owned by a shared_ptr already, which is why this and
    // the event subscriptions are set up here and not in the constructor.
    floatView_->setDelegate(
        std::static_pointer_cast<CVXConversationListViewController>(shared_from_this()));

    // Must come before the badge refresh at the end of this method, which writes into a label
    // created here.
    p_setupTopBar();
    requestReload();
    p_embedCallTab();
    p_refreshFriendApplyBadge();
}

void CVXConversationListViewController::p_setupTopBar() {
    // The screen owns the buttons and the buttons own their handlers, so a strong reference in a
    // handler would form a cycle and the screen would never be destroyed.
    std::weak_ptr<CVXConversationListViewController> weak =
        std::static_pointer_cast<CVXConversationListViewController>(shared_from_this());
    auto holder = UIView::create({0, 0, 40, 44});
    leftButton_ = UIButton::buttonWithType(UIButtonType::Custom);
    leftButton_->setFrame({5, 0, 30, 44});
    leftButton_->setImage(Image::named("phonebook_friend"), ControlStateNormal);
    leftButton_->setImage(Image::named("phonebook_friend"), ControlStateSelected);
    leftButton_->addHandler(
        [weak](UIControl&, uint32_t) {
            if (auto self = weak.lock()) {
                self->leftTopBarButtonAction();
            }
        },
        platform::uikit::ControlEventTouchUpInside);
    holder->addSubview(leftButton_);
    applyFriendNumberLabel_ = CVXBadgeLabel::create({15, 5, 16, 16});
    applyFriendNumberLabel_->setBackgroundColor(UIColor::rgba(1.0, 80 / 255.0, 80 / 255.0));
    applyFriendNumberLabel_->setTextColor(UIColor::whiteColor());
    applyFriendNumberLabel_->setTextAlignment(platform::graphics::TextAlignment::Center);
    applyFriendNumberLabel_->setFont(UIFont::systemFontOfSize(13));
    c_setCornerRadiusForHeight(*applyFriendNumberLabel_);
    leftButton_->addSubview(applyFriendNumberLabel_);
    navigationItem().setLeftBarButtonItem(platform::uikit::BarButtonItem::withCustomView(holder));

    rightButton_ = UIButton::buttonWithType(UIButtonType::Custom);
    rightButton_->setFrame({0, 0, 40, 44});
    rightButton_->setImage(Image::named("floatingmore1"), ControlStateNormal);
    rightButton_->addHandler(
        [weak](UIControl&, uint32_t) {
            if (auto self = weak.lock()) {
                self->rightTopBarButtonAction();
            }
        },
        platform::uikit::ControlEventTouchUpInside);
    navigationItem().setRightBarButtonItem(
        platform::uikit::BarButtonItem::withCustomView(rightButton_));

    auto title = UIView::create({0, 0, 160, 44});
    // The titles mean "Messages" and "Calls". Their order fixes the indexes tested elsewhere: 0 is
    // the conversation list, 1 the call view.
    segmentedControl_ = UISegmentedControl::withItems({"消息", "通话"});
    segmentedControl_->setFrame({0, 8, 160, 28});
    // The chosen segment is filled with the tint and titled in white: the
    // tab bar's blue, so its white title shows.
    segmentedControl_->setTintColor(UIColor::rgba(22 / 255.0, 176 / 255.0, 1));
    segmentedControl_->setSelectedSegmentIndex(0);
    segmentedControl_->setTitleTextAttributes(
        {UIFont::fontWithName("Helvetica-Bold", 15), std::nullopt}, ControlStateNormal);
    segmentedControl_->setTitleTextAttributes(
        {UIFont::fontWithName("Helvetica-Bold", 15), UIColor::whiteColor()}, ControlStateSelected);
    segmentedControl_->addHandler(
        [weak](UIControl&, uint32_t) {
            if (auto self = weak.lock()) {
                self->segmentedControlAction();
            }
        },
        platform::uikit::ControlEventValueChanged);
    title->addSubview(segmentedControl_);
    // Sits on the upper right corner of the control: it starts at x 148 and is 16 wide, so it ends
    // at 164, 4 points beyond the 160 point title view.
    missCallNumberLabel_ = CVXBadgeLabel::create({148, 0, 16, 16});
    missCallNumberLabel_->setBackgroundColor(UIColor::rgba(1.0, 80 / 255.0, 80 / 255.0));
    missCallNumberLabel_->setTextColor(UIColor::whiteColor());
    missCallNumberLabel_->setTextAlignment(platform::graphics::TextAlignment::Center);
    missCallNumberLabel_->setFont(UIFont::systemFontOfSize(13));
    missCallNumberLabel_->setText("0");
    c_setCornerRadiusForHeight(*missCallNumberLabel_);
    title->addSubview(missCallNumberLabel_);
    navigationItem().setTitleView(title);
}

void CVXConversationListViewController::p_embedCallTab() {
    // Kept in a member because only its view is added below; the controller must live as long as
    // the view is shown. When it cannot be made the screen works without it, and the later uses
    // check for null.
    callConversationViewController_ = c_storyBoard(*this, "Call", "CallConversationViewController");
    if (!callConversationViewController_) {
        return;
    }
    auto& root = *view();
    // Asking for the view loads it, so the isViewLoaded test in p_showSegment holds from here on.
    const auto& tab = callConversationViewController_->view();
    // The parent is the table itself, so the frame is in content coordinates. Starting at -64
    // makes the view cover the visible area exactly when the table rests at offset -64, and only
    // then.
    tab->setFrame({0, -kTopInset, root.bounds().size.width, root.bounds().size.height});
    tab->setHidden(true);
    root.addSubview(tab);
}

// ---- Events ----

void CVXConversationListViewController::p_subscribleEvents() {
    using Self = CVXConversationListViewController;
    std::weak_ptr<Self> weak = std::static_pointer_cast<Self>(shared_from_this());
    // Calls requestReload straight from the delivering thread, since that method only queues work.
    // The handlers below touch views or conversations_, so they go through CVXOnMainWhileAlive
    // instead.
    auto reload = [weak](const std::string&, const CVXValue&) {
        if (auto self = weak.lock()) {
            self->requestReload();
        }
    };
    events_.subscribe(CVXEvent::ConversationChanged, reload);
    events_.subscribe(CVXEvent::DescriptorUpdated, reload);
    events_.subscribe(CVXEvent::FriendApplyChanged, [weak](const std::string&, const CVXValue&) {
        CVXOnMainWhileAlive<Self>(weak, [](Self& self) { self.p_refreshFriendApplyBadge(); });
    });
    events_.subscribe(CVXEvent::UserUnauthorized, [weak](const std::string&, const CVXValue&) {
        CVXOnMainWhileAlive<Self>(weak, [](Self& self) {
            // No row may refer to the previous account's conversations.
            self.conversations_.clear();
            self.tableView().reloadData();
        });
    });
    events_.subscribe(CVXEvent::CallHistoryArchive, [weak](const std::string&, const CVXValue&) {
        CVXOnMainWhileAlive<Self>(weak, [](Self& self) { self.p_refreshMissedCallBadge(true); });
    });
}

// ---- Reload ----

void CVXConversationListViewController::requestReload() {
    if (!taskQueue_) {
        return;
    }
    std::weak_ptr<CVXConversationListViewController> weak =
        std::static_pointer_cast<CVXConversationListViewController>(shared_from_this());
    auto task =
        taskQueue_->submitTaskWithId(kReloadTaskId, platform::dispatch::mainQueue(), [weak] {
            if (auto self = weak.lock()) {
                self->p_reload();
            }
        });
    if (task) {
        // startExecute returns a callable, and the second pair of parentheses runs it; without
        // them the wait would not be started.
        task->startExecute()();
    }
    // Counted once its wait is armed: a caller that saw the count and then
    // moved the clock must not find the reload still unscheduled.
    ++reloadRequests_;
}

// Reads all sort keys once into rows before sorting, so the comparisons work on fixed values and
// do not query settings and records again, which could change the order halfway through a sort.
void CVXConversationListViewController::p_reload() {
    ++reloads_;
    auto all = conversationManager_ ? conversationManager_->conversations()
                                    : CVXConversationManager::Conversations{};
    struct Row {
        CVXConversationOrderKey key;
        std::shared_ptr<CVXConversation> conversation;
    };
    std::vector<Row> rows;
    rows.reserve(all.size());
    for (auto& conversation : all) {
        // Keeps null out of conversations_; the table methods dereference its entries without
        // checking.
        if (!conversation) {
            continue;
        }
        Row row;
        auto setting = conversation->notifySetting();
        // A conversation without settings counts as neither pinned nor announced.
        row.key.pinned = setting && setting->shouldFixMessageAtTop();
        row.key.announced = setting && setting->shouldNotifyMessage();
        row.key.isPublic = conversation->target().type() == kCVXTargetTypePublic;
        // Without a record the time stays empty, which places the conversation after those with a
        // time in the same group.
        if (auto info = conversation->info()) {
            row.key.lastMessageTime = info->lastMessageTime();
        }
        row.key.text = conversation->target().description();
        row.conversation = std::move(conversation);
        rows.push_back(std::move(row));
    }
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return CVXConversationOrderedBefore(a.key, b.key);
    });
    conversations_.clear();
    conversations_.reserve(rows.size());
    for (auto& row : rows) {
        conversations_.push_back(std::move(row.conversation));
    }
    tableView().reloadData();
}

// ---- Table ----

int CVXConversationListViewController::tableViewNumberOfRowsInSection(UITableView&, int) {
    return static_cast<int>(conversations_.size());
}

double CVXConversationListViewController::tableViewHeightForRowAtIndexPath(UITableView&,
                                                                           const NSIndexPath&) {
    return CVXConversationCell::kRowHeight;
}

std::shared_ptr<UITableViewCell> CVXConversationListViewController::tableViewCellForRowAtIndexPath(
    UITableView& table, const NSIndexPath& ip) {
    // The cast gives null for a missing cell or one of another class, and a new cell is made then,
    // so the table gets a usable cell either way.
    auto cell = std::dynamic_pointer_cast<CVXConversationCell>(
        table.dequeueReusableCellWithIdentifier(CVXConversationCell::kReuseIdentifier, ip));
    if (!cell) {
        cell = std::make_shared<CVXConversationCell>();
    }
    // A negative row turns into a huge unsigned number, so the single comparison below catches
    // both ends. A row outside the list gets a cell that is not configured.
    auto row = size_t(ip.row);
    if (row >= conversations_.size()) {
        return cell;
    }
    const auto& conversation = conversations_[row];
    auto info = conversation->info();
    if (info) {
        // The record is shared; the shown copy carries the draft.
        auto shown = std::make_shared<CVXConversationInfo>(*info);
        std::optional<std::string> draft;
        if (messageArchiver_ && conversation->target().identifier()) {
            draft =
                messageArchiver_->obtainUnsendMessageForKey(*conversation->target().identifier());
        }
        // Set even when there is no draft, so that a draft text already present in the copied
        // record is replaced by an empty one.
        shown->setDraftMessage(draft.value_or(""));
        info = shown;
    }
    // info may still be null here when the conversation has no record. The second argument marks
    // the last row: with three conversations it is true for row 2 only.
    cell->configureForConversationInfo(info, row + 1 == conversations_.size());
    return cell;
}

bool CVXConversationListViewController::tableViewCanEditRowAtIndexPath(UITableView& table,
                                                                       const NSIndexPath& ip) {
    // Derived from the editing style, so the two answers cannot disagree: rows without a delete
    // style cannot be swiped either.
    return tableViewEditingStyleForRowAtIndexPath(table, ip) == TableViewCellEditingStyle::Delete;
}

TableViewCellEditingStyle CVXConversationListViewController::tableViewEditingStyleForRowAtIndexPath(
    UITableView&, const NSIndexPath& ip) {
    auto row = size_t(ip.row);
    // Public accounts cannot be deleted from the list. The range test has to come first, as the
    // second operand indexes the vector.
    if (row >= conversations_.size() ||
        conversations_[row]->target().type() == kCVXTargetTypePublic) {
        return TableViewCellEditingStyle::None;
    }
    return TableViewCellEditingStyle::Delete;
}

std::string
CVXConversationListViewController::tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(
    UITableView&, const NSIndexPath&) {
    // Means "Delete".
    return "删除";
}

void CVXConversationListViewController::tableViewCommitEditingStyle(UITableView& table,
                                                                    TableViewCellEditingStyle style,
                                                                    const NSIndexPath& ip) {
    auto row = size_t(ip.row);
    if (style != TableViewCellEditingStyle::Delete || row >= conversations_.size()) {
        return;
    }
    // A copy of the pointer, not a reference into the vector: it keeps the conversation alive
    // through the calls below and the erase.
    auto conversation = conversations_[row];
    conversation->removeConversationFromList();
    if (auto histor = conversation->messageHistor()) {
        histor->removeHistories();
    }
    // The row leaves the vector before the table is told, because the table compares its row count
    // with the data source after a deletion and expects one fewer.
    conversations_.erase(conversations_.begin() + static_cast<long>(row));
    table.deleteRowsAtIndexPaths({ip}, platform::uikit::TableViewRowAnimation::Fade);
}

void CVXConversationListViewController::tableViewDidSelectRowAtIndexPath(UITableView&,
                                                                         const NSIndexPath& ip) {
    auto row = size_t(ip.row);
    if (row >= conversations_.size()) {
        return;
    }
    auto kind = conversations_[row]->target().type();
    // Only these three kinds have a detail screen to open; a tap on any other kind is ignored.
    if (kind != kCVXTargetTypeUser && kind != kCVXTargetTypeGroup && kind != kCVXTargetTypePublic) {
        return;
    }
    // performSegueWithIdentifier calls prepareForSegue before it returns, so the member is needed
    // just for that call. Clearing it afterwards avoids keeping the conversation alive and handing
    // it to a later segue.
    pendingConversation_ = conversations_[row];
    performSegueWithIdentifier("SegueToDetail", nullptr);
    pendingConversation_.reset();
}

void CVXConversationListViewController::prepareForSegue(platform::uikit::StoryboardSegue& segue,
                                                        UIResponder*) {
    if (segue.identifier() != "SegueToDetail") {
        return;
    }
    // Asks for the interface rather than the concrete screen, so this code does not depend on the
    // detail class. A destination without it is opened with no conversation set.
    if (auto* chat =
            dynamic_cast<CVXConversationTaking*>(segue.destinationViewController().get())) {
        chat->setConversation(pendingConversation_);
    }
}

// Searches the list as of the last reload, so a conversation still waiting for one is not found. A
// match takes the same path as a tap, including its check of the kind.
void CVXConversationListViewController::selectConversation(const std::string& conversation) {
    for (size_t i = 0; i < conversations_.size(); ++i) {
        // Only ever compared with the listed conversations' own texts.
        if (pointerText(*conversations_[i]) == conversation) {
            tableViewDidSelectRowAtIndexPath(tableView(), NSIndexPath::forRow(int(i), 0));
            return;
        }
    }
}

// ---- Top bar, menu, segments ----

void CVXConversationListViewController::leftTopBarButtonAction() {
    c_nextStoryBoard(*this, "Friend", "friendListViewController");
}

void CVXConversationListViewController::rightTopBarButtonAction() {
    UIWindow* window = p_applicationWindow();
    // Leaves before the button is hidden; otherwise it would stay invisible with no menu whose
    // closing could bring it back.
    if (!window || !floatView_) {
        return;
    }
    rightButton_->setAlpha(0);
    // Added to the window, not to this view, so that the menu lies above the navigation and tab
    // bars.
    window->addSubview(floatView_);
    floatView_->showFloatView();
}

void CVXConversationListViewController::floatView(CVXFloatView&, size_t selectedIndex) {
    // The index is the sole link between a menu entry and its screen, so a change in the menu's
    // order has to be repeated here. Other indexes do nothing.
    switch (selectedIndex) {
        case 0:
            c_popStoryBoard(*this, "Call", "CallMainViewController");
            break;
        case 1:
            c_popStoryBoard(*this, "Group", "");
            break;
        case 2:
            c_nextStoryBoard(*this, "Friend", "AddFriendsViewController");
            break;
        case 3:
            c_nextStoryBoard(*this, "Individual", "QRCodeViewController");
            break;
        default:
            break;
    }
}

void CVXConversationListViewController::anmationCompletion(bool shown) {
    // Acts only when the menu has finished closing; it then undoes what rightTopBarButtonAction
    // did, removing the menu and showing the button again.
    if (shown || !floatView_) {
        return;
    }
    floatView_->removeFromSuperview();
    rightButton_->setAlpha(1);
}

// Changes the views but not the control's selected index, which callers handle themselves.
// Scrolling is turned off for the call view because that view lies in the table's content and
// would move with it.
void CVXConversationListViewController::p_showSegment(int index) {
    tableView().setScrollEnabled(index == 0);
    if (callConversationViewController_ && callConversationViewController_->isViewLoaded()) {
        callConversationViewController_->view()->setHidden(index == 0);
    }
}

void CVXConversationListViewController::segmentedControlAction() {
    int index = segmentedControl_->selectedSegmentIndex();
    if (index == 1) {
        // Needed before the call view is shown. With the list scrolled to offset 300, the view's
        // top at -64 would be 364 points above the visible area.
        tableView().setContentOffset({0, -kTopInset});
    }
    p_showSegment(index);
    // Passing false shows 0 after a switch in either direction. A count appears again with the
    // next CallHistoryArchive event or when the screen next appears, if the message segment is
    // selected then.
    p_refreshMissedCallBadge(false);
    // A dynamic_cast of a null pointer gives null, so a missing call view needs no separate test.
    if (auto* tab = dynamic_cast<CVXCallTabDriving*>(callConversationViewController_.get())) {
        tab->callMianSelectedIndex();
    }
}

void CVXConversationListViewController::p_refreshFriendApplyBadge() {
    // An unreadable counter reads as none rather than as a negative count.
    int64_t count =
        friendApplyManager_ ? std::max<int64_t>(0, friendApplyManager_->unreadApplyCount()) : 0;
    applyFriendNumberLabel_->setText(std::to_string(count));
}

void CVXConversationListViewController::p_refreshMissedCallBadge(bool counting) {
    uint64_t missed = 0;
    // The count is fetched only while the message segment is selected. With 3 missed calls the
    // badge reads "3" there and "0" on the call segment, where the calls themselves are on view.
    if (counting && segmentedControl_->selectedSegmentIndex() == 0 && callManager_) {
        missed = callManager_->missedCallCounts();
    }
    missCallNumberLabel_->setText(std::to_string(missed));
    if (auto* tab = dynamic_cast<CVXCallTabDriving*>(callConversationViewController_.get())) {
        tab->callMianReflushMissLable();
    }
}

void CVXConversationListViewController::viewWillAppear(bool animated) {
    UITableViewController::viewWillAppear(animated);
    auto* tabs = dynamic_cast<CVXMainTabBarController*>(tabBarController());
    if (tabs) {
        tabs->showTabbarViewWithAnimate();
    }
    p_refreshFriendApplyBadge();
    // Tab indexes 1 to 3 bring the screen back to the message segment; with other indexes the
    // earlier choice stays. The views are switched explicitly because setting the index from code
    // does not send the value-changed event.
    if (tabs && tabs->selectedIndex() >= 1 && tabs->selectedIndex() <= 3) {
        p_showSegment(0);
        segmentedControl_->setSelectedSegmentIndex(0);
    }
    // Must follow the segment change above, since it reads the selected index: with the call
    // segment still selected it would show 0.
    p_refreshMissedCallBadge(true);
}

void CVXConversationListViewController::viewDidDisappear(bool animated) {
    UITableViewController::viewDidDisappear(animated);
    // Screens are presented by the outermost container (the tab bar), so the
    // in-call screen is looked for over every container of the list.
    UIViewController* presented = nullptr;
    // Starts with this screen and climbs through its parents, stopping at the first one that
    // presents something.
    for (UIViewController* c = this; c && !presented; c = c->parentViewController()) {
        presented = c->presentedViewController();
    }
    // When the in-call screen is what covers the list, the user has not really left the call
    // segment, so the missed-call state is kept. The class is matched by its registered name.
    if (presented &&
        platform::uikit::ClassRegistry::isKindOfClass(*presented, "CVXCallSessionViewController")) {
        return;
    }
    // The missed-call state is changed only when the screen is left from the call segment; leaving
    // from the message segment keeps the count for the badge.
    if (segmentedControl_->selectedSegmentIndex() == 1 && callManager_) {
        callManager_->storeMissedCallCountsForStatus(0);
    }
}
