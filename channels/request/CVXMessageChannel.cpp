#include "channels/request/CVXMessageChannel.h"

#include <algorithm>

CVXAbstractMessageChannel::CVXAbstractMessageChannel()
    : channelQueue_(CVXCreateTaggedQueue("queue.message.channel", channelQueueTag_)) {}

CVXAbstractMessageChannel::CVXAbstractMessageChannel(const CVXAbstractMessageChannel* queueOf) {
    if (queueOf) {
        channelQueueTag_ = queueOf->channelQueueTag_;
        channelQueue_ = queueOf->channelQueue_;
    } else {
        channelQueue_ = CVXCreateTaggedQueue("queue.message.channel", channelQueueTag_);
    }
}

void CVXAbstractMessageChannel::addDelegate(
    const std::shared_ptr<CVXMessageChannelDelegate>& delegate, CVXQueue delegateQueue) {
    if (!delegate || !delegateQueue) {
        return;
    }
    dispatchSyncOnQueue(channelQueue_, channelQueueTag_, [&] {
        delegates_.push_back({delegate, delegate.get(), std::move(delegateQueue)});
    });
}

void CVXAbstractMessageChannel::removeDelegate(const CVXMessageChannelDelegate* delegate,
                                               const CVXQueue& delegateQueue) {
    dispatchSyncOnQueue(channelQueue_, channelQueueTag_, [&] {
        std::erase_if(delegates_, [&](const Entry& e) {
            return e.raw == delegate && e.queue == delegateQueue;
        });
    });
}

void CVXAbstractMessageChannel::removeDelegate(const CVXMessageChannelDelegate* delegate) {
    dispatchSyncOnQueue(channelQueue_, channelQueueTag_, [&] {
        std::erase_if(delegates_, [&](const Entry& e) { return e.raw == delegate; });
    });
}

void CVXAbstractMessageChannel::removeAllDelegates() {
    dispatchSyncOnQueue(channelQueue_, channelQueueTag_, [&] { delegates_.clear(); });
}

template <class F>
void CVXAbstractMessageChannel::notify(F call, std::optional<CVXFourCC> receivedType) {
    std::vector<Entry> live;
    dispatchSyncOnQueue(channelQueue_, channelQueueTag_, [&] {
        std::erase_if(delegates_, [](const Entry& e) { return e.delegate.expired(); });
        live = delegates_;
    });
    bool onChannelQueue = isOnChannelQueue();
    for (auto& entry : live) {
        auto d = entry.delegate.lock();
        if (d && receivedType && !d->wantsReceivedMessagesOfType(*receivedType)) {
            continue;
        }
        if (d) {
            // A hop onto the queue we are on would carry nothing.
            if (onChannelQueue && entry.queue == channelQueue_) {
                call(*d);
            } else {
                entry.queue->async([d, call] { call(*d); });
            }
        }
    }
}

void CVXAbstractMessageChannel::notifyReceived(const std::shared_ptr<CVXMessageChannel>& channel,
                                               const CVXSharedMessagePtr& message) {
    if (!message) {
        return;
    }
    notify(
        [channel, message](CVXMessageChannelDelegate& d) {
            d.messageChannelDidRecevieMessage(channel, message);
        },
        message->type());
}

void CVXAbstractMessageChannel::notifySent(const std::shared_ptr<CVXMessageChannel>& channel,
                                           const CVXSharedMessagePtr& message) {
    notify([channel, message](CVXMessageChannelDelegate& d) {
        d.messageChannelDidSendMessage(channel, message);
    });
}

void CVXAbstractMessageChannel::notifyFailed(const std::shared_ptr<CVXMessageChannel>& channel,
                                             const CVXSharedMessagePtr& message,
                                             const std::string& error) {
    notify([channel, message, error](CVXMessageChannelDelegate& d) {
        d.messageChannelDidFailToSendMessage(channel, message, error);
    });
}
