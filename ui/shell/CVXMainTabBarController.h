// The main screen after login: four tabs behind a bar of our own that pushed
// screens slide away; the account's initialization ring, the switch to the
// pre-login screen on logout, and the ways into the schedule list, a
// conversation and the guide's screens. Main queue only; event deliveries hop
// to it, holding the controller weakly.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/CVXEventBus.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/ProgressOverlay.h"
#include "platform/uikit/TabBarController.h"
#include "ui/shell/CVXScreenContracts.h"
#include "ui/shell/CVXScreenEvents.h"
#include "ui/shell/CVXTabBarShowing.h"

inline constexpr const char* kCVXIndividualTripListNotification = "INDIVIDUAL_TRIP_LIST";
inline constexpr const char* kCVXGuideGotoViewControllerNotification = "GUIDE_GOTO_VIEWCONTROLLER";

// What the Messages tab's first screen answers: open the conversation whose
// "%p" text is given, when it is listed.
class CVXConversationSelecting {
public:
    virtual ~CVXConversationSelecting() = default;
    virtual void selectConversation(const std::string& conversation) = 0;
};

// A tab button: its image in the top 60 per cent, its title below.
class CVXIMTabbarItem : public platform::uikit::Button {
public:
    using Button::Button;
    platform::graphics::Rect imageRectForContentRect(
        const platform::graphics::Rect& contentRect) const override;
    platform::graphics::Rect titleRectForContentRect(
        const platform::graphics::Rect& contentRect) const override;
};

class CVXMainTabBarController : public platform::uikit::TabBarController, public CVXTabBarShowing {
public:
    static constexpr size_t kTabCount = 4;

    CVXMainTabBarController();
    ~CVXMainTabBarController() override;

    void viewDidLoad() override;

    const std::shared_ptr<platform::uikit::ImageView>& tabbarView() const { return tabbarView_; }
    platform::uikit::Button* previousBtn() const { return previousBtn_.lock().get(); }
    // The initialization ring while one shows.
    const std::shared_ptr<platform::uikit::ProgressOverlay>& initializationOverlay() const {
        return overlay_;
    }

    // Selects the tab as a touch on its button would, then shows the bar.
    void tabbarItemsSelectedIndex(size_t index);
    void hideTabbarViewWithAnimate();
    void showTabbarViewWithAnimate() override;
    // Opens the conversation named by its "%p" text in the Messages tab.
    void guideToConversationController(const std::string& conversation);
    void gotoTripList(const platform::foundation::Notification& note);
    // The notice's object is the tag that picks the screen.
    void guideGoTOViewController(const platform::foundation::Notification& note);

private:
    void p_setupViewControllers();
    void p_setupTabbarStyles();
    void p_addTabItemWithTitle(const std::string& title, const std::string& normal,
                               const std::string& selected, size_t index);
    void p_changeViewController(platform::uikit::Button& button);
    void p_subscribleEvents();
    void p_addObservers();
    void p_initializeBegin();
    void p_initializeStep(int64_t step, int64_t count);
    void p_initializeEnd();
    platform::uikit::NavigationController* p_tabNavigation(size_t index) const;

    std::shared_ptr<platform::uikit::ImageView> tabbarView_;
    std::weak_ptr<platform::uikit::Button> previousBtn_;
    std::shared_ptr<platform::uikit::ProgressOverlay> overlay_;
    CVXEventSubscriptions events_;
    platform::foundation::ObserverSet observers_;
};
