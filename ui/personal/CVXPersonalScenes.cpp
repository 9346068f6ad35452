// The scenes of storyboard "Individual" that the Me tab owns: the tab's
// navigation controller over the Me tab, the schedule list, the reminder
// setting, about, help and feedback, with their outlets, tags, actions and
// segues. Layout and texts are this file's; the screens rely on the outlets,
// tags and actions. Segues to scenes not registered yet open the stand-in.
#include "platform/uikit/Storyboard.h"
#include "ui/personal/CVXAboutFeedbackViewController.h"
#include "ui/personal/CVXIndividualAboutViewController.h"
#include "ui/personal/CVXIndividualTableViewController.h"
#include "ui/personal/CVXMyTripTableViewController.h"
#include "ui/personal/CVXPersonalLayout.h"
#include "ui/personal/CVXTripNotifySettingViewController.h"
#include "ui/shell/CVXViewController.h"
#include "ui/widgets/CVXSceneParts.h"
#include "ui/widgets/CVXViewExtensions.h"

namespace {

using platform::graphics::TextAlignment;
using platform::uikit::BarButtonItemStyle;
using platform::uikit::ClassRegistrar;
using platform::uikit::ControlEventTouchUpInside;
using platform::uikit::ControlStateNormal;
using platform::uikit::Scene;
using platform::uikit::SceneRegistrar;
using platform::uikit::SegueKind;

// Fills new screens with their views and registers them with the storyboard. A build function
// receives the screen by reference, lays views out from the screen size, stores in the outlets
// those the screen works with later, and ties buttons to the screen's methods through weak
// references. The registrar constants at the end join scene names, builders and segues while
// static objects are initialised, so no other file calls into this one by name. kBars is the y at
// which content begins on the screens that place views straight on their background.
constexpr double kBars = 64;

using cvxscene::button;
using cvxscene::weakOf;

// Runs `action` on the screen while it exists.
template <class T>
std::function<void()> onScreen(T& c, void (T::*action)()) {
    // The closure ends up in a button or bar item the screen owns, so a strong pointer would form
    // a ring that never frees the screen. Locking it during the call keeps the screen alive even
    // if the action closes it.
    auto weak = weakOf(c);
    return [weak, action] {
        if (auto self = weak.lock()) {
            ((*self).*action)();
        }
    };
}

// The target and selector stay empty because the handler does the work. It calls the closure
// unchecked, and an empty std::function would throw on the tap.
std::shared_ptr<UIBarButtonItem> textItem(const std::string& title, std::function<void()> action) {
    auto item = UIBarButtonItem::withTitle(title, BarButtonItemStyle::Plain, {}, "");
    item->setHandler([action = std::move(action)](UIBarButtonItem&) { action(); });
    return item;
}

// Call this before adding other views: subviews are drawn in the order they are added, so a later
// background would cover the controls.
void backgroundOf(UIViewController& c) {
    auto background = UIImageView::withImage(UIImage::named("background"));
    background->setFrame(c.view()->bounds());
    background->setAutoresizingMask(platform::uikit::FlexibleWidth |
                                    platform::uikit::FlexibleHeight);
    c.view()->addSubview(background);
}

// Adds no views; Scene::of takes the segue list as its second argument, so a builder has to come
// before it.
void buildMe(CVXIndividualTableViewController&) {}

// Prepares the block for an empty schedule and stores it in topView without attaching it to the
// screen's view. The button ends at y 172 + 40 = 212, so kEmptyHeight must not be smaller, or part
// of the button would lie outside its parent and miss taps.
void buildTrips(CVXMyTripTableViewController& c) {
    const double w = c_screenWidth();
    c.navigationItem().setTitle("我的日程");
    CVXInstallBackButton(c, onScreen(c, &CVXMyTripTableViewController::backButtonAction));
    c.topView = UIView::create({0, 0, w, CVXMyTripTableViewController::kEmptyHeight});
    c.topView->setBackgroundColor(UIColor::clearColor());
    c.headImageView = UIImageView::create({(w - 80) / 2, 40, 80, 80});
    c.headImageView->setImage(UIImage::named("days"));
    c.headImageView->setContentMode(platform::uikit::ContentMode::Center);
    c.headImageView->setBackgroundColor(UIColor::rgba(1, 1, 1, 0.15));
    c.contentLabel = CVXPersonalLabel({20, 134, w - 40, 22}, "您还没有预约任何活动", 15,
                                      UIColor::white(1, 0.8), TextAlignment::Center);
    // A button handler receives the button while onScreen's closure takes nothing, hence the
    // wrapper. It copies go, since this local is gone when the tap comes.
    auto go = onScreen(c, &CVXMyTripTableViewController::goToTodayButtonAction);
    c.goButton = button({(w - 160) / 2, 172, 160, 40}, "今日活动", 0, [go](UIButton&) { go(); });
    c.goButton->setBackgroundColor(UIColor::clearColor());
    c.topView->addSubview(c.headImageView);
    c.topView->addSubview(c.contentLabel);
    c.topView->addSubview(c.goButton);
}

void buildReminder(CVXTripNotifySettingViewController& c) {
    const double w = c_screenWidth();
    backgroundOf(c);
    c.navigationItem().setTitle("日程提醒");
    // The trips scene opens this screen as the root of its own navigation controller, with nothing
    // to go back to, so it gets a cancel item instead of a back button.
    c.navigationItem().setLeftBarButtonItem(
        textItem("取消", onScreen(c, &CVXTripNotifySettingViewController::backButtonAction)));
    c.navigationItem().setRightBarButtonItem(
        textItem("保存", onScreen(c, &CVXTripNotifySettingViewController::saveButtonAction)));
    // Builds a panel and returns its input for the outlet. Inner x values count from the panel,
    // which is w - 20 wide: at 320 the field spans 170 to 260 and the unit 264 to 300, the panel's
    // right edge.
    auto row = [&](double y, const std::string& title) {
        auto panel = UIView::create({10, y, w - 20, 50});
        panel->setBackgroundColor(UIColor::rgba(1, 1, 1, 0.12));
        c_setCornerRadius(*panel, 5);
        panel->addSubview(CVXPersonalLabel({12, 14, 150, 22}, title, 16, UIColor::whiteColor()));
        auto field = UITextField::create({w - 150, 10, 90, 30});
        field->setTextColor(UIColor::whiteColor());
        field->setTextAlignment(TextAlignment::Right);
        field->setFont(UIFont::systemFontOfSize(16));
        panel->addSubview(field);
        panel->addSubview(
            CVXPersonalLabel({w - 56, 14, 36, 22}, "分钟", 14, UIColor::white(1, 0.7)));
        c.view()->addSubview(panel);
        return field;
    };
    c.advanceTextField = row(kBars + 20, "提前提醒");
    c.spaceTextField = row(kBars + 80, "提醒间隔");
    auto hint = CVXPersonalLabel({20, kBars + 140, w - 40, 40},
                                 "活动开始前提前提醒一次,之后每隔一段时间再提醒,直到开始。", 13,
                                 UIColor::white(1, 0.6));
    // CVXPersonalLabel makes one line cut at its end. Zero lifts the line limit and word wrap
    // replaces the cut, so the whole hint can show.
    hint->setNumberOfLines(0);
    hint->setLineBreakMode(platform::graphics::LineBreakMode::WordWrap);
    c.view()->addSubview(hint);
}

void buildAbout(CVXIndividualAboutViewController& c) {
    const double w = c_screenWidth();
    backgroundOf(c);
    c.navigationItem().setTitle("关于");
    CVXInstallBackButton(c, onScreen(c, &CVXIndividualAboutViewController::backButtonAction));
    c.headImageView = UIImageView::create({(w - 80) / 2, kBars + 30, 80, 80});
    c.headImageView->setImage(UIImage::named("about_logo"));
    c.headImageView->setBackgroundColor(UIColor::rgba(8 / 255.0, 160 / 255.0, 222 / 255.0));
    c.view()->addSubview(c.headImageView);
    c.versionLabel = CVXPersonalLabel({20, kBars + 122, w - 40, 24}, "", 17, UIColor::whiteColor(),
                                      TextAlignment::Center);
    c.view()->addSubview(c.versionLabel);
    auto weak = weakOf(c);
    // The handler outlives this call, so it holds the weak reference and the segue pointer by
    // value. The text behind the pointer is not copied: pass string constants only.
    auto row = [&](int64_t tag, double y, const std::string& title, const char* segue) {
        auto b = button({10, y, w - 20, 46}, title, tag, [weak, segue](UIButton&) {
            if (auto self = weak.lock()) {
                self->performSegueWithIdentifier(segue, static_cast<UIResponder*>(nullptr));
            }
        });
        b->setBackgroundColor(UIColor::rgba(1, 1, 1, 0.12));
        b->setContentHorizontalAlignment(platform::uikit::ContentHorizontalAlignment::Left);
        b->setContentEdgeInsets({0, 14, 0, 0});
        c.view()->addSubview(b);
    };
    // The rows cover y 234 to 280 and 286 to 332. Their segue identifiers must also be listed in
    // registerAbout, which binds them to scenes.
    row(10, kBars + 170, "使用帮助", CVXIndividualAboutViewController::kHelpSegue);
    row(11, kBars + 222, "意见反馈", CVXIndividualAboutViewController::kFeedbackSegue);
    auto panel = UIView::create({10, kBars + 290, w - 20, 60});
    panel->setTag(12);
    panel->setBackgroundColor(UIColor::rgba(1, 1, 1, 0.08));
    panel->addSubview(CVXPersonalLabel({0, 8, w - 20, 20}, "邮轮乘客的即时通讯", 13,
                                       UIColor::white(1, 0.7), TextAlignment::Center));
    panel->addSubview(CVXPersonalLabel({0, 30, w - 20, 20}, "祝您旅途愉快", 13,
                                       UIColor::white(1, 0.7), TextAlignment::Center));
    c.view()->addSubview(panel);
}

void buildHelp(CVXAboutHelpViewController& c) {
    const double w = c_screenWidth();
    const double h = c_screenHeight();
    backgroundOf(c);
    c.navigationItem().setTitle("使用帮助");
    CVXInstallBackButton(c, onScreen(c, &CVXAboutHelpViewController::backButtonAction));
    // The web view stops where the bar begins: at a height of 568 it is 568 - 64 - 44 = 460 high
    // and ends at 524.
    c.webView = UIWebView::create({0, kBars, w, h - kBars - 44});
    c.view()->addSubview(c.webView);
    auto bar = UIView::create({0, h - 44, w, 44});
    bar->setBackgroundColor(UIColor::rgba(15 / 255.0, 46 / 255.0, 76 / 255.0, 0.96));
    auto weak = weakOf(c);
    // Array order is the order on the bar from left to right. The buttons share one handler, so
    // the sender's tag tells them apart.
    const std::pair<int64_t, const char*> buttons[] = {
        {CVXAboutHelpViewController::kBackTag, "后退"},
        {CVXAboutHelpViewController::kReloadTag, "刷新"},
        {CVXAboutHelpViewController::kForwardTag, "前进"},
    };
    double x = 0;
    for (const auto& [tag, title] : buttons) {
        auto b = button({x, 0, w / 3, 44}, title, tag, [weak](UIButton& sender) {
            if (auto self = weak.lock()) {
                self->bottomButtonAction(sender);
            }
        });
        b->setBackgroundColor(UIColor::clearColor());
        bar->addSubview(b);
        // Thirds of a double are not rounded: at 320 the buttons start at 0, 106.67 and 213.33. A
        // fourth button needs a new divisor here and in the frame.
        x += w / 3;
    }
    c.view()->addSubview(bar);
}

void buildFeedback(CVXAboutFeedbackViewController& c) {
    const double w = c_screenWidth();
    backgroundOf(c);
    c.navigationItem().setTitle("意见反馈");
    CVXInstallBackButton(c, onScreen(c, &CVXAboutFeedbackViewController::backButtonAction));
    c.sendButton = textItem("发送", onScreen(c, &CVXAboutFeedbackViewController::sendButtonAction));
    // Nothing has been typed yet, so sending starts disabled; the outlet lets the screen change
    // that later.
    c.sendButton->setEnabled(false);
    c.navigationItem().setRightBarButtonItem(c.sendButton);
    // The height is fitted by hand: the text takes y 6 to 152 and the counter 154 to 174 of the
    // 180 points.
    c.contentView = UIView::create({10, kBars + 16, w - 20, 180});
    c.contentView->setBackgroundColor(UIColor::rgba(1, 1, 1, 0.08));
    c.contentTextView = UITextView::create({6, 6, w - 32, 146});
    c.contentTextView->setBackgroundColor(UIColor::clearColor());
    c.contentTextView->setFont(UIFont::systemFontOfSize(15));
    c.contentView->addSubview(c.contentTextView);
    c.contentNumberLabel = CVXPersonalLabel({w - 100, 154, 70, 20}, "", 12, UIColor::white(1, 0.6),
                                            TextAlignment::Right);
    c.contentView->addSubview(c.contentNumberLabel);
    c.view()->addSubview(c.contentView);
}

// Segue targets are scene names in plain text, so a misspelt one still compiles.
const SceneRegistrar registerMe(
    "Individual", "IndividualTableViewController",
    Scene::of<CVXIndividualTableViewController>(
        buildMe, {{CVXIndividualTableViewController::kProfileSegue,
                   "IndividualSegueToPersonalInfoTableViewController", SegueKind::Push},
                  {CVXIndividualTableViewController::kQRCodeSegue, "IndividualQRCodeViewController",
                   SegueKind::Push},
                  {CVXIndividualTableViewController::kScheduleSegue, "MyTripTableViewController",
                   SegueKind::Push},
                  {CVXIndividualTableViewController::kSettingSegue,
                   "IndividualSegueToSettingTabelViewController", SegueKind::Push},
                  {CVXIndividualTableViewController::kAboutSegue, "IndividualAboutViewController",
                   SegueKind::Push},
                  {CVXIndividualTableViewController::kOrdersSegue, "MyOrderTableViewController",
                   SegueKind::Push}}));

// Tab 3's first screen: a navigation controller over the Me tab.
const SceneRegistrar registerNavigation("Individual", "IndividualNavigation", [] {
    Scene s;
    // The Me tab is fetched through the board when the controller is made, not at registration, so
    // it comes from its own scene entry with the segues listed there.
    s.make = [](platform::uikit::Storyboard& board) -> UIViewController::Ptr {
        auto me = board.instantiateViewControllerWithIdentifier("IndividualTableViewController");
        // If the Me tab cannot be made the result is null, not a navigation controller with
        // nothing in it.
        return me ? UINavigationController::withRoot(me) : nullptr;
    };
    s.initial = true;
    return s;
}());

// ModalInNavigation gives the reminder setting a navigation bar of its own, which the cancel and
// save items from buildReminder need. The detail screen is pushed and shares the current bar.
const SceneRegistrar registerTrips(
    "Individual", "MyTripTableViewController",
    Scene::of<CVXMyTripTableViewController>(
        buildTrips, {{CVXMyTripTableViewController::kClockSettingSegue,
                      "TripNotifySettingViewController", SegueKind::ModalInNavigation},
                     {CVXMyTripTableViewController::kDetailSegue, "MyTripDetailViewController",
                      SegueKind::Push}}));
const SceneRegistrar registerReminder("Individual", "TripNotifySettingViewController",
                                      Scene::of<CVXTripNotifySettingViewController>(buildReminder));
const SceneRegistrar registerAbout("Individual", "IndividualAboutViewController",
                                   Scene::of<CVXIndividualAboutViewController>(
                                       buildAbout,
                                       {{CVXIndividualAboutViewController::kHelpSegue,
                                         "AboutHelpViewController", SegueKind::Push},
                                        {CVXIndividualAboutViewController::kFeedbackSegue,
                                         "AboutFeedbackViewController", SegueKind::Push}}));
const SceneRegistrar registerHelp("Individual", "AboutHelpViewController",
                                  Scene::of<CVXAboutHelpViewController>(buildHelp));
const SceneRegistrar registerFeedback("Individual", "AboutFeedbackViewController",
                                      Scene::of<CVXAboutFeedbackViewController>(buildFeedback));

// Class names carry the CVX prefix, unlike the scene names above. They are plain strings that the
// compiler does not compare with the class.
const ClassRegistrar<CVXIndividualTableViewController> registerMeClass(
    "CVXIndividualTableViewController");
const ClassRegistrar<CVXMyTripTableViewController> registerTripsClass(
    "CVXMyTripTableViewController");
const ClassRegistrar<CVXTripNotifySettingViewController> registerReminderClass(
    "CVXTripNotifySettingViewController");
const ClassRegistrar<CVXIndividualAboutViewController> registerAboutClass(
    "CVXIndividualAboutViewController");
const ClassRegistrar<CVXAboutHelpViewController> registerHelpClass("CVXAboutHelpViewController");
const ClassRegistrar<CVXAboutFeedbackViewController> registerFeedbackClass(
    "CVXAboutFeedbackViewController");

}  // namespace
