/*
 * Builds the three-page call screen in code and drives it from button handlers, table callbacks,
 * scrolling and events. viewDidLoad resolves the managers, creates the views and queues the first
 * friends rebuild; the other methods mostly dereference those views, so they need a loaded screen.
 * Friend events lead to p_rebuildFriends, which replaces the grouped data and reloads its table in
 * one main-queue block. The call key and both tables end in p_call, which probes the network on a
 * background queue and comes back to the main queue for p_present. Tables and keys are told apart
 * by tag, and standAlone_ selects the opening page, the presenter and the moments that clear
 * missed calls.
 */
#include "ui/chat/calls/CVXCallScreenBase.h"

#include <cmath>

#include "core/CVXEvents.h"
#include "core/CVXFoundationEX.h"
#include "core/CorvexManager.h"
#include "modules/friends/CVXFriendManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/graphics/Image.h"
#include "platform/uikit/LongPressGestureRecognizer.h"
#include "ui/chat/calls/CVXCallTableViewCell.h"
#include "ui/shell/CVXCallScreen.h"
#include "ui/shell/CVXCheckNetwork.h"
#include "ui/widgets/CVXViewExtensions.h"

using platform::graphics::Image;
using platform::uikit::ControlEventTouchUpInside;
using platform::uikit::ControlStateNormal;
using platform::uikit::ControlStateSelected;
using platform::uikit::IndexPath;

namespace {

constexpr double kTopY = 64;
constexpr double kTabBarHeight = 49;
constexpr double kHeaderHeight = 20;
constexpr double kKeySize = 60;
const UIColor kAccent = UIColor::rgba(8 / 255.0, 160 / 255.0, 222 / 255.0);

// The page width comes from here in both directions: p_showPage multiplies by it and
// scrollViewDidScroll divides by it, so the two must keep using the same source.
CGRect screenBounds() {
    return UIScreen::mainScreen().bounds();
}

const char* const kTitles[] = {"最近通话", "好友", "拨号"};
// Indexed by a key's tag minus TagKeyZero, so tag 310 gives "*" and 311 gives "#". The same
// strings are the key captions and the text a key types; reordering them changes what is dialled.
const char* const kKeyTitles[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "*", "#"};

}  // namespace

CVXCallScreenBase::CVXCallScreenBase(bool standAlone) : standAlone_(standAlone) {}

// The handlers in events_ hold weak pointers, so cancelling here is about ending the subscriptions
// before the members go, not about breaking an ownership cycle.
CVXCallScreenBase::~CVXCallScreenBase() {
    events_.cancel();
}

// The screen must already be owned by a shared_ptr, because the steps below call shared_from_this.
// Providers, friend source and probe have to be set before this runs; a value set earlier is kept
// and only an empty one gets its default.
void CVXCallScreenBase::viewDidLoad() {
    CVXViewController::viewDidLoad();
    // Subscribing may come before the views are built: an event merely queues a block on the main
    // queue, and the rebuild that touches the table runs after this method has returned.
    p_subscribleEvents();
    std::shared_ptr<CVXManagerProvider> modules =
        provider_ ? provider_ : CorvexManager::sharedInstance();
    // Without a provider both managers stay null. The screen still loads, with no history, a badge
    // of 0 and no calls.
    if (modules) {
        callManager_ = modules->managerForClass<CVXCallManager>();
        friendManager_ = modules->managerForClass<CVXFriendManager>();
    }
    // The default source captures the friend manager by value, so it has to be made after the
    // manager is resolved above. A null manager yields an empty list rather than a failure.
    if (!friendSource_) {
        friendSource_ = [friends = friendManager_] {
            return friends ? CVXCallFriendEntries(friends->friends())
                           : std::vector<CVXCallFriendEntry>{};
        };
    }
    // Any value returned by the check counts as reachable, whatever it holds; only an empty result
    // stops the call.
    if (!probe_) {
        probe_ = [] { return CVXNoWifiView::checkNetShow(2).has_value(); };
    }
    // The order is fixed: p_initView moves and styles views that p_buildScene creates, and the
    // index bar is added to the pager created there too.
    p_buildScene();
    p_initView();
    p_setupEdgeListview();
    // The pad has to be selected before the badge is loaded below. With the recent page selected
    // instead, p_reloadMissCallNumber would wipe the missed-call count as soon as the screen
    // opened.
    if (standAlone_) {
        p_showPage(2);
    }
    p_reloadTabelView();
    p_reloadMissCallNumber();
}

// ---- The scene ----

std::shared_ptr<UIButton> CVXCallScreenBase::p_key(const CGRect& frame, const std::string& title,
                                                   int64_t tag) {
    auto key = UIButton::buttonWithType(UIButtonType::Custom);
    key->setFrame(frame);
    key->setTag(tag);
    key->setTitle(title, ControlStateNormal);
    key->setTitleColor(UIColor::whiteColor(), ControlStateNormal);
    key->titleLabel().setFont(UIFont::systemFontOfSize(28));
    // A weak pointer, because the screen owns the key and the key owns its handler; a shared
    // pointer here would keep the screen alive for good.
    std::weak_ptr<CVXCallScreenBase> weak =
        std::static_pointer_cast<CVXCallScreenBase>(shared_from_this());
    key->addHandler(
        [weak](UIControl& sender, uint32_t) {
            if (auto self = weak.lock()) {
                self->dialButtonAction(static_cast<UIButton&>(sender));
            }
        },
        ControlEventTouchUpInside);
    return key;
}

// The layout of the screen (what a storyboard scene would hold): the top
// bar with three buttons, the pager with the two tables and the dial pad.
void CVXCallScreenBase::p_buildScene() {
    const CGRect screen = screenBounds();
    const double w = screen.size.width, h = screen.size.height;
    auto& root = *view();
    root.setFrame(screen);
    auto background = UIImageView::withImage(Image::named("background"));
    background->setFrame(screen);
    root.addSubview(background);
    std::weak_ptr<CVXCallScreenBase> weak =
        std::static_pointer_cast<CVXCallScreenBase>(shared_from_this());

    topView_ = UIView::create({0, kTopY, w, kTopBarHeight});
    topView_->setBackgroundColor(UIColor::rgba(0, 0, 0, 0.15));
    root.addSubview(topView_);
    // The loop index serves as page number, title index and tag offset at once: button 2 has tag
    // 102 and opens page 2. topSelectedButtonAction and buttonWithTag rely on these consecutive
    // tags.
    for (int i = 0; i < 3; ++i) {
        auto b = UIButton::buttonWithType(UIButtonType::Custom);
        b->setFrame({i * w / 3, 0, w / 3, kTopBarHeight});
        b->setTag(TagRecentButton + i);
        b->setTitle(kTitles[i], ControlStateNormal);
        b->setTitleColor(UIColor::rgba(1, 1, 1, 0.6), ControlStateNormal);
        b->setTitleColor(UIColor::whiteColor(), ControlStateSelected);
        b->titleLabel().setFont(UIFont::systemFontOfSize(15));
        b->addHandler(
            [weak](UIControl& sender, uint32_t) {
                if (auto self = weak.lock()) {
                    self->topSelectedButtonAction(static_cast<UIButton&>(sender));
                }
            },
            ControlEventTouchUpInside);
        topView_->addSubview(b);
        titleButtons_[i] = b;
    }

    const double pagerY = kTopY + kTopBarHeight;
    // The pager fills what is left below the top bar. On a screen 568 high it starts at 64 + 40 =
    // 104 and is 464 high stand-alone, or 415 when the 49 of the tab bar are taken off.
    const double pagerHeight = h - pagerY - (standAlone_ ? 0 : kTabBarHeight);
    bottomScrollView_ = UIScrollView::create({0, pagerY, w, pagerHeight});
    bottomScrollView_->setTag(TagPager);
    bottomScrollView_->setPagingEnabled(true);
    bottomScrollView_->setShowsHorizontalScrollIndicator(false);
    bottomScrollView_->setBackgroundColor(UIColor::clearColor());
    root.addSubview(bottomScrollView_);

    // Both tables are created at x 0 and share this object as data source and delegate, so the tag
    // is what every table callback uses to tell them apart. p_initView later moves the friends
    // table to its own page.
    auto table = [&](int64_t tag) {
        auto t = UITableView::create({0, 0, w, pagerHeight});
        t->setTag(tag);
        t->setBackgroundColor(UIColor::clearColor());
        t->setSeparatorStyle(platform::uikit::TableViewCellSeparatorStyle::None);
        t->registerClassForCellReuseIdentifier<CVXCallTableViewCell>(
            CVXCallTableViewCell::kReuseIdentifier);
        // The cast goes through the full class first: shared_from_this returns a pointer to a base
        // that is unrelated to the data source interface, and a static cast cannot go sideways
        // between the two.
        t->setDataSource(std::static_pointer_cast<platform::uikit::TableViewDataSource>(
            std::static_pointer_cast<CVXCallScreenBase>(shared_from_this())));
        t->setDelegate(std::static_pointer_cast<platform::uikit::TableViewDelegate>(
            std::static_pointer_cast<CVXCallScreenBase>(shared_from_this())));
        bottomScrollView_->addSubview(t);
        return t;
    };
    lateTableView_ = table(TagRecentTable);
    friendshipTableView_ = table(TagFriendsTable);

    // The pad sits in its own scroll view so that it can be scrolled where the page is shorter
    // than the keys. It gets no tag, and scrollViewDidScroll is therefore not concerned with it.
    numberScrollView_ = UIScrollView::create({0, 0, w, pagerHeight});
    numberScrollView_->setBackgroundColor(UIColor::clearColor());
    bottomScrollView_->addSubview(numberScrollView_);
    numberView_ = UIView::create({0, 0, w, 400});
    numberScrollView_->addSubview(numberView_);
    dialInputLabel_ = UILabel::create({20, 8, w - 40, 44});
    dialInputLabel_->setFont(UIFont::systemFontOfSize(30));
    dialInputLabel_->setTextColor(UIColor::whiteColor());
    dialInputLabel_->setTextAlignment(platform::graphics::TextAlignment::Center);
    // Cutting at the head keeps the digits typed last in view when the number is wider than the
    // label.
    dialInputLabel_->setLineBreakMode(platform::graphics::LineBreakMode::TruncateHead);
    numberView_->addSubview(dialInputLabel_);

    // Keys 1 to 9, then "*", 0, "#"; the call key below with the delete
    // key beside it.
    dialView_ = UIView::create({0, 60, w, 370});
    numberView_->addSubview(dialView_);
    const double gap = 86;
    // Column 1 is centred and its neighbours are 86 away. At a width of 320 the columns start at
    // 44, 130 and 216, and row 3 starts at 3 * 72 = 216.
    auto keyFrame = [&](int column, int row) {
        return CGRect{w / 2 + (column - 1) * gap - kKeySize / 2, row * 72.0, kKeySize, kKeySize};
    };
    // Position on the pad to key index. Position 10, the middle of the fourth row, maps to key 0,
    // while dialKeys_ itself stays in key order so that a tag leads straight to its button.
    const int order[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 11};
    dialKeys_.resize(12);
    for (int i = 0; i < 12; ++i) {
        int key = order[i];
        dialKeys_[key] = p_key(keyFrame(i % 3, i / 3), kKeyTitles[key], TagKeyZero + key);
        dialView_->addSubview(dialKeys_[key]);
    }
    // The call and delete keys are made by p_key as well and so share dialButtonAction, but they
    // stay out of dialKeys_: that vector must hold exactly the twelve typing keys for
    // buttonWithTag.
    makeCallButton_ = p_key(keyFrame(1, 4), "", TagCall);
    dialView_->addSubview(makeCallButton_);
    deleteButton_ = p_key(keyFrame(2, 4), "⌫", TagDelete);
    deleteButton_->titleLabel().setFont(UIFont::systemFontOfSize(24));
    dialView_->addSubview(deleteButton_);
    // A long press on the delete key clears the whole number.
    auto longPress = platform::uikit::LongPressGestureRecognizer::create();
    longPress->addHandler([weak](platform::uikit::GestureRecognizer& g) {
        auto self = weak.lock();
        // Acts on the start of the press only. The recognizer reports further states for the same
        // press, and those must not trigger the clearing again.
        if (self && g.state() == platform::uikit::GestureState::Began) {
            self->dialButtonLongAction();
        }
    });
    deleteButton_->addGestureRecognizer(longPress);
}

// Finishes what p_buildScene created: key borders, the side-by-side pages, the badge and the
// scrolling ranges. The pager's delegate is set last of all its settings, once the title buttons
// that its callback changes exist.
void CVXCallScreenBase::p_initView() {
    const CGRect screen = screenBounds();
    const double w = screen.size.width;
    for (const auto& key : dialKeys_) {
        c_setCornerRadiusForHeight(*key);
        key->layer().setBorderWidth(1);
        key->layer().setBorderColor(UIColor::rgba(1, 1, 1, 0.8));
    }
    c_setCornerRadiusForHeight(*makeCallButton_);
    if (auto image = Image::named("callmain_call1")) {
        makeCallButton_->setBackgroundImage(image->stretchableWithLeftCapWidth(26, 25),
                                            ControlStateNormal);
    }
    // The pages lie side by side: recent calls at 0, friends at one width, the pad at two. At 320
    // wide that is 0, 320 and 640, matching the offsets p_showPage scrolls to.
    CGRect friends = friendshipTableView_->frame();
    friends.origin.x = w;
    friendshipTableView_->setFrame(friends);
    CGRect pad = numberScrollView_->frame();
    pad.origin.x = 2 * w;
    numberScrollView_->setFrame(pad);
    CGRect number = numberView_->frame();
    // Raises the pad from its initial 400 to 432. The key area starts at 60 and is 370 high, so it
    // ends at 430 and would otherwise reach past its container.
    number.size.height = std::max(number.size.height, kPadMinimumHeight);
    numberView_->setFrame(number);

    missedCallNumber_ = CVXBadgeLabel::create({55, 5, 16, 16});
    missedCallNumber_->setBackgroundColor(UIColor::rgba(1.0, 80 / 255.0, 80 / 255.0));
    if (!standAlone_) {
        missedCallNumber_->setTag(TagBadge);
    }
    missedCallNumber_->setTextColor(UIColor::whiteColor());
    missedCallNumber_->setTextAlignment(platform::graphics::TextAlignment::Center);
    missedCallNumber_->setFont(UIFont::systemFontOfSize(13));
    c_setCornerRadiusForHeight(*missedCallNumber_);
    missedCallNumber_->setText("0");
    titleButtons_[0]->addSubview(missedCallNumber_);

    const CGSize pager = bottomScrollView_->frame().size;
    // Three widths across but just the pager's own height, so the pager moves sideways only and
    // leaves vertical scrolling to the views inside it.
    bottomScrollView_->setContentSize({3 * w, pager.height});
    bottomScrollView_->setDelegate(std::static_pointer_cast<UIScrollViewDelegate>(
        std::static_pointer_cast<CVXCallScreenBase>(shared_from_this())));
    // Uses the height set above. With 432 of content in a page 415 high, the last 17 points are
    // reached by scrolling.
    numberScrollView_->setContentSize({w, numberView_->frame().size.height});
}

void CVXCallScreenBase::p_setupEdgeListview() {
    const CGRect screen = screenBounds();
    const double w = screen.size.width, ratio = screen.size.height / 568;
    // Placed in the pager, not in the table, so the bar moves with the page but stays put while
    // the rows scroll. Its right edge is at 2 * w, the right edge of the friends page; height and
    // spacing are scaled from a screen 568 high.
    edgeListview_ = CVXEdgeListView::create({2 * w - 31, 0, 31, ratio * 455});
    edgeListview_->setEdgeSpace(ratio < 1 ? 0.01 : ratio * 3);
    edgeListview_->setDelegate(std::static_pointer_cast<CVXEdgeListViewDelegate>(
        std::static_pointer_cast<CVXCallScreenBase>(shared_from_this())));
    if (!standAlone_) {
        edgeListview_->setTag(TagEdgeList);
    }
    edgeListview_->setBackgroundColor(UIColor::clearColor());
    std::vector<std::string> titles;
    // 27 titles, A to Z and then "#". Each is handed back by edgeListView as text, so it has to
    // match the section names in friendsDataArray_ to scroll anywhere.
    for (char c = 'A'; c <= 'Z'; ++c) {
        titles.emplace_back(1, c);
    }
    titles.emplace_back("#");
    edgeListview_->sectionsTitles(titles);
    bottomScrollView_->addSubview(edgeListview_);
}

// ---- Events and the friends page ----

void CVXCallScreenBase::p_subscribleEvents() {
    using Self = CVXCallScreenBase;
    std::weak_ptr<Self> weak = std::static_pointer_cast<Self>(shared_from_this());
    // Whatever thread posts the event, the work is moved to the main queue and dropped if the
    // screen is gone. One handler serves both events, since either can change what the friend rows
    // show.
    auto rebuild = [weak](const std::string&, const CVXValue&) {
        CVXOnMainWhileAlive<Self>(weak, [](Self& self) { self.p_reloadTabelView(); });
    };
    events_.subscribe(CVXEvent::FriendChanged, rebuild);
    events_.subscribe(CVXEvent::DescriptorUpdated, rebuild);
}

void CVXCallScreenBase::p_reloadTabelView() {
    // Always after the main queue's current work.
    std::weak_ptr<CVXCallScreenBase> weak =
        std::static_pointer_cast<CVXCallScreenBase>(shared_from_this());
    // Each request queues its own block; bursts of events are not merged, and rebuildCount_ grows
    // by one for each block that runs while the screen lives.
    platform::dispatch::mainQueue()->async([weak] {
        if (auto self = weak.lock()) {
            self->p_rebuildFriends();
        }
    });
}

// Data and table change together in one main-queue step. Splitting them would let the table ask
// for sections and rows that the new grouping no longer has.
void CVXCallScreenBase::p_rebuildFriends() {
    friendsDataArray_ =
        CVXBuildCallFriends(friendSource_ ? friendSource_() : std::vector<CVXCallFriendEntry>{});
    friendshipTableView_->reloadData();
    ++rebuildCount_;
}

// ---- Pages, history and the badge ----

UIButton* CVXCallScreenBase::buttonWithTag(int64_t tag) const {
    if (tag >= TagRecentButton && tag <= TagPadButton) {
        return titleButtons_[size_t(tag - TagRecentButton)].get();
    }
    // The size check covers calls made before the scene is built, when dialKeys_ is still empty
    // and indexing it would be out of range. The title buttons need none, as their array exists
    // from the start with null entries.
    if (tag >= TagKeyZero && tag <= TagKeyHash && dialKeys_.size() == 12) {
        return dialKeys_[size_t(tag - TagKeyZero)].get();
    }
    if (tag == TagCall) {
        return makeCallButton_.get();
    }
    return tag == TagDelete ? deleteButton_.get() : nullptr;
}

int CVXCallScreenBase::selectedPage() const {
    for (int i = 0; i < 3; ++i) {
        if (titleButtons_[i] && titleButtons_[i]->isSelected()) {
            return i;
        }
    }
    return -1;
}

void CVXCallScreenBase::p_changeTitleState(int page) {
    // Exactly one button ends up selected for pages 0 to 2. Any other number clears all three,
    // after which selectedPage returns -1.
    for (int i = 0; i < 3; ++i) {
        titleButtons_[i]->setSelected(i == page);
    }
}

// Marks the title directly and then jumps without animation, so no half-way offset is passed on to
// scrollViewDidScroll during the move.
void CVXCallScreenBase::p_showPage(int page) {
    p_changeTitleState(page);
    const double w = screenBounds().size.width;
    bottomScrollView_->setContentOffset({page * w, 0}, false);
}

void CVXCallScreenBase::p_reloadLate(bool fetch) {
    if (callManager_) {
        lateDataArray_ = callManager_->histories();
        // With 12 entries held, a page of 20 is requested and the history is read again to pick up
        // what the fetch has added by the time it returns. With 20 or more nothing is fetched.
        if (fetch && lateDataArray_.size() < kHistoryPage) {
            callManager_->fetchNextHistoriesWithCount(kHistoryPage);
            lateDataArray_ = callManager_->histories();
        }
    }
    lateTableView_->reloadData();
}

void CVXCallScreenBase::p_resetMissedCalls() {
    if (callManager_) {
        callManager_->storeMissedCallCountsForStatus(0);
    }
}

// The badge first takes the module's count. If the stand-alone screen is showing the recent calls,
// the user is already looking at them, so the badge goes to 0 and the stored count is cleared with
// it.
void CVXCallScreenBase::p_reloadMissCallNumber() {
    uint64_t missed = callManager_ ? callManager_->missedCallCounts() : 0;
    missedCallNumber_->setText(std::to_string(missed));
    if (standAlone_ && titleButtons_[0]->isSelected()) {
        missedCallNumber_->setText("0");
        p_resetMissedCalls();
    }
}

void CVXCallScreenBase::topSelectedButtonAction(UIButton& sender) {
    int64_t tag = sender.tag();
    // The range check protects the conversion to a page number at the end; a button with any other
    // tag is ignored.
    if (tag < TagRecentButton || tag > TagPadButton) {
        return;
    }
    if (tag == TagRecentButton) {
        p_reloadLate(true);
    }
    // The embedded tab clears the count on a tap of any top button, the stand-alone screen on the
    // recent-calls button alone. Badge and stored count are changed together so they do not
    // disagree.
    if (!standAlone_ || tag == TagRecentButton) {
        missedCallNumber_->setText("0");
        p_resetMissedCalls();
    }
    p_showPage(int(tag - TagRecentButton));
}

// ---- Dial pad and calls ----

void CVXCallScreenBase::dialButtonAction(UIButton& sender) {
    int64_t tag = sender.tag();
    std::string text = dialInputLabel_->text();
    if (tag >= TagKeyZero && tag <= TagKeyHash) {
        // The tag offset picks the character: tag 305 types "5". The label's text is the only
        // store of the number, so whatever is shown is what gets dialled.
        dialInputLabel_->setText(text + kKeyTitles[tag - TagKeyZero]);
    } else if (tag == TagDelete) {
        if (!text.empty()) {
            text.pop_back();  // the pad types one-byte characters only
            dialInputLabel_->setText(text);
        }
    } else if (tag == TagCall) {
        // An empty number or a missing manager makes the call key do nothing, and the manager
        // check also guards the dereference below.
        if (text.empty() || !callManager_) {
            return;
        }
        p_call(callManager_->targetForTelPhone(c_phoneNumberFrefix(text)), false);
    }
}

void CVXCallScreenBase::dialButtonLongAction() {
    dialInputLabel_->setText("");
}

// Common entry for the pad and both tables. fromRow travels along to p_present, where a call
// started from a row of the embedded tab also clears the missed calls.
void CVXCallScreenBase::p_call(const CVXInteractionTarget& target, bool fromRow) {
    if (probing_) {
        return;
    }
    // Taken on the main queue before the probe starts and released there when its result arrives,
    // so two quick taps cannot place two calls and the flag needs no lock.
    probing_ = true;
    // The probe fetches a page and may wait for its time-out: never on the
    // main queue.
    std::weak_ptr<CVXCallScreenBase> weak =
        std::static_pointer_cast<CVXCallScreenBase>(shared_from_this());
    // The block copies the probe and the target, so the background part does not touch the screen.
    // The weak pointer is locked on the main queue only; a screen closed during the probe is not
    // kept alive, and no call is made.
    platform::dispatch::globalQueue()->async([weak, probe = probe_, target, fromRow] {
        bool reachable = probe && probe();
        platform::dispatch::mainQueue()->async([weak, reachable, target, fromRow] {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            self->probing_ = false;
            if (reachable) {
                self->p_present(target, fromRow);
            }
        });
    });
}

void CVXCallScreenBase::p_present(const CVXInteractionTarget& target, bool fromRow) {
    // The session is made before the screen that shows it, because that screen takes it over.
    // Without a manager the session is null and is passed on as such.
    auto session = callManager_ ? callManager_->makeCallToTarget(target) : nullptr;
    UIViewController* source = this;
    if (!standAlone_) {
        // The embedded tab is nested in other controllers, so the in-call screen goes up from the
        // key window's root. The stand-alone screen was itself presented and presents from itself.
        UIWindow* window = UIWindow::keyWindow();
        source = window ? window->rootViewController().get() : nullptr;
    }
    if (source) {
        CVXPresentCallSession(*source, target, std::move(session), true);
    }
    if (fromRow && !standAlone_) {
        // Reset before reload: the badge is read back from the module, so the other order would
        // show the old count.
        p_resetMissedCalls();
        p_reloadMissCallNumber();
    }
}

// ---- Tables ----

int CVXCallScreenBase::numberOfSectionsInTableView(UITableView& table) {
    return table.tag() == TagFriendsTable ? int(friendsDataArray_.sectionCount()) : 1;
}

int CVXCallScreenBase::tableViewNumberOfRowsInSection(UITableView& table, int section) {
    if (table.tag() == TagFriendsTable) {
        return int(friendsDataArray_.numberOfObjectsInSectionIndex(size_t(section)));
    }
    if (table.tag() == TagRecentTable) {
        return int(lateDataArray_.size());
    }
    return 0;
}

std::shared_ptr<UITableViewCell> CVXCallScreenBase::tableViewCellForRowAtIndexPath(
    UITableView& table, const IndexPath& indexPath) {
    auto cell = std::dynamic_pointer_cast<CVXCallTableViewCell>(
        table.dequeueReusableCellWithIdentifier(CVXCallTableViewCell::kReuseIdentifier));
    if (!cell) {
        cell = std::make_shared<CVXCallTableViewCell>();
    }
    if (table.tag() == TagFriendsTable) {
        const auto* rows = friendsDataArray_.objectsAtSectionIndex(size_t(indexPath.section));
        // The row is looked up with bounds checks and passed as a pointer, null when the position
        // no longer exists in the data. The cell has to accept a null row.
        const CVXCallFriendRow* row = rows && size_t(indexPath.row) < rows->size()
                                          ? &(*rows)[size_t(indexPath.row)]
                                          : nullptr;
        cell->configureForObject(row, table, indexPath);
    } else if (size_t(indexPath.row) < lateDataArray_.size()) {
        cell->configureForObject(lateDataArray_[size_t(indexPath.row)], table, indexPath);
    }
    return cell;
}

double CVXCallScreenBase::tableViewHeightForRowAtIndexPath(UITableView&, const IndexPath&) {
    return CVXCallTableViewCell::kRowHeight;
}

double CVXCallScreenBase::tableViewHeightForHeaderInSection(UITableView& table, int) {
    return table.tag() == TagFriendsTable ? kHeaderHeight : 0;
}

std::shared_ptr<UIView> CVXCallScreenBase::tableViewViewForHeaderInSection(UITableView& table,
                                                                           int section) {
    return table.tag() == TagFriendsTable ? p_sectionView(section) : nullptr;
}

std::shared_ptr<UIView> CVXCallScreenBase::p_sectionView(int section) const {
    const double w = screenBounds().size.width;
    auto header = UIView::create({0, 0, w, kHeaderHeight});
    header->setBackgroundColor(UIColor::clearColor());
    auto title = UILabel::create({15, 0, w - 30, kHeaderHeight});
    title->setFont(UIFont::systemFontOfSize(12));
    title->setTextColor(UIColor::rgba(1, 1, 1, 0.7));
    title->setBackgroundColor(UIColor::clearColor());
    // An index without a section gives an empty title instead of an error.
    title->setText(friendsDataArray_.sectionFromSectionIndex(size_t(section)).value_or(""));
    auto line = UIView::create({15, kHeaderHeight - 1, w - 30, 1});
    line->setBackgroundColor(UIColor::rgba(1, 1, 1, 0.3));
    header->addSubview(title);
    header->addSubview(line);
    return header;
}

void CVXCallScreenBase::tableViewDidSelectRowAtIndexPath(UITableView& table,
                                                         const IndexPath& indexPath) {
    // Comes before any of the returns so that the highlight fades even when the tap leads nowhere.
    table.deselectRowAtIndexPath(indexPath, true);
    if (probing_ || !callManager_) {
        return;
    }
    if (table.tag() == TagRecentTable) {
        if (size_t(indexPath.row) < lateDataArray_.size() &&
            lateDataArray_[size_t(indexPath.row)]) {
            p_call(lateDataArray_[size_t(indexPath.row)]->target(), true);
        }
        return;
    }
    if (table.tag() != TagFriendsTable) {
        return;
    }
    auto row =
        friendsDataArray_.objectAtSectionIndex(size_t(indexPath.section), size_t(indexPath.row));
    // A masked row is shown but cannot be called, so the tap ends here before its number is used.
    if (!row || row->masked) {
        return;
    }
    p_call(callManager_->targetForTelPhone(c_phoneNumberFrefix(row->roomTelephone)), true);
}

void CVXCallScreenBase::scrollViewDidScroll(UIScrollView& scrollView) {
    if (scrollView.tag() == TagPager) {
        const float width = float(screenBounds().size.width);
        if (width > 0) {
            // Truncation keeps a page marked until the next one is fully reached: at width 320 an
            // offset of 319 is still page 0 and 320 is page 1. A small pull past the left edge,
            // such as -10, also gives 0 rather than -1.
            p_changeTitleState(int(std::trunc(float(scrollView.contentOffset().x) / width)));
        }
        return;
    }
    // Only a person's scrolling of the recent calls counts as looking at
    // them; a reload that moves the list does not.
    if (scrollView.tag() == TagRecentTable && !standAlone_ && scrollView.isDragging()) {
        p_resetMissedCalls();
        p_reloadMissCallNumber();
    }
}

void CVXCallScreenBase::edgeListView(CVXEdgeListView&, const std::string& title, int32_t) {
    // Looked up by title, because the bar lists all 27 titles and its positions need not match the
    // sections of the table. A title without a section leaves the list where it is.
    size_t section = friendsDataArray_.sectionIndexForSection(title);
    if (section == CVXCallFriends::kNotFound) {
        return;
    }
    friendshipTableView_->scrollToRowAtIndexPath(
        IndexPath::forRow(0, int(section)), platform::uikit::TableViewScrollPosition::Top, false);
}
