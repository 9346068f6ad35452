/*
 * Edits one feedback text, keeps it within the limit and sends it. The placeholder sits in the
 * same text view as the real text, so placeholderShown_ tells them apart:
 * checkContentTextViewIsEmpty sets it, textViewDidBeginEditing and textViewDidChange clear it. The
 * limit is held in two steps, first by refusing growth of a full text, then by cutting in
 * textViewDidChange. Sending copies the text and shows an overlay; the answer either reports an
 * error or leaves the screen after a toast.
 */
#include "ui/personal/CVXAboutFeedbackViewController.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "core/CVXDescriptor.h"
#include "core/CVXInteractionTarget.h"
#include "core/CorvexManager.h"
#include "modules/account/CVXAccountManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/graphics/Utf16.h"
#include "ui/shell/CVXMainTabBarController.h"
#include "ui/shell/CVXScreenEvents.h"
#include "ui/shell/CVXScreenHelpers.h"
#include "ui/widgets/CVXViewExtensions.h"

namespace pg = platform::graphics;
using platform::foundation::localizedString;

namespace {

// Room after the limit for the longest character a cut may meet.
constexpr size_t kCharacterMargin = 64;

}  // namespace

// The result is a prefix of the text. With limit 100 and a two-unit character that starts after 99
// units, that character is dropped whole and 99 units remain.
std::string CVXAboutFeedbackViewController::cutToLimit(const std::string& text, size_t limit) {
    if (pg::utf16Length(text) <= limit) {
        return text;
    }
    // A prefix a little past the limit, on a code point boundary; then whole
    // characters come off its end until it fits, so the first one dropped
    // is the one the prefix cut through.
    size_t units = limit + kCharacterMargin;
    std::optional<size_t> bytes = pg::utf8Offset(text, units);
    // A count that gives no byte offset is lowered by one until one does, at the latest at the
    // limit itself.
    while (!bytes && units > limit) {
        bytes = pg::utf8Offset(text, --units);
    }
    std::string cut = text.substr(0, bytes.value_or(text.size()));
    while (pg::utf16Length(cut) > limit) {
        const pg::TextRange last = pg::lastCharacterRange(cut);
        auto at = pg::utf8Offset(cut, last.location);
        // Without an offset or a length the loop could make no progress, so it stops here instead
        // of running forever.
        if (!at || last.length == 0) {
            break;
        }
        cut.resize(*at);
    }
    return cut;
}

void CVXAboutFeedbackViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    // A provider set before the view loads is kept; the shared manager is the default.
    if (!provider_) {
        provider_ = CorvexManager::sharedInstance();
    }
    accountManager_ = provider_ ? provider_->managerForClass<CVXAccountManager>() : nullptr;
    if (contentView) {
        contentView->layer().setBorderColor(UIColor::whiteColor());
        contentView->layer().setBorderWidth(1);
        c_setCornerRadius(*contentView, 5);
    }
    if (contentTextView) {
        contentTextView->setDelegate(
            std::static_pointer_cast<CVXAboutFeedbackViewController>(shared_from_this()));
    }
    // This call updates the send button only when it puts up the placeholder, so the next one
    // covers a view that already holds text.
    checkContentTextViewIsEmpty();
    p_updateSendButton();
}

void CVXAboutFeedbackViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    if (auto* tabs = dynamic_cast<CVXMainTabBarController*>(tabBarController())) {
        tabs->hideTabbarViewWithAnimate();
    }
}

void CVXAboutFeedbackViewController::checkContentTextViewIsEmpty() {
    if (contentTextView && contentTextView->text().empty()) {
        contentTextView->setTextColor(UIColor::white(1, 0.5));
        contentTextView->setText(localizedString("STR_USER_FEEDBACK_CONTENT_TIPS"));
        placeholderShown_ = true;
        p_updateSendButton();
    }
}

void CVXAboutFeedbackViewController::textViewDidBeginEditing(UITextView& textView) {
    if (placeholderShown_) {
        // The send button needs no update here: it was off for the placeholder, and the text is
        // now empty.
        placeholderShown_ = false;
        textView.setText("");
        textView.setTextColor(UIColor::whiteColor());
    }
}

bool CVXAboutFeedbackViewController::textViewShouldChangeTextInRange(
    UITextView& textView, pg::TextRange range, const std::string& replacement) {
    // A full text accepts changes that do not make it longer: at 100 units, replacing 3 selected
    // units by 2 passes, while typing without a selection is refused. Below the limit a long paste
    // passes and is cut in textViewDidChange.
    if (&textView == contentTextView.get() && pg::utf16Length(textView.text()) >= kLimit) {
        return pg::utf16Length(replacement) <= range.length;
    }
    return true;
}

void CVXAboutFeedbackViewController::textViewDidChange(UITextView& textView) {
    textView.setTextColor(UIColor::whiteColor());
    placeholderShown_ = false;
    // Text still being composed by an input method is left whole, so the count can pass 100 until
    // the composition ends.
    if (textView.markedText().empty()) {
        std::string cut = cutToLimit(textView.text(), kLimit);
        if (cut.size() != textView.text().size()) {
            textView.setText(cut);
        }
    }
    p_updateSendButton();
    if (contentNumberLabel) {
        char count[32];
        std::snprintf(count, sizeof count, "%d/100", int(pg::utf16Length(textView.text())));
        contentNumberLabel->setText(count);
    }
}

void CVXAboutFeedbackViewController::p_updateSendButton() {
    if (sendButton) {
        sendButton->setEnabled(contentTextView && !placeholderShown_ &&
                               !contentTextView->text().empty());
    }
}

void CVXAboutFeedbackViewController::touchesBegan(const platform::uikit::TouchSet& touches,
                                                  const platform::uikit::Event& event) {
    UIViewController::touchesBegan(touches, event);
    if (contentTextView) {
        contentTextView->resignFirstResponder();
    }
    // Comes after the focus is given up, so the placeholder is not put into a text still being
    // edited.
    checkContentTextViewIsEmpty();
}

void CVXAboutFeedbackViewController::backButtonAction() {
    if (auto* nav = navigationController()) {
        nav->popViewControllerAnimated(true);
    }
}

void CVXAboutFeedbackViewController::sendButtonAction() {
    // The placeholder is no feedback: nothing goes out while it shows.
    if (!contentTextView || placeholderShown_ || contentTextView->text().empty()) {
        return;
    }
    auto manager = CorvexManager::sharedInstance();
    if (!manager) {
        return;
    }
    auto overlay = c_progressShowView(*view(), localizedString("STR_OPERATE_WAITING"));
    std::string username;
    std::string tel;
    // With no account manager, target or account info the strings stay empty, and the feedback is
    // sent all the same.
    if (accountManager_) {
        if (auto target = accountManager_->accountTarget()) {
            if (auto descriptor = target->descriptor(); descriptor && descriptor->name()) {
                username = *descriptor->name();
            }
        }
        if (auto info = accountManager_->accountInfo()) {
            tel = info->property("phone").toString();
        }
    }
    // Copied now, so later typing does not alter what is sent.
    const std::string content = contentTextView->text();
    using Self = CVXAboutFeedbackViewController;
    std::weak_ptr<Self> weak = std::static_pointer_cast<Self>(shared_from_this());
    manager->feedbackUsingBlock(
        [username, content, tel](CVXExpandoObject& record) {
            record.setProperty("username", username);
            record.setProperty("title", localizedString("STR_USER_FEEDBACK_TITLE"));
            record.setProperty("content", content);
            record.setProperty("email", std::string());
            record.setProperty("tel", tel);
        },
        [weak, overlay](CVXStatusInfo status) {
            CVXOnMainWhileAlive<Self>(weak, [overlay, status](Self& self) {
                if (overlay) {
                    overlay->removeFromSuperview();
                }
                // An error keeps the screen and its text, so the message can be sent again.
                if (status.isError()) {
                    c_showAlertWithMessage(self, status.errorInfo());
                    return;
                }
                // `self` is a plain reference for the length of this callback; the toast's last
                // block runs later and needs its own weak pointer.
                std::weak_ptr<Self> again = std::static_pointer_cast<Self>(self.shared_from_this());
                c_toastShowMessage(
                    self, localizedString("STR_MSG_SEND_SUCCESS"),
                    [] { std::this_thread::sleep_for(std::chrono::seconds(2)); },
                    [again] {
                        if (auto s = again.lock()) {
                            s->backButtonAction();
                        }
                    });
            });
        });
}
