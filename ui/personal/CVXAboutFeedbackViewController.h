// A short feedback text (at most 100 UTF-16 units, never cut inside a
// character) sent to the ship's user service with my display name and phone.
// The placeholder shows while the text is empty and is never sent. Main
// queue only; the answer hops to it.
#pragma once

#include <memory>
#include <string>

#include "core/CVXModuleProtocols.h"
#include "platform/uikit/UIKitNames.h"

class CVXAccountManager;

class CVXAboutFeedbackViewController : public UIViewController, public UITextViewDelegate {
public:
    static constexpr size_t kLimit = 100;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void touchesBegan(const platform::uikit::TouchSet& touches,
                      const platform::uikit::Event& event) override;

    void checkContentTextViewIsEmpty();
    void textViewDidBeginEditing(UITextView& textView) override;
    bool textViewShouldChangeTextInRange(UITextView& textView, platform::graphics::TextRange range,
                                         const std::string& replacement) override;
    void textViewDidChange(UITextView& textView) override;
    void backButtonAction();
    void sendButtonAction();

    void setManagerProvider(std::shared_ptr<CVXManagerProvider> provider) {
        provider_ = std::move(provider);
    }
    bool isShowingPlaceholder() const { return placeholderShown_; }
    // The text cut to its first `limit` UTF-16 units on a character boundary.
    static std::string cutToLimit(const std::string& text, size_t limit);

    std::shared_ptr<UIView> contentView;
    std::shared_ptr<UITextView> contentTextView;
    std::shared_ptr<UIBarButtonItem> sendButton;
    std::shared_ptr<UILabel> contentNumberLabel;

private:
    void p_updateSendButton();

    std::shared_ptr<CVXManagerProvider> provider_;
    std::shared_ptr<CVXAccountManager> accountManager_;
    bool placeholderShown_ = false;
};
