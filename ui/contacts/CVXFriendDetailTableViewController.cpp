/*
 * Shows one passenger's profile and offers what the passenger may do with that person: ask for
 * friendship, accept a request, open the settings, write or call. The item and its type, set
 * before the view loads, give a view state of stranger, request or friend, and that state decides
 * the table rows and the check button's action. Texts come from the item's target descriptor and
 * from a synced record kept in `userInfo_`, both drawn by one refresh that runs again when either
 * changes. Slow work leaves the main queue and comes back to it through weak pointers, so a closed
 * screen is left alone.
 */
#include "ui/contacts/CVXFriendDetailTableViewController.h"

#include "platform/graphics/DisplayText.h"

#include "core/CVXDescriptor.h"
#include "core/CVXEvents.h"
#include "core/CorvexManager.h"
#include "messaging/calls/CVXCallManager.h"
#include "messaging/conversations/CVXConversationManager.h"
#include "modules/account/CVXAccountManager.h"
#include "modules/friends/CVXFriend.h"
#include "modules/friends/CVXFriendApply.h"
#include "modules/roster/CVXRosterManager.h"
#include "modules/users/CVXUser.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Bundle.h"
#include "platform/graphics/TextMeasure.h"
#include "ui/contacts/CVXCheckFriendsViewController.h"
#include "ui/contacts/CVXContactsLayout.h"
#include "ui/contacts/CVXFriendSettingTableViewController.h"
#include "ui/shell/CVXCheckNetwork.h"
#include "ui/shell/CVXMainTabBarController.h"
#include "ui/shell/CVXScreenContracts.h"
#include "ui/shell/CVXScreenHelpers.h"

using platform::uikit::IndexPath;

namespace {

// Turns a property into label text. A missing record and a value that is neither string nor number
// both give "", so callers have one empty case to test before they put in a caption.
std::string text(const CVXSyncRecord& record, std::string_view key) {
    if (!record) {
        return "";
    }
    const CVXValue& v = record->property(key);
    return v.isString() ? v.toString() : (v.isNumber() ? v.toString() : std::string());
}

// The greeting with the name put in as a value: whatever the name holds
// ("%@", "%n", markup) shows as it stands.
std::string greeting(const std::string& name) {
    std::string pattern = "您好，我是%@，能交个朋友吗？";
    // The pattern is a literal that holds "%@", so `find` can't miss; a translation without the
    // mark would make `replace` throw. The 2 is the length of the mark: the name "Li" gives
    // "您好，我是Li，能交个朋友吗？".
    pattern.replace(pattern.find("%@"), 2, name);
    return pattern;
}

// Measures with a width bound of 1e6, so that a long text is not wrapped and the result is the
// length of its line, even when that is wider than the label.
double textWidth(const UILabel& label, const std::string& s) {
    return platform::graphics::measureText(s, label.font(), {1e6, label.frame().size.height}).width;
}

}  // namespace

// Gives nullptr when the storyboard scene is not of this class. Type and item go in before the
// push because `viewDidLoad` derives the view state, the subscriptions and the first texts from
// them. A source without a navigation controller still gets the screen back, only not pushed.
std::shared_ptr<CVXFriendDetailTableViewController> CVXFriendDetailTableViewController::source(
    UIViewController& source, CVXFriendDetailItemType type, std::shared_ptr<CVXObject> item) {
    auto screen = std::dynamic_pointer_cast<CVXFriendDetailTableViewController>(
        c_storyBoard(source, "Friend", "FriendDetailTableViewController"));
    if (!screen) {
        return nullptr;
    }
    screen->setDetailItemType(type);
    screen->setDetailItem(std::move(item));
    if (auto* nav = source.navigationController()) {
        nav->pushViewController(screen, true);
    }
    return screen;
}

CVXFriendDetailTableViewController::CVXFriendDetailTableViewController()
    : CVXTableViewController(platform::uikit::TableViewStyle::Grouped) {}

// Gives back each token taken in `p_subscribleEvents`. The event blocks hold the screen weakly, so
// the subscriptions don't keep it from reaching this point.
CVXFriendDetailTableViewController::~CVXFriendDetailTableViewController() {
    auto bus = CVXEventBus::sharedInstance();
    for (auto token : eventTokens_) {
        bus->unsubscribeForToken(token);
    }
}

// A null item, or one that is no target object, gives a target built without an identifier.
// Callers therefore test the descriptor or identifier they get from it before use.
CVXInteractionTarget CVXFriendDetailTableViewController::p_target() const {
    auto* object = dynamic_cast<CVXTargetObject*>(detailItem_.get());
    return object ? object->target() : CVXInteractionTarget(0, std::nullopt);
}

// Finds the friend behind the item by the declared item type. The result is null when the item is
// of another class or its `friendObject` gives none, and callers must test it: the cabin number's
// visibility and the way into the settings both hang on it.
std::shared_ptr<CVXFriend> CVXFriendDetailTableViewController::p_friend() const {
    switch (detailItemType_) {
        case CVXFriendDetailItemTypeFriend:
            return std::dynamic_pointer_cast<CVXFriend>(detailItem_);
        case CVXFriendDetailItemTypeApply:
            if (auto apply = std::dynamic_pointer_cast<CVXFriendApply>(detailItem_)) {
                return apply->friendObject();
            }
            return nullptr;
        case CVXFriendDetailItemTypeUser:
            if (auto user = std::dynamic_pointer_cast<CVXUser>(detailItem_)) {
                return user->friendObject();
            }
            return nullptr;
    }
    return nullptr;
}

// Goes by the item's real class and not by `detailItemType_`, so it still finds the info when the
// two disagree. A null item fails all three casts and ends as nullptr.
std::shared_ptr<CVXNormalSynchronizableObject> CVXFriendDetailTableViewController::p_info() const {
    if (auto f = std::dynamic_pointer_cast<CVXFriend>(detailItem_)) {
        return f->info();
    }
    if (auto apply = std::dynamic_pointer_cast<CVXFriendApply>(detailItem_)) {
        return apply->info();
    }
    if (auto user = std::dynamic_pointer_cast<CVXUser>(detailItem_)) {
        return user->info();
    }
    return nullptr;
}

void CVXFriendDetailTableViewController::viewDidLoad() {
    CVXTableViewController::viewDidLoad();
    CVXSetUpContactTable(tableView());
    // The view state comes first: the button title in `p_setupView` and the texts drawn by
    // `p_initUserInfoData` depend on it. The steps after it call `shared_from_this`, so the screen
    // must already be held by a shared pointer when its view loads.
    p_initViewState();
    p_setupView();
    p_subscribleEvents();
    p_initUserInfoData();
    p_initOnlineStatus();
}

void CVXFriendDetailTableViewController::viewWillAppear(bool animated) {
    CVXTableViewController::viewWillAppear(animated);
    CVXHideMainTabBar(*this);
}

// Derives the state from the item once, at load; after that only `p_agreed` changes it. An item
// that doesn't fit its declared type falls back to the request or stranger state and not to
// friend.
void CVXFriendDetailTableViewController::p_initViewState() {
    switch (detailItemType_) {
        case CVXFriendDetailItemTypeFriend:
            viewState_ = CVXFriendDetailViewStateFriend;
            break;
        case CVXFriendDetailItemTypeApply: {
            auto apply = std::dynamic_pointer_cast<CVXFriendApply>(detailItem_);
            // A request that was already agreed opens as a friend's profile, so it can't be
            // accepted a second time from here.
            viewState_ = apply && apply->isAgreed() ? CVXFriendDetailViewStateFriend
                                                    : CVXFriendDetailViewStateApply;
            break;
        }
        case CVXFriendDetailItemTypeUser: {
            auto user = std::dynamic_pointer_cast<CVXUser>(detailItem_);
            viewState_ = user && user->isFriend() ? CVXFriendDetailViewStateFriend
                                                  : CVXFriendDetailViewStateStranger;
            break;
        }
    }
}

void CVXFriendDetailTableViewController::p_setupView() {
    for (const auto& v : std::vector<std::shared_ptr<UIView>>{headImageView, speakerLabel,
                                                              checkButton, callCabinButton,
                                                              sendMessageButton, callPhoneButton}) {
        // Outlets are filled by the scene and may be null, hence the test here and on the other
        // outlets. Half the height as radius rounds the ends fully: a button 40 high gets 20, and
        // a square picture becomes a circle.
        if (v) {
            v->layer().setCornerRadius(v->frame().size.height / 2);
            v->layer().setMasksToBounds(true);
        }
    }
    for (const auto& b : {sendMessageButton, callPhoneButton}) {
        if (b) {
            b->layer().setBorderWidth(2);
            b->layer().setBorderColor(UIColor::whiteColor());
        }
    }
    if (callCabinButton) {
        if (auto image = UIImage::named("frienddetail_button2")) {
            // The caps keep the outer 12 points of the picture unstretched, so its corners hold
            // their shape at whatever width the button has.
            callCabinButton->setBackgroundImage(image->stretchableWithLeftCapWidth(12, 12),
                                                platform::uikit::ControlStateNormal);
        }
    }
    if (checkButton) {
        if (auto image = UIImage::named("frienddetail_button1")) {
            checkButton->setBackgroundImage(image->stretchableWithLeftCapWidth(22, 22),
                                            platform::uikit::ControlStateNormal);
        }
        checkButton->setTitle(
            viewState_ == CVXFriendDetailViewStateStranger ? "添加到通讯录" : "通过验证",
            platform::uikit::ControlStateNormal);
    }
}

// Redraws everything from the descriptor and `userInfo_`. It runs at load, after a sync and on
// descriptor events, so each step must bear being repeated and must cope with a null record.
void CVXFriendDetailTableViewController::p_refreshViewData() {
    auto descriptor = p_target().descriptor();
    std::string name = descriptor && descriptor->name() ? *descriptor->name() : "";
    if (headImageView) {
        headImageView->setImage(descriptor && descriptor->avatar()
                                    ? UIImage::withBitmap(descriptor->avatar(), 2)
                                    : nullptr);
    }
    if (displayNameLabel) {
        displayNameLabel->setText(platform::graphics::displayName(name));
    }
    // Only a pending request writes this label here. Once `p_agreed` has moved the state to
    // friend, later refreshes leave its "you can call now" text in place.
    if (viewState_ == CVXFriendDetailViewStateApply && speakerLabel) {
        auto apply = std::dynamic_pointer_cast<CVXFriendApply>(detailItem_);
        std::string reason = apply ? apply->reason() : "";
        // A request sent without a reason shows the standard greeting with the sender's name.
        speakerLabel->setText(reason.empty() ? greeting(platform::graphics::isolatedName(name))
                                             : reason);
        p_speakerLabelSize();
    }
    // The old mark has to go first: each refresh adds a new image view to the name label, and
    // without this they would pile up.
    if (sexImageView_) {
        sexImageView_->removeFromSuperview();
        sexImageView_ = nullptr;
    }
    int64_t sex = userInfo_ ? userInfo_->property("sex").toInt64() : 0;
    // 2 is female and 1 is male. Any other value, or no record, gives no image, and the mark's
    // frame then has zero size.
    auto sexImage = sex == 2   ? UIImage::named("female")
                    : sex == 1 ? UIImage::named("male")
                               : nullptr;
    sexImageView_ = UIImageView::create();
    sexImageView_->setImage(sexImage);
    CGSize size = sexImage ? sexImage->size() : CGSize{0, 0};
    if (displayNameLabel) {
        // This is the right end of a text centred across the screen. With a screen of 320 and a
        // name 80 wide, the text runs from 120 to 200, and (80 + 320) / 2 = 200 puts the mark
        // right behind it.
        double x =
            (textWidth(*displayNameLabel, name) + UIScreen::mainScreen().bounds().size.width) / 2;
        double y = (displayNameLabel->frame().size.height - size.height) / 2;
        sexImageView_->setFrame({x, y, size.width, size.height});
        displayNameLabel->addSubview(sexImageView_);
    }
    bool isFriend = viewState_ == CVXFriendDetailViewStateFriend;
    if (contentLabel) {
        contentLabel->setText(text(userInfo_, "signature"));
    }
    if (cityLabel) {
        std::string city = text(userInfo_, "city");
        // The city is for friends; anyone else sees the bare caption, as does a friend whose
        // record has no city.
        cityLabel->setText(isFriend && !city.empty() ? city : "城市");
    }
    std::string star = text(userInfo_, "constellation");
    if (star.empty()) {
        star = "星座";
    }
    if (ageConstellationLabel) {
        int64_t age = userInfo_ ? userInfo_->property("age").toInt64() : 0;
        // The age, too, is shown to friends only: 25 with no star sign on record reads "25岁 星座",
        // while a stranger sees just "星座".
        ageConstellationLabel->setText(isFriend ? std::to_string(age) + "岁 " + star : star);
    }
    if (loveLabel) {
        std::string hobby = text(userInfo_, "hobby");
        loveLabel->setText(hobby.empty() ? "爱好" : hobby);
    }
    // Must run before the cabin label is filled, since it sets the `isShowCabin_` read just below.
    // The cabin call reads the same flag later.
    p_showCabinNumber();
    if (cabinNumberLabel) {
        std::string room = text(userInfo_, "roomTelephone");
        // A hidden number and an unknown one look alike, so the label doesn't give away that there
        // is a number to hide.
        cabinNumberLabel->setText(isShowCabin_ && !room.empty() ? room : "***");
    }
}

void CVXFriendDetailTableViewController::p_showCabinNumber() {
    // A friend's grant decides; a pair without a record is hidden (the
    // settings module reads it so). Everyone else: his own profile's flag.
    if (auto f = p_friend()) {
        auto record = f->permissionSettingInfoforUser(false);
        // The conditional makes a temporary value, and binding it to a const reference keeps it
        // alive to the end of the block. A record that lacks the key ends up null as well, and so
        // hidden.
        const CVXValue& flag = record ? record->property("cabinvisible") : CVXValue();
        if (!flag.isNull()) {
            isShowCabin_ = flag.toBool();
            return;
        }
        isShowCabin_ = false;
        return;
    }
    // Outside friendship the number is visible unless its owner hid it. With no record at all this
    // gives true, but the room text is then empty, so the label still shows "***" and no call is
    // made.
    isShowCabin_ = !(userInfo_ && userInfo_->property("hideRoomTelephone").toBool());
}

// Fits the label to its present text and centres it, so it has to be called after each change of
// text. On a screen of 320, a text 180 wide gives a width of 200 and x = 60; a text 400 wide is
// cut to 320 at x = 0.
void CVXFriendDetailTableViewController::p_speakerLabelSize() {
    if (!speakerLabel) {
        return;
    }
    double screen = UIScreen::mainScreen().bounds().size.width;
    double width = std::min(textWidth(*speakerLabel, speakerLabel->text()) + 20, screen);
    CGRect frame = speakerLabel->frame();
    frame.origin.x = (screen - width) / 2;
    frame.size.width = width;
    speakerLabel->setFrame(frame);
}

void CVXFriendDetailTableViewController::p_initOnlineStatus() {
    auto manager = CorvexManager::sharedInstance();
    auto roster = manager ? manager->rosterManager() : nullptr;
    if (statusLabel) {
        statusLabel->layer().setCornerRadius(10);
        statusLabel->layer().setMasksToBounds(true);
    }
    auto identifier = p_target().identifier();
    // Without a roster or an identifier there is nobody to ask about, and the label stays as the
    // scene made it.
    if (!roster || !identifier) {
        return;
    }
    std::weak_ptr<CVXFriendDetailTableViewController> weak =
        std::static_pointer_cast<CVXFriendDetailTableViewController>(shared_from_this());
    roster->getAvailableStatus(*identifier, [weak](bool available) {
        platform::dispatch::mainQueue()->async([weak, available] {
            if (auto self = weak.lock(); self && self->statusLabel) {
                // The label marks somebody who is not available, so it is hidden for one who is.
                // Its hidden state is also the record of that answer: the phone call reads it back
                // as `onLine`.
                self->statusLabel->setHidden(available);
            }
        });
    });
}

void CVXFriendDetailTableViewController::p_initUserInfoData() {
    auto info = p_info();
    if (!info) {
        // Without an info object the name and avatar can still be drawn, as they come from the
        // descriptor.
        p_refreshViewData();
        return;
    }
    // The stored record is drawn at once, so the screen isn't blank while the sync runs.
    userInfo_ = info->storedObject();
    p_refreshViewData();
    std::weak_ptr<CVXFriendDetailTableViewController> weak =
        std::static_pointer_cast<CVXFriendDetailTableViewController>(shared_from_this());
    // The handler is registered before `synchronize` is called, so that a quick answer finds it in
    // place. The record is handed over on the main queue, where all other reads of `userInfo_`
    // take place.
    info->synchronized([weak](const CVXSyncRecord& fresh, const CVXSyncRecord&) {
        platform::dispatch::mainQueue()->async([weak, fresh] {
            if (auto self = weak.lock()) {
                self->userInfo_ = fresh;
                self->p_refreshViewData();
            }
        });
    });
    info->synchronize();
}

void CVXFriendDetailTableViewController::p_subscribleEvents() {
    auto bus = CVXEventBus::sharedInstance();
    std::weak_ptr<CVXFriendDetailTableViewController> weak =
        std::static_pointer_cast<CVXFriendDetailTableViewController>(shared_from_this());
    auto subscribe = [&](const char* event, CVXEventBlock block) {
        // The token is written through the pointer into the local and then kept for the
        // destructor. When the bus returns no setter there is nothing to unsubscribe, and nothing
        // is stored.
        if (auto setter = bus->subscribeEvent(event, std::move(block))) {
            CVXEventToken token = 0;
            setter->setToken()(&token);
            eventTokens_.push_back(token);
        }
    };
    // The event's arguments are not looked at: an update of anyone's descriptor causes a redraw,
    // which costs a little work but can't miss this person's.
    subscribe(CVXEvent::DescriptorUpdated, [weak](const std::string&, const CVXValue&) {
        platform::dispatch::mainQueue()->async([weak] {
            if (auto self = weak.lock()) {
                self->p_refreshViewData();
            }
        });
    });
    // The identifier is copied into the block, so the event can be filtered where it arrives,
    // without touching the screen off the main queue.
    auto shown = p_target().identifier().value_or("");
    subscribe(CVXEvent::FriendChanged, [weak, shown](const std::string&, const CVXValue& arg) {
        auto f = arg["friend"].object<CVXFriend>();
        // Only the removal of the person shown closes the screen. It goes back to the root, since
        // screens in between may be about the same friendship.
        if (arg["type"].toString() != "removed" || !f || f->identifier() != shown) {
            return;
        }
        platform::dispatch::mainQueue()->async([weak] {
            if (auto self = weak.lock(); self && self->navigationController()) {
                self->navigationController()->popToRootViewControllerAnimated(true);
            }
        });
    });
}

// ---- Table ----

int CVXFriendDetailTableViewController::tableViewNumberOfRowsInSection(UITableView&, int section) {
    // Nothing before the scene has made the rows.
    if (size_t(section) >= staticSections().size()) {
        return 0;
    }
    switch (section) {
        // The second row holds the speaker text. A request always has it; a friend has it only
        // after being accepted on this very screen, as `isShowSpeaker_` is set nowhere but in
        // `p_agreed`.
        case 0:
            if (viewState_ == CVXFriendDetailViewStateStranger) {
                return 1;
            }
            if (viewState_ == CVXFriendDetailViewStateApply) {
                return 2;
            }
            return isShowSpeaker_ ? 2 : 1;
        case 1:
            return 2;
        case 2:
            // Sections 2 and 3 exclude each other: the first has its row until the two are
            // friends, the second from then on. The section count stays 4, and the unused one is
            // simply empty.
            return viewState_ == CVXFriendDetailViewStateFriend ? 0 : 1;
        case 3:
            return viewState_ == CVXFriendDetailViewStateFriend ? 1 : 0;
        default:
            return 0;
    }
}

void CVXFriendDetailTableViewController::tableViewDidSelectRowAtIndexPath(UITableView& table,
                                                                          const IndexPath& ip) {
    table.deselectRowAtIndexPath(ip, true);
    // The settings are a friend's: without one there is nothing to open.
    auto f = p_friend();
    if (viewState_ == CVXFriendDetailViewStateFriend && ip.section == 0 && ip.row == 0 && f) {
        // The sender is boxed as a `shared_ptr` to `CVXFriend`, exactly the type `prepareForSegue`
        // asks for. A pointer to a base class would not be found there.
        performSegueWithIdentifier(kSettingSegue, std::any(f));
    }
}

void CVXFriendDetailTableViewController::prepareForSegue(platform::uikit::StoryboardSegue& segue,
                                                         UIResponder*) {
    const auto& destination = segue.destinationViewController();
    if (segue.identifier() == kSettingSegue) {
        auto settings = std::dynamic_pointer_cast<CVXFriendSettingTableViewController>(destination);
        // The pointer form of `any_cast` gives null on another type instead of throwing, so a
        // segue started with a different sender just leaves the friend unset.
        const auto* f = std::any_cast<std::shared_ptr<CVXFriend>>(&segue.senderObject());
        if (settings && f) {
            settings->setFriend(*f);
        }
    } else if (segue.identifier() == kCheckFriendSegue) {
        auto form = std::dynamic_pointer_cast<CVXCheckFriendsViewController>(destination);
        const auto* user = std::any_cast<std::shared_ptr<CVXUser>>(&segue.senderObject());
        if (form && user) {
            form->setUser(*user);
            // Back past this profile to the screen that opened it.
            form->setBackDeep(3);
        }
    }
}

// ---- Actions ----

void CVXFriendDetailTableViewController::checkButtonAction() {
    if (viewState_ == CVXFriendDetailViewStateApply) {
        auto apply = std::dynamic_pointer_cast<CVXFriendApply>(detailItem_);
        // A second tap while the first acceptance is still waiting is dropped here. `p_agreed`
        // clears the flag on success and failure alike, so a failed attempt can be repeated.
        if (!apply || agreeing_) {
            return;
        }
        agreeing_ = true;
        // The acceptance waits for the server off the main queue; the screen
        // becomes a friend's only once the server took it.
        auto overlay = c_progressShowWindow();
        std::weak_ptr<CVXFriendDetailTableViewController> weak =
            std::static_pointer_cast<CVXFriendDetailTableViewController>(shared_from_this());
        // The request and the overlay are held strongly, the screen weakly. Leaving the screen
        // therefore doesn't stop the acceptance, and the overlay is taken down even if the screen
        // is gone by then.
        platform::dispatch::globalQueue()->async([weak, apply, overlay] {
            CVXStatusInfo status = apply->agreeApply();
            platform::dispatch::mainQueue()->async([weak, overlay, status] {
                if (overlay) {
                    overlay->removeFromSuperview();
                }
                if (auto self = weak.lock()) {
                    self->p_agreed(!status.isError(), status.errorInfo());
                }
            });
        });
        return;
    }
    if (viewState_ != CVXFriendDetailViewStateStranger) {
        return;
    }
    auto user = std::dynamic_pointer_cast<CVXUser>(detailItem_);
    if (!user) {
        return;
    }
    auto manager = CorvexManager::sharedInstance();
    auto accounts = manager ? manager->accountManager() : nullptr;
    bool blocked = false;
    if (accounts) {
        for (const auto& u : accounts->blacklist()) {
            // Users are compared by value, as the list may hold another object for the same
            // person. Null entries are skipped.
            blocked = blocked || (u && *u == *user);
        }
    }
    std::weak_ptr<CVXFriendDetailTableViewController> weak =
        std::static_pointer_cast<CVXFriendDetailTableViewController>(shared_from_this());
    if (!blocked) {
        performSegueWithIdentifier(kCheckFriendSegue, std::any(user));
        return;
    }
    // A blocked user must leave the blacklist before a friend request can be written, so this asks
    // first; declining goes back one screen.
    c_showConfirmWithMessage(
        *this, "您已将该用户加入黑名单，确定从黑名单中移除该用户吗？",
        [weak, user] {
            // The user is held by the block itself, so the removal goes through even if the screen
            // has closed; only the form needs the screen.
            user->removeFromBlacklist();
            if (auto self = weak.lock()) {
                self->performSegueWithIdentifier(kCheckFriendSegue, std::any(user));
            }
        },
        [weak] {
            if (auto self = weak.lock()) {
                self->backAction();
            }
        });
}

void CVXFriendDetailTableViewController::p_agreed(bool success, const std::string& errorInfo) {
    agreeing_ = false;
    if (!success) {
        // Falls back to a general message so that the alert is never blank.
        c_showAlertWithMessage(*this, errorInfo.empty() ? "操作失败，请稍后再试" : errorInfo);
        return;
    }
    if (speakerLabel) {
        speakerLabel->setText(platform::foundation::localizedString("你们现在可以开始通话了。"));
        p_speakerLabelSize();
    }
    // Both fields must be set before the reload, because the row counts are computed from them.
    // The sections go from 2, 2, 1, 0 rows to 2, 2, 0, 1: the speaker row stays and the friend's
    // row replaces the request's.
    isShowSpeaker_ = true;
    viewState_ = CVXFriendDetailViewStateFriend;
    tableView().reloadData();
}

// Runs `then` only if the probe returned a value and the screen still lives; otherwise the tap has
// no effect. The screen is passed in as an argument, so callers need not capture it and keep it
// alive during the probe.
void CVXFriendDetailTableViewController::p_whenOnShipNetwork(
    std::function<void(CVXFriendDetailTableViewController&)> then) {
    std::weak_ptr<CVXFriendDetailTableViewController> weak =
        std::static_pointer_cast<CVXFriendDetailTableViewController>(shared_from_this());
    // The probe fetches a page: never on the main queue.
    platform::dispatch::globalQueue()->async([weak, then = std::move(then)] {
        bool onShip = CVXNoWifiView::checkNetShow(1).has_value();
        platform::dispatch::mainQueue()->async([weak, then, onShip] {
            if (auto self = weak.lock(); self && onShip) {
                then(*self);
            }
        });
    });
}

void CVXFriendDetailTableViewController::callOrMessageButtonAction(UIButton& button) {
    auto manager = CorvexManager::sharedInstance();
    switch (button.tag()) {
        case kCallCabinTag:
            p_whenOnShipNetwork([manager](CVXFriendDetailTableViewController& self) {
                // Room number and visibility are read after the probe, so a sync that finished in
                // the meantime counts. A hidden number is not dialled even if the button is
                // tapped.
                std::string room = text(self.userInfo_, "roomTelephone");
                auto calls = manager ? manager->callManager() : nullptr;
                if (!self.isShowCabin_ || room.empty() || !calls) {
                    return;
                }
                // The cabin's number is its room number behind the prefix "08": room 6123 is
                // dialled as 086123.
                CVXInteractionTarget target = calls->targetForTelPhone("08" + room);
                auto session = calls->makeCallToTarget(target);
                CVXPresentCallSession(self, target, session, true);
            });
            break;
        case kCallPhoneTag:
            p_whenOnShipNetwork([manager](CVXFriendDetailTableViewController& self) {
                auto calls = manager ? manager->callManager() : nullptr;
                if (!calls) {
                    return;
                }
                CVXInteractionTarget target = self.p_target();
                auto session = calls->makeCallToTarget(target);
                // Takes the availability from the label that `p_initOnlineStatus` hides. Without a
                // label the person counts as not online.
                bool onLine = self.statusLabel && self.statusLabel->isHidden();
                CVXPresentCallSession(self, target, session, onLine);
            });
            break;
        case kMessageTag:
            // Messages skip the network probe that both kinds of call wait for.
            p_navigateToConversationDetailWithTarget(p_target());
            break;
        default:
            break;
    }
}

void CVXFriendDetailTableViewController::p_navigateToConversationDetailWithTarget(
    const CVXInteractionTarget& target) {
    auto* nav = navigationController();
    if (!nav) {
        return;
    }
    // A chat with this person that is already below in the stack is returned to, so that going
    // back and forth between chat and profile doesn't stack up copies.
    if (auto chat = CVXChatScreenInStack(*this, target)) {
        nav->popToViewController(chat.get(), true);
        return;
    }
    auto manager = CorvexManager::sharedInstance();
    auto conversations = manager ? manager->conversationManager() : nullptr;
    if (conversations) {
        nav->pushViewController(
            CVXChatScreenForConversation(conversations->conversationForTarget(target)), true);
    }
}

void CVXFriendDetailTableViewController::backAction() {
    if (auto* nav = navigationController()) {
        nav->popViewControllerAnimated(true);
    }
}
