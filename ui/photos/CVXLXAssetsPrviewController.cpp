/*
 * Shows an album's photos as pages of a sideways scroll view, with a bar above for going back and
 * marking, and one below for sending. The select button's tag holds the current page: setup and
 * scrolling write it, and marking reads it back. Each change of page also refreshes the mark from
 * the shared manager and rebuilds the small set of live page views. The manager and the starting
 * index must be set before the view loads, because the page count and first offset are worked out
 * then. Sending is left to the delegate.
 */
#include "ui/photos/CVXLXAssetsPrviewController.h"

#include <cmath>

#include "platform/graphics/Font.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"
#include "ui/photos/LXScreenParts.h"

using namespace platform::uikit;
using platform::graphics::Font;
using platform::graphics::Image;

namespace {

Size screenSize() {
    Rect b = Screen::mainScreen().bounds();
    return {static_cast<float>(b.width()), static_cast<float>(b.height())};
}

}  // namespace

// ---- a page

std::shared_ptr<AssetsPrviewCell> AssetsPrviewCell::create(const Rect& frame) {
    // Creation has two steps because p_setupView calls shared_from_this, which works only once a
    // shared_ptr owns the cell, not in the constructor.
    auto cell = std::make_shared<AssetsPrviewCell>(frame);
    cell->p_setupView();
    return cell;
}

AssetsPrviewCell::AssetsPrviewCell(const Rect& frame) : View(frame) {
    setBackgroundColor(Color::clearColor());
}

void AssetsPrviewCell::p_setupView() {
    const Size s = screenSize();
    scroll_ = std::make_shared<ScrollView>(Rect{0, 0, s.width, s.height});
    // Content the size of the screen leaves nothing to pan at 1x, so sideways drags are free for
    // the pager. Paging stays off so that a zoomed photo can stop anywhere.
    scroll_->setContentSize(s);
    scroll_->setBackgroundColor(Color::clearColor());
    scroll_->setShowsHorizontalScrollIndicator(false);
    scroll_->setShowsVerticalScrollIndicator(false);
    scroll_->setMaximumZoomScale(2.0);
    scroll_->setMinimumZoomScale(1.0);
    scroll_->setPagingEnabled(false);
    scroll_->setDelegate(std::static_pointer_cast<AssetsPrviewCell>(shared_from_this()));
    addSubview(scroll_);
    image_ = ImageView::create(scroll_->bounds());
    image_->setContentMode(ContentMode::ScaleAspectFit);
    image_->setBackgroundColor(Color::clearColor());
    scroll_->addSubview(image_);
}

void AssetsPrviewCell::configureImage(std::shared_ptr<Image> image) {
    image_->setImage(std::move(image));
    // Each new picture starts unzoomed, whatever zoom the last one was left at.
    scroll_->setZoomScale(1.0);
}

// Also runs on every zoom step. Where the content is smaller than the page, half the gap is added:
// a page 480 high with content 300 high gives dy = 90, so the centre is at 150 + 90 = 240, the
// middle of the page. Where the content is larger, the offset is 0 and the photo sits at the
// content's own centre.
void AssetsPrviewCell::scrollViewDidScroll(ScrollView& s) {
    const Size b = s.bounds().size, c = s.contentSize();
    const double dx = b.width > c.width ? (b.width - c.width) / 2 : 0;
    const double dy = b.height > c.height ? (b.height - c.height) / 2 : 0;
    image_->setCenter({c.width / 2 + dx, c.height / 2 + dy});
}

// ---- the preview

void CVXLXAssetsPrviewController::viewDidLoad() {
    ViewController::viewDidLoad();
    // The views come first, since p_setupData writes to the select button and the pager.
    p_setupView();
    p_setupData(index_);
}

void CVXLXAssetsPrviewController::p_setupView() {
    const Size s = screenSize();
    const double w = s.width, h = s.height;
    View& root = *view();
    root.setBackgroundColor(Color::blackColor());
    auto self = std::static_pointer_cast<CVXLXAssetsPrviewController>(shared_from_this());
    // The controller owns its buttons, so their actions get a weak reference; a strong one kept in
    // a button would form a cycle and neither would be freed.
    std::weak_ptr<CVXLXAssetsPrviewController> weak = self;

    pager_ = std::make_shared<ScrollView>(Rect{0, 0, w, h});
    pager_->setBackgroundColor(Color::blackColor());
    pager_->setShowsHorizontalScrollIndicator(false);
    pager_->setShowsVerticalScrollIndicator(false);
    pager_->setPagingEnabled(true);
    // One screen width per photo: 3 photos at 320 give 960. It is set only here, so photos added
    // to the manager later would not widen the pager.
    pager_->setContentSize({w * static_cast<double>(count()), h});
    pager_->setDelegate(std::weak_ptr<ScrollViewDelegate>(self));
    root.addSubview(pager_);

    auto button = [weak](const Rect& frame, void (CVXLXAssetsPrviewController::*action)()) {
        auto b = LXButtonCalling(weak, frame, action);
        b->setBackgroundColor(Color::clearColor());
        return b;
    };

    // Both bars are added to the root after the pager, so they lie over the photos.
    auto top = View::create({0, 0, w, 40});
    top->setBackgroundColor(Color::white(0, 0.9));
    back_ = button({0, 0, 60, 40}, &CVXLXAssetsPrviewController::buttonBackTouchedAction);
    back_->setImage(Image::named("phonebook_back"), ControlStateNormal);
    top->addSubview(back_);
    select_ = button({w - 60, 0, 60, 40}, &CVXLXAssetsPrviewController::buttonSelectTouchedAction);
    select_->setImage(Image::named("photo_preview_select0"), ControlStateNormal);
    select_->setImage(Image::named("photo_preview_select1"), ControlStateSelected);
    top->addSubview(select_);
    root.addSubview(top);

    auto bottom = View::create({0, h - 75, w, 75});
    bottom->setBackgroundColor(Color::white(0, 0.9));
    send_ = button({w - 70, 0, 60, 75}, &CVXLXAssetsPrviewController::buttonSendTouchedAction);
    send_->setTitle("发送", ControlStateNormal);
    send_->setTitleColor(Color::whiteColor(), ControlStateNormal);
    send_->setTitleColor(Color::white(0.6f), ControlStateDisabled);
    bottom->addSubview(send_);
    root.addSubview(bottom);
}

void CVXLXAssetsPrviewController::p_setupData(size_t index) {
    const size_t n = count();
    // Handled first because n - 1 would wrap round to a huge value for an empty album, and there
    // is no photo to index.
    if (n == 0) {
        select_->setSelected(false);
        return;
    }
    // An index past the end opens the last photo: index 9 of 4 photos gives page 3.
    const size_t page = std::min(index, n - 1);
    select_->setTag(static_cast<int64_t>(page));
    select_->setSelected(manager_->isAssetSelected(manager_->fetchedAssets()[page]));
    pager_->setContentOffset({pager_->bounds().width() * static_cast<double>(page), 0});
    // Called directly, so the first pages do not depend on a scroll event arriving.
    p_showPagesAround(page);
}

// Hides the navigation and status bars for the full-screen view; viewWillDisappear shows both
// again, and the two must stay paired. The send button is refreshed here because the selection is
// shared with the grid and may have changed while the preview was off screen.
void CVXLXAssetsPrviewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    if (auto* nav = navigationController()) {
        nav->setNavigationBarHidden(true);
    }
    Application::sharedApplication().setStatusBarHidden(true);
    p_updateSendButton();
}

void CVXLXAssetsPrviewController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    if (auto* nav = navigationController()) {
        nav->setNavigationBarHidden(false);
    }
    Application::sharedApplication().setStatusBarHidden(false);
}

void CVXLXAssetsPrviewController::p_updateSendButton() {
    // Nothing to send from an album with no photo shown.
    send_->setEnabled(manager_ && manager_->selectedCount() > 0 && count() > 0);
}

// Gives 0 before the view has loaded, when there is no button yet, and for a negative tag, which
// would otherwise turn into a huge index.
size_t CVXLXAssetsPrviewController::currentPage() const {
    return select_ ? static_cast<size_t>(std::max<int64_t>(0, select_->tag())) : 0;
}

// The pointer belongs to pages_ and lasts only until p_showPagesAround drops that page, so it
// should not be kept across scrolling.
AssetsPrviewCell* CVXLXAssetsPrviewController::pageAt(size_t index) const {
    auto it = pages_.find(index);
    return it == pages_.end() ? nullptr : it->second.get();
}

// Keeps the shown page and its neighbours, as the half-open range from first to last. Page 5 of 10
// gives 4 to 7, so 4, 5 and 6 exist; page 0 gives 0 and 1; page 9 gives 8 and 9. The test for page
// 0 avoids wrapping below zero.
void CVXLXAssetsPrviewController::p_showPagesAround(size_t page) {
    const size_t n = count();
    const double w = pager_->bounds().width(), h = pager_->bounds().height();
    const size_t first = page > 0 ? page - 1 : 0, last = std::min(n, page + 2);
    for (auto it = pages_.begin(); it != pages_.end();) {
        if (it->first < first || it->first >= last) {
            // The pager holds the view as well, so erasing it from the map alone would leave it on
            // screen. erase returns the next valid iterator, which is why the loop does not
            // advance by itself.
            it->second->removeFromSuperview();
            it = pages_.erase(it);
        } else {
            ++it;
        }
    }
    for (size_t i = first; i < last; ++i) {
        // Pages already built are kept with their zoom. This runs at every scroll event, so a move
        // within one page creates nothing.
        if (pages_.count(i)) {
            continue;
        }
        auto cell = AssetsPrviewCell::create({w * static_cast<double>(i), 0, w, h});
        cell->configureImage(manager_->fetchedAssets()[i]->fullScreenImage());
        pager_->addSubview(cell);
        pages_[i] = cell;
    }
}

void CVXLXAssetsPrviewController::scrollViewDidScroll(ScrollView& scroll) {
    const size_t n = count();
    const double w = scroll.bounds().width();
    if (n == 0 || w <= 0) {
        return;
    }
    // Rounds to the nearest page, so the mark changes once half a page has passed: at width 320,
    // offset 470 gives 630 / 320, page 1, and offset 500 gives 660 / 320, page 2. The clamp covers
    // pulling past either end, and comes before the cast because converting a negative double to
    // size_t is undefined.
    double p = std::trunc((scroll.contentOffset().x + w / 2) / w);
    p = std::clamp(p, 0.0, static_cast<double>(n - 1));
    const auto page = static_cast<size_t>(p);
    select_->setTag(static_cast<int64_t>(page));
    select_->setSelected(manager_->isAssetSelected(manager_->fetchedAssets()[page]));
    p_showPagesAround(page);
}

void CVXLXAssetsPrviewController::buttonBackTouchedAction() {
    if (auto* nav = navigationController()) {
        nav->popViewControllerAnimated(true);
    }
}

void CVXLXAssetsPrviewController::buttonSelectTouchedAction() {
    const size_t page = currentPage();
    // Covers an empty album and a missing manager too, since count() is 0 for both; the manager
    // can be dereferenced below.
    if (page >= count()) {
        return;
    }
    // The toggle gets the button's present state and may refuse; the button then keeps its state.
    // Only an accepted change flips the button and updates sending.
    if (!LXToggleMark(*this, *manager_, manager_->fetchedAssets()[page], select_->isSelected())) {
        return;
    }
    select_->setSelected(!select_->isSelected());
    p_updateSendButton();
}

// The enabled state is tested again so that a direct call follows the same rule as a tap. The
// preview does not close itself here; what follows is up to the delegate, and nothing happens if
// that has gone.
void CVXLXAssetsPrviewController::buttonSendTouchedAction() {
    if (!send_->isEnabled()) {
        return;
    }
    if (auto d = delegate_.lock()) {
        d->finishAssetsPrviewController(*this);
    }
}
