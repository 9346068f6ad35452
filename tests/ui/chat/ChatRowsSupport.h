// What the chat row tests share: messages as the archiver and the history
// hand them over, a delegate that records what the cells send, and a table
// fed through the row factory, shown in a window with a screen on top.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/CVXCache.h"
#include "core/CVXDescriptor.h"
#include "core/CVXMessage.h"
#include "messaging/CVXMessageHistor.h"
#include "platform/uikit/Harness.h"
#include "platform/uikit/MenuController.h"
#include "tests/support/TestSupport.h"
#include "ui/chat/CVXChatMessageCell.h"
#include "ui/chat/CVXMessageCellManager.h"

namespace chatrows {

// A chat message as the archiver hands it over: from a passenger, or from a
// member of a group, or sent by the passenger (outgoing).
inline std::shared_ptr<CVXChatMessage> chatMessage(const std::string& id,
                                                   std::shared_ptr<CVXMessageContent> content,
                                                   bool outgoing, bool group = false,
                                                   CVXFourCC status = 0) {
    auto message = std::make_shared<CVXChatMessage>();
    message->setIdentifier(id);
    message->setPeer(group ? "cruisers@group.ship.local" : "lina0001@ship.local");
    message->setStatus(status);
    message->setContent(std::move(content));
    message->setIsGroupMessage(group);
    if (group) {
        message->setProperty("memberPeer", "wang0002@ship.local");
    }
    if (outgoing) {
        message->setProperty("isOutgoing", true);
    }
    return message;
}

inline std::shared_ptr<CVXChatMessage> textMessage(const std::string& id, const std::string& body,
                                                   bool outgoing, bool group = false,
                                                   CVXFourCC status = 0) {
    auto content = std::make_shared<CVXTextContent>();
    content->setBody(body);
    return chatMessage(id, content, outgoing, group, status);
}

inline std::shared_ptr<CVXChatMessage> articleMessage(const std::string& id,
                                                      const std::string& imageUrl) {
    auto message = std::make_shared<CVXChatMessage>();
    message->setIdentifier(id);
    message->setPeer("news@ship.local");
    message->setIsPublicMessage(true);
    auto content = std::make_shared<CVXArticleContent>();
    content->setTitle("今晚甲板上的星空音乐会");
    content->setImageUrl(imageUrl);
    content->setDetailUrl("http://127.0.0.1/h5/article/7");
    message->setContent(content);
    return message;
}

inline std::shared_ptr<CVXNotificationMessage> timeRow(CVXValue::Date date) {
    auto notice = CVXNotificationMessage::notificationForType(kCVXNotificationTime);
    notice->setProperty("messageTime", date);
    return notice;
}

// Records every call; answers only the operations it is told to.
struct RecordingDelegate : CVXMessageCellDelegate {
    std::set<std::string, std::less<>> answered;
    std::vector<std::string> avatars, articles;
    std::vector<std::shared_ptr<CVXMessage>> resent, played;

    bool answers(std::string_view operation) const override {
        return answered.find(operation) != answered.end();
    }
    void messageCellDidClickAvatarForUserIdentifier(UITableViewCell&,
                                                    const std::string& identifier) override {
        avatars.push_back(identifier);
    }
    void messageCellDidClickArticleWithUrl(UITableViewCell&, const std::string& url) override {
        articles.push_back(url);
    }
    void CVXResendAction(const std::shared_ptr<CVXMessage>& message) override {
        resent.push_back(message);
    }
    // Run after a play is recorded (the chat screen reloads the row then).
    std::function<void()> onPlay;
    void CVXPlayAction(const std::shared_ptr<CVXMessage>& message) override {
        played.push_back(message);
        if (onPlay) {
            onPlay();
        }
    }
};

// The table as the chat screen feeds it: heights and cells from the factory,
// each cell that keeps a delegate given the recording one.
struct ChatFeed : UITableViewDataSource, UITableViewDelegate {
    std::vector<std::shared_ptr<CVXMessage>> messages;
    std::shared_ptr<CVXMessageCellManager> manager;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();

    int tableViewNumberOfRowsInSection(UITableView&, int) override {
        return static_cast<int>(messages.size());
    }
    double tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath& ip) override {
        return manager->cellHeightForMessage(*messages[static_cast<size_t>(ip.row)]);
    }
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
        UITableView&, const NSIndexPath& ip) override {
        auto cell = manager->cellForMessage(messages[static_cast<size_t>(ip.row)], ip);
        if (auto* messageCell = dynamic_cast<CVXMessageCell*>(cell.get());
            messageCell && messageCell->answersSetDelegate()) {
            messageCell->setDelegate(delegate);
        }
        return cell ? cell : std::make_shared<UITableViewCell>();
    }
};

// Names and the default avatar for passengers, as the users module gives
// them; a test may name some passengers itself.
struct PassengerNames : CVXDescriptorProvider {
    std::map<std::string, std::string> names;
    std::optional<std::string> nameForIdentifier(const std::string& identifier) override {
        if (auto named = names.find(identifier); named != names.end()) {
            return named->second;
        }
        if (identifier.rfind("wang0002", 0) == 0) {
            return "王小明";
        }
        return identifier.substr(0, identifier.find('@'));
    }
    CVXImageRef avatarForIdentifier(const std::string&) override { return nullptr; }
    CVXImageRef defaultAvatar() override { return CVXBundleImage("user_avatar_default"); }
};

// A chat table in a 320 x 568 window on a virtual clock, fed through the row
// factory as the chat screen feeds it.
struct ChatTable : ::testing::Test {
    testsupport::ScopedVirtualClock clock;
    std::shared_ptr<UIWindow> window = UIWindow::create({0, 0, 320, 568});
    platform::uikit::Harness harness{window};
    std::shared_ptr<UIViewController> screen = std::make_shared<UIViewController>();
    std::shared_ptr<UITableView> table;
    std::shared_ptr<ChatFeed> feed = std::make_shared<ChatFeed>();
    std::shared_ptr<PassengerNames> names = std::make_shared<PassengerNames>();

    ChatTable() {
        CVXDescriptorFacade::facade()->registerProvider(names, kCVXTargetTypeUser);
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        table = UITableView::create(screen->view()->bounds());
        table->setSeparatorStyle(UITableViewCellSeparatorStyle::None);
        auto background = UIImageView::create(table->bounds());
        background->setImage(UIImage::named("background"));
        table->setBackgroundView(background);
        screen->view()->addSubview(table);
        feed->manager = CVXMessageCellManager::managerForTableView(table);
        table->setDataSource(feed);
        table->setDelegate(feed);
    }
    ~ChatTable() override {
        if (auto* first = UIResponder::firstResponder()) {
            first->resignFirstResponder();
        }
        // The test's names go with it: later tests in the process see none.
        CVXDescriptorFacade::facade()->removeAllProviders();
        CVXCache::defaultCache().removeAllObjects();
    }
    void show(std::vector<std::shared_ptr<CVXMessage>> messages) {
        feed->messages = std::move(messages);
        table->reloadData();
        window->layoutIfNeeded();
    }
    template <class Cell>
    std::shared_ptr<Cell> cellAt(int row) {
        return std::dynamic_pointer_cast<Cell>(table->cellForRowAtIndexPath({0, row}));
    }
    // The menu a long press on the row's bubble shows.
    std::vector<std::string> longPressMenu(CVXChatMessageCell& cell) {
        harness.longPress(*cell.foreGroundView(), 1.2);
        return UIMenuController::sharedMenuController().visibleTitles();
    }
};

}  // namespace chatrows
