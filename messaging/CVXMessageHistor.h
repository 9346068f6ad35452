#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/CVXDataStorager.h"
#include "core/CVXDispatch.h"
#include "core/CVXEventBus.h"
#include "core/CVXInteractionTarget.h"
#include "core/CVXMessage.h"

class CVXMessageHistor;
class CVXManagerProvider;

// A time separator: a notification of this type whose only content is
// "messageTime", the time of the message after it. Never stored.
inline constexpr CVXFourCC kCVXNotificationTime = CVXMakeFourCC("time");

using CVXHistoryRows = std::vector<std::shared_ptr<CVXMessage>>;

// What the chat screen hears of its history, on the main queue, each time
// with a copy of all rows.
class CVXMessageHistorDelegate {
public:
    virtual ~CVXMessageHistorDelegate() = default;
    // `count` rows were appended: the message, and a separator before it.
    virtual void messageHistorDidAddHistories(CVXMessageHistor&, const CVXHistoryRows&,
                                              int64_t /*count*/) {}
    // The message at `index` went; `deleteTime`: its separator went too.
    virtual void messageHistorDidDeleteHistories(CVXMessageHistor&, const CVXHistoryRows&,
                                                 int64_t /*index*/, bool /*deleteTime*/) {}
    virtual void messageHistorDidUpdateHistories(CVXMessageHistor&, const CVXHistoryRows&,
                                                 int64_t /*index*/) {}
};

// The rows one conversation's chat shows: its stored messages oldest first,
// read a page at a time from the newest, with a time separator before every
// message more than two minutes after the one before it and before the
// oldest of each page; kept in step with the archiver's events while active.
// Pages continue from the last message shown (its time, then identifier), so
// messages stored or removed meanwhile neither repeat nor skip a row. Rows
// change only on the history's own queue.
class CVXMessageHistor : public CVXEventSubscriber,
                         public std::enable_shared_from_this<CVXMessageHistor> {
    struct Token {};

public:
    // `provider` tells public accounts from passengers when mapping a
    // message to its conversation; without it a peer maps to a passenger.
    static std::shared_ptr<CVXMessageHistor> create(
        std::shared_ptr<CVXDataStorager> storager, CVXInteractionTarget target,
        std::weak_ptr<CVXManagerProvider> provider = {},
        std::shared_ptr<CVXEventBus> bus = CVXEventBus::sharedInstance());
    CVXMessageHistor(Token, std::shared_ptr<CVXDataStorager> storager, CVXInteractionTarget target,
                     std::weak_ptr<CVXManagerProvider> provider, std::shared_ptr<CVXEventBus> bus);

    // Reads the newest page and follows the archiver's events.
    void activate();
    // Drops the rows and the place in the store, and stops following.
    void deactivate();

    void receivedEvent(const std::string& event, const CVXValue& argument) override;

    void setDelegate(std::weak_ptr<CVXMessageHistorDelegate> delegate);
    CVXHistoryRows histories();
    // The first `count` rows (the oldest loaded), or all of them when fewer.
    CVXHistoryRows firstHistories(size_t count);
    // Puts the next older page in front; returns the rows added.
    int64_t fetchNextHistoriesWithCount(int64_t count);
    // Removes every stored message of the target; the rows stay.
    void removeHistories();

    static constexpr int64_t kFirstPageCount = 30;

private:
    void p_fillMessagesToHistory(const std::vector<std::shared_ptr<CVXMessage>>& page);
    void p_addMessageToHistory(const std::shared_ptr<CVXMessage>& message);
    void p_deleteMessageFromHistory(const std::shared_ptr<CVXMessage>& message);
    void p_updateMessageForHistory(const std::shared_ptr<CVXMessage>& message);
    static std::shared_ptr<CVXMessage> p_timeNotificationWithDate(CVXValue::Date date);
    std::optional<size_t> p_indexOfMessage(const std::string& identifier) const;
    template <class F>
    void p_tellDelegate(F call);

    CVXInteractionTarget target;
    std::shared_ptr<CVXDataStorager> storager;
    std::weak_ptr<CVXManagerProvider> provider_;
    std::shared_ptr<CVXEventBus> bus_;
    const void* queueTag = &queueTag;
    CVXQueue historQueue;

    // historQueue only.
    bool active_ = false;
    std::optional<CVXPageCursor> pageCursor_;
    CVXHistoryRows historyMessages;
    std::unordered_set<std::string> shownIdentifiers_;

    std::mutex delegateMutex_;
    std::weak_ptr<CVXMessageHistorDelegate> delegate_;
};
