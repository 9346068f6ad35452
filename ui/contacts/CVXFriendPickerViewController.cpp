/*
 * Lists friends in lettered sections and lets the user tick them. A reload fetches and filters the
 * friends on a background queue, then returns to the main queue, where showFriends builds a new
 * CVXLaunchCellManager, hands it the old one's picks and reloads the table. A generation counter
 * drops results overtaken by a later request. That manager holds the picks and the ticks only
 * mirror it. viewDidLoad must create the manager and the index bar first, since the table
 * callbacks and viewWillAppear use them unchecked.
 */
#include "ui/contacts/CVXFriendPickerViewController.h"

#include "core/CVXDescriptor.h"
#include "core/CVXEvents.h"
#include "core/CorvexManager.h"
#include "modules/friends/CVXFriend.h"
#include "modules/friends/CVXFriendManager.h"
#include "platform/dispatch/Queue.h"
#include "ui/contacts/CVXContactsLayout.h"

using platform::uikit::IndexPath;

namespace {

constexpr const char* kHideMaskViews = "note.hide.maskviews";

// 27 titles, A to Z and "#". A tap on the bar is matched to a section by this text, so the strings
// must equal the section titles.
std::vector<std::string> indexTitles() {
    std::vector<std::string> titles;
    for (char c = 'A'; c <= 'Z'; ++c) {
        titles.emplace_back(1, c);
    }
    titles.emplace_back("#");
    return titles;
}

// The friend module's friends with their descriptor names.
CVXFriendPickerViewController::FriendSource moduleFriends() {
    // The manager is looked up once, when the source is made. The returned function holds it by
    // shared_ptr and knows nothing of the screen, so it can run on the worker queue; without a
    // manager it returns an empty list.
    auto manager = CorvexManager::sharedInstance();
    std::shared_ptr<CVXFriendManager> friends = manager ? manager->friendManager() : nullptr;
    return [friends] {
        std::vector<CVXPickerFriend> out;
        if (!friends) {
            return out;
        }
        for (auto& f : friends->friends()) {
            auto descriptor = f->target().descriptor();
            // The name has to be read before the friend is moved into the entry, because f is
            // empty after the move. A friend without a name is kept, with an empty string.
            std::string name = descriptor && descriptor->name() ? *descriptor->name() : "";
            out.push_back({std::move(f), std::move(name)});
        }
        return out;
    };
}

}  // namespace

CVXFriendPickerViewController::CVXFriendPickerViewController()
    : CVXTableViewController(platform::uikit::TableViewStyle::Plain) {}

CVXFriendPickerViewController::~CVXFriendPickerViewController() {
    events_.cancel();
    // The bar lives in the window, not in this screen's view: it goes with
    // the screen.
    if (edgeListview_) {
        edgeListview_->removeFromSuperview();
    }
}

void CVXFriendPickerViewController::viewDidLoad() {
    CVXTableViewController::viewDidLoad();
    auto& table = tableView();
    CVXSetUpContactTable(table);
    table.setSeparatorStyle(platform::uikit::TableViewCellSeparatorStyle::None);
    table.registerClassForCellReuseIdentifier<CVXLaunchGroupTableViewCell>(
        CVXLaunchGroupTableViewCell::kReuseIdentifier);
    // A source that is already set wins over the friend module.
    if (!friendSource_) {
        friendSource_ = moduleFriends();
    }
    // A manager without data, so the table's callbacks have something to ask until the first load
    // returns.
    launchCellManager_ = CVXLaunchCellManager::managerWithData(nullptr);
    p_initBarButtons();
    p_initedgeListview();
    p_subscribleEvents();
    // Comes after the subscription, so a change that arrives during the first load starts another
    // reload and is not missed.
    p_reloadTableView();
}

void CVXFriendPickerViewController::viewWillAppear(bool animated) {
    CVXTableViewController::viewWillAppear(animated);
    if (UIWindow* window = getWindow()) {
        window->addSubview(edgeListview_);
    }
    edgeListview_->setHidden(false);
    std::weak_ptr<CVXFriendPickerViewController> weak =
        std::static_pointer_cast<CVXFriendPickerViewController>(shared_from_this());
    // Either note closes the picker as the cancel button does. Both observers are dropped in
    // viewWillDisappear, so they act only while the picker is showing.
    for (const char* name : {kHideMaskViews, p_hideNotice()}) {
        observers_.observe(name, [weak](const auto&) {
            CVXOnMainWhileAlive<CVXFriendPickerViewController>(
                weak, [](CVXFriendPickerViewController& self) { self.cancelAction(); });
        });
    }
}

void CVXFriendPickerViewController::viewWillDisappear(bool animated) {
    CVXTableViewController::viewWillDisappear(animated);
    // Out of the window, not just hidden: one bar per opening stayed behind.
    edgeListview_->setHidden(true);
    edgeListview_->removeFromSuperview();
    observers_.removeAll();
}

// Cancel on the left (in place of the back button: the picker is the first
// screen of its stack), confirm on the right.
void CVXFriendPickerViewController::p_initBarButtons() {
    std::weak_ptr<CVXFriendPickerViewController> weak =
        std::static_pointer_cast<CVXFriendPickerViewController>(shared_from_this());
    // The button belongs to this screen's navigation item, so a strong pointer in its handler
    // would form a cycle and the screen would not be freed.
    auto item = [weak](const std::string& title, void (CVXFriendPickerViewController::*action)()) {
        auto b =
            UIBarButtonItem::withTitle(title, platform::uikit::BarButtonItemStyle::Plain, {}, "");
        b->setHandler([weak, action](UIBarButtonItem&) {
            if (auto self = weak.lock()) {
                ((*self).*action)();
            }
        });
        return b;
    };
    navigationItem().setLeftBarButtonItem(
        item("取消", &CVXFriendPickerViewController::cancelAction));
    navigationItem().setRightBarButtonItem(
        item("确定", &CVXFriendPickerViewController::confirmButtonAction));
}

UIWindow* CVXFriendPickerViewController::getWindow() {
    // Falls back to the first window when none is key. With no window at all it returns null, and
    // viewWillAppear then leaves the bar out.
    if (UIWindow* key = UIWindow::keyWindow()) {
        return key;
    }
    auto windows = UIWindow::windows();
    return windows.empty() ? nullptr : windows.front();
}

void CVXFriendPickerViewController::p_initedgeListview() {
    const Geometry g = p_geometry();
    edgeListview_ = CVXEdgeListView::create(g.bar);
    // The spacing is optional; without it the bar keeps its own default.
    if (g.edgeSpace) {
        edgeListview_->setEdgeSpace(*g.edgeSpace);
    }
    edgeListview_->setBackgroundColor(UIColor::clearColor());
    edgeListview_->setDelegate(
        std::static_pointer_cast<CVXFriendPickerViewController>(shared_from_this()));
    edgeListview_->sectionsTitles(indexTitles());
}

void CVXFriendPickerViewController::p_subscribleEvents() {
    std::weak_ptr<CVXFriendPickerViewController> weak =
        std::static_pointer_cast<CVXFriendPickerViewController>(shared_from_this());
    // Both events share this block, which moves to the main queue because p_reloadTableView
    // changes state that belongs there.
    auto rebuild = [weak](const std::string&, const CVXValue&) {
        CVXOnMainWhileAlive<CVXFriendPickerViewController>(
            weak, [](CVXFriendPickerViewController& self) { self.p_reloadTableView(); });
    };
    events_.subscribe(CVXEvent::FriendChanged, rebuild);
    events_.subscribe(CVXEvent::DescriptorUpdated, rebuild);
}

void CVXFriendPickerViewController::p_reloadTableView() {
    // Takes a number for this request. If request 6 starts while 5 is still loading, 5 comes back,
    // finds the counter at 6 and is dropped, so a slow old load cannot overwrite a newer one. The
    // counter is held through a shared pointer, so blocks can read it after the screen has gone.
    const uint64_t mine = ++*generation_;
    std::weak_ptr<CVXFriendPickerViewController> weak =
        std::static_pointer_cast<CVXFriendPickerViewController>(shared_from_this());
    // Only the source, the filter and the counter go to the worker: the
    // screen itself is never held (nor let go) off the main queue.
    platform::dispatch::globalQueue()->async(
        [weak, source = friendSource_, filter = p_filter(), generation = generation_, mine] {
            // An empty source counts as no friends. The filter, when there is one, gets the whole
            // list and its result replaces it.
            auto friends = source ? source() : std::vector<CVXPickerFriend>{};
            if (filter) {
                friends = filter(std::move(friends));
            }
            platform::dispatch::mainQueue()->async(
                [weak, generation, mine, friends = std::move(friends)]() mutable {
                    auto self = weak.lock();
                    // Checked on the main queue, where the counter is also raised, so no newer
                    // request can slip in between this test and showFriends.
                    if (self && generation->load() == mine) {
                        self->showFriends(std::move(friends));
                    }
                });
        });
}

void CVXFriendPickerViewController::showFriends(std::vector<CVXPickerFriend> friends) {
    auto rebuilt =
        CVXLaunchCellManager::managerWithData(CVXBuildPickerSections(std::move(friends)));
    if (launchCellManager_) {
        // The old manager must still be in place here: it holds the user's picks, which would be
        // lost if it were replaced first.
        rebuilt->keepPicksOf(*launchCellManager_);
    }
    // Swapped before reloadData, because the table's callbacks read the section and row counts
    // from it.
    launchCellManager_ = std::move(rebuilt);
    ++rebuildCount_;
    tableView().reloadData();
}

int CVXFriendPickerViewController::numberOfSectionsInTableView(UITableView&) {
    return int(launchCellManager_->sectionCount());
}

int CVXFriendPickerViewController::tableViewNumberOfRowsInSection(UITableView&, int section) {
    // A negative section would turn into a huge index in the cast, so it is answered with 0 rows.
    return section < 0 ? 0 : int(launchCellManager_->numberOfRowsInSection(size_t(section)));
}

std::shared_ptr<UITableViewCell> CVXFriendPickerViewController::tableViewCellForRowAtIndexPath(
    UITableView& table, const IndexPath& ip) {
    auto cell = std::dynamic_pointer_cast<CVXLaunchGroupTableViewCell>(
        table.dequeueReusableCellWithIdentifier(CVXLaunchGroupTableViewCell::kReuseIdentifier));
    if (!cell) {
        return cell;
    }
    auto selected = UIView::create();
    selected->setBackgroundColor(UIColor::rgba(20 / 255.0, 52 / 255.0, 88 / 255.0, 0.4));
    cell->setSelectedBackgroundView(selected);
    cell->setDelegate(std::static_pointer_cast<CVXFriendPickerViewController>(shared_from_this()));
    // Null when the path has no entry. The cell is still configured, with a null item, and its
    // button is left unselected.
    const auto* item = launchCellManager_->objectForIndexPath(ip);
    cell->configureForObject(item, ip);
    // Set on each pass, since a reused cell may still carry the tick of the friend it showed
    // before.
    cell->selectedButton->setSelected(item && launchCellManager_->isSelectedItem(item->item));
    return cell;
}

std::shared_ptr<UIView> CVXFriendPickerViewController::tableViewViewForHeaderInSection(
    UITableView&, int section) {
    const Geometry g = p_geometry();
    auto header = UIView::create({0, 0, g.headerWidth, 20});
    header->setBackgroundColor(UIColor::clearColor());
    auto key = UILabel::create({15, 10, g.lineWidth, 20});
    key->setBackgroundColor(UIColor::clearColor());
    key->setFont(UIFont::systemFontOfSize(11));
    key->setTextColor(UIColor::whiteColor());
    key->setText(section < 0 ? "" : launchCellManager_->sectionTitle(size_t(section)));
    auto line = UIView::create({15, 29, g.lineWidth, 1});
    line->setBackgroundColor(UIColor::white(1, 0.3));
    header->addSubview(key);
    header->addSubview(line);
    return header;
}

void CVXFriendPickerViewController::tableViewDidSelectRowAtIndexPath(UITableView& table,
                                                                     const IndexPath& ip) {
    // The highlight is cleared at once: the lasting mark is the tick, which p_flip sets. A tap on
    // the cell's button ends in p_flip too.
    table.deselectRowAtIndexPath(ip, false);
    p_flip(ip);
}

void CVXFriendPickerViewController::launchGroupTableViewCell(CVXLaunchGroupTableViewCell& cell,
                                                             const std::shared_ptr<CVXFriend>&,
                                                             const IndexPath&) {
    // The row the cell shows now (a reused cell's remembered path may be old).
    if (auto ip = tableView().indexPathForCell(&cell)) {
        p_flip(*ip);
    }
}

void CVXFriendPickerViewController::p_flip(const IndexPath& ip) {
    const auto* item = launchCellManager_->objectForIndexPath(ip);
    // A path without an entry, or an entry without a friend, cannot be picked.
    if (!item || !item->item) {
        return;
    }
    // The pick decides, the tick follows: a friend is never picked twice.
    const bool pick = !launchCellManager_->isSelectedItem(item->item);
    if (pick) {
        launchCellManager_->selectedItem(*item);
    } else {
        launchCellManager_->deselectedItem(item->item);
    }
    // There may be no cell if the row is scrolled out of view. The pick is already stored by then,
    // and tableViewCellForRowAtIndexPath sets the tick when the row comes back.
    if (auto cell = std::dynamic_pointer_cast<CVXLaunchGroupTableViewCell>(
            tableView().cellForRowAtIndexPath(ip))) {
        cell->selectedButton->setSelected(pick);
    }
}

void CVXFriendPickerViewController::edgeListView(CVXEdgeListView&, const std::string& title,
                                                 int32_t) {
    // Table sections and the manager's sections have the same numbers, so the index is used as it
    // is. A letter with no section leaves the table where it stands.
    const size_t section = launchCellManager_->sectionIndexForSection(title);
    if (section == CVXLaunchCellManager::kNotFound) {
        return;
    }
    tableView().scrollToRowAtIndexPath(IndexPath::forRow(0, int(section)),
                                       platform::uikit::TableViewScrollPosition::Top, false);
}
