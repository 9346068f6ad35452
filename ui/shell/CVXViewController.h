// The base screens: every screen of the application derives from one of
// them. Both reach the application delegate once their view has loaded; the
// table base also puts the custom back button on its navigation item.
// Main queue only.
#pragma once

#include <functional>
#include <memory>

#include "platform/uikit/TableViewController.h"
#include "platform/uikit/ViewController.h"

class CVXAppDelegate;

// The bar's back arrow on the left of a screen's navigation item, running
// `back` on touch down.
void CVXInstallBackButton(platform::uikit::ViewController& screen, std::function<void()> back);

class CVXViewController : public platform::uikit::ViewController {
public:
    CVXViewController();
    explicit CVXViewController(std::string nibName);

    void viewDidLoad() override;
    // The application delegate, once the view has loaded (null before, or
    // when the application has no delegate of ours).
    std::shared_ptr<CVXAppDelegate> appDelegate() const { return appDelegate_.lock(); }
    bool hiddenBackButton() const { return hiddenBackButton_; }
    void setHiddenBackButton(bool h) { hiddenBackButton_ = h; }

    void CVXSetCustomBackButton();
    // What the back button does: dismisses the screen when it is the first
    // of its navigation stack, otherwise pops it. A screen with more to do on
    // leaving (stopping a sound) overrides it.
    virtual void CVXBackClick();

private:
    std::weak_ptr<CVXAppDelegate> appDelegate_;
    bool hiddenBackButton_ = false;
};

class CVXTableViewController : public platform::uikit::TableViewController {
public:
    explicit CVXTableViewController(
        platform::uikit::TableViewStyle style = platform::uikit::TableViewStyle::Plain);

    // Keeps the delegate, then installs the custom back button.
    void viewDidLoad() override;
    std::shared_ptr<CVXAppDelegate> appDelegate() const { return appDelegate_.lock(); }
    bool hiddenBackButton() const { return hiddenBackButton_; }
    void setHiddenBackButton(bool h) { hiddenBackButton_ = h; }

    void CVXSetCustomBackButton();
    virtual void CVXBackClick();

private:
    std::weak_ptr<CVXAppDelegate> appDelegate_;
    bool hiddenBackButton_ = false;
};
