// The settings of the Me tab: message notification with its sound,
// vibration and do-not-disturb period, the privacy switches, the ways to the
// password change and the black list, and the logout. Each control writes
// through at once. Main queue only.
#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UIKitNames.h"
#include "ui/keyboards/CVXPeriodKeyboard.h"
#include "ui/shell/CVXViewController.h"

class CVXSettingManager;

class CVXIndividualSettingTableViewController : public CVXTableViewController,
                                                public CVXPeriodKeyboardDelegate,
                                                public UITextViewDelegate {
public:
    static constexpr const char* kScene = "IndividualSegueToSettingTabelViewController";
    static constexpr const char* kBlackListSegue = "IndividualSettingSegueToBlackList";
    static constexpr const char* kPasswordSegue = "IndividualSettingSegueToPasswordModify";
    enum Tag : int64_t {
        kMessageTag = 299,
        kVoiceTag = 300,
        kVibrationTag = 301,
        kDisturbTag = 302,
        kSearchTag = 303,
        kCabinTag = 304,
        kSearchPhoneTag = 305,
    };

    CVXIndividualSettingTableViewController();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    int numberOfSectionsInTableView(UITableView&) override { return 3; }
    int tableViewNumberOfRowsInSection(UITableView&, int section) override;
    double tableViewHeightForRowAtIndexPath(UITableView&,
                                            const platform::uikit::IndexPath& path) override;
    double tableViewHeightForHeaderInSection(UITableView&, int section) override;
    std::shared_ptr<UIView> tableViewViewForHeaderInSection(UITableView&, int section) override;
    void tableViewDidSelectRowAtIndexPath(UITableView&, const platform::uikit::IndexPath&) override;

    void switchButtonAction(UIControl& sender);
    void switchPrivacyButtonAction(UISwitch& sender);
    void loginOutButtonAction();
    void backButtonAction();
    void periodKeybooard(CVXPeriodKeyboard& keyboard, unsigned long selectedIndex) override;
    // The period is picked, never typed.
    bool textViewShouldChangeTextInRange(UITextView&, NSRange, const std::string&) override {
        return false;
    }

    const std::shared_ptr<CVXPeriodKeyboard>& periodKeyboard() const { return periodKeyboard_; }

    // The outlets, as the scene makes them.
    std::shared_ptr<UIButton> messageButton;
    std::shared_ptr<UISwitch> voiceSwitch, vibrationSwitch, disturbSwitch;
    std::shared_ptr<UITextView> timeTextView;
    std::shared_ptr<UISwitch> searchSwitch, cbinSwitch, searchPhoneSwitch;
    std::shared_ptr<UIView> lineView, messageLineView;
    std::shared_ptr<UIButton> loginOutButton;

private:
    void p_initView();
    void p_initViewData();
    void p_initPrivacy();

    std::shared_ptr<CVXSettingManager> settingManager_;
    std::shared_ptr<CVXPeriodKeyboard> periodKeyboard_;
};
