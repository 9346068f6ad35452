/*
 * Runs the modal editor for one group text, with the state choosing which of two inputs is in use.
 * State, title and initial text must be set before the view loads, because viewDidLoad copies them
 * into the outlets and does not look again. Typing then passes through the delegate callbacks,
 * which limit the text and keep the counter current. Saving checks a name, hands the text to the
 * delegate and closes; cancelling closes without calling the delegate.
 */
#include "ui/contacts/CVXGroupSettingViewController.h"

#include "core/CVXFoundationEX.h"
#include "core/CorvexManager.h"
#include "modules/account/CVXAccountManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/graphics/Utf16.h"
#include "ui/shell/CVXScreenHelpers.h"

namespace {

using platform::graphics::utf16Length;

// Whether a change may go in: below the limit anything goes (a paste
// whole); from the limit on, only what does not grow the text.
bool mayChange(const std::string& text, size_t limit, platform::uikit::TextRange range,
               const std::string& replacement) {
    // With a limit of 20, a text of 19 units accepts a paste of 30 and becomes 49. From then on,
    // typing one character over an empty range is refused (1 > 0), while deleting or replacing 5
    // units with 5 or fewer still works, so an overlong text can be shortened.
    if (utf16Length(text) < limit) {
        return true;
    }
    return utf16Length(replacement) <= range.length;
}

// The longest start of the text of at most `limit` UTF-16 units that ends
// on a character boundary (an emoji's surrogate pair is kept or dropped
// whole).
std::string cutTo(const std::string& text, size_t limit) {
    // utf8Offset gives nothing for a position inside a surrogate pair, so the loop steps back a
    // unit: if 1000 splits an emoji, 999 is tried and the emoji is dropped. Zero is tested before
    // the decrement because size_t would wrap around.
    for (size_t units = limit;; --units) {
        if (auto bytes = platform::graphics::utf8Offset(text, units)) {
            return text.substr(0, *bytes);
        }
        if (units == 0) {
            return std::string();
        }
    }
}

}  // namespace

void CVXGroupSettingViewController::viewDidLoad() {
    CVXViewController::viewDidLoad();
    if (auto shown = view()->viewWithTag(int64_t(state_))) {
        shown->setAlpha(1);
    }
    if (state_ == kSummaryState && signatrueBordView) {
        signatrueBordView->layer().setBorderColor(UIColor::whiteColor());
        signatrueBordView->layer().setBorderWidth(1);
        signatrueBordView->layer().setCornerRadius(5);
        signatrueBordView->layer().setMasksToBounds(true);
    }
    navigationItem().setTitle(titleName_);
    if (titleLabel) {
        titleLabel->setText(titleName_);
    }
    auto self = std::static_pointer_cast<CVXGroupSettingViewController>(shared_from_this());
    if (nickNameTextField) {
        nickNameTextField->setDelegate(self);
    }
    if (signatureTextView) {
        signatureTextView->setDelegate(self);
    }
    // Setting text from code does not trigger the text view's change callback in UIKit, so the
    // counter has to be refreshed by hand here.
    if (state_ == kSummaryState && signatureTextView) {
        signatureTextView->setText(editText_);
        p_count();
    } else if (state_ == kNameState && nickNameTextField) {
        nickNameTextField->setText(editText_);
    }
}

void CVXGroupSettingViewController::viewWillAppear(bool animated) {
    CVXViewController::viewWillAppear(animated);
    // currentResponder_ is a plain pointer into an outlet this controller owns; replacing the
    // outlet later would leave it dangling. In any other state it stays null and no keyboard
    // opens.
    if (state_ == kNameState && nickNameTextField) {
        currentResponder_ = nickNameTextField.get();
    } else if (state_ == kSummaryState && signatureTextView) {
        currentResponder_ = signatureTextView.get();
    }
    if (currentResponder_) {
        currentResponder_->becomeFirstResponder();
    }
}

void CVXGroupSettingViewController::touchesBegan(const platform::uikit::TouchSet&,
                                                 const platform::uikit::Event&) {
    if (currentResponder_) {
        currentResponder_->resignFirstResponder();
    }
}

bool CVXGroupSettingViewController::textFieldShouldChangeCharactersInRange(
    UITextField& field, platform::uikit::TextRange range, const std::string& replacement) {
    return mayChange(field.text(), kNameLimit, range, replacement);
}

bool CVXGroupSettingViewController::textViewShouldChangeTextInRange(
    UITextView& view, platform::uikit::TextRange range, const std::string& replacement) {
    // Typing is measured against 100 units, not the 1000 that textViewDidChange cuts to; the
    // larger limit matters for pastes, which can go in whole.
    return mayChange(view.text(), kSummaryTypingLimit, range, replacement);
}

void CVXGroupSettingViewController::textViewDidChange(UITextView& view) {
    // A composition under way is left alone: cutting it would break the
    // input method's text.
    if (view.markedText().empty() && utf16Length(view.text()) > kSummaryLimit) {
        view.setText(cutTo(view.text(), kSummaryLimit));
    }
    // Counted after the cut, so the label shows the text that was kept. It also runs during a
    // composition.
    p_count();
}

void CVXGroupSettingViewController::p_count() {
    if (signatureWordNumber && signatureTextView) {
        // The figure after the slash is the typing limit, so a long paste can show, for example,
        // 250/100.
        signatureWordNumber->setText(std::to_string(utf16Length(signatureTextView->text())) + "/" +
                                     std::to_string(kSummaryTypingLimit));
    }
}

void CVXGroupSettingViewController::deleteButtonAction(UIButton& sender) {
    if (sender.tag() != kDeleteTag || !nickNameTextField) {
        return;
    }
    const std::string& text = nickNameTextField->text();
    if (text.empty()) {
        return;
    }
    // The last whole character: half an emoji would leave a broken text.
    auto last = platform::graphics::lastCharacterRange(text);
    // For "ab" followed by an emoji, the last character starts at unit 2, so the first two bytes
    // are kept and both halves of the emoji go.
    if (auto bytes = platform::graphics::utf8Offset(text, last.location)) {
        nickNameTextField->setText(text.substr(0, *bytes));
    }
}

void CVXGroupSettingViewController::deleteButtonLongAction() {
    if (nickNameTextField) {
        nickNameTextField->setText("");
    }
}

// Falls back to 0 when there is no manager, account or numeric value, which makes nameRefusal skip
// the reserved-name check. The property may be a number or a string of digits: 1 and "1" both give
// 1.
int64_t CVXGroupSettingViewController::p_usertype() const {
    auto manager = CorvexManager::sharedInstance();
    auto accounts = manager ? manager->accountManager() : nullptr;
    auto info = accounts ? accounts->accountInfo() : nullptr;
    if (!info) {
        return 0;
    }
    const CVXValue& v = info->property("usertype");
    if (v.isNumber()) {
        return v.toInt64();
    }
    return v.isString() && c_isNumber(v.toString()) ? std::stoll(v.toString()) : 0;
}

std::optional<std::string> CVXGroupSettingViewController::nameRefusal(const std::string& name,
                                                                      int64_t usertype) {
    if (c_isNilOrEmpty(name)) {
        return "ERROR_GROUPNAME_REQUIRED";
    }
    // The leading and trailing .* let the pair stand anywhere in the name. "岚-屿" and "岚 屿" are
    // refused, while "岚a屿" passes because a word character between the two breaks the match.
    if (usertype == 1 && c_checkStringByRegex(name, ".*岚([^一-龥|^\\w]*|\\s*)屿.*")) {
        return "STR_GROUP_NAME_CHECK";
    }
    return std::nullopt;
}

void CVXGroupSettingViewController::saveButtonAction() {
    std::optional<std::string> result;
    if (state_ == kNameState) {
        const std::string name = nickNameTextField ? nickNameTextField->text() : std::string();
        // A refusal returns before the delegate is called and before closing, so the editor stays
        // open with the typed name.
        if (auto refusal = nameRefusal(name, p_usertype())) {
            c_showAlertWithMessage(*this, platform::foundation::localizedString(*refusal));
            return;
        }
        result = name;
    } else if (state_ == kSummaryState) {
        result = signatureTextView ? signatureTextView->text() : std::string();
    }
    // The delegate is told before p_close, while the editor is still presented and its state can
    // be read. In a state that is neither name nor summary it receives nullopt; if it no longer
    // exists, the editor simply closes.
    if (auto d = delegate_.lock()) {
        d->viewControllerDidEditWithText(*this, result);
    }
    p_close();
}

void CVXGroupSettingViewController::backButtonAction() {
    p_close();
}

// Shared ending of save and cancel: the input gives up focus first, so the keyboard is released
// before the dismissal starts.
void CVXGroupSettingViewController::p_close() {
    if (currentResponder_) {
        currentResponder_->resignFirstResponder();
    }
    dismissViewControllerAnimated(true);
}
