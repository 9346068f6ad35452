// The scenes of the profile and settings screens: the profile, the one-field
// editor, the settings, the black list and the password change, with their
// outlets, tags and actions. Layout and texts are this file's; the screens
// rely on the outlets, tags and actions.
#include "ui/personal/CVXIndividualPersonChangeInfoViewController.h"
#include "ui/personal/CVXIndividualPersonalInfoTableViewController.h"
#include "ui/personal/CVXIndividualSettingBlackListTableViewController.h"
#include "ui/personal/CVXIndividualSettingTableViewController.h"
#include "ui/personal/CVXPasswordModifyTableViewController.h"
#include "ui/widgets/CVXSceneParts.h"
#include "ui/widgets/CVXViewExtensions.h"

namespace {

using platform::uikit::ControlEventEditingChanged;
using platform::uikit::ControlEventTouchUpInside;
using platform::uikit::ControlEventValueChanged;
using platform::uikit::ControlStateNormal;
using platform::uikit::ControlStateSelected;
using platform::uikit::Scene;
using platform::uikit::SceneRegistrar;
using platform::uikit::SegueKind;
using platform::uikit::StaticTableSection;

// Builds the table rows and panels of the profile and settings screens. Small helpers make a cell,
// put a title, value, switch or button into it and hand it back; a build function keeps the
// controls in the screen's outlets and adds the cells as static sections, whose order fixes the
// row positions. User actions travel through weak references to one method of the screen, which
// often serves several controls and tells them apart by tag. The registrars at the end bind
// builders to scene names. kRow is the row height used unless a caller gives another.
constexpr double kRow = 45;
// The profile's rows: all of it fits on the phone's screen.
constexpr double kProfileRow = 40;
// Dividing by 255.0 keeps the fraction; the integer division 22 / 255 would give 0.
const UIColor kSelectedBlue = UIColor::rgba(22 / 255.0, 176 / 255.0, 1);

using cvxscene::textLabel;
using cvxscene::weakOf;

// Sets the frame at once because valueField and valueLabel read the height back from it; a cell
// without a frame would give them zero height.
std::shared_ptr<UITableViewCell> cell(double height) {
    auto c = std::make_shared<UITableViewCell>();
    c->setFrame({0, 0, c_screenWidth(), height});
    c->setBackgroundColor(UIColor::white(1, 0.08));
    c->setSelectionStyle(platform::uikit::TableViewCellSelectionStyle::None);
    // Content laid out for the full height stays hidden if the row is shown lower.
    c->setClipsToBounds(true);
    return c;
}

// A row with a title on the left; `tag` names the title view.
std::shared_ptr<UITableViewCell> titledCell(const std::string& title, int64_t tag = 0,
                                            double height = kRow) {
    auto c = cell(height);
    auto t = textLabel({15, 0, 110, height}, title);
    // Zero is also the tag of views that were never given one, so a title with the default cannot
    // be looked up by tag.
    t->setTag(tag);
    // The title must stay the first subview: switchRow finds it with front() to widen it.
    c->contentView().addSubview(t);
    return c;
}

// A value shown on the right of a row; a tap goes to the row.
std::shared_ptr<UITextField> valueField(UITableViewCell& row, int64_t tag) {
    const double w = c_screenWidth();
    // Starts at 110 and ends at w - 25, the same column as valueLabel, so values line up whichever
    // helper made them.
    auto f = UITextField::create({110, 0, w - 135, row.frame().size.height});
    f->setTag(tag);
    f->setTextColor(UIColor::white(1, 0.8));
    f->setFont(UIFont::systemFontOfSize(14));
    f->setTextAlignment(platform::graphics::TextAlignment::Right);
    // An active text field would take the tap itself and open the keyboard; switched off, it lets
    // the touch through to the cell.
    f->setUserInteractionEnabled(false);
    row.contentView().addSubview(f);
    return f;
}

std::shared_ptr<UILabel> valueLabel(UITableViewCell& row) {
    const double w = c_screenWidth();
    auto l = textLabel({110, 0, w - 135, row.frame().size.height}, "", 14, UIColor::white(1, 0.8));
    l->setTextAlignment(platform::graphics::TextAlignment::Right);
    row.contentView().addSubview(l);
    return l;
}

std::shared_ptr<UIButton> textButton(const CGRect& frame, const std::string& title,
                                     int64_t tag = 0) {
    // Only the normal state gets a title and colour. Other states fall back to these, so callers
    // add just what differs when selected or disabled.
    auto b = UIButton::buttonWithType(UIButtonType::Custom);
    b->setFrame(frame);
    b->setTag(tag);
    b->setTitle(title, ControlStateNormal);
    b->setTitleColor(UIColor::whiteColor(), ControlStateNormal);
    return b;
}

// Callers must write onTap<Screen>: T cannot be deduced from a lambda passed as a std::function,
// and naming it lets the conversion happen.
template <class T>
void onTap(UIButton& button, const std::weak_ptr<T>& weak, std::function<void(T&, UIButton&)> act) {
    button.addHandler(
        [weak, act](UIControl& sender, uint32_t) {
            // A tap after the screen is gone is dropped; otherwise the lock keeps the screen alive
            // until the action returns, even if it closes the screen.
            if (auto self = weak.lock()) {
                // The cast is unchecked, but this handler is only ever added to a UIButton, so the
                // sender is one.
                act(*self, static_cast<UIButton&>(sender));
            }
        },
        ControlEventTouchUpInside);
}

// Adds three sections: avatar, card and cabin; nickname, phone and sex; signature, age, city and
// hobbies. Inserting or moving a row shifts the index paths after it. The heights come to 70 + 9 x
// 40 = 430 points in total.
void buildProfile(CVXIndividualPersonalInfoTableViewController& c) {
    using Screen = CVXIndividualPersonalInfoTableViewController;
    auto weak = weakOf(c);
    const double w = c_screenWidth();

    auto avatar = titledCell("头像", 0, 70);
    c.headImageView = UIImageView::create({w - 80, 8, 54, 54});
    c.headImageView->layer().setBorderWidth(1);
    c.headImageView->layer().setBorderColor(UIColor::white(1, 0.8));
    avatar->contentView().addSubview(c.headImageView);
    auto card = titledCell("船卡号", 0, kProfileRow);
    c.shipCardLabel = valueLabel(*card);
    auto cabin = titledCell("舱室号", 0, kProfileRow);
    c.cabinNumberLabel = valueLabel(*cabin);
    c.addStaticSection(StaticTableSection{{}, {}, {avatar, card, cabin}});

    // In the rows that pass tags, the value's tag is ten times the title's: 20 and 200, 21 and
    // 210, up to 33 and 330. Keep the pairs in step when adding a row.
    auto nickname = titledCell("昵称", 20, kProfileRow);
    c.nicknameTextField = valueField(*nickname, 200);
    auto phone = titledCell("手机号", 21, kProfileRow);
    c.phoneTextField = valueField(*phone, 210);
    auto sex = titledCell("性别", 0, kProfileRow);
    // Builds one choice and returns it for its outlet. Both buttons call the same action, which
    // gets the pressed button and can read its tag. Selection changes the title colour through the
    // button state, while the border keeps its colour. At a width of 320 they span 180 to 230 and
    // 245 to 295.
    auto sexButton = [&](double x, const std::string& title, int64_t tag) {
        auto b = textButton({x, 5, 50, 30}, title, tag);
        b->setTitleColor(UIColor::white(1, 0.5), ControlStateNormal);
        b->setTitleColor(kSelectedBlue, ControlStateSelected);
        b->layer().setBorderWidth(1);
        b->layer().setBorderColor(UIColor::white(1, 0.5));
        c_setCornerRadius(*b, 5);
        onTap<Screen>(*b, weak, [](Screen& s, UIButton& b) { s.selectedSexButtonAction(b); });
        sex->contentView().addSubview(b);
        return b;
    };
    c.maleButton = sexButton(w - 140, "男", Screen::kMaleTag);
    c.famaleButton = sexButton(w - 75, "女", Screen::kFemaleTag);
    c.addStaticSection(StaticTableSection{{}, {}, {nickname, phone, sex}});

    auto signature = titledCell("个性签名", 30, kProfileRow);
    c.signatureTextField = valueField(*signature, 300);
    auto age = titledCell("年龄星座", 31, kProfileRow);
    c.ageConstellationTextField = valueField(*age, 310);
    auto city = titledCell("城市", 32, kProfileRow);
    c.cityTextField = valueField(*city, 320);
    auto love = titledCell("兴趣爱好", 33, kProfileRow);
    c.loveTextField = valueField(*love, 330);
    c.addStaticSection(StaticTableSection{{}, {}, {signature, age, city, love}});
}

// Prepares the input panels for the different fields in one screen. They lie on top of each other
// at the same y and start invisible, so exactly one should be made visible at a time. The save and
// cancel items and the title above the panels are shared.
void buildEditor(CVXIndividualPersonChangeInfoViewController& c) {
    using Screen = CVXIndividualPersonChangeInfoViewController;
    auto weak = weakOf(c);
    const double w = c_screenWidth();
    auto& root = *c.view();
    auto background = UIImageView::withImage(UIImage::named("background"));
    background->setFrame(root.bounds());
    root.addSubview(background);

    c.saveButton = textButton({0, 0, 50, 30}, "保存");
    c.saveButton->setTitleColor(UIColor::white(1, 0.4), platform::uikit::ControlStateDisabled);
    onTap<Screen>(*c.saveButton, weak, [](Screen& s, UIButton&) { s.saveButtonAction(); });
    // Wrapping a real button as the bar item gives save its own title colour for the disabled
    // state, set above.
    c.navigationItem().setRightBarButtonItem(UIBarButtonItem::withCustomView(c.saveButton));
    auto back =
        UIBarButtonItem::withTitle("取消", platform::uikit::BarButtonItemStyle::Plain, {}, "");
    back->setHandler([weak](UIBarButtonItem&) {
        if (auto self = weak.lock()) {
            self->backButtonAction();
        }
    });
    c.navigationItem().setLeftBarButtonItem(back);

    c.titleLabel = textLabel({15, 72, w - 30, 20}, "", 13, UIColor::white(1, 0.7));
    root.addSubview(c.titleLabel);
    const double top = 98;
    auto panel = [&](uint64_t state, double height) {
        // The tag is the state value the panel belongs to, so a panel can be found from the state.
        // Alpha 0 also takes a view out of touch handling, so the hidden panels lying on top do
        // not catch taps meant for the visible one.
        auto p = UIView::create({0, top, w, height});
        p->setTag(int64_t(state));
        p->setAlpha(0);
        root.addSubview(p);
        return p;
    };
    auto field = [&](UIView& into, const CGRect& frame, const std::string& placeholder) {
        auto f = UITextField::create(frame);
        f->setBackgroundColor(UIColor::white(1, 0.1));
        f->setTextColor(UIColor::whiteColor());
        f->setFont(UIFont::systemFontOfSize(16));
        f->setPlaceholder(placeholder);
        // The lock is only a step in converting to the delegate type; its strong pointer ends with
        // the statement and the field is left with a weak one.
        f->setDelegate(std::weak_ptr<UITextFieldDelegate>(weak.lock()));
        // The delegate is asked before a change is applied, while this event comes after it, when
        // the field already holds the new text.
        f->addHandler(
            [weak](UIControl& sender, uint32_t) {
                if (auto self = weak.lock()) {
                    self->textFieldEditChange(static_cast<UITextField&>(sender));
                }
            },
            ControlEventEditingChanged);
        into.addSubview(f);
        return f;
    };
    // Sits right against its field: at 320 the field ends at 15 + 250 = 265, where the button
    // starts.
    auto clearButton = [&](UIView& into, int64_t tag) {
        auto b = textButton({w - 55, 0, 40, 44}, "✕", tag);
        onTap<Screen>(*b, weak, [](Screen& s, UIButton& b) { s.deleteButtonAction(b); });
        into.addSubview(b);
    };

    auto nickname = panel(Screen::kNickname, 44);
    c.nickNameTextField = field(*nickname, {15, 0, w - 70, 44}, "昵称");
    clearButton(*nickname, Screen::kNicknameClearTag);
    auto phone = panel(Screen::kPhone, 44);
    c.phoneNumberTextField = field(*phone, {15, 0, w - 70, 44}, "手机号");
    // The keyboard type only chooses the keys on offer; pasted text can still hold other
    // characters.
    c.phoneNumberTextField->setKeyboardType(platform::uikit::KeyboardType::PhonePad);
    clearButton(*phone, Screen::kPhoneClearTag);

    auto sex = panel(Screen::kSex, 100);
    // Row 0 is male and row 1 female, at y 0 and 50. Button and mark carry separate tags, so a
    // mark can be shown without touching the button.
    for (int i = 0; i < 2; ++i) {
        auto b = textButton({15, 50.0 * i, w - 30, 44}, i == 0 ? "男" : "女",
                            i == 0 ? Screen::kMaleTag : Screen::kFemaleTag);
        b->setBackgroundColor(UIColor::white(1, 0.1));
        onTap<Screen>(*b, weak, [](Screen& s, UIButton& b) { s.buttonSexSelectedAction(b); });
        sex->addSubview(b);
        // Added after its button, so it is drawn above it. A label takes no touches, so a tap on
        // the mark still reaches the button.
        auto mark = textLabel({w - 50, 50.0 * i, 30, 44}, "✓", 18, kSelectedBlue);
        mark->setTag(i == 0 ? Screen::kMaleMarkTag : Screen::kFemaleMarkTag);
        mark->setAlpha(0);
        sex->addSubview(mark);
    }

    auto signature = panel(Screen::kSignature, 150);
    c.signatrueBordView = UIView::create({15, 0, w - 30, 120});
    c.signatureTextView = UITextView::create({5, 5, w - 40, 110});
    c.signatureTextView->setBackgroundColor(UIColor::clearColor());
    c.signatureTextView->setTextColor(UIColor::whiteColor());
    c.signatureTextView->setFont(UIFont::systemFontOfSize(16));
    // A text view is not a control and sends no editing events, so its changes reach the screen
    // through the delegate alone.
    c.signatureTextView->setDelegate(std::weak_ptr<UITextViewDelegate>(weak.lock()));
    c.signatrueBordView->addSubview(c.signatureTextView);
    signature->addSubview(c.signatrueBordView);
    // Start text only: the 30 here limits nothing and must match the limit applied to the input.
    c.signatureWordNumber = textLabel({w - 95, 125, 80, 20}, "0/30", 13, UIColor::white(1, 0.7));
    c.signatureWordNumber->setTextAlignment(platform::graphics::TextAlignment::Right);
    signature->addSubview(c.signatureWordNumber);

    auto age = panel(Screen::kAgeConstellation, 44);
    // Splits the width between age and star sign. At 320 half is 140: the age field spans 15 to
    // 130, its unit 135 to 160 and the star field 165 to 305, leaving 15 at the right.
    const double half = (w - 40) / 2;
    c.ageTextField = field(*age, {15, 0, half - 25, 44}, "年龄");
    c.ageTextField->setKeyboardType(platform::uikit::KeyboardType::NumberPad);
    age->addSubview(textLabel({half - 5, 0, 25, 44}, "岁"));
    c.starTextField = field(*age, {25 + half, 0, half, 44}, "星座");

    auto city = panel(Screen::kCity, 44);
    c.cityTextField = field(*city, {15, 0, w - 30, 44}, "城市");

    auto hobby = panel(Screen::kHobby, 380);
    c.loveScrollView = UIScrollView::create({0, 0, w, 380});
    hobby->addSubview(c.loveScrollView);
    // Added after the scroll view, so it stays on top of its last 15 points and does not scroll.
    // The number in the text enforces nothing.
    hobby->addSubview(textLabel({15, 365, w - 30, 15}, "最多选择5项", 11, UIColor::white(1, 0.6)));
}

// One row of a switch; `action` is the screen's handler.
std::shared_ptr<UITableViewCell> switchRow(CVXIndividualSettingTableViewController& c,
                                           const std::string& title, int64_t tag,
                                           std::shared_ptr<UISwitch>& outlet, bool privacy) {
    auto weak = weakOf(c);
    auto row = titledCell(title);
    // Widens the title from 110 to 200 points for the long privacy texts; it is the front subview
    // because titledCell adds it first.
    row->contentView().subviews().front()->setFrame({15, 0, 200, kRow});
    outlet = UISwitch::create({c_screenWidth() - 66, 7, 51, 31});
    outlet->setTag(tag);
    // The privacy flag picks the handler. switchButtonAction takes a plain control because the
    // message button, which is no switch, calls it too; the privacy handler takes a UISwitch,
    // which the sender here is.
    outlet->addHandler(
        [weak, privacy](UIControl& sender, uint32_t) {
            if (auto self = weak.lock()) {
                if (privacy) {
                    self->switchPrivacyButtonAction(static_cast<UISwitch&>(sender));
                } else {
                    self->switchButtonAction(sender);
                }
            }
        },
        ControlEventValueChanged);
    row->contentView().addSubview(outlet);
    return row;
}

// The arrow is a mere label and no handler is attached, so a tap can only be noticed as a
// selection of the row. In the settings these are rows 3 and 4 of the second section.
std::shared_ptr<UITableViewCell> arrowRow(const std::string& title) {
    auto row = titledCell(title);
    auto arrow = textLabel({c_screenWidth() - 30, 0, 15, kRow}, "›", 20, UIColor::white(1, 0.6));
    row->contentView().addSubview(arrow);
    return row;
}

void buildSettings(CVXIndividualSettingTableViewController& c) {
    using Screen = CVXIndividualSettingTableViewController;
    auto weak = weakOf(c);
    const double w = c_screenWidth();

    auto message = titledCell("新消息通知");
    // Works as a toggle through its selected state: one setSelected call swaps both the text and
    // the colour. It starts unselected, showing the text for off.
    c.messageButton = textButton({w - 90, 7, 75, 31}, "已关闭", Screen::kMessageTag);
    c.messageButton->setTitle("已开启", ControlStateSelected);
    c.messageButton->setTitleColor(kSelectedBlue, ControlStateSelected);
    c.messageButton->titleLabel().setFont(UIFont::systemFontOfSize(14));
    onTap<Screen>(*c.messageButton, weak, [](Screen& s, UIButton& b) { s.switchButtonAction(b); });
    message->contentView().addSubview(c.messageButton);
    // Lies at y 44.5 to 45, the last half point inside the row; any lower and the cell's clipping
    // would hide it.
    c.messageLineView = UIView::create({15, kRow - 0.5, w - 15, 0.5});
    c.messageLineView->setBackgroundColor(UIColor::white(1, 0.3));
    message->contentView().addSubview(c.messageLineView);
    auto voice = switchRow(c, "声音", Screen::kVoiceTag, c.voiceSwitch, false);
    auto vibration = switchRow(c, "振动", Screen::kVibrationTag, c.vibrationSwitch, false);
    auto disturb = switchRow(c, "勿扰模式", Screen::kDisturbTag, c.disturbSwitch, false);
    c.lineView = UIView::create({15, kRow - 0.5, w - 15, 0.5});
    c.lineView->setBackgroundColor(UIColor::white(1, 0.3));
    disturb->contentView().addSubview(c.lineView);
    auto period = titledCell("勿扰时段");
    c.timeTextView = UITextView::create({w - 150, 5, 135, 35});
    c.timeTextView->setBackgroundColor(UIColor::clearColor());
    c.timeTextView->setTextColor(UIColor::whiteColor());
    c.timeTextView->setFont(UIFont::systemFontOfSize(15));
    c.timeTextView->setTextAlignment(platform::graphics::TextAlignment::Right);
    c.timeTextView->setScrollEnabled(false);
    c.timeTextView->setDelegate(std::weak_ptr<UITextViewDelegate>(weak.lock()));
    period->contentView().addSubview(c.timeTextView);
    // Row order here and in the next section is what index paths refer to, so a new row in the
    // middle moves those below it.
    c.addStaticSection(StaticTableSection{{}, {}, {message, voice, vibration, disturb, period}});

    auto searchPhone =
        switchRow(c, "允许通过手机号找到我", Screen::kSearchPhoneTag, c.searchPhoneSwitch, true);
    auto search = switchRow(c, "允许别人搜索到我", Screen::kSearchTag, c.searchSwitch, true);
    auto cabin = switchRow(c, "向别人显示我的舱室号", Screen::kCabinTag, c.cbinSwitch, true);
    c.addStaticSection(StaticTableSection{
        {}, {}, {searchPhone, search, cabin, arrowRow("修改密码"), arrowRow("黑名单")}});

    auto logout = cell(80);
    logout->setBackgroundColor(UIColor::clearColor());
    c.loginOutButton = textButton({30, 18, w - 60, 44}, "退出登录");
    c.loginOutButton->setBackgroundColor(UIColor::rgba(8 / 255.0, 160 / 255.0, 222 / 255.0));
    onTap<Screen>(*c.loginOutButton, weak, [](Screen& s, UIButton&) { s.loginOutButtonAction(); });
    logout->contentView().addSubview(c.loginOutButton);
    c.addStaticSection(StaticTableSection{{}, {}, {logout}});
}

void buildPassword(CVXPasswordModifyTableViewController& c) {
    using Screen = CVXPasswordModifyTableViewController;
    auto weak = weakOf(c);
    const double w = c_screenWidth();
    auto account = titledCell("账号");
    c.userNamelabel = valueLabel(*account);
    // Returns the row for the section and the field for the outlet. The three fields share the
    // screen as delegate, so its callbacks must look at which field they are given.
    auto field = [&](const std::string& title, const std::string& placeholder) {
        auto row = titledCell(title);
        auto f = UITextField::create({110, 0, w - 125, kRow});
        f->setTextColor(UIColor::whiteColor());
        f->setFont(UIFont::systemFontOfSize(15));
        f->setPlaceholder(placeholder);
        // Hides the typed characters on screen; the field's text still holds the real password.
        f->setSecureTextEntry(true);
        f->setDelegate(std::weak_ptr<UITextFieldDelegate>(weak.lock()));
        row->contentView().addSubview(f);
        return std::make_pair(row, f);
    };
    auto [oldRow, oldField] = field("当前密码", "请输入当前密码");
    // The placeholder repeats the length rule as plain text, so a change to kPasswordLimit has to
    // be made here as well.
    auto [newRow, newField] = field("新密码", "3-7位密码");
    auto [againRow, againField] = field("确认密码", "再次输入新密码");
    c.oldPwdTextField = oldField;
    c.modifyPwdTextField = newField;
    c.reModifyPwdTextField = againField;
    auto confirm = cell(80);
    confirm->setBackgroundColor(UIColor::clearColor());
    auto button = textButton({30, 18, w - 60, 44}, "确认修改");
    button->setBackgroundColor(UIColor::rgba(8 / 255.0, 160 / 255.0, 222 / 255.0));
    // Half of the height of 44, which makes the ends fully round.
    c_setCornerRadius(*button, 22);
    onTap<Screen>(*button, weak, [](Screen& s, UIButton&) { s.confirmModifyPasswordAction(); });
    confirm->contentView().addSubview(button);
    c.addStaticSection(StaticTableSection{{}, {}, {account, oldRow, newRow, againRow, confirm}});
}

const SceneRegistrar registerProfile(
    CVXIndividualPersonalInfoTableViewController::kStoryboard,
    CVXIndividualPersonalInfoTableViewController::kScene,
    Scene::of<CVXIndividualPersonalInfoTableViewController>(buildProfile));
const SceneRegistrar registerEditor(
    CVXIndividualPersonalInfoTableViewController::kStoryboard,
    CVXIndividualPersonalInfoTableViewController::kEditorScene,
    Scene::of<CVXIndividualPersonChangeInfoViewController>(buildEditor));
// The targets use the same kScene constants as the two registrations below, so the names on both
// sides cannot drift apart.
const SceneRegistrar registerSettings(
    CVXIndividualPersonalInfoTableViewController::kStoryboard,
    CVXIndividualSettingTableViewController::kScene,
    Scene::of<CVXIndividualSettingTableViewController>(
        buildSettings, {{CVXIndividualSettingTableViewController::kBlackListSegue,
                         CVXIndividualSettingBlackListTableViewController::kScene, SegueKind::Push},
                        {CVXIndividualSettingTableViewController::kPasswordSegue,
                         CVXPasswordModifyTableViewController::kScene, SegueKind::Push}}));
// Registered without a builder, so this file sets up no views or outlets for the black list.
const SceneRegistrar registerBlackList(
    CVXIndividualPersonalInfoTableViewController::kStoryboard,
    CVXIndividualSettingBlackListTableViewController::kScene,
    Scene::of<CVXIndividualSettingBlackListTableViewController>());
const SceneRegistrar registerPassword(
    CVXIndividualPersonalInfoTableViewController::kStoryboard,
    CVXPasswordModifyTableViewController::kScene,
    Scene::of<CVXPasswordModifyTableViewController>(buildPassword));
const platform::uikit::ClassRegistrar<CVXIndividualPersonalInfoTableViewController> profileClass(
    "CVXIndividualPersonalInfoTableViewController");

}  // namespace
