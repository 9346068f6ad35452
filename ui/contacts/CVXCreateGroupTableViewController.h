// Creates a public group from a logo (camera or album), a name and a summary.
// The two texts are typed only in the group text editor (the fields take no
// typing, so the editor's checks always apply); the name must not be blank
// and holds at most 20 UTF-16 units, sent as typed. Success closes the form:
// its presented navigation stack is dismissed, an unpresented one popped to
// its root. A second tap while a creation runs does nothing. Main queue only.
#pragma once

#include <memory>

#include "core/CVXStatusInfo.h"
#include "platform/uikit/UIKitNames.h"
#include "ui/contacts/CVXGroupSettingViewController.h"
#include "ui/photos/CVXCustomImagePickerController.h"
#include "ui/shell/CVXScreenHelpers.h"
#include "ui/shell/CVXViewController.h"
#include "ui/widgets/CVXCustomActionSheet.h"

class CVXCreateGroupTableViewController : public CVXTableViewController,
                                          public CVXGroupSettingViewControllerDelegate,
                                          public CVXCustomActionSheetDelegate,
                                          public CVXCustomImagePickerControllerDelegate {
public:
    static constexpr const char* kSettingSegue = "CreateGroupSegueToGroupSetting";
    enum Tag : int64_t { kNameFieldTag = 20, kSummaryFieldTag = 30 };
    // The longest name, in UTF-16 units.
    static constexpr size_t kNameLimit = 20;

    CVXCreateGroupTableViewController();

    void viewDidLoad() override;
    void prepareForSegue(platform::uikit::StoryboardSegue& segue, UIResponder* sender) override;

    double tableViewHeightForHeaderInSection(UITableView&, int section) override;
    std::shared_ptr<UIView> tableViewViewForHeaderInSection(UITableView&, int section) override;
    void tableViewDidSelectRowAtIndexPath(UITableView&, const platform::uikit::IndexPath&) override;

    void viewControllerDidEditWithText(CVXGroupSettingViewController& editor,
                                       const std::optional<std::string>& text) override;
    void customActionSheet(CVXCustomActionSheet& sheet, long index) override;
    void customImagePickerControllerDidFinishPickingMediaWithImage(
        CVXCustomImagePickerController&,
        const std::shared_ptr<platform::graphics::Image>& image) override;
    void createButtonAction();
    void backAction();

    // Why a name is refused before any request ("" when it passes).
    static std::string nameRefusal(const std::string& name);

    const std::shared_ptr<platform::graphics::Image>& groupLogo() const { return groupLogo_; }
    const std::shared_ptr<CVXCustomActionSheet>& customActionSheet() const { return actionSheet_; }
    bool isBusy() const { return busy_; }

    // The outlets, as the scene makes them.
    std::shared_ptr<UIImageView> headImageView;
    std::shared_ptr<UITextField> nameTextField;
    std::shared_ptr<UITextField> summaryTextField;
    std::shared_ptr<UIButton> createButton;

private:
    void p_finished(const CVXStatusInfo& status);

    std::shared_ptr<CVXCustomActionSheet> actionSheet_;
    std::shared_ptr<platform::graphics::Image> groupLogo_;
    bool busy_ = false;
    CVXProgressPtr overlay_;
};
