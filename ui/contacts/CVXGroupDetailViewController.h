// A group the passenger has not joined: logo, name with member count, the
// number of members, the openness flag, the description, and the button that
// asks to join (on success, back to the first screen of the stack). The
// page refills on every descriptor update. The button ignores taps while
// its request runs. Main queue only.
#pragma once

#include <memory>

#include "core/CVXEventBus.h"
#include "platform/uikit/UIKitNames.h"
#include "ui/shell/CVXScreenContracts.h"
#include "ui/shell/CVXScreenHelpers.h"
#include "ui/shell/CVXViewController.h"

class CVXGroupDetailViewController : public CVXViewController, public CVXGroupTaking {
public:
    ~CVXGroupDetailViewController() override;

    void setGroup(std::shared_ptr<CVXGroup> group) override { group_ = std::move(group); }
    std::shared_ptr<CVXGroup> group() const override { return group_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void backAction();
    void applyButtonAction();
    bool isApplying() const { return applying_; }
    const CVXProgressPtr& hud() const { return hud_; }

    // The outlets, as the scene makes them.
    std::shared_ptr<UIView> contentView;
    std::shared_ptr<UIImageView> headImageView;
    std::shared_ptr<UILabel> numberLabel;
    std::shared_ptr<UILabel> flagLabel;
    std::shared_ptr<UILabel> contentLabel;
    std::shared_ptr<UIButton> applyButton;

private:
    void p_subscribleEvents();
    void p_initView();
    void p_initViewData();

    std::shared_ptr<CVXGroup> group_;
    std::optional<CVXEventToken> eventToken1_;
    CVXProgressPtr hud_;
    bool applying_ = false;
    // The frames the scene gave: every fill lays out from these.
    CGRect contentFrame_{};
    CGRect contentLabelFrame_{};
    CGRect applyFrame_{};
};
