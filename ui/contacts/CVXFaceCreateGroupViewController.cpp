/*
 * Spreads a short code over a row of text fields found by consecutive tags, one character in each.
 * Typed or pasted text first passes the should-change check, which either lets the field take it
 * or refuses it and distributes the characters itself. Emptying a field moves the focus back one,
 * and confirming joins the fields in tag order and logs the result.
 */
#include "ui/contacts/CVXFaceCreateGroupViewController.h"

#include "platform/foundation/Text.h"
#include "platform/log/Log.h"

void CVXFaceCreateGroupViewController::viewDidLoad() {
    CVXViewController::viewDidLoad();
    CVXSetCustomBackButton();
    setTitle("面对面建群");
    // Needs the controller to be owned by a shared_ptr already. The fields get only weak
    // references, as they live in the view this controller owns.
    std::weak_ptr<CVXFaceCreateGroupViewController> weak =
        std::static_pointer_cast<CVXFaceCreateGroupViewController>(shared_from_this());
    for (int64_t tag = kFirstFieldTag; tag <= kLastFieldTag; ++tag) {
        auto* f = field(tag);
        if (!f) {
            continue;
        }
        f->setDelegate(weak);
        f->addHandler(
            [weak](UIControl& sender, uint32_t) {
                if (auto self = weak.lock()) {
                    self->editChange(static_cast<UITextField&>(sender));
                }
            },
            platform::uikit::ControlEventEditingChanged);
    }
}

UITextField* CVXFaceCreateGroupViewController::field(int64_t tag) {
    // The cast gives null both for a missing tag and for a view that is not a text field, so
    // callers check the result.
    return dynamic_cast<UITextField*>(view()->viewWithTag(tag));
}

void CVXFaceCreateGroupViewController::touchesBegan(const platform::uikit::TouchSet& touches,
                                                    const platform::uikit::Event& event) {
    CVXViewController::touchesBegan(touches, event);
    p_resignAll();
}

void CVXFaceCreateGroupViewController::p_resignAll() {
    for (int64_t tag = kFirstFieldTag; tag <= kLastFieldTag; ++tag) {
        if (auto* f = field(tag)) {
            f->resignFirstResponder();
        }
    }
}

bool CVXFaceCreateGroupViewController::textFieldShouldChangeCharactersInRange(
    UITextField& f, platform::uikit::TextRange range, const std::string& replacement) {
    // A deletion (of a character of one or two units), a one-character
    // replacement, or one character into an empty field.
    if (replacement.empty()) {
        return true;
    }
    // Comparing sizes instead of testing for 1 lets a character of several bytes count as one.
    const bool one = platform::foundation::firstCharacter(replacement).size() == replacement.size();
    if ((range.length == 1 || f.text().empty()) && one) {
        return true;
    }
    if (range.length == 1 || f.text().empty()) {
        // A paste: one character a field from this one on.
        p_spread(f.tag(), replacement);
        // Refused because the fields were already filled by hand; accepting would also insert the
        // whole paste here.
        return false;
    }
    // A full field: the last refuses; the others hand the text to the next.
    if (f.tag() < kLastFieldTag && !replacement.empty()) {
        // Typing "7" at the end of a field holding "3" leaves the "3" and puts "7" in the next
        // field, replacing what was there.
        p_spread(f.tag() + 1, replacement);
    }
    return false;
}

// Pasting "58" from the first field on sets "5" and "8" and focuses the second. Characters beyond
// the last field are dropped.
void CVXFaceCreateGroupViewController::p_spread(int64_t from, const std::string& text) {
    std::string_view rest = text;
    UITextField* last = nullptr;
    for (int64_t tag = from; tag <= kLastFieldTag && !rest.empty(); ++tag) {
        auto* f = field(tag);
        if (!f) {
            break;
        }
        std::string one = platform::foundation::firstCharacter(rest);
        // Stops before an empty piece could blank a field.
        if (one.empty()) {
            break;
        }
        rest.remove_prefix(one.size());
        f->setText(one);
        last = f;
    }
    if (last) {
        last->becomeFirstResponder();
    }
}

void CVXFaceCreateGroupViewController::editChange(UITextField& f) {
    // Only a field that has just become empty sends the focus back, and the first has none before
    // it.
    if (!f.text().empty() || f.tag() <= kFirstFieldTag) {
        return;
    }
    if (auto* previous = field(f.tag() - 1)) {
        previous->becomeFirstResponder();
    }
}

void CVXFaceCreateGroupViewController::backAction() {
    if (auto* nav = navigationController()) {
        nav->popViewControllerAnimated(true);
    }
}

std::string CVXFaceCreateGroupViewController::code() {
    std::string joined;
    for (int64_t tag = kFirstFieldTag; tag <= kLastFieldTag; ++tag) {
        // Empty fields add nothing, so "1", "", "3" joins to "13" and the gap's position is lost.
        if (auto* f = field(tag)) {
            joined += f->text();
        }
    }
    return joined;
}

void CVXFaceCreateGroupViewController::confirmButtonAction() {
    p_resignAll();
    platform::log::info(platform::log::App, "确定 :" + code());
}
