// The scenes of the contact screens: the contacts list, the profile and the
// public-account page, with their outlets, tags and actions. Layout and
// texts are this file's; the screens rely on the outlets, tags and actions.
#include "ui/contacts/CVXFriendDetailTableViewController.h"
#include "ui/contacts/CVXFriendListViewController.h"
#include "ui/contacts/CVXPublicDetailTableViewController.h"
#include "ui/widgets/CVXSceneParts.h"

namespace {

using platform::uikit::ClassRegistrar;
using platform::uikit::ControlEventTouchUpInside;
using platform::uikit::ControlEventValueChanged;
using platform::uikit::ControlStateNormal;
using platform::uikit::Scene;
using platform::uikit::SceneRegistrar;
using platform::uikit::SegueKind;
using platform::uikit::StaticTableSection;

using cvxscene::button;
using cvxscene::clearCell;
using cvxscene::label;
using cvxscene::screenWidth;
using cvxscene::weakOf;

// Adds the search button to the navigation bar; the rest of the screen is not laid out here.
void buildFriendList(CVXFriendListViewController& c) {
    auto weak = weakOf(c);
    auto search =
        UIBarButtonItem::withTitle("搜索", platform::uikit::BarButtonItemStyle::Plain, {}, "");
    // The screen owns the bar item and the item owns this handler, so a strong reference to the
    // screen would keep both alive for good.
    search->setHandler([weak](UIBarButtonItem&) {
        if (auto self = weak.lock()) {
            self->searchFriendsButtonAction();
        }
    });
    c.navigationItem().setRightBarButtonItem(search);
}

// Four sections: who (avatar, name, availability; the request text or the
// acceptance notice), the details, the check button, the message and calls.
void buildProfile(CVXFriendDetailTableViewController& c) {
    // Shared by the handlers below. The buttons belong to the screen, so they may hold it only
    // weakly.
    auto weak = weakOf(c);
    const double w = screenWidth();
    const UIColor white = UIColor::whiteColor();
    const UIColor dim = UIColor::white(1, 0.7);

    auto who = clearCell();
    who->setFrame({0, 0, w, 150});
    // Centred: at a width of 320 the left edge is (320 - 72) / 2 = 124, and the picture covers 124
    // to 196 across and 12 to 84 down.
    c.headImageView = UIImageView::create({(w - 72) / 2, 12, 72, 72});
    c.headImageView->layer().setBorderWidth(2);
    c.headImageView->layer().setBorderColor(UIColor::white(1, 0.8));
    c.displayNameLabel = label({0, 92, w, 26}, 18, white);
    // Lies over the avatar's lower right corner: at a width of 320 it starts at 190, 60, inside
    // the picture's 124 to 196 by 12 to 84.
    c.statusLabel = label({w / 2 + 30, 60, 50, 20}, 11, white);
    c.statusLabel->setText("离线");
    c.statusLabel->setBackgroundColor(UIColor::white(0.4, 0.9));
    c.contentLabel = label({20, 120, w - 40, 22}, 13, dim);
    // The order matters: a later subview is drawn above an earlier one, so the status label must
    // come after the avatar it overlaps.
    for (const auto& v : std::vector<std::shared_ptr<UIView>>{c.headImageView, c.displayNameLabel,
                                                              c.statusLabel, c.contentLabel}) {
        who->contentView().addSubview(v);
    }
    auto speaker = clearCell();
    speaker->setFrame({0, 0, w, 50});
    c.speakerLabel = label({20, 8, w - 40, 34}, 14, white);
    c.speakerLabel->setBackgroundColor(UIColor::white(1, 0.15));
    speaker->contentView().addSubview(c.speakerLabel);
    // Static sections are numbered in the order they are added, so moving one of these calls
    // changes the index paths the table reports for the others. This is section 0 with two rows.
    c.addStaticSection(StaticTableSection{{}, {}, {who, speaker}});

    // Both detail rows are split at the middle of the screen: the left label starts at 20, the
    // right one ends 20 short of the edge and is aligned to it.
    auto places = clearCell();
    places->setFrame({0, 0, w, 44});
    c.cityLabel = label({20, 0, w / 2 - 20, 44}, 14, white, NSTextAlignment::Left);
    c.ageConstellationLabel = label({w / 2, 0, w / 2 - 20, 44}, 14, white, NSTextAlignment::Right);
    places->contentView().addSubview(c.cityLabel);
    places->contentView().addSubview(c.ageConstellationLabel);
    auto more = clearCell();
    more->setFrame({0, 0, w, 44});
    c.loveLabel = label({20, 0, w / 2 - 20, 44}, 14, white, NSTextAlignment::Left);
    c.cabinNumberLabel = label({w / 2, 0, w / 2 - 20, 44}, 14, white, NSTextAlignment::Right);
    more->contentView().addSubview(c.loveLabel);
    more->contentView().addSubview(c.cabinNumberLabel);
    c.addStaticSection(StaticTableSection{{}, {}, {places, more}});

    auto check = clearCell();
    check->setFrame({0, 0, w, 64});
    // The button fills the width less 30 on each side, and its 44 points leave 10 above and below
    // in the 64-point row.
    c.checkButton = button({30, 10, w - 60, 44}, "添加到通讯录", 0, [weak](UIButton&) {
        if (auto self = weak.lock()) {
            self->checkButtonAction();
        }
    });
    check->contentView().addSubview(c.checkButton);
    c.addStaticSection(StaticTableSection{{}, {}, {check}});

    auto actions = clearCell();
    actions->setFrame({0, 0, w, 120});
    // One handler serves all three buttons; callOrMessageButtonAction gets the sender, and the
    // tags given below are what tells them apart.
    auto act = [weak](UIButton& b) {
        if (auto self = weak.lock()) {
            self->callOrMessageButtonAction(b);
        }
    };
    c.sendMessageButton =
        button({30, 8, w - 60, 44}, "发消息", CVXFriendDetailTableViewController::kMessageTag, act);
    // The two call buttons share a row with a gap of 10. At a width of 320 each is (320 - 70) / 2
    // = 125 wide: this one covers 30 to 155, the other 165 to 290, which leaves 30 at the right.
    c.callPhoneButton = button({30, 64, (w - 70) / 2, 44}, "网络电话",
                               CVXFriendDetailTableViewController::kCallPhoneTag, act);
    c.callCabinButton = button({40 + (w - 70) / 2, 64, (w - 70) / 2, 44}, "拨打舱室",
                               CVXFriendDetailTableViewController::kCallCabinTag, act);
    for (const auto& b : {c.sendMessageButton, c.callPhoneButton, c.callCabinButton}) {
        actions->contentView().addSubview(b);
    }
    c.addStaticSection(StaticTableSection{{}, {}, {actions}});
}

void buildPublicPage(CVXPublicDetailTableViewController& c) {
    auto weak = weakOf(c);
    const double w = screenWidth();
    // Builds one switch row and stores the new switch in the given outlet of the screen. The
    // lambda captures by reference and is used only inside this function; the switch handler
    // outlives it and so captures the weak pointer by value.
    auto row = [&](const std::string& title, int64_t tag, std::shared_ptr<UISwitch>& outlet) {
        auto cell = clearCell();
        cell->setFrame({0, 0, w, 44});
        cell->setBackgroundColor(UIColor::white(1, 0.1));
        cell->contentView().addSubview(
            label({15, 0, w - 100, 44}, 15, UIColor::whiteColor(), NSTextAlignment::Left));
        // The label has just been added, so it is the last subview and the cast holds. Adding the
        // switch or another view before this line would break it.
        static_cast<UILabel&>(*cell->contentView().subviews().back()).setText(title);
        // 51 points wide from w - 66, which leaves 15 at the right, the same as the label's left
        // margin.
        outlet = UISwitch::create({w - 66, 6, 51, 31});
        outlet->setTag(tag);
        outlet->addHandler(
            [weak](UIControl& sender, uint32_t) {
                // Both switches report to one action, which gets the switch itself and can read
                // its tag and its new state.
                if (auto self = weak.lock()) {
                    self->swithButtonAction(static_cast<UISwitch&>(sender));
                }
            },
            ControlEventValueChanged);
        cell->contentView().addSubview(outlet);
        return cell;
    };
    // An empty section before the switches, so their rows are in section 1; another empty one
    // follows as section 2.
    c.addStaticSection(StaticTableSection{});
    c.addStaticSection(StaticTableSection{
        {},
        {},
        {row("置顶公众号", CVXPublicDetailTableViewController::kTopSwitchTag, c.messageTopSwitch),
         row("新消息通知", CVXPublicDetailTableViewController::kNewSwitchTag,
             c.messageNewSwitch)}});
    c.addStaticSection(StaticTableSection{});
    // The button's 44 points with 20 above and below make the 84 of the footer.
    auto footer = UIView::create({0, 0, w, 84});
    c.sendmessageButton = button({30, 20, w - 60, 44}, "发消息", 0, [weak](UIButton&) {
        if (auto self = weak.lock()) {
            self->sendMessageButtonAction();
        }
    });
    footer->addSubview(c.sendmessageButton);
    c.tableView().setTableFooterView(footer);
}

// The requests list, the friend settings and the request form are scenes of
// CVXFriendsScenes.cpp.
const SceneRegistrar registerFriendList(
    "Friend", "friendListViewController",
    Scene::of<CVXFriendListViewController>(buildFriendList,
                                           {{"FriendsListSegueToNewFriendsTabelViewController",
                                             "NewFriendsTabelViewController", SegueKind::Push}}));
// The registrars are namespace-scope constants, so their constructors run during static
// initialisation, before a storyboard is asked for these scenes. The segue names come from the
// screen's own constants, so the scene and the code that performs the segue cannot drift apart.
const SceneRegistrar registerProfile("Friend", "FriendDetailTableViewController",
                                     Scene::of<CVXFriendDetailTableViewController>(
                                         buildProfile,
                                         {{CVXFriendDetailTableViewController::kSettingSegue,
                                           "FriendSettingTableViewController", SegueKind::Push},
                                          {CVXFriendDetailTableViewController::kCheckFriendSegue,
                                           "CheckFriendViewController", SegueKind::Push}}));
const SceneRegistrar registerPublicPage(
    "Public", "PublicDetailTableViewController",
    Scene::of<CVXPublicDetailTableViewController>(buildPublicPage));
// The class registrars tie each screen's type to its name as a string; the string must match the
// one used where the class is looked up by name.
const ClassRegistrar<CVXFriendListViewController> registerFriendListClass(
    "CVXFriendListViewController");
const ClassRegistrar<CVXFriendDetailTableViewController> registerProfileClass(
    "CVXFriendDetailTableViewController");
const ClassRegistrar<CVXPublicDetailTableViewController> registerPublicClass(
    "CVXPublicDetailTableViewController");

}  // namespace
