/*
 * Runs the settings table: notification options, privacy options and logout. Stored settings are
 * loaded into the controls, and each change is written back through a block that edits the
 * manager's record. The controls also drive the table, because the number of notification rows is
 * worked out from their current state, so a change that shows or hides rows needs a reload.
 * Privacy changes and logout answer later through callbacks, which hold the screen weakly and
 * return to the main queue before touching it.
 */
#include "ui/personal/CVXIndividualSettingTableViewController.h"

#include <cstdio>

#include "core/CVXFoundationEX.h"
#include "core/CorvexManager.h"
#include "messaging/settings/CVXSettingManager.h"
#include "modules/account/CVXAuthorizationManager.h"
#include "platform/foundation/Bundle.h"
#include "ui/shell/CVXAccountForm.h"
#include "ui/shell/CVXBarsTableLayout.h"
#include "ui/shell/CVXScreenEvents.h"
#include "ui/shell/CVXScreenHelpers.h"
#include "ui/widgets/CVXViewExtensions.h"

namespace {

using platform::foundation::localizedString;

const platform::uikit::ClassRegistrar<CVXIndividualSettingTableViewController> settingClass(
    "CVXIndividualSettingTableViewController");

// Gives "00:00" to "23:00". Each text's index equals its hour, which is why hourRow's result can
// be used directly as a picker row.
std::vector<std::string> hourList() {
    std::vector<std::string> hours;
    for (int h = 0; h < 24; ++h) {
        char text[8];
        std::snprintf(text, sizeof text, "%02d:00", h);
        hours.emplace_back(text);
    }
    return hours;
}

// The hours a period text "hh:mm hh:mm" shows, as dates of 1 January 2015.
std::pair<CVXValue::Date, CVXValue::Date> periodDates(const std::string& text) {
    // For "08:00 22:00" the blank is at 5, giving "08:00" and "22:00". Without a blank the whole
    // text becomes the begin and the end is empty.
    const size_t blank = text.find(' ');
    const std::string begin = text.substr(0, blank);
    const std::string end = blank == std::string::npos ? std::string() : text.substr(blank + 1);
    return {c_dateFromFormatter(begin, "HH:mm"), c_dateFromFormatter(end, "HH:mm")};
}

// Keeps only the two-digit hour, so minutes in the stored date are ignored. A value that is not a
// date counts as midnight.
std::string hourOf(const CVXValue& date) {
    auto d = date.toDate();
    return d ? c_stringFromDataFormatter(*d, "HH") : std::string("00");
}

// Turns an hour text into a picker row by reading its leading digits: "08" gives 0 * 10 + 0 and
// then 0 * 10 + 8 = 8. Text without leading digits, or a number of 24 or more, gives row 0, so the
// result always fits the hour columns.
int hourRow(const std::string& hour) {
    int row = 0;
    for (char c : hour) {
        if (c < '0' || c > '9') {
            break;
        }
        row = row * 10 + (c - '0');
    }
    return row < 24 ? row : 0;
}

}  // namespace

CVXIndividualSettingTableViewController::CVXIndividualSettingTableViewController()
    : CVXTableViewController(platform::uikit::TableViewStyle::Plain) {}

void CVXIndividualSettingTableViewController::viewDidLoad() {
    CVXTableViewController::viewDidLoad();
    setTitle("设置");
    CVXSetUpBarsTable(tableView());
    // Fetched before the two steps below because p_initViewData reads the settings through it.
    // p_initView must in turn come before p_initViewData, as it creates the period keyboard that
    // the latter uses unchecked.
    settingManager_ = CorvexManager::sharedInstance()->settingManager();
    p_initView();
    p_initViewData();
}

void CVXIndividualSettingTableViewController::viewWillAppear(bool animated) {
    CVXTableViewController::viewWillAppear(animated);
    CVXHideMainTabBar(*this);
}

void CVXIndividualSettingTableViewController::p_initView() {
    if (loginOutButton) {
        c_setCornerRadiusForHeight(*loginOutButton);
        if (auto image = UIImage::named("frienddetail_button1")) {
            loginOutButton->setBackgroundImage(image->stretchableWithLeftCapWidth(22, 22),
                                               platform::uikit::ControlStateNormal);
        }
    }
    const auto hours = hourList();
    // Three columns: begin hour, a fixed word between them, and end hour.
    periodKeyboard_ = CVXPeriodKeyboard::initData({hours, {localizedString("to")}, hours});
    periodKeyboard_->setDeleagte(
        std::static_pointer_cast<CVXIndividualSettingTableViewController>(shared_from_this()));
    if (timeTextView) {
        periodKeyboard_->activeForTextView(timeTextView);
    }
}

// Copies the stored notification settings into the controls. Without a settings record the
// switches stay as the scene made them and the period reads "00:00 00:00".
void CVXIndividualSettingTableViewController::p_initViewData() {
    auto global = settingManager_ ? settingManager_->globalNotifySettingInfo() : nullptr;
    if (global) {
        if (messageButton) {
            // The argument to toBool is the value for a setting not stored yet: messages,
            // vibration and sound start on, do-not-disturb starts off.
            messageButton->setSelected(global->property("enableMessageNotify").toBool(true));
        }
        if (vibrationSwitch) {
            vibrationSwitch->setOn(global->property("enableNotifyWithVibrate").toBool(true));
        }
        if (disturbSwitch) {
            disturbSwitch->setOn(global->property("enableDistractionFree").toBool(false));
        }
        if (voiceSwitch) {
            voiceSwitch->setOn(global->property("enableNotifyWithSound").toBool(true));
        }
    }
    const std::string begin =
        global ? hourOf(global->property("distractionFreeTimeBegin")) : std::string("00");
    const std::string end =
        global ? hourOf(global->property("distractionFreeTimeEnd")) : std::string("00");
    if (timeTextView) {
        // This text is also read back when a setting is saved, so it must keep the form
        // periodDates splits: two times with one blank between them, such as "08:00 22:00".
        timeTextView->setText(begin + ":00 " + end + ":00");
    }
    // The rows shown become the keyboard's begin and end, so a change of one
    // column keeps the other's hour.
    periodKeyboard_->pickerViewInitSelectRowOne(hourRow(begin), hourRow(end), true);
    p_initPrivacy();
}

// Puts the stored privacy flags into the switches. It runs on loading and again after a failed
// save, to undo what the user's touch changed on screen.
void CVXIndividualSettingTableViewController::p_initPrivacy() {
    auto privacy = settingManager_ ? settingManager_->privacySettingInfo() : nullptr;
    if (!privacy) {
        return;
    }
    if (searchPhoneSwitch) {
        searchPhoneSwitch->setOn(privacy->property("canSearchByPhone").toBool());
    }
    if (searchSwitch) {
        searchSwitch->setOn(privacy->property("canSearch").toBool());
    }
    if (cbinSwitch) {
        // The record says whether the cabin is hidden while the switch says whether it is shown,
        // hence the negation; switchPrivacyButtonAction inverts it again when saving.
        cbinSwitch->setOn(!privacy->property("hideRoom").toBool());
    }
}

int CVXIndividualSettingTableViewController::tableViewNumberOfRowsInSection(UITableView&,
                                                                            int section) {
    // The cast also turns a negative section into a huge number, so it is rejected by the same
    // test.
    if (size_t(section) >= staticSections().size()) {
        return 0;
    }
    if (section == 0) {
        // The count comes from the controls and not from the stored settings, so they must be up
        // to date before the table reloads. Asking for it also shows or hides the two separator
        // lines.
        const bool disturb = disturbSwitch && disturbSwitch->isOn();
        const bool message = messageButton && messageButton->isSelected();
        if (lineView) {
            lineView->setHidden(!disturb);
        }
        if (messageLineView) {
            messageLineView->setHidden(!message);
        }
        // With messages off only the first row is left. With them on there are 4 rows, and a
        // fifth, the period, when do-not-disturb is on too.
        return !message ? 1 : disturb ? 5 : 4;
    }
    return section == 1 ? 5 : 1;
}

double CVXIndividualSettingTableViewController::tableViewHeightForRowAtIndexPath(
    UITableView&, const platform::uikit::IndexPath& path) {
    // The first privacy row is hidden by giving it no height. It still counts among the five, so
    // the password and black list rows keep indexes 3 and 4.
    if (path.section == 1 && path.row == 0) {
        return 0;
    }
    return path.section == 2 ? 80 : 45;
}

double CVXIndividualSettingTableViewController::tableViewHeightForHeaderInSection(UITableView&,
                                                                                  int section) {
    // The logout section goes without a header.
    return section == 2 ? 0 : 25;
}

std::shared_ptr<UIView> CVXIndividualSettingTableViewController::tableViewViewForHeaderInSection(
    UITableView&, int section) {
    if (section == 2) {
        return nullptr;
    }
    auto header = UIView::create({0, 0, 320, 25});
    header->setBackgroundColor(UIColor::clearColor());
    auto label = UILabel::create({15, 2, 288, 21});
    label->setTextColor(UIColor::whiteColor());
    label->setFont(UIFont::systemFontOfSize(11));
    label->setBackgroundColor(UIColor::clearColor());
    label->setText(section == 0 ? "信息设置" : "隐私设置");
    header->addSubview(label);
    return header;
}

void CVXIndividualSettingTableViewController::tableViewDidSelectRowAtIndexPath(
    UITableView& table, const platform::uikit::IndexPath& path) {
    table.deselectRowAtIndexPath(path, true);
    // Row 4 here is the do-not-disturb period, which exists only while that switch is on. Focusing
    // the text view starts the editing that ends in periodKeybooard.
    if (path.section == 0 && path.row == 4) {
        if (disturbSwitch && disturbSwitch->isOn() && timeTextView) {
            timeTextView->becomeFirstResponder();
        }
    } else if (path.section == 1 && path.row == 4) {
        performSegueWithIdentifier(kBlackListSegue, static_cast<UIResponder*>(nullptr));
    } else if (path.section == 1 && path.row == 3) {
        performSegueWithIdentifier(kPasswordSegue, static_cast<UIResponder*>(nullptr));
    }
}

// Shared action of the notification controls, told apart by tag. The message control is a button
// and the others are switches, so just one of the two casts below succeeds for a given sender.
void CVXIndividualSettingTableViewController::switchButtonAction(UIControl& sender) {
    if (!settingManager_) {
        return;
    }
    const int64_t tag = sender.tag();
    bool reload = false;
    auto* button = dynamic_cast<UIButton*>(&sender);
    auto* control = dynamic_cast<UISwitch*>(&sender);
    const std::string period = timeTextView ? timeTextView->text() : std::string();
    // The block captures local variables by reference and sets reload, which is read right after
    // the call. It therefore relies on being run before the call returns.
    settingManager_->configGlobalNotifySettingUsingBlock(
        [&](const std::shared_ptr<CVXExpandoObject>& record) {
            switch (tag) {
                case kMessageTag:
                    if (button) {
                        // A button does not toggle itself, so its state is flipped here first and
                        // then stored. A UISwitch has already moved when its action fires and is
                        // only read.
                        button->setSelected(!button->isSelected());
                        record->setProperty("enableMessageNotify", CVXValue(button->isSelected()));
                        reload = true;
                    }
                    break;
                case kVoiceTag:
                    record->setProperty("enableNotifyWithSound",
                                        CVXValue(control && control->isOn()));
                    break;
                case kVibrationTag:
                    record->setProperty("enableNotifyWithVibrate",
                                        CVXValue(control && control->isOn()));
                    break;
                case kDisturbTag: {
                    record->setProperty("enableDistractionFree",
                                        CVXValue(control && control->isOn()));
                    // Switching do-not-disturb either way also stores the hours on show, so the
                    // record has a period even if the keyboard was never used.
                    auto [begin, end] = periodDates(period);
                    record->setProperty("distractionFreeTimeBegin", CVXValue(begin));
                    record->setProperty("distractionFreeTimeEnd", CVXValue(end));
                    // The period row appears or disappears with this switch, so the table has to
                    // count its rows again.
                    reload = true;
                    break;
                }
                default:
                    break;
            }
        });
    if (reload) {
        // Done after the block, when the button already has its new state for the row count to
        // read.
        tableView().reloadData();
    }
}

// Any key of the period keyboard closes it, but only OK saves. The hours are taken from the text
// view and not from the picker rows.
void CVXIndividualSettingTableViewController::periodKeybooard(CVXPeriodKeyboard&,
                                                              unsigned long selectedIndex) {
    if (timeTextView) {
        timeTextView->resignFirstResponder();
    }
    if (selectedIndex != CVXPeriodKeyboard::kOkTag || !settingManager_ || !timeTextView) {
        return;
    }
    auto [begin, end] = periodDates(timeTextView->text());
    // The stored period starts and ends two minutes after the hours shown.
    const auto twoMinutes = std::chrono::seconds(120);
    settingManager_->configGlobalNotifySettingUsingBlock(
        [begin = begin, end = end, twoMinutes](const std::shared_ptr<CVXExpandoObject>& record) {
            // An 08:00 on show is stored as 08:02. It still shows as 08:00 on the next visit,
            // because hourOf takes only the hour.
            record->setProperty("distractionFreeTimeBegin", CVXValue(begin + twoMinutes));
            record->setProperty("distractionFreeTimeEnd", CVXValue(end + twoMinutes));
        });
}

void CVXIndividualSettingTableViewController::switchPrivacyButtonAction(UISwitch& sender) {
    if (!settingManager_) {
        return;
    }
    // Tag and state are read now and captured by value, so the blocks do not depend on the sender
    // later.
    const int64_t tag = sender.tag();
    const bool on = sender.isOn();
    std::weak_ptr<CVXIndividualSettingTableViewController> weak =
        std::static_pointer_cast<CVXIndividualSettingTableViewController>(shared_from_this());
    settingManager_->configPrivacySettingUsingBlock(
        [tag, on](const std::shared_ptr<CVXExpandoObject>& record) {
            // The flags are stored as the integers 0 and 1. For the cabin the value is turned
            // round: switch on gives hideRoom = 1 - 1 = 0. An unknown tag changes nothing.
            const int64_t flag = on ? 1 : 0;
            if (tag == kSearchTag) {
                record->setProperty("canSearch", CVXValue(flag));
            } else if (tag == kCabinTag) {
                record->setProperty("hideRoom", CVXValue(int64_t(1 - flag)));
            } else if (tag == kSearchPhoneTag) {
                record->setProperty("canSearchByPhone", CVXValue(flag));
            }
        },
        [weak](const CVXStatusInfo& status) {
            // On success the switch already shows the new state, so there is nothing to do.
            if (!status.isError()) {
                return;
            }
            // The profile kept the old flags: the switches show them again.
            CVXOnMainWhileAlive<CVXIndividualSettingTableViewController>(
                weak, [status](auto& self) {
                    self.p_initPrivacy();
                    c_showAlertWithMessage(self, status.errorInfo());
                });
        });
}

// Logs out behind a progress overlay. The reply is handled on the main queue: it removes the
// overlay, then either reports the error or takes the app back to the root of this stack and the
// first tab.
void CVXIndividualSettingTableViewController::loginOutButtonAction() {
    auto auth = CorvexManager::sharedInstance()->authorizationManager();
    if (!auth) {
        return;
    }
    auto overlay = c_progressShowWindow();
    std::weak_ptr<platform::uikit::ProgressOverlay> weakOverlay = overlay;
    std::weak_ptr<CVXIndividualSettingTableViewController> weak =
        std::static_pointer_cast<CVXIndividualSettingTableViewController>(shared_from_this());
    auth->unauthorizeWithCallback([weak, weakOverlay](const CVXStatusInfo& status) {
        cvxaccount::onMain([weak, weakOverlay, status] {
            // Comes before the check of self, so that the overlay goes away even if this screen no
            // longer exists.
            cvxaccount::removeOverlay(weakOverlay);
            auto self = weak.lock();
            if (!self) {
                return;
            }
            if (status.isError()) {
                // The logout has happened all the same: the pre-login screen
                // may already be the one on top.
                auto* top = c_topPresentedViewController();
                c_showAlertWithMessage(top ? *top : *self, status.errorInfo());
                return;
            }
            // Looked up before the pop: once this screen is off the navigation stack it can no
            // longer reach its tab bar controller. The result is null if the tab bar is of another
            // class, and the tab is then left as it is.
            auto* tabs = dynamic_cast<CVXMainTabBarController*>(self->tabBarController());
            if (auto* nav = self->navigationController()) {
                nav->popToRootViewControllerAnimated(false);
            }
            if (tabs) {
                tabs->tabbarItemsSelectedIndex(0);
            }
        });
    });
}

void CVXIndividualSettingTableViewController::backButtonAction() {
    if (auto* nav = navigationController()) {
        nav->popViewControllerAnimated(true);
    }
}
