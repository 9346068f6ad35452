#include "app/ScreenWalk.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/CVXEventBus.h"
#include "core/CVXEvents.h"
#include "core/CorvexManager.h"
#include "messaging/conversations/CVXConversationManager.h"
#include "messaging/voice/ZELAmrPlayer.h"
#include "modules/account/CVXAuthorizationManager.h"
#include "platform/device/AddressBook.h"
#include "platform/device/Camera.h"
#include "platform/device/PhotoLibrary.h"
#include "platform/device/QRCode.h"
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
#include "platform/uikit/TextView.h"
#include "platform/uikit/ViewController.h"
#include "ui/chat/CVXChatMessageArticleCell.h"
#include "ui/chat/CVXChatMessageAudioCell.h"
#include "ui/chat/CVXChatMessageImageCell.h"
#include "ui/chat/CVXConversationCell.h"
#include "ui/chat/CVXConversationDetailViewController.h"
#include "ui/chat/CVXConversationListViewController.h"
#include "ui/chat/CVXGroupMemberChangedCell.h"
#include "ui/chat/CVXImageViewer.h"
#include "ui/chat/CVXPublicMessageDetailViewController.h"
#include "ui/chat/calls/CVXCallConversationViewController.h"
#include "ui/contacts/CVXAddFriendsViewController.h"
#include "ui/contacts/CVXCruiseAllUserTableViewController.h"
#include "ui/contacts/CVXFaceCreateGroupViewController.h"
#include "ui/contacts/CVXFriendListViewController.h"
#include "ui/contacts/CVXLaunchGroupTableViewController.h"
#include "ui/contacts/CVXPhoneListTableViewController.h"
#include "ui/contacts/CVXSearchGroupTableViewController.h"
#include "ui/personal/CVXIndividualAboutViewController.h"
#include "ui/personal/CVXIndividualSettingTableViewController.h"
#include "ui/personal/CVXIndividualTableViewController.h"
#include "ui/personal/CVXMyTripTableViewCell.h"
#include "ui/personal/CVXQRCodeViewController.h"
#include "ui/personal/web/CVXShipPageViewController.h"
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
    // The Me tab's screens.
    "CVXMyTripTableViewController",
    "CVXTripNotifySettingViewController",
    "CVXIndividualAboutViewController",
    "CVXAboutHelpViewController",
    "CVXAboutFeedbackViewController",
    "CVXConversationDetailViewController",
    "CVXPublicMessageDetailViewController",
    "CVXCallMainViewController",
    "CVXAddFriendsViewController",
    "CVXPhoneListTableViewController",
    "CVXCheckFriendsViewController",
    "CVXNewFriendsTableViewController",
    "CVXIndividualPersonalInfoTableViewController",
    "CVXIndividualPersonChangeInfoViewController",
    "CVXIndividualSettingTableViewController",
    "CVXIndividualSettingBlackListTableViewController",
    "CVXPasswordModifyTableViewController",
    "CVXSearchGroupTableViewController",
    "CVXGroupDetailViewController",
    "CVXGroupUserDetailTableViewController",
    "CVXGroupAdminDetailTableViewController",
    "CVXLaunchGroupTableViewController",
    "CVXCreateGroupTableViewController",
    "CVXFaceCreateGroupViewController",
    // QR codes and all passengers.
    "CVXIndividualQRCodeViewController",
    "CVXQRCodeViewController",
    "CVXCruiseAllUserTableViewController",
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
    // Another window (one above the application's, such as the picture
    // viewer) may be written instead; the texts are the application's.
    void shot(const std::string& name, bool settle = true, Window* other = nullptr) {
        if (settle) {
            waitFor([] { return View::pendingAnimationCount() == 0; }, 1);
            waitFor([] { return false; }, 0.15);
        }
        Window& window = other ? *other : *delegate_->window();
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
    // A tap on the text a label shows (a row's title, a tile's name), which
    // reaches its row or the button over it.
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

    bool pressAlertButton(const std::string& title) { return harness_.pressAlertButton(title); }
    bool selectRow(TableView& table, const IndexPath& ip) { return harness_.selectRow(table, ip); }

    // The message of the alert on top, or "" when none shows.
    std::string alertMessage() const {
        auto* alert = harness_.shownAlert();
        return alert ? alert->alertMessage() : std::string();
    }

    std::string screenOnTop() const {
        // A screen presented in a navigation controller of its own is the top one.
        if (ViewController* top = harness_.topViewController()) {
            for (const char* name : kScreens) {
                if (ClassRegistry::isKindOfClass(*top, name)) {
                    return name;
                }
            }
        }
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
            } else if (auto* t = dynamic_cast<TextView*>(v)) {
                add(*t, {{"textView", t->text()}});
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

// The quick menu's add entry, then the add menu's entry of `tag`. The quick
// menu closes before it pushes the add menu: the entry is tapped once the add
// menu is there.
bool tapAddMenuEntry(Walk& walk, CVXConversationListViewController& messages, int64_t tag) {
    walk.tapView(*messages.rightButton());
    if (!waitFor([&] { return View::pendingAnimationCount() == 0; }, 2)) {
        return false;
    }
    walk.tapView(*messages.floatView()->itemView(2));
    // A tap lands where the add menu shows only once the quick menu has gone
    // and nothing moves any more.
    if (!walk.reach("CVXAddFriendsViewController") ||
        !waitFor(
            [&] {
                return messages.floatView()->superview() == nullptr &&
                       View::pendingAnimationCount() == 0;
            },
            3)) {
        return false;
    }
    auto* entry = walk.topScreen()->view()->viewWithTag(tag);
    if (entry == nullptr) {
        return false;
    }
    walk.tapView(*entry);
    return true;
}

// The public groups, reached from the quick menu's add entry (its menu's
// public-groups button, tag 202): the first page, more
// pages after a scroll to the end, and a group's page for each role: the
// owner's (the passenger's own group), a member's and a visitor's.
bool walkGroups(Walk& walk, CVXConversationListViewController& messages) {
    if (!tapAddMenuEntry(walk, messages, CVXAddFriendsViewController::kGroupsTag) ||
        !walk.reach("CVXSearchGroupTableViewController")) {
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

// Starting a group from the add menu: the friend picker with the first friend
// ticked, the create form behind its button, back and cancelled; then the
// code entry, which no screen opens (the walk pushes it on the add menu),
// with three characters typed. Back to the Messages tab.
bool walkStartGroups(Walk& walk, CVXConversationListViewController& messages) {
    if (!tapAddMenuEntry(walk, messages, CVXAddFriendsViewController::kLaunchGroupTag) ||
        !walk.reach("CVXLaunchGroupTableViewController")) {
        return false;
    }
    auto* launch = dynamic_cast<CVXLaunchGroupTableViewController*>(walk.topScreen());
    if (!waitFor([&] { return launch->launchCellManager()->sectionCount() > 0; }, 20)) {
        std::printf("walk: the friend picker lists nobody\n");
        return false;
    }
    walk.selectRow(launch->tableView(), IndexPath::forRow(0, 0));
    walk.shot("group-launch");
    walk.tapView(*launch->createButton);
    if (!walk.reach("CVXCreateGroupTableViewController")) {
        return false;
    }
    walk.shot("group-create-form");
    if (!walk.tapBack() || !walk.reach("CVXLaunchGroupTableViewController") || !walk.tap("取消") ||
        !walk.reach("CVXAddFriendsViewController")) {
        return false;
    }
    c_nextStoryBoard(*walk.topScreen(), "Group", "FaceCreateGroupViewController");
    if (!walk.reach("CVXFaceCreateGroupViewController")) {
        return false;
    }
    auto* face = dynamic_cast<CVXFaceCreateGroupViewController*>(walk.topScreen());
    walk.tapView(*face->field(CVXFaceCreateGroupViewController::kFirstFieldTag));
    for (const char* key : {"1", "2", "x"}) {
        if (auto* typing = dynamic_cast<TextField*>(Responder::firstResponder())) {
            typing->insertText(key);
        }
    }
    walk.shot("group-code");
    if (!walk.tapBack() || !walk.reach("CVXAddFriendsViewController") || !walk.tapBack()) {
        return false;
    }
    return walk.reach("CVXMainTabBarController");
}

// The Me tab (the real tab, shot as "main-me") and its screens: the schedule
// list with an entry's reminder setting (cancelled), about, help and
// feedback; then back to the tab.
bool walkMeTab(Walk& walk) {
    auto row = [&](const std::string& title) -> View* {
        return walk.topmost<CVXIndividualTableViewCellOne>(
            [&](CVXIndividualTableViewCellOne& c) { return c.titleLabel->text() == title; });
    };
    waitFor([&] { return row("关于") != nullptr; }, 5);
    walk.shot("main-me");
    View* schedule = row("我的日程");
    if (schedule == nullptr) {
        std::printf("walk: no schedule row on the Me tab\n");
        return false;
    }
    walk.tapView(*schedule);
    if (!walk.reach("CVXMyTripTableViewController")) {
        return false;
    }
    walk.shot("schedule-list");
    // An entry whose reminder button shows clear of the bars.
    auto* entry = walk.topmost<CVXMyTripTableViewCell>([](CVXMyTripTableViewCell& c) {
        Rect r = c.clockButton().convertRectToView(c.clockButton().bounds(), nullptr);
        return c.schedualItem() != nullptr && r.origin.y > 70 && r.origin.y + r.size.height < 510;
    });
    if (entry != nullptr) {
        walk.tapView(entry->clockButton());
        if (!walk.reach("CVXTripNotifySettingViewController")) {
            return false;
        }
        walk.shot("schedule-reminder");
        if (!walk.tap("取消") || !walk.reach("CVXMyTripTableViewController")) {
            return false;
        }
    }
    if (!walk.tapBack() || !walk.reach("CVXMainTabBarController")) {
        return false;
    }
    View* about = row("关于");
    if (about == nullptr) {
        return false;
    }
    walk.tapView(*about);
    if (!walk.reach("CVXIndividualAboutViewController")) {
        return false;
    }
    walk.shot("about");
    if (!walk.tap("使用帮助") || !walk.reach("CVXAboutHelpViewController")) {
        return false;
    }
    // Shot once the ship's help section has come.
    auto* help = dynamic_cast<CVXAboutHelpViewController*>(walk.topScreen());
    if (!help || !help->webView ||
        !waitFor([&] { return !help->webView->pageText().empty(); }, 10)) {
        std::printf("walk: the help page did not load\n");
        return false;
    }
    walk.shot("help");
    if (!walk.tapBack() || !walk.reach("CVXIndividualAboutViewController") ||
        !walk.tap("意见反馈") || !walk.reach("CVXAboutFeedbackViewController")) {
        return false;
    }
    walk.shot("feedback");
    return walk.tapBack() && walk.reach("CVXIndividualAboutViewController") && walk.tapBack() &&
           walk.reach("CVXMainTabBarController");
}

// From tab "我": my QR code, saved to the album; the scanner (its camera
// empty at first), then my saved code put before the camera, which brings
// me back to the tab; then all passengers with the index bar and a search.
bool walkFellowPassengers(Walk& walk) {
    if (!walk.tapText("我的二维码") || !walk.reach("CVXIndividualQRCodeViewController")) {
        return false;
    }
    walk.shot("my-qrcode");
    auto saved = platform::foundation::FilePaths::library() / "Photos" /
                 platform::device::PhotoLibrary::kSavedPhotosAlbum;
    if (!walk.tap("保存") ||
        !walk.tap(platform::foundation::localizedString("STR_PICK_PHOTO_SAVE")) ||
        !waitFor([&] { return std::filesystem::exists(saved / "IMG_0001.png"); }, 5)) {
        std::printf("walk: my code was not saved\n");
        return false;
    }
    // Before the camera first: a code of some web page, which the scanner
    // shows and leaves alone.
    std::error_code error;
    std::filesystem::remove_all(platform::device::Camera::defaultFolder(), error);
    std::filesystem::create_directories(platform::device::Camera::defaultFolder(), error);
    auto other = platform::device::encodeQRCode("https://www.example.org/", 400,
                                                platform::device::kQRCodeLibraryMargin);
    auto png = other && other->bitmap() ? other->bitmap()->pngData() : std::nullopt;
    if (png) {
        std::ofstream(platform::device::Camera::defaultFolder() / "a-page.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
    }
    platform::device::Camera::setFolder({});
    // The sheet slides away before it can show again.
    waitFor([] { return View::pendingAnimationCount() == 0; }, 2);
    if (!walk.tap("保存") || !walk.tap(platform::foundation::localizedString("STR_PICK_SCAN")) ||
        !walk.reach("CVXQRCodeViewController")) {
        return false;
    }
    if (auto* scanner = dynamic_cast<CVXQRCodeViewController*>(walk.topScreen())) {
        waitFor([&] { return scanner->barcodeCapture()->framesTaken() > 1; }, 5);
    }
    walk.shot("qr-scanner");
    std::filesystem::create_directories(platform::device::Camera::defaultFolder(), error);
    std::filesystem::copy_file(saved / "IMG_0001.png",
                               platform::device::Camera::defaultFolder() / "my-code.png", error);
    platform::device::Camera::setFolder({});
    if (!walk.reach("CVXMainTabBarController", 10)) {
        return false;
    }
    if (!walk.tap("全部游客") || !walk.reach("CVXCruiseAllUserTableViewController")) {
        return false;
    }
    auto* list = dynamic_cast<CVXCruiseAllUserTableViewController*>(walk.topScreen());
    if (list == nullptr || !waitFor([&] { return list->resultItemArray() != nullptr; }, 20)) {
        std::printf("walk: the passengers did not come\n");
        return false;
    }
    walk.shot("all-passengers");
    if (!walk.tap("搜索") ||
        !walk.type(platform::foundation::localizedString("STR_ALLCRUISE_SEARCH_PLACEHODER"),
                   "sail")) {
        return false;
    }
    auto* panel = list->popSearchView().get();
    waitFor([&] { return panel->filteredObjects().sectionCount() > 0; }, 5);
    walk.shot("all-passengers-search");
    return walk.tap("取消") && walk.tapBack() && walk.reach("CVXMainTabBarController");
}

// The ship's pages in the second and third tabs, each once its page has
// loaded.
bool walkShipPages(Walk& walk, CVXAppDelegate& delegate) {
    auto tabs = delegate.tabController();
    struct Tab {
        const char* title;
        size_t index;
        const char* shot;
    };
    for (const Tab& tab :
         {Tab{"今日活动", 1, "main-today"}, Tab{"设施&服务", 2, "main-facilities"}}) {
        if (!tabs || tabs->viewControllers().size() <= tab.index || !walk.tap(tab.title)) {
            return false;
        }
        auto* page =
            dynamic_cast<CVXShipPageViewController*>(tabs->viewControllers()[tab.index].get());
        if (page == nullptr ||
            !waitFor([&] { return page->webView() && !page->webView()->pageText().empty(); }, 10)) {
            std::printf("walk: the page of %s did not load\n", tab.title);
            return false;
        }
        walk.shot(tab.shot);
    }
    return true;
}

// The first row of the Messages tab, the ship's welcome from its public
// account: its chat with the greeting, then back to the tabs.
bool walkChat(Walk& walk, CVXConversationListViewController& messages) {
    waitFor([&] { return !messages.conversations().empty(); }, 10);
    auto* row = walk.topmost<CVXConversationCell>([](CVXConversationCell&) { return true; });
    if (row == nullptr) {
        std::printf("walk: no conversation on the Messages tab\n");
        return false;
    }
    walk.tapView(*row);
    if (!walk.reach("CVXConversationDetailViewController")) {
        return false;
    }
    auto* chat = dynamic_cast<CVXConversationDetailViewController*>(walk.topScreen());
    waitFor([&] { return chat && !chat->messageHistories().empty(); }, 5);
    walk.shot("chat-welcome");
    // An article's card, wholly under the navigation bar, opens its page
    // under the chat's title.
    auto* card = walk.topmost<CVXChatMessageArticleCell>([](CVXChatMessageArticleCell& c) {
        return c.convertRectToView(c.bounds(), nullptr).origin.y >= 64;
    });
    if (card == nullptr) {
        std::printf("walk: no article in the welcome chat\n");
        return false;
    }
    const std::string body = card->currentContent() ? card->currentContent()->body() : "";
    walk.tapView(*card->bubbleButton());
    if (!walk.reach("CVXPublicMessageDetailViewController")) {
        return false;
    }
    // The ship's page for the article, with the article's text.
    auto* page = dynamic_cast<CVXPublicMessageDetailViewController*>(walk.topScreen());
    if (!waitFor(
            [&] {
                return page && page->webView() && !page->webView()->isLoading() && !body.empty() &&
                       page->webView()->pageText().find(body) != std::string::npos;
            },
            10)) {
        std::printf("walk: the article's page did not show its text\n");
    }
    walk.shot("article-page");
    return walk.tapBack() && walk.reach("CVXConversationDetailViewController") && walk.tapBack() &&
           walk.reach("CVXMainTabBarController");
}

// The calls: the list's call segment (the tab opens on the pad when no call
// was missed), a cabin number typed, the friends page with its index bar and
// the recent calls; back to the messages; then the quick menu's stand-alone
// call screen, left by its back button.
bool walkCalls(Walk& walk, CVXConversationListViewController& messages) {
    auto* segments = messages.segmentedControl();
    auto* tab = dynamic_cast<CVXCallConversationViewController*>(
        messages.callConversationViewController().get());
    if (segments == nullptr || tab == nullptr) {
        std::printf("walk: no call tab under the call segment\n");
        return false;
    }
    auto choose = [&](int index) {
        segments->setSelectedSegmentIndex(index);
        segments->sendActionsForControlEvents(platform::uikit::ControlEventValueChanged);
    };
    choose(1);
    if (!walk.tap("拨号")) {
        return false;
    }
    for (const char* key : {"8", "0", "0", "1"}) {
        if (!walk.tap(key)) {
            return false;
        }
    }
    walk.shot("call-pad");
    if (!walk.tap("好友")) {
        return false;
    }
    waitFor([&] { return tab->rebuildCount() > 0; }, 5);
    walk.shot("call-friends");
    if (!walk.tap("最近通话")) {
        return false;
    }
    walk.shot("call-recent");
    tab->dialButtonLongAction();
    choose(0);
    walk.tapView(*messages.rightButton());
    waitFor([] { return View::pendingAnimationCount() == 0; }, 1);
    auto* item = walk.topmost<Button>(
        [&](Button& b) { return b.superview() == messages.floatView()->itemView(0).get(); });
    if (item == nullptr) {
        std::printf("walk: no call item in the quick menu\n");
        return false;
    }
    walk.tapView(*item);
    if (!walk.reach("CVXCallMainViewController")) {
        return false;
    }
    walk.shot("call-main");
    return walk.tap("返回") && walk.reach("CVXMainTabBarController");
}

// The friend screens: the quick menu's add entry, the add menu, the phone
// book (its question answered yes) and, when a card matched, the request
// form with a reason typed (not sent); then the requests list from the
// contacts' first row. The device's phone book holds one card, of the
// ship's passenger whose number the REST peer lists.
bool walkFriends(Walk& walk, CVXConversationListViewController& messages) {
    std::error_code ec;
    std::filesystem::create_directories(platform::device::AddressBook::defaultFolder(), ec);
    std::ofstream(platform::device::AddressBook::defaultFolder() / "demo.vcf")
        << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Alice\r\nTEL;TYPE=CELL:081-2345\r\nEND:VCARD\r\n";
    walk.tapView(*messages.rightButton());
    walk.tapView(*messages.floatView()->itemView(2));
    if (!walk.reach("CVXAddFriendsViewController")) {
        return false;
    }
    walk.shot("add-menu");
    auto* menu = dynamic_cast<CVXAddFriendsViewController*>(walk.topScreen());
    Button* phoneBook = nullptr;
    for (const auto& v : menu->shipCabinView->subviews()) {
        if (auto* b = dynamic_cast<Button*>(v.get()); b && !phoneBook) {
            phoneBook = b;
        }
    }
    walk.tapView(*phoneBook);
    if (!walk.reach("CVXPhoneListTableViewController")) {
        return false;
    }
    if (waitFor([&] { return !walk.alertMessage().empty(); }, 5)) {
        walk.shot("phone-book-ask");
        walk.pressAlertButton("好");
    }
    auto* finder = dynamic_cast<CVXPhoneListTableViewController*>(walk.topScreen());
    waitFor([&] { return finder->bookList() != nullptr; }, 20);
    walk.shot("phone-book");
    if (finder->bookList() && !finder->bookList()->empty()) {
        auto cell = std::dynamic_pointer_cast<CVXPhoneListTableViewCell>(
            finder->tableView().cellForRowAtIndexPath(IndexPath::forRow(0, 0)));
        if (cell) {
            walk.tapView(*cell->addButton);
            if (!walk.reach("CVXCheckFriendsViewController")) {
                return false;
            }
            if (!walk.type("请输入验证信息", "我是Ada，船上见")) {
                return false;
            }
            walk.shot("friend-form");
            if (!walk.tapBack() || !walk.reach("CVXPhoneListTableViewController")) {
                return false;
            }
        }
    }
    if (!walk.tapBack() || !walk.reach("CVXAddFriendsViewController") || !walk.tapBack() ||
        !walk.reach("CVXMainTabBarController")) {
        return false;
    }
    walk.tapView(*messages.leftButton());
    if (!walk.reach("CVXFriendListViewController")) {
        return false;
    }
    auto* contacts = dynamic_cast<CVXFriendListViewController*>(walk.topScreen());
    walk.selectRow(contacts->tableView(), IndexPath::forRow(0, 0));
    if (!walk.reach("CVXNewFriendsTableViewController")) {
        return false;
    }
    walk.shot("friend-requests");
    return walk.tapBack() && walk.reach("CVXFriendListViewController") && walk.tapBack() &&
           walk.reach("CVXMainTabBarController");
}

// From the Me tab (its header's 编辑, its 设置 row): the profile and each field's editor (closed
// unsaved), then the settings with one, four and five rows of notifications, the black list and the
// password change; the settings' logout ends the walk on the pre-login screen.
bool walkProfileAndSettings(Walk& walk) {
    if (!walk.tap("编辑") || !walk.reach("CVXIndividualPersonalInfoTableViewController")) {
        return false;
    }
    walk.shot("me-profile");
    const std::pair<const char*, const char*> fields[] = {
        {"昵称", "nickname"}, {"手机号", "phone"}, {"个性签名", "signature"},
        {"年龄星座", "age"},  {"城市", "city"},    {"兴趣爱好", "hobbies"},
    };
    for (const auto& [title, name] : fields) {
        if (!walk.tapText(title) || !walk.reach("CVXIndividualPersonChangeInfoViewController")) {
            return false;
        }
        walk.shot(std::string("me-edit-") + name);
        if (!walk.tap("取消") || !walk.reach("CVXIndividualPersonalInfoTableViewController")) {
            return false;
        }
    }
    if (!walk.tapBack() || !walk.reach("CVXMainTabBarController") || !walk.tapText("设置") ||
        !walk.reach("CVXIndividualSettingTableViewController")) {
        return false;
    }
    auto* settings = dynamic_cast<CVXIndividualSettingTableViewController*>(walk.topScreen());
    if (settings == nullptr || !settings->messageButton || !settings->disturbSwitch) {
        return false;
    }
    walk.shot("me-settings");
    walk.tapView(*settings->messageButton);
    walk.shot("me-settings-off");
    walk.tapView(*settings->messageButton);
    walk.tapView(*settings->disturbSwitch);
    walk.shot("me-settings-quiet");
    walk.tapView(*settings->disturbSwitch);
    if (!walk.tapText("黑名单") ||
        !walk.reach("CVXIndividualSettingBlackListTableViewController")) {
        return false;
    }
    walk.shot("me-blacklist");
    if (!walk.tapBack() || !walk.reach("CVXIndividualSettingTableViewController") ||
        !walk.tapText("修改密码") || !walk.reach("CVXPasswordModifyTableViewController")) {
        return false;
    }
    walk.shot("me-password");
    if (!walk.tapBack() || !walk.reach("CVXIndividualSettingTableViewController")) {
        return false;
    }
    return walk.tap("退出登录");
}

// From the first screen through the first login to the main tabs, the Me tab
// and the logout.

// Taps the Messages tab's row of the first conversation `which` picks, as a
// passenger would, and waits for its chat; false when no such row comes.
bool openChat(Walk& walk, CVXConversationListViewController& list,
              const std::function<bool(const CVXConversation&)>& which) {
    std::shared_ptr<TableViewCell> row;
    waitFor(
        [&] {
            list.view()->layoutIfNeeded();
            const auto& shown = list.conversations();
            for (size_t i = 0; i < shown.size(); ++i) {
                if (which(*shown[i])) {
                    row = list.tableView().cellForRowAtIndexPath(
                        NSIndexPath::forRow(static_cast<int>(i), 0));
                    return row != nullptr;
                }
            }
            return false;
        },
        20);
    if (!row) {
        std::printf("walk: no such conversation on the Messages tab (was the ship seeded?)\n");
        return false;
    }
    walk.tapView(*row);
    return walk.reach("CVXConversationDetailViewController");
}

// The first shown row of a kind in a chat's history, or null.
template <class Cell>
std::shared_ptr<Cell> shownRow(CVXConversationDetailViewController& chat) {
    for (const auto& cell : chat.historyTableView().visibleCells()) {
        if (auto typed = std::dynamic_pointer_cast<Cell>(cell)) {
            return typed;
        }
    }
    return nullptr;
}

// The chats the ship's tool filled before the login: the friend's, with his
// photo (arriving from the ship) and voice message: a tap plays the voice,
// a tap on the picture opens it full screen and a tap closes it; then the
// group's, with its member notices.
bool walkChatMedia(Walk& walk, CVXConversationListViewController& list) {
    if (!openChat(walk, list, [](const CVXConversation& c) {
            return c.target().identifier() == std::string("10000002@ship.local");
        })) {
        return false;
    }
    auto* chat = dynamic_cast<CVXConversationDetailViewController*>(walk.topScreen());
    std::shared_ptr<CVXChatMessageImageCell> picture;
    std::shared_ptr<CVXChatMessageAudioCell> voice;
    waitFor(
        [&] {
            chat->view()->layoutIfNeeded();
            picture = shownRow<CVXChatMessageImageCell>(*chat);
            voice = shownRow<CVXChatMessageAudioCell>(*chat);
            return picture && voice && picture->otherViews().isLoaded;
        },
        20);
    if (!picture || !voice || !picture->otherViews().isLoaded) {
        std::printf("walk: the chat's picture and voice did not arrive\n");
        return false;
    }
    walk.shot("chat-media");
    walk.tapView(*voice->foreGroundView());
    // Marked played, the row is shown again without its dot; the picture
    // stays while the voice plays.
    waitFor(
        [&] {
            voice = shownRow<CVXChatMessageAudioCell>(*chat);
            picture = shownRow<CVXChatMessageImageCell>(*chat);
            return voice && voice->voiceImageView()->isAnimating() &&
                   voice->unReadMarkLabel()->isHidden() && picture &&
                   picture->otherViews().isLoaded;
        },
        10);
    walk.shot("chat-media-playing", false);
    ZELAmrPlayer::sharedInstance()->stop();

    walk.tapView(*picture->foreGroundView());
    auto viewer = CVXImageViewer::defaultViewer();
    waitFor([&] { return !viewer->isHidden() && viewer->frame() == viewer->bounds(); }, 2);
    waitFor([] { return false; }, 0.4);
    walk.shot("image-viewer", true, viewer.get());
    Harness(viewer).tap(*viewer->imageView());
    if (!waitFor([&] { return viewer->isHidden(); }, 3) || !walk.tapBack() ||
        !walk.reach("CVXMainTabBarController")) {
        return false;
    }
    if (!openChat(walk, list, [](const CVXConversation& c) {
            return c.target().type() == kCVXTargetTypeGroup;
        })) {
        return false;
    }
    chat = dynamic_cast<CVXConversationDetailViewController*>(walk.topScreen());
    waitFor([&] { return shownRow<CVXGroupMemberChangedCell>(*chat) != nullptr; }, 10);
    walk.shot("chat-group-notices");
    return walk.tapBack() && walk.reach("CVXMainTabBarController");
}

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
    if (!walkChat(walk, *list) || !walkCalls(walk, *list)) {
        return false;
    }
    // The friends button at the top left leads to the contacts.
    return walkContacts(walk, *list) && walkFriends(walk, *list) && walkGroups(walk, *list) &&
           walkStartGroups(walk, *list) && walkChatMedia(walk, *list);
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
    if (!walkMessagesTab(walk, *delegate) || !walkShipPages(walk, *delegate) || !walk.tap("我") ||
        !walkMeTab(walk) || !walkFellowPassengers(walk)) {
        return false;
    }

    LifecycleEnd finalization(CVXEvent::FinalizeEnd);
    if (!walkProfileAndSettings(walk) || !walk.reach("CVXPreLoginViewController")) {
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
