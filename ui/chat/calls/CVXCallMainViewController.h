// The stand-alone call screen the quick menu presents: the call tab's twin,
// opening on the dial pad, with a back button. Only its recent-calls button
// clears the missed-call count; it presents the in-call screen from itself.
#pragma once

#include "ui/chat/calls/CVXCallScreenBase.h"

class CVXCallMainViewController : public CVXCallScreenBase {
public:
    CVXCallMainViewController() : CVXCallScreenBase(true) {}

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void backAction();
    UIButton& backButton() const { return *backButton_; }

private:
    std::shared_ptr<UIButton> backButton_;
};
