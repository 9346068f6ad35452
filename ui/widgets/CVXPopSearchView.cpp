/*
 * Runs a search panel over the key window: typing is debounced on the main queue, the data source
 * is asked on a search queue, and a finished result store is handed back to the main queue. Stores
 * are replaced whole rather than edited while the table reads them. The table enters the view tree
 * when text is typed and leaves it when the field is emptied. Closing by tap, cancel button,
 * notice or selection goes through hide, and the next show starts from an empty field.
 */
#include "ui/widgets/CVXPopSearchView.h"

#include <algorithm>
#include <chrono>

#include "core/CVXPhoneticName.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/DisplayText.h"
#include "platform/uikit/Application.h"
#include "ui/widgets/CVXMaskNotices.h"

namespace pf = platform::foundation;
using platform::uikit::IndexPath;

namespace {
constexpr const char* kHideSearch = "note.hide.maskview.searchview";
constexpr double kAvatarSide = 40;

// Titles that begin with the keyword first, then the name order.
void sortResults(CVXPopSearchResults& results, const std::string& keyword) {
    std::string lowered = pf::toLower(keyword);
    for (size_t s = 0; s < results.sectionCount(); ++s) {
        auto* items = results.objectsAtSectionIndex(s);
        struct Keyed {
            bool notPrefix;
            CVXPhoneticSortKey key;
            CVXPopSearchViewItemPtr item;
        };
        std::vector<Keyed> keyed;
        keyed.reserve(items->size());
        for (auto& item : *items) {
            // Worked out once per item and kept beside it, so the sort's many comparisons do not
            // compute it again.
            CVXPhoneticSortKey key = CVXPhoneticKey(item->title);
            // For the keyword "Li", a lowered text of "lily" counts as a prefix match, while "ali"
            // and the too short "l" do not. An empty keyword would match every title.
            bool prefix = key.lowered.compare(0, lowered.size(), lowered) == 0;
            keyed.push_back({!prefix, std::move(key), item});
        }
        // Stable, so items with equal keys stay in the order the data source gave them.
        std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
            if (a.notPrefix != b.notPrefix) {
                return !a.notPrefix;
            }
            return a.key < b.key;
        });
        for (size_t i = 0; i < keyed.size(); ++i) {
            (*items)[i] = std::move(keyed[i].item);
        }
    }
}
}  // namespace

// ---- Cell ----

CVXPopSearchViewCell::CVXPopSearchViewCell(platform::uikit::TableViewCellStyle style,
                                           std::string reuseIdentifier)
    : UITableViewCell(style, std::move(reuseIdentifier)) {
    // The table's own highlight is off because setSelected paints the background itself.
    setSelectionStyle(platform::uikit::TableViewCellSelectionStyle::None);
    setBackgroundColor(UIColor::clearColor());
    avatar_ = platform::uikit::URLImageView::create({15, 10, kAvatarSide, kAvatarSide});
    // Half of the 40-point side makes the avatar a circle; masking is what cuts the picture to it.
    avatar_->layer().setCornerRadius(kAvatarSide / 2);
    avatar_->layer().setMasksToBounds(true);
    avatar_->layer().setBorderWidth(1);
    avatar_->layer().setBorderColor(UIColor::white(1, 0.8));
    title_ = UILabel::create();
    title_->setFont(UIFont::boldSystemFontOfSize(15));
    title_->setTextColor(UIColor::whiteColor());
    title_->setNumberOfLines(1);
    subTitle_ = UILabel::create();
    subTitle_->setFont(UIFont::systemFontOfSize(12));
    subTitle_->setTextColor(UIColor::white(1, 0.6));
    subTitle_->setNumberOfLines(1);
    contentView().addSubview(avatar_);
    contentView().addSubview(title_);
    contentView().addSubview(subTitle_);
}

void CVXPopSearchViewCell::configureForItem(const CVXPopSearchViewItem& item,
                                            const std::string& filterKeyword) {
    if (item.image) {
        // A reused cell may still be loading the previous row's picture, which could otherwise
        // arrive late and replace this one.
        avatar_->cancelImageLoad();
        avatar_->setImage(item.image);
    }
    if (!item.imageURL.empty()) {
        avatar_->setImageWithURL(item.imageURL, item.image);
    }
    // 70 points on the left for the avatar and 15 on the right: a 320-point cell leaves 235 for
    // the text.
    double width = bounds().size.width - 85;
    // Without a subtitle the title takes the full row height and so sits in its middle. With one
    // it is 36 high, and the subtitle starts at 26, overlapping the empty lower part of the
    // title's frame.
    title_->setFrame({70, 0, width, item.subTitle.empty() ? kRowHeight : 36});
    // The title is shown as names are everywhere (one line, bounded, no
    // direction controls); the keyword's first occurrence changes colour,
    // found on the shown text itself (case ignored).
    const std::string shown = platform::graphics::displayName(item.title);
    NSMutableAttributedString text(shown);
    if (auto match = pf::findIgnoringCase(shown, filterKeyword)) {
        // The range counts UTF-16 units, not bytes: in "张三" the keyword "三" is at offset 1 with
        // length 1, although it starts at byte 3 in UTF-8. With no match the title keeps its plain
        // colour.
        text.addColor(keywordColor(), {match->utf16Offset, match->utf16Length});
    }
    title_->setAttributedText(std::move(text));
    subTitle_->setFrame({70, 26, width, 20});
    subTitle_->setText(item.subTitle);
}

void CVXPopSearchViewCell::setSelected(bool selected, bool animated) {
    UITableViewCell::setSelected(selected, animated);
    setBackgroundColor(selected ? UIColor::rgba(20 / 255.0, 52 / 255.0, 88 / 255.0, 0.4)
                                : UIColor::clearColor());
}

// ---- Panel ----

struct CVXPopSearchView::SearchState {
    // Section titles in the order searches first met them, kept from one search to the next. The
    // blocks on searchQueue_ are what read and extend it, so it has no lock.
    std::vector<std::string> sectionOrder;
};

// p_build takes shared and weak pointers to the panel through ptr(), so it has to run after
// make_shared has given the panel an owner.
std::shared_ptr<CVXPopSearchView> CVXPopSearchView::create() {
    auto view = std::make_shared<CVXPopSearchView>();
    view->p_build();
    return view;
}

CVXPopSearchView::CVXPopSearchView()
    : searchQueue_(CVXCreateTaggedQueue("queue.popview.search", queueTag)),
      filteredObjects_(std::make_shared<CVXPopSearchResults>()),
      searchState_(std::make_shared<SearchState>()) {
    // The frame is fixed here, and p_build lays out the children from it. Without a key window the
    // screen's bounds stand in.
    UIWindow* window = UIWindow::keyWindow();
    setFrame(window ? window->frame() : UIScreen::mainScreen().bounds());
    setBackgroundColor(UIColor::clearColor());
}

CVXPopSearchView::~CVXPopSearchView() = default;

void CVXPopSearchView::p_build() {
    // The panel owns the views that hold these handlers, so they refer back to it weakly to avoid
    // a cycle.
    std::weak_ptr<CVXPopSearchView> weak = std::static_pointer_cast<CVXPopSearchView>(ptr());
    CGRect b = bounds();
    backgroundImageView_ = UIImageView::create(b);
    backgroundImageView_->setImage(UIImage::named("floatingbg"));
    backgroundImageView_->setBackgroundColor(UIColor::rgba(8 / 255.0, 26 / 255.0, 48 / 255.0, 0.9));
    backgroundImageView_->setUserInteractionEnabled(true);
    auto tap = platform::uikit::TapGestureRecognizer::create();
    tap->addHandler([weak](platform::uikit::GestureRecognizer&) {
        if (auto self = weak.lock()) {
            self->hide();
        }
    });
    backgroundImageView_->addGestureRecognizer(tap);
    addSubview(backgroundImageView_);

    // On a 320-point-wide panel the bar runs from 20 to 260 and the cancel button from 260 to 315.
    searchBar_ = UIImageView::create({20, 30, b.size.width - 80, 44});
    if (auto bar = UIImage::named("friend_searchbar")) {
        searchBar_->setImage(bar->stretchableWithLeftCapWidth(23, 12));
    } else {
        searchBar_->setBackgroundColor(UIColor::white(1, 0.15));
        searchBar_->layer().setCornerRadius(22);
    }
    searchBar_->setUserInteractionEnabled(true);
    auto magnifier = UIImageView::create({20, 11, 22, 22});
    magnifier->setImage(UIImage::named("friend_search2"));
    searchBar_->addSubview(magnifier);
    // Leaves 49 points on the left for the magnifier and 20 on the right, so a 240-point bar gives
    // a 171-point field.
    searchTextField_ = UITextField::create({49, 2, searchBar_->bounds().size.width - 69, 40});
    searchTextField_->setFont(UIFont::systemFontOfSize(16.5));
    searchTextField_->setTextColor(UIColor::whiteColor());
    // The caret takes the field's tint: white over the dark bar, on systems
    // that draw it in the tint (7.1 and later).
    if (std::atof(platform::uikit::Application::sharedApplication().systemVersion().c_str()) >
        7.0) {
        searchTextField_->setTintColor(UIColor::whiteColor());
    }
    searchTextField_->setClearButtonMode(platform::uikit::TextFieldViewMode::WhileEditing);
    searchTextField_->addHandler(
        [weak](UIControl&, uint32_t) {
            if (auto self = weak.lock()) {
                self->p_textChanged();
            }
        },
        platform::uikit::ControlEventEditingChanged);
    searchBar_->addSubview(searchTextField_);
    addSubview(searchBar_);

    CGRect bar = searchBar_->frame();
    cancelButton_ = UIButton::buttonWithType(UIButtonType::Custom);
    cancelButton_->setFrame({bar.origin.x + bar.size.width, bar.origin.y, 55, bar.size.height});
    cancelButton_->setTitle(pf::localizedString("STR_CANCEL"), platform::uikit::ControlStateNormal);
    cancelButton_->setTitleColor(UIColor::whiteColor(), platform::uikit::ControlStateNormal);
    cancelButton_->addHandler(
        [weak](UIControl&, uint32_t) {
            if (auto self = weak.lock()) {
                self->hide();
            }
        },
        platform::uikit::ControlEventTouchUpInside);
    addSubview(cancelButton_);

    // Configured here but not yet added as a subview; p_textChanged inserts it once there is text
    // to search for.
    resultTableView_ = UITableView::create(b);
    // With the bar at 30 and 44 high this is 89. The table fills the panel, so the inset starts
    // the rows below the bar while still letting them scroll behind it.
    double top = bar.origin.y + bar.size.height + 15;
    resultTableView_->setContentInset({top, 0, 0, 0});
    resultTableView_->setScrollIndicatorInsets({top, 0, 0, 0});
    resultTableView_->setSeparatorStyle(platform::uikit::TableViewCellSeparatorStyle::None);
    resultTableView_->setBackgroundView(UIImageView::withImage(UIImage::named("background")));
    resultTableView_->setBackgroundColor(UIColor::clearColor());
    resultTableView_->registerClassForCellReuseIdentifier<CVXPopSearchViewCell>(
        CVXPopSearchViewCell::kReuseIdentifier);
    resultTableView_->setRowHeight(CVXPopSearchViewCell::kRowHeight);
    auto self = std::static_pointer_cast<CVXPopSearchView>(ptr());
    resultTableView_->setDataSource(self);
    resultTableView_->setDelegate(self);
}

void CVXPopSearchView::setReminder(const std::string& text) {
    searchTextField_->setPlaceholder(text);
    searchTextField_->setPlaceholderColor(UIColor::grayColor());
}

// Does nothing without a key window: the panel is not added and no notice is observed.
void CVXPopSearchView::show() {
    UIWindow* window = UIWindow::keyWindow();
    if (!window) {
        return;
    }
    // Added before the subview, so the fade covers the change that follows.
    window->layer().addAnimation({"fade", "", kFadeDuration, "easeIn"}, "transition");
    window->addSubview(ptr());
    // Showing again while already shown must not leave two observations of one notice.
    observers_.removeAll();
    std::weak_ptr<CVXPopSearchView> weak = std::static_pointer_cast<CVXPopSearchView>(ptr());
    for (const char* name : {kCVXHideAllMaskViews, kHideSearch}) {
        observers_.observe(name, [weak](const auto&) {
            // Posted from any thread; the panel is touched on the main queue only.
            platform::dispatch::mainQueue()->async([weak] {
                if (auto self = weak.lock()) {
                    self->hide();
                }
            });
        });
    }
    p_resetSearch();
    searchTextField_->becomeFirstResponder();
}

// May be called when the panel is not on screen: the fade, keyboard and removal steps are skipped
// and just the observations are dropped. The text and results stay until the next show resets
// them.
void CVXPopSearchView::hide() {
    if (window()) {
        if (UIWindow* key = UIWindow::keyWindow()) {
            key->layer().addAnimation({"fade", "", kFadeDuration, "easeOut"}, "transition");
        }
        if (searchTextField_->isFirstResponder()) {
            searchTextField_->resignFirstResponder();
        }
        removeFromSuperview();
    }
    observers_.removeAll();
}

void CVXPopSearchView::p_resetSearch() {
    searchTextField_->setText("");
    filterKeyword_.clear();
    // Emptied, sections kept: a fresh store with the same sections.
    auto emptied = std::make_shared<CVXPopSearchResults>(*filteredObjects_);
    emptied->removeAllObjects();
    filteredObjects_ = std::move(emptied);
    // Reloaded after the swap and before the table is taken out, so the table no longer counts
    // rows of the old store.
    resultTableView_->reloadData();
    if (isShowingResults()) {
        resultTableView_->removeFromSuperview();
    }
}

void CVXPopSearchView::p_textChanged() {
    std::string text = searchTextField_->text();
    if (!text.empty() && !isShowingResults()) {
        // Directly above the backdrop, which puts the rows below the search bar and the cancel
        // button in the view order.
        insertSubviewAbove(resultTableView_, backgroundImageView_.get());
    }
    if (text.empty()) {
        p_resetSearch();
    }
    // Each change adds one, clearing the field included, and its delayed step takes one away.
    // Clearing thus also holds back a search typed just before it.
    pendingSearchRequest_.fetch_add(1);
    std::weak_ptr<CVXPopSearchView> weak = std::static_pointer_cast<CVXPopSearchView>(ptr());
    auto delay = std::chrono::duration_cast<platform::dispatch::Duration>(
        std::chrono::duration<double>(kSearchDelay));
    platform::dispatch::mainQueue()->after(delay, [weak, text] {
        if (auto self = weak.lock()) {
            self->p_searchStep(text);
        }
    });
}

void CVXPopSearchView::p_searchStep(const std::string& text) {
    // Searches when the last pending step runs: typing "a" and then "ab" within the delay brings
    // the count to 2, the step for "a" leaves 1 and returns, and the step for "ab" leaves 0 and
    // searches. The count must go down before the empty text is rejected, or later searches would
    // stay blocked.
    int32_t left = pendingSearchRequest_.fetch_sub(1) - 1;
    if (text.empty() || left >= 1) {
        return;
    }
    filterKeyword_ = text;
    p_startSearch(text);
}

void CVXPopSearchView::p_startSearch(const std::string& keyword) {
    std::weak_ptr<CVXPopSearchView> weak = std::static_pointer_cast<CVXPopSearchView>(ptr());
    std::weak_ptr<CVXPopSearchViewDataSource> source = dataSource_;
    // Shared with the block, so the section order outlives the panel if it goes away during a
    // search.
    auto state = searchState_;
    searchQueue_->async([weak, source, state, keyword] {
        // Held strongly for the whole search, so the data source cannot vanish between two of its
        // sections. Its methods are called on the search queue, not the main queue.
        auto dataSource = source.lock();
        // With no data source or no sections, results stays null and the main queue block leaves
        // the panel's current results as they are.
        long count = dataSource ? dataSource->numberOfSectionsInPopSearchView() : 0;
        std::shared_ptr<CVXPopSearchResults> results;
        if (count > 0) {
            results = std::make_shared<CVXPopSearchResults>();
            // Known sections go in first, even with no items, so a section keeps its index between
            // searches. If the first search finds just "B" and the next finds "A" and "B", the
            // order stays B, A.
            for (const auto& title : state->sectionOrder) {
                results->addObjects({}, title);
            }
            for (long i = 0; i < count; ++i) {
                auto items = dataSource->popSearchViewFilterWithKeyword(keyword, i);
                if (items.empty()) {
                    continue;
                }
                std::string title = dataSource->popSearchViewTitleForSection(i);
                // Records a title the first time it yields items. Source sections that share a
                // title end up in one section of the store.
                if (results->sectionIndexForSection(title) == CVXPopSearchResults::kNotFound) {
                    state->sectionOrder.push_back(title);
                }
                results->addObjects(items, title);
            }
            // Sorted before the hand-over, so the main queue receives a finished store and does no
            // sorting.
            sortResults(*results, keyword);
        }
        // The host is let go on the main queue, where its screens live.
        platform::dispatch::mainQueue()->async(
            [weak, keyword, count, results, dataSource = std::move(dataSource)] {
                auto self = weak.lock();
                // A search for a keyword the field no longer holds is stale.
                if (!self || !results || self->searchTextField_->text() != keyword) {
                    return;
                }
                self->filteredObjects_ = results;
                // The number of sections the source reported, not the number in the store; the
                // header height depends on it.
                self->reportedSections_ = count;
                if (self->isShowingResults()) {
                    self->resultTableView_->reloadData();
                }
            });
    });
}

// ---- Table ----

int CVXPopSearchView::numberOfSectionsInTableView(UITableView&) {
    return int(filteredObjects_->sectionCount());
}

int CVXPopSearchView::tableViewNumberOfRowsInSection(UITableView&, int section) {
    return int(filteredObjects_->numberOfObjectsInSectionIndex(size_t(section)));
}

std::shared_ptr<UITableViewCell> CVXPopSearchView::tableViewCellForRowAtIndexPath(
    UITableView& table, const IndexPath& ip) {
    auto cell = std::dynamic_pointer_cast<CVXPopSearchViewCell>(
        table.dequeueReusableCellWithIdentifier(CVXPopSearchViewCell::kReuseIdentifier));
    auto item = filteredObjects_->objectAtSectionIndex(size_t(ip.section), size_t(ip.row));
    // Guards both a position the store does not have and an empty item; in either case the cell is
    // returned without being configured.
    if (cell && item && *item) {
        // The width must be set first, since configureForItem derives its label widths from the
        // cell's bounds.
        cell->setFrame({0, 0, table.bounds().size.width, CVXPopSearchViewCell::kRowHeight});
        cell->configureForItem(**item, filterKeyword_);
    }
    return cell;
}

double CVXPopSearchView::tableViewHeightForHeaderInSection(UITableView&, int section) {
    // A source with a single section gets no headers. With two or more, a section that is kept but
    // currently empty takes no height either.
    if (reportedSections_ < 2) {
        return 0;
    }
    return filteredObjects_->numberOfObjectsInSectionIndex(size_t(section)) > 0 ? 20 : 0;
}

std::shared_ptr<UIView> CVXPopSearchView::tableViewViewForHeaderInSection(UITableView& table,
                                                                          int section) {
    // Asks the height method instead of repeating its conditions, so the view and the height
    // cannot disagree.
    if (tableViewHeightForHeaderInSection(table, section) <= 0) {
        return nullptr;
    }
    // On a 320-point table this is 300, so the title and the line, both starting at 15, end at
    // 315.
    double width = table.bounds().size.width - 20;
    auto header = UIView::create({0, 0, width, 20});
    header->setBackgroundColor(UIColor::clearColor());
    auto title = UILabel::create({15, 0, width, 20});
    title->setText(filteredObjects_->sectionFromSectionIndex(size_t(section)).value_or(""));
    title->setFont(UIFont::boldSystemFontOfSize(12.5));
    title->setTextColor(UIColor::white(1, 0.7));
    header->addSubview(title);
    auto line = UIView::create({15, 19, width, 0.5});
    line->setBackgroundColor(UIColor::white(1, 0.3));
    header->addSubview(line);
    return header;
}

void CVXPopSearchView::tableViewDidSelectRowAtIndexPath(UITableView&, const IndexPath& ip) {
    auto item = filteredObjects_->objectAtSectionIndex(size_t(ip.section), size_t(ip.row));
    if (!item) {
        return;
    }
    // Held here: the delegate may end the panel's host.
    auto keep = std::static_pointer_cast<CVXPopSearchView>(ptr());
    if (auto delegate = delegate_.lock()) {
        // The section is its index in the filtered store, which follows the order titles were
        // first found and can differ from the data source's own numbering.
        delegate->popSearchViewDidSelectItem(*this, *item, size_t(ip.section));
    }
    // Comes after the delegate call, so the panel is still in place while the choice is handled,
    // and it closes even without a delegate.
    hide();
}

// Scrolling the results puts the keyboard away to make room; the text and the results stay as they
// are.
void CVXPopSearchView::scrollViewWillBeginDragging(platform::uikit::ScrollView&) {
    if (searchTextField_->isFirstResponder()) {
        searchTextField_->resignFirstResponder();
    }
}
