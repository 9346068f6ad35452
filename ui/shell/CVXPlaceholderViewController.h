// Stands for a screen that is not part of the application yet: it shows the
// name it stands for. Main queue only.
#pragma once

#include <string>

#include "platform/uikit/ViewController.h"

class CVXPlaceholderViewController : public platform::uikit::ViewController {
public:
    explicit CVXPlaceholderViewController(std::string name);
    void viewDidLoad() override;
    // As a tab's first screen it brings the main tab bar back.
    void viewWillAppear(bool animated) override;
};
