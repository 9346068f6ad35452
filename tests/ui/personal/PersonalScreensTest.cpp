// The Me tab's screens without a ship: the schedule cell's state, icon,
// colour, marks and height arithmetic; where the schedule list opens; the
// feedback form's limit, paste cut, composition and placeholder; and bad
// inputs (huge titles, odd bracketed words, unknown words, a long paste).
#include <gtest/gtest.h>

#include <chrono>

#include "core/CVXFoundationEX.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Calendar.h"
#include "platform/graphics/Utf16.h"
#include "platform/host/HeadlessHost.h"
#include "platform/uikit/Harness.h"
#include "platform/uikit/Storyboard.h"
#include "tests/support/TestSupport.h"
#include "ui/personal/CVXAboutFeedbackViewController.h"
#include "ui/personal/CVXMyTripTableViewCell.h"
#include "ui/personal/CVXMyTripTableViewController.h"

namespace {

namespace pf = platform::foundation;
using namespace std::chrono_literals;
using Date = CVXValue::Date;
using platform::uikit::IndexPath;

// "Now" pinned at 2024-06-15 20:00 in Shanghai on the main queue's clock.
class PinnedNow : public ::testing::Test {
protected:
    // The zone is set before now_ is worked out, because 20:00 is meant as Shanghai time. The old
    // clock is saved before the virtual one replaces it, or TearDown would have nothing to put
    // back.
    void SetUp() override {
        pf::setTimeZone("Asia/Shanghai");
        previous_ = platform::dispatch::clock();
        now_ = pf::dateFromComponents(2024, 6, 15, 20, 0);
        platform::dispatch::setClock(std::make_shared<platform::dispatch::VirtualClock>(now_));
    }
    // The clock is shared by the whole process: left in place, the pinned one would also serve the
    // tests that run after this one.
    void TearDown() override {
        platform::dispatch::setClock(previous_);
        pf::setTimeZone("");
    }

    // A missing time leaves its property unset instead of storing a placeholder, so the cell has
    // to cope with entries that lack a start, an end or both.
    std::shared_ptr<CVXScheduleInfo> info(std::optional<Date> start, std::optional<Date> end,
                                          const std::string& title = "Yoga") {
        auto i = CVXExpandoObject::expando();
        i->setProperty("identifier", "id-" + std::to_string(++n_));
        i->setProperty("title", title);
        if (start) {
            i->setProperty("startTime", *start);
        }
        if (end) {
            i->setProperty("endTime", *end);
        }
        return i;
    }
    // The weak provider is empty, so an entry built here has no manager to reach through it.
    std::shared_ptr<CVXScheduleItem> item(std::optional<Date> start,
                                          std::optional<Date> end = std::nullopt) {
        return std::make_shared<CVXScheduleItem>(info(start, end), nullptr,
                                                 std::weak_ptr<CVXManagerProvider>());
    }

    Date now_;
    // Makes the identifiers distinct. Each test gets a fresh fixture, so the first entry is "id-1"
    // every time.
    int n_ = 0;
    std::shared_ptr<platform::dispatch::Clock> previous_;
};

TEST_F(PinnedNow, TheCellsStateIconColourAndTextsFollowTheTimes) {
    // Both bounds are strict. Ended needs an end before now, with or without a start; running
    // needs a start before now and an end after it; everything else counts as not started. So
    // 19:00 to 20:00, seen at 20:00, is neither running nor ended yet.
    struct State {
        std::optional<Date> start, end;
        CVXScheduleTimeState state;
    } states[] = {
        {now_ - 2h, now_ - 1h, CVXScheduleTimeStateEnded},
        {now_ - 1h, now_ + 1h, CVXScheduleTimeStateRunning},
        {now_ + 1h, now_ + 2h, CVXScheduleTimeStateNotStarted},
        {now_ - 1h, now_, CVXScheduleTimeStateNotStarted},  // ends exactly now
        {now_, now_ + 1h, CVXScheduleTimeStateNotStarted},  // starts exactly now
        {std::nullopt, std::nullopt, CVXScheduleTimeStateNotStarted},
        {now_ - 1h, std::nullopt, CVXScheduleTimeStateNotStarted},
        {std::nullopt, now_ - 1h, CVXScheduleTimeStateEnded},
    };
    for (const auto& s : states) {
        EXPECT_EQ(CVXMyTripTableViewCell::stateOf(*info(s.start, s.end)), s.state);
    }
    struct Icon {
        const char* icon;
        const char* word;
    } icons[] = {{"yinshi", "foot"},       {"qinzi", "chliren"},    {"dianying", "move"},
                 {"gouwu", "shopping"},    {"yuleyanchu", "ktv"},   {"jianshen", "sport"},
                 {"putongxiuxian", "bet"}, {"icons/a.png", "info"}, {"", "info"}};
    // The words are compared letter by letter, odd spellings included. An icon outside the seven
    // known kinds, such as a path, falls back to "info".
    for (const auto& i : icons) {
        EXPECT_EQ(CVXMyTripTableViewCell::iconWord(i.icon), i.word);
    }
    // Only the ended state adds "_gray" here; a running entry keeps the plain image name.
    EXPECT_EQ(CVXMyTripTableViewCell::imageName("pay", CVXScheduleTimeStateEnded),
              "todaylist_pay_gray");
    EXPECT_EQ(CVXMyTripTableViewCell::imageName("pay", CVXScheduleTimeStateRunning),
              "todaylist_pay");
    // This grey serves two cases below: an ended entry, whatever its colour, and a colour word
    // that is not known. The ".0" matters, since 193 / 255 in integers would be 0.
    const UIColor grey = UIColor::rgba(193 / 255.0, 193 / 255.0, 193 / 255.0);
    struct Bar {
        const char* color;
        CVXScheduleTimeState state;
        UIColor expected;
    } bars[] = {
        {"green", CVXScheduleTimeStateNotStarted,
         UIColor::rgba(121 / 255.0, 203 / 255.0, 55 / 255.0)},
        {"yellow", CVXScheduleTimeStateRunning, UIColor::rgba(1, 172 / 255.0, 65 / 255.0)},
        {"purple", CVXScheduleTimeStateNotStarted,
         UIColor::rgba(155 / 255.0, 79 / 255.0, 218 / 255.0)},
        {"purple", CVXScheduleTimeStateEnded, grey},
        {"#3366CC", CVXScheduleTimeStateNotStarted, grey},
    };
    // The ended state wins over the colour, so "purple" gives its own colour before the start and
    // grey after the end. "#3366CC" is not read as a hex colour; it is just another unknown word.
    for (const auto& b : bars) {
        EXPECT_EQ(CVXMyTripTableViewCell::barColor(b.color, b.state), b.expected) << b.color;
    }
    EXPECT_EQ(CVXMyTripTableViewCell::titleGrey(CVXScheduleTimeStateNotStarted), 0.2);
    EXPECT_EQ(CVXMyTripTableViewCell::titleGrey(CVXScheduleTimeStateRunning), 1.0);
    EXPECT_EQ(CVXMyTripTableViewCell::titleGrey(CVXScheduleTimeStateEnded), 0.6);
    EXPECT_EQ(CVXMyTripTableViewCell::contentGrey(CVXScheduleTimeStateRunning), 0.4);
    EXPECT_EQ(CVXMyTripTableViewCell::contentGrey(CVXScheduleTimeStateEnded), 0.6);
}

TEST_F(PinnedNow, TheTitleCarriesItsMarksInOrderAndTheHeightAddsUp) {
    auto marked = info(now_ + 1h, now_ + 2h);
    // The flags are set in the reverse of the order in which the marks must appear, so the
    // expected text shows that the method fixes the order and not the sequence of setting.
    for (const char* flag : {"isHot", "isPay", "isRecommend"}) {
        marked->setProperty(flag, true);
    }
    // The time is the start on the pinned day: 20:00 plus one hour gives 21:00, and the ended
    // entry below, two hours back, gives 18:00 with the grey mark.
    EXPECT_EQ(CVXMyTripTableViewCell::titleForScheduleInfo(*marked),
              "21:00  Yoga [todaylist_recommend] [todaylist_pay] [todaylist_hot]");
    auto ended = info(now_ - 2h, now_ - 1h);
    ended->setProperty("isPay", true);
    EXPECT_EQ(CVXMyTripTableViewCell::titleForScheduleInfo(*ended),
              "18:00  Yoga [todaylist_pay_gray]");
    EXPECT_EQ(CVXMyTripTableViewCell::titleForScheduleInfo(*info(now_ + 1h, std::nullopt)),
              "21:00  Yoga")
        << "no mark, no trailing blank";
    EXPECT_EQ(CVXMyTripTableViewCell::titleForScheduleInfo(*info(std::nullopt, std::nullopt)),
              "Yoga")
        << "no start, no time";

    auto entry = item(now_ + 1h, now_ + 2h);
    entry->scheduleInfo()->setProperty("content",
                                       "A long description of the class. " + std::string(200, 'x'));
    const double title = CVXMyTripTableViewCell::titleHeightForScheduleInfo(*entry->scheduleInfo());
    const double content =
        CVXMyTripTableViewCell::contentHeightForScheduleInfo(*entry->scheduleInfo());
    EXPECT_GT(title, 0);
    EXPECT_GT(content, title) << "the long description wraps";
    // The sum is built in float and then widened, step for step as expected of the method. Adding
    // in double could differ in the last bits and fail this exact comparison. The 70 points are
    // what the row needs beyond its two texts.
    EXPECT_EQ(CVXMyTripTableViewCell::heightForScheduleItem(*entry),
              double(float(title) + float(content) + 70.0f));

    // A running entry's bar covers the title block; others keep 5 points.
    CVXMyTripTableViewCell cell;
    // The bar's height is worked out from the title label as laid out by this call, so the label
    // must be read after configuring: 10 above it, its own height, 5 below, rounded through float.
    cell.configureForObject(item(now_ - 1h, now_ + 1h), {0, 0});
    EXPECT_EQ(cell.titleColorView().frame().size.height,
              double(float(10 + cell.titleLabel().frame().size.height + 5)));
    EXPECT_EQ(cell.titleLabel().textColor(), UIColor::white(1));
    // The same cell is configured again, as a table does when it reuses one. Nothing of the
    // running entry may remain: the bar shrinks back to 5 and the title loses its full white.
    cell.configureForObject(item(now_ - 2h, now_ - 1h), {0, 1});
    EXPECT_EQ(cell.titleColorView().frame().size.height, 5);
    EXPECT_FALSE(cell.orderButton().isEnabled()) << "an ended booking cannot be cancelled";
    EXPECT_EQ(cell.titleLabel().textColor(), UIColor::white(0.6));
}

TEST_F(PinnedNow, BadEntriesNeitherBreakTheCellNorItsHeight) {
    const std::string huge(20000, 'W');
    // Marks are written into the title as bracketed image names, so a title with brackets of its
    // own looks like marks. These are path-like, empty, nested and unknown names.
    const std::string odd = "[../../etc/passwd] [a/b] [] [[x]] [不存在] [todaylist_none]";
    for (const std::string& title : {huge, odd}) {
        auto entry = std::make_shared<CVXScheduleItem>(info(now_ + 1h, now_ + 2h, title), nullptr,
                                                       std::weak_ptr<CVXManagerProvider>());
        entry->scheduleInfo()->setProperty("icon", "../x");
        entry->scheduleInfo()->setProperty("color", std::string(5000, 'g'));
        CVXMyTripTableViewCell cell;
        // The computed height goes straight into the frame, so a height that is infinite or not a
        // number would show in the check below.
        cell.setFrame({0, 0, 320, CVXMyTripTableViewCell::heightForScheduleItem(*entry)});
        cell.configureForObject(entry, {0, 0});
        cell.layoutSubviews();
        EXPECT_TRUE(std::isfinite(cell.frame().size.height));
        EXPECT_TRUE(cell.tripTypeImageView().image()) << "the info icon for an unknown kind";
    }
}

TEST_F(PinnedNow, TheListOpensAtTheNextEntryNotStarted) {
    using Sections = CVXMyTripTableViewController::Sections;
    // Groups entries under their day's label. dayText gets only the entry, so which day is "今天"
    // depends on the pinned clock.
    auto sections = [&](std::vector<std::shared_ptr<CVXScheduleItem>> items) {
        Sections s;
        for (const auto& i : items) {
            s.addObject(i, CVXMyTripTableViewController::dayText(*i));
        }
        return s;
    };
    // From 20:00, offsets of up to two hours stay within the same day (18:00 to 22:00), while 24
    // hours land on the neighbouring one. Moving the pinned time near midnight would change the
    // sections expected below.
    const Date yesterday = now_ - 24h, tomorrow = now_ + 24h, later = now_ + 48h;
    // Targets are section, then row. With yesterday in section 0 and today's 18:00, 19:00 and
    // 21:00 in section 1, the first entry not started is {1, 2}. If today has entries but all have
    // started, the last of them is chosen, not tomorrow's. If everything is past, it is the very
    // last entry. An entry without a start is passed over, and an empty list has no target.
    struct Case {
        const char* what;
        std::vector<std::shared_ptr<CVXScheduleItem>> items;
        std::optional<IndexPath> target;
    } cases[] = {
        {"empty", {}, std::nullopt},
        {"today partly started",
         {item(yesterday), item(now_ - 2h), item(now_ - 1h), item(now_ + 1h), item(tomorrow)},
         IndexPath{1, 2}},
        {"today all started", {item(now_ - 2h), item(now_ - 1h), item(tomorrow)}, IndexPath{0, 1}},
        {"future days only", {item(tomorrow), item(tomorrow + 1h), item(later)}, IndexPath{0, 0}},
        {"all past",
         {item(yesterday - 24h), item(yesterday), item(yesterday + 1h)},
         IndexPath{1, 1}},
        {"a start equal to now is not started",
         {item(now_ - 1h), item(now_), item(now_ + 1h)},
         IndexPath{0, 1}},
        {"entries without a start", {item(std::nullopt), item(tomorrow)}, IndexPath{1, 0}},
    };
    for (const auto& c : cases) {
        auto s = sections(c.items);
        EXPECT_EQ(CVXMyTripTableViewController::scrollTarget(s, now_), c.target) << c.what;
    }
    auto s = sections({item(yesterday), item(now_ + 1h), item(now_ + 2h), item(tomorrow)});
    // Fatal on failure, because the lines below index into these sections.
    ASSERT_EQ(s.sectionCount(), 3u) << "two of today share one section";
    EXPECT_EQ(s.sectionFromSectionIndex(1), "今天");
    EXPECT_EQ(s.sectionFromSectionIndex(0), "06月14日");
    EXPECT_EQ(s.numberOfObjectsInSectionIndex(1), 2u);
}

// The feedback form alone, in a navigation controller, typed into as keys do.
class FeedbackForm : public ::testing::Test {
protected:
    // If an assertion here fails, the test body is skipped but TearDown still runs. The tests can
    // therefore use form unchecked, while TearDown must not touch it.
    void SetUp() override {
        window->makeKeyAndVisible();
        auto board = platform::uikit::Storyboard::storyboardWithName("Individual");
        ASSERT_TRUE(board);
        form = std::dynamic_pointer_cast<CVXAboutFeedbackViewController>(
            board->instantiateViewControllerWithIdentifier("AboutFeedbackViewController"));
        ASSERT_TRUE(form);
        window->setRootViewController(UINavigationController::withRoot(form));
        harness.advance(0.5);
    }
    void TearDown() override {
        // The focus is held outside this fixture, so it is given up while the form is still in the
        // window, before the root controller goes.
        if (auto* first = UIResponder::firstResponder()) {
            first->resignFirstResponder();
        }
        window->setRootViewController(nullptr);
    }
    // Counts UTF-16 units, as the form's limit does, not bytes: "好" is one unit but three bytes in
    // UTF-8.
    size_t length() const { return platform::graphics::utf16Length(form->contentTextView->text()); }

    // Members are built in this order and destroyed in reverse: the clock comes before the window
    // and the harness and outlives both, and the harness needs the window to exist.
    testsupport::ScopedVirtualClock clock;
    std::shared_ptr<UIWindow> window = UIWindow::create({0, 0, 320, 568});
    platform::uikit::Harness harness{window};
    std::shared_ptr<CVXAboutFeedbackViewController> form;
};

TEST_F(FeedbackForm, ThePlaceholderComesAndGoesAndIsNeverSendable) {
    auto& text = *form->contentTextView;
    EXPECT_TRUE(form->isShowingPlaceholder());
    // The tip is the text view's real text, not an overlay, so a text that is not empty does not
    // prove that the passenger wrote something.
    EXPECT_EQ(text.text(), pf::localizedString("STR_USER_FEEDBACK_CONTENT_TIPS"));
    EXPECT_EQ(text.textColor(), UIColor::white(1, 0.5));
    EXPECT_FALSE(form->sendButton->isEnabled()) << "the placeholder is no feedback";
    harness.tap(text);
    ASSERT_TRUE(text.isFirstResponder());
    EXPECT_EQ(text.text(), "") << "editing clears the placeholder";
    harness.type("好");
    EXPECT_TRUE(form->sendButton->isEnabled());
    EXPECT_EQ(form->contentNumberLabel->text(), "1/100");
    EXPECT_EQ(text.textColor(), UIColor::white(1));
    harness.deleteBackward();
    EXPECT_FALSE(form->sendButton->isEnabled());
    // Ending the edit with nothing written brings the tip back, and the button must stay off
    // although the view holds text again.
    harness.tapAt({160, 500});  // outside the text
    EXPECT_FALSE(text.isFirstResponder());
    EXPECT_TRUE(form->isShowingPlaceholder());
    EXPECT_FALSE(form->sendButton->isEnabled());
    // Called directly, past the disabled button, so the action itself has to cope with the tip.
    form->sendButtonAction();  // nothing goes out while the placeholder shows
    EXPECT_EQ(form->contentTextView->text(), pf::localizedString("STR_USER_FEEDBACK_CONTENT_TIPS"));
}

TEST_F(FeedbackForm, TypingStopsAtTheLimitAndAPasteIsCutOnACharacter) {
    auto& text = *form->contentTextView;
    harness.tap(text);
    harness.type(std::string(99, 'a'));
    // One unit is left after 99, so "b" fits and "c" is refused.
    harness.type("bc");
    EXPECT_EQ(length(), 100u);
    harness.type("d");
    EXPECT_EQ(length(), 100u) << "typing stops at 100";
    EXPECT_EQ(form->contentNumberLabel->text(), "100/100");

    // A paste that crosses the limit is cut there, never inside an emoji.
    text.setText("");
    harness.type(std::string(98, 'a'));
    harness.insertText("👍🏽x");  // four units for the thumb with its skin tone
    // 98 and 4 make 102. Two units would fit, but they would leave a thumb without its skin tone,
    // so the cut falls before the whole emoji, and the "x" behind it goes too.
    EXPECT_EQ(text.text(), std::string(98, 'a')) << "the emoji would straddle 100";
    text.setText("");
    harness.type(std::string(50, 'a'));
    harness.insertText(std::string(10000, 'z'));
    EXPECT_EQ(length(), 100u);
    EXPECT_EQ(form->contentNumberLabel->text(), "100/100");

    // While an input method composes, nothing is cut until it commits.
    text.setText("");
    harness.type(std::string(99, 'a'));
    // 99 and 2 make 101, over the limit, yet the marked text must stay whole, since cutting it
    // would disturb the input method. The limit applies again after the commit.
    harness.setMarkedText("ni");
    EXPECT_EQ(text.markedText(), "ni");
    harness.commitMarkedText();
    EXPECT_LE(length(), 100u);

    // The family is one character of eight units, three pairs and two joiners, so none of these
    // limits can hold it. Zero is the edge where nothing at all may remain.
    for (size_t limit : {0u, 1u, 3u}) {
        EXPECT_LE(platform::graphics::utf16Length(
                      CVXAboutFeedbackViewController::cutToLimit("👨‍👩‍👧a😀", limit)),
                  limit);
    }
    // "ab" takes two units and the emoji two more, which passes 3. The result stops at "ab": the
    // "c" is not moved up into the spare unit.
    EXPECT_EQ(CVXAboutFeedbackViewController::cutToLimit("ab😀c", 3), "ab");
}

}  // namespace
