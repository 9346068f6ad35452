/*
 * Shows the user's own profile in a static table and lets them change it. Data flows one way:
 * viewDidLoad subscribes to the account and descriptor events, fetches the account manager and
 * binds its data to the outlets, and later events bind again. Edits leave by three routes: a row
 * tap presents the one-field editor, a sex button saves at once, and the avatar row leads through
 * an action sheet and image picker to an upload. Save callbacks handle failure alone; on success
 * they do nothing. Work from callbacks goes through CVXOnMainWhileAlive with a weak pointer, so
 * none of it keeps the page alive.
 */
#include "ui/personal/CVXIndividualPersonalInfoTableViewController.h"

#include <cmath>

#include "core/CVXDescriptor.h"
#include "core/CVXEvents.h"
#include "core/CorvexManager.h"
#include "modules/account/CVXAccountManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/log/Log.h"
#include "platform/uikit/Storyboard.h"
#include "ui/personal/CVXIndividualPersonChangeInfoViewController.h"
#include "ui/shell/CVXBarsTableLayout.h"
#include "ui/shell/CVXScreenHelpers.h"
#include "ui/widgets/CVXImageExtensions.h"
#include "ui/widgets/CVXViewExtensions.h"

namespace {

using platform::foundation::localizedString;

// A null property becomes empty text, so binding a profile that lacks a value clears what the
// field showed before.
std::string textOf(const CVXValue& value) {
    return value.isNull() ? std::string() : value.toString();
}

// Outlets may be null, so a scene without one of the fields still binds the rest.
void setField(const std::shared_ptr<UITextField>& field, const std::string& text) {
    if (field) {
        field->setText(text);
    }
}

}  // namespace

// Turns a picked photo into the upright bitmap that is uploaded, 200 points wide at the screen's
// scale with the height following the photo's proportions. Returns null when there is no bitmap,
// when a side is under 1, or when scaling or turning fails; the caller must check for it.
std::shared_ptr<const platform::image::Image> CVXProfileAvatarImage(
    const std::shared_ptr<platform::graphics::Image>& picked) {
    if (!picked || !picked->bitmap()) {
        return nullptr;
    }
    const auto size = picked->size();  // as it shows, turned upright
    // Written as a negated >= so that a NaN side is refused too, before the width is used as a
    // divisor below.
    if (!(size.width >= 1) || !(size.height >= 1)) {
        return nullptr;
    }
    const double scale = UIScreen::mainScreen().scale();
    const int w = static_cast<int>(200 * scale);
    // At scale 2, a photo of 3000 by 4000 gives w = 400 and h = 533, the fraction being cut. A
    // very flat one, 100000 by 100, gives 0.4 and so h = 0, which the h < 1 test below catches.
    const int h = static_cast<int>(200 / size.width * size.height * scale);
    if (size.width < w || size.height < h || h < 1) {
        // Smaller than the avatar: only turned upright, at its own size.
        auto upright = c_imageUsingUpOrientation(picked);
        return upright ? upright->bitmap() : nullptr;
    }
    // Scaled first and turned upright after: the turn then moves the
    // avatar's pixels, not the photo's.
    const auto orientation = picked->imageOrientation();
    const bool quarter = platform::graphics::isQuarterTurn(orientation);
    // w and h describe the upright picture, but the bitmap is still stored as shot. For a quarter
    // turn the sides are swapped: the 400 by 533 avatar is scaled as 533 by 400, and the turn then
    // brings it to 400 by 533.
    auto small = picked->bitmap()->scaledToSize(quarter ? h : w, quarter ? w : h);
    if (!small) {
        return nullptr;
    }
    // The scaled bitmap carries no orientation of its own, so the photo's is attached again;
    // without it there would be nothing to turn upright.
    auto upright =
        c_imageUsingUpOrientation(platform::graphics::Image::withBitmap(small, 1, orientation));
    return upright ? upright->bitmap() : nullptr;
}

CVXIndividualPersonalInfoTableViewController::CVXIndividualPersonalInfoTableViewController()
    : CVXTableViewController(platform::uikit::TableViewStyle::Plain) {}

void CVXIndividualPersonalInfoTableViewController::viewDidLoad() {
    CVXTableViewController::viewDidLoad();
    setTitle("个人资料");
    CVXSetUpBarsTable(tableView());
    p_initView();
    // shared_from_this needs a controller already owned by a shared_ptr, so this setup can't move
    // into the constructor.
    std::weak_ptr<CVXIndividualPersonalInfoTableViewController> weak =
        std::static_pointer_cast<CVXIndividualPersonalInfoTableViewController>(shared_from_this());
    // Subscribed before the first bind at the end of viewDidLoad, so a change that arrives in
    // between still leads to a bind.
    events_.subscribe(CVXEvent::AccountInfoUpdated, [weak](const std::string&, const CVXValue&) {
        CVXOnMainWhileAlive<CVXIndividualPersonalInfoTableViewController>(
            weak, [](auto& self) { self.p_bindAccountData(); });
    });
    events_.subscribe(CVXEvent::DescriptorUpdated, [weak](const std::string&,
                                                          const CVXValue& argument) {
        // The identifier is copied out here because the argument is a reference that may be gone
        // when the main queue task runs.
        const std::string identifier = argument["identifier"].toString();
        CVXOnMainWhileAlive<CVXIndividualPersonalInfoTableViewController>(weak, [identifier](
                                                                                    auto& self) {
            auto info = self.accountManager_ ? self.accountManager_->accountInfo() : nullptr;
            // Descriptor events can concern other peers; the avatar is redrawn just for the
            // account's own. An empty identifier matches nothing.
            if (info && !identifier.empty() && identifier == info->property("peer").toString()) {
                self.p_bindAvatar();
            }
        });
    });
    accountManager_ = CorvexManager::sharedInstance()->accountManager();
    p_bindAccountData();
}

void CVXIndividualPersonalInfoTableViewController::viewWillAppear(bool animated) {
    CVXTableViewController::viewWillAppear(animated);
    CVXHideMainTabBar(*this);
}

void CVXIndividualPersonalInfoTableViewController::p_initView() {
    if (headImageView) {
        c_setCornerRadiusForHeight(*headImageView);
    }
    // The page owns the sheet, so the sheet gets a weak delegate; a strong one would form a cycle.
    std::weak_ptr<CVXCustomActionSheetDelegate> delegate =
        std::static_pointer_cast<CVXIndividualPersonalInfoTableViewController>(shared_from_this());
    // The order of these titles is a contract with customActionSheet, which takes index 0 as the
    // camera and 1 as the photo library. Reorder both together.
    customActionSheet_ = CVXCustomActionSheet::create(
        delegate, localizedString("STR_UPLOAD_AVATAR_TINS"),
        {localizedString("STR_TAKE_PHOTO"), localizedString("STR_PICK_PHOTO_SELECT"),
         localizedString("STR_CANCEL")});
}

void CVXIndividualPersonalInfoTableViewController::p_bindAvatar() {
    if (!headImageView) {
        return;
    }
    auto target = accountManager_ ? accountManager_->accountTarget() : std::nullopt;
    auto descriptor = target ? target->descriptor() : nullptr;
    // The bitmap is shown at scale 2, so 400 pixels across count as 200 points. Without a target,
    // descriptor or avatar, the default picture is shown.
    headImageView->setImage(descriptor && descriptor->avatar()
                                ? UIImage::withBitmap(descriptor->avatar(), 2)
                                : UIImage::named("user_avatar_default"));
}

void CVXIndividualPersonalInfoTableViewController::p_bindAccountData() {
    auto info = accountManager_ ? accountManager_->accountInfo() : nullptr;
    // Done before the info check, because the avatar comes from the account target and needs no
    // fetched profile.
    p_bindAvatar();
    if (!info) {
        // Nothing fetched yet: empty fields, and no profile sent for the sex.
        return;
    }
    setField(cityTextField, textOf(info->property("city")));
    setField(loveTextField, textOf(info->property("hobby")));
    setField(phoneTextField, textOf(info->property("phone")));
    setField(signatureTextField, textOf(info->property("signature")));
    if (shipCardLabel) {
        shipCardLabel->setText(textOf(info->property("account")));
    }
    if (cabinNumberLabel) {
        cabinNumberLabel->setText(textOf(info->property("roomTelephone")));
    }
    auto target = accountManager_->accountTarget();
    auto descriptor = target ? target->descriptor() : nullptr;
    setField(nicknameTextField,
             descriptor && descriptor->name() ? *descriptor->name() : std::string());
    // Age 28 gives "28岁 " followed by the constellation; with no constellation the text ends after
    // the space.
    setField(ageConstellationTextField, std::to_string(info->property("age").toInt64()) + "岁 " +
                                            textOf(info->property("constellation")));
    // This can start a save: for a null sex, p_sexSet goes on through selectedSexButtonAction to
    // p_saveSex. Binding is therefore not purely a display step.
    p_sexSet(info->property("sex"));
}

void CVXIndividualPersonalInfoTableViewController::p_sexSet(const CVXValue& sex) {
    if (sex.isNull()) {
        // A profile without a sex is saved as male.
        if (maleButton) {
            selectedSexButtonAction(*maleButton);
        }
        return;
    }
    // 1 selects the male button and 2 the female one; another value, such as 0, leaves both
    // unselected.
    const int64_t value = sex.toInt64();
    if (maleButton) {
        maleButton->setSelected(value == 1);
    }
    if (famaleButton) {
        famaleButton->setSelected(value == 2);
    }
}

// Selects by the sender's tag before the save has finished; if the save fails, the callback in
// p_saveSex puts the buttons back. Called for a tap and by p_sexSet for a profile without a sex.
void CVXIndividualPersonalInfoTableViewController::selectedSexButtonAction(UIButton& sender) {
    const int64_t tag = sender.tag();
    if (maleButton) {
        maleButton->setSelected(tag == kMaleTag);
    }
    if (famaleButton) {
        famaleButton->setSelected(tag == kFemaleTag);
    }
    p_saveSex(tag);
}

void CVXIndividualPersonalInfoTableViewController::p_saveSex(int64_t tag) {
    if (!accountManager_) {
        return;
    }
    std::weak_ptr<CVXIndividualPersonalInfoTableViewController> weak =
        std::static_pointer_cast<CVXIndividualPersonalInfoTableViewController>(shared_from_this());
    accountManager_->updateInfoUsingBlock(
        [tag](const std::shared_ptr<CVXUserInfo>& info) {
            // The tag carries the value: 7001 is saved as 1 and 7002 as 2, the numbers p_sexSet
            // reads back. Changing the button tags changes what is stored.
            info->setProperty("sex", CVXValue(int64_t(tag - 7000)));
        },
        [weak](const CVXStatusInfo& status) {
            if (!status.isError()) {
                return;
            }
            CVXOnMainWhileAlive<CVXIndividualPersonalInfoTableViewController>(
                weak, [status](auto& self) {
                    // The module kept the profile as it was: the buttons show it again.
                    auto info =
                        self.accountManager_ ? self.accountManager_->accountInfo() : nullptr;
                    if (info && !info->property("sex").isNull()) {
                        self.p_sexSet(info->property("sex"));
                    } else {
                        // The buttons are cleared directly here. Calling p_sexSet with a null sex
                        // would save male again, and a save that keeps failing would then repeat
                        // without end.
                        if (self.maleButton) {
                            self.maleButton->setSelected(false);
                        }
                        if (self.famaleButton) {
                            self.famaleButton->setSelected(false);
                        }
                    }
                    c_showAlertWithMessage(self, status.errorInfo());
                });
        });
}

int CVXIndividualPersonalInfoTableViewController::tableViewNumberOfRowsInSection(UITableView&,
                                                                                 int section) {
    // The cast to size_t turns a negative section into a huge number, so it gets 0 rows as well.
    if (size_t(section) >= staticSections().size()) {
        return 0;
    }
    return section == 2 ? 4 : 3;
}

double CVXIndividualPersonalInfoTableViewController::tableViewHeightForHeaderInSection(
    UITableView&, int section) {
    // The 45 points of section 2 hold its title label, which ends at 20 + 21 = 41.
    return section == 0 ? 0 : section == 1 ? 10 : 45;
}

std::shared_ptr<UIView>
CVXIndividualPersonalInfoTableViewController::tableViewViewForHeaderInSection(UITableView&,
                                                                              int section) {
    auto header = UIView::create({0, 0, 320, 10});
    header->setBackgroundColor(UIColor::clearColor());
    if (section == 2) {
        // The label is made once and reused, while the header view is new on each call; addSubview
        // moves the label out of its previous header.
        if (!sectionTitleLabel_) {
            sectionTitleLabel_ = UILabel::create({15, 20, 320, 21});
            sectionTitleLabel_->setTextColor(UIColor::whiteColor());
            sectionTitleLabel_->setFont(UIFont::systemFontOfSize(15));
            sectionTitleLabel_->setText("完善以下信息，结识更多的人");
        }
        header->addSubview(sectionTitleLabel_);
    }
    return header;
}

void CVXIndividualPersonalInfoTableViewController::tableViewDidSelectRowAtIndexPath(
    UITableView& table, const platform::uikit::IndexPath& path) {
    table.deselectRowAtIndexPath(path, true);
    // Section and row become the editor's state number: section 1 row 0 gives 20, section 2 row 3
    // gives 33. Moving a row in the table therefore changes which field it edits. Section 1 row 2
    // gives 22, which is left out because sex is chosen with the buttons on this page.
    const int64_t k = int64_t(path.section) * 10 + path.row + 10;
    if (k == 20 || k == 21 || (k >= 30 && k <= 33)) {
        auto cell = table.cellForRowAtIndexPath(path);
        auto* title = cell ? cell->viewWithTag(k) : nullptr;
        // The scene's tags must follow this scheme: the title label has k and the value field k *
        // 10, so state 33 reads tag 330. A missing or differently typed view gives an empty
        // string.
        auto* value = table.viewWithTag(k * 10);
        auto* titleLabel = dynamic_cast<UILabel*>(title);
        auto* valueField = dynamic_cast<UITextField*>(value);
        std::string context = valueField ? valueField->text() : std::string();
        if (k == 20) {
            // The row shows the display name, which stands in for a missing
            // nickname with the real or login name; editing starts from the
            // nickname itself, so saving unchanged keeps it unchanged.
            auto info = accountManager_ ? accountManager_->accountInfo() : nullptr;
            context = info ? textOf(info->property("nickname")) : std::string();
        }
        p_openEditor(k, titleLabel ? titleLabel->text() : std::string(), context);
        return;
    }
    if (path.section == 0 && path.row == 0 && customActionSheet_) {
        customActionSheet_->showCustomActionSheet();
    }
}

void CVXIndividualPersonalInfoTableViewController::p_openEditor(int64_t state,
                                                                const std::string& title,
                                                                const std::string& context) {
    std::weak_ptr<CVXIndividualPersonalInfoTableViewController> weak =
        std::static_pointer_cast<CVXIndividualPersonalInfoTableViewController>(shared_from_this());
    // The task captures state, title and context by value, as the caller's strings may be gone
    // when it runs.
    CVXOnMainWhileAlive<CVXIndividualPersonalInfoTableViewController>(weak, [state, title,
                                                                             context](auto& self) {
        auto board = platform::uikit::Storyboard::storyboardWithName(kStoryboard);
        auto scene = board ? board->instantiateViewControllerWithIdentifier(kEditorScene) : nullptr;
        auto editor = std::dynamic_pointer_cast<CVXIndividualPersonChangeInfoViewController>(scene);
        // A missing storyboard, a missing scene or a scene of another class all end up null here,
        // and the tap then does nothing.
        if (!editor) {
            return;
        }
        // Set before presenting, since presentation loads the editor's view and the state decides
        // which panel it shows.
        editor->state = uint64_t(state);
        editor->titleName = title;
        editor->contextName = context;
        // Its own bar carries the title, the way back and the save button.
        self.presentViewController(UINavigationController::withRoot(editor), true);
    });
}

void CVXIndividualPersonalInfoTableViewController::customActionSheet(CVXCustomActionSheet&,
                                                                     long index) {
    // Index 2, the cancel button, stops here along with unknown indexes.
    if (index != 0 && index != 1) {
        return;
    }
    // Held in a member because the picker must outlive this call: its image arrives later in the
    // finish callback below. A new choice replaces the previous picker.
    picker_ = CVXCustomImagePickerController::customImagePickerControllerWithTarget(
        std::static_pointer_cast<CVXIndividualPersonalInfoTableViewController>(shared_from_this()));
    if (index == 0) {
        picker_->openCamera();
    } else {
        picker_->openLocalPhoto();
    }
}

void CVXIndividualPersonalInfoTableViewController::
    customImagePickerControllerDidFinishPickingMediaWithImage(
        CVXCustomImagePickerController&, const std::shared_ptr<platform::graphics::Image>& image) {
    auto avatar = CVXProfileAvatarImage(image);
    if (!avatar) {
        c_showAlertWithMessage(*this, localizedString("无法使用这张图片"));
        return;
    }
    if (!accountManager_) {
        return;
    }
    std::weak_ptr<CVXIndividualPersonalInfoTableViewController> weak =
        std::static_pointer_cast<CVXIndividualPersonalInfoTableViewController>(shared_from_this());
    // Nothing is redrawn on success here; the picture changes when one of the subscribed events
    // leads to p_bindAvatar.
    accountManager_->updateAvatarImage(avatar, [weak](const CVXStatusInfo& status) {
        if (status.isError()) {
            CVXOnMainWhileAlive<CVXIndividualPersonalInfoTableViewController>(
                weak, [status](auto& self) { c_showAlertWithMessage(self, status.errorInfo()); });
        }
    });
}

void CVXIndividualPersonalInfoTableViewController::backButtonAction() {
    if (auto* nav = navigationController()) {
        nav->popViewControllerAnimated(true);
    }
}
