// The scenes of the friend screens: the request form, the requests list,
// the friend settings, the phone-book finder and the add menu, with their
// outlets, tags, actions and segues. Layout and texts are this file's.
#include "ui/contacts/CVXAddFriendsViewController.h"
#include "ui/contacts/CVXCheckFriendsViewController.h"
#include "ui/contacts/CVXFriendSettingTableViewController.h"
#include "ui/contacts/CVXNewFriendsTableViewController.h"
#include "ui/contacts/CVXPhoneListTableViewController.h"
#include "ui/widgets/CVXSceneParts.h"

namespace {

using platform::uikit::ClassRegistrar;
using platform::uikit::ControlEventEditingChanged;
using platform::uikit::ControlEventTouchUpInside;
using platform::uikit::ControlEventValueChanged;
using platform::uikit::ControlStateNormal;
using platform::uikit::Scene;
using platform::uikit::SceneRegistrar;
using platform::uikit::SegueKind;
using platform::uikit::StaticTableSection;

using cvxscene::button;
using cvxscene::screenWidth;
using cvxscene::textLabel;
using cvxscene::weakOf;

// The switch stores the action for as long as it lives, and the screens here own their switches,
// so an action should hold its screen weakly or the two would keep each other alive.
std::shared_ptr<UISwitch> switchControl(const CGRect& frame, int64_t tag,
                                        std::function<void(UISwitch&)> action) {
    auto s = UISwitch::create(frame);
    s->setTag(tag);
    s->addHandler([action](UIControl& sender, uint32_t) { action(static_cast<UISwitch&>(sender)); },
                  ControlEventValueChanged);
    return s;
}

// Callers add this before their other views, so it lies underneath them.
std::shared_ptr<UIImageView> background(const CGRect& frame) {
    auto v = UIImageView::withImage(UIImage::named("background"));
    v->setFrame(frame);
    return v;
}

// Reason field with its clear button, the cabin switch, the send button.
void buildForm(CVXCheckFriendsViewController& c) {
    // The handlers below are stored in controls that the controller owns. A strong pointer in them
    // would form a cycle and the screen would not be freed.
    auto weak = weakOf(c);
    const double w = screenWidth();
    auto& root = *c.view();
    root.addSubview(background(root.bounds()));
    root.addSubview(textLabel({20, 80, w - 40, 22}, "你需要发送验证申请，等对方通过", 14,
                              UIColor::white(1, 0.8)));
    auto box = UIView::create({15, 110, w - 30, 44});
    box->setBackgroundColor(UIColor::white(1, 0.15));
    box->layer().setCornerRadius(5);
    // The field leaves room for the clear button inside the box. With a screen width of 375 the
    // box is 345 wide, the field runs from 10 to 305 and the button from 305 to 335, which leaves
    // 10 at the right.
    c.contentTextField = UITextField::create({10, 0, w - 30 - 50, 44});
    c.contentTextField->setFont(UIFont::systemFontOfSize(15));
    c.contentTextField->setTextColor(UIColor::whiteColor());
    c.contentTextField->setPlaceholder("请输入验证信息");
    c.contentTextField->addHandler(
        [weak](UIControl&, uint32_t) {
            if (auto self = weak.lock()) {
                self->editChange();
            }
        },
        ControlEventEditingChanged);
    c.deleteButton = UIButton::buttonWithType(UIButtonType::Custom);
    c.deleteButton->setFrame({w - 30 - 40, 7, 30, 30});
    c.deleteButton->setTitle("×", ControlStateNormal);
    c.deleteButton->setTitleColor(UIColor::whiteColor(), ControlStateNormal);
    c.deleteButton->addHandler(
        [weak](UIControl&, uint32_t) {
            if (auto self = weak.lock()) {
                self->deleteButtonAction();
            }
        },
        ControlEventTouchUpInside);
    box->addSubview(c.contentTextField);
    box->addSubview(c.deleteButton);
    root.addSubview(box);

    auto cabin = UIView::create({15, 170, w - 30, 44});
    cabin->setBackgroundColor(UIColor::white(1, 0.15));
    cabin->layer().setCornerRadius(5);
    cabin->addSubview(textLabel({10, 0, w - 130, 44}, "允许对方查看我的舱室号", 15));
    // The switch is read when the request is sent.
    c.cabinVisibleSwitch = switchControl({w - 30 - 61, 6, 51, 31}, 0, [](UISwitch&) {});
    // The switch also ends 10 short of the box's right edge: at width 375 it starts at 284 and
    // ends at 335 of 345, clear of the label, which ends at 255.
    cabin->addSubview(c.cabinVisibleSwitch);
    root.addSubview(cabin);

    c.sendButton = button({30, 240, w - 60, 44}, "发送", 0, [weak](UIButton&) {
        if (auto self = weak.lock()) {
            self->addFriendsMethodButtonAction();
        }
    });
    root.addSubview(c.sendButton);
}

// Selection is off because the switch or button inside the row takes the tap, not the row itself.
std::shared_ptr<UITableViewCell> clearCell(double height) {
    auto cell = std::make_shared<UITableViewCell>();
    cell->setFrame({0, 0, screenWidth(), height});
    cell->setBackgroundColor(UIColor::white(1, 0.1));
    cell->setSelectionStyle(platform::uikit::TableViewCellSelectionStyle::None);
    return cell;
}

// The order and size of the sections added here are a contract with the controller, which
// hard-codes its row counts by section index and treats section 3 as the removal row. Adding or
// moving a row means changing both places.
void buildSettings(CVXFriendSettingTableViewController& c) {
    auto weak = weakOf(c);
    const double w = screenWidth();
    // One handler serves three switches; the controller tells them apart by tag, so each needs its
    // own tag.
    auto onSwitch = [weak](UISwitch& s) {
        if (auto self = weak.lock()) {
            self->switchButtonAction(s);
        }
    };
    // Writes the new switch into the controller's outlet as well as into the cell. The controller
    // reaches its switches only through these outlets. The lambda captures by reference and must
    // not outlive this function.
    auto row = [&](const std::string& title, std::shared_ptr<UISwitch>& outlet, int64_t tag,
                   std::function<void(UISwitch&)> action) {
        auto cell = clearCell(44);
        cell->contentView().addSubview(textLabel({15, 0, w - 100, 44}, title, 15));
        outlet = switchControl({w - 66, 6, 51, 31}, tag, std::move(action));
        cell->contentView().addSubview(outlet);
        return cell;
    };
    // Section 0 is empty, with no rows and no header height. It keeps the real sections at indexes
    // 1 to 3, where the controller expects them.
    c.addStaticSection(StaticTableSection{});
    c.addStaticSection(
        StaticTableSection{{},
                           {},
                           {row("新消息通知", c.messageNewSwitch,
                                CVXFriendSettingTableViewController::kNewTag, onSwitch),
                            row("置顶聊天", c.messageTopSwitch,
                                CVXFriendSettingTableViewController::kTopTag, onSwitch)}});
    // The cabin switch has tag 0 and its own action, since it changes the permission record. Sent
    // to switchButtonAction, tag 0 would match no case and the change would be lost.
    c.addStaticSection(StaticTableSection{
        {},
        {},
        {row("加入黑名单", c.blackListSwitch, CVXFriendSettingTableViewController::kBlackListTag,
             onSwitch),
         row("允许对方查看我的舱室号", c.canCabinLookedSwitch, 0, [weak](UISwitch& s) {
             if (auto self = weak.lock()) {
                 self->switchPermissionButtonAction(s);
             }
         })}});
    // The height of 64 gives the 44-high button 10 above and 10 below. The clear background
    // replaces the tint that clearCell sets, so only the button shows.
    auto remove = clearCell(64);
    remove->setBackgroundColor(UIColor::clearColor());
    c.deleteButton = button({30, 10, w - 60, 44}, "删除好友", 0, [weak](UIButton&) {
        if (auto self = weak.lock()) {
            self->deleteButtonAction();
        }
    });
    remove->contentView().addSubview(c.deleteButton);
    c.addStaticSection(StaticTableSection{{}, {}, {remove}});
}

// The panel of entries; each entry is a round icon (tags 250-253) with its
// caption over one button.
void buildAddMenu(CVXAddFriendsViewController& c) {
    auto weak = weakOf(c);
    const double w = screenWidth();
    auto& root = *c.view();
    root.addSubview(background(root.bounds()));
    // The panel height, the table of entries and the loop limit each assume four entries of 60, so
    // a fifth entry needs a change in all three.
    c.shipCabinView = UIView::create({15, 80, w - 30, 4 * 60});
    c.shipCabinView->setBackgroundColor(UIColor::white(1, 0.12));
    struct Entry {
        const char* title;
        int64_t tag;
        const char* badge;
        UIColor color;
    };
    // Tag 0 marks the phone-book entry and selects its separate action below. The other entries'
    // tags must therefore differ from 0.
    const Entry entries[] = {
        {"手机通讯录", 0, "通", UIColor::rgba(0.16, 0.55, 0.95)},
        {"扫一扫", CVXAddFriendsViewController::kScanTag, "扫", UIColor::rgba(0.0, 0.7, 0.65)},
        {"查找群", CVXAddFriendsViewController::kGroupsTag, "群", UIColor::rgba(0.95, 0.55, 0.1)},
        {"发起群聊", CVXAddFriendsViewController::kLaunchGroupTag, "聊",
         UIColor::rgba(0.2, 0.7, 0.3)},
    };
    for (size_t i = 0; i < 4; ++i) {
        const Entry& e = entries[i];
        double y = double(i) * 60;
        auto icon = textLabel({12, y + 10, 40, 40}, e.badge, 16);
        icon->setTextAlignment(NSTextAlignment::Center);
        icon->setBackgroundColor(e.color);
        icon->setFrame({12, y + 10, 40, 40});
        icon->setTag(250 + int64_t(i));
        c.shipCabinView->addSubview(icon);
        c.shipCabinView->addSubview(textLabel({66, y, w - 120, 60}, e.title, 16));
        // The first entry has no line above it. The line starts at 66, level with the caption, and
        // reaches the panel's right edge: at width 375 it is 279 wide and ends at 345.
        if (i > 0) {
            auto line = UIView::create({66, y, w - 30 - 66, 0.5});
            line->setBackgroundColor(UIColor::white(1, 0.3));
            c.shipCabinView->addSubview(line);
        }
        // The button covers the whole row and is added after the icon and caption, so it lies on
        // top of them and a tap anywhere in the row reaches it.
        std::shared_ptr<UIButton> b;
        if (e.tag == 0) {
            b = button({0, y, w - 30, 60}, "", 0, [weak](UIButton&) {
                if (auto self = weak.lock()) {
                    self->phoneBookButtonAction();
                }
            });
        } else {
            // These entries share one action, which is handed the button so that its tag can
            // identify the entry.
            b = button({0, y, w - 30, 60}, "", e.tag, [weak](UIButton& sender) {
                if (auto self = weak.lock()) {
                    self->addFriendsMethodButtonAction(sender);
                }
            });
        }
        // A clear background lets the icon and caption underneath show through.
        b->setBackgroundColor(UIColor::clearColor());
        c.shipCabinView->addSubview(b);
    }
    root.addSubview(c.shipCabinView);
}

// These objects register their scenes from their constructors during static initialization, whose
// order across source files is not fixed, so other static initializers must not count on the
// scenes being there. Nothing outside can name them, so if this code is linked from a static
// library the linker has to be told to keep it.
const SceneRegistrar registerForm("Friend", "CheckFriendViewController",
                                  Scene::of<CVXCheckFriendsViewController>(buildForm));
// There is no builder here, only a segue. The scene name is spelled "Tabel", and whoever opens it
// by name must use that same spelling.
const SceneRegistrar registerRequests("Friend", "NewFriendsTabelViewController",
                                      Scene::of<CVXNewFriendsTableViewController>(
                                          {},
                                          {{CVXNewFriendsTableViewController::kDetailSegue,
                                            "FriendDetailTableViewController", SegueKind::Push}}));
const SceneRegistrar registerSettings(
    "Friend", "FriendSettingTableViewController",
    Scene::of<CVXFriendSettingTableViewController>(buildSettings));
// The segue finds its target by scene name, so the string must stay equal to the one registered
// for the request form above.
const SceneRegistrar registerPhoneList("Friend", "PhoneListTableViewController",
                                       Scene::of<CVXPhoneListTableViewController>(
                                           {}, {{CVXPhoneListTableViewController::kCheckFriendSegue,
                                                 "CheckFriendViewController", SegueKind::Push}}));
// Leads on to the phone list by the name registered just above; renaming that scene means changing
// this string too.
const SceneRegistrar registerAddMenu(
    "Friend", "AddFriendsViewController",
    Scene::of<CVXAddFriendsViewController>(buildAddMenu,
                                           {{CVXAddFriendsViewController::kPhoneListSegue,
                                             "PhoneListTableViewController", SegueKind::Push}}));
// Classes are registered under their full names with the prefix, apart from the scene names, which
// lack it and can differ further: this class's scene is "CheckFriendViewController", without the
// "s".
const ClassRegistrar<CVXCheckFriendsViewController> registerFormClass(
    "CVXCheckFriendsViewController");
const ClassRegistrar<CVXNewFriendsTableViewController> registerRequestsClass(
    "CVXNewFriendsTableViewController");
const ClassRegistrar<CVXFriendSettingTableViewController> registerSettingsClass(
    "CVXFriendSettingTableViewController");
const ClassRegistrar<CVXPhoneListTableViewController> registerPhoneListClass(
    "CVXPhoneListTableViewController");
const ClassRegistrar<CVXAddFriendsViewController> registerAddMenuClass(
    "CVXAddFriendsViewController");

}  // namespace
