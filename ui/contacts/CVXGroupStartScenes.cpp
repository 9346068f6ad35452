// The scenes of the storyboard "Group" that start groups: the launch-group
// screen (inside the storyboard's initial navigation controller, which the
// quick menu presents), the create-group form, the invitation screen and
// the face-to-face code entry, with their outlets, tags, actions and segues.
#include "platform/uikit/Storyboard.h"
#include "ui/contacts/CVXContactsLayout.h"
#include "ui/contacts/CVXCreateGroupTableViewController.h"
#include "ui/contacts/CVXFaceCreateGroupViewController.h"
#include "ui/contacts/CVXGroupMemberSelectedViewController.h"
#include "ui/contacts/CVXLaunchGroupTableViewController.h"
#include "ui/widgets/CVXSceneParts.h"

namespace {

using platform::uikit::ClassRegistrar;
using platform::uikit::Scene;
using platform::uikit::SceneRegistrar;
using platform::uikit::SegueKind;
using platform::uikit::StaticTableSection;

using cvxscene::button;
using cvxscene::clearCell;
using cvxscene::label;
using cvxscene::screenWidth;
using cvxscene::weakOf;

// Shared by the caption rows, the form's text fields and the hint of the code entry, so the
// captions and the typed text keep one colour.
const UIColor kStartWhite = UIColor::whiteColor();

// Puts the create button into the table's header view and leaves the rows to the controller. The
// header is 64 points high: 10 above the 44-point button and 10 below it.
void buildLaunch(CVXLaunchGroupTableViewController& c) {
    // The tap handler holds the controller weakly. The controller keeps the button in its outlet
    // and the button keeps the handler, so a strong pointer here would close a cycle and the
    // screen would never be freed.
    auto weak = weakOf(c);
    const double w = screenWidth();
    auto header = UIView::create({0, 0, w, 64});
    header->setBackgroundColor(UIColor::clearColor());
    // The tag is needed: buttonAction returns at once for a sender whose tag is not
    // kCreateButtonTag, so a button without it would do nothing.
    c.createButton =
        button({30, 10, w - 60, 44}, "创建群", CVXLaunchGroupTableViewController::kCreateButtonTag,
               [weak](UIButton& sender) {
                   if (auto self = weak.lock()) {
                       self->buttonAction(sender);
                   }
               });
    CVXSetUpRoundButton(*c.createButton);
    header->addSubview(c.createButton);
    c.tableView().setTableHeaderView(header);
}

// A row with a white caption on a faint band.
std::shared_ptr<UITableViewCell> captionRow(const std::string& caption, double height) {
    // The caption label runs from 15 to 105, which leaves the text fields of the create form,
    // starting at 110, clear of it.
    auto cell = clearCell();
    cell->setFrame({0, 0, screenWidth(), height});
    cell->setBackgroundColor(UIColor::white(1, 0.1));
    cell->setSelectionStyle(platform::uikit::TableViewCellSelectionStyle::Default);
    auto text = label({15, 0, 90, height}, 15, kStartWhite, NSTextAlignment::Left);
    text->setText(caption);
    cell->contentView().addSubview(text);
    return cell;
}

// Builds two static sections, one with the three form rows and one with the create button, and
// fills the outlets on the way.
void buildCreate(CVXCreateGroupTableViewController& c) {
    auto weak = weakOf(c);
    const double w = screenWidth();
    auto logo = captionRow("群头像", 70);
    // The picture sits 8 points from the top and the bottom of the 70-point row (8 + 54 + 8) and
    // ends 26 points before the right edge.
    c.headImageView = UIImageView::create({w - 80, 8, 54, 54});
    logo->contentView().addSubview(c.headImageView);
    // Makes one text row and stores its field in the outlet passed by reference. It captures the
    // locals by reference, so it must not outlive this function. The field ends 25 points before
    // the right edge: on a width of 320 it is 185 wide and runs from 110 to 295.
    auto field = [&](const std::string& caption, int64_t tag,
                     std::shared_ptr<UITextField>& outlet) {
        auto cell = captionRow(caption, 44);
        outlet = UITextField::create({110, 0, w - 135, 44});
        outlet->setTag(tag);
        outlet->setTextColor(kStartWhite);
        outlet->setTextAlignment(NSTextAlignment::Right);
        outlet->setPlaceholder("未填写");
        cell->contentView().addSubview(outlet);
        return cell;
    };
    // The calls to field inside this initializer also set nameTextField and summaryTextField, so
    // both outlets are null until this statement has run.
    c.addStaticSection(StaticTableSection{
        {},
        {},
        {logo, field("群名称", CVXCreateGroupTableViewController::kNameFieldTag, c.nameTextField),
         field("群描述", CVXCreateGroupTableViewController::kSummaryFieldTag,
               c.summaryTextField)}});
    auto action = clearCell();
    action->setFrame({0, 0, w, 64});
    // The tag is 0 because createButtonAction takes no sender and so has no tag to check, unlike
    // the launch screen's button.
    c.createButton = button({30, 10, w - 60, 44}, "创建", 0, [weak](UIButton&) {
        if (auto self = weak.lock()) {
            self->createButtonAction();
        }
    });
    action->contentView().addSubview(c.createButton);
    c.addStaticSection(StaticTableSection{{}, {}, {action}});
}

void buildFace(CVXFaceCreateGroupViewController& c) {
    auto weak = weakOf(c);
    const double w = screenWidth();
    // Added before the other subviews, since later subviews are drawn above earlier ones; added
    // last, it would cover the hint, the fields and the button.
    auto backdrop = UIImageView::withImage(UIImage::named("background"));
    backdrop->setFrame(c.view()->bounds());
    c.view()->addSubview(backdrop);
    auto hint = label({20, 90, w - 40, 40}, 14, kStartWhite);
    hint->setNumberOfLines(2);
    hint->setText("和身边的朋友输入同样的四个字符，进入同一个群");
    c.view()->addSubview(hint);
    // Centres the four fields as one block. On a width of 320, left is (320 - 216 - 42) / 2 = 31,
    // the fields start at 31, 99, 167 and 235, and the last ends at 289, again 31 from the edge.
    const double side = 54, gap = 14, left = (w - 4 * side - 3 * gap) / 2;
    for (int64_t i = 0; i < 4; ++i) {
        auto f = UITextField::create({left + double(i) * (side + gap), 150, side, side});
        // The fields go into no outlet, so their tags tell them apart: kFirstFieldTag for the
        // leftmost, then one more for each field to the right.
        f->setTag(CVXFaceCreateGroupViewController::kFirstFieldTag + i);
        f->setBackgroundColor(UIColor::white(1, 0.9));
        f->setTextColor(UIColor::rgba(51 / 255.0, 51 / 255.0, 51 / 255.0));
        f->setFont(UIFont::systemFontOfSize(28));
        f->setTextAlignment(NSTextAlignment::Center);
        f->layer().setCornerRadius(6);
        c.view()->addSubview(f);
    }
    auto confirm = button({30, 240, w - 60, 44}, "确定", 0, [weak](UIButton&) {
        if (auto self = weak.lock()) {
            self->confirmButtonAction();
        }
    });
    CVXSetUpRoundButton(*confirm);
    c.view()->addSubview(confirm);
}

// The registrars are objects at namespace scope, so their constructors do the registering during
// static initialization and nobody has to call them. This scene is built by hand because its
// controller wraps another scene.
const SceneRegistrar registerStart("Group", "GroupNavigationController", [] {
    Scene scene;
    scene.make = [](platform::uikit::Storyboard& board) -> UIViewController::Ptr {
        // The launch scene is looked up when this scene is made, not when it is registered, so
        // this registrar may stand before the launch scene's own.
        auto root = board.instantiateViewControllerWithIdentifier("LaunchGroupTableViewController");
        // If the launch scene cannot be made the result is null, not a navigation controller
        // without a root.
        return root ? UINavigationController::withRoot(root) : nullptr;
    };
    scene.initial = true;
    return scene;
}());
// The push needs a navigation controller around the launch screen, which the scene registered
// above supplies. buttonAction performs this segue by its identifier.
const SceneRegistrar registerLaunch("Group", "LaunchGroupTableViewController",
                                    Scene::of<CVXLaunchGroupTableViewController>(
                                        buildLaunch,
                                        {{CVXLaunchGroupTableViewController::kCreateSegue,
                                          "CreateGroupTableViewController", SegueKind::Push}}));
// A modal segue: the settings screen comes up over the navigation stack instead of joining it.
const SceneRegistrar registerCreate("Group", "CreateGroupTableViewController",
                                    Scene::of<CVXCreateGroupTableViewController>(
                                        buildCreate,
                                        {{CVXCreateGroupTableViewController::kSettingSegue,
                                          "GroupSettingViewController", SegueKind::Modal}}));
const SceneRegistrar registerInvite("Group", "GroupMemberSelectedViewController",
                                    Scene::of<CVXGroupMemberSelectedViewController>());
const SceneRegistrar registerFace("Group", "FaceCreateGroupViewController",
                                  Scene::of<CVXFaceCreateGroupViewController>(buildFace));
// The class names carry the prefix CVX, the scene identifiers above do not; the two sets of
// strings are registered separately and have to be kept apart.
const ClassRegistrar<CVXLaunchGroupTableViewController> registerLaunchClass(
    "CVXLaunchGroupTableViewController");
const ClassRegistrar<CVXCreateGroupTableViewController> registerCreateClass(
    "CVXCreateGroupTableViewController");
const ClassRegistrar<CVXGroupMemberSelectedViewController> registerInviteClass(
    "CVXGroupMemberSelectedViewController");
const ClassRegistrar<CVXFaceCreateGroupViewController> registerFaceClass(
    "CVXFaceCreateGroupViewController");

}  // namespace
