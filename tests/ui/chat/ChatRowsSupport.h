// What the chat row tests share: messages as the archiver and the history
// hand them over, a delegate that records what the cells send, and a table
// fed through the row factory, shown in a window with a screen on top.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/CVXDescriptor.h"
#include "core/CVXMessage.h"
#include "messaging/CVXMessageHistor.h"
#include "platform/uikit/Harness.h"
#include "ui/chat/CVXMessageCellManager.h"

namespace chatrows {

inline std::shared_ptr<CVXChatMessage> textMessage(const std::string& id, const std::string& body,
                                                   bool outgoing, bool group = false,
                                                   CVXFourCC status = 0) {
    auto message = std::make_shared<CVXChatMessage>();
    message->setIdentifier(id);
    message->setPeer(group ? "cruisers@group.ship.local" : "lina0001@ship.local");
    message->setStatus(status);
    auto content = std::make_shared<CVXTextContent>();
    content->setBody(body);
    message->setContent(content);
    message->setIsGroupMessage(group);
    if (group) {
        message->setProperty("memberPeer", "wang0002@ship.local");
    }
    if (outgoing) {
        message->setProperty("isOutgoing", true);
    }
    return message;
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
    std::vector<std::shared_ptr<CVXMessage>> resent;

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

// Names and the default avatar for passengers, as the users module gives them.
struct PassengerNames : CVXDescriptorProvider {
    std::optional<std::string> nameForIdentifier(const std::string& identifier) override {
        if (identifier.rfind("wang0002", 0) == 0) {
            return "王小明";
        }
        return identifier.substr(0, identifier.find('@'));
    }
    CVXImageRef avatarForIdentifier(const std::string&) override { return nullptr; }
    CVXImageRef defaultAvatar() override { return CVXBundleImage("user_avatar_default"); }
};

}  // namespace chatrows
