// Edits one text of a group: its name (one-line field, state 20) or its
// summary (multi-line view, state 30), and hands it to its delegate on save.
// Typing stops at 20 (name) or 100 (summary) UTF-16 units, a paste made
// below the limit goes in whole, and a summary is cut to 1000 units once no
// composition is under way; cuts and the delete button keep whole
// characters. A name must not be blank, and for accounts of usertype 1 must
// not hold the reserved name 岚屿. Presented modally; talks to no server.
// Main queue only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/UIKitNames.h"
#include "ui/shell/CVXViewController.h"

class CVXGroupSettingViewController;

class CVXGroupSettingViewControllerDelegate {
public:
    virtual ~CVXGroupSettingViewControllerDelegate() = default;
    // The edited text (nothing for a state that edits none); the receiver
    // reads the editor's state to know which text it got.
    virtual void viewControllerDidEditWithText(CVXGroupSettingViewController& editor,
                                               const std::optional<std::string>& text) = 0;
};

class CVXGroupSettingViewController : public CVXViewController,
                                      public platform::uikit::TextFieldDelegate,
                                      public platform::uikit::TextViewDelegate {
public:
    enum State : unsigned { kNameState = 20, kSummaryState = 30 };
    static constexpr int64_t kDeleteTag = 200;
    static constexpr size_t kNameLimit = 20;
    static constexpr size_t kSummaryTypingLimit = 100;
    static constexpr size_t kSummaryLimit = 1000;

    unsigned state() const { return state_; }
    void setState(unsigned s) { state_ = s; }
    const std::string& titleName() const { return titleName_; }
    void setTitleName(std::string t) { titleName_ = std::move(t); }
    const std::string& editText() const { return editText_; }
    void setEditText(std::string t) { editText_ = std::move(t); }
    void setDelegate(std::weak_ptr<CVXGroupSettingViewControllerDelegate> d) {
        delegate_ = std::move(d);
    }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void touchesBegan(const platform::uikit::TouchSet& touches,
                      const platform::uikit::Event& event) override;

    void saveButtonAction();
    void backButtonAction();
    void deleteButtonAction(UIButton& sender);
    void deleteButtonLongAction();

    bool textFieldShouldChangeCharactersInRange(UITextField& field,
                                                platform::uikit::TextRange range,
                                                const std::string& replacement) override;
    bool textViewShouldChangeTextInRange(UITextView& view, platform::uikit::TextRange range,
                                         const std::string& replacement) override;
    void textViewDidChange(UITextView& view) override;

    // Whether a name is refused, and with which localized key (nothing when
    // it passes): blank, or holding 岚 and 屿 with only blanks or signs
    // between them for an account of usertype 1.
    static std::optional<std::string> nameRefusal(const std::string& name, int64_t usertype);

    // The outlets, as the scene makes them.
    std::shared_ptr<UILabel> titleLabel;
    std::shared_ptr<UITextField> nickNameTextField;
    std::shared_ptr<UITextView> signatureTextView;
    std::shared_ptr<UIView> signatrueBordView;
    std::shared_ptr<UILabel> signatureWordNumber;

private:
    void p_close();
    void p_count();
    int64_t p_usertype() const;

    unsigned state_ = 0;
    std::string titleName_;
    std::string editText_;
    std::weak_ptr<CVXGroupSettingViewControllerDelegate> delegate_;
    platform::uikit::TextInput* currentResponder_ = nullptr;
};
