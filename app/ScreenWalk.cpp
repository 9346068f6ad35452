#include "app/ScreenWalk.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/CVXEventBus.h"
#include "core/CVXEvents.h"
#include "core/CorvexManager.h"
#include "modules/account/CVXAuthorizationManager.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FilePaths.h"
#include "platform/host/HeadlessHost.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Harness.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Storyboard.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/ViewController.h"
#include "ui/chat/CVXConversationListViewController.h"
#include "ui/contacts/CVXFriendListViewController.h"
#include "ui/contacts/CVXSearchGroupTableViewController.h"
#include "ui/shell/CVXAppDelegate.h"
#include "ui/shell/CVXMainTabBarController.h"
#include "ui/shell/CVXScreenHelpers.h"

namespace {

using namespace platform::uikit;
using nlohmann::json;

// The screens the walk tells apart, most specific first.
constexpr const char* kScreens[] = {
    "CVXMainTabBarController",
    "CVXFillInfoViewController",
    "CVXModPwdViewController",
    "CVXLoginViewController",
    "CVXPreLoginViewController",
    "CVXWelcomeViewController",
    "CVXFriendListViewController",
    "CVXPublicDetailTableViewController",
    "CVXSearchGroupTableViewController",
    "CVXGroupDetailViewController",
    "CVXGroupUserDetailTableViewController",
    "CVXGroupAdminDetailTableViewController",
};

bool waitFor(const std::function<bool()>& done, double seconds) {
    return platform::dispatch::runMainQueueUntil(
        done, std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000)));
}

// A view a person sees: it and its superviews shown, and some of it inside
// the window.
bool showsIn(const View& view, const Window& window, Rect* frame) {
    for (const View* v = &view; v != nullptr && v != &window; v = v->superview()) {
        if (v->isHidden() || v->alpha() < 0.01) {
            return false;
        }
    }
    *frame = view.convertRectToView(view.bounds(), &window);
    const Rect bounds = window.bounds();
    return frame->size.width > 0 && frame->size.height > 0 &&
           frame->origin.x < bounds.origin.x + bounds.size.width &&
           frame->origin.y < bounds.origin.y + bounds.size.height &&
           frame->origin.x + frame->size.width > bounds.origin.x &&
           frame->origin.y + frame->size.height > bounds.origin.y;
}

// Every view shown in the window, back to front.
void shownViews(View& view, const Window& window, std::vector<View*>* out) {
    Rect frame;
    if (view.isHidden() || view.alpha() < 0.01) {
        return;
    }
    if (&view == &window || showsIn(view, window, &frame)) {
        out->push_back(&view);
    }
    for (const auto& sub : view.subviews()) {
        shownViews(*sub, window, out);
    }
}

class Walk {
public:
    Walk(std::filesystem::path folder, std::shared_ptr<CVXAppDelegate> delegate)
        : folder_(std::move(folder)),
          delegate_(std::move(delegate)),
          harness_(delegate_->window()) {}

    // Writes the window as it is now; `settle` first lets animations end and
    // the hops they and the screens queued run.
    void shot(const std::string& name, bool settle = true) {
        if (settle) {
            waitFor([] { return View::pendingAnimationCount() == 0; }, 1);
            waitFor([] { return false; }, 0.15);
        }
        Window& window = *delegate_->window();
        window.layoutIfNeeded();
        char file[64];
        std::snprintf(file, sizeof file, "%02zu-%s.png", shots_.size() + 1, name.c_str());
        auto path = folder_ / file;
        if (platform::host::HeadlessHost::writePNG(window, path)) {
            std::printf("screen: %s\n", path.c_str());
        } else {
            std::printf("screen: %s could not be written\n", path.c_str());
        }
        shots_.push_back(
            {{"name", name}, {"file", file}, {"screen", screenOnTop()}, {"texts", shownTexts()}});
        writeManifest();
    }

    // The topmost shown view of a kind that `match` picks, or null.
    template <class T>
    T* topmost(const std::function<bool(T&)>& match) {
        T* found = nullptr;
        for (View* v : shown()) {
            if (auto* t = dynamic_cast<T*>(v); t && match(*t)) {
                found = t;
            }
        }
        return found;
    }
    Button* button(const std::string& title) {
        return topmost<Button>([&](Button& b) { return b.currentTitle() == title; });
    }
    TextField* field(const std::string& placeholder) {
        return topmost<TextField>([&](TextField& f) { return f.placeholder() == placeholder; });
    }
    bool tap(const std::string& title) {
        Button* b = button(title);
        if (b == nullptr) {
            std::printf("walk: no button %s on %s\n", title.c_str(), screenOnTop().c_str());
            return false;
        }
        harness_.tap(*b);
        return true;
    }
    void tapView(View& view) { harness_.tap(view); }
    // A finger's drag to the end of the scroll view's content.
    void scrollToEnd(ScrollView& scroll) {
        double end = scroll.contentSize().height - scroll.bounds().size.height +
                     scroll.contentInset().bottom;
        harness_.scrollTo(scroll, {0, std::max(end, -scroll.contentInset().top)});
    }
    // A tap on the shown text (a tile's name: its button lies over it).
    bool tapText(const std::string& text) {
        Label* l = topmost<Label>([&](Label& label) { return label.text() == text; });
        if (l == nullptr) {
            std::printf("walk: no text %s on %s\n", text.c_str(), screenOnTop().c_str());
            return false;
        }
        harness_.tap(*l);
        return true;
    }
    // A tap on the field, then the keys.
    bool type(const std::string& placeholder, const std::string& text) {
        TextField* f = field(placeholder);
        if (f == nullptr) {
            std::printf("walk: no field %s on %s\n", placeholder.c_str(), screenOnTop().c_str());
            return false;
        }
        harness_.tap(*f);
        if (!f->isFirstResponder()) {
            f->becomeFirstResponder();
        }
        f->setText("");
        return harness_.type(text);
    }
    void tapView(const View& view) { harness_.tap(view); }
    // The back button at the navigation bar's left: a picture, no title.
    bool tapBack() {
        const Window& window = *delegate_->window();
        Button* back = topmost<Button>([&](Button& b) {
            Rect r = b.convertRectToView(b.bounds(), &window);
            return b.currentTitle().empty() && r.origin.x < 40 && r.origin.y < 64;
        });
        if (back == nullptr) {
            std::printf("walk: no back button on %s\n", screenOnTop().c_str());
            return false;
        }
        harness_.tap(*back);
        return true;
    }
    ViewController* topScreen() const { return harness_.topViewController(); }
    // Waits for the named screen on top; false (and says so) when it does not come.
    bool reach(const std::string& screen, double seconds = 30) {
        if (waitFor([&] { return screenOnTop() == screen; }, seconds)) {
            ViewController::finishTransitions();
            return true;
        }
        std::printf("walk: %s did not come; %s is on top\n", screen.c_str(), screenOnTop().c_str());
        return false;
    }

    // The message of the alert on top, or "" when none shows.
    std::string alertMessage() const {
        auto* alert = harness_.shownAlert();
        return alert ? alert->alertMessage() : std::string();
    }

    std::string screenOnTop() const {
        auto screens = harness_.screensOnTop();
        for (auto it = screens.rbegin(); it != screens.rend(); ++it) {
            for (const char* name : kScreens) {
                if (ClassRegistry::isKindOfClass(**it, name)) {
                    return name;
                }
            }
        }
        return "";
    }

private:
    std::vector<View*> shown() {
        std::vector<View*> views;
        shownViews(*delegate_->window(), *delegate_->window(), &views);
        return views;
    }

    json shownTexts() {
        json texts = json::array();
        const Window& window = *delegate_->window();
        auto add = [&](const View& v, json entry) {
            Rect r = v.convertRectToView(v.bounds(), &window);
            entry["frame"] = {r.origin.x, r.origin.y, r.size.width, r.size.height};
            texts.push_back(std::move(entry));
        };
        for (View* v : shown()) {
            if (auto* b = dynamic_cast<Button*>(v)) {
                if (!b->currentTitle().empty()) {
                    add(*b, {{"button", b->currentTitle()},
                             {"selected", b->isSelected()},
                             {"enabled", b->isEnabled()},
                             {"highlighted", b->isHighlighted()}});
                }
            } else if (auto* f = dynamic_cast<TextField*>(v)) {
                json entry = {{"field", f->placeholder()}};
                if (f->isSecureTextEntry()) {
                    entry["length"] = f->text().size();
                } else {
                    entry["text"] = f->text();
                }
                add(*f, std::move(entry));
            } else if (auto* l = dynamic_cast<Label*>(v)) {
                // A button's own title is listed with the button.
                bool inButton = dynamic_cast<Button*>(l->superview()) != nullptr;
                if (!l->text().empty() && !inButton) {
                    add(*l, {{"label", l->text()}});
                }
            }
        }
        return texts;
    }

    void writeManifest() {
        std::error_code error;
        if (!platform::foundation::writeFileAtomically(folder_ / "screens.json",
                                                       shots_.dump(1) + "\n", error)) {
            std::printf("walk: screens.json not written: %s\n", error.message().c_str());
        }
    }

    std::filesystem::path folder_;
    std::shared_ptr<CVXAppDelegate> delegate_;
    Harness harness_;
    json shots_ = json::array();
};

// Whether a run of the account lifecycle (its initialization or its
// finalization) has ended since this was made.
class LifecycleEnd {
public:
    explicit LifecycleEnd(const char* endEvent) {
        if (auto setter = CVXEventBus::sharedInstance()->subscribeEvent(
                endEvent,
                [ended = ended_](const std::string&, const CVXValue&) { *ended = true; })) {
            setter->setToken()(&token_);
        }
    }
    ~LifecycleEnd() { CVXEventBus::sharedInstance()->unsubscribeForToken(token_); }
    LifecycleEnd(const LifecycleEnd&) = delete;
    LifecycleEnd& operator=(const LifecycleEnd&) = delete;
    bool ended() const { return *ended_; }

private:
    std::shared_ptr<std::atomic<bool>> ended_ = std::make_shared<std::atomic<bool>>(false);
    CVXEventToken token_ = 0;
};

// The contacts from the Messages tab's friends button: the list, the search
// panel with a keyword typed, a public account's page; then back to the tabs.
bool walkContacts(Walk& walk, CVXConversationListViewController& messages) {
    walk.tapView(*messages.leftButton());
    if (!walk.reach("CVXFriendListViewController")) {
        return false;
    }
    auto* list = dynamic_cast<CVXFriendListViewController*>(walk.topScreen());
    waitFor([&] { return list && list->rebuildCount() > 0; }, 10);
    walk.shot("contacts");
    if (!walk.tap("搜索") ||
        !walk.type(platform::foundation::localizedString("STR_ALLCRUISE_SEARCH_PLACEHODER"), "c")) {
        return false;
    }
    waitFor([&] { return list->popSearchView()->filteredObjects().objectCount() > 0; }, 3);
    walk.shot("contacts-search");
    if (!walk.tap(platform::foundation::localizedString("STR_CANCEL"))) {
        return false;
    }
    auto* services = walk.topmost<CVXFriendListTableViewCell>([](CVXFriendListTableViewCell& c) {
        return c.sectionTitle().text() == "服务号" && !c.tile(0).isHidden();
    });
    if (services != nullptr) {
        walk.tapView(services->tileButton(0));
        if (!walk.reach("CVXPublicDetailTableViewController")) {
            return false;
        }
        walk.shot("public-page");
        if (!walk.tapBack() || !walk.reach("CVXFriendListViewController")) {
            return false;
        }
    }
    return walk.tapBack() && walk.reach("CVXMainTabBarController");
}

// The Me tab has no logout of its own yet: the account module logs out, and
// the tabs hear it and switch to the pre-login screen.
// The public groups, reached from the quick menu's add entry (its menu's
// public-groups button, tag 202; while that menu is not part of the
// application the list is pushed from its stand-in): the first page, more
// pages after a scroll to the end, and a group's page for each role: the
// owner's (the passenger's own group), a member's and a visitor's.
bool walkGroups(Walk& walk, CVXConversationListViewController& messages) {
    walk.tapView(*messages.rightButton());
    if (!waitFor([&] { return View::pendingAnimationCount() == 0; }, 2)) {
        return false;
    }
    walk.tapView(*messages.floatView()->itemView(2));
    ViewController::finishTransitions();
    auto* top = walk.topScreen();
    if (top == nullptr) {
        return false;
    }
    if (auto* publicGroups = top->view()->viewWithTag(202)) {
        walk.tapView(*publicGroups);
    } else {
        c_nextStoryBoard(*top, "Group", "SearchGroupTableViewController");
    }
    if (!walk.reach("CVXSearchGroupTableViewController")) {
        return false;
    }
    auto* list = dynamic_cast<CVXSearchGroupTableViewController*>(walk.topScreen());
    if (!waitFor([&] { return list->groups().size() >= 25; }, 20)) {
        std::printf("walk: the public groups did not come\n");
        return false;
    }
    walk.shot("groups");
    walk.scrollToEnd(list->tableView());
    if (!waitFor([&] { return list->groups().size() > 25; }, 20)) {
        std::printf("walk: no second page of public groups\n");
        return false;
    }
    walk.scrollToEnd(list->tableView());
    walk.shot("groups-more");
    list->tableView().setContentOffset({0, -list->tableView().contentInset().top});
    struct Role {
        const char* name;
        const char* screen;
        const char* shot;
    };
    for (const Role& role :
         {Role{"Ada的船友群", "CVXGroupAdminDetailTableViewController", "group-owner"},
          Role{"Ben的舱友群", "CVXGroupUserDetailTableViewController", "group-member"},
          Role{"甲板1群", "CVXGroupDetailViewController", "group-visitor"}}) {
        if (!walk.tapText(role.name) || !walk.reach(role.screen)) {
            return false;
        }
        // The member grid comes when the members were read; the owner's
        // shows its delete mode.
        waitFor([] { return false; }, 1.5);
        if (auto* remove = walk.topmost<Button>([](Button& b) { return b.tag() == 30001; })) {
            walk.tapView(*remove);
        }
        walk.shot(role.shot);
        if (!walk.tapBack() || !walk.reach("CVXSearchGroupTableViewController")) {
            return false;
        }
    }
    // Back to the add menu, and from there to the Messages tab (the menu's
    // stand-in has no back button of ours: it is popped).
    if (!walk.tapBack()) {
        return false;
    }
    ViewController::finishTransitions();
    if (walk.topScreen() != &messages && messages.navigationController()) {
        messages.navigationController()->popToViewController(&messages, true);
    }
    return walk.reach("CVXMainTabBarController");
}

void logout() {
    if (auto auth =
            CorvexManager::sharedInstance()->authorizationManager<CVXAuthorizationManager>()) {
        auth->unauthorizeWithCallback(nullptr);
    }
}

// From the first screen through the first login to the main tabs, the Me tab
// and the logout.

// The Messages tab: the list is the "main" picture; the quick menu opens
// from its top-right button and closes with its own close button.
bool walkMessagesTab(Walk& walk, CVXAppDelegate& delegate) {
    auto tabs = delegate.tabController();
    auto* nav = tabs && !tabs->viewControllers().empty()
                    ? dynamic_cast<NavigationController*>(tabs->viewControllers().front().get())
                    : nullptr;
    auto* list =
        nav ? dynamic_cast<CVXConversationListViewController*>(nav->topViewController()) : nullptr;
    if (list == nullptr || list->rightButton() == nullptr) {
        std::printf("walk: no conversation list in the Messages tab\n");
        return false;
    }
    walk.tapView(*list->rightButton());
    walk.shot("main-menu");
    walk.tapView(*list->floatView()->closeButton());
    if (!waitFor([&] { return list->floatView()->superview() == nullptr; }, 2)) {
        return false;
    }
    // The friends button at the top left leads to the contacts.
    return walkContacts(walk, *list) && walkGroups(walk, *list);
}

bool walkThrough(Walk& walk, const std::shared_ptr<CVXAppDelegate>& delegate,
                 const std::string& login, const std::string& password) {
    walk.shot("first-screen");
    // The welcome guide on the first launch, else the pre-login screen: each
    // has its way to the login.
    if (!walk.tap(walk.screenOnTop() == "CVXWelcomeViewController" ? "立即登录" : "登录") ||
        !walk.reach("CVXLoginViewController")) {
        return false;
    }
    walk.shot("login");
    if (!walk.type("船卡号", login) || !walk.type("密码", password)) {
        return false;
    }
    walk.shot("login-typed");
    LifecycleEnd initialization(CVXEvent::InitializeEnd);
    if (!walk.tap("登录")) {
        return false;
    }
    // The probe of the ship's network ran within the tap; the login itself
    // goes on behind the loading cover.
    walk.shot("login-waiting", false);
    // The login leaves its screen, or its failure shows as a dialog on it.
    waitFor(
        [&] {
            return walk.screenOnTop() != "CVXLoginViewController" || !walk.alertMessage().empty();
        },
        60);
    if (walk.screenOnTop() == "CVXLoginViewController") {
        std::printf("login failed: %s\n", walk.alertMessage().empty()
                                              ? "no answer within a minute"
                                              : walk.alertMessage().c_str());
        walk.shot("login-failed");
        return false;
    }
    std::printf("logged in as %s\n", login.c_str());

    // The first login on this device offers the password change: skipped.
    if (walk.screenOnTop() == "CVXModPwdViewController") {
        walk.shot("change-password");
        if (!walk.tap("跳过")) {
            return false;
        }
        waitFor([&] { return walk.screenOnTop() != "CVXModPwdViewController"; }, 10);
    }
    // The profile the ship needs: the full form, or the telephone alone.
    if (walk.screenOnTop() == "CVXFillInfoViewController") {
        ViewController::finishTransitions();
        if (walk.field("真实姓名") != nullptr) {
            if (!walk.type("真实姓名", "Ada Demo") || !walk.type("4位房间号", "8021")) {
                return false;
            }
        }
        if (!walk.type("手机号码", "13800138000")) {
            return false;
        }
        walk.shot("profile");
        if (!walk.tap("完成")) {
            return false;
        }
    }
    if (!walk.reach("CVXMainTabBarController")) {
        walk.shot("no-main");
        return false;
    }
    // The ring of the account's initialization, when the tabs came before
    // its end (on the local ship it mostly ends while the passenger is on
    // the first-login screens). Shot at once: the ring goes at its end.
    auto tabs = delegate->tabController();
    waitFor([&] { return !tabs || tabs->initializationOverlay() || initialization.ended(); }, 10);
    if (tabs && tabs->initializationOverlay()) {
        walk.shot("main-initializing", false);
    }
    waitFor([&] { return !tabs || !tabs->initializationOverlay(); }, 30);
    walk.shot("main");
    if (!walkMessagesTab(walk, *delegate) || !walk.tap("我")) {
        return false;
    }
    walk.shot("main-me");

    LifecycleEnd finalization(CVXEvent::FinalizeEnd);
    logout();
    if (!walk.reach("CVXPreLoginViewController")) {
        return false;
    }
    walk.shot("logged-out");
    // The modules' finalization runs on after the screen switched; the
    // process ends only once it is over.
    waitFor([&] { return finalization.ended(); }, 30);
    return true;
}

}  // namespace

int runScreenWalk(const std::filesystem::path& folder, const std::string& login,
                  const std::string& password) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    auto& app = Application::sharedApplication();
    auto delegate = std::make_shared<CVXAppDelegate>(CorvexManager::sharedInstance());
    app.setDelegate(delegate);
    app.launch();
    int status = 0;
    {
        Walk walk(folder, delegate);
        status = walkThrough(walk, delegate, login, password) ? 0 : 1;
    }
    app.terminate();
    // The delegate and its window go now, before the process-wide lists they leave.
    app.setDelegate(nullptr);
    return status;
}
