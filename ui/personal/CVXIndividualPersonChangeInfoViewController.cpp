/*
 * Edits one piece of the user's profile, chosen by `state`, and saves it through the account
 * manager. titleName, contextName and state must be set before the screen first appears, because
 * that appearance prepares the matching panel, binds the constellation keyboard and fills in the
 * current value. Text changes switch the save button through p_enableSave, while sex and hobbies
 * are kept in sex_ and loveSelectedArray_. p_save wraps the value of the current state in a block
 * for updateInfoUsingBlock, and the screen closes once the update succeeds.
 */
#include "ui/personal/CVXIndividualPersonChangeInfoViewController.h"

#include <algorithm>
#include <charconv>

#include "core/CorvexManager.h"
#include "modules/account/CVXAccountManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/Utf16.h"
#include "ui/shell/CVXAccountForm.h"
#include "ui/shell/CVXScreenEvents.h"
#include "ui/shell/CVXScreenHelpers.h"
#include "ui/widgets/CVXViewExtensions.h"

namespace {

using platform::foundation::localizedString;

// Constructed during static initialisation, so the class is tied to this name without a call from
// the screens that use it.
const platform::uikit::ClassRegistrar<CVXIndividualPersonChangeInfoViewController> editorClass(
    "CVXIndividualPersonChangeInfoViewController");

// The whole number a text starts with ("30" 30, "3a" 3); 0 for none.
int64_t leadingInteger(const std::string& text) {
    int64_t value = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    // from_chars takes a minus sign but no plus, so a leading plus is stepped over first. It skips
    // no spaces either: " 30" gives 0.
    if (begin != end && *begin == '+') {
        ++begin;
    }
    auto result = std::from_chars(begin, end, value);
    // Text without leading digits and a number too large for 64 bits both end here as 0.
    return result.ec == std::errc() ? value : 0;
}

// Keeps empty pieces: " 游泳 美食" gives "", "游泳" and "美食", and an empty text gives one empty piece.
// The result therefore has at least one element, which initViewData relies on when it takes the
// front.
std::vector<std::string> splitAtSpaces(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t space = text.find(' ', start);
        if (space == std::string::npos) {
            space = text.size();
        }
        parts.push_back(text.substr(start, space - start));
        start = space + 1;
    }
    return parts;
}

}  // namespace

// Each entry is a button title and also the text that is saved. Saved hobbies are joined and split
// at spaces, so an entry must not contain one.
const std::vector<std::string>& CVXIndividualPersonChangeInfoViewController::loveArray() {
    static const std::vector<std::string> hobbies{
        "杂志",   "游泳", "绘画",   "影视", "KTV唱歌", "舞蹈派对", "桌球", "舞台秀",
        "下午茶", "钓鱼", "SPA",    "美食", "赌博",    "表演",     "跑步", "听歌",
        "手游",   "瑜伽", "日光浴", "泡吧", "看小说",  "保龄球"};
    return hobbies;
}

// Row 0 is the prompt that clears the field in CVXWordKeyboard. The other rows are written without
// their dates, so the saved value is the name before "（".
const std::vector<std::string>& CVXIndividualPersonChangeInfoViewController::constellations() {
    static const std::vector<std::string> rows{"请选择",
                                               "白羊座（3.21-4.19）",
                                               "金牛座（4.20-5.20）",
                                               "双子座（5.21-6.21）",
                                               "巨蟹座（6.22-7.22）",
                                               "狮子座（7.23-8.22）",
                                               "处女座（8.23-9.23）",
                                               "天枰座（9.24-10.23）",
                                               "天蝎座（10.24-11.22）",
                                               "射手座（11.23-12.21）",
                                               "摩羯座（12.22-1.20）",
                                               "水瓶座（1.21-2.19）",
                                               "双鱼座（2.20-3.20）"};
    return rows;
}

CVXIndividualPersonChangeInfoViewController::~CVXIndividualPersonChangeInfoViewController() {
    // The field is shared and may outlive the screen, so the observer is taken off here; an id of
    // 0 means none was added.
    if (starObserver_ != 0 && starTextField) {
        starTextField->removeTextObserver(starObserver_);
    }
}

void CVXIndividualPersonChangeInfoViewController::viewDidLoad() {
    CVXViewController::viewDidLoad();
    setTitle(titleName);
    accountManager_ = CorvexManager::sharedInstance()->accountManager();
}

void CVXIndividualPersonChangeInfoViewController::viewWillAppear(bool animated) {
    CVXViewController::viewWillAppear(animated);
    // Once per screen: a second appearance adds no buttons and no observer.
    if (setUp_) {
        return;
    }
    setUp_ = true;
    // The order matters: the observer is in place before starTextField is filled, and initViewData
    // comes last because it gives an input the focus, which should find the keyboard already
    // bound.
    initViewState();
    initDataForConstellation();
    initViewData();
}

void CVXIndividualPersonChangeInfoViewController::initViewState() {
    setTitle(titleName);
    // The value of `state` doubles as the tag of its panel, so a new state needs a panel with the
    // same number.
    if (auto* panel = view()->viewWithTag(int64_t(state))) {
        panel->setAlpha(1);
    }
    if (state == kSex) {
        for (int64_t tag : {int64_t(kMaleTag), int64_t(kFemaleTag)}) {
            if (auto* button = view()->viewWithTag(tag)) {
                c_setCornerRadius(*button, 5);
            }
        }
    }
    if (state == kSignature && signatrueBordView) {
        signatrueBordView->layer().setBorderColor(UIColor::whiteColor());
        signatrueBordView->layer().setBorderWidth(1);
        c_setCornerRadius(*signatrueBordView, 5);
    }
    if (state == kHobby && loveScrollView) {
        for (const auto& part : splitAtSpaces(contextName)) {
            // A saved hobby text begins with a space, because p_save puts one before each hobby;
            // the empty piece this yields is dropped.
            if (!part.empty()) {
                loveSelectedArray_.push_back(part);
            }
        }
        // Three buttons and two gaps of 5 fill the screen width: 320 gives (320 - 10) / 3, about
        // 103.3 each.
        const double w = (c_screenWidth() - 10) / 3;
        // The screen holds the scroll view and so its buttons; a strong pointer in their handlers
        // would close a cycle and keep the screen alive.
        std::weak_ptr<CVXIndividualPersonChangeInfoViewController> weak =
            std::static_pointer_cast<CVXIndividualPersonChangeInfoViewController>(
                shared_from_this());
        const auto& hobbies = loveArray();
        for (size_t i = 0; i < hobbies.size(); ++i) {
            auto button = UIButton::buttonWithType(UIButtonType::Custom);
            // Fills rows from the left: button 4 has column 4 % 3 = 1 and row 4 / 3 = 1, so it
            // sits at x = w + 5 and y = 45.
            button->setFrame({(w + 5) * double(i % 3), 45.0 * double(i / 3), w, 40});
            button->setTag(int64_t(kHobbyTag + i));
            button->layer().setCornerRadius(5);
            button->layer().setMasksToBounds(true);
            button->titleLabel().setFont(UIFont::systemFontOfSize(15));
            button->setTitle(hobbies[i], platform::uikit::ControlStateNormal);
            button->setTitleColor(UIColor::whiteColor(), platform::uikit::ControlStateNormal);
            button->setTitleColor(UIColor::rgba(49 / 255.0, 108 / 255.0, 165 / 255.0),
                                  platform::uikit::ControlStateSelected);
            button->setBackgroundColor(UIColor::white(1, 0.2));
            button->addHandler(
                [weak](UIControl& sender, uint32_t) {
                    if (auto self = weak.lock()) {
                        self->buttonLoveSelectedTouchedAction(static_cast<UIButton&>(sender));
                    }
                },
                platform::uikit::ControlEventTouchUpInside);
            // Hobbies the user already has start out selected, matched by their exact text.
            if (std::find(loveSelectedArray_.begin(), loveSelectedArray_.end(), hobbies[i]) !=
                loveSelectedArray_.end()) {
                p_setHobbyButton(*button, true);
            }
            loveScrollView->addSubview(button);
        }
        // The 22 hobbies take rows 0 to 7, so the height is 45 * 7 + 45 = 360 and the last row,
        // from 315 to 355, can be scrolled into view.
        loveScrollView->setContentSize(
            {loveScrollView->frame().size.width, 45.0 * double(hobbies.size() / 3) + 45});
    }
    if (state == kAgeConstellation && starTextField) {
        std::weak_ptr<CVXIndividualPersonChangeInfoViewController> weak =
            std::static_pointer_cast<CVXIndividualPersonChangeInfoViewController>(
                shared_from_this());
        // The constellation keyboard writes with setText instead of typing, so the field's text is
        // observed to switch the save button after a pick.
        starObserver_ =
            starTextField->addTextObserver([weak](const std::string&, const std::string& now) {
                if (auto self = weak.lock()) {
                    self->p_enableSave(now);
                }
            });
    }
}

void CVXIndividualPersonChangeInfoViewController::initDataForConstellation() {
    // Kept in a member because the field's picker depends on this object for its rows and its
    // picks.
    constellationWordKeyBoard_ = CVXWordKeyboard::initData(constellations());
    if (starTextField) {
        constellationWordKeyBoard_->activeForTextField(starTextField);
    }
}

void CVXIndividualPersonChangeInfoViewController::initViewData() {
    if (titleLabel) {
        titleLabel->setText(titleName);
    }
    // Stays null for sex, hobbies and an empty age text, so no keyboard comes up by itself in
    // those cases.
    std::shared_ptr<UIResponder> responder;
    auto fill = [&](const std::shared_ptr<UITextField>& field) {
        if (field) {
            field->setText(contextName);
            responder = field;
        }
    };
    switch (state) {
        case kNickname:
            fill(nickNameTextField);
            break;
        case kPhone:
            fill(phoneNumberTextField);
            break;
        case kCity:
            fill(cityTextField);
            break;
        case kSignature:
            if (signatureTextView) {
                signatureTextView->setText(contextName);
                responder = signatureTextView;
            }
            break;
        case kSex: {
            // 1 stands for "男", 2 for "女" and 0 for anything else. The mark's tag follows from it,
            // 2220 or 2221; with 0 no mark is shown.
            sex_ = contextName == "男" ? 1 : contextName == "女" ? 2 : 0;
            if (auto* mark = view()->viewWithTag(2219 + sex_); mark && sex_ != 0) {
                mark->setAlpha(1);
            }
            break;
        }
        case kAgeConstellation: {
            if (contextName.empty()) {
                break;
            }
            // The text is expected as age, a space, then constellation: "30岁 白羊座" fills the fields
            // with "30" and "白羊座".
            auto pieces = splitAtSpaces(contextName);
            const std::string& first = pieces.front();
            if (ageTextField) {
                // Without "岁", find gives npos and substr keeps the whole piece.
                ageTextField->setText(first.substr(0, first.find("岁")));
                responder = ageTextField;
            }
            if (pieces.size() > 1 && starTextField) {
                starTextField->setText(pieces[1]);
            }
            break;
        }
        default:
            break;
    }
    if (signatureWordNumber && state == kSignature) {
        signatureWordNumber->setText(
            std::to_string(cvxaccount::textLength(signatureTextView->text())) + "/30");
    }
    // Held weakly and remembered, so that touchesBegan and p_backPage can take the focus away
    // again.
    currentResponder_ = responder;
    if (responder) {
        responder->becomeFirstResponder();
    }
}

bool CVXIndividualPersonChangeInfoViewController::textFieldShouldChangeCharactersInRange(
    UITextField& field, NSRange range, const std::string& replacement) {
    // The field is recognised by address, and a field that is none of these accepts every change.
    // The constellation field is among those, as its text comes from the picker.
    size_t limit = 0;
    if (&field == ageTextField.get()) {
        limit = 3;
    } else if (&field == nickNameTextField.get()) {
        limit = 20;
    } else if (&field == phoneNumberTextField.get() || &field == cityTextField.get()) {
        limit = 21;
    } else {
        return true;
    }
    return cvxaccount::acceptsChange(field.text(), range, replacement, limit);
}

void CVXIndividualPersonChangeInfoViewController::textFieldDidBeginEditing(UITextField& field) {
    // Follows the focus as the user moves between fields, so the right input is resigned later.
    currentResponder_ = std::static_pointer_cast<UIResponder>(field.shared_from_this());
    p_enableSave(field.text());
}

bool CVXIndividualPersonChangeInfoViewController::textViewShouldChangeTextInRange(
    UITextView& view, NSRange range, const std::string& replacement) {
    // Judges the change before it is made; textViewDidChange still cuts a text that ends up too
    // long.
    return cvxaccount::acceptsChange(view.text(), range, replacement, kSignatureLimit);
}

void CVXIndividualPersonChangeInfoViewController::textViewDidBeginEditing(UITextView& view) {
    currentResponder_ = std::static_pointer_cast<UIResponder>(view.shared_from_this());
    p_enableSave(view.text());
}

void CVXIndividualPersonChangeInfoViewController::textViewDidChange(UITextView& view) {
    // Not while a composition is pending: its text is not the passenger's yet.
    if (view.markedText().empty() && cvxaccount::textLength(view.text()) > kSignatureLimit) {
        view.setText(platform::graphics::prefixOfUnits(view.text(), kSignatureLimit));
    }
    // Read after the cut, so the button and the count reflect the text that remains. The "/30" is
    // written out here and in initViewData, apart from kSignatureLimit, and must be kept in step
    // with it.
    p_enableSave(view.text());
    if (signatureWordNumber) {
        signatureWordNumber->setText(std::to_string(cvxaccount::textLength(view.text())) + "/30");
    }
}

void CVXIndividualPersonChangeInfoViewController::textFieldEditChange(UITextField& field) {
    p_enableSave(field.text());
}

// Looks at the one text it is given. On the age and constellation screen, the input that reported
// last therefore decides.
void CVXIndividualPersonChangeInfoViewController::p_enableSave(const std::string& text) {
    if (saveButton) {
        saveButton->setEnabled(!text.empty());
    }
}

void CVXIndividualPersonChangeInfoViewController::deleteButtonAction(UIButton& sender) {
    if (sender.tag() == kNicknameClearTag && nickNameTextField) {
        nickNameTextField->setText("");
    } else if (sender.tag() == kPhoneClearTag && phoneNumberTextField) {
        phoneNumberTextField->setText("");
    }
    // Switched off directly, without relying on an edit event for text that was set by code.
    if (saveButton) {
        saveButton->setEnabled(false);
    }
}

void CVXIndividualPersonChangeInfoViewController::buttonSexSelectedAction(UIButton& sender) {
    const int64_t tag = sender.tag();
    // Tags 2200 and 2201 give 1 and 2, the same numbers initViewData derives from the text. The
    // choice is kept here until p_save reads it.
    sex_ = tag - 2199;
    if (auto* male = view()->viewWithTag(kMaleMarkTag)) {
        male->setAlpha(tag == kMaleTag ? 1 : 0);
    }
    if (auto* female = view()->viewWithTag(kFemaleMarkTag)) {
        female->setAlpha(tag != kMaleTag ? 1 : 0);
    }
}

void CVXIndividualPersonChangeInfoViewController::p_setHobbyButton(UIButton& button,
                                                                   bool selected) {
    // The selected flag also picks the title colour set in initViewState and is what the next tap
    // reads, so background and flag must change together.
    button.setBackgroundColor(selected ? UIColor::whiteColor() : UIColor::white(1, 0.2));
    button.setSelected(selected);
}

void CVXIndividualPersonChangeInfoViewController::buttonLoveSelectedTouchedAction(
    UIButton& sender) {
    const std::string title =
        sender.titleForState(platform::uikit::ControlStateNormal).value_or(std::string());
    // Deselecting is handled before the limit check, so a full selection can still be reduced.
    if (sender.isSelected()) {
        // Removes every equal entry, including duplicates that came in with contextName.
        std::erase(loveSelectedArray_, title);
        p_setHobbyButton(sender, false);
        return;
    }
    // A tap beyond the limit is ignored, and the button keeps its unselected look.
    if (loveSelectedArray_.size() >= kMaxHobbies) {
        return;
    }
    // Appended in the order of tapping, which is also the order in which p_save writes the
    // hobbies.
    loveSelectedArray_.push_back(title);
    p_setHobbyButton(sender, true);
}

void CVXIndividualPersonChangeInfoViewController::saveButtonAction() {
    if (state == kPhone) {
        const std::string phone = phoneNumberTextField ? phoneNumberTextField->text() : "";
        // The whole text must match the pattern; a valid number inside a longer text is refused.
        // Other states go to p_save without a check here.
        if (!platform::foundation::wholeMatch(cvxaccount::kPhonePattern, phone)) {
            c_showAlertWithMessage(*this, "请输入正确的手机号码！");
            return;
        }
    }
    p_save();
}

void CVXIndividualPersonChangeInfoViewController::p_save() {
    if (!accountManager_) {
        c_showAlertWithMessage(*this, localizedString("ERROR_REQUEST_ERROR"));
        return;
    }
    // A field that is not connected counts as empty text.
    auto text = [](const std::shared_ptr<UITextField>& f) { return f ? f->text() : std::string(); };
    // Each block below captures its values by copy, so it depends neither on the screen nor on
    // edits made after the tap on save.
    CVXAccountManager::InfoBlock block;
    switch (state) {
        case kNickname:
            block = [v = text(nickNameTextField)](const auto& info) {
                info->setProperty("nickname", v);
            };
            break;
        case kPhone:
            block = [v = text(phoneNumberTextField)](const auto& info) {
                info->setProperty("phone", v);
            };
            break;
        case kSex:
            block = [v = sex_](const auto& info) { info->setProperty("sex", CVXValue(v)); };
            break;
        case kSignature:
            block = [v = signatureTextView ? signatureTextView->text() : std::string()](
                        const auto& info) { info->setProperty("signature", v); };
            break;
        case kAgeConstellation:
            // The age is saved as a number, so an empty field is saved as 0.
            block = [age = leadingInteger(text(ageTextField)),
                     star = text(starTextField)](const auto& info) {
                info->setProperty("age", CVXValue(age));
                info->setProperty("constellation", star);
            };
            break;
        case kCity:
            block = [v = text(cityTextField)](const auto& info) { info->setProperty("city", v); };
            break;
        case kHobby: {
            std::string hobby;
            for (const auto& h : loveSelectedArray_) {
                // Puts a space before each hobby, the first included: "游泳" and "美食" become " 游泳
                // 美食". initViewState drops the empty piece when it reads this back.
                hobby += " " + h;
            }
            block = [hobby](const auto& info) { info->setProperty("hobby", hobby); };
            break;
        }
        default:
            // A state with no value to save still sends the update, with a block that sets
            // nothing.
            block = [](const auto&) {};
            break;
    }
    auto overlay = c_progressShowWindow();
    // The callback holds overlay and screen weakly, so a pending request keeps neither alive.
    std::weak_ptr<platform::uikit::ProgressOverlay> weakOverlay = overlay;
    std::weak_ptr<CVXIndividualPersonChangeInfoViewController> weak =
        std::static_pointer_cast<CVXIndividualPersonChangeInfoViewController>(shared_from_this());
    accountManager_->updateInfoUsingBlock(block, [weak, weakOverlay](const CVXStatusInfo& status) {
        cvxaccount::onMain([weak, weakOverlay, status] {
            // Comes before the check for the screen: the overlay was not put into this screen's
            // view, so it has to go even when the screen no longer exists.
            cvxaccount::removeOverlay(weakOverlay);
            auto self = weak.lock();
            if (!self) {
                return;
            }
            // A failed save keeps the screen open with the input intact; only success goes back.
            if (status.isError()) {
                c_showAlertWithMessage(*self, status.errorInfo());
                return;
            }
            self->p_backPage();
        });
    });
}

void CVXIndividualPersonChangeInfoViewController::backButtonAction() {
    p_backPage();
}

void CVXIndividualPersonChangeInfoViewController::p_backPage() {
    // The focus is given up first, so the keyboard does not stay up while the screen closes. Both
    // a successful save and the back button come through here, and the latter discards the edits.
    if (auto responder = currentResponder_.lock()) {
        responder->resignFirstResponder();
    }
    // As it was shown: dismissed when it leads its own stack, popped when pushed.
    CVXBackClick();
}

void CVXIndividualPersonChangeInfoViewController::touchesBegan(
    const platform::uikit::TouchSet& touches, const platform::uikit::Event& event) {
    // A touch that reaches the screen itself puts the keyboard away and is then passed on to the
    // base class.
    if (auto responder = currentResponder_.lock()) {
        responder->resignFirstResponder();
    }
    CVXViewController::touchesBegan(touches, event);
}
