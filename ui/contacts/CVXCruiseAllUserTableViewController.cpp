/*
 * Shows all passengers in rows of three under letter headings, with an index strip at the right
 * edge and a search panel. Loading fills the sections and a flat list away from the screen, then
 * installs both, with the search state, in one step on the main queue. The table and the strip
 * read the sections, while the search reads the flat list through one folded text. Both ways of
 * picking a passenger end in the same segue to the profile. A mutex guards the three installed
 * pointers; the lists behind them no longer change once installed.
 */
#include "ui/contacts/CVXCruiseAllUserTableViewController.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "core/CVXPhoneticName.h"
#include "core/CorvexManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/DisplayText.h"
#include "platform/uikit/Storyboard.h"
#include "ui/contacts/CVXContactsLayout.h"
#include "ui/shell/CVXAppDelegate.h"
#include "ui/shell/CVXScreenContracts.h"
#include "ui/widgets/CVXViewExtensions.h"

namespace {

using platform::uikit::IndexPath;

// Posting this name makes the visible screen go back, just as the shared mask notification does.
constexpr const char* kHideEdgeList = "note.hide.maskview.alluser.edgelist";
constexpr double kButtonWidth = 75;
// The width of the index strip at the right edge, which the third button of each row must keep
// clear of.
constexpr double kRightGap = 31;

// The section of a name: the index letter every list files it under ("#"
// as the 27th).
size_t bucketOf(const std::string& name) {
    const std::string letter = CVXIndexLetter(name);
    return letter.size() == 1 && letter[0] >= 'A' && letter[0] <= 'Z' ? size_t(letter[0] - 'A')
                                                                      : 26;
}

std::string titleOfBucket(size_t bucket) {
    return bucket < 26 ? std::string(1, char('A' + bucket)) : std::string("#");
}

std::shared_ptr<UIImage> defaultAvatar() {
    auto manager = CorvexManager::sharedInstance();
    auto users = manager ? manager->userManager() : nullptr;
    auto bitmap = users ? users->defaultAvatar() : nullptr;
    return bitmap ? UIImage::withBitmap(bitmap, 2) : nullptr;
}

}  // namespace

// ---- Sections ----

void CVXCruiseUserSections::add(const CVXUserSearchResultItemPtr& item) {
    // Null items are dropped here, so the cells can use the items of a section unchecked.
    if (item) {
        buckets_[bucketOf(item->userName())].push_back(item);
    }
}

// Call once, after the last add. Empty buckets get no section, and titles_ and sections_ grow
// together, so one index fits both. Names under B and "#" alone give the titles {"B", "#"}, with
// "#" as section 1 and not 26.
void CVXCruiseUserSections::finish() {
    for (size_t b = 0; b < buckets_.size(); ++b) {
        if (!buckets_[b].empty()) {
            titles_.push_back(titleOfBucket(b));
            sections_.push_back(std::move(buckets_[b]));
        }
        // A moved-from vector has no promised content, so it is cleared to leave each bucket truly
        // empty.
        buckets_[b].clear();
    }
}

size_t CVXCruiseUserSections::sectionIndexForTitle(const std::string& title) const {
    for (size_t i = 0; i < titles_.size(); ++i) {
        if (titles_[i] == title) {
            return i;
        }
    }
    // The usual answer for a letter no passenger is filed under, so callers must test for it
    // before using the result as an index.
    return kNotFound;
}

// Joins all names, case-folded, into one string, so a search is a single scan over it. starts_
// holds three offsets per passenger, in the order nickname, pinyin name, real name, and one last
// offset for the end. "Ann", "an", "Anna" give "annananna" and the starts 0, 3, 5, 9.
CVXCruiseUserSearch::CVXCruiseUserSearch(std::shared_ptr<const Passengers> passengers)
    : passengers_(std::move(passengers)) {
    const size_t count = passengers_ ? passengers_->size() : 0;
    starts_.reserve(count * 3 + 1);
    for (size_t i = 0; i < count; ++i) {
        const auto& p = (*passengers_)[i];
        // A null entry still takes its three places, so that name number / 3 remains the
        // passenger's index in the list.
        if (!p) {  // three empty names
            starts_.insert(starts_.end(), 3, folded_.size());
            continue;
        }
        for (const std::string* name : {&p->nickName(), &p->pinyinName(), &p->realName()}) {
            starts_.push_back(folded_.size());
            platform::foundation::appendFoldedCase(*name, folded_);
        }
    }
    // The closing offset lets find read starts_[name + 1] for the last name and starts_[passenger
    // * 3 + 3] for the last passenger.
    starts_.push_back(folded_.size());
}

// Returns the places of matching passengers in list order, each at most once. The keyword is
// folded the same way as the names, or the byte comparison would miss matches.
std::vector<size_t> CVXCruiseUserSearch::find(const std::string& keyword) const {
    std::vector<size_t> found;
    std::string key;
    platform::foundation::appendFoldedCase(keyword, key);
    // An empty key would match at every offset, so it finds nobody.
    if (key.empty()) {
        return found;
    }
    const char* text = folded_.data();
    const size_t end = folded_.size();
    size_t from = 0;
    // from never passes end, so the unsigned subtraction cannot wrap.
    while (end - from >= key.size()) {
        const void* hit = memmem(text + from, end - from, key.data(), key.size());
        if (!hit) {
            break;
        }
        const size_t at = size_t(static_cast<const char*>(hit) - text);
        // The name the hit starts in: the last to start at or before it (an
        // empty name starts where the next one does, and comes before it).
        const size_t name =
            size_t(std::upper_bound(starts_.begin(), starts_.end(), at) - starts_.begin()) - 1;
        // In "annananna" with starts 0, 3, 5, 9 the key "nan" hits at 2. That is in name 0, but 2
        // + 3 = 5 runs past its end at 3. The next hit, at 4, ends at 7, past 5, so this passenger
        // does not match.
        if (at + key.size() > starts_[name + 1]) {
            from = at + 1;  // runs on into the next name: no match
            continue;
        }
        const size_t passenger = name / 3;
        found.push_back(passenger);
        // One match is enough: the scan goes on at the next passenger's first name, which keeps
        // the result free of duplicates.
        from = starts_[passenger * 3 + 3];
    }
    return found;
}

// ---- Cell ----

CVXCruiseUserTableViewCell::CVXCruiseUserTableViewCell(platform::uikit::TableViewCellStyle style,
                                                       std::string reuseId)
    : UITableViewCell(style, std::move(reuseId)) {
    setBackgroundColor(UIColor::clearColor());
    contentView().setBackgroundColor(UIColor::clearColor());
    setSelectionStyle(platform::uikit::TableViewCellSelectionStyle::None);
    const double w = UIScreen::mainScreen().bounds().size.width;
    // The left margin grows with the screen: 17 at a width of 320. There x3 is 320 - 75 - 31 =
    // 214, and the middle button starts halfway between, at 17 + 197 / 2 = 115.5.
    const double x1 = static_cast<float>(w / 320 * 17);
    const double x3 = w - kButtonWidth - kRightGap;
    const double xs[] = {x1, x1 + (w - x1 - kRightGap - kButtonWidth) / 2, x3};
    for (size_t i = 0; i < 3; ++i) {
        auto b = UIButton::buttonWithType(platform::uikit::ButtonType::Custom);
        b->setFrame({xs[i], 15, kButtonWidth, 131});
        // The tag is the column, which the tap handler uses as the index into items_.
        b->setTag(int64_t(i));
        auto image = platform::uikit::URLImageView::create({0, 0, kButtonWidth, kButtonWidth});
        CVXSetAvatarRim(*image, 2.5);
        // The picture and the label lie over the button; with interaction off, touches on them
        // reach the button below.
        image->setUserInteractionEnabled(false);
        auto label = UILabel::create({0, 91, kButtonWidth, 30});
        label->setNumberOfLines(2);
        label->setTextAlignment(NSTextAlignment::Center);
        label->setTextColor(UIColor::whiteColor());
        label->setFont(UIFont::systemFontOfSize(12));
        label->setBackgroundColor(UIColor::clearColor());
        label->setUserInteractionEnabled(false);
        b->addSubview(image);
        b->addSubview(label);
        b->addHandler(
            [this](UIControl& sender, uint32_t) {
                p_handleUserButtonClicked(static_cast<UIButton&>(sender));
            },
            platform::uikit::ControlEventTouchUpInside);
        contentView().addSubview(b);
        buttons_[i] = b;
        images_[i] = image;
        labels_[i] = label;
    }
}

void CVXCruiseUserTableViewCell::configureForSearchResultItems(
    std::vector<CVXUserSearchResultItemPtr> items) {
    items_ = std::move(items);
    // A short last row hides its spare buttons. The test also shows them again when a reused cell
    // gets a full row.
    for (size_t i = 0; i < 3; ++i) {
        buttons_[i]->setHidden(i >= items_.size());
    }
    auto placeholder = defaultAvatar();
    // Counts down from the last filled column: with two items the body runs for n = 1 and then 0.
    // More than three items are ignored.
    for (size_t n = std::min<size_t>(items_.size(), 3); n-- > 0;) {
        const auto& item = items_[n];
        // The placeholder is set first, so a reused cell does not keep an earlier passenger's
        // picture when this one has no address for an avatar.
        images_[n]->setImage(placeholder);
        if (!item->userAvatarUrl().empty()) {
            images_[n]->setImageWithURL(item->userAvatarUrl(), placeholder);
        }
        labels_[n]->setText(platform::graphics::displayName(item->userName()));
    }
}

void CVXCruiseUserTableViewCell::prepareForReuse() {
    UITableViewCell::prepareForReuse();
    // Stops loads begun for the previous row, whose pictures could otherwise arrive in a cell that
    // now shows someone else.
    for (const auto& image : images_) {
        image->cancelImageLoad();
    }
}

void CVXCruiseUserTableViewCell::p_handleUserButtonClicked(UIButton& button) {
    // A negative tag turns into a huge unsigned number, so the one comparison with the size
    // refuses it too.
    const auto index = size_t(button.tag());
    auto d = delegate_.lock();
    if (d && index < items_.size()) {
        d->userCellDidSelectedItem(*this, items_[index]);
    }
}

// ---- Screen ----

struct CVXCruiseAllUserTableViewController::SearchRows {
    explicit SearchRows(std::shared_ptr<const CVXCruiseUserSearch::Passengers> list)
        : passengers(std::move(list)) {}
    // Made once, by whichever comes first: the preparation started as the
    // search panel opens or a search (which waits for a preparation under way).
    const CVXCruiseUserSearch& search() {
        // A second caller waits here until the first has finished. rows is sized in the same step,
        // so search() must have returned before rows is indexed.
        std::call_once(made_, [this] {
            search_.emplace(passengers);
            rows.resize(passengers->size());
        });
        return *search_;
    }
    // Shared with the search built from it; the places that find returns index this list and rows
    // alike.
    const std::shared_ptr<const CVXCruiseUserSearch::Passengers> passengers;
    // Guards rows only. The finished search is just read, so searches need no lock for the scan
    // itself.
    std::mutex mutex;
    // A passenger's result row, made the first time a search finds it.
    std::vector<CVXPopSearchViewItemPtr> rows;

private:
    std::once_flag made_;
    std::optional<CVXCruiseUserSearch> search_;
};

// The window, not this screen, owns the strip while it shows, so it would stay visible if the
// screen went away without viewWillDisappear.
CVXCruiseAllUserTableViewController::~CVXCruiseAllUserTableViewController() {
    if (edgeListview_) {
        edgeListview_->removeFromSuperview();
    }
}

void CVXCruiseAllUserTableViewController::viewDidLoad() {
    CVXTableViewController::viewDidLoad();
    auto& table = tableView();
    CVXSetUpContactTable(table);
    table.setSeparatorStyle(platform::uikit::TableViewCellSeparatorStyle::None);
    table.registerClassForCellReuseIdentifier<CVXCruiseUserTableViewCell>(
        CVXCruiseUserTableViewCell::kReuseIdentifier);
    // The strip and the panel are made before loading starts, and viewWillAppear and the search
    // button use them without a null check.
    p_setupEdgeListView();
    p_setupPopSearchView();
    p_prepareAllItems();
}

void CVXCruiseAllUserTableViewController::p_setupEdgeListView() {
    const CGRect screen = UIScreen::mainScreen().bounds();
    // Sizes are drawn for a height of 568. At 667 the ratio is about 1.174, so the strip is about
    // 534 high with a spacing of about 7.
    const double ratio = screen.size.height / 568;
    edgeListview_ = CVXEdgeListView::create({screen.size.width - 31, 70, 31, ratio * 455});
    edgeListview_->setEdgeSpace(ratio * 6);
    edgeListview_->setBackgroundColor(UIColor::clearColor());
    edgeListview_->setDelegate(
        std::static_pointer_cast<CVXCruiseAllUserTableViewController>(shared_from_this()));
    std::vector<std::string> titles;
    // All 27 titles are listed whether or not the letter has passengers; edgeListView ignores a
    // tap on one without a section.
    for (char c = 'A'; c <= 'Z'; ++c) {
        titles.emplace_back(1, c);
    }
    titles.emplace_back("#");
    edgeListview_->sectionsTitles(titles);
}

void CVXCruiseAllUserTableViewController::p_setupPopSearchView() {
    popSearchView_ = CVXPopSearchView::create();
    auto self = std::static_pointer_cast<CVXCruiseAllUserTableViewController>(shared_from_this());
    popSearchView_->setDelegate(self);
    popSearchView_->setDataSource(self);
    popSearchView_->setReminder(
        platform::foundation::localizedString("STR_ALLCRUISE_SEARCH_PLACEHODER"));
}

void CVXCruiseAllUserTableViewController::p_prepareAllItems() {
    // The list is fetched once per screen: asked_ covers the time until the answer, as
    // resultItemArray is still null then.
    if (asked_ || resultItemArray()) {
        return;
    }
    asked_ = true;
    progress_ = c_progressShowWindowWithMessage(
        platform::foundation::localizedString("STR_OPERATE_WAITING"));
    // A source set beforehand is kept. Without a user manager the default one just calls finish,
    // so an empty list is installed and the overlay still goes away.
    if (!usersSource_) {
        auto manager = CorvexManager::sharedInstance();
        auto users = manager ? manager->userManager() : nullptr;
        usersSource_ = [users](CVXUserManager::IteratorBlock iterator,
                               std::function<void()> finish) {
            if (users) {
                users->fetchAllUsersWithIteratorBlock(std::move(iterator), std::move(finish));
            } else {
                finish();
            }
        };
    }
    // Filled on the answer's queue; installed whole on the main queue.
    auto sections = std::make_shared<CVXCruiseUserSections>();
    // Null items go into this list as well; the search gives them empty names, so they are never
    // found.
    auto flat = std::make_shared<std::vector<CVXUserSearchResultItemPtr>>();
    std::weak_ptr<CVXCruiseAllUserTableViewController> weak =
        std::static_pointer_cast<CVXCruiseAllUserTableViewController>(shared_from_this());
    // Held weakly and apart from the screen, so the finish block can remove the overlay without
    // keeping it alive.
    std::weak_ptr<platform::uikit::ProgressOverlay> overlay = progress_;
    usersSource_(
        [sections, flat](const CVXUserSearchResultItemPtr& item, size_t) {
            sections->add(item);
            flat->push_back(item);
        },
        [sections, flat, weak, overlay] {
            // The source must not deliver items after calling finish: the buckets are emptied here
            // and both lists are handed over to readers without a lock of their own.
            sections->finish();
            auto search = std::make_shared<SearchRows>(flat);
            platform::dispatch::mainQueue()->async([sections, flat, search, weak, overlay] {
                if (auto self = weak.lock()) {
                    {
                        // The three pointers change under one lock, so the search state always
                        // belongs to the list installed with it. The lock ends before the reload,
                        // because the table's callbacks take the same mutex through
                        // resultItemArray.
                        std::lock_guard lock(self->listMutex_);
                        self->resultItemArray_ = sections;
                        self->allObjectsArray_ = flat;
                        self->searchRows_ = search;
                    }
                    self->tableView().reloadData();
                    self->progress_.reset();
                }
                // The overlay is the window's: it goes even when the screen has.
                if (auto o = overlay.lock()) {
                    o->removeFromSuperview();
                }
            });
        });
}

std::shared_ptr<const CVXCruiseUserSections> CVXCruiseAllUserTableViewController::resultItemArray()
    const {
    // Returns a copy of the pointer, so the caller's list stays alive and unchanged after the lock
    // is released.
    std::lock_guard lock(listMutex_);
    return resultItemArray_;
}

std::shared_ptr<const std::vector<CVXUserSearchResultItemPtr>>
CVXCruiseAllUserTableViewController::allObjectsArray() const {
    std::lock_guard lock(listMutex_);
    return allObjectsArray_;
}

void CVXCruiseAllUserTableViewController::viewWillAppear(bool animated) {
    CVXTableViewController::viewWillAppear(animated);
    CVXHideMainTabBar(*this);
    if (UIWindow* window = UIWindow::keyWindow()) {
        const auto& subviews = window->subviews();
        auto* top = subviews.empty() ? nullptr : subviews.back().get();
        // While the list is loading the overlay is the window's top view, and the strip goes below
        // it so that it stays covered.
        if (top && dynamic_cast<platform::uikit::ProgressOverlay*>(top)) {
            window->insertSubviewBelow(edgeListview_, top);
        } else {
            window->addSubview(edgeListview_);
        }
    }
    std::weak_ptr<CVXCruiseAllUserTableViewController> weak =
        std::static_pointer_cast<CVXCruiseAllUserTableViewController>(shared_from_this());
    // Registered on each appearance and dropped on each disappearance, so only a showing screen
    // answers. The block hops to the main queue because a notification may be posted from another
    // one.
    for (const char* name : {kCVXHideMaskViewsNotification, kHideEdgeList}) {
        observers_.observe(name, [weak](const auto&) {
            platform::dispatch::mainQueue()->async([weak] {
                if (auto self = weak.lock()) {
                    self->backAction();
                }
            });
        });
    }
}

void CVXCruiseAllUserTableViewController::viewWillDisappear(bool animated) {
    CVXTableViewController::viewWillDisappear(animated);
    edgeListview_->removeFromSuperview();
    observers_.removeAll();
}

void CVXCruiseAllUserTableViewController::backAction() {
    if (auto* nav = navigationController()) {
        nav->popViewControllerAnimated(true);
    }
}

void CVXCruiseAllUserTableViewController::searchFriendsButtonAction() {
    // The search's folded names are prepared off the main queue as the panel
    // opens: ready when the first keystroke's search comes, half a second
    // after the key, and never made for a list nobody searches.
    std::shared_ptr<SearchRows> search;
    {
        std::lock_guard lock(listMutex_);
        search = searchRows_;
    }
    // Before the list has arrived there is nothing to prepare; the panel still opens and its
    // searches find nothing. The block owns the search state, so the preparation can finish after
    // the screen has closed.
    if (search) {
        platform::dispatch::globalQueue()->async([search] { (void)search->search(); });
    }
    popSearchView_->show();
}

int CVXCruiseAllUserTableViewController::numberOfSectionsInTableView(UITableView&) {
    auto sections = resultItemArray();
    return sections ? int(sections->sectionCount()) : 0;
}

int CVXCruiseAllUserTableViewController::tableViewNumberOfRowsInSection(UITableView&, int section) {
    auto sections = resultItemArray();
    if (!sections || section < 0 || size_t(section) >= sections->sectionCount()) {
        return 0;
    }
    // Rounds up to whole rows of three: 6 passengers take (6 + 2) / 3 = 2 rows, and 7 take 3.
    return int((sections->itemsAt(size_t(section)).size() + 2) / 3);
}

std::shared_ptr<UITableViewCell>
CVXCruiseAllUserTableViewController::tableViewCellForRowAtIndexPath(UITableView& table,
                                                                    const IndexPath& ip) {
    auto cell = std::dynamic_pointer_cast<CVXCruiseUserTableViewCell>(
        table.dequeueReusableCellWithIdentifier(CVXCruiseUserTableViewCell::kReuseIdentifier, ip));
    auto sections = resultItemArray();
    if (!cell || !sections || size_t(ip.section) >= sections->sectionCount()) {
        return cell ? cell : std::make_shared<UITableViewCell>();
    }
    const auto& items = sections->itemsAt(size_t(ip.section));
    // Must agree with the row count above: with 7 passengers, row 2 starts at 6 and holds one
    // item.
    const size_t first = size_t(ip.row) * 3;
    std::vector<CVXUserSearchResultItemPtr> row;
    for (size_t i = first; i < items.size() && i < first + 3; ++i) {
        row.push_back(items[i]);
    }
    cell->configureForSearchResultItems(std::move(row));
    cell->setDelegate(
        std::static_pointer_cast<CVXCruiseAllUserTableViewController>(shared_from_this()));
    return cell;
}

double CVXCruiseAllUserTableViewController::tableViewHeightForRowAtIndexPath(UITableView&,
                                                                             const IndexPath&) {
    return CVXCruiseUserTableViewCell::cellHeight();
}

double CVXCruiseAllUserTableViewController::tableViewHeightForHeaderInSection(UITableView&, int) {
    return kHeaderHeight;
}

std::shared_ptr<UIView> CVXCruiseAllUserTableViewController::tableViewViewForHeaderInSection(
    UITableView&, int section) {
    auto sections = resultItemArray();
    const double w = UIScreen::mainScreen().bounds().size.width;
    auto header = UIView::create({0, 0, w - 34, kHeaderHeight});
    header->setBackgroundColor(UIColor::clearColor());
    auto line = UIView::create({17, 19, w - 34, 0.5});
    line->setBackgroundColor(UIColor::white(1, 0.3));
    auto label = UILabel::create({17, 0, w - 34, kHeaderHeight});
    label->setFont(UIFont::boldSystemFontOfSize(15.5));
    label->setTextColor(UIColor::white(1, 0.7));
    label->setBackgroundColor(UIColor::clearColor());
    if (sections && section >= 0 && size_t(section) < sections->sectionCount()) {
        label->setText(sections->titleAt(size_t(section)));
    }
    header->addSubview(line);
    header->addSubview(label);
    return header;
}

void CVXCruiseAllUserTableViewController::userCellDidSelectedItem(
    CVXCruiseUserTableViewCell&, const CVXUserSearchResultItemPtr& item) {
    p_openProfile(item);
}

void CVXCruiseAllUserTableViewController::p_openProfile(const CVXUserSearchResultItemPtr& item) {
    // The std::any must hold exactly a CVXUserSearchResultItemPtr, since prepareForSegue casts to
    // that type and any other gives null.
    performSegueWithIdentifier(kUserDetailSegue, std::any(item));
}

void CVXCruiseAllUserTableViewController::prepareForSegue(platform::uikit::StoryboardSegue& segue,
                                                          UIResponder*) {
    if (segue.identifier() != kUserDetailSegue) {
        return;
    }
    const auto* item = std::any_cast<CVXUserSearchResultItemPtr>(&segue.senderObject());
    auto manager = CorvexManager::sharedInstance();
    auto users = manager ? manager->userManager() : nullptr;
    // Without an item or a user manager the destination opens without being given a profile.
    if (!item || !*item || !users) {
        return;
    }
    // The destination is known only through its CVXProfileTaking interface, so this screen does
    // not depend on the profile's class.
    if (auto* taking = dynamic_cast<CVXProfileTaking*>(segue.destinationViewController().get())) {
        taking->takeProfile(2, users->userForIdentifier((*item)->userIdentifier()));
    }
}

void CVXCruiseAllUserTableViewController::edgeListView(CVXEdgeListView&, const std::string& title,
                                                       int32_t) {
    auto sections = resultItemArray();
    const size_t index =
        sections ? sections->sectionIndexForTitle(title) : CVXCruiseUserSections::kNotFound;
    // No scroll for a letter without a section. A section that is found has at least one
    // passenger, so its row 0 exists.
    if (index == CVXCruiseUserSections::kNotFound) {
        return;
    }
    tableView().scrollToRowAtIndexPath(IndexPath::forRow(0, int(index)),
                                       platform::uikit::TableViewScrollPosition::Top, false);
}

std::vector<CVXPopSearchViewItemPtr>
CVXCruiseAllUserTableViewController::popSearchViewFilterWithKeyword(const std::string& keyword,
                                                                    long) {
    std::vector<CVXPopSearchViewItemPtr> found;
    std::shared_ptr<SearchRows> state;
    {
        std::lock_guard lock(listMutex_);
        state = searchRows_;
    }
    if (!state) {
        return found;
    }
    // Runs before rows is locked or indexed: the call to search() is what gives rows its size.
    const auto places = state->search().find(keyword);
    found.reserve(places.size());
    std::shared_ptr<UIImage> placeholder;
    std::lock_guard lock(state->mutex);
    for (const size_t place : places) {
        // Rows are kept across searches, so a passenger found again gets the same item object.
        // Null passengers never match, so the pointer below can be used unchecked.
        auto& row = state->rows[place];
        if (!row) {
            // Fetched at most once per search, and only if a new row has to be made.
            if (!placeholder) {
                placeholder = defaultAvatar();
            }
            const auto& passenger = (*state->passengers)[place];
            auto item = std::make_shared<CVXPopSearchViewItem>();
            item->tagObject = passenger;
            item->title = passenger->userName();
            item->image = placeholder;
            item->imageURL = passenger->userAvatarUrl();
            row = std::move(item);
        }
        found.push_back(row);
    }
    return found;
}

void CVXCruiseAllUserTableViewController::popSearchViewDidSelectItem(
    CVXPopSearchView&, const CVXPopSearchViewItemPtr& item, size_t) {
    // The fade is put on the navigation view's layer before the segue runs, so that it covers the
    // change of screens.
    if (auto* nav = navigationController()) {
        nav->view()->layer().addAnimation({"fade", "", 1.0, "easeInEaseOut"}, "transition");
    }
    // tagObject was set to the passenger when the row was made; the cast gives null for anything
    // else, and then no profile opens.
    if (auto passenger = std::dynamic_pointer_cast<CVXUserSearchResultItem>(item->tagObject)) {
        p_openProfile(passenger);
    }
}
