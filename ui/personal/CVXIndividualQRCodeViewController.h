// The QR code of one target: my own (from the Me tab and the scanner) or a
// group's (from the group pages), with its avatar, name, hint and, for me,
// my sex icon. The code can be saved to the photo album (a toast tells how it
// went) and leads to the scanner, popping back to one already in the stack.
// The target and info are read once, when the view loads. Main queue only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/CVXExpandoObject.h"
#include "core/CVXInteractionTarget.h"
#include "platform/device/PhotoLibrary.h"
#include "platform/uikit/UIKitNames.h"
#include "ui/personal/CVXIndividualTableViewController.h"
#include "ui/shell/CVXScreenContracts.h"
#include "ui/shell/CVXScreenHelpers.h"
#include "ui/shell/CVXViewController.h"
#include "ui/widgets/CVXCustomActionSheet.h"

class CVXIndividualQRCodeViewController : public CVXViewController,
                                          public CVXCustomActionSheetDelegate,
                                          public CVXAccountTaking,
                                          public CVXTargetTaking {
public:
    static constexpr const char* kScanSegue = "IndividualQRCodeSegueToQRCode";
    static constexpr int kCodePixels = 400;

    void setTarget(const CVXInteractionTarget& target) override { target_ = target; }
    void setAccountInfo(std::shared_ptr<CVXExpandoObject> info) override {
        accountInfo_ = std::move(info);
    }
    const std::optional<CVXInteractionTarget>& target() const { return target_; }
    const std::shared_ptr<CVXExpandoObject>& accountInfo() const { return accountInfo_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void backButtonAction();
    void saveButtonAction();
    void qrcodeImageViewTap();
    void customActionSheet(CVXCustomActionSheet& sheet, long index) override;
    // The album's answer to a save.
    void imageDidFinishSaving(const std::optional<platform::device::PhotoLibraryError>& error);

    // The text the code carries ("" when none is drawn) and the last toast.
    const std::string& codeText() const { return codeText_; }
    const CVXProgressPtr& lastToast() const { return lastToast_; }

    std::shared_ptr<UIView> qrBackgroundView;
    std::shared_ptr<UIImageView> headImageView;
    std::shared_ptr<UILabel> titleLabel;
    std::shared_ptr<UIImageView> qrcodeImageView;
    std::shared_ptr<UILabel> tipInfoLabel;
    std::shared_ptr<UIImageView> sexImageView;
    std::shared_ptr<CVXCustomActionSheet> customActionSheet_;

private:
    void p_fit4s();
    void p_initView();
    void p_initViewData();
    void p_initBarcode();

    std::optional<CVXInteractionTarget> target_;
    std::shared_ptr<CVXExpandoObject> accountInfo_;
    std::string codeText_;
    CVXProgressPtr lastToast_;
};
