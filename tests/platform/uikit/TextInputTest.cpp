// Text fields and text views as typed into: should-change ranges in UTF-16
// units, marked text, return key, editing events and the keyboard notice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Harness.h"
#include "platform/uikit/UIKitNames.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace platform::uikit;
using platform::graphics::TextRange;

// Types into text fields and text views and turns pickers through the harness, recording what
// delegates, control handlers and notification observers are told. A Change pairs the replaced
// range with the new text, so a run of edits can be compared as one list. Each test puts its
// control in the fixture's window, makes it first responder where it takes text, acts, and then
// checks both the control and the record. The first responder is shared by the whole program, so
// the fixture resigns it when a test ends.
struct Change {
    TextRange range;
    std::string text;
    friend bool operator==(const Change&, const Change&) = default;
};

// Lets a failed comparison print the range and text. It has to sit in the namespace of Change,
// where gtest's lookup by argument type finds it.
std::ostream& operator<<(std::ostream& os, const Change& c) {
    return os << "{" << c.range.location << "," << c.range.length << " '" << c.text << "'}";
}

class FieldDelegate : public TextFieldDelegate {
public:
    std::vector<Change> changes;
    std::vector<std::string> calls;
    size_t maxLength = 100;
    // The change is recorded before it is judged, so refused ones are listed too. The new length
    // is the old one, less the replaced units, plus the inserted ones: an emoji added to 你们好 makes
    // 3 - 0 + 2 = 5, too long for a limit of 3.
    bool textFieldShouldChangeCharactersInRange(TextField& f, TextRange r,
                                                const std::string& s) override {
        changes.push_back({r, s});
        // The usual length check of a screen, counted in UTF-16 units.
        return platform::graphics::utf16Length(f.text()) - r.length +
                   platform::graphics::utf16Length(s) <=
               maxLength;
    }
    void textFieldDidBeginEditing(TextField&) override { calls.push_back("did-begin"); }
    void textFieldDidEndEditing(TextField&) override { calls.push_back("did-end"); }
    // Resigning inside the call is what ends the editing, so did-end is recorded after
    // should-return.
    bool textFieldShouldReturn(TextField& f) override {
        calls.push_back("should-return");
        f.resignFirstResponder();
        return true;
    }
    bool textFieldShouldClear(TextField&) override {
        calls.push_back("should-clear");
        return true;
    }
};

struct TextInputFixture : ::testing::Test {
    testsupport::ScopedVirtualClock clock;
    std::shared_ptr<Window> window = Window::create({0, 0, 320, 568});
    Harness harness{window};
    // The body runs before the members are destroyed, so the window and the field in it are still
    // alive while the field resigns.
    ~TextInputFixture() override {
        if (auto* first = Responder::firstResponder()) {
            first->resignFirstResponder();
        }
    }
};

using TextInputs = TextInputFixture;

TEST_F(TextInputs, ShouldChangeGetsUtf16RangesForCJKAndEmoji) {
    auto field = TextField::create({10, 10, 300, 31});
    auto delegate = std::make_shared<FieldDelegate>();
    field->setDelegate(delegate);
    window->addSubview(field);
    harness.tap(*field);
    ASSERT_TRUE(field->isFirstResponder());

    // Each character typed is a change of its own. The emoji takes two UTF-16 units, so the
    // insertions fall at 0, 1 and 3 and the caret ends at 4.
    ASSERT_TRUE(harness.type("你😀a"));
    EXPECT_EQ(field->text(), "你😀a");
    EXPECT_EQ(delegate->changes,
              (std::vector<Change>{{{0, 0}, "你"}, {{1, 0}, "😀"}, {{3, 0}, "a"}}));
    EXPECT_EQ(field->selectedRange(), (TextRange{4, 0}));

    delegate->changes.clear();
    harness.deleteBackward(2);  // "a", then the emoji as a whole
    EXPECT_EQ(field->text(), "你");
    EXPECT_EQ(delegate->changes, (std::vector<Change>{{{3, 1}, ""}, {{1, 2}, ""}}));

    // A selection is replaced; its range is in UTF-16 units too.
    harness.type("👍🏽好");
    field->setSelectedRange({1, 4});
    delegate->changes.clear();
    harness.insertText("们");
    EXPECT_EQ(field->text(), "你们好");
    EXPECT_EQ(delegate->changes, (std::vector<Change>{{{1, 4}, "们"}}));

    // A refused change leaves the text alone.
    delegate->maxLength = 3;
    EXPECT_FALSE(harness.insertText("😀"));
    EXPECT_EQ(field->text(), "你们好");
}

TEST_F(TextInputs, MarkedTextIsCommittedThroughTheDelegate) {
    auto field = TextField::create({10, 10, 300, 31});
    auto delegate = std::make_shared<FieldDelegate>();
    field->setDelegate(delegate);
    window->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    harness.type("ab");
    delegate->changes.clear();
    // Marked text stands apart from the field's text, and setting it again replaces it. The
    // delegate hears of the commit alone, as one change for the whole string at the end of "ab",
    // hence {2, 0}.
    ASSERT_TRUE(harness.setMarkedText("ni hao"));
    EXPECT_EQ(field->markedText(), "ni hao");
    EXPECT_EQ(field->text(), "ab") << "marked text is not yet text";
    EXPECT_TRUE(delegate->changes.empty());
    harness.setMarkedText("你好");
    EXPECT_TRUE(harness.commitMarkedText());
    EXPECT_EQ(field->text(), "ab你好");
    EXPECT_EQ(field->markedText(), "");
    EXPECT_EQ(delegate->changes, (std::vector<Change>{{{2, 0}, "你好"}}));
}

TEST_F(TextInputs, EditingEventsReturnKeyAndClearButton) {
    auto field = TextField::create({10, 10, 300, 31});
    auto delegate = std::make_shared<FieldDelegate>();
    field->setDelegate(delegate);
    field->setClearButtonMode(TextFieldViewMode::WhileEditing);
    window->addSubview(field);
    std::vector<std::string> events;
    field->addHandler([&](Control&, uint32_t) { events.push_back("begin"); },
                      ControlEventEditingDidBegin);
    field->addHandler([&](Control&, uint32_t) { events.push_back("changed"); },
                      ControlEventEditingChanged);
    field->addHandler([&](Control&, uint32_t) { events.push_back("end"); },
                      ControlEventEditingDidEnd);
    field->addHandler([&](Control&, uint32_t) { events.push_back("exit"); },
                      ControlEventEditingDidEndOnExit);

    harness.tap(*field);
    harness.type("hi");
    EXPECT_TRUE(field->isClearButtonVisible());
    // The rectangle is in the field's own coordinates, while tapAt wants a point in the window;
    // nullptr as the target view stands for the window, as in UIKit.
    Rect clear = field->clearButtonRectForBounds(field->bounds());
    harness.tapAt(field->convertPointToView({clear.midX(), clear.midY()}, nullptr));
    EXPECT_EQ(field->text(), "");
    harness.type("x");
    harness.pressReturn();
    EXPECT_FALSE(field->isFirstResponder());
    // The four "changed" entries are h, i, the clear button and x. Tapping the clear button does
    // not end the editing, so there is a single "begin" and a single "end".
    EXPECT_EQ(events, (std::vector<std::string>{"begin", "changed", "changed", "changed", "changed",
                                                "end", "exit"}));
    EXPECT_EQ(delegate->calls,
              (std::vector<std::string>{"did-begin", "should-clear", "should-return", "did-end"}));
}

class ViewDelegate : public TextViewDelegate {
public:
    std::vector<Change> changes;
    int didChange = 0;
    // Refuses a tab and nothing else, but records it like any other change.
    bool textViewShouldChangeTextInRange(TextView&, TextRange r, const std::string& s) override {
        changes.push_back({r, s});
        return s != "\t";
    }
    void textViewDidChange(TextView&) override { ++didChange; }
};

TEST_F(TextInputs, TextViewGrowsWithItsLines) {
    auto view = TextView::create({0, 0, 200, 40});
    auto delegate = std::make_shared<ViewDelegate>();
    view->setDelegate(delegate);
    view->setFont(Font::systemFontOfSize(16));
    window->addSubview(view);
    ASSERT_TRUE(view->becomeFirstResponder());
    // Measured rather than written as a number, so the test holds whatever the font's line height
    // is.
    double one = view->contentSize().height;
    harness.type("第一行");
    EXPECT_EQ(view->contentSize().height, one);
    harness.pressReturn();  // a new line in a text view
    harness.type("二");
    EXPECT_GT(view->contentSize().height, one);
    EXPECT_EQ(view->text(), "第一行\n二");
    EXPECT_EQ(delegate->changes.back(), (Change{{4, 0}, "二"}));
    // Three characters, the return and one more character make five accepted changes; 二 goes in at
    // 4, after three characters and the line break.
    EXPECT_EQ(delegate->didChange, 5);
    harness.type("\t");  // refused by the delegate
    EXPECT_EQ(view->text(), "第一行\n二");
}

TEST_F(TextInputs, KeyboardNoticeOnBeginEndAndInputViewChange) {
    std::vector<CVXValue> notices;
    auto& center = platform::foundation::NotificationCenter::defaultCenter();
    // The handler refers to the local notices, and the default center outlives this test, so the
    // token is kept to remove the observer at the end.
    auto token = center.addObserver(
        UIKeyboardWillChangeFrameNotification,
        [&](const platform::foundation::Notification& n) { notices.push_back(n.userInfo); });
    auto field = TextField::create({10, 10, 300, 31});
    window->addSubview(field);
    const double screenHeight = Screen::mainScreen().bounds().size.height;

    ASSERT_TRUE(field->becomeFirstResponder());
    ASSERT_EQ(notices.size(), 1u);
    Rect begin = rectFromValue(notices[0][UIKeyboardFrameBeginUserInfoKey]);
    Rect end = rectFromValue(notices[0][UIKeyboardFrameEndUserInfoKey]);
    // The keyboard starts just below the screen and slides up by its own height.
    EXPECT_EQ(begin.origin.y, screenHeight);
    EXPECT_EQ(end, Rect(0, screenHeight - Keyboard::kHeight, 320, Keyboard::kHeight));
    EXPECT_DOUBLE_EQ(notices[0][UIKeyboardAnimationDurationUserInfoKey].toDouble(), 0.25);
    EXPECT_EQ(notices[0][UIKeyboardAnimationCurveUserInfoKey].toInt64(), 7);

    // Looks up the last notice when called, so it follows notices that arrive later.
    auto lastEnd = [&] { return rectFromValue(notices.back()[UIKeyboardFrameEndUserInfoKey]); };
    // A picker the height of the keyboard changes nothing; a 44-point bar
    // above it, set while editing, raises the keyboard at once.
    field->setInputView(PickerView::create({0, 0, 320, 216}));
    EXPECT_EQ(notices.size(), 1u);
    field->setInputAccessoryView(View::create({0, 0, 320, 44}));
    ASSERT_EQ(notices.size(), 2u);
    // The 216 points of the picker and the 44 of the bar make 260, and the notice begins from the
    // frame shown before, 216 high.
    EXPECT_EQ(lastEnd().size.height, 260);
    EXPECT_EQ(rectFromValue(notices.back()[UIKeyboardFrameBeginUserInfoKey]).size.height, 216);

    // A forced end of editing resigns whatever the delegate says; the keyboard goes.
    class Stubborn : public TextFieldDelegate {
        // Private here, yet still reached, since the field calls it through TextFieldDelegate.
        bool textFieldShouldEndEditing(TextField&) override { return false; }
    };
    auto stubborn = std::make_shared<Stubborn>();
    field->setDelegate(stubborn);
    EXPECT_FALSE(window->endEditing(false));
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_TRUE(window->endEditing(true));
    EXPECT_FALSE(field->isFirstResponder());
    // Just one notice more than before, so the refused attempt to end editing sent none.
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_EQ(lastEnd().origin.y, screenHeight);
    EXPECT_FALSE(Keyboard::shared().isVisible());
    center.removeObserver(token);
}

class Rows : public PickerViewDataSource, public PickerViewDelegate {
public:
    std::vector<std::string> words{"白羊座", "金牛座", "双子座", "巨蟹座", "狮子座", "处女座",
                                   "天秤座", "天蝎座", "射手座", "摩羯座", "水瓶座", "双鱼座"};
    std::vector<std::pair<int, int>> selected;
    int made = 0, reused = 0;
    int numberOfComponentsInPickerView(PickerView&) override { return 1; }
    int pickerViewNumberOfRowsInComponent(PickerView&, int) override {
        return static_cast<int>(words.size());
    }
    // The cast gives null both when there is no view to reuse and when it is not a Label; in
    // either case a new one is made. The text is set each time, because a reused label still
    // carries its old row's word.
    std::shared_ptr<View> pickerViewViewForRow(PickerView&, int row, int,
                                               std::shared_ptr<View> reuse) override {
        auto label = std::dynamic_pointer_cast<Label>(reuse);
        if (label) {
            ++reused;
        } else {
            ++made;
            label = Label::create();
        }
        label->setText(words[size_t(row)]);
        return label;
    }
    void pickerViewDidSelectRow(PickerView&, int row, int component) override {
        selected.emplace_back(row, component);
    }
};

TEST_F(TextInputs, PickerRowsReuseViewsAndTellTheDelegateOfChoices) {
    auto rows = std::make_shared<Rows>();
    auto picker = PickerView::create();
    picker->setDataSource(rows);
    picker->setDelegate(rows);
    window->addSubview(picker);
    // Forces the layout now, so that the row views exist before they are looked up and counted.
    picker->layoutIfNeeded();
    EXPECT_EQ(picker->selectedRowInComponent(0), 0);
    auto first = std::dynamic_pointer_cast<Label>(picker->viewForRow(0, 0));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text(), "白羊座");
    int madeAtFirst = rows->made;

    picker->selectRow(11, 0);  // in code: the delegate hears nothing
    picker->layoutIfNeeded();
    EXPECT_TRUE(rows->selected.empty());
    EXPECT_GT(rows->reused, 0) << "rows scrolled away are handed back for reuse";
    // The rows around 11 were filled from labels handed back, without making a single new one.
    EXPECT_EQ(rows->made, madeAtFirst);
    EXPECT_EQ(picker->viewForRow(0, 0), nullptr);

    harness.selectPickerRow(*picker, 5);
    EXPECT_EQ(rows->selected, (std::vector<std::pair<int, int>>{{5, 0}}));
    harness.selectPickerRow(*picker, 40);  // clamped to the last row
    EXPECT_EQ(rows->selected.back(), (std::pair<int, int>{11, 0}));
    EXPECT_EQ(std::dynamic_pointer_cast<Label>(picker->viewForRow(11, 0))->text(), "双鱼座");

    auto date = DatePicker::create();
    window->addSubview(date);
    int changed = 0;
    date->addHandler([&](Control&, uint32_t) { ++changed; }, ControlEventValueChanged);
    // Read once and used throughout, because the final check compares the dates exactly.
    auto now = std::chrono::system_clock::now();
    date->setMaximumDate(now);
    // Set a day back so that the later pick, which is held to the maximum, still changes the date.
    // Setting it in code fires no event.
    date->setDate(now - std::chrono::hours(24));
    EXPECT_EQ(changed, 0);
    // Asks for a day past the maximum: the picker stops at now and reports one change.
    harness.selectDate(*date, now + std::chrono::hours(24));
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(date->date(), now);
}

}  // namespace
