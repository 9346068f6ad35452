// The call tab and its stand-alone twin over a real calls module (a real
// record store, an in-process SIP engine) on a virtual clock: the dial pad,
// the friends page and its index, the pages and the missed-call count, the
// history's paging, the rows, and what tells the twins apart.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

#include "core/CVXDataStorager.h"
#include "core/CVXEvents.h"
#include "messaging/calls/CVXCallManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/host/HeadlessHost.h"
#include "platform/uikit/Harness.h"
#include "platform/uikit/Storyboard.h"
#include "storage/CVXCoreDataStorager.h"
#include "tests/channels/sip/fixtures/FakeSIPEngine.h"
#include "tests/messaging/MessagingTestSupport.h"
#include "tests/support/FakeContainer.h"
#include "tests/support/TestSupport.h"
#include "ui/chat/calls/CVXCallConversationViewController.h"
#include "ui/chat/calls/CVXCallMainViewController.h"
#include "ui/chat/calls/CVXCallSessionViewController.h"
#include "ui/chat/calls/CVXCallTableViewCell.h"

namespace {

using namespace platform::uikit;
using Tab = CVXCallScreenBase;
constexpr const char* kSipServer = "127.0.0.1:5060";

// A null room leaves the property unset, while "" stores an empty number; the friends page has to
// leave out both, so the tests need to tell them apart. `hides` is the friend's own wish to hide
// the number, separate from the grant held in the friend entry.
std::shared_ptr<CVXExpandoObject> userRecord(const char* room, bool hides = false) {
    auto r = CVXExpandoObject::expando();
    if (room) {
        r->setProperty("roomTelephone", std::string(room));
    }
    r->setProperty("hideRoomTelephone", hides);
    return r;
}

// Members are built in the order written and destroyed in reverse, so the clock and the temporary
// home exist before the store, engine and phone and outlast them. The screens keep callbacks that
// capture this fixture, so they must not be used after it is gone.
struct CallTab : ::testing::Test {
    testsupport::ScopedVirtualClock clock;
    testsupport::ScopedTempHome home;
    std::shared_ptr<Window> window = Window::create({0, 0, 320, 568});
    Harness harness{window};
    std::shared_ptr<ViewController> root = std::make_shared<ViewController>();
    std::shared_ptr<CVXEventBus> bus = CVXEventBus::create();
    messagingtest::LifecycleContainer container{bus};
    // The telephone pattern takes a zero followed by at least three digits: "0812" matches, while
    // "1234" and "08*#1" do not.
    std::shared_ptr<testsupport::FakeInfrastructure> infrastructure =
        std::make_shared<testsupport::FakeInfrastructure>(
            CVXValue::map({{"URL_SIP_SERVER", kSipServer},
                           {"URL_XMPP_DOMAIN", "ship.local"},
                           {"STR_TELPHONE_REGEX", "^0[0-9]{3,}$"}}));
    std::shared_ptr<CVXCoreDataStorager> store = std::make_shared<CVXCoreDataStorager>();
    std::shared_ptr<sipfake::FakeEngine> engine = std::make_shared<sipfake::FakeEngine>();
    std::shared_ptr<SIPPhone> phone =
        SIPPhone::create(engine, {}, std::make_shared<platform::foundation::NotificationCenter>());
    std::shared_ptr<testsupport::FakeContainer> provider =
        std::make_shared<testsupport::FakeContainer>();
    // Empty until the constructor body has the store and the message channel ready to hand to it.
    std::shared_ptr<CVXCallManager> calls;
    // The screens' friend source copies this list whenever it is asked. A test can change an entry
    // and announce a friend change to have the page rebuilt from the new state.
    std::vector<CVXCallFriendEntry> friends;
    // The answer the probe gives. It is atomic because the test sets it on the main thread while
    // the probe reads it on another.
    std::atomic<bool> reachable{true};
    std::atomic<int> probes{0};
    // Sticky: one probe run on the main queue sets it for the rest of the test, so a single check
    // at the end covers the earlier calls too.
    std::atomic<bool> probedOnMain{false};

    // The order matters: the store gets its user before the manager is created over it, and the
    // manager has its phone and event bus before its setup runs. The missed count is then put to
    // zero so each test starts from a known number.
    CallTab() {
        window->makeKeyAndVisible();
        window->setRootViewController(root);
        EXPECT_FALSE(store->setStoragerIdentifier("bob").isError());
        infrastructure->store = store;
        infrastructure->messages = std::make_shared<messagingtest::FakeMessageChannel>();
        calls = provider->add<CVXCallManager>("CVXCallManager", infrastructure);
        calls->setPhone(phone);
        calls->setEventBus(bus);
        calls->setupWithContainer(container);
        calls->storeMissedCallCountsForStatus(0);
        phone->registerAtServer(kSipServer, SIPTarget("bob", kSipServer), "pw", nullptr);
        // The fake engine has no registrar behind it, so the 200 reply to the registration is
        // delivered by hand.
        engine->callbacks.onRegState({1, 200, "OK"});
    }
    // Running transitions are finished and the screens let go of first, while the manager is still
    // set up; the manager is torn down after that, before the members it uses are destroyed.
    ~CallTab() override {
        ViewController::finishTransitions();
        window->setRootViewController(nullptr);
        calls->teardownWithContainer(container);
    }

    // The provider, friend source and probe are all set before the caller first asks for the view,
    // so whatever the screen loads then already comes from the fixture.
    template <class T>
    std::shared_ptr<T> make(const char* scene) {
        auto screen =
            std::dynamic_pointer_cast<T>(Storyboard::instantiateOrFallback("Call", scene));
        EXPECT_TRUE(screen) << scene;
        screen->setManagerProvider(provider);
        screen->setFriendSource([this] { return friends; });
        screen->setNetworkProbe([this] {
            // Compares the current queue with the main one on each run and keeps an earlier true,
            // since a slow network check on the main queue would freeze the screen.
            probedOnMain = probedOnMain || platform::dispatch::Queue::current() ==
                                               platform::dispatch::mainQueue().get();
            ++probes;
            return reachable.load();
        });
        return screen;
    }
    // The embedded tab, laid over the root screen as the list lays it.
    std::shared_ptr<CVXCallConversationViewController> embedded() {
        // The tab is added as a subview and is not presented, so its in-call screen appears over
        // `root`; tests of this twin pass `*root` to inCall and closeInCall.
        auto tab = make<CVXCallConversationViewController>("CallConversationViewController");
        root->view()->addSubview(tab->view());
        harness.advance(0.1);
        return tab;
    }
    // This twin is itself presented over `root`, so its calls are looked for on the returned
    // screen and not on `root`.
    std::shared_ptr<CVXCallMainViewController> standAlone() {
        auto screen = make<CVXCallMainViewController>("CallMainViewController");
        root->presentViewController(screen, false);
        harness.advance(0.5);
        return screen;
    }
    // Writes a history record straight into the store, past the call manager, so the missed count
    // stays as it was even when `missed` is true. The key is both the record's guid and its
    // storage key, so it must differ for each call in a test.
    void put(const std::string& key, int64_t peer, const std::string& who, int64_t callType,
             bool missed, int seconds) {
        auto r = CVXExpandoObject::expando();
        r->setProperty("guid", key);
        r->setProperty("identifier", who);
        r->setProperty("type", peer);
        r->setProperty("callType", callType);
        r->setProperty("missed", missed);
        r->setProperty("timestamp", CVXValue::Date(std::chrono::seconds(seconds)));
        ASSERT_FALSE(store->storeObject(r, key, kCVXRecordTypeCallHistory).isError());
    }
    // Calls a second apart going back from November 2023 (a time near the
    // epoch would read as a day of 1970 in the rows).
    static constexpr int kFirstCall = 1'700'000'000;
    // `from` sets the key, the number and the age together. With count 30 and from 100 the keys
    // run from k100 to k129, the numbers from 081100 to 081129, and the times from 100 to 129
    // seconds before kFirstCall. A larger `from` therefore gives older calls, and ranges must not
    // overlap.
    void putTelephones(int count, int from) {
        for (int i = 0; i < count; ++i) {
            put("k" + std::to_string(from + i), kCVXCallPeerTelephone,
                "08" + std::to_string(1000 + from + i) + "@" + kSipServer, kCVXCallIncoming, true,
                kFirstCall - from - i);
        }
    }
    // Status 0 resets the count and each status 1 adds one, so setMissed(3) leaves exactly 3
    // whatever was there before.
    void setMissed(int n) {
        calls->storeMissedCallCountsForStatus(0);
        for (int i = 0; i < n; ++i) {
            calls->storeMissedCallCountsForStatus(1);
        }
    }
    // The in-call screen presented from `source` after the probe came back.
    CVXCallSessionViewController* inCall(ViewController& source) {
        // The probe answers from a thread of its own, in real time.
        testsupport::waitUntil([&] {
            // The probe's answer comes back through the main queue, which nothing else drains
            // during this wait; without this line the screen would never be presented.
            platform::dispatch::drainMainQueue();
            return source.presentedViewController() != nullptr;
        });
        harness.advance(0.5);
        // Gives null both when the wait ran out with nothing presented and when some other kind of
        // screen is up, so callers assert on the result before using it.
        return dynamic_cast<CVXCallSessionViewController*>(source.presentedViewController());
    }
    // Ends the session before dismissing the screen, so the next call of a test does not start
    // with this one still up. With nothing presented it merely advances the clock.
    void closeInCall(ViewController& source) {
        if (auto* shown = source.presentedViewController()) {
            if (auto* screen = dynamic_cast<CVXCallSessionViewController*>(shown)) {
                if (screen->session()) {
                    screen->session()->exit();
                }
            }
            source.dismissViewControllerAnimated(false);
            ViewController::finishTransitions();
        }
        harness.advance(0.5);
    }
};

// Page numbers used in these tests: 0 is the recent calls, 1 the friends and 2 the pad.
TEST_F(CallTab, TheDialPadTypesDeletesClearsAndCallsWithTheShipPrefix) {
    auto tab = embedded();
    tab->callMianSelectedIndex();  // no missed calls: the pad
    ASSERT_EQ(tab->selectedPage(), 2);
    auto key = [&](int64_t tag) { harness.tap(*tab->buttonWithTag(tag)); };
    // Keys append; delete takes one; delete on nothing does nothing.
    for (int64_t tag : std::initializer_list<int64_t>{Tab::TagKeyZero + 1, Tab::TagKeyStar,
                                                      Tab::TagKeyHash, Tab::TagKeyZero}) {
        key(tag);
    }
    EXPECT_EQ(tab->dialInputLabel().text(), "1*#0");
    key(Tab::TagDelete);
    EXPECT_EQ(tab->dialInputLabel().text(), "1*#");
    harness.longPress(*tab->buttonWithTag(Tab::TagDelete));
    EXPECT_EQ(tab->dialInputLabel().text(), "");
    key(Tab::TagDelete);
    EXPECT_EQ(tab->dialInputLabel().text(), "");

    // Empty text: no probe, no call.
    key(Tab::TagCall);
    // Gives a wrongly started call time to show itself before the two checks that nothing
    // happened.
    harness.advance(0.5);
    EXPECT_EQ(probes, 0);
    EXPECT_FALSE(root->presentedViewController());

    // "*" and "#" reach the phone escaped in the SIP address's user part.
    struct Case {
        const char* typed;
        const char* called;
    };
    // The prefix depends on the length typed: the entries of three, four and seven characters get
    // "08", the one of eight gets "00". Seven and eight digits are paired here to pin down both
    // sides of that boundary.
    const Case cases[] = {
        {"*#1", "08*#1"}, {"1234", "081234"}, {"1234567", "081234567"}, {"12345678", "0012345678"}};
    for (const auto& c : cases) {
        // The typed text survives a call, so it has to be cleared here or the second case would
        // dial "*#11234".
        tab->dialButtonLongAction();
        for (const char* p = c.typed; *p; ++p) {
            // Digit keys are tagged in a row from TagKeyZero, so '7' becomes TagKeyZero + 7; the
            // two signs have tags of their own.
            int64_t tag = *p == '*'   ? Tab::TagKeyStar
                          : *p == '#' ? Tab::TagKeyHash
                                      : Tab::TagKeyZero + (*p - '0');
            key(tag);
        }
        key(Tab::TagCall);
        auto* screen = inCall(*root);
        ASSERT_TRUE(screen) << c.typed;
        ASSERT_TRUE(screen->target());
        EXPECT_EQ(screen->target()->type(), kCVXTargetTypeTelephone);
        EXPECT_EQ(screen->target()->identifier(), std::string(c.called) + "@" + kSipServer);
        EXPECT_EQ(tab->dialInputLabel().text(), c.typed);  // the text stays
        closeInCall(*root);
    }
    ASSERT_FALSE(engine->dialled.empty());
    // The first case went out as "08*#1". In the dialled address "#" has become "%23" and "*" is
    // unchanged, while the screen's target above keeps the plain text.
    EXPECT_EQ(engine->dialled.front(), std::string("sip:08*%231@") + kSipServer);
    EXPECT_FALSE(probedOnMain);

    // A failed probe calls nothing.
    reachable = false;
    // The label still holds "12345678" from the last case, so this tap does start a probe; with
    // empty text the check would prove nothing.
    key(Tab::TagCall);
    // No screen will appear to wait for, so the end of the probe is the signal. The clock is
    // advanced afterwards to let a mistaken presentation come up.
    testsupport::waitUntil([&] {
        platform::dispatch::drainMainQueue();
        return !tab->isProbing();
    });
    harness.advance(0.5);
    EXPECT_FALSE(root->presentedViewController());
}

TEST_F(CallTab, TapsWhileTheProbeIsOutDoNothingAndTheMainQueueGoesOn) {
    std::atomic<bool> release{false};
    auto tab = embedded();
    // Replaces the fixture's probe with one that hangs until released. It captures locals by
    // reference, so the test must not end before the probe has returned; inCall below waits for
    // that.
    tab->setNetworkProbe([&] {
        ++probes;
        while (!release) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    });
    tab->callMianSelectedIndex();
    harness.tap(*tab->buttonWithTag(Tab::TagKeyZero + 5));
    harness.tap(*tab->buttonWithTag(Tab::TagCall));
    // Ignored while the first probe is out: the probe count further down is 1, not 2.
    harness.tap(*tab->buttonWithTag(Tab::TagCall));
    harness.tap(*tab->buttonWithTag(Tab::TagKeyZero + 1));  // the pad still types
    EXPECT_EQ(tab->dialInputLabel().text(), "51");
    EXPECT_TRUE(tab->isProbing());
    release = true;
    auto* screen = inCall(*root);
    ASSERT_TRUE(screen);
    EXPECT_EQ(probes, 1);
    // The number is taken when the call key is tapped. The "1" typed during the probe shows in the
    // label as "51" but is not dialled, so the call goes to 5 with its prefix.
    EXPECT_EQ(screen->target()->identifier(), std::string("085@") + kSipServer);
    closeInCall(*root);
}

// Needs no fixture: the list is built by a plain function from the entries alone.
TEST(CallFriends, FiledByInitialInTheNameOrderMaskedOnTheRowsCopyOnly) {
    auto hidden = userRecord("8001");
    // In each entry the second value is the name, the fourth the user record and the last the
    // grant, where nullopt means no grant is known. The entries cover a missing number in three
    // forms (unset, empty, no record) and a mask for three reasons (refused, unknown, hidden by
    // the friend himself).
    std::vector<CVXCallFriendEntry> entries = {
        {nullptr, "李雷", nullptr, userRecord("8123"), true},
        {nullptr, "lucy", nullptr, userRecord("8124"), true},
        {nullptr, "7seas", nullptr, userRecord("8125"), true},
        {nullptr, "", nullptr, userRecord("8126"), true},
        {nullptr, "@bob", nullptr, userRecord("8127"), true},
        {nullptr, "Zoe", nullptr, userRecord(nullptr), true},
        {nullptr, "Empty", nullptr, userRecord(""), true},
        {nullptr, "NoRecord", nullptr, nullptr, true},
        {nullptr, "Hidden", nullptr, hidden, false},
        {nullptr, "NoGrant", nullptr, userRecord("8002"), std::nullopt},
        {nullptr, "Hides", nullptr, userRecord("8003", true), true},
    };
    // Eleven entries give eight rows: Zoe, Empty and NoRecord have no number to call and are left
    // out, and so no "Z" or "E" section appears.
    auto built = CVXBuildCallFriends(entries);
    std::vector<std::string> shown;
    for (size_t s = 0; s < built.sectionCount(); ++s) {
        shown.push_back("[" + built.sectionFromSectionIndex(s).value_or("?") + "]");
        for (const auto& row : *built.objectsAtSectionIndex(s)) {
            shown.push_back(row.name + "=" + row.roomTelephone);
        }
    }
    // 李雷 is filed under the initial of the name's reading, after lucy. Names that do not start
    // with a letter, the empty one included, share "#", which comes last. Hides is masked although
    // its grant is true: the friend's own setting wins.
    EXPECT_EQ(shown, (std::vector<std::string>{"[H]", "Hidden=***", "Hides=***", "[L]", "lucy=8124",
                                               "李雷=8123", "[N]", "NoGrant=***", "[#]", "=8126",
                                               "7seas=8125", "@bob=8127"}));
    EXPECT_TRUE(built.objectAtSection("H", 0)->masked);
    // The friend's record keeps its number; a later grant shows it.
    EXPECT_EQ(hidden->property("roomTelephone").toString(), "8001");
    // Entry 8 is Hidden. Its number can come back only because the mask was put on the row and not
    // written into the shared record.
    entries[8].grant = true;
    EXPECT_EQ(CVXBuildCallFriends(entries).objectAtSection("H", 0)->roomTelephone, "8001");
}

TEST_F(CallTab, FriendRowsCallTheCabinAndTheIndexJumpsOnlyToLettersItHas) {
    // Twelve friends, "Afriend" with 8110 to "Lfriend" with 8121, each in a section of his own,
    // make the list long enough for the index to have somewhere to jump.
    for (int i = 0; i < 12; ++i) {
        friends.push_back({nullptr, std::string(1, char('A' + i)) + "friend", nullptr,
                           userRecord(("81" + std::to_string(10 + i)).c_str()), true});
    }
    friends.push_back({nullptr, "Masked", nullptr, userRecord("8999"), false});
    auto tab = embedded();
    harness.advance(0.1);
    // Loading the page builds the list once; the later wait for a count of 2 relies on this start.
    ASSERT_EQ(tab->rebuildCount(), 1u);
    harness.tap(*tab->buttonWithTag(Tab::TagFriendsButton));
    EXPECT_EQ(tab->selectedPage(), 1);
    platform::host::HeadlessHost::snapshot(*window, "call-tab-friends");
    auto& table = tab->friendshipTableView();

    // "Z" has no friends: the table stays; "C" puts C's first row at the top.
    CGPoint before = table.contentOffset();
    // The index's callback is called directly with a letter and its place in the alphabet. The
    // place is not a section number, since letters without friends have no section; the table's
    // section has to be found by the letter.
    tab->edgeListView(tab->edgeListView(), "Z", 25);
    EXPECT_EQ(table.contentOffset().y, before.y);
    tab->edgeListView(tab->edgeListView(), "C", 2);
    size_t k = tab->friendsDataArray().sectionIndexForSection("C");
    // Its header over its first row at the top.
    EXPECT_EQ(table.contentOffset().y, table.rectForSection(int(k)).origin.y);

    // A masked row does nothing; a cabin number is called with "08".
    size_t m = tab->friendsDataArray().sectionIndexForSection("M");
    // The row is masked, so the tap must stop before the probe; a call would otherwise dial "***"
    // or give the number away.
    harness.selectRow(table, IndexPath::forRow(0, int(m)));
    harness.advance(0.5);
    EXPECT_EQ(probes, 0);
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_EQ(tab->friendsDataArray().objectAtSectionIndex(m, 0)->roomTelephone, "***");

    // The friend grants his cabin: the change event rebuilds the page and
    // the row shows his number.
    friends.back().grant = true;
    // Published on the shared bus, where the screen listens, and not on the fixture's own `bus`.
    // The rebuild arrives through the main queue, hence the draining wait.
    CVXEventBus::sharedInstance()->publishEvent(CVXEvent::FriendChanged, CVXValue::map({}));
    EXPECT_TRUE(testsupport::waitUntil([&] {
        platform::dispatch::drainMainQueue();
        return tab->rebuildCount() == 2;
    }));
    EXPECT_EQ(tab->friendsDataArray().objectAtSectionIndex(m, 0)->roomTelephone, "8999");
    setMissed(2);
    tab->edgeListView(tab->edgeListView(), "A", 0);
    // Section 0 is "A", whose friend has 8110; with the prefix this becomes 088110.
    harness.selectRow(table, IndexPath::forRow(0, 0));
    auto* screen = inCall(*root);
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->target()->identifier(), std::string("088110@") + kSipServer);
    EXPECT_EQ(calls->missedCallCounts(), 0u);  // a row call clears the count
    closeInCall(*root);
}

TEST_F(CallTab, TheCallSegmentOpensOnRecentCallsOnlyWhenMissedAndOnlyAPersonsScrollClears) {
    // All 25 records are marked missed, yet the tab opens on the pad: the manager's count decides
    // the page, not the history.
    putTelephones(25, 0);
    auto tab = embedded();
    tab->callMianSelectedIndex();
    EXPECT_EQ(tab->selectedPage(), 2);

    setMissed(3);
    tab->callMianSelectedIndex();
    EXPECT_EQ(tab->selectedPage(), 0);
    EXPECT_EQ(calls->missedCallCounts(), 0u);
    EXPECT_EQ(tab->missedCallNumber().text(), "3");  // until its next refresh
    platform::host::HeadlessHost::snapshot(*window, "call-tab-recent");
    tab->callMianReflushMissLable();
    EXPECT_EQ(tab->missedCallNumber().text(), "0");

    // A reload (even one that moves the list) leaves the count; a finger's
    // scroll clears it.
    setMissed(2);
    // Moving the list from code must not pass for a person reading it, or each refresh would wipe
    // the count.
    tab->lateTableView().setContentOffset({0, 200});
    tab->callMianReflushMissLable();
    harness.tap(*tab->buttonWithTag(Tab::TagPadButton));
    setMissed(2);
    tab->lateTableView().reloadData();
    harness.advance(0.1);
    EXPECT_EQ(calls->missedCallCounts(), 2u);
    // The count of 2 brings the recent calls back to the front and is cleared by that, so it is
    // set again for the scroll to have something to clear.
    tab->callMianSelectedIndex();
    setMissed(2);
    // Unlike setContentOffset above, this goes through the harness as a drag would, and the label
    // follows at once without a separate refresh.
    harness.scrollTo(tab->lateTableView(), {0, 300});
    EXPECT_EQ(calls->missedCallCounts(), 0u);
    EXPECT_EQ(tab->missedCallNumber().text(), "0");
}

TEST_F(CallTab, AShortHistoryFetchesOnePageOfTwentyAndAFullOneNothing) {
    // One short of a page of 20, the largest history that still asks for more.
    putTelephones(19, 0);
    auto tab = embedded();
    tab->callMianSelectedIndex();
    ASSERT_EQ(tab->lateDataArray().size(), 19u);
    putTelephones(30, 100);  // older calls
    harness.tap(*tab->buttonWithTag(Tab::TagRecentButton));
    EXPECT_EQ(tab->selectedPage(), 0);
    // The store now has 49 calls. Holding 19, the tab fetches 20 more and gets 39; the last 10
    // stay in the store, and the second tap leaves them there.
    EXPECT_EQ(tab->lateDataArray().size(), 39u);  // 19 held: one page of 20
    harness.tap(*tab->buttonWithTag(Tab::TagRecentButton));
    EXPECT_EQ(tab->lateDataArray().size(), 39u);  // 20 or more: none
    EXPECT_EQ(tab->lateTableView().numberOfRowsInSection(0), 39);
}

TEST_F(CallTab, RowsShowMissedInRedOutgoingMarkedPrefixesStrippedAndFriendsNoTime) {
    struct Case {
        int64_t callType;
        bool missed;
        const char* number;
        const char* title;
        bool red, mark;
    };
    // Red needs both incoming and missed: the outgoing call flagged missed stays uncoloured and
    // has the mark instead. A prefix is dropped from "08123", giving "123", but the four-character
    // "0812" is shown whole.
    const Case cases[] = {
        {kCVXCallIncoming, true, "081234", "1234", true, false},
        {kCVXCallOutgoing, true, "0012345678", "12345678", false, true},
        {kCVXCallIncoming, false, "08123", "123", false, false},
        {kCVXCallOutgoing, false, "0812", "0812", false, true},
    };
    auto table = UITableView::create({0, 0, 320, 400});
    // The cell tells a history row from a friend row by the table's tag, so both tables need
    // theirs before any cell is configured.
    table->setTag(Tab::TagRecentTable);
    auto friendsTable = UITableView::create({0, 0, 320, 400});
    friendsTable->setTag(Tab::TagFriendsTable);
    const UIColor red = UIColor::rgba(1.0, 80 / 255.0, 80 / 255.0);
    // An older call shows its whole date, year included.
    std::tm march{};
    // tm counts years from 1900 and months from zero, so 124 and 2 mean March 2024. Noon keeps the
    // local date clear of midnight, and -1 lets mktime work out daylight saving time.
    march.tm_year = 2024 - 1900;
    march.tm_mon = 2;
    march.tm_mday = 5;
    march.tm_hour = 12;
    march.tm_isdst = -1;
    const auto older = std::chrono::system_clock::from_time_t(std::mktime(&march));
    for (const auto& c : cases) {
        auto r = CVXExpandoObject::expando();
        r->setProperty("type", kCVXCallPeerTelephone);
        r->setProperty("identifier", std::string(c.number) + "@" + kSipServer);
        r->setProperty("callType", c.callType);
        r->setProperty("missed", c.missed);
        r->setProperty("timestamp", std::chrono::time_point_cast<CVXValue::Date::duration>(older));
        auto item = std::make_shared<CVXCallHistoryItem>(r, infrastructure, provider);
        CVXCallTableViewCell cell;
        cell.setFrame({0, 0, 320, 64});
        cell.configureForObject(item, *table, IndexPath::forRow(0, 0));
        cell.layoutIfNeeded();
        EXPECT_EQ(cell.timeLabel().text(), "2024年03月05日");
        // The text's natural width must fit the label, or the year or day would be cut off. The
        // next two checks keep title, mark and time in that order without overlap.
        EXPECT_LE(cell.timeLabel().sizeThatFits({320, 20}).width,
                  cell.timeLabel().frame().size.width)
            << "the whole date shows";
        EXPECT_LE(cell.titleLabel().frame().maxX(), cell.callTypeImageView().frame().minX());
        EXPECT_LE(cell.callTypeImageView().frame().maxX(), cell.timeLabel().frame().minX());
        EXPECT_EQ(cell.titleLabel().text(), c.title) << c.number;
        EXPECT_EQ(cell.titleLabel().textColor() == red, c.red) << c.number;
        EXPECT_EQ(cell.callTypeImageView().image() != nullptr, c.mark) << c.number;
        EXPECT_FALSE(cell.timeLabel().isHidden());
        EXPECT_FALSE(cell.timeLabel().text().empty());
        CVXCallFriendRow row{nullptr, "Lucy", nullptr, "8124", false};
        // The same cell is configured again as a friend row, as a reused cell would be: the time
        // must disappear and a red title must turn white again.
        cell.configureForObject(&row, *friendsTable, IndexPath::forRow(0, 0));
        EXPECT_TRUE(cell.timeLabel().isHidden());
        EXPECT_EQ(cell.contentLabel().text(), "8124");
        EXPECT_EQ(cell.titleLabel().textColor(), UIColor::whiteColor());
    }
}

TEST_F(CallTab, TheStandAloneTwinOpensOnThePadCallsFromItselfAndClearsOnlyOnItsButton) {
    putTelephones(25, 0);
    setMissed(2);
    auto screen = standAlone();
    // Two missed calls are waiting, which would bring the embedded tab to the recent calls; this
    // twin opens on the pad all the same and shows the number in its label.
    EXPECT_EQ(screen->selectedPage(), 2);
    EXPECT_EQ(screen->missedCallNumber().text(), "2");
    platform::host::HeadlessHost::snapshot(*window, "call-main");

    harness.tap(*screen->buttonWithTag(Tab::TagFriendsButton));
    EXPECT_EQ(calls->missedCallCounts(), 2u);
    harness.tap(*screen->buttonWithTag(Tab::TagRecentButton));
    EXPECT_EQ(calls->missedCallCounts(), 0u);
    EXPECT_EQ(screen->missedCallNumber().text(), "0");
    // Of the 25 stored calls one page of 20 is held; that is a full page, so the tap on the button
    // added none.
    ASSERT_EQ(screen->lateDataArray().size(), 20u);

    // Scrolling the recent calls and a row call leave the count; the in-call
    // screen comes over the twin itself.
    setMissed(2);
    harness.scrollTo(screen->lateTableView(), {0, 300});
    EXPECT_EQ(calls->missedCallCounts(), 2u);
    harness.selectRow(screen->lateTableView(), IndexPath::forRow(5, 0));
    auto* call = inCall(*screen);
    ASSERT_TRUE(call);
    // Row 5 is checked against the loaded list itself, so the test does not depend on how the
    // stored calls are numbered.
    EXPECT_EQ(call->target()->identifier(), screen->lateDataArray()[5]->target().identifier());
    EXPECT_EQ(calls->missedCallCounts(), 2u);
    closeInCall(*screen);

    // The back button has to take the twin off `root`; the closing transition is finished before
    // looking, as the screen may still count as presented until then.
    harness.tap(screen->backButton());
    harness.advance(0.5);
    ViewController::finishTransitions();
    EXPECT_FALSE(root->presentedViewController());
}

}  // namespace
