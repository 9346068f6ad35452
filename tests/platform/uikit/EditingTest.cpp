// What a person does to a screen besides tapping, driven through the harness:
// input views shown where the keyboard is and turned by a finger, caret and
// selection keys, the edit actions through the pasteboard, the mouse wheel,
// a button that disables itself on touch-down, and the status bar over the
// top of a window.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/host/HeadlessHost.h"
#include "platform/uikit/Harness.h"
#include "platform/uikit/UIKitNames.h"
#include "tests/support/PickerWords.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace platform::uikit;
using platform::graphics::TextRange;
using platform::host::HeadlessHost;

using Words = testsupport::PickerWords;

// Answers as a length-limited field's owner would: the text left after removing the replaced
// range, plus the replacement, must fit the limit in UTF-16 units. With limit 7 and "12345" in the
// field, adding "678" gives 5 - 0 + 3 = 8 and is refused, while "67" gives 7 and passes.
class Limited : public TextFieldDelegate {
public:
    // Each question asked of the delegate, in order, recorded before the answer is worked out, so
    // refused changes are in here too.
    std::vector<std::pair<TextRange, std::string>> changes;
    size_t limit = 100;
    bool textFieldShouldChangeCharactersInRange(TextField& f, TextRange r,
                                                const std::string& s) override {
        changes.emplace_back(r, s);
        return platform::graphics::utf16Length(f.text()) - r.length +
                   platform::graphics::utf16Length(s) <=
               limit;
    }
};

// Members are built in the order written and destroyed in reverse: the virtual clock is in place
// before the window exists and outlives it, and the harness needs the window already made.
struct EditingFixture : ::testing::Test {
    testsupport::ScopedVirtualClock clock;
    std::shared_ptr<Window> window = Window::create({0, 0, 320, 568});
    Harness harness{window};
    EditingFixture() { window->makeKeyAndVisible(); }
    // The first responder and the general pasteboard are shared by the whole process, so both are
    // reset here or they would reach the next test. This body runs before the members are
    // destroyed, so the responder resigns while its window and the clock still exist.
    ~EditingFixture() override {
        if (auto* first = Responder::firstResponder()) {
            first->resignFirstResponder();
        }
        Pasteboard::generalPasteboard().setString("");
    }
};

using Editing = EditingFixture;

TEST_F(Editing, AnInputViewShowsWhereTheKeyboardIsAndTurnsUnderAFinger) {
    // End frames announced for the keyboard, newest last; the checks below read only the last one.
    std::vector<Rect> ends;
    auto& center = platform::foundation::NotificationCenter::defaultCenter();
    auto token = center.addObserver(
        UIKeyboardWillChangeFrameNotification, [&](const platform::foundation::Notification& n) {
            ends.push_back(rectFromValue(n.userInfo[UIKeyboardFrameEndUserInfoKey]));
        });
    auto words = std::make_shared<Words>();
    auto picker = PickerView::create({0, 0, 320, 216});
    picker->setDataSource(words);
    picker->setDelegate(words);
    auto bar = View::create({0, 0, 320, 44});
    auto field = TextField::create({10, 80, 300, 31});
    field->setInputView(picker);
    field->setInputAccessoryView(bar);
    window->addSubview(field);

    harness.tap(*field);
    ASSERT_TRUE(field->isFirstResponder());
    ASSERT_EQ(picker->window(), window.get());
    ASSERT_FALSE(ends.empty());
    const Rect keyboard = ends.back();
    // The height is the picker's 216 plus the bar's 44. Counted from the bottom of the 568-point
    // screen, the bar takes 308 to 352 and the picker 352 to 568.
    EXPECT_EQ(keyboard, Rect(0, 568 - 260, 320, 260));
    EXPECT_EQ(bar->convertRectToView(bar->bounds(), nullptr), Rect(0, 308, 320, 44));
    EXPECT_EQ(picker->convertRectToView(picker->bounds(), nullptr), Rect(0, 352, 320, 216));
    // A view added later does not cover the keyboard.
    auto later = View::create({0, 0, 320, 568});
    // This view fills the window and is added last, so by plain subview order it would win the hit
    // test at y 460, which lies inside the picker.
    window->addSubview(later);
    EXPECT_EQ(window->hitTest({160, 460}, nullptr)->isDescendantOfView(picker.get()), true);
    later->removeFromSuperview();
    // Without the picker, the bar stands above the computer's keyboard,
    // whose place stays the screen's.
    field->setInputView(nullptr);
    // The bar's top is at 308 again because the space kept for the keyboard is as tall as the
    // picker was. No view fills that space now, so a hit at y 460 falls through to the window
    // itself.
    EXPECT_EQ(bar->convertRectToView(bar->bounds(), nullptr), Rect(0, 568 - 216 - 44, 320, 44));
    EXPECT_EQ(window->hitTest({160, 460}, nullptr), window.get());
    field->setInputView(picker);

    // Rows are 32 points: a drag of two rows up brings row 2 to the middle,
    // a tap one row below the middle brings the next, a drag past the end
    // stops at the last row; a finger that hardly moves taps the middle row.
    const double mid = 352 + 108;
    // 64 points at 32 a row moves from row 0 to row 2. The whole list is compared, so rows passed
    // on the way must not be reported: one drag, one report, with the row first and the component
    // second.
    harness.drag({160, mid}, {160, mid - 64});
    EXPECT_EQ(words->selected, (std::vector<std::pair<int, int>>{{2, 0}}));
    harness.tapAt({160, mid + 32});
    EXPECT_EQ(words->selected.back(), (std::pair<int, int>{3, 0}));
    // 600 points is nearly 19 rows, far more than remain below row 3, so the wheel must stop at
    // row 11.
    harness.drag({160, mid}, {160, mid - 600}, 10);
    EXPECT_EQ(words->selected.back(), (std::pair<int, int>{11, 0}));
    // Emptied so that the check after the small drag can tell "no report at all" from "row 11
    // reported again".
    words->selected.clear();
    harness.drag({160, mid}, {160, mid + 3});
    EXPECT_TRUE(words->selected.empty());
    EXPECT_EQ(picker->selectedRowInComponent(0), 11);
    auto shown = std::dynamic_pointer_cast<Label>(picker->viewForRow(11, 0));
    ASSERT_TRUE(shown);
    // 16 is half of a 32-point row, so this is the row's own centre, carried into window
    // coordinates.
    EXPECT_EQ(shown->convertPointToView({0, 16}, nullptr).y, mid)
        << "the chosen row sits in the middle";

    field->resignFirstResponder();
    EXPECT_EQ(picker->window(), nullptr);
    EXPECT_EQ(bar->window(), nullptr);
    // A top edge of 568 puts the keyboard just below the screen, which is how its hiding is
    // announced.
    EXPECT_EQ(ends.back().origin.y, 568);
    // Removed only after the field has resigned, since the check above needs the frame change that
    // this causes.
    center.removeObserver(token);
}

TEST_F(Editing, ADatePickerColumnTurnsByDragAndTap) {
    auto picker = DatePicker::create({0, 0, 300, 216});
    window->addSubview(picker);
    picker->setDatePickerMode(DatePickerMode::Date);
    std::tm tm{};
    // tm counts years from 1900 and months from 0, so this is noon on 1 June 2015. The -1 lets
    // mktime work out for itself whether daylight saving applies.
    tm.tm_year = 2015 - 1900;
    tm.tm_mon = 5;
    tm.tm_mday = 1;
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    picker->setDate(std::chrono::system_clock::from_time_t(std::mktime(&tm)));
    int changes = 0;
    picker->addHandler([&](Control&, uint32_t) { ++changes; }, ControlEventValueChanged);
    // Reads the date back in local time, the same way it was set, so the result doesn't depend on
    // the machine's time zone. The hour is included to show that turning a column leaves the time
    // of day alone.
    auto shown = [&] {
        std::time_t t = std::chrono::system_clock::to_time_t(picker->date());
        std::tm out{};
        localtime_r(&t, &out);
        char buf[32];
        std::strftime(buf, sizeof buf, "%Y-%m-%d %H", &out);
        return std::string(buf);
    };
    // Taken from the picker, so the gestures below stay whole numbers of rows if the height
    // changes.
    const double row = DatePicker::kRowHeight;
    // Columns: year, month, day, 100 points each. Dragging the day up two
    // rows; tapping the month above the middle; a drag down on the day
    // past the first of the month wraps to its end.
    harness.drag({250, 108}, {250, 108 - 2 * row});
    EXPECT_EQ(shown(), "2015-06-03 12");
    harness.tapAt({150, 108 - row});
    EXPECT_EQ(shown(), "2015-05-03 12");
    // Three rows back from day 3 would be day 0. The day column goes round to 31, May's last day,
    // and the month stays as it is.
    harness.drag({250, 108}, {250, 108 + 3 * row});
    EXPECT_EQ(shown(), "2015-05-31 12");
    // One report for each of the three gestures, however many rows it crossed.
    EXPECT_EQ(changes, 3);
    harness.tapAt({50, 108});  // the middle row: nothing changes
    EXPECT_EQ(changes, 3);
}

TEST_F(Editing, CaretKeysSelectAndTheEditActionsUseThePasteboard) {
    auto delegate = std::make_shared<Limited>();
    auto field = TextField::create({10, 80, 300, 31});
    field->setDelegate(delegate);
    window->addSubview(field);
    harness.tap(*field);
    // Seven UTF-16 units for six visible characters, because the emoji takes two; the ranges below
    // count units.
    harness.type("ab😀 cd");
    // A tap in the text being edited moves the caret: to the start, then
    // back to the end.
    harness.tapAt({11, 95});
    EXPECT_EQ(field->selectedRange(), (TextRange{0, 0}));
    // Far to the right of the text but still inside the field, so the caret goes to the last
    // position, 7.
    harness.tapAt({300, 95});
    EXPECT_EQ(field->selectedRange(), (TextRange{7, 0}));
    // 15.5 is half the field's 31 points: the caret is one line high and centred, in the field's
    // own coordinates.
    EXPECT_DOUBLE_EQ(field->caretRect().origin.y, 15.5 - field->font().lineHeight() / 2);
    harness.pressKey(EditKey::Home);
    harness.pressKey(EditKey::Right);
    // The true argument extends the selection instead of moving the caret. From the anchor at 1,
    // the first step takes in "b" and the second the emoji, giving length 1 + 2 = 3.
    harness.pressKey(EditKey::Right, true);
    harness.pressKey(EditKey::Right, true);  // the emoji is one step of two units
    EXPECT_EQ(field->selectedRange(), (TextRange{1, 3}));
    // Going left pulls back the moving end and keeps the anchor at 1, so the emoji leaves the
    // selection whole and only "b" remains.
    harness.pressKey(EditKey::Left, true);
    EXPECT_EQ(field->selectedRange(), (TextRange{1, 1}));
    harness.pressKey(EditKey::Right, true);
    EXPECT_TRUE(harness.pressKey(EditKey::Copy));
    EXPECT_EQ(Pasteboard::generalPasteboard().string(), "b😀");

    // End drops the selection and puts the caret at 7, so the paste inserts and replaces nothing.
    // The record is cleared to leave only what the paste asks.
    harness.pressKey(EditKey::End);
    delegate->changes.clear();
    EXPECT_TRUE(harness.pressKey(EditKey::Paste));
    EXPECT_EQ(field->text(), "ab😀 cdb😀");
    ASSERT_EQ(delegate->changes.size(), 1u) << "paste asks as typing does";
    EXPECT_EQ(delegate->changes[0].first, (TextRange{7, 0}));

    harness.pressKey(EditKey::Home);
    harness.pressKey(EditKey::Right);
    // Delete removes what follows the caret. With the caret at 1, the first press takes "b" and
    // the next takes the emoji, reported as a single range of two units.
    EXPECT_TRUE(harness.pressKey(EditKey::Delete));
    EXPECT_EQ(field->text(), "a😀 cdb😀");
    harness.pressKey(EditKey::Delete);  // the emoji, both units
    EXPECT_EQ(field->text(), "a cdb😀");
    EXPECT_EQ(delegate->changes.back().first, (TextRange{1, 2}));

    EXPECT_TRUE(harness.pressKey(EditKey::SelectAll));
    // Cut both fills the pasteboard and empties the field, which leaves no selection for the Copy
    // below.
    EXPECT_TRUE(harness.pressKey(EditKey::Cut));
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(Pasteboard::generalPasteboard().string(), "a cdb😀");
    EXPECT_FALSE(harness.pressKey(EditKey::Copy)) << "nothing selected, nothing to copy";

    // A field limited to 7 characters stays limited when pasted into.
    delegate->limit = 7;
    harness.type("12345");
    Pasteboard::generalPasteboard().setString("678");
    harness.pressKey(EditKey::Paste);
    // The refused paste is dropped whole; it isn't shortened to the two characters that would
    // still fit.
    EXPECT_EQ(field->text(), "12345");
    Pasteboard::generalPasteboard().setString("67");
    harness.pressKey(EditKey::Paste);
    EXPECT_EQ(field->text(), "1234567");
}

// A field that refuses to paste and copies in its own way.
class GuardedField : public TextField {
public:
    using TextField::displayText;
    using TextField::TextField;
    // Filled by the copy action that the test defines, with the field's whole text each time.
    std::vector<std::string> copies;
    // Only paste is refused outright. Other actions get TextField's usual answer.
    bool canPerformAction(const std::string& name, Responder* sender) const override {
        return name != "paste:" && TextField::canPerformAction(name, sender);
    }
};

TEST_F(Editing, ActionsGoThroughCanPerformMarkedTextSitsAtTheCaretAndTabMovesOn) {
    auto field = std::make_shared<GuardedField>(Rect{10, 80, 300, 31});
    auto next = TextField::create({10, 130, 300, 31});
    auto hidden = TextField::create({10, 100, 300, 20});
    // At y 100 it lies between the field at 80 and the next one at 130, so going by position alone
    // Tab would land here.
    hidden->setHidden(true);
    // Added before the field above it, so Tab can reach it from there only by going by place on
    // screen, not by order of adding.
    window->addSubview(next);
    window->addSubview(field);
    window->addSubview(hidden);
    // The field keeps this block, so holding the shared pointer by value would make the field own
    // itself. The reference is good only while this test's local variable exists.
    field->defineAction("copy:", [&](Responder*) { field->copies.push_back(field->text()); });
    harness.tap(*field);
    harness.type("abc");
    // "zz" serves as a marker: still there after the Copy below, it shows that the field's own
    // copy action ran in place of the built-in one.
    Pasteboard::generalPasteboard().setString("zz");
    EXPECT_FALSE(harness.pressKey(EditKey::Paste));
    EXPECT_EQ(field->text(), "abc");
    harness.pressKey(EditKey::SelectAll);
    EXPECT_TRUE(harness.pressKey(EditKey::Copy));
    EXPECT_EQ(field->copies, (std::vector<std::string>{"abc"}));
    EXPECT_EQ(Pasteboard::generalPasteboard().string(), "zz");

    // From the end at 3, two steps left put the caret at 1, between "a" and "b".
    harness.pressKey(EditKey::End);
    harness.pressKey(EditKey::Left);
    harness.pressKey(EditKey::Left);
    // Marked text is shown but isn't part of the text until it is committed, hence the different
    // answers from text() and displayText() below.
    harness.setMarkedText("你");
    EXPECT_EQ(field->markedText(), "你");
    EXPECT_EQ(field->text(), "abc");
    EXPECT_EQ(field->displayText(), "a你bc") << "shown at the caret, not at the end";
    harness.commitMarkedText();
    EXPECT_EQ(field->text(), "a你bc");
    // The committed character is one UTF-16 unit, so the caret moves from 1 to 2, just after it.
    EXPECT_EQ(field->selectedRange(), (TextRange{2, 0}));

    EXPECT_TRUE(harness.pressKey(EditKey::Tab));
    EXPECT_TRUE(next->isFirstResponder()) << "the next field below, the hidden one skipped";
    EXPECT_TRUE(harness.pressKey(EditKey::BackTab));
    EXPECT_TRUE(field->isFirstResponder());
}

TEST_F(Editing, TheCaretAndTheSelectionAreDrawn) {
    window->setBackgroundColor(Color::whiteColor());
    auto field = TextField::create({10, 80, 300, 31});
    field->setFont(Font::systemFontOfSize(17));
    window->addSubview(field);
    // Shifting by 8 drops the lowest byte and leaves red, green and blue, with blue lowest. Strong
    // blue with weak red rules out white, where red is full. Each call renders the window again,
    // so it sees the current state.
    auto blueAt = [&](double x, double y) {
        auto bitmap = HeadlessHost::render(*window, 1.0);
        uint32_t p = bitmap->pixelAtPoint({x, y}) >> 8;
        return (p & 0xFF) > 0xC0 && (p >> 16) < 0x80;
    };
    // Scans one horizontal line a point at a time, with the end left out; y 95 runs through the
    // middle of the field.
    auto anyBlueColumn = [&](double from, double to, double y) {
        for (double x = from; x < to; x += 1) {
            if (blueAt(x, y)) {
                return true;
            }
        }
        return false;
    };
    EXPECT_FALSE(anyBlueColumn(10, 20, 95));
    harness.tap(*field);
    EXPECT_TRUE(anyBlueColumn(9, 12, 95)) << "the caret of an empty field at its start";
    harness.type("MMMM");
    // The caret must have left its first place, not merely appeared in a second one.
    EXPECT_FALSE(anyBlueColumn(9, 12, 95));
    EXPECT_TRUE(anyBlueColumn(30, 80, 95)) << "the caret after the text";
    // The caret takes the field's tint.
    field->setTintColor(Color::redColor());
    auto tinted = HeadlessHost::render(*window, 1.0);
    bool red = false;
    for (double x = 30; x < 80 && !red; x += 1) {
        red = tinted->pixelAtPoint({x, 95}) >> 8 == 0xFF0000u;
    }
    EXPECT_TRUE(red) << "a red caret";
    // The old blue must be gone as well, or the caret would be drawn in both colours.
    EXPECT_FALSE(anyBlueColumn(30, 80, 95));
    // Takes away the field's own tint, so that the selection is drawn in the blue that the count
    // below looks for.
    field->setTintColor(std::nullopt);
    harness.pressKey(EditKey::SelectAll);
    auto bitmap = HeadlessHost::render(*window, 1.0);
    int shaded = 0;
    for (int x = 10; x < 80; ++x) {
        for (int y = 82; y < 110; ++y) {
            uint32_t p = bitmap->pixel(x, y) >> 8;
            // The light blue of the selection over white.
            shaded += (p & 0xFF) == 0xFF && (p >> 16) > 0x80 && (p >> 16) < 0xE0;
        }
    }
    EXPECT_GT(shaded, 20) << "the selection is shaded";
}

TEST_F(Editing, TheWheelScrollsTheScrollViewUnderThePointer) {
    struct Scrolls : ScrollViewDelegate {
        int count = 0;
        void scrollViewDidScroll(ScrollView&) override { ++count; }
    };
    auto outer = ScrollView::create({0, 0, 320, 400});
    // 1000 points of content in a 400-point view leave 600 to scroll, the limit checked below.
    outer->setContentSize({320, 1000});
    auto inner = ScrollView::create({0, 0, 320, 100});  // sideways only
    // The content is exactly as tall as the view, so there is nowhere to go vertically and a
    // vertical turn must pass to the outer view.
    inner->setContentSize({900, 100});
    outer->addSubview(inner);
    auto elsewhere = View::create({0, 450, 320, 100});
    window->addSubview(outer);
    window->addSubview(elsewhere);
    auto outerCalls = std::make_shared<Scrolls>(), innerCalls = std::make_shared<Scrolls>();
    outer->setDelegate(outerCalls);
    inner->setDelegate(innerCalls);

    EXPECT_TRUE(harness.scrollWheel({160, 50}, 40, 0));
    EXPECT_EQ(inner->contentOffset(), Point(40, 0)) << "sideways is the inner view's";
    EXPECT_EQ(innerCalls->count, 1);
    EXPECT_TRUE(harness.scrollWheel({160, 50}, 0, 120));
    EXPECT_EQ(outer->contentOffset(), Point(0, 120)) << "the inner view cannot go down";
    EXPECT_EQ(outerCalls->count, 1);
    EXPECT_EQ(innerCalls->count, 1);
    // The inner view has already been scrolled off the top, so the outer one is hit directly. 120
    // + 5000 is cut to 600 and still counts as a scroll.
    EXPECT_TRUE(harness.scrollWheel({160, 300}, 0, 5000));
    EXPECT_EQ(outer->contentOffset(), Point(0, 600)) << "kept to the content";
    // Already at the end, so nothing moves and the answer is false. The next point lies in the
    // plain view, which has no scroll view above it. Neither turn may reach the delegate, so the
    // count stays at 2.
    EXPECT_FALSE(harness.scrollWheel({160, 300}, 0, 40));
    EXPECT_FALSE(harness.scrollWheel({160, 500}, 0, -40));
    EXPECT_EQ(outerCalls->count, 2);

    // A table shows the rows the wheel brings in.
    class Rows : public TableViewDataSource {
    public:
        int tableViewNumberOfRowsInSection(TableView&, int) override { return 100; }
        std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& t,
                                                                      const IndexPath& p) override {
            // A cell is made only when none can be reused. It carries the same identifier so that
            // it can be found again later, and its text is set either way because a reused cell
            // still shows its old row.
            auto cell = t.dequeueReusableCellWithIdentifier("c");
            if (!cell) {
                cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "c");
            }
            cell->textLabel().setText(std::to_string(p.row));
            return cell;
        }
    };
    auto rows = std::make_shared<Rows>();
    auto table = TableView::create({0, 0, 320, 440});
    table->setDataSource(rows);
    // Taken away so that the wheel at this place reaches the table.
    outer->removeFromSuperview();
    window->addSubview(table);
    table->reloadData();
    window->layoutIfNeeded();
    // Fifty rows of 44 points make 2200, well short of the end at 100 * 44 - 440 = 3960, so row 50
    // comes exactly to the top.
    harness.scrollWheel({160, 200}, 0, 44 * 50);
    table->layoutIfNeeded();
    auto visible = table->indexPathsForVisibleRows();
    ASSERT_FALSE(visible.empty());
    EXPECT_EQ(visible.front().row, 50);
}

TEST_F(Editing, AButtonThatDisablesItselfOnTouchDownShowsItsDisabledLook) {
    // The main tab bar's way: the chosen tab disables itself when touched,
    // and its disabled look is the selected look.
    auto tab = Button::buttonWithType(ButtonType::Custom);
    tab->setFrame({0, 500, 80, 49});
    tab->setTitle("消息", ControlStateNormal);
    tab->setTitleColor(Color::white(0.5), ControlStateNormal);
    tab->setTitleColor(Color::rgba(0, 0, 1), ControlStateDisabled);
    tab->setTitleColor(Color::rgba(1, 0, 0), ControlStateHighlighted);
    tab->setBackgroundColor(Color::whiteColor());
    // Runs in the middle of the tap, so the finger is lifted from a button that is already
    // disabled.
    tab->addHandler([](Control& c, uint32_t) { c.setEnabled(false); }, ControlEventTouchDown);
    window->addSubview(tab);
    harness.tap(*tab);
    // The highlight from touch-down must be cleared even so. The state is then compared whole, so
    // a leftover highlighted bit would fail the next check.
    EXPECT_FALSE(tab->isHighlighted());
    EXPECT_EQ(tab->state(), uint32_t(ControlStateDisabled));
    EXPECT_EQ(tab->titleLabel().textColor(), Color::rgba(0, 0, 1));

    auto bitmap = HeadlessHost::render(*window, 1.0);
    bool blue = false, red = false;
    for (int x = 0; x < 80; ++x) {
        for (int y = 500; y < 549; ++y) {
            uint32_t p = bitmap->pixel(x, y) >> 8;
            // The thresholds tell the disabled blue from the highlighted red. The normal half grey
            // passes neither test, so a title left in its normal look fails for want of blue.
            blue = blue || ((p & 0xFF) > 0xA0 && (p >> 16) < 0x60);
            red = red || ((p >> 16) > 0xA0 && (p & 0xFF) < 0x60);
        }
    }
    EXPECT_TRUE(blue && !red) << "drawn in the disabled look, not the pressed one";

    // Combined states take the disabled entry before the others.
    tab->setSelected(true);
    EXPECT_EQ(tab->titleColorForState(ControlStateDisabled | ControlStateSelected),
              Color::rgba(0, 0, 1));
    // No colour was set for the selected state, so it falls back to the normal one.
    EXPECT_EQ(tab->titleColorForState(ControlStateSelected), Color::white(0.5));
}

TEST_F(Editing, TheStatusBarShowsTheTimeOverTheNavigationBarAndBackReads返回) {
    auto first = std::make_shared<ViewController>();
    auto second = std::make_shared<ViewController>();
    auto nav = NavigationController::withRoot(first);
    auto& bar = nav->navigationBar();
    bar.look().barTintColor = Color::rgba(0, 0.5, 0);
    bar.look().barStyle = BarStyle::Black;
    window->setRootViewController(nav);
    // A second controller is needed for the bar to have a back button. Neither controller is given
    // a title, so the button shows its default word.
    nav->pushViewController(second, false);
    window->layoutIfNeeded();

    auto bitmap = HeadlessHost::render(*window, 1.0);
    // Both points are near the left edge, away from the time: y 10 is in the status bar's strip
    // and y 40 in the navigation bar below it.
    EXPECT_EQ(bitmap->pixelAtPoint({5, 10}) >> 8, bitmap->pixelAtPoint({5, 40}) >> 8)
        << "the bar's colour reaches up behind the status bar";
    int white = 0;
    // A box 60 points wide around the centre of the 320-point screen. Only pure white pixels
    // count, so the softened edges of the digits don't.
    for (int x = 130; x < 190; ++x) {
        for (int y = 2; y < 18; ++y) {
            white += (bitmap->pixel(x, y) >> 8) == 0xFFFFFFu;
        }
    }
    EXPECT_GT(white, 5) << "the time in white over the dark bar";

    std::vector<std::string> titles;
    // A std::function rather than auto, because the block calls itself by name. It goes on into a
    // button's own subviews too, so a nested button would also be listed.
    std::function<void(View&)> walk = [&](View& v) {
        if (auto* b = dynamic_cast<Button*>(&v)) {
            titles.push_back(b->currentTitle());
        }
        for (const auto& s : v.subviews()) {
            walk(*s);
        }
    };
    walk(bar);
    // Comparing the whole list also shows that the back button is the only button in the bar.
    EXPECT_EQ(titles, (std::vector<std::string>{"‹ 返回"}));
}

}  // namespace
