// The profile of another passenger: avatar, name with the sex mark,
// availability, signature, city, age and star sign, hobbies and the cabin
// number as the person lets the passenger see it. A stranger can be asked to
// become a friend, a friend request accepted (once the server took the
// acceptance), a friend messaged or called. The cabin number is never put
// into a label (nor logged) unless it may be shown. Main queue only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/CVXEventBus.h"
#include "core/CVXInteractionTarget.h"
#include "core/CVXObjectFetcher.h"
#include "platform/uikit/UIKitNames.h"
#include "ui/shell/CVXScreenContracts.h"
#include "ui/shell/CVXViewController.h"

class CVXFriend;
class CVXUser;
class CVXFriendApply;
class CVXNormalSynchronizableObject;

enum CVXFriendDetailItemType : unsigned {
    CVXFriendDetailItemTypeFriend = 0,
    CVXFriendDetailItemTypeApply = 1,
    CVXFriendDetailItemTypeUser = 2,
};

enum CVXFriendDetailViewState : int {
    CVXFriendDetailViewStateStranger = 1,
    CVXFriendDetailViewStateApply = 2,
    CVXFriendDetailViewStateFriend = 3,
};

class CVXFriendDetailTableViewController : public CVXTableViewController, public CVXProfileTaking {
public:
    enum Tag : int64_t { kCallCabinTag = 500, kMessageTag = 501, kCallPhoneTag = 502 };
    static constexpr const char* kSettingSegue = "FriendDetailSegueToFriendSetting";
    static constexpr const char* kCheckFriendSegue = "NewFriendDetailSegueToCheckFriend";

    // Makes the scene, sets the item and pushes it on the source's stack.
    static std::shared_ptr<CVXFriendDetailTableViewController> source(
        UIViewController& source, CVXFriendDetailItemType type, std::shared_ptr<CVXObject> item);
    // The same item and kind, from a screen of another folder.
    void takeProfile(unsigned type, std::shared_ptr<CVXObject> item) override {
        setDetailItemType(static_cast<CVXFriendDetailItemType>(type));
        setDetailItem(std::move(item));
    }

    CVXFriendDetailTableViewController();
    ~CVXFriendDetailTableViewController() override;

    void setDetailItemType(CVXFriendDetailItemType t) { detailItemType_ = t; }
    void setDetailItem(std::shared_ptr<CVXObject> item) { detailItem_ = std::move(item); }
    CVXFriendDetailItemType detailItemType() const { return detailItemType_; }
    CVXFriendDetailViewState viewState() const { return viewState_; }
    bool isShowCabin() const { return isShowCabin_; }
    bool isShowSpeaker() const { return isShowSpeaker_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void prepareForSegue(platform::uikit::StoryboardSegue& segue, UIResponder* sender) override;

    void checkButtonAction();
    void callOrMessageButtonAction(UIButton& button);
    void backAction();

    int numberOfSectionsInTableView(UITableView&) override { return 4; }
    int tableViewNumberOfRowsInSection(UITableView&, int section) override;
    void tableViewDidSelectRowAtIndexPath(UITableView&, const platform::uikit::IndexPath&) override;

    // The outlets, as the scene makes them.
    std::shared_ptr<UIImageView> headImageView;
    std::shared_ptr<UILabel> displayNameLabel;
    std::shared_ptr<UILabel> contentLabel;
    std::shared_ptr<UILabel> speakerLabel;
    std::shared_ptr<UILabel> cityLabel;
    std::shared_ptr<UILabel> ageConstellationLabel;
    std::shared_ptr<UILabel> cabinNumberLabel;
    std::shared_ptr<UILabel> loveLabel;
    std::shared_ptr<UIButton> checkButton;
    std::shared_ptr<UIButton> callCabinButton;
    std::shared_ptr<UIButton> sendMessageButton;
    std::shared_ptr<UIButton> callPhoneButton;
    std::shared_ptr<UILabel> statusLabel;
    const std::shared_ptr<UIImageView>& sexImageView() const { return sexImageView_; }

private:
    CVXInteractionTarget p_target() const;
    std::shared_ptr<CVXFriend> p_friend() const;
    std::shared_ptr<CVXNormalSynchronizableObject> p_info() const;
    void p_initViewState();
    void p_setupView();
    void p_refreshViewData();
    void p_showCabinNumber();
    void p_speakerLabelSize();
    void p_initOnlineStatus();
    void p_initUserInfoData();
    void p_subscribleEvents();
    void p_navigateToConversationDetailWithTarget(const CVXInteractionTarget& target);
    void p_agreed(bool success, const std::string& errorInfo);
    // The ship-network probe off the main queue, then `then` on it.
    void p_whenOnShipNetwork(std::function<void(CVXFriendDetailTableViewController&)> then);

    CVXFriendDetailItemType detailItemType_ = CVXFriendDetailItemTypeUser;
    std::shared_ptr<CVXObject> detailItem_;
    CVXFriendDetailViewState viewState_ = CVXFriendDetailViewStateStranger;
    bool isShowSpeaker_ = false;
    bool isShowCabin_ = false;
    bool agreeing_ = false;
    CVXSyncRecord userInfo_;
    std::vector<CVXEventToken> eventTokens_;
    std::shared_ptr<UIImageView> sexImageView_;
};
