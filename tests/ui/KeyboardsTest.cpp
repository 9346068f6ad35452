// The picking keyboards writing into text fields and text views: date
// formats, the sex and word rows, the period wheels with and without a
// preselection, the period bar's buttons; each keyboard drawn over a screen.
#include <gtest/gtest.h>

#include "platform/foundation/Calendar.h"
#include "platform/host/HeadlessHost.h"
#include "platform/uikit/Harness.h"
#include "tests/support/TestSupport.h"
#include "ui/keyboards/CVXDateKeyboard.h"
#include "ui/keyboards/CVXPeriodKeyboard.h"
#include "ui/keyboards/CVXSexKeyboard.h"
#include "ui/keyboards/CVXWordKeyboard.h"

namespace {

using platform::uikit::Harness;

// Drives the picking keyboards by hand: a test binds a keyboard to the fixture's field, sometimes
// to its text view as well, turns a wheel or taps a button, and reads back the text written.
// Members are built in the order declared, so the virtual clock is there before any view and the
// harness receives a finished window. Binding hangs the keyboard's views on the field, and
// showKeyboard takes them from there to draw the screen. The period tests share one set of
// columns, whose row numbers equal the hours, and a delegate that records the buttons' tags.
struct Keyboards : ::testing::Test {
    testsupport::ScopedVirtualClock clock;
    std::shared_ptr<UIWindow> window = UIWindow::create({0, 0, 320, 568});
    Harness harness{window};
    std::shared_ptr<UITextField> field = UITextField::create({20, 80, 280, 36});
    std::shared_ptr<UITextView> textView = UITextView::create({20, 140, 280, 80});

    Keyboards() {
        window->makeKeyAndVisible();
        auto screen = UIView::create(window->bounds());
        screen->setBackgroundColor(UIColor::rgba(0.93, 0.95, 0.97));
        window->addSubview(screen);
        field->setBorderStyle(platform::uikit::TextBorderStyle::RoundedRect);
        field->setPlaceholder("请选择");
        screen->addSubview(field);
        screen->addSubview(textView);
    }
    ~Keyboards() override {
        // The first responder is reached through a static call, so a field left active by
        // showKeyboard would otherwise carry over into the next test. The members still exist
        // while this body runs.
        if (auto* first = UIResponder::firstResponder()) {
            first->resignFirstResponder();
        }
    }
    // Puts the field's input views where the keyboard shows them and writes
    // the screen to a picture.
    void showKeyboard(const std::string& name) {
        field->becomeFirstResponder();
        // Views stack upwards from the bottom edge of the window, input view first. An input view
        // 200 points high would go to y 368, and a bar of 44 above it to y 324. A view that is
        // null is skipped and takes no room.
        double y = 568;
        for (const auto& view : {field->inputView(), field->inputAccessoryView()}) {
            if (view) {
                y -= view->frame().size.height;
                CGRect f = view->frame();
                f.origin.y = y;
                view->setFrame(f);
                window->addSubview(view);
            }
        }
        platform::host::HeadlessHost::snapshot(*window, name);
    }
    // The cast is unchecked, so pass only keyboards whose input view is a picker; the date
    // keyboard is read through datePicker() instead. The reference owns nothing, so the keyboard
    // has to outlive its use.
    UIPickerView& picker(CVXKeyboard& keyboard) {
        return static_cast<UIPickerView&>(*keyboard.inputView());
    }
};

TEST_F(Keyboards, DateKeyboardWritesThePickedDayInItsFormat) {
    // Day 1 and month 6 differ, so a format that swapped them would fail the comparison.
    auto day = platform::foundation::dateFromComponents(2015, 6, 1, 12, 0);
    for (auto [format, expected] :
         {std::pair<std::optional<std::string>, std::string>{std::nullopt, "2015-06-01"},
          {"dd.MM.yyyy", "01.06.2015"}}) {
        auto keyboard = CVXDateKeyboard::initWithFormat(format);
        keyboard->activeForTextField(field);
        // Both passes bind to the same field, so the second keyboard has to replace the input view
        // that the first one left there.
        ASSERT_EQ(field->inputView(), keyboard->datePicker());
        EXPECT_EQ(keyboard->datePicker()->datePickerMode(), platform::uikit::DatePickerMode::Date);
        harness.selectDate(*keyboard->datePicker(), day);
        EXPECT_EQ(field->text(), expected);
    }
    showKeyboard("keyboard-date");
}

TEST_F(Keyboards, SexAndWordRowsFillOrEmptyTheField) {
    auto sex = std::make_shared<CVXSexKeyboard>();
    sex->activeForTextField(field);
    EXPECT_TRUE(picker(*sex).showsSelectionIndicator());
    EXPECT_EQ(picker(*sex).numberOfRowsInComponent(0), 3);
    // Row 2 writes 女, row 1 writes 男 and row 0 empties the field. Row 0 comes last, when there is
    // text to remove, and after the picture, which thus shows a choice.
    harness.selectPickerRow(picker(*sex), 2);
    EXPECT_EQ(field->text(), "女");
    harness.selectPickerRow(picker(*sex), 1);
    EXPECT_EQ(field->text(), "男");
    showKeyboard("keyboard-sex");
    harness.selectPickerRow(picker(*sex), 0);
    EXPECT_EQ(field->text(), "");
    field->resignFirstResponder();

    // Row 0 acts as the prompt: picking it empties the inputs instead of writing its words. Other
    // entries are written up to the full-width bracket, so 白羊座（3.21-4.19） gives 白羊座.
    auto words = CVXWordKeyboard::initData({"请选择", "白羊座（3.21-4.19）", "提前 15 分钟"});
    words->activeForTextField(field);
    words->activeForTextView(textView);
    harness.selectPickerRow(picker(*words), 1);
    EXPECT_EQ(field->text(), "白羊座");
    EXPECT_EQ(textView->text(), "白羊座") << "both bound inputs are written";
    harness.selectPickerRow(picker(*words), 2);
    EXPECT_EQ(field->text(), "提前 15 分钟") << "an entry without the bracket is written whole";
    showKeyboard("keyboard-word");
    harness.selectPickerRow(picker(*words), 0);
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(textView->text(), "");
}

TEST_F(Keyboards, InputValuesGoToEachBoundInputAndComeFromTheTextViewFirst) {
    auto keyboard = CVXWordKeyboard::initData({"请选择"});
    // An unbound keyboard answers nullopt, which differs from the empty string of a bound input
    // without text.
    EXPECT_EQ(keyboard->inputValue(), std::nullopt) << "nothing bound";
    keyboard->activeForTextField(field);
    field->setText("a");
    keyboard->appendInputValue("b");
    EXPECT_EQ(field->text(), "ab");
    EXPECT_EQ(keyboard->inputValue(), std::optional<std::string>("ab"));
    keyboard->activeForTextView(textView);
    textView->setText("x");
    // Each input grows from its own text: the field goes from "ab" to "aby" and the text view from
    // "x" to "xy". The two now differ, so the next read of inputValue shows which one it prefers.
    keyboard->appendInputValue("y");
    EXPECT_EQ(field->text(), "aby");
    EXPECT_EQ(textView->text(), "xy");
    EXPECT_EQ(keyboard->inputValue(), std::optional<std::string>("xy"));
    keyboard->clearInputValue();
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(textView->text(), "");
    // The keyboard holds its inputs weakly.
    textView.reset();
    EXPECT_EQ(keyboard->inputValue(), std::optional<std::string>(""));
}

// Three columns for the wheels: begin hours, a middle column with a single row, and end hours. Row
// h of an outer column reads as hour h, so row 7 is "07:00" and row 23 is "23:00".
std::vector<std::vector<std::string>> periodColumns() {
    std::vector<std::string> hours;
    for (int h = 0; h < 24; ++h) {
        char text[8];
        std::snprintf(text, sizeof text, "%02d:00", h);
        hours.push_back(text);
    }
    return {hours, {"to"}, hours};
}

// Keeps the indexes in order of arrival, so a test can check both the number of calls and their
// sequence.
struct PeriodChoice : CVXPeriodKeyboardDelegate {
    std::vector<unsigned long> indexes;
    void periodKeybooard(CVXPeriodKeyboard&, unsigned long index) override {
        indexes.push_back(index);
    }
};

TEST_F(Keyboards, PeriodKeyboardWritesBeginAndEndFromTheOuterWheels) {
    auto keyboard = CVXPeriodKeyboard::initData(periodColumns());
    keyboard->activeForTextField(field);
    field->setText("untouched");
    auto& wheels = picker(*keyboard);
    EXPECT_FALSE(wheels.showsSelectionIndicator());
    EXPECT_EQ(wheels.rowSizeForComponent(0), CGSize(70, 40));
    EXPECT_EQ(field->text(), "untouched") << "nothing written before a pick";

    // Row 7 of wheel 0. The end wheel has not been turned and stands on row 0, hence "00:00"; the
    // middle column's "to" is not written, only a space.
    harness.selectPickerRow(wheels, 7, 0);
    EXPECT_EQ(field->text(), "07:00 00:00");
    auto picked = std::dynamic_pointer_cast<UILabel>(wheels.viewForRow(7, 0));
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->font().pointSize(), 18);
    // The divisor is a double because 30 / 255 in integers would be 0, and so would the other two
    // shares.
    EXPECT_EQ(picked->textColor(), UIColor::rgba(30 / 255.0, 169 / 255.0, 225 / 255.0));

    field->setText("changed by hand");
    // Row 0 is the only row of the middle wheel. Picking it again still writes, and the text comes
    // from the wheels, so the words typed by hand are lost.
    harness.selectPickerRow(wheels, 0, 1);
    EXPECT_EQ(field->text(), "07:00 00:00") << "the middle wheel rewrites the same period";
    harness.selectPickerRow(wheels, 22, 2);
    EXPECT_EQ(field->text(), "07:00 22:00");
}

TEST_F(Keyboards, PeriodKeyboardKeepsThePreselectedEndWhenOnlyTheBeginChanges) {
    auto keyboard = CVXPeriodKeyboard::initData(periodColumns());
    keyboard->activeForTextField(field);
    field->setText("22:00 08:00");
    keyboard->pickerViewInitSelectRowOne(22, 8, false);
    EXPECT_EQ(field->text(), "22:00 08:00") << "a preselection writes nothing";
    EXPECT_EQ(picker(*keyboard).selectedRowInComponent(2), 8);
    // Only the begin wheel moves. Had the preselection not reached the end, the text would fall
    // back to row 0 and read "23:00 00:00".
    harness.selectPickerRow(picker(*keyboard), 23, 0);
    EXPECT_EQ(field->text(), "23:00 08:00");
    EXPECT_EQ(keyboard->end(), "08:00");
}

TEST_F(Keyboards, PeriodBarButtonsTellTheDelegateTheirTags) {
    auto keyboard = CVXPeriodKeyboard::initData(periodColumns());
    auto choice = std::make_shared<PeriodChoice>();
    keyboard->setDeleagte(choice);
    keyboard->activeForTextField(field);
    showKeyboard("keyboard-period");
    // Taken from the field because asking the keyboard again builds another bar, whose buttons are
    // not the ones on the screen.
    auto bar = field->inputAccessoryView();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->frame().size, CGSize(320, 44));
    EXPECT_NE(keyboard->inputAccessoryView(), bar) << "a new bar on each request";
    auto* cancel = static_cast<UIButton*>(bar->viewWithTag(CVXPeriodKeyboard::kCancelTag));
    auto* ok = static_cast<UIButton*>(bar->viewWithTag(CVXPeriodKeyboard::kOkTag));
    ASSERT_TRUE(cancel && ok);
    EXPECT_EQ(cancel->currentTitle(), "取消");
    EXPECT_EQ(ok->currentTitle(), "确定");
    EXPECT_EQ(ok->frame().origin.x, 320 - 44 - 15);
    harness.tap(*ok);
    harness.tap(*cancel);
    // OK was tapped first, so its tag 101 comes before the 100 of cancel. The order shows that
    // each button sends its own tag.
    EXPECT_EQ(choice->indexes, (std::vector<unsigned long>{101, 100}));
}

}  // namespace
