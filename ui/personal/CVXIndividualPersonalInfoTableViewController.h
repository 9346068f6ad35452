// The passenger's own profile: the avatar (camera or album, uploaded at
// once), the ship card and cabin number shown only, the sex (two buttons,
// saved at once) and six fields, each changed on the one-field editor. It
// follows the account's profile and avatar events. Main queue only.
#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UIKitNames.h"
#include "ui/photos/CVXCustomImagePickerController.h"
#include "ui/shell/CVXScreenEvents.h"
#include "ui/shell/CVXViewController.h"
#include "ui/widgets/CVXCustomActionSheet.h"

class CVXAccountManager;

// The picture the profile uploads: upright, 200 points wide at the screen's
// scale with its aspect kept (never enlarged); null for a picture without
// pixels.
std::shared_ptr<const platform::image::Image> CVXProfileAvatarImage(
    const std::shared_ptr<platform::graphics::Image>& picked);

class CVXIndividualPersonalInfoTableViewController : public CVXTableViewController,
                                                     public CVXCustomImagePickerControllerDelegate,
                                                     public CVXCustomActionSheetDelegate {
public:
    static constexpr const char* kStoryboard = "Individual";
    static constexpr const char* kScene = "IndividualSegueToPersonalInfoTableViewController";
    static constexpr const char* kEditorScene = "IndividualPersonChangeInfoViewController";
    enum Tag : int64_t { kMaleTag = 7001, kFemaleTag = 7002 };

    CVXIndividualPersonalInfoTableViewController();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    int numberOfSectionsInTableView(UITableView&) override { return 3; }
    int tableViewNumberOfRowsInSection(UITableView&, int section) override;
    double tableViewHeightForHeaderInSection(UITableView&, int section) override;
    std::shared_ptr<UIView> tableViewViewForHeaderInSection(UITableView&, int section) override;
    void tableViewDidSelectRowAtIndexPath(UITableView&, const platform::uikit::IndexPath&) override;

    void selectedSexButtonAction(UIButton& sender);
    void customActionSheet(CVXCustomActionSheet& sheet, long index) override;
    void customImagePickerControllerDidFinishPickingMediaWithImage(
        CVXCustomImagePickerController&,
        const std::shared_ptr<platform::graphics::Image>& image) override;
    void backButtonAction();

    const std::shared_ptr<CVXCustomActionSheet>& customActionSheet() const {
        return customActionSheet_;
    }

    // The outlets, as the scene makes them.
    std::shared_ptr<UIImageView> headImageView;
    std::shared_ptr<UILabel> shipCardLabel, cabinNumberLabel;
    std::shared_ptr<UITextField> nicknameTextField, phoneTextField, signatureTextField,
        ageConstellationTextField, cityTextField, loveTextField;
    std::shared_ptr<UIButton> maleButton, famaleButton;

private:
    void p_initView();
    void p_bindAccountData();
    void p_bindAvatar();
    void p_sexSet(const CVXValue& sex);
    void p_saveSex(int64_t tag);
    void p_openEditor(int64_t state, const std::string& title, const std::string& context);

    std::shared_ptr<CVXAccountManager> accountManager_;
    std::shared_ptr<UILabel> sectionTitleLabel_;
    std::shared_ptr<CVXCustomActionSheet> customActionSheet_;
    std::shared_ptr<CVXCustomImagePickerController> picker_;
    CVXEventSubscriptions events_;
};
