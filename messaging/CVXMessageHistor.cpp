/*
 * Keeps the rows of one conversation, oldest first with time separators between them, and tells a
 * delegate on the main queue how they change. Pages are read from the store backwards from a
 * cursor and put in front, while bus events for the same conversation append, replace or delete
 * single rows. The rows, the set of shown identifiers and the cursor belong together and to
 * historQueue, where they are changed in step. A history loads its first page and starts to follow
 * events with activate, and gives up both with deactivate.
 */
#include "messaging/CVXMessageHistor.h"

#include <algorithm>
#include <chrono>

#include "core/CVXEvents.h"
#include "core/CVXInteractionTargetMapper.h"
#include "core/CVXModuleProtocols.h"
#include "platform/dispatch/Queue.h"

namespace {

// More than two minutes after the message before it (exactly 120 s is not).
bool needsSeparator(std::optional<CVXValue::Date> before, std::optional<CVXValue::Date> time) {
    if (!before) {
        return true;  // nothing before it: compared with the distant past
    }
    // 150 s are 2.5 minutes and get a separator, 120 s are 2.0 and do not. A message dated before
    // its predecessor gives a negative number and gets none either.
    auto seconds = std::chrono::duration<double>(time.value_or(CVXValue::Date{}) - *before).count();
    return seconds / 60.0 > 2.0;
}

bool isSeparator(const std::shared_ptr<CVXMessage>& row) {
    // The class alone does not settle it: member notices have the same class but are stored
    // messages, and rows of their own.
    auto notice = std::dynamic_pointer_cast<CVXNotificationMessage>(row);
    return notice && notice->notificationType() == kCVXNotificationTime;
}

}  // namespace

std::shared_ptr<CVXMessageHistor> CVXMessageHistor::create(
    std::shared_ptr<CVXDataStorager> storager, CVXInteractionTarget target,
    std::weak_ptr<CVXManagerProvider> provider, std::shared_ptr<CVXEventBus> bus) {
    return std::make_shared<CVXMessageHistor>(Token{}, std::move(storager), std::move(target),
                                              std::move(provider), std::move(bus));
}

CVXMessageHistor::CVXMessageHistor(Token, std::shared_ptr<CVXDataStorager> storager,
                                   CVXInteractionTarget target,
                                   std::weak_ptr<CVXManagerProvider> provider,
                                   std::shared_ptr<CVXEventBus> bus)
    : target(std::move(target)),
      storager(std::move(storager)),
      provider_(std::move(provider)),
      bus_(std::move(bus)),
      historQueue(CVXCreateTaggedQueue("queue.message.histor", queueTag)) {
    historyMessages.reserve(kFirstPageCount);
}

void CVXMessageHistor::activate() {
    // Set before the subscription, because the work of an event does nothing while active_ is
    // false.
    dispatchSyncOnQueue(historQueue, queueTag, [this] { active_ = true; });
    fetchNextHistoriesWithCount(kFirstPageCount);
    auto self = shared_from_this();
    for (const char* event : {CVXEvent::MsgArchived, CVXEvent::MsgDeleted, CVXEvent::MsgUpdated}) {
        bus_->subscribeEvent(event, self);
    }
}

void CVXMessageHistor::deactivate() {
    // Work of events already queued finds the history inactive and does
    // nothing; the rows are emptied on the queue that owns them.
    dispatchSyncOnQueue(historQueue, queueTag, [this] {
        active_ = false;
        historyMessages.clear();
        shownIdentifiers_.clear();
        // With the cursor gone as well, a later activate begins at the newest page again.
        pageCursor_.reset();
    });
    bus_->unsubscribe(this);
}

void CVXMessageHistor::receivedEvent(const std::string& event, const CVXValue& argument) {
    auto message = argument["message"].object<CVXMessage>();
    if (!message) {
        return;
    }
    auto provider = provider_.lock();
    // Worked out before anything is queued, so messages of other conversations put no work on
    // historQueue.
    auto messageTarget = CVXInteractionTargetMapper::targetFromMessage(message, provider.get());
    if (!messageTarget || !(*messageTarget == target)) {
        return;
    }
    std::weak_ptr<CVXMessageHistor> weakSelf = weak_from_this();
    historQueue->async([weakSelf, event, message] {
        auto self = weakSelf.lock();
        if (!self || !self->active_) {
            return;
        }
        if (event == CVXEvent::MsgArchived) {
            self->p_addMessageToHistory(message);
        } else if (event == CVXEvent::MsgDeleted) {
            self->p_deleteMessageFromHistory(message);
        } else if (event == CVXEvent::MsgUpdated) {
            self->p_updateMessageForHistory(message);
        }
    });
}

void CVXMessageHistor::setDelegate(std::weak_ptr<CVXMessageHistorDelegate> delegate) {
    // The delegate has a lock of its own because it is set on the caller's thread and read on
    // historQueue.
    std::lock_guard lock(delegateMutex_);
    delegate_ = std::move(delegate);
}

CVXHistoryRows CVXMessageHistor::histories() {
    CVXHistoryRows copy;
    // The list is copied but its messages are shared: later changes to the rows do not reach the
    // caller, changes to a message object do.
    dispatchSyncOnQueue(historQueue, queueTag, [&] { copy = historyMessages; });
    return copy;
}

CVXHistoryRows CVXMessageHistor::firstHistories(size_t count) {
    CVXHistoryRows first;
    dispatchSyncOnQueue(historQueue, queueTag, [&] {
        // A count above the size is cut down: 50 asked of 20 rows gives 20. They are taken from
        // the front, so they are the oldest loaded rows, separators included.
        auto end = historyMessages.begin() +
                   static_cast<std::ptrdiff_t>(std::min(count, historyMessages.size()));
        first.assign(historyMessages.begin(), end);
    });
    return first;
}

// Reads up to count older messages and returns how many rows were added in front, separators
// included: three messages with two separators give 5. The result is 0 for an empty page, for a
// count of zero or less, and for a page whose messages are all shown already.
int64_t CVXMessageHistor::fetchNextHistoriesWithCount(int64_t count) {
    int64_t added = 0;
    dispatchSyncOnQueue(historQueue, queueTag, [&] {
        if (!storager || !target.identifier() || count <= 0) {
            return;
        }
        CVXStatusInfo error;
        CVXValue::List records =
            storager->objectsForType(kCVXRecordTypeMessage, "peer", CVXValue(*target.identifier()),
                                     "timestamp", false, pageCursor_, count, error);
        std::vector<std::shared_ptr<CVXMessage>> page;
        page.reserve(records.size());
        for (const auto& record : records) {
            if (auto message = record.object<CVXMessage>()) {
                page.push_back(std::move(message));
            }
        }
        if (page.empty()) {
            return;
        }
        const auto& oldest = page.back();
        // Taken before the shown messages are removed, so a page that adds no rows still moves the
        // cursor and the next call goes on behind it. The identifier tells apart messages of the
        // same time.
        pageCursor_ = CVXPageCursor{oldest->time() ? CVXValue(*oldest->time()) : CVXValue(),
                                    oldest->identifier()};
        // A message an event already appended is not shown twice.
        std::erase_if(page, [this](const std::shared_ptr<CVXMessage>& m) {
            return shownIdentifiers_.count(m->identifier()) > 0;
        });
        size_t before = historyMessages.size();
        p_fillMessagesToHistory(page);
        added = static_cast<int64_t>(historyMessages.size() - before);
    });
    return added;
}

// Works on the store alone: the loaded rows and the cursor stay as they are, and no event is
// published from here.
void CVXMessageHistor::removeHistories() {
    dispatchSyncOnQueue(historQueue, queueTag, [this] {
        if (storager && target.identifier()) {
            CVXLogIfNotStored(storager->removeObjectsForType(kCVXRecordTypeMessage, "peer",
                                                             CVXValue(*target.identifier())),
                              "the removal of a conversation's messages");
        }
    });
}

void CVXMessageHistor::p_fillMessagesToHistory(
    const std::vector<std::shared_ptr<CVXMessage>>& page) {
    if (!CVX_ASSERT_ON_QUEUE(queueTag)) {
        return;
    }
    // The page comes newest first; the rows are built oldest first and put
    // in front of the rows in one move.
    CVXHistoryRows front;
    // Each message brings at most one separator, hence twice the page.
    front.reserve(page.size() * 2);
    for (size_t i = page.size(); i-- > 0;) {
        // The oldest message of a page has nothing before it and so gets a separator. Messages of
        // 10:05, 10:01 and 10:00, in the page's order, become separator, 10:00, 10:01, separator,
        // 10:05.
        std::optional<CVXValue::Date> before =
            i + 1 < page.size() ? page[i + 1]->time() : std::nullopt;
        if (needsSeparator(before, page[i]->time())) {
            front.push_back(p_timeNotificationWithDate(page[i]->time().value_or(CVXValue::Date{})));
        }
        front.push_back(page[i]);
        shownIdentifiers_.insert(page[i]->identifier());
    }
    historyMessages.insert(historyMessages.begin(), front.begin(), front.end());
}

void CVXMessageHistor::p_addMessageToHistory(const std::shared_ptr<CVXMessage>& message) {
    if (!CVX_ASSERT_ON_QUEUE(queueTag)) {
        return;
    }
    // Stored again under the same identifier: it takes its old row's place.
    if (p_indexOfMessage(message->identifier())) {
        p_updateMessageForHistory(message);
        return;
    }
    // The last row is a message and never a separator: a separator is added just ahead of its
    // message, and a deletion at the end takes it along. Its time can therefore be compared
    // directly.
    std::optional<CVXValue::Date> before =
        historyMessages.empty() ? std::nullopt : historyMessages.back()->time();
    int64_t count = 1;
    if (needsSeparator(before, message->time())) {
        historyMessages.push_back(
            p_timeNotificationWithDate(message->time().value_or(CVXValue::Date{})));
        count = 2;
    }
    historyMessages.push_back(message);
    shownIdentifiers_.insert(message->identifier());
    if (!pageCursor_) {
        // The store held nothing older when the page was read: older pages
        // start before this message.
        pageCursor_ = CVXPageCursor{message->time() ? CVXValue(*message->time()) : CVXValue(),
                                    message->identifier()};
    }
    p_tellDelegate(
        [count](CVXMessageHistorDelegate& d, CVXMessageHistor& h, const CVXHistoryRows& rows) {
            d.messageHistorDidAddHistories(h, rows, count);
        });
}

void CVXMessageHistor::p_deleteMessageFromHistory(const std::shared_ptr<CVXMessage>& message) {
    if (!CVX_ASSERT_ON_QUEUE(queueTag)) {
        return;
    }
    auto found = p_indexOfMessage(message->identifier());
    if (!found) {
        return;
    }
    size_t i = *found;
    historyMessages.erase(historyMessages.begin() + static_cast<ptrdiff_t>(i));
    shownIdentifiers_.erase(message->identifier());
    bool deleteTime = false;
    // After the erase, i is the row that followed the message. The separator before it goes only
    // if no message is left under it. From separator, m1, separator, m2, deleting m1 leaves two
    // separators in a row and removes row 0; deleting m2 leaves a separator at the end and removes
    // row 2.
    if (i > 0 && isSeparator(historyMessages[i - 1]) &&
        (i == historyMessages.size() || isSeparator(historyMessages[i]))) {
        historyMessages.erase(historyMessages.begin() + static_cast<ptrdiff_t>(i - 1));
        deleteTime = true;
    }
    // This is the message's place before the deletion. With deleteTime set, the row at index - 1
    // is gone too, and the rows handed over already lack both.
    auto index = static_cast<int64_t>(i);
    p_tellDelegate([index, deleteTime](CVXMessageHistorDelegate& d, CVXMessageHistor& h,
                                       const CVXHistoryRows& rows) {
        d.messageHistorDidDeleteHistories(h, rows, index, deleteTime);
    });
}

void CVXMessageHistor::p_updateMessageForHistory(const std::shared_ptr<CVXMessage>& message) {
    if (!CVX_ASSERT_ON_QUEUE(queueTag)) {
        return;
    }
    // A message outside the loaded rows is passed over; its page brings the stored version later.
    auto found = p_indexOfMessage(message->identifier());
    if (!found) {
        return;
    }
    // Replaced in place: the order and the separators are not worked out again.
    historyMessages[*found] = message;
    auto index = static_cast<int64_t>(*found);
    p_tellDelegate(
        [index](CVXMessageHistorDelegate& d, CVXMessageHistor& h, const CVXHistoryRows& rows) {
            d.messageHistorDidUpdateHistories(h, rows, index);
        });
}

std::shared_ptr<CVXMessage> CVXMessageHistor::p_timeNotificationWithDate(CVXValue::Date date) {
    auto separator = CVXNotificationMessage::notificationForType(kCVXNotificationTime);
    separator->setProperty("messageTime", date);
    return separator;
}

std::optional<size_t> CVXMessageHistor::p_indexOfMessage(const std::string& identifier) const {
    // The set answers for messages that are not shown without a walk through the rows, which works
    // only if every change of the rows updates it.
    if (identifier.empty() || !shownIdentifiers_.count(identifier)) {
        return std::nullopt;
    }
    for (size_t i = historyMessages.size(); i-- > 0;) {
        if (!isSeparator(historyMessages[i]) && historyMessages[i]->identifier() == identifier) {
            return i;
        }
    }
    return std::nullopt;
}

template <class F>
void CVXMessageHistor::p_tellDelegate(F call) {
    // Only the copy of the pointer is made under the lock; the delegate is called later without it
    // and may call setDelegate itself.
    std::weak_ptr<CVXMessageHistorDelegate> delegate;
    {
        std::lock_guard lock(delegateMutex_);
        delegate = delegate_;
    }
    if (delegate.expired()) {
        return;
    }
    std::weak_ptr<CVXMessageHistor> weakSelf = weak_from_this();
    // The rows are copied here, still on historQueue, so the delegate gets them as they were right
    // after this change, even if more changes follow before the main queue runs the block. The
    // weak pointers let both sides go away in the meantime.
    platform::dispatch::mainQueue()->async([delegate, weakSelf, call, rows = historyMessages] {
        auto d = delegate.lock();
        auto self = weakSelf.lock();
        if (d && self) {
            call(*d, *self, rows);
        }
    });
}
