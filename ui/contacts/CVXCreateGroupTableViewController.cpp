/*
 * Collects a logo, a name and a summary and sends them as a request to create a group. Tapping a
 * text row opens the editor with that field's tag as its state, and the editor's answer uses the
 * same number to find the field again. The logo row opens an action sheet, whose picked image is
 * kept for the request. The create action checks the name, locks the form and shows a waiting
 * overlay; the answer comes back on the main queue, unlocks the form and closes it on success.
 */
#include "ui/contacts/CVXCreateGroupTableViewController.h"

#include "core/CVXGroupInfo.h"
#include "core/CorvexManager.h"
#include "modules/groups/CVXGroupManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/Utf16.h"
#include "ui/contacts/CVXContactsLayout.h"
#include "ui/contacts/CVXGroupPages.h"
#include "ui/shell/CVXScreenEvents.h"

using platform::uikit::IndexPath;

CVXCreateGroupTableViewController::CVXCreateGroupTableViewController()
    : CVXTableViewController(platform::uikit::TableViewStyle::Grouped) {}

void CVXCreateGroupTableViewController::viewDidLoad() {
    CVXTableViewController::viewDidLoad();
    CVXSetUpContactTable(tableView());
    setTitle("创建群");
    if (headImageView) {
        headImageView->layer().setCornerRadius(headImageView->frame().size.height / 2);
        headImageView->layer().setMasksToBounds(true);
        // The picture shown here is only a placeholder. groupLogo_ stays null until the user picks
        // an image, so the default avatar is not sent as the group's logo.
        auto container = CorvexManager::sharedInstance();
        auto groups = container ? container->groupManager() : nullptr;
        auto avatar = groups ? groups->descriptorProvider()->defaultAvatar() : nullptr;
        headImageView->setImage(avatar ? UIImage::withBitmap(avatar, 2) : nullptr);
    }
    if (createButton) {
        CVXSetUpRoundButton(*createButton);
    }
    // Only the editor changes the texts.
    for (const auto& field : {nameTextField, summaryTextField}) {
        if (field) {
            field->setUserInteractionEnabled(false);
        }
    }
    using platform::foundation::localizedString;
    // Made here and not in the constructor because shared_from_this needs the screen to be owned
    // by a shared pointer already.
    actionSheet_ = CVXCustomActionSheet::create(
        std::static_pointer_cast<CVXCreateGroupTableViewController>(shared_from_this()),
        localizedString("STR_UPLOAD_AVATAR_TINS"),
        {localizedString("STR_TAKE_PHOTO"), localizedString("STR_PICK_PHOTO_SELECT"),
         localizedString("STR_CANCEL")});
}

double CVXCreateGroupTableViewController::tableViewHeightForHeaderInSection(UITableView&,
                                                                            int section) {
    return section == 0 ? 0 : 20;
}

std::shared_ptr<UIView> CVXCreateGroupTableViewController::tableViewViewForHeaderInSection(
    UITableView&, int) {
    // A clear view in place of the table's own header, so the gaps between sections show the
    // background.
    auto clear = UIView::create();
    clear->setBackgroundColor(UIColor::clearColor());
    return clear;
}

void CVXCreateGroupTableViewController::tableViewDidSelectRowAtIndexPath(UITableView& table,
                                                                         const IndexPath& ip) {
    table.deselectRowAtIndexPath(ip, true);
    if (ip.section != 0) {
        return;
    }
    if (ip.row == 0) {
        if (actionSheet_) {
            actionSheet_->showCustomActionSheet();
        }
        return;
    }
    // Only the name and summary rows have an editor behind them.
    if (ip.row != 1 && ip.row != 2) {
        return;
    }
    // The row number gives the field's tag: row 1 gives 1 * 10 + 10 = 20, the name, and row 2
    // gives 30, the summary. The rows and the Tag values must change together. The field travels
    // as the segue's sender.
    if (auto* field = dynamic_cast<UITextField*>(table.viewWithTag(ip.row * 10 + 10))) {
        performSegueWithIdentifier(kSettingSegue, field);
    }
}

void CVXCreateGroupTableViewController::prepareForSegue(platform::uikit::StoryboardSegue& segue,
                                                        UIResponder* sender) {
    auto* editor =
        dynamic_cast<CVXGroupSettingViewController*>(segue.destinationViewController().get());
    auto* field = dynamic_cast<UITextField*>(sender);
    // All three are checked before the editor is touched, so another segue or a sender that is not
    // a text field leaves the destination as it is.
    if (segue.identifier() != kSettingSegue || !editor || !field) {
        return;
    }
    // The tag goes along as the editor's state and comes back in viewControllerDidEditWithText,
    // which is how the answer finds its field.
    editor->setState(unsigned(field->tag()));
    editor->setTitleName(field->tag() == kNameFieldTag ? "群名称" : "群描述");
    editor->setEditText(field->text());
    editor->setDelegate(
        std::static_pointer_cast<CVXCreateGroupTableViewController>(shared_from_this()));
}

void CVXCreateGroupTableViewController::viewControllerDidEditWithText(
    CVXGroupSettingViewController& editor, const std::optional<std::string>& text) {
    const auto state = int64_t(editor.state());
    // Other states are dropped before the tag lookup, which could otherwise hit an unrelated view
    // in the table.
    if (state != kNameFieldTag && state != kSummaryFieldTag) {
        return;
    }
    if (auto* field = dynamic_cast<UITextField*>(tableView().viewWithTag(state))) {
        // No text from the editor empties the field; the name is not checked until the create
        // button is tapped.
        field->setText(text.value_or(""));
    }
}

void CVXCreateGroupTableViewController::customActionSheet(CVXCustomActionSheet&, long index) {
    CVXOpenLogoPicker(std::static_pointer_cast<UIViewController>(shared_from_this()), index);
}

void CVXCreateGroupTableViewController::customImagePickerControllerDidFinishPickingMediaWithImage(
    CVXCustomImagePickerController&, const std::shared_ptr<platform::graphics::Image>& image) {
    auto logo = CVXGroupLogoFromPicked(image);
    // An image that gives no logo changes nothing: an earlier pick stays both on screen and in
    // groupLogo_.
    if (!logo) {
        return;
    }
    groupLogo_ = logo;
    if (headImageView) {
        headImageView->setImage(logo);
    }
}

// Trimming serves the blank test only, while the length counts the name as typed. Nineteen letters
// and two trailing spaces make 21 units and are refused. A character outside the basic plane takes
// two units, so eleven such emoji make 22.
std::string CVXCreateGroupTableViewController::nameRefusal(const std::string& name) {
    if (platform::foundation::trimWhitespace(name).empty()) {
        return "群名称不可为空";
    }
    if (platform::graphics::utf16Length(name) > kNameLimit) {
        return "群名称长度不可大于20位";
    }
    return "";
}

void CVXCreateGroupTableViewController::createButtonAction() {
    if (busy_) {
        return;
    }
    const std::string name = nameTextField ? nameTextField->text() : "";
    const std::string summary = summaryTextField ? summaryTextField->text() : "";
    if (auto refusal = nameRefusal(name); !refusal.empty()) {
        c_showAlertWithMessage(*this, refusal);
        return;
    }
    auto container = CorvexManager::sharedInstance();
    auto groups = container ? container->groupManager() : nullptr;
    if (!groups) {
        return;
    }
    // Set only after the checks, since each early return above would otherwise leave the form
    // locked. p_finished is the one place that clears it.
    busy_ = true;
    overlay_ = c_progressShowView(
        *view(), platform::foundation::localizedString("STR_OPERATE_WAITING"), false);
    std::weak_ptr<CVXCreateGroupTableViewController> weak =
        std::static_pointer_cast<CVXCreateGroupTableViewController>(shared_from_this());
    groups->createGroupUsingBlock(
        [name, summary](const std::shared_ptr<CVXExpandoObject>& record) {
            record->setProperty("name", CVXValue(name));
            record->setProperty("summary", CVXValue(summary));
            record->setProperty("openness", CVXValue(kCVXGroupOpennessPublic));
        },
        CVXGroupLogoPixels(groupLogo_),
        [weak](const CVXStatusInfo& status, const std::optional<std::string>&) {
            CVXOnMainWhileAlive<CVXCreateGroupTableViewController>(
                weak,
                [status](CVXCreateGroupTableViewController& self) { self.p_finished(status); });
        });
}

void CVXCreateGroupTableViewController::p_finished(const CVXStatusInfo& status) {
    // The form is unlocked and the overlay removed before the result is looked at, so a failure
    // leaves a usable form with its texts and logo for another try.
    busy_ = false;
    if (overlay_) {
        overlay_->removeFromSuperview();
        overlay_ = nullptr;
    }
    if (status.isError()) {
        c_showAlertWithMessage(*this, "创建群失败");
        return;
    }
    auto* nav = navigationController();
    // A presenting controller means the whole navigation stack was shown over another screen and
    // must be dismissed; popping would only bring up its own root.
    if (nav && nav->presentingViewController()) {
        nav->dismissViewControllerAnimated(true);
    } else if (nav) {
        nav->popToRootViewControllerAnimated(true);
    }
}

void CVXCreateGroupTableViewController::backAction() {
    if (auto* nav = navigationController()) {
        nav->popViewControllerAnimated(true);
    }
}
