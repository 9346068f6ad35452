// The chat screen of one conversation (a passenger, a group or a public
// account): its history in the message table with the input bar below it,
// older pages on a pull at the top, messages live as they are stored,
// changed or removed; the title and right-hand button follow the target, and
// the screen leaves when the group or friend behind it goes. It hands texts,
// recordings and images to the conversation's sender with a sending overlay,
// resends failed messages and places calls. The unsent text is kept as the
// conversation's draft. Main queue only; event deliveries hold it weakly.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/CVXModuleProtocols.h"
#include "messaging/CVXMessageHistor.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/UIKitNames.h"
#include "ui/chat/CVXMessageCellManager.h"
#include "ui/chat/CVXMessageHistoryTableView.h"
#include "ui/chat/CVXMessageInputView.h"
#include "ui/chat/CVXResendImageView.h"
#include "ui/shell/CVXScreenContracts.h"
#include "ui/shell/CVXScreenEvents.h"
#include "ui/shell/CVXViewController.h"

class CVXConversation;
class CVXGroup;
class SIPSession;

class CVXConversationDetailViewController : public CVXViewController,
                                            public CVXConversationTaking,
                                            public CVXMessageCellDelegate,
                                            public CVXMessageHistorDelegate,
                                            public CVXMessageInputViewDelegate,
                                            public CVXResendImagesReceiver,
                                            public CVXTableViewTouchDelegate,
                                            public UITableViewDataSource,
                                            public UITableViewDelegate {
public:
    static constexpr int64_t kPageCount = 30;
    static constexpr double kBarHeight = 44;
    static constexpr double kTopInset = 64;
    // The overscroll past the bottom that counts, the counts that open the
    // keyboard, and how long each count lasts.
    static constexpr double kOverscroll = 95;
    static constexpr int32_t kOverscrollCounts = 8;
    static constexpr double kOverscrollLife = 0.2;

    CVXConversationDetailViewController();
    ~CVXConversationDetailViewController() override;

    void setConversation(std::shared_ptr<CVXConversation> conversation) override {
        conversation_ = std::move(conversation);
    }
    std::shared_ptr<CVXConversation> conversation() const override { return conversation_; }
    // Where the screen finds its modules: the process's container unless set
    // before the view loads.
    void setManagerProvider(std::shared_ptr<CVXManagerProvider> provider) {
        provider_ = std::move(provider);
    }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // Table.
    int tableViewNumberOfRowsInSection(UITableView&, int section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView&,
                                                                    const NSIndexPath&) override;
    double tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&) override;
    void scrollViewDidScroll(UIScrollView&) override;

    // History.
    void messageHistorDidAddHistories(CVXMessageHistor&, const CVXHistoryRows& rows,
                                      int64_t count) override;
    void messageHistorDidDeleteHistories(CVXMessageHistor&, const CVXHistoryRows& rows,
                                         int64_t index, bool deleteTime) override;
    void messageHistorDidUpdateHistories(CVXMessageHistor&, const CVXHistoryRows& rows,
                                         int64_t index) override;

    // The delegates' optional operations this screen answers.
    bool answers(std::string_view operation) const override;
    void tableViewTouchesEnded(CVXMessageHistoryTableView&, const platform::uikit::TouchSet&,
                               const UIEvent&) override;

    // Input bar.
    void inputViewDidSendText(CVXMessageInputView&, const std::string& text) override;
    void inputViewDidCancelSendAudioFile(CVXMessageInputView&,
                                         const std::shared_ptr<ZELAmrFileInfo>& info) override;
    void inputViewDidSendAudioFile(CVXMessageInputView&,
                                   const std::shared_ptr<ZELAmrFileInfo>& info) override;
    void inputViewDidSendImages(CVXMessageInputView&,
                                const std::vector<std::shared_ptr<UIImage>>& images) override;
    void inputViewDidChangedSize(CVXMessageInputView&, CGSize size, CGSize original) override;
    void inputViewDidMakeCallToMoblile(CVXMessageInputView&) override;
    void inputViewDidMakeCallToTelPhone(CVXMessageInputView&) override;
    void showResendImages(const std::vector<std::shared_ptr<UIImage>>& images) override;

    // Cells.
    void messageCellDidClickAvatarForUserIdentifier(UITableViewCell&,
                                                    const std::string& identifier) override;
    void messageCellDidClickArticleWithUrl(UITableViewCell&, const std::string& url) override;
    void CVXResendAction(const std::shared_ptr<CVXMessage>& message) override;
    void CVXPlayAction(const std::shared_ptr<CVXMessage>& message) override;

    // Actions. The back button runs backAction, which stops a voice message
    // that plays before it leaves.
    void backAction();
    void CVXBackClick() override;
    void makeCallButtonAction();
    void friendInfoButtonAction();

    // What the screen does with a text: sends it unless blank (spaces, tabs
    // and other spaces only); false when nothing was sent.
    bool sendText(const std::string& text);
    // Whether a text is blank: nothing but spaces and tabs (any Unicode
    // space separator); a line break is content.
    static bool isBlankText(const std::string& text);
    // The number a cabin call dials for a stored cabin number: "08" and the
    // number, or nothing for a missing, empty, masked or non-digit one.
    static std::optional<std::string> cabinDialNumber(const std::string& roomTelephone);

    CVXMessageHistoryTableView& historyTableView() const { return *historyTableView_; }
    CVXMessageInputView& messageInputView() const { return *messageInputView_; }
    UIButton& callButton() const { return *callButton_; }
    UIButton& settingButton() const { return *settingButton_; }
    const CVXHistoryRows& messageHistories() const { return messageHistories_; }
    bool isFetchedLastMessage() const { return isFetchedLastMessage_; }
    int32_t pullRequestCount() const { return pullRequestCount_.load(); }
    // The sending overlays still shown, one per sending.
    size_t sendingOverlayCount() const;
    // True while a call waits for the ship-network probe.
    bool isPlacingCall() const { return placingCall_; }
    // The screen's title as refreshed last.
    std::string p_setupTitle();

private:
    template <class T>
    std::shared_ptr<T> p_module() const;
    void p_subscribeEvents();
    void p_setupRightButtonView();
    void p_leaveChat();
    void p_keyboardWillChangeFrame(const CVXValue& userInfo);
    void p_sendAudio(const std::shared_ptr<ZELAmrFileInfo>& info);
    std::shared_ptr<platform::uikit::ProgressOverlay> p_showSendingOverlay();
    // Runs `call` on the main queue after the ship-network probe passed off
    // it; nothing while another call is being placed.
    void p_whenOnShipNetwork(std::function<void(CVXConversationDetailViewController&)> call);
    void p_callTelephone();
    std::weak_ptr<CVXConversationDetailViewController> p_weak();

    std::shared_ptr<CVXConversation> conversation_;
    std::shared_ptr<CVXManagerProvider> provider_;
    std::shared_ptr<CVXGroup> group_;
    std::shared_ptr<CVXMessageHistoryTableView> historyTableView_;
    std::shared_ptr<CVXMessageInputView> messageInputView_;
    std::shared_ptr<UIButton> callButton_, settingButton_;
    CVXHistoryRows messageHistories_;
    // Each row's height once measured, beside messageHistories_: the table
    // asks for every row's height at each reload (a pull reloads), and the
    // shared cache holds a bounded number of measurements, so a long
    // history measured through it alone would be measured again whole at
    // each pull. Rows that move keep theirs; a changed row is measured again.
    static constexpr double kNotMeasured = -1;
    std::vector<double> rowHeights_;
    bool isFetchedLastMessage_ = false;
    std::atomic<int32_t> pullRequestCount_{0};
    CVXEventSubscriptions events_;
    platform::foundation::ObserverSet observers_;
    std::vector<std::weak_ptr<platform::uikit::ProgressOverlay>> overlays_;
    bool placingCall_ = false;
};
