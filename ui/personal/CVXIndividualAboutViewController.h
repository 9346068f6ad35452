// About: the application's name with its version, and the ways to the help
// page and the feedback form. Help: the ship's help page in a web view with
// reload, forward and back; the page cannot call the application. Main
// queue only.
#pragma once

#include <memory>

#include "core/CVXModuleProtocols.h"
#include "platform/uikit/UIKitNames.h"

class CVXIndividualAboutViewController : public UIViewController {
public:
    static constexpr const char* kHelpSegue = "AboutSegueToHelp";
    static constexpr const char* kFeedbackSegue = "AboutSegueToFeedback";

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void backButtonAction();

    std::shared_ptr<UILabel> versionLabel;
    std::shared_ptr<UIImageView> headImageView;

private:
    void p_initView();
    void p_initViewData();
};

class CVXAboutHelpViewController : public UIViewController {
public:
    static constexpr int64_t kReloadTag = 100;
    static constexpr int64_t kForwardTag = 101;
    static constexpr int64_t kBackTag = 102;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void bottomButtonAction(UIView& sender);
    void backButtonAction();
    void setManagerProvider(std::shared_ptr<CVXManagerProvider> provider) {
        provider_ = std::move(provider);
    }

    std::shared_ptr<UIWebView> webView;

private:
    std::shared_ptr<CVXManagerProvider> provider_;
};
