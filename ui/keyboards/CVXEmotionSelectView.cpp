/*
 * Builds and drives an emotion keyboard: a paged scroll view over a row of tabs, with two page
 * views that are moved and refilled as the user scrolls. Choosing a tab sets the page count and
 * `selectMode_`, then jumps to page 0; `p_fillPage` reads that mode to decide which emotions to
 * lay out. Scrolling swaps the front and back page views, so that the page in view is the front
 * one and the back one holds the neighbour coming in. A pick goes to the delegate first and then
 * to the head of the recent list, which is saved to a property list when a file path is available.
 */
#include "ui/keyboards/CVXEmotionSelectView.h"

#include <charconv>
#include <cmath>

#include "core/CorvexManager.h"
#include "modules/CVXFileManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FilePaths.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "ui/widgets/CVXEmotionProvider.h"
#include "ui/widgets/CVXViewExtensions.h"

namespace {

const UIColor kLine = UIColor::rgba(200 / 255.0, 200 / 255.0, 200 / 255.0);

// Without a file manager there is no path, and the recent list then lives only in memory.
std::optional<std::filesystem::path> accountRecentFile() {
    auto files = CorvexManager::sharedInstance()->fileManager();
    return files ? files->rawPathForIdentifier("RecentEmotions.plist") : std::nullopt;
}

// "kind:id" with a decimal id; nothing for any other text.
std::optional<std::pair<std::string, int>> parseEntry(std::string_view entry) {
    // "normal:12" gives {"normal", 12}, while ":5", "normal:" and "normal:1x" give nothing. The
    // kind itself is not checked here; `p_fillPage` does that.
    auto colon = entry.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return std::nullopt;
    }
    std::string_view digits = entry.substr(colon + 1);
    int id = -1;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    // `from_chars` stops at the first character that is not a digit, so the end check is what
    // rejects trailing text. It also accepts a minus sign, hence the test for negative ids; a
    // number too large for an int comes back as an error.
    if (ec != std::errc() || end != digits.data() + digits.size() || id < 0) {
        return std::nullopt;
    }
    return std::pair{std::string(entry.substr(0, colon)), id};
}

std::string entryFor(int id) {
    return "normal:" + std::to_string(id);
}

std::shared_ptr<UIButton> tabButton(const CGRect& frame, const std::string& title) {
    auto button = std::make_shared<UIButton>(frame);
    button->setTitle(title, UIControlState::ControlStateNormal);
    button->titleLabel().setFont(UIFont::systemFontOfSize(14));
    button->setTitleColor(UIColor::rgba(102 / 255.0, 102 / 255.0, 102 / 255.0),
                          UIControlState::ControlStateNormal);
    button->layer().setBorderWidth(0.5);
    button->layer().setBorderColor(kLine);
    return button;
}

}  // namespace

// All or nothing: a single entry that is not a string or does not parse discards the whole list,
// and so does a list of more than `kRecentLimit` entries.
std::vector<std::string> CVXEmotionSelectView::readRecentEmotions(
    const std::filesystem::path& file) {
    auto plist = platform::foundation::propertyListWithContentsOfFile(file);
    if (!plist || !plist->isList() || plist->asList().size() > kRecentLimit) {
        return {};
    }
    std::vector<std::string> out;
    for (const auto& item : plist->asList()) {
        if (!item.isString() || !parseEntry(item.toString())) {
            return {};
        }
        out.push_back(item.toString());
    }
    return out;
}

// Returns null when there is no parent view. The building is done here and not in the constructor
// because `p_build` calls `ptr()`, which needs the view to be owned by a shared pointer already.
// Both emotion lists must be loaded before `selectNormalTab`, which counts and fills pages from
// them.
std::shared_ptr<CVXEmotionSelectView> CVXEmotionSelectView::initWithSuperView(
    const std::shared_ptr<UIView>& superView, std::optional<std::filesystem::path> recentFile) {
    if (!superView) {
        return nullptr;
    }
    const CGRect parent = superView->frame();
    auto view = std::make_shared<CVXEmotionSelectView>(
        CGRectMake(0, parent.maxY(), parent.size.width, kHeight));
    view->superView_ = superView;
    view->recentFile_ = recentFile ? recentFile : accountRecentFile();
    if (view->recentFile_) {
        view->recentEmotions_ = readRecentEmotions(*view->recentFile_);
    }
    view->normalEmotions_ = CVXEmotionProvider::loadNormalEmotions();
    view->p_build(parent.size.width);
    superView->addSubview(view);
    view->selectNormalTab();
    return view;
}

CVXEmotionSelectView::CVXEmotionSelectView(const CGRect& frame) : UIView(frame) {}

// Lays out 170 points of scroll area and 37 of tabs, which add up to `kHeight`. The page views are
// 150 high, leaving the lowest 20 points of the scroll area to the page control, which is added
// later and so lies above it.
void CVXEmotionSelectView::p_build(double width) {
    scrollView_ = UIScrollView::create({0, 0, width, 170});
    scrollView_->setBackgroundColor(UIColor::whiteColor());
    scrollView_->layer().setBorderWidth(0.5);
    scrollView_->layer().setBorderColor(kLine);
    scrollView_->setPagingEnabled(true);
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setShowsVerticalScrollIndicator(false);
    scrollView_->setDelegate(std::static_pointer_cast<CVXEmotionSelectView>(ptr()));
    addSubview(scrollView_);

    pageControl_ = std::make_shared<UIPageControl>(CGRectMake(0, 150, width, 20));
    pageControl_->setCurrentPageIndicatorTintColor(
        UIColor::rgba(45 / 255.0, 175 / 255.0, 220 / 255.0));
    pageControl_->setPageIndicatorTintColor(UIColor::rgba(203 / 255.0, 203 / 255.0, 203 / 255.0));
    pageControl_->addHandler(
        [this](UIControl&, uint32_t) { p_jumpToPage(pageControl_->currentPage()); },
        UIControlEvents::ControlEventValueChanged);
    addSubview(pageControl_);

    backPageView_ = UIView::create({0, 0, width, 150});
    frontPageView_ = UIView::create({0, 0, width, 150});
    backPageView_->setBackgroundColor(std::nullopt);
    frontPageView_->setBackgroundColor(std::nullopt);
    scrollView_->addSubview(backPageView_);
    scrollView_->addSubview(frontPageView_);

    const double tab = width / 4;
    recentTabButton_ =
        tabButton({0, 170, tab, 37}, platform::foundation::localizedString("STR_RECENT_EMOTION"));
    recentTabButton_->addHandler([this](UIControl&, uint32_t) { selectRecentTab(); },
                                 UIControlEvents::ControlEventTouchDown);
    normalTabButton_ =
        tabButton({tab, 170, tab, 37}, platform::foundation::localizedString("STR_NORMAL_EMOTION"));
    normalTabButton_->addHandler([this](UIControl&, uint32_t) { selectNormalTab(); },
                                 UIControlEvents::ControlEventTouchDown);
    animationTabButton_ = tabButton({tab * 2, 170, tab, 37}, "");
    animationTabButton_->setTitle(std::nullopt, UIControlState::ControlStateNormal);
    sendTabButton_ =
        tabButton({tab * 3, 170, tab, 37}, platform::foundation::localizedString("STR_SEND"));
    sendTabButton_->setTitleColor(UIColor::whiteColor(), UIControlState::ControlStateNormal);
    sendTabButton_->setBackgroundColor(UIColor::rgba(45 / 255.0, 175 / 255.0, 218 / 255.0));
    sendTabButton_->addHandler(
        [this](UIControl&, uint32_t) {
            // The delegate is asked through `answers` before the call, as its operations are
            // optional; a delegate that has gone away is skipped as well.
            if (auto d = delegate(); d && d->answers("selectViewDidPressSend:")) {
                d->selectViewDidPressSend(*this);
            }
        },
        UIControlEvents::ControlEventTouchUpInside);
    for (const auto& button :
         {recentTabButton_, normalTabButton_, animationTabButton_, sendTabButton_}) {
        addSubview(button);
    }
}

// Resets the three content tabs before darkening the chosen one. The send button is left out so
// that it keeps its own blue background.
void CVXEmotionSelectView::p_markTab(UIButton& tab) {
    for (const auto& button : {recentTabButton_, normalTabButton_, animationTabButton_}) {
        button->setBackgroundColor(UIColor::rgba(245 / 255.0, 245 / 255.0, 245 / 255.0));
    }
    tab.setBackgroundColor(UIColor::rgba(220 / 255.0, 220 / 255.0, 220 / 255.0));
}

void CVXEmotionSelectView::selectNormalTab() {
    p_markTab(*normalTabButton_);
    const double width = scrollView_->frame().size.width;
    // Rounds up to whole pages: 45 emotions give (45 + 19) / 20 = 3. No emotions give 0 pages.
    const int pages = static_cast<int>((normalEmotions_.size() + kPageSize - 1) / kPageSize);
    scrollView_->setContentSize({pages * width, scrollView_->frame().size.height});
    pageControl_->setNumberOfPages(pages);
    // Must be set before the jump, because the page is filled according to this mode.
    selectMode_ = 1;
    p_jumpToPage(0);
}

void CVXEmotionSelectView::selectRecentTab() {
    p_markTab(*recentTabButton_);
    // The recent emotions fit on one page, so the content is exactly as large as the visible area
    // and the page control is given no dots.
    scrollView_->setContentSize(scrollView_->frame().size);
    pageControl_->setNumberOfPages(0);
    selectMode_ = 0;
    p_jumpToPage(0);
}

// Refills the front page view even if it already stands at this page: after a tab change page 0
// still holds the other tab's buttons.
void CVXEmotionSelectView::p_jumpToPage(int page) {
    const double x = page * scrollView_->frame().size.width;
    scrollView_->setContentOffset({x, 0});
    p_fillPage(*frontPageView_, page);
    CGRect f = frontPageView_->frame();
    f.origin.x = x;
    frontPageView_->setFrame(f);
}

// Returns null for an id that has no token, and callers leave that cell blank. The handler keeps
// its own copies of the id and token, so it does not depend on the map entry.
std::shared_ptr<UIButton> CVXEmotionSelectView::p_emotionButton(int id) {
    auto token = normalEmotions_.find(id);
    if (token == normalEmotions_.end()) {
        return nullptr;
    }
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    button->setTag(id);
    button->setImage(CVXEmotionProvider::sharedProvider()->imageForEmotionId(id),
                     UIControlState::ControlStateNormal);
    std::string text = token->second;
    button->addHandler([this, id, text](UIControl&, uint32_t) { p_pick(id, text); },
                       UIControlEvents::ControlEventTouchUpInside);
    return button;
}

// Replaces whatever the page view held with the cells of `page`. Cells form a grid of 7 by 3: cell
// 9 sits in column 2 of row 1, and in a view 350 by 150 that is x = 100, y = 50. Of the 21 cells,
// 20 are for emotions and the last is the delete key.
void CVXEmotionSelectView::p_fillPage(UIView& pageView, int page) {
    while (!pageView.subviews().empty()) {
        pageView.subviews().back()->removeFromSuperview();
    }
    // An unknown mode or a negative page leaves the view empty, without even a delete key.
    if (selectMode_ > 1 || page < 0) {
        return;
    }
    const double cellWidth = pageView.frame().size.width / 7;
    const double cellHeight = pageView.frame().size.height / 3;
    auto cellFrame = [&](size_t i) {
        return CGRect{double(i % 7) * cellWidth, double(i / 7) * cellHeight, cellWidth, cellHeight};
    };
    if (selectMode_ == 1) {
        // Pages are cut by id, not by position in the map: page 1 covers ids 20 to 39. The ids are
        // therefore expected to run from 0 without gaps; a missing one leaves a hole, and one at
        // or above the map's size is not shown. With 45 emotions, page 2 runs from 40 up to, but
        // not including, 45.
        const size_t first = size_t(page) * kPageSize;
        const size_t end = std::min(first + kPageSize, normalEmotions_.size());
        for (size_t id = first; id < end; ++id) {
            if (auto button = p_emotionButton(static_cast<int>(id))) {
                button->setFrame(cellFrame(id - first));
                pageView.addSubview(button);
            }
        }
    } else {
        for (size_t i = 0; i < recentEmotions_.size() && i < kRecentLimit; ++i) {
            auto entry = parseEntry(recentEmotions_[i]);
            // Entries of another kind are valid in the file but have no button here. The frame
            // below uses the list index, so a skipped entry leaves its cell empty instead of
            // shifting the later ones.
            if (!entry || entry->first != "normal") {
                continue;
            }
            if (auto button = p_emotionButton(entry->second)) {
                button->setFrame(cellFrame(i));
                pageView.addSubview(button);
            }
        }
    }
    auto remove = UIButton::buttonWithType(UIButtonType::Custom);
    // Static, so the two images are looked up at the first fill and shared by all later ones.
    static const auto key = UIImage::named("emotion-del");
    static const auto pressed = UIImage::named("emotion-del-selected");
    remove->setImage(key, UIControlState::ControlStateNormal);
    remove->setImage(pressed, UIControlState::ControlStateHighlighted);
    // Index 20 is the last cell, column 6 of row 2, so the key stays in the same corner even on a
    // page that is only partly filled.
    remove->setFrame(cellFrame(20));
    remove->addHandler(
        [this](UIControl&, uint32_t) {
            if (auto d = delegate(); d && d->answers("selectViewDidPressDelete:")) {
                d->selectViewDidPressDelete(*this);
            }
        },
        UIControlEvents::ControlEventTouchUpInside);
    pageView.addSubview(remove);
}

// The recent page is not rebuilt after a pick, so its buttons do not move under the user's finger;
// the new order appears the next time that page is filled.
void CVXEmotionSelectView::p_pick(int id, const std::string& token) {
    if (auto d = delegate(); d && d->answers("selectView:didSelectEmotion:")) {
        d->selectViewDidSelectEmotion(*this, token);
    }
    p_saveRecent(id);
}

// Moves the entry to the front without duplicates: picking 9 with 5, 7, 9 stored gives 9, 5, 7. A
// new entry on a full list pushes the oldest one off the end. The list in memory is updated before
// the file is tried.
void CVXEmotionSelectView::p_saveRecent(int id) {
    const std::string entry = entryFor(id);
    auto same = std::find(recentEmotions_.begin(), recentEmotions_.end(), entry);
    if (same != recentEmotions_.end()) {
        recentEmotions_.erase(same);
    }
    recentEmotions_.insert(recentEmotions_.begin(), entry);
    while (recentEmotions_.size() > kRecentLimit) {
        recentEmotions_.pop_back();
    }
    if (!recentFile_) {
        return;
    }
    CVXValue::List list(recentEmotions_.begin(), recentEmotions_.end());
    if (auto xml = platform::foundation::propertyListXML(CVXValue(std::move(list)))) {
        // A failed write leaves the list in memory in force for this keyboard.
        std::error_code error;
        (void)platform::foundation::writeFileAtomically(*recentFile_, *xml, error);
    }
}

// Keeps the two page views under the visible area while the user drags. With a width of 320, x =
// 400 rounds to page 1, which becomes the front page, and page 2 is prepared at 640 as its
// neighbour.
void CVXEmotionSelectView::scrollViewDidScroll(UIScrollView& scrollView) {
    const double x = scrollView.contentOffset().x;
    const double w = scrollView.frame().size.width;
    // Guards the division below while the scroll view has no width.
    if (w <= 0) {
        return;
    }
    const int n = static_cast<int>(std::round(x / w));
    pageControl_->setCurrentPage(n);
    // Beyond either end, as when the view bounces, there is no page to prepare. This check also
    // keeps `neighbour` below within the existing pages.
    if (x < 0 || x > scrollView.contentSize().width - w) {
        return;
    }
    // Once the drag passes the halfway point, the back view usually stands at page n already, so
    // swapping the two pointers makes it the front page without rebuilding any buttons. Comparing
    // doubles exactly works because the origins are set from the same product of page number and
    // width.
    if (frontPageView_->frame().origin.x != n * w) {
        std::swap(frontPageView_, backPageView_);
    }
    // A jump of more than half a page (the page control, a wheel) lands
    // where neither page view stands: the page comes into view at once.
    if (frontPageView_->frame().origin.x != n * w) {
        CGRect f = frontPageView_->frame();
        frontPageView_->setFrame({n * w, 0, f.size.width, f.size.height});
        p_fillPage(*frontPageView_, n);
    }
    // Exactly on a page, no neighbour is visible and none is built.
    if (x == n * w) {
        return;
    }
    // The neighbour lies on the side the offset leans to: x = 500 at width 320 rounds to page 2 at
    // 640, and since 500 is less than that, page 1 is needed.
    const int neighbour = x < n * w ? n - 1 : n + 1;
    const double at = neighbour * w;
    // This runs at each scroll step, so a neighbour already in place is left alone instead of
    // being refilled throughout the drag.
    if (backPageView_->frame().origin.x == at) {
        return;
    }
    backPageView_->setFrame(
        {at, 0, backPageView_->frame().size.width, backPageView_->frame().size.height});
    p_fillPage(*backPageView_, neighbour);
}

// Gives the resting place for either state. In a parent 640 high the shown frame starts at 640 -
// 207 = 433; the hidden one starts at the parent's lower edge and takes on its current width. When
// the parent is gone, the present frame is returned, so the view stays where it is.
CGRect CVXEmotionSelectView::p_targetFrame(bool shown) const {
    auto parent = superView_.lock();
    if (!parent) {
        return frame();
    }
    const CGRect f = frame();
    return shown
               ? CGRect{0, parent->frame().size.height - f.size.height, f.size.width, f.size.height}
               : CGRect{0, parent->frame().maxY(), parent->frame().size.width, f.size.height};
}

void CVXEmotionSelectView::show() {
    setFrame(p_targetFrame(true));
}

void CVXEmotionSelectView::hide() {
    setFrame(p_targetFrame(false));
}

// Shares its target with `show` and `hide`, so the animated and the immediate way end at the same
// frame.
void CVXEmotionSelectView::p_moveWithKeyboardNotification(bool shown) {
    c_moveWithKeyboardNotification(*this, p_targetFrame(shown));
}

void CVXEmotionSelectView::showWithKeyboardNotification() {
    p_moveWithKeyboardNotification(true);
}

void CVXEmotionSelectView::hideWithKeyboardNotification() {
    p_moveWithKeyboardNotification(false);
}
