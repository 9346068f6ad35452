/*
 * Fills a grouped table page from one group and turns the user's taps into requests on that group.
 * Loading subscribes to events first, then shows what is already held and starts a member read
 * whose result replaces the grid. Edits, switches, kicks and a new logo are sent without touching
 * the page's own fields; the group's events lead back to p_groupUpdated or p_readMembers, which
 * redraw. The delete mode lives in userListViewIsEdit_, because each member read makes a new grid.
 * Status callbacks hold the page weakly, so a running request does not keep a closed page alive.
 */
#include "ui/contacts/CVXGroupAdminDetailTableViewController.h"

#include "core/CVXEvents.h"
#include "core/CVXGroupInfo.h"
#include "modules/groups/CVXGroup.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Bundle.h"
#include "platform/graphics/Utf16.h"
#include "ui/contacts/CVXContactsLayout.h"
#include "ui/shell/CVXScreenHelpers.h"
#include "ui/widgets/CVXImageExtensions.h"

using platform::uikit::IndexPath;

CVXGroupAdminDetailTableViewController::CVXGroupAdminDetailTableViewController()
    : CVXTableViewController(platform::uikit::TableViewStyle::Grouped) {}

// Gives status callbacks a weak base-class pointer, the form CVXAlertIfFailed takes.
// shared_from_this needs the page to be owned by a shared_ptr already, so this must not be called
// from the constructor.
std::weak_ptr<UIViewController> CVXGroupAdminDetailTableViewController::p_weak() {
    return std::static_pointer_cast<UIViewController>(shared_from_this());
}

void CVXGroupAdminDetailTableViewController::viewDidLoad() {
    CVXTableViewController::viewDidLoad();
    CVXSetUpContactTable(tableView());
    // Subscribing before the first fill and the member read means that a change arriving in
    // between still reaches the page.
    p_subscribleEvents();
    if (headImageView) {
        // Half the height as radius makes a square picture a circle: 60 by 60 gets a radius of 30.
        // Without masksToBounds the image would still draw its square corners.
        headImageView->layer().setCornerRadius(headImageView->frame().size.height / 2);
        headImageView->layer().setMasksToBounds(true);
    }
    if (dissolutionGroupButton) {
        dissolutionGroupButton->layer().setCornerRadius(
            dissolutionGroupButton->frame().size.height / 2);
        dissolutionGroupButton->layer().setMasksToBounds(true);
        if (auto image = UIImage::named("frienddetail_button1")) {
            // The caps of 22 keep the image's rounded ends from being stretched when the button is
            // wider than the picture.
            dissolutionGroupButton->setBackgroundImage(image->stretchableWithLeftCapWidth(22, 22),
                                                       platform::uikit::ControlStateNormal);
        }
    }
    using platform::foundation::localizedString;
    actionSheet_ = CVXCustomActionSheet::create(
        std::static_pointer_cast<CVXGroupAdminDetailTableViewController>(shared_from_this()),
        localizedString("STR_UPLOAD_AVATAR_TINS"),
        {localizedString("STR_TAKE_PHOTO"), localizedString("STR_PICK_PHOTO_SELECT"),
         localizedString("STR_CANCEL")});
    p_initViewData();
    // The grid is built from the members already held, so the page has content before the read
    // ends. It must come before p_setTitle, which takes its count from the grid.
    p_buildGrid(CVXLoadedGridMembers(group_));
    p_setTitle();
    p_readMembers();
}

void CVXGroupAdminDetailTableViewController::viewWillAppear(bool animated) {
    CVXTableViewController::viewWillAppear(animated);
    CVXHideMainTabBar(*this);
}

void CVXGroupAdminDetailTableViewController::p_subscribleEvents() {
    // The second handler reads the member list again; the other two only refresh the title and the
    // fields. Removal of the group is not handled here: CVXSubscribeGroupPage itself pops to the
    // first screen.
    CVXSubscribeGroupPage<CVXGroupAdminDetailTableViewController>(
        events_, *this, group_,
        {&CVXGroupAdminDetailTableViewController::p_groupUpdated,
         &CVXGroupAdminDetailTableViewController::p_readMembers,
         &CVXGroupAdminDetailTableViewController::p_groupUpdated});
}

void CVXGroupAdminDetailTableViewController::p_groupUpdated() {
    p_setTitle();
    p_initViewData();
}

// Copies the group's current state into the outlets, skipping those the scene did not connect.
// Name and logo come from the descriptor, summary and openness from the stored record, so either
// half may be missing; absent text becomes empty and an absent logo clears the image.
void CVXGroupAdminDetailTableViewController::p_initViewData() {
    auto descriptor = group_ ? group_->target().descriptor() : nullptr;
    CVXGroupInfo info(CVXGroupRecord(group_));
    if (titltTextField) {
        titltTextField->setText(descriptor && descriptor->name() ? *descriptor->name() : "");
    }
    if (descriptTextField) {
        descriptTextField->setText(info.summary().value_or(""));
    }
    if (headImageView) {
        headImageView->setImage(descriptor && descriptor->avatar()
                                    ? UIImage::withBitmap(descriptor->avatar(), 2)
                                    : nullptr);
    }
    // Without a group the switch keeps its position; with a group but no setting it goes off.
    if (messageNewSwitch && group_) {
        auto setting = group_->notifySettingInfo();
        messageNewSwitch->setOn(setting && setting->property("enableMessageNotify").toBool());
    }
    if (opennessSwitch) {
        // On means openness 0. A missing value also counts as 0, while 1 and 2 both show as off.
        opennessSwitch->setOn(info.openness().value_or(0) == 0);
    }
}

void CVXGroupAdminDetailTableViewController::p_readMembers() {
    std::weak_ptr<CVXGroupAdminDetailTableViewController> weak =
        std::static_pointer_cast<CVXGroupAdminDetailTableViewController>(shared_from_this());
    // The callback runs on the main queue. A result without members is dropped, so a failed read
    // leaves the present grid in place instead of emptying it.
    CVXReadGridMembers(group_, [weak](std::optional<CVXUserListMembers> members) {
        if (auto self = weak.lock(); self && members) {
            self->showMembers(*members);
        }
    });
}

// The order matters: the title counts the new grid's entries, and the reload makes the table ask
// for section 0's header again, which is how the new grid replaces the old one on screen.
void CVXGroupAdminDetailTableViewController::showMembers(const CVXUserListMembers& members) {
    p_buildGrid(members);
    p_setTitle();
    tableView().reloadSections({0}, platform::uikit::TableViewRowAnimation::None);
}

void CVXGroupAdminDetailTableViewController::p_buildGrid(
    const std::optional<CVXUserListMembers>& members) {
    userListView_ = CVXUserListView::create();
    userListView_->setState(2);
    userListView_->setDelegate(
        std::static_pointer_cast<CVXGroupAdminDetailTableViewController>(shared_from_this()));
    // A fresh grid knows nothing of the mode the last one was in, so the remembered flag is put in
    // before the members are laid out.
    userListView_->setIsEidt(userListViewIsEdit_);
    userListView_->p_iniViewFromArray(members);
    userListView_->setBackgroundColor(UIColor::whiteColor());
    // The frame is set last, since it takes its height from the filled grid.
    userListView_->setFrame(
        {0, 0, UIScreen::mainScreen().bounds().size.width, userListView_->heights()});
}

void CVXGroupAdminDetailTableViewController::p_setTitle() {
    CVXShowGroupTitle(*this, group_,
                      int64_t(userListView_ ? userListView_->arrayData().size() : 0));
}

int CVXGroupAdminDetailTableViewController::tableViewNumberOfRowsInSection(UITableView& table,
                                                                           int section) {
    // Section 0 has no rows because the member grid is its header view. Sections 1 to 4 keep the
    // base class's row counts, and higher ones are empty.
    if (section == 0 || section > 4) {
        return 0;
    }
    return CVXTableViewController::tableViewNumberOfRowsInSection(table, section);
}

double CVXGroupAdminDetailTableViewController::tableViewHeightForHeaderInSection(UITableView&,
                                                                                 int section) {
    if (section == 0) {
        // The extra 5 leaves a gap below the grid: a grid 120 high gets a header of 125. Before a
        // grid exists only the gap remains.
        return userListView_ ? userListView_->heights() + 5 : 5;
    }
    return 10;
}

std::shared_ptr<UIView> CVXGroupAdminDetailTableViewController::tableViewViewForHeaderInSection(
    UITableView&, int section) {
    if (section == 0) {
        return userListView_;
    }
    // The other sections get a see-through view, so their 10 points show as plain spacing.
    auto clear = UIView::create();
    clear->setBackgroundColor(UIColor::clearColor());
    return clear;
}

void CVXGroupAdminDetailTableViewController::tableViewDidSelectRowAtIndexPath(UITableView& table,
                                                                              const IndexPath& ip) {
    table.deselectRowAtIndexPath(ip, true);
    if (ip.section == 1 && ip.row == 0) {
        if (actionSheet_) {
            actionSheet_->showCustomActionSheet();
        }
    } else if (ip.section == 1 && (ip.row == 1 || ip.row == 2)) {
        std::weak_ptr<CVXGroupAdminDetailTableViewController> weak =
            std::static_pointer_cast<CVXGroupAdminDetailTableViewController>(shared_from_this());
        // Turns the row into the tag of its caption label: row 1 gives 2 (kNameCaptionTag) and row
        // 2 gives 3 (kSummaryCaptionTag).
        const int64_t tag = ip.row + 1;
        // The segue starts in a later turn of the main queue, after this table callback has
        // returned. The page may be gone by then, so it is held weakly, and without a caption
        // nothing opens.
        platform::dispatch::mainQueue()->async([weak, tag] {
            auto self = weak.lock();
            auto* caption = self ? self->tableView().viewWithTag(tag) : nullptr;
            if (auto* responder = caption) {
                // The caption must be the sender, because prepareForSegue reads both the tag and
                // the editor's title from it.
                self->performSegueWithIdentifier(kSettingSegue, responder);
            }
        });
    } else if (ip.section == 2 && ip.row == 0 && group_) {
        CVXOpenGroupQRCode(*this, group_->target());
    }
}

void CVXGroupAdminDetailTableViewController::prepareForSegue(
    platform::uikit::StoryboardSegue& segue, UIResponder* sender) {
    auto destination = segue.destinationViewController();
    if (!destination) {
        return;
    }
    if (segue.identifier() == kSettingSegue) {
        auto* editor = dynamic_cast<CVXGroupSettingViewController*>(destination.get());
        auto* caption = dynamic_cast<UILabel*>(sender);
        if (!editor || !caption) {
            return;
        }
        const int64_t t = caption->tag();
        editor->setDelegate(
            std::static_pointer_cast<CVXGroupAdminDetailTableViewController>(shared_from_this()));
        // Ten times the caption's tag serves as the editor's state and as the tag of the field
        // holding the present text: 2 gives 20 (kNameFieldTag), 3 gives 30 (kSummaryFieldTag).
        // viewControllerDidEditWithText later reads the state back to learn what was edited, so
        // tags and states must change together.
        editor->setState(unsigned(t * 10));
        editor->setTitleName(caption->text());
        auto* field = dynamic_cast<UITextField*>(tableView().viewWithTag(t * 10));
        editor->setEditText(field ? field->text() : std::string());
    } else if (segue.identifier() == kInviteSegue) {
        CVXGiveGroup(*destination, group_);
    }
}

// One action serves both switches and tells them apart by tag, so the tags in the scene must match
// the Tag enum. Without a group nothing is sent.
void CVXGroupAdminDetailTableViewController::swithButtonAction(UISwitch& sender) {
    if (!group_) {
        return;
    }
    const bool on = sender.isOn();
    if (sender.tag() == kNotifySwitchTag) {
        group_->configNotifySettingUsingBlock([on](const std::shared_ptr<CVXExpandoObject>& r) {
            r->setProperty("enableMessageNotify", CVXValue(on));
        });
    } else if (sender.tag() == kOpennessSwitchTag) {
        // Public when on, private when off: "needs approval" is not chosen
        // here.
        auto weak = p_weak();
        group_->updateInfoUsingBlock(
            [on](const std::shared_ptr<CVXExpandoObject>& r) {
                // Writes 0 or 2, which p_initViewData reads back as on or off. A group whose
                // openness was 1 shows as off and gets 0 once the switch is turned on.
                r->setProperty("openness", CVXValue(int64_t(on ? 0 : 2)));
            },
            [weak](const CVXStatusInfo& status) { CVXAlertIfFailed(weak, status); });
    }
}

// Receives the edited text; nullopt changes nothing, while an empty string is sent like any other
// value. The length check covers only the name and counts UTF-16 units: 20 pass and 21 are
// refused, and a character outside the basic plane, such as many emoji, counts as 2, so eleven of
// them are already too long.
void CVXGroupAdminDetailTableViewController::viewControllerDidEditWithText(
    CVXGroupSettingViewController& editor, const std::optional<std::string>& text) {
    if (!group_ || !text) {
        return;
    }
    const unsigned state = editor.state();
    // Any other state is turned away here, so the choice of key below can treat everything that is
    // not the name as the summary.
    if (state != CVXGroupSettingViewController::kNameState &&
        state != CVXGroupSettingViewController::kSummaryState) {
        return;
    }
    // A paste passes the editor's typing limit; a rename must not make a
    // name that creating a group refuses.
    if (state == CVXGroupSettingViewController::kNameState &&
        platform::graphics::utf16Length(*text) > kNameLimit) {
        c_showAlertWithMessage(*this, "群名称长度不可大于20位");
        return;
    }
    const std::string key = state == CVXGroupSettingViewController::kNameState ? "name" : "summary";
    const std::string value = *text;
    auto weak = p_weak();
    group_->updateInfoUsingBlock(
        [key, value](const std::shared_ptr<CVXExpandoObject>& r) {
            r->setProperty(key, CVXValue(value));
        },
        [weak](const CVXStatusInfo& status) { CVXAlertIfFailed(weak, status); });
}

void CVXGroupAdminDetailTableViewController::customActionSheet(CVXCustomActionSheet&, long index) {
    CVXOpenLogoPicker(std::static_pointer_cast<UIViewController>(shared_from_this()), index);
}

std::shared_ptr<platform::graphics::Image> CVXGroupAdminDetailTableViewController::logoFromPicked(
    const std::shared_ptr<platform::graphics::Image>& image) {
    return CVXGroupLogoFromPicked(image);
}

void CVXGroupAdminDetailTableViewController::
    customImagePickerControllerDidFinishPickingMediaWithImage(
        CVXCustomImagePickerController&, const std::shared_ptr<platform::graphics::Image>& image) {
    // A picture that cannot be prepared ends as null pixels and is not uploaded.
    auto pixels = CVXGroupLogoPixels(logoFromPicked(image));
    if (!group_ || !pixels) {
        return;
    }
    group_->updateLogo(
        pixels, [weak = p_weak()](const CVXStatusInfo& status) { CVXAlertIfFailed(weak, status); });
}

// Despite its name, this dissolves the group. On success no navigation happens here; the page
// leaves when the group's "removed" event arrives.
void CVXGroupAdminDetailTableViewController::createButtonAction() {
    if (!group_) {
        return;
    }
    auto overlay = c_progressShowWindow();
    group_->destroyWithReason("", [weak = p_weak(), overlay](const CVXStatusInfo& status) {
        // The overlay is captured by itself, so it is taken down even when the page no longer
        // exists. CVXAlertIfFailed queues its alert for a later turn, so the overlay has gone
        // before the alert appears.
        platform::dispatch::mainQueue()->async([weak, overlay, status] {
            CVXAlertIfFailed(weak, status);
            if (overlay) {
                overlay->removeFromSuperview();
            }
        });
    });
}

void CVXGroupAdminDetailTableViewController::backAction() {
    if (auto* nav = navigationController()) {
        nav->popViewControllerAnimated(true);
    }
}

// Opens the profile of the tapped member. It differs only in the case of its first letter from
// userListView below, which removes a member, so take care which one is called.
void CVXGroupAdminDetailTableViewController::UserListView(CVXUserListView&, int64_t,
                                                          const std::string& identifier) {
    CVXOpenMemberProfile(*this, identifier);
}

void CVXGroupAdminDetailTableViewController::userListView(
    CVXUserListView& grid, const std::shared_ptr<CVXGroupMember>& member, int64_t) {
    // The mode is remembered before the member is checked, so it is kept even when there is nobody
    // to remove. The grid itself changes only after a member event starts a new read.
    userListViewIsEdit_ = grid.isEidt();
    if (!member) {
        return;
    }
    member->kickWithReason(
        "", [weak = p_weak()](const CVXStatusInfo& status) { CVXAlertIfFailed(weak, status); });
}

void CVXGroupAdminDetailTableViewController::UserListViewAddDelete(CVXUserListView& grid,
                                                                   int64_t selectedIndex) {
    // The add and delete cells both end here. Only the add cell opens the invitation screen; for
    // other indexes, remembering the mode is all there is to do.
    userListViewIsEdit_ = grid.isEidt();
    if (selectedIndex == CVXUserListView::kAddTag) {
        performSegueWithIdentifier(kInviteSegue, nullptr);
    }
}
