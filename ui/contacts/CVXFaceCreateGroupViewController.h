// The entry of a face-to-face group code: four one-character fields (tags
// 200 to 203) filled one after the other, and a confirm button that joins
// them into the code and writes it to the log. Nothing else reads the code.
// Each field holds one character: one typed into a full field lands in the
// next, a paste spreads one character a field, and emptying a field hands
// the focus back to the one before. Main queue only.
#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UIKitNames.h"
#include "ui/shell/CVXViewController.h"

class CVXFaceCreateGroupViewController : public CVXViewController,
                                         public platform::uikit::TextFieldDelegate {
public:
    static constexpr int64_t kFirstFieldTag = 200;
    static constexpr int64_t kLastFieldTag = 203;

    void viewDidLoad() override;
    void touchesBegan(const platform::uikit::TouchSet& touches,
                      const platform::uikit::Event& event) override;
    bool textFieldShouldChangeCharactersInRange(UITextField& field,
                                                platform::uikit::TextRange range,
                                                const std::string& replacement) override;
    void editChange(UITextField& field);
    void backAction();
    void confirmButtonAction();

    // The four texts joined in tag order.
    std::string code();
    UITextField* field(int64_t tag);

private:
    void p_resignAll();
    void p_spread(int64_t from, const std::string& text);
};
