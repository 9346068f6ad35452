// The scenes of the storyboard "Group": the public groups, the group's page
// for a visitor, a member and the owner, and the group text editor, with
// their outlets, tags, actions and segues. Layout and captions are this
// file's; the screens rely on the outlets, tags and actions. The invitation
// screen ("GroupMemberSelectedViewController") is in CVXGroupStartScenes.cpp.
#include "ui/contacts/CVXGroupAdminDetailTableViewController.h"
#include "ui/contacts/CVXGroupDetailViewController.h"
#include "ui/contacts/CVXGroupSettingViewController.h"
#include "ui/contacts/CVXGroupUserDetailTableViewController.h"
#include "ui/contacts/CVXSearchGroupTableViewCell.h"
#include "ui/contacts/CVXSearchGroupTableViewController.h"
#include "ui/widgets/CVXSceneParts.h"

namespace {

using platform::uikit::ClassRegistrar;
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

// Namespace-scope objects in one source file are initialised in order of definition, so both
// colours exist before the registrars at the end of the file are constructed.
const UIColor kWhite = UIColor::whiteColor();
const UIColor kDark = UIColor::rgba(51 / 255.0, 51 / 255.0, 51 / 255.0);

// A static row: a white caption on a faint band.
std::shared_ptr<UITableViewCell> row(const std::string& caption, double height = 44,
                                     int64_t captionTag = 0) {
    // The caption spans x 15 to 105, which leaves a 5-point gap before the text fields the owner's
    // page places at x 110; a wider caption would run under them. A captionTag of 0 is also a
    // view's default tag, so a caption that must be found by tag needs a non-zero one.
    auto cell = clearCell();
    cell->setFrame({0, 0, screenWidth(), height});
    cell->setBackgroundColor(UIColor::white(1, 0.1));
    cell->setSelectionStyle(platform::uikit::TableViewCellSelectionStyle::Default);
    auto text = label({15, 0, 90, height}, 15, kWhite, NSTextAlignment::Left);
    text->setText(caption);
    text->setTag(captionTag);
    cell->contentView().addSubview(text);
    return cell;
}

// Adds a switch at the right end of a row and returns it so the caller can keep it as an outlet. T
// must offer swithButtonAction(UISwitch&), spelled that way. With x at width - 66 and a width of
// 51, the switch ends 15 points from the edge, matching the caption's left margin.
template <class T>
std::shared_ptr<UISwitch> switchIn(UITableViewCell& cell, int64_t tag, std::weak_ptr<T> weak) {
    auto s = UISwitch::create({screenWidth() - 66, 6, 51, 31});
    s->setTag(tag);
    // The page holds the switch through its outlet and the switch holds this handler, so a strong
    // capture would form a cycle and keep both alive. Once the page is gone, lock() yields null
    // and the event is dropped.
    s->addHandler(
        [weak](UIControl& sender, uint32_t) {
            if (auto self = weak.lock()) {
                self->swithButtonAction(static_cast<UISwitch&>(sender));
            }
        },
        ControlEventValueChanged);
    cell.contentView().addSubview(s);
    return s;
}

// A row holding one wide button.
template <class T>
std::shared_ptr<UITableViewCell> buttonRow(const std::string& title, std::weak_ptr<T> weak,
                                           std::shared_ptr<UIButton>& outlet) {
    // T must offer createButtonAction(), which runs on a tap whatever the title says: leaving on
    // the member's page, dissolving on the owner's. The button is handed back through `outlet`, a
    // reference to the page's own field, while the return value is the cell. The cell's height of
    // 64 is the 44-point button plus 10 above and below.
    auto cell = clearCell();
    cell->setFrame({0, 0, screenWidth(), 64});
    outlet = button({30, 10, screenWidth() - 60, 44}, title, 0, [weak](UIButton&) {
        if (auto self = weak.lock()) {
            self->createButtonAction();
        }
    });
    cell->contentView().addSubview(outlet);
    return cell;
}

// Positions are computed from the screen width when the page is built. Views inside the white card
// use the card's coordinates, whose width is w - 30; on a 375-point screen the 70-point picture
// gets x = (345 - 70) / 2 = 137.5.
void buildVisitorPage(CVXGroupDetailViewController& c) {
    auto weak = weakOf(c);
    const double w = screenWidth();
    // Added first so that it lies behind the card and the button. The next line reaches it through
    // back(), which works only while no other view has been added in between.
    c.view()->addSubview(UIImageView::withImage(UIImage::named("background")));
    c.view()->subviews().back()->setFrame(c.view()->bounds());
    c.contentView = UIView::create({15, 80, w - 30, 170});
    c.contentView->setBackgroundColor(kWhite);
    c.contentView->layer().setCornerRadius(6);
    c.headImageView = UIImageView::create({(w - 30 - 70) / 2, 15, 70, 70});
    c.numberLabel = label({0, 92, w - 30, 20}, 14, kDark);
    c.flagLabel = label({(w - 30 - 60) / 2, 116, 60, 18}, 12, kWhite);
    c.flagLabel->setBackgroundColor(UIColor::rgba(254 / 255.0, 158 / 255.0, 69 / 255.0));
    c.contentLabel =
        label({15, 142, w - 60, 20}, 13, UIColor::rgba(0.4, 0.4, 0.4), NSTextAlignment::Left);
    // In UIKit zero means no line limit, so a long text wraps within whatever height the label's
    // frame gives it.
    c.contentLabel->setNumberOfLines(0);
    // The element type is spelled out because the outlets are pointers to different view classes,
    // which a bare braced list could not reduce to one type.
    for (const auto& v : std::vector<std::shared_ptr<UIView>>{c.headImageView, c.numberLabel,
                                                              c.flagLabel, c.contentLabel}) {
        c.contentView->addSubview(v);
    }
    c.view()->addSubview(c.contentView);
    // The button sits on the page's view, not in the card, so its x of 30 is measured from the
    // screen edge. The card ends at 80 + 170 = 250, which leaves a gap of 20 above it.
    c.applyButton = button({30, 270, w - 60, 44}, "申请加入", 0, [weak](UIButton&) {
        if (auto self = weak.lock()) {
            self->applyButtonAction();
        }
    });
    c.view()->addSubview(c.applyButton);
}

// Builds sections 0 to 4: two empty ones, the QR code, the notification switch and the leave
// button. The empty ones hold places, so that the last three have the same indexes as their
// counterparts on the owner's page; adding or removing one shifts the index of each section after
// it.
void buildMemberPage(CVXGroupUserDetailTableViewController& c) {
    auto weak = weakOf(c);
    c.addStaticSection(StaticTableSection{});
    c.addStaticSection(StaticTableSection{});
    c.addStaticSection(StaticTableSection{{}, {}, {row("群二维码")}});
    auto notify = row("新消息通知");
    // This page has a single switch, so its tag of 0 need not tell it from another, unlike the two
    // on the owner's page.
    c.messageNewSwitch = switchIn(*notify, 0, weak);
    c.addStaticSection(StaticTableSection{{}, {}, {notify}});
    // buttonRow also fills loginOutGroupButton while the section's row list is being built, so the
    // outlet is set once this statement ends.
    c.addStaticSection(
        StaticTableSection{{}, {}, {buttonRow("退出该群", weak, c.loginOutGroupButton)}});
}

// Section 0 is empty and section 1 holds the logo, name and summary rows. The QR code, switches
// and closing button follow at 2, 3 and 4, as on the member's page.
void buildOwnerPage(CVXGroupAdminDetailTableViewController& c) {
    auto weak = weakOf(c);
    const double w = screenWidth();
    using Page = CVXGroupAdminDetailTableViewController;
    c.addStaticSection(StaticTableSection{});
    // The row is 60 high rather than 44 to give the 44-point picture a margin of 8 above and
    // below.
    auto logo = row("群头像", 60);
    c.headImageView = UIImageView::create({w - 70, 8, 44, 44});
    logo->contentView().addSubview(c.headImageView);
    // Makes a caption row with a right-aligned text field and stores the field in the outlet
    // passed in. Caption and field get separate tags so that each can be found by its own. The
    // lambda captures by reference, which is fine because it is called only inside this function.
    auto field = [&](const std::string& caption, int64_t captionTag, int64_t tag,
                     std::shared_ptr<UITextField>& outlet) {
        auto cell = row(caption, 44, captionTag);
        outlet = UITextField::create({110, 0, w - 125, 44});
        outlet->setTag(tag);
        outlet->setTextColor(kWhite);
        outlet->setTextAlignment(NSTextAlignment::Right);
        // The field only displays the text. With interaction off, a touch on it goes to the row
        // beneath instead of starting to edit in place.
        outlet->setUserInteractionEnabled(false);
        cell->contentView().addSubview(outlet);
        return cell;
    };
    c.addStaticSection(StaticTableSection{
        {},
        {},
        {logo, field("群名称", Page::kNameCaptionTag, Page::kNameFieldTag, c.titltTextField),
         field("群描述", Page::kSummaryCaptionTag, Page::kSummaryFieldTag, c.descriptTextField)}});
    c.addStaticSection(StaticTableSection{{}, {}, {row("群二维码")}});
    auto notify = row("新消息通知");
    // Both switches on this page call the same swithButtonAction, so the tag is what tells the
    // handler which one was moved.
    c.messageNewSwitch = switchIn(*notify, Page::kNotifySwitchTag, weak);
    auto open = row("公开群");
    c.opennessSwitch = switchIn(*open, Page::kOpennessSwitchTag, weak);
    c.addStaticSection(StaticTableSection{{}, {}, {notify, open}});
    c.addStaticSection(
        StaticTableSection{{}, {}, {buttonRow("解散该群", weak, c.dissolutionGroupButton)}});
}

// Builds the name panel and the summary panel for each editor, whichever text is to be edited.
// Both start at y 80 with alpha 0 and carry their state's value as tag; viewDidLoad looks up the
// tag equal to the state and makes that panel visible.
void buildEditor(CVXGroupSettingViewController& c) {
    auto weak = weakOf(c);
    const double w = screenWidth();
    auto backdrop = UIImageView::withImage(UIImage::named("background"));
    backdrop->setFrame(c.view()->bounds());
    c.view()->addSubview(backdrop);
    // The editor draws its own bar because it is presented modally without a navigation
    // controller. The buttons start at y 20, below the status bar, and end at 64 with the bar.
    auto bar = UIView::create({0, 0, w, 64});
    bar->setBackgroundColor(UIColor::white(0, 0.3));
    auto cancel = UIButton::buttonWithType(UIButtonType::Custom);
    cancel->setFrame({5, 20, 60, 44});
    cancel->setTitle("取消", ControlStateNormal);
    cancel->addHandler(
        [weak](UIControl&, uint32_t) {
            if (auto self = weak.lock()) {
                self->backButtonAction();
            }
        },
        platform::uikit::ControlEventTouchUpInside);
    auto save = UIButton::buttonWithType(UIButtonType::Custom);
    save->setFrame({w - 65, 20, 60, 44});
    save->setTitle("保存", ControlStateNormal);
    save->addHandler(
        [weak](UIControl&, uint32_t) {
            if (auto self = weak.lock()) {
                self->saveButtonAction();
            }
        },
        platform::uikit::ControlEventTouchUpInside);
    // Lies between the buttons: they end at 65 and start at w - 65, so a label from 70 to w - 70
    // keeps 5 points clear on both sides.
    c.titleLabel = label({70, 20, w - 140, 44}, 17, kWhite);
    bar->addSubview(cancel);
    bar->addSubview(c.titleLabel);
    bar->addSubview(save);
    c.view()->addSubview(bar);

    auto name = UIView::create({0, 80, w, 60});
    // The tag must equal the state value, or viewDidLoad will not find the panel and it stays
    // invisible. Other views in this scene must not reuse 20 or 30, since the lookup goes through
    // the whole view tree.
    name->setTag(CVXGroupSettingViewController::kNameState);
    name->setAlpha(0);
    c.nickNameTextField = UITextField::create({15, 8, w - 75, 44});
    c.nickNameTextField->setBackgroundColor(UIColor::white(1, 0.9));
    c.nickNameTextField->setTextColor(kDark);
    auto erase = UIButton::buttonWithType(UIButtonType::Custom);
    erase->setFrame({w - 55, 8, 44, 44});
    erase->setTag(CVXGroupSettingViewController::kDeleteTag);
    erase->setTitle("⌫", ControlStateNormal);
    erase->addHandler(
        [weak](UIControl& sender, uint32_t) {
            if (auto self = weak.lock()) {
                self->deleteButtonAction(static_cast<UIButton&>(sender));
            }
        },
        platform::uikit::ControlEventTouchUpInside);
    // The same button has two actions: a tap removes the last character, a long press empties the
    // field. Emptying twice does no harm if one press is reported more than once.
    auto press = UILongPressGestureRecognizer::create();
    press->addHandler([weak](UIGestureRecognizer&) {
        if (auto self = weak.lock()) {
            self->deleteButtonLongAction();
        }
    });
    erase->addGestureRecognizer(press);
    name->addSubview(c.nickNameTextField);
    name->addSubview(erase);
    c.view()->addSubview(name);

    auto summary = UIView::create({0, 80, w, 200});
    summary->setTag(CVXGroupSettingViewController::kSummaryState);
    // This panel is added last and overlaps the name panel. At alpha 0 UIKit passes over a view in
    // hit testing, so it does not take the name panel's touches while hidden.
    summary->setAlpha(0);
    // The frame view is 160 high and w - 30 wide, and the text view inside is inset by 5 on each
    // side. The counter below it ends at w - 15, in line with the frame's right edge.
    c.signatrueBordView = UIView::create({15, 0, w - 30, 160});
    c.signatureTextView = UITextView::create({5, 5, w - 40, 150});
    c.signatureTextView->setBackgroundColor(UIColor::clearColor());
    c.signatureTextView->setTextColor(kWhite);
    c.signatrueBordView->addSubview(c.signatureTextView);
    c.signatureWordNumber = label({w - 115, 165, 100, 20}, 12, kWhite, NSTextAlignment::Right);
    summary->addSubview(c.signatrueBordView);
    summary->addSubview(c.signatureWordNumber);
    c.view()->addSubview(summary);
}

// The list's two plain prototype rows, made as loading them from the scene
// makes them: built, then woken.
template <class Cell>
void registerPrototype(UITableView& table) {
    // The table calls this factory when it needs a new cell for the identifier. awakeFromNib runs
    // after make_shared has finished, so the cell is fully constructed and already owned by a
    // shared pointer by then.
    table.registerCellFactory(Cell::kReuseIdentifier, [](const std::string& id) {
        auto cell = std::make_shared<Cell>(platform::uikit::TableViewCellStyle::Default, id);
        cell->awakeFromNib();
        return cell;
    });
}

void buildSearch(CVXSearchGroupTableViewController& c) {
    registerPrototype<CVXSearchGroupTableViewCellOne>(c.tableView());
    registerPrototype<CVXSearchGroupTableViewCellTwo>(c.tableView());
}

// The registrars work through their constructors at program start; nothing refers to them by name.
// Segue destinations are plain strings that must match a registered scene identifier, so renaming
// a scene means changing both places, with no help from the compiler.
const SceneRegistrar registerSearch("Group", "SearchGroupTableViewController",
                                    Scene::of<CVXSearchGroupTableViewController>(
                                        buildSearch,
                                        {{CVXSearchGroupTableViewController::kOwnerSegue,
                                          "GroupAdminDetailTableViewController", SegueKind::Push},
                                         {CVXSearchGroupTableViewController::kMemberSegue,
                                          "GroupUserDetailTableViewController", SegueKind::Push},
                                         {CVXSearchGroupTableViewController::kVisitorSegue,
                                          "GroupDetailViewController", SegueKind::Push}}));
const SceneRegistrar registerVisitor("Group", "GroupDetailViewController",
                                     Scene::of<CVXGroupDetailViewController>(buildVisitorPage));
const SceneRegistrar registerMember(
    "Group", "GroupUserDetailTableViewController",
    Scene::of<CVXGroupUserDetailTableViewController>(
        buildMemberPage, {{CVXGroupUserDetailTableViewController::kInviteSegue,
                           "GroupMemberSelectedViewController", SegueKind::ModalInNavigation}}));
// The text editor is presented bare because it brings its own bar and dismisses itself, while the
// invitation screen is wrapped in a navigation controller.
const SceneRegistrar registerOwner(
    "Group", "GroupAdminDetailTableViewController",
    Scene::of<CVXGroupAdminDetailTableViewController>(
        buildOwnerPage, {{CVXGroupAdminDetailTableViewController::kSettingSegue,
                          "GroupSettingViewController", SegueKind::Modal},
                         {CVXGroupAdminDetailTableViewController::kInviteSegue,
                          "GroupMemberSelectedViewController", SegueKind::ModalInNavigation}}));
const SceneRegistrar registerEditor("Group", "GroupSettingViewController",
                                    Scene::of<CVXGroupSettingViewController>(buildEditor));
// These entries register the classes under their full class names, prefix included, apart from the
// scene identifiers above, which have none. A class that is renamed needs its string changed too.
const ClassRegistrar<CVXSearchGroupTableViewController> registerSearchClass(
    "CVXSearchGroupTableViewController");
const ClassRegistrar<CVXSearchGroupTableViewCellOne> registerSearchCellOneClass(
    "CVXSearchGroupTableViewCellOne");
const ClassRegistrar<CVXSearchGroupTableViewCellTwo> registerSearchCellTwoClass(
    "CVXSearchGroupTableViewCellTwo");
const ClassRegistrar<CVXGroupDetailViewController> registerVisitorClass(
    "CVXGroupDetailViewController");
const ClassRegistrar<CVXGroupUserDetailTableViewController> registerMemberClass(
    "CVXGroupUserDetailTableViewController");
const ClassRegistrar<CVXGroupAdminDetailTableViewController> registerOwnerClass(
    "CVXGroupAdminDetailTableViewController");
const ClassRegistrar<CVXGroupSettingViewController> registerEditorClass(
    "CVXGroupSettingViewController");

}  // namespace
