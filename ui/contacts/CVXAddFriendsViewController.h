// The add menu: the phone-book finder, the QR scanner, the public groups and
// starting a group. The entries open their scenes by name (a stand-in shows
// while one is missing). Main queue only.
#pragma once

#include <memory>

#include "platform/uikit/UIKitNames.h"
#include "ui/shell/CVXViewController.h"

class CVXAddFriendsViewController : public CVXViewController {
public:
    enum Tag : int64_t { kScanTag = 200, kGroupsTag = 202, kLaunchGroupTag = 203 };
    static constexpr const char* kPhoneListSegue = "AddFriendsSegueToPhoneList";

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // By the entry's tag; other tags do nothing.
    void addFriendsMethodButtonAction(UIButton& sender);
    // The phone-book entry leaves by its segue.
    void phoneBookButtonAction();
    void backAction();

    std::shared_ptr<UIView> shipCabinView;
};
