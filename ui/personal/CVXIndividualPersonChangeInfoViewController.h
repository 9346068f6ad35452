// The editor of one field of the passenger's own profile, chosen by `state`:
// nickname (20), phone (21), sex (22), signature (30), age with
// constellation (31), city (32) or hobbies (33). It shows that field's panel,
// keeps the input within its limit, and saves through the account module;
// the profile learns of the change from the module's event. Main queue only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIKitNames.h"
#include "ui/keyboards/CVXWordKeyboard.h"
#include "ui/shell/CVXViewController.h"

class CVXAccountManager;

class CVXIndividualPersonChangeInfoViewController : public CVXViewController,
                                                    public UITextFieldDelegate,
                                                    public UITextViewDelegate {
public:
    enum State : uint64_t {
        kNickname = 20,
        kPhone = 21,
        kSex = 22,
        kSignature = 30,
        kAgeConstellation = 31,
        kCity = 32,
        kHobby = 33,
    };
    enum Tag : int64_t {
        kNicknameClearTag = 200,
        kPhoneClearTag = 210,
        kMaleTag = 2200,
        kFemaleTag = 2201,
        kMaleMarkTag = 2220,
        kFemaleMarkTag = 2221,
        kHobbyTag = 1000,
    };
    static constexpr size_t kMaxHobbies = 5;
    static constexpr size_t kSignatureLimit = 30;
    // The fixed hobbies, in the order of their buttons.
    static const std::vector<std::string>& loveArray();
    // The constellation picker's rows; the first clears the field.
    static const std::vector<std::string>& constellations();

    CVXIndividualPersonChangeInfoViewController() = default;
    ~CVXIndividualPersonChangeInfoViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void touchesBegan(const platform::uikit::TouchSet& touches,
                      const platform::uikit::Event& event) override;

    void saveButtonAction();
    void backButtonAction();
    void deleteButtonAction(UIButton& sender);
    void buttonSexSelectedAction(UIButton& sender);
    void buttonLoveSelectedTouchedAction(UIButton& sender);
    void textFieldEditChange(UITextField& field);

    bool textFieldShouldChangeCharactersInRange(UITextField& field, NSRange range,
                                                const std::string& replacement) override;
    void textFieldDidBeginEditing(UITextField& field) override;
    bool textViewShouldChangeTextInRange(UITextView& view, NSRange range,
                                         const std::string& replacement) override;
    void textViewDidBeginEditing(UITextView& view) override;
    void textViewDidChange(UITextView& view) override;

    uint64_t state = 0;
    std::string titleName;
    std::string contextName;

    int64_t sex() const { return sex_; }
    const std::vector<std::string>& loveSelectedArray() const { return loveSelectedArray_; }
    const std::shared_ptr<CVXWordKeyboard>& constellationWordKeyBoard() const {
        return constellationWordKeyBoard_;
    }

    // The outlets, as the scene makes them; each state's panel carries the
    // state as its tag.
    std::shared_ptr<UILabel> titleLabel;
    std::shared_ptr<UIButton> saveButton;
    std::shared_ptr<UITextField> nickNameTextField, phoneNumberTextField, ageTextField,
        starTextField, cityTextField;
    std::shared_ptr<UIView> signatrueBordView;
    std::shared_ptr<UITextView> signatureTextView;
    std::shared_ptr<UILabel> signatureWordNumber;
    std::shared_ptr<UIScrollView> loveScrollView;

private:
    void initViewState();
    void initDataForConstellation();
    void initViewData();
    void p_backPage();
    void p_enableSave(const std::string& text);
    void p_save();
    void p_setHobbyButton(UIButton& button, bool selected);

    std::shared_ptr<CVXAccountManager> accountManager_;
    int64_t sex_ = 0;
    std::weak_ptr<UIResponder> currentResponder_;
    std::vector<std::string> loveSelectedArray_;
    std::shared_ptr<CVXWordKeyboard> constellationWordKeyBoard_;
    size_t starObserver_ = 0;
    bool setUp_ = false;
};
