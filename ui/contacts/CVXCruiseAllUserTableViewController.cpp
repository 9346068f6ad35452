#include "ui/contacts/CVXCruiseAllUserTableViewController.h"

#include <algorithm>
#include <string_view>

#include "core/CVXPhoneticName.h"
#include "core/CorvexManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Text.h"
#include "platform/uikit/Storyboard.h"
#include "ui/contacts/CVXContactsLayout.h"
#include "ui/shell/CVXAppDelegate.h"
#include "ui/shell/CVXScreenContracts.h"
#include "ui/widgets/CVXViewExtensions.h"

namespace {

using platform::uikit::IndexPath;

constexpr const char* kHideEdgeList = "note.hide.maskview.alluser.edgelist";
constexpr double kButtonWidth = 75;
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
    if (item) {
        buckets_[bucketOf(item->userName())].push_back(item);
    }
}

void CVXCruiseUserSections::finish() {
    for (size_t b = 0; b < buckets_.size(); ++b) {
        if (!buckets_[b].empty()) {
            titles_.push_back(titleOfBucket(b));
            sections_.push_back(std::move(buckets_[b]));
        }
        buckets_[b].clear();
    }
}

size_t CVXCruiseUserSections::sectionIndexForTitle(const std::string& title) const {
    for (size_t i = 0; i < titles_.size(); ++i) {
        if (titles_[i] == title) {
            return i;
        }
    }
    return kNotFound;
}

namespace {

bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char lowerASCII(char c) {
    return c >= 'A' && c <= 'Z' ? char(c + 32) : c;
}

// Whether `text`, all ASCII, holds `lowered` (ASCII, lower case) in any case.
bool containsASCII(std::string_view text, std::string_view lowered) {
    if (lowered.size() > text.size()) {
        return false;
    }
    for (size_t i = 0; i + lowered.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < lowered.size() && lowerASCII(text[i + k]) == lowered[k]) {
            ++k;
        }
        if (k == lowered.size()) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool CVXCruiseUserMatches(const CVXUserSearchResultItem& item, const std::string& keyword) {
    if (keyword.empty()) {
        return false;
    }
    // An ASCII keyword in an ASCII field is compared byte by byte; anything
    // else goes through the full case folding.
    const bool asciiKey = isASCII(keyword);
    std::string lowered;
    if (asciiKey) {
        lowered.reserve(keyword.size());
        for (char c : keyword) {
            lowered.push_back(lowerASCII(c));
        }
    }
    for (const std::string* field : {&item.nickName(), &item.pinyinName(), &item.realName()}) {
        if (field->empty()) {
            continue;
        }
        if (asciiKey && isASCII(*field)
                ? containsASCII(*field, lowered)
                : bool(platform::foundation::findIgnoringCase(*field, keyword))) {
            return true;
        }
    }
    return false;
}

// ---- Cell ----

CVXCruiseUserTableViewCell::CVXCruiseUserTableViewCell(platform::uikit::TableViewCellStyle style,
                                                       std::string reuseId)
    : UITableViewCell(style, std::move(reuseId)) {
    setBackgroundColor(UIColor::clearColor());
    contentView().setBackgroundColor(UIColor::clearColor());
    setSelectionStyle(platform::uikit::TableViewCellSelectionStyle::None);
    const double w = UIScreen::mainScreen().bounds().size.width;
    const double x1 = static_cast<float>(w / 320 * 17);
    const double x3 = w - kButtonWidth - kRightGap;
    const double xs[] = {x1, x1 + (w - x1 - kRightGap - kButtonWidth) / 2, x3};
    for (size_t i = 0; i < 3; ++i) {
        auto b = UIButton::buttonWithType(platform::uikit::ButtonType::Custom);
        b->setFrame({xs[i], 15, kButtonWidth, 131});
        b->setTag(int64_t(i));
        auto image = platform::uikit::URLImageView::create({0, 0, kButtonWidth, kButtonWidth});
        CVXSetAvatarRim(*image, 2.5);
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
    for (size_t i = 0; i < 3; ++i) {
        buttons_[i]->setHidden(i >= items_.size());
    }
    auto placeholder = defaultAvatar();
    for (size_t n = std::min<size_t>(items_.size(), 3); n-- > 0;) {
        const auto& item = items_[n];
        images_[n]->setImage(placeholder);
        if (!item->userAvatarUrl().empty()) {
            images_[n]->setImageWithURL(item->userAvatarUrl(), placeholder);
        }
        labels_[n]->setText(item->userName());
    }
}

void CVXCruiseUserTableViewCell::prepareForReuse() {
    UITableViewCell::prepareForReuse();
    for (const auto& image : images_) {
        image->cancelImageLoad();
    }
}

void CVXCruiseUserTableViewCell::p_handleUserButtonClicked(UIButton& button) {
    const auto index = size_t(button.tag());
    auto d = delegate_.lock();
    if (d && index < items_.size()) {
        d->userCellDidSelectedItem(*this, items_[index]);
    }
}

// ---- Screen ----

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
    p_setupEdgeListView();
    p_setupPopSearchView();
    p_prepareAllItems();
}

void CVXCruiseAllUserTableViewController::p_setupEdgeListView() {
    const CGRect screen = UIScreen::mainScreen().bounds();
    const double ratio = screen.size.height / 568;
    edgeListview_ = CVXEdgeListView::create({screen.size.width - 31, 70, 31, ratio * 455});
    edgeListview_->setEdgeSpace(ratio * 6);
    edgeListview_->setBackgroundColor(UIColor::clearColor());
    edgeListview_->setDelegate(
        std::static_pointer_cast<CVXCruiseAllUserTableViewController>(shared_from_this()));
    std::vector<std::string> titles;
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
    if (asked_ || resultItemArray()) {
        return;
    }
    asked_ = true;
    progress_ = c_progressShowWindowWithMessage(
        platform::foundation::localizedString("STR_OPERATE_WAITING"));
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
    auto flat = std::make_shared<std::vector<CVXUserSearchResultItemPtr>>();
    std::weak_ptr<CVXCruiseAllUserTableViewController> weak =
        std::static_pointer_cast<CVXCruiseAllUserTableViewController>(shared_from_this());
    std::weak_ptr<platform::uikit::ProgressOverlay> overlay = progress_;
    usersSource_(
        [sections, flat](const CVXUserSearchResultItemPtr& item, size_t) {
            sections->add(item);
            flat->push_back(item);
        },
        [sections, flat, weak, overlay] {
            sections->finish();
            platform::dispatch::mainQueue()->async([sections, flat, weak, overlay] {
                if (auto self = weak.lock()) {
                    {
                        std::lock_guard lock(self->listMutex_);
                        self->resultItemArray_ = sections;
                        self->allObjectsArray_ = flat;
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
        if (top && dynamic_cast<platform::uikit::ProgressOverlay*>(top)) {
            window->insertSubviewBelow(edgeListview_, top);
        } else {
            window->addSubview(edgeListview_);
        }
    }
    std::weak_ptr<CVXCruiseAllUserTableViewController> weak =
        std::static_pointer_cast<CVXCruiseAllUserTableViewController>(shared_from_this());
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
    if (!item || !*item || !users) {
        return;
    }
    if (auto* taking = dynamic_cast<CVXProfileTaking*>(segue.destinationViewController().get())) {
        taking->takeProfile(2, users->userForIdentifier((*item)->userIdentifier()));
    }
}

void CVXCruiseAllUserTableViewController::edgeListView(CVXEdgeListView&, const std::string& title,
                                                       int32_t) {
    auto sections = resultItemArray();
    const size_t index =
        sections ? sections->sectionIndexForTitle(title) : CVXCruiseUserSections::kNotFound;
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
    auto all = allObjectsArray();
    if (!all) {
        return found;
    }
    std::shared_ptr<UIImage> placeholder;
    for (const auto& passenger : *all) {
        if (!CVXCruiseUserMatches(*passenger, keyword)) {
            continue;
        }
        if (!placeholder) {
            placeholder = defaultAvatar();
        }
        auto item = std::make_shared<CVXPopSearchViewItem>();
        item->tagObject = passenger;
        item->title = passenger->userName();
        item->image = placeholder;
        item->imageURL = passenger->userAvatarUrl();
        found.push_back(std::move(item));
    }
    return found;
}

void CVXCruiseAllUserTableViewController::popSearchViewDidSelectItem(
    CVXPopSearchView&, const CVXPopSearchViewItemPtr& item, size_t) {
    if (auto* nav = navigationController()) {
        nav->view()->layer().addAnimation({"fade", "", 1.0, "easeInEaseOut"}, "transition");
    }
    if (auto passenger = std::dynamic_pointer_cast<CVXUserSearchResultItem>(item->tagObject)) {
        p_openProfile(passenger);
    }
}
