/*
 * Shows the roster as rows of three tiles and keeps it current. Roster and name events start a
 * merged background task that builds a new book; the main queue then swaps it in and reloads the
 * table. Table section 0 is the requests row, so table section n reads book section n - 1. Tile
 * taps and search picks end in the same method, which opens a page by the target's type.
 * viewDidLoad must create the task queue before it subscribes to events, because the handlers use
 * that queue.
 */
#include "ui/contacts/CVXFriendListViewController.h"

#include <cmath>

#include "core/CVXDescriptor.h"
#include "core/CVXEvents.h"
#include "core/CorvexManager.h"
#include "messaging/conversations/CVXConversationManager.h"
#include "modules/friends/CVXFriend.h"
#include "modules/publics/CVXPublic.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Bundle.h"
#include "ui/contacts/CVXContactsLayout.h"
#include "ui/contacts/CVXFriendDetailTableViewController.h"
#include "ui/contacts/CVXPublicDetailTableViewController.h"
#include "ui/shell/CVXMainTabBarController.h"
#include "ui/shell/CVXScreenContracts.h"

using platform::uikit::IndexPath;

namespace {
// Rebuild requests share this id, which lets the task queue merge a burst of them into one run.
constexpr const char* kRebuildTask = "task.reload.data";
constexpr const char* kRequestsSegue = "FriendsListSegueToNewFriendsTabelViewController";
constexpr const char* kHideEdgeList = "note.hide.maskview.friendlist.edgelist";
constexpr double kHeaderHeight = 38;

// A book with no entries stands in for null, so readers can use contactsArray() without a check
// before the first rebuild lands.
std::shared_ptr<const CVXContacts> emptyContacts() {
    return std::make_shared<const CVXContacts>();
}

// Rounds up to whole rows of three: 0 entries give 0 rows, 3 give 5 / 3 = 1, and 4 give 6 / 3 = 2.
size_t rowsFor(size_t count) {
    return (count + 2) / 3;
}
}  // namespace

CVXFriendListViewController::CVXFriendListViewController() : contactsArray_(emptyContacts()) {}

// The index bar is a subview of the window, so tearing down this screen's own view would leave it
// there. It is null if the view was never loaded.
CVXFriendListViewController::~CVXFriendListViewController() {
    auto bus = CVXEventBus::sharedInstance();
    for (auto token : eventTokens_) {
        bus->unsubscribeForToken(token);
    }
    if (edgeListview_) {
        edgeListview_->removeFromSuperview();
    }
}

void CVXFriendListViewController::viewDidLoad() {
    CVXTableViewController::viewDidLoad();
    // Must exist before p_subscribleEvents and the first p_delayReloadTableViewData below, which
    // submit to it without a null check.
    taskQueue_ = CVXMergedTaskQueue::create(kRebuildDelay);
    auto& table = tableView();
    CVXSetUpContactTable(table);
    table.setSeparatorStyle(platform::uikit::TableViewCellSeparatorStyle::None);
    table.registerClassForCellReuseIdentifier<CVXFriendListTableViewCell>(
        CVXFriendListTableViewCell::kReuseIdentifier);
    table.registerClassForCellReuseIdentifier<CVXFriendListTableViewCellZero>(
        CVXFriendListTableViewCellZero::kReuseIdentifier);
    setTitle("通讯录");
    p_setupEdgeListview();
    popSearchView_ = CVXPopSearchView::create();
    // shared_from_this needs the screen to be owned by a shared_ptr already, so the view must not
    // be loaded from the constructor.
    auto self = std::static_pointer_cast<CVXFriendListViewController>(shared_from_this());
    popSearchView_->setDelegate(self);
    popSearchView_->setDataSource(self);
    popSearchView_->setReminder(
        platform::foundation::localizedString("STR_ALLCRUISE_SEARCH_PLACEHODER"));
    p_subscribleEvents();
    auto manager = CorvexManager::sharedInstance();
    rosterManager_ = manager ? manager->rosterManager() : nullptr;
    // A source set beforehand is kept. The default captures the roster manager and not the screen,
    // because it is called on a background queue. Without a manager it yields an empty list.
    if (!rosterSource_) {
        rosterSource_ = [roster = rosterManager_] {
            return roster ? roster->rosterItems() : CVXRosterManager::Items{};
        };
    }
    friendApplyManager_ = manager ? manager->friendApplyManager() : nullptr;
    p_setContacts(emptyContacts());
    // The first fill takes the same delayed path as later changes, so events that arrive during
    // start-up can merge with it.
    p_delayReloadTableViewData();
}

void CVXFriendListViewController::viewWillAppear(bool animated) {
    CVXTableViewController::viewWillAppear(animated);
    CVXHideMainTabBar(*this);
    // Being in the window and not in the table, the bar stays in place while the rows scroll. It
    // has to be taken out again by hand in viewWillDisappear.
    if (UIWindow* window = UIWindow::keyWindow()) {
        window->addSubview(edgeListview_);
    }
    std::weak_ptr<CVXFriendListViewController> weak =
        std::static_pointer_cast<CVXFriendListViewController>(shared_from_this());
    // Registered on each appearance and dropped in viewWillDisappear, so the note pops this screen
    // only while it is showing. The weak pointer keeps the observer from holding the screen alive.
    observers_.observe(kHideEdgeList, [weak](const auto&) {
        platform::dispatch::mainQueue()->async([weak] {
            if (auto self = weak.lock()) {
                self->backAction();
            }
        });
    });
}

void CVXFriendListViewController::viewDidAppear(bool animated) {
    CVXTableViewController::viewDidAppear(animated);
    // Catches up with requests that were read or received while another screen was in front.
    p_reloadBadge();
}

void CVXFriendListViewController::viewWillDisappear(bool animated) {
    CVXTableViewController::viewWillDisappear(animated);
    edgeListview_->removeFromSuperview();
    observers_.removeAll();
}

void CVXFriendListViewController::searchFriendsButtonAction() {
    popSearchView_->show();
}

void CVXFriendListViewController::backAction() {
    if (auto* nav = navigationController()) {
        nav->popViewControllerAnimated(true);
    }
}

// Copies the pointer under the lock. The caller's copy keeps that book alive through a swap, so
// code that makes several lookups should take one copy and use it throughout.
std::shared_ptr<const CVXContacts> CVXFriendListViewController::contactsArray() const {
    std::lock_guard lock(contactsMutex_);
    return contactsArray_;
}

void CVXFriendListViewController::p_setContacts(std::shared_ptr<const CVXContacts> contacts) {
    std::lock_guard lock(contactsMutex_);
    contactsArray_ = std::move(contacts);
}

// ---- Rebuild ----

void CVXFriendListViewController::p_delayReloadTableViewData() {
    // The run crosses queues: the wait and the build happen in the background, the overlay and the
    // swap on the main queue. The blocks hold the screen weakly, so a pending rebuild does not
    // keep a closed screen alive.
    std::weak_ptr<CVXFriendListViewController> weak =
        std::static_pointer_cast<CVXFriendListViewController>(shared_from_this());
    // One run's overlay and book: the overlay goes when this run ends,
    // whether or not the screen is still there.
    struct Run {
        CVXProgressPtr overlay;
        std::shared_ptr<const CVXContacts> contacts;
    };
    // Shared by the worker, the overlay block and the completion block, so the overlay can still
    // be removed after the screen is gone.
    auto run = std::make_shared<Run>();
    // Copied here on the main queue, so that the worker does not have to read a member of the
    // screen.
    auto roster = rosterSource_;
    auto handle = taskQueue_->submitTaskWithId(
        kRebuildTask, platform::dispatch::globalQueue(), [weak, run, roster] {
            // Queued before the build starts, so it runs on the main queue ahead of the completion
            // block. By the time that block looks for an overlay, it has been stored.
            platform::dispatch::mainQueue()->async([weak, run] {
                if (weak.lock()) {
                    run->overlay = c_progressShowWindow();
                }
            });
            // The new book stays in the run until the main queue installs it; the table goes on
            // showing the old one meanwhile.
            run->contacts = CVXBuildContacts(CVXContactEntries(roster()));
        });
    // With no handle the request ends here: no handler is set and rebuildRequests_ is not raised.
    if (!handle) {
        return;
    }
    // Set before startExecute, so that the end of the task cannot come before there is a handler
    // for it.
    handle->setCompletedHandler()([weak, run](bool done) {
        platform::dispatch::mainQueue()->async([weak, run, done] {
            if (run->overlay) {
                run->overlay->removeFromSuperview();
                run->overlay = nullptr;
            }
            auto self = weak.lock();
            // A run that reports done as false, or that built no book, leaves the current book and
            // rebuildCount_ as they are.
            if (!self || !done || !run->contacts) {
                return;
            }
            // The book goes in before reloadData, because the table's callbacks read
            // contactsArray(). Doing both in one main-queue block keeps row counts and cells on
            // the same book.
            self->p_setContacts(run->contacts);
            ++self->rebuildCount_;
            self->tableView().reloadData();
        });
    });
    handle->startExecute()();
    // Counted once its wait is armed: a caller that saw the count and then
    // moved the clock must not find the rebuild still unscheduled.
    ++rebuildRequests_;
}

void CVXFriendListViewController::p_reloadBadge() {
    // Row 0 of section 0 is there whatever the book holds, so the badge can be refreshed alone,
    // without a rebuild.
    if (isViewLoaded()) {
        tableView().reloadRowsAtIndexPaths({IndexPath::forRow(0, 0)},
                                           platform::uikit::TableViewRowAnimation::None);
    }
}

void CVXFriendListViewController::p_subscribleEvents() {
    auto bus = CVXEventBus::sharedInstance();
    std::weak_ptr<CVXFriendListViewController> weak =
        std::static_pointer_cast<CVXFriendListViewController>(shared_from_this());
    // Turns a method into an event block. The block hops to the main queue and locks the weak
    // pointer only there, so an event that arrives after the screen has gone does nothing.
    auto onMain = [weak](void (CVXFriendListViewController::*work)()) {
        return [weak, work](const std::string&, const CVXValue&) {
            platform::dispatch::mainQueue()->async([weak, work] {
                if (auto self = weak.lock()) {
                    ((*self).*work)();
                }
            });
        };
    };
    // The bus hands the token back through a pointer. It is stored because the destructor needs it
    // to unsubscribe; a refused subscription adds no token.
    auto subscribe = [&](const char* event, CVXEventBlock block) {
        if (auto setter = bus->subscribeEvent(event, std::move(block))) {
            CVXEventToken token = 0;
            setter->setToken()(&token);
            eventTokens_.push_back(token);
        }
    };
    // Roster and descriptor changes feed the same merged rebuild. A change of friend requests
    // touches only the badge row and skips the rebuild.
    subscribe(CVXEvent::RosterChanged,
              onMain(&CVXFriendListViewController::p_delayReloadTableViewData));
    subscribe(CVXEvent::DescriptorUpdated,
              onMain(&CVXFriendListViewController::p_delayReloadTableViewData));
    subscribe(CVXEvent::FriendApplyChanged, onMain(&CVXFriendListViewController::p_reloadBadge));
}

// ---- Table ----

int CVXFriendListViewController::numberOfSectionsInTableView(UITableView&) {
    // One more than the book for the requests row: a book of 5 sections gives 6 table sections.
    return int(contactsArray()->sectionCount()) + 1;
}

int CVXFriendListViewController::tableViewNumberOfRowsInSection(UITableView&, int section) {
    if (section == 0) {
        return 1;
    }
    // Table section 1 is book section 0. Seven entries there give (7 + 2) / 3 = 3 rows, the last
    // with one tile filled.
    return int(rowsFor(contactsArray()->numberOfObjectsInSectionIndex(size_t(section - 1))));
}

std::shared_ptr<UITableViewCell> CVXFriendListViewController::tableViewCellForRowAtIndexPath(
    UITableView& table, const IndexPath& ip) {
    if (ip.section == 0) {
        auto cell = std::dynamic_pointer_cast<CVXFriendListTableViewCellZero>(
            table.dequeueReusableCellWithIdentifier(
                CVXFriendListTableViewCellZero::kReuseIdentifier));
        if (cell) {
            // A negative count, or no manager at all, is shown as 0.
            cell->configureForBadge(
                friendApplyManager_ ? std::max<int64_t>(0, friendApplyManager_->unreadApplyCount())
                                    : 0,
                ip);
        }
        return cell;
    }
    auto cell = std::dynamic_pointer_cast<CVXFriendListTableViewCell>(
        table.dequeueReusableCellWithIdentifier(CVXFriendListTableViewCell::kReuseIdentifier));
    if (cell) {
        cell->setSudokuType(kCVXTargetTypeUser);
        // The cell keeps the delegate as a weak_ptr, so cells held by the table do not own the
        // screen.
        cell->setDelegate(
            std::static_pointer_cast<CVXFriendListViewController>(shared_from_this()));
        // Row r starts at entry 3r. Row 2 asks for three entries from index 6, and in a section of
        // seven only one is left.
        cell->configureForObject(
            contactsArray()->objectsAtSectionIndex(size_t(ip.section - 1), size_t(ip.row) * 3, 3),
            ip);
        cell->configureSctionForTitle(p_sectionTitle(ip.section), ip);
    }
    return cell;
}

double CVXFriendListViewController::tableViewHeightForRowAtIndexPath(UITableView&,
                                                                     const IndexPath& ip) {
    return ip.section == 0 ? CVXFriendListTableViewCellZero::kRowHeight
                           : CVXFriendListTableViewCell::kRowHeight;
}

double CVXFriendListViewController::tableViewHeightForHeaderInSection(UITableView&, int section) {
    return section == 0 ? 0 : kHeaderHeight;
}

std::shared_ptr<UIView> CVXFriendListViewController::tableViewViewForHeaderInSection(UITableView&,
                                                                                     int section) {
    if (section == 0) {
        return nullptr;
    }
    // The header only holds 38 points of space open above the section; it is clear and hidden. The
    // visible title is drawn by the first cell, through configureSctionForTitle.
    auto blank =
        UIView::create({0, 0, UIScreen::mainScreen().bounds().size.width - 34, kHeaderHeight});
    blank->setBackgroundColor(UIColor::clearColor());
    blank->setHidden(true);
    return blank;
}

void CVXFriendListViewController::tableViewDidSelectRowAtIndexPath(UITableView& table,
                                                                   const IndexPath& ip) {
    table.deselectRowAtIndexPath(ip, true);
    if (ip.section == 0 && ip.row == 0) {
        // The requests list comes with its own work; until then the segue is logged.
        performSegueWithIdentifier(kRequestsSegue, static_cast<UIResponder*>(nullptr));
    }
}

// Takes table section numbers. Sections 1 and 2 have fixed titles and later ones use the book's
// own key, found at section - 1; a section with no key gives an empty title.
std::string CVXFriendListViewController::p_sectionTitle(int section) const {
    switch (section) {
        case 0:
            return "";
        case 1:
            return "服务号";
        case 2:
            return "我的群";
        default:
            return contactsArray()->sectionFromSectionIndex(size_t(section - 1)).value_or("");
    }
}

std::shared_ptr<CVXRosterItem> CVXFriendListViewController::itemAt(const IndexPath& ip,
                                                                   int tile) const {
    // Checked before the casts below, since a negative number cast to size_t becomes a huge index.
    // Section 3, row 2, tile 1 reads book section 2, entry 2 * 3 + 1 = 7.
    if (ip.section < 1 || ip.row < 0 || tile < 0 || tile > 2) {
        return nullptr;
    }
    auto item = contactsArray()->objectAtSectionIndex(size_t(ip.section - 1),
                                                      size_t(ip.row) * 3 + size_t(tile));
    return item ? *item : nullptr;
}

void CVXFriendListViewController::friendListTableViewCell(CVXFriendListTableViewCell&,
                                                          const IndexPath& indexPath, int index) {
    // A rebuild may have shrunk the book since the cell was filled; a tile that no longer has an
    // entry is then ignored.
    if (auto item = itemAt(indexPath, index)) {
        p_performSegueWithRosterItem(item);
    }
}

void CVXFriendListViewController::p_performSegueWithRosterItem(
    const std::shared_ptr<CVXRosterItem>& item) {
    // The target's type decides the page, and a type not listed here opens nothing. The friend and
    // public branches also need relatedItem() to be of the matching class.
    CVXInteractionTarget target = item->target();
    if (target.type() == kCVXTargetTypeUser) {
        if (auto f = std::dynamic_pointer_cast<CVXFriend>(item->relatedItem())) {
            CVXFriendDetailTableViewController::source(*this, CVXFriendDetailItemTypeFriend, f);
        }
    } else if (target.type() == kCVXTargetTypeGroup) {
        auto manager = CorvexManager::sharedInstance();
        auto conversations = manager ? manager->conversationManager() : nullptr;
        // The navigation controller is checked first, so no conversation is requested when there
        // is nowhere to show it.
        if (conversations && navigationController()) {
            navigationController()->pushViewController(
                CVXChatScreenForConversation(conversations->conversationForTarget(target)), true);
        }
    } else if (target.type() == kCVXTargetTypePublic) {
        auto page = std::dynamic_pointer_cast<CVXPublicDetailTableViewController>(
            c_storyBoard(*this, "Public", "PublicDetailTableViewController"));
        auto account = std::dynamic_pointer_cast<CVXPublic>(item->relatedItem());
        if (page && account && navigationController()) {
            // The account is set before the push, so the page has it by the time it comes on
            // screen.
            page->setPublic(account);
            navigationController()->pushViewController(page, true);
        }
    }
}

// ---- Index bar ----

void CVXFriendListViewController::p_setupEdgeListview() {
    // The bar is 31 points wide against the right edge. Height and spacing grow with the screen
    // from a base height of 568: at 852 the ratio is 1.5, giving a height of 682.5 and a spacing
    // of 8.25.
    double width = UIScreen::mainScreen().bounds().size.width;
    double ratio = UIScreen::mainScreen().bounds().size.height / 568;
    edgeListview_ = CVXEdgeListView::create({width - 31, 70, 31, ratio * 455});
    edgeListview_->setEdgeSpace(ratio * 5.5);
    edgeListview_->setBackgroundColor(UIColor::clearColor());
    edgeListview_->setDelegate(
        std::static_pointer_cast<CVXFriendListViewController>(shared_from_this()));
    // 29 titles: the two fixed sections, A to Z and "#". A tap is looked up in the book by title,
    // so these strings must equal the book's section keys.
    std::vector<std::string> titles = {kCVXContactsPublicSection, kCVXContactsGroupSection};
    for (char c = 'A'; c <= 'Z'; ++c) {
        titles.emplace_back(1, c);
    }
    titles.emplace_back("#");
    edgeListview_->sectionsTitles(titles);
}

void CVXFriendListViewController::edgeListView(CVXEdgeListView&, const std::string& title,
                                               int32_t) {
    // One copy serves the lookup and the count, so the index cannot refer to a different book.
    auto contacts = contactsArray();
    size_t index = contacts->sectionIndexForSection(title);
    // A letter without entries has no row 0 to scroll to, so the tap is ignored.
    if (index == CVXContacts::kNotFound || contacts->numberOfObjectsInSectionIndex(index) == 0) {
        return;
    }
    // Book index back to table section: book section 4 is table section 5.
    tableView().scrollToRowAtIndexPath(IndexPath::forRow(0, int(index) + 1),
                                       platform::uikit::TableViewScrollPosition::Top, false);
}

// ---- Search ----

std::string CVXFriendListViewController::popSearchViewTitleForSection(long section) {
    // Search sections have no requests row, so 0 and 1 equal the book's indexes. Section 2 stands
    // for the rest of the book together.
    switch (section) {
        case 0:
            return "服务号";
        case 1:
            return "我的群";
        case 2:
            return "我的好友";
        default:
            return "";
    }
}

std::vector<CVXPopSearchViewItemPtr> CVXFriendListViewController::popSearchViewFilterWithKeyword(
    const std::string& keyword, long section) {
    // One book for the whole call: a rebuild swaps the pointer, never the book.
    auto contacts = contactsArray();
    std::vector<std::shared_ptr<CVXRosterItem>> candidates;
    if (section == 0 || section == 1) {
        if (auto* items = contacts->objectsAtSectionIndex(size_t(section))) {
            candidates = *items;
        }
    } else if (section == 2) {
        // Friends are spread over the book's sections from index 2 on; joining them in order keeps
        // the book's order in the results.
        for (size_t s = 2; s < contacts->sectionCount(); ++s) {
            const auto* items = contacts->objectsAtSectionIndex(s);
            candidates.insert(candidates.end(), items->begin(), items->end());
        }
    }
    std::vector<CVXPopSearchViewItemPtr> found;
    for (const auto& candidate : candidates) {
        if (!candidate || !CVXContactMatches(*candidate, keyword)) {
            continue;
        }
        auto item = std::make_shared<CVXPopSearchViewItem>();
        // Carries the roster entry through the search panel; popSearchViewDidSelectItem casts it
        // back to open the page.
        item->tagObject = candidate;
        auto descriptor = candidate->target().descriptor();
        // A match without a descriptor or name is still listed, with an empty title.
        item->title = descriptor && descriptor->name() ? *descriptor->name() : "";
        if (descriptor && descriptor->avatar()) {
            item->image = UIImage::withBitmap(descriptor->avatar(), 2);
        }
        found.push_back(std::move(item));
    }
    return found;
}

void CVXFriendListViewController::popSearchViewDidSelectItem(CVXPopSearchView&,
                                                             const CVXPopSearchViewItemPtr& item,
                                                             size_t) {
    if (auto* nav = navigationController()) {
        nav->view()->layer().addAnimation({"fade", "", 1.0, "easeInEaseOut"}, "transition");
    }
    // An item that carries something other than a roster entry opens nothing.
    if (auto roster = std::dynamic_pointer_cast<CVXRosterItem>(item->tagObject)) {
        p_performSegueWithRosterItem(roster);
    }
}
