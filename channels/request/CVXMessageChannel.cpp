/*
 * Keeps the registrations of message delegates and fans each notice out to them. Adding and
 * removing go through the channel queue and are waited for, while a notice works on the list as it
 * stands when the notice begins. The three notify methods each pair a call with a question about
 * whether the delegate wants it, and one shared template asks the question at once and then makes
 * the call on the delegate's queue.
 */
#include "channels/request/CVXMessageChannel.h"

#include <algorithm>

namespace {

// Shared by notifySent and notifyFailed, so one answer covers both kinds of report.
bool wantsSendReports(const CVXMessageChannelDelegate& d) {
    return d.wantsSendReports();
}

}  // namespace

// The tag is the address of the member that holds it, so each channel with its own queue has a
// distinct one. It is declared before the queue and is therefore set by the time the queue is
// created.
CVXAbstractMessageChannel::CVXAbstractMessageChannel()
    : channelQueue_(CVXCreateTaggedQueue("queue.message.channel", channelQueueTag_)) {}

CVXAbstractMessageChannel::CVXAbstractMessageChannel(const CVXAbstractMessageChannel* queueOf) {
    if (queueOf) {
        // Tag and queue must be taken together: isOnChannelQueue looks only at the tag, and a
        // mismatch would make notify choose wrongly between a direct call and a hop.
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
        delegates_.change([&](Entries& entries) {
            // Duplicates are not filtered, so a delegate added twice is told twice. The raw
            // address is kept only for comparison, which lets a delegate be removed even when its
            // weak pointer can no longer be locked.
            entries.push_back({delegate, delegate.get(), std::move(delegateQueue)});
        });
    });
}

void CVXAbstractMessageChannel::removeDelegate(const CVXMessageChannelDelegate* delegate,
                                               const CVXQueue& delegateQueue) {
    dispatchSyncOnQueue(channelQueue_, channelQueueTag_, [&] {
        delegates_.change([&](Entries& entries) {
            std::erase_if(entries, [&](const Entry& e) {
                // Both must match: a delegate registered on queues A and B and removed with A
                // still hears on B. A notice already dispatched to A still arrives.
                return e.raw == delegate && e.queue == delegateQueue;
            });
        });
    });
}

void CVXAbstractMessageChannel::removeDelegate(const CVXMessageChannelDelegate* delegate) {
    dispatchSyncOnQueue(channelQueue_, channelQueueTag_, [&] {
        delegates_.change([&](Entries& entries) {
            std::erase_if(entries, [&](const Entry& e) { return e.raw == delegate; });
        });
    });
}

void CVXAbstractMessageChannel::removeAllDelegates() {
    dispatchSyncOnQueue(channelQueue_, channelQueueTag_,
                        [&] { delegates_.change([](Entries& entries) { entries.clear(); }); });
}

template <class F, class Wants>
void CVXAbstractMessageChannel::notify(F call, Wants wants) {
    const auto entries = delegates_.current();
    bool onChannelQueue = isOnChannelQueue();
    bool expired = false;
    for (const auto& entry : *entries) {
        auto d = entry.delegate.lock();
        if (!d) {
            expired = true;
            continue;
        }
        // Asked on the notifying thread, not on the delegate's queue, so a delegate's answer must
        // not depend on state confined to that queue.
        if (!wants(*d)) {
            continue;
        }
        // A hop onto the queue we are on would carry nothing.
        if (onChannelQueue && entry.queue == channelQueue_) {
            call(*d);
        } else {
            // The block owns the delegate until the call has run, and its own copy of the call
            // with the message and hold inside.
            entry.queue->async([d, call] { call(*d); });
        }
    }
    // Dead entries are only noted during the loop and erased afterwards in one change; testing
    // expired() again also catches delegates that went away meanwhile.
    if (expired) {
        delegates_.change([](Entries& list) {
            std::erase_if(list, [](const Entry& e) { return e.delegate.expired(); });
        });
    }
}

void CVXAbstractMessageChannel::notifyReceived(const std::shared_ptr<CVXMessageChannel>& channel,
                                               const CVXSharedMessagePtr& message,
                                               const CVXHandledHold& hold) {
    // Checked first because the message's type is read below, before any delegate is asked.
    if (!message) {
        return;
    }
    notify(
        [channel, message, hold](CVXMessageChannelDelegate& d) {
            d.messageChannelDidReceiveMessageHeld(channel, message, hold);
        },
        [type = message->type()](const CVXMessageChannelDelegate& d) {
            return d.wantsReceivedMessagesOfType(type);
        });
}

void CVXAbstractMessageChannel::notifySent(const std::shared_ptr<CVXMessageChannel>& channel,
                                           const CVXSharedMessagePtr& message) {
    notify([channel, message](
               CVXMessageChannelDelegate& d) { d.messageChannelDidSendMessage(channel, message); },
           wantsSendReports);
}

void CVXAbstractMessageChannel::notifyFailed(const std::shared_ptr<CVXMessageChannel>& channel,
                                             const CVXSharedMessagePtr& message,
                                             const std::string& error) {
    // The error text is captured by value, since the calls can run after this method has returned.
    notify(
        [channel, message, error](CVXMessageChannelDelegate& d) {
            d.messageChannelDidFailToSendMessage(channel, message, error);
        },
        wantsSendReports);
}
