// Stands for a screen that is not part of the application yet: it shows the
// name it stands for, and a way back when it was pushed or presented. The
// shell makes it the stand-in for every scene that is not registered. Main
// queue only.
#pragma once

#include <memory>
#include <string>

#include "platform/uikit/Button.h"
#include "platform/uikit/ViewController.h"

class CVXPlaceholderViewController : public platform::uikit::ViewController {
public:
    explicit CVXPlaceholderViewController(std::string name);
    void viewDidLoad() override;
    // Shows a back button while pushed or presented; as a tab's first screen
    // it brings the main tab bar back.
    void viewWillAppear(bool animated) override;

    // Shown while the stand-in was pushed or presented.
    const std::shared_ptr<platform::uikit::Button>& backButton() const { return back_; }

private:
    std::shared_ptr<platform::uikit::Button> back_;
};
