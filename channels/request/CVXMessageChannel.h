// The message road's protocols (channel, delegate, interceptor) and the base
// channel that keeps the delegates and a serial queue "queue.message.channel".
// Delegates are held weakly and called asynchronously on the queue they were
// added with. Interceptors may change a received message while it is still the
// channel's alone; from there on it is shared with every delegate on its own
// queue, read-only: a delegate that wants to annotate it works on a copy.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/CVXDispatch.h"
#include "core/CVXMessage.h"
#include "platform/foundation/SharedList.h"

class CVXMessageChannel;
using CVXMessagePtr = std::shared_ptr<CVXMessage>;
// A message as the channel reports it to its delegates: one object for all of
// them, on their different queues, so none may change it.
using CVXSharedMessagePtr = std::shared_ptr<const CVXMessage>;
// Kept by whoever has yet to make a received message safe (a store that
// saves it later): the channel tells the server that the message is handled,
// and the server stops keeping it for the account, only once every copy has
// gone. Empty when the server keeps nothing.
using CVXHandledHold = std::shared_ptr<const void>;

// What a channel tells those who listen. Every method has an empty default.
class CVXMessageChannelDelegate {
public:
    virtual ~CVXMessageChannelDelegate() = default;
    // Whether received messages of this kind (kCVXMessageType...) concern the
    // delegate; the others never reach it.
    virtual bool wantsReceivedMessagesOfType(CVXFourCC /*messageType*/) const { return true; }
    // Whether sent and failed messages concern the delegate (all of them or
    // none): one with nothing to do on them says no and is spared a block on
    // its queue per message.
    virtual bool wantsSendReports() const { return true; }
    virtual void messageChannelDidRecevieMessage(const std::shared_ptr<CVXMessageChannel>&,
                                                 const CVXSharedMessagePtr&) {}
    // A received message with its hold: a delegate that stores the message
    // after this call returns keeps a copy of the hold until it is saved. By
    // default the message goes to messageChannelDidRecevieMessage and the
    // hold ends when the call returns.
    virtual void messageChannelDidReceiveMessageHeld(
        const std::shared_ptr<CVXMessageChannel>& channel, const CVXSharedMessagePtr& message,
        const CVXHandledHold& /*hold*/) {
        messageChannelDidRecevieMessage(channel, message);
    }
    virtual void messageChannelDidSendMessage(const std::shared_ptr<CVXMessageChannel>&,
                                              const CVXSharedMessagePtr&) {}
    virtual void messageChannelDidFailToSendMessage(const std::shared_ptr<CVXMessageChannel>&,
                                                    const CVXSharedMessagePtr&,
                                                    const std::string& /*error*/) {}
};

// A filter on the message road: either method clears the flag to stop the
// message; the empty defaults let everything pass. A message being sent may
// still be changed; a received one is already shared and is only judged.
class CVXMessageInterceptor {
public:
    virtual ~CVXMessageInterceptor() = default;
    virtual void interceptSentMessage(const CVXMessagePtr&, bool& /*continueSend*/) {}
    virtual void interceptRecivedMessage(const CVXSharedMessagePtr&, bool& /*continueRecived*/) {}
};

class CVXMessageChannel {
public:
    virtual ~CVXMessageChannel() = default;
    virtual void sendMessage(const CVXMessagePtr& message) = 0;
    virtual void addDelegate(const std::shared_ptr<CVXMessageChannelDelegate>& delegate,
                             CVXQueue delegateQueue) = 0;
    // Removes the registration on that queue only.
    virtual void removeDelegate(const CVXMessageChannelDelegate* delegate,
                                const CVXQueue& delegateQueue) = 0;
    // Removes every registration of the delegate.
    virtual void removeDelegate(const CVXMessageChannelDelegate* delegate) = 0;
    virtual void removeAllDelegates() = 0;
};

class CVXAbstractMessageChannel : public CVXMessageChannel,
                                  public std::enable_shared_from_this<CVXAbstractMessageChannel> {
public:
    CVXAbstractMessageChannel();
    CVXAbstractMessageChannel(const CVXAbstractMessageChannel&) = delete;
    CVXAbstractMessageChannel& operator=(const CVXAbstractMessageChannel&) = delete;

    void sendMessage(const CVXMessagePtr&) override {}
    // Registration changes run on the channel queue, waited for.
    void addDelegate(const std::shared_ptr<CVXMessageChannelDelegate>& delegate,
                     CVXQueue delegateQueue) override;
    void removeDelegate(const CVXMessageChannelDelegate* delegate,
                        const CVXQueue& delegateQueue) override;
    void removeDelegate(const CVXMessageChannelDelegate* delegate) override;
    void removeAllDelegates() override;

    const CVXQueue& channelQueue() const { return channelQueue_; }

protected:
    // Runs on the queue of `queueOf` instead of a queue of its own (a channel
    // that only passes on what another channel reports).
    explicit CVXAbstractMessageChannel(const CVXAbstractMessageChannel* queueOf);
    bool isOnChannelQueue() const { return CVXIsOnQueue(channelQueueTag_); }
    const void* channelQueueTag() const { return channelQueueTag_; }
    // Calls every live delegate, in registration order, on its own queue
    // (at once for one registered on the channel queue when already on it);
    // a received message reaches only the delegates that want its kind, a
    // sent or failed one only those that want send reports.
    // The hold goes with the message to each delegate, which may keep it.
    void notifyReceived(const std::shared_ptr<CVXMessageChannel>& channel,
                        const CVXSharedMessagePtr& message, const CVXHandledHold& hold = {});
    void notifySent(const std::shared_ptr<CVXMessageChannel>& channel,
                    const CVXSharedMessagePtr& message);
    void notifyFailed(const std::shared_ptr<CVXMessageChannel>& channel,
                      const CVXSharedMessagePtr& message, const std::string& error);

private:
    struct Entry {
        std::weak_ptr<CVXMessageChannelDelegate> delegate;
        const CVXMessageChannelDelegate* raw;
        CVXQueue queue;
    };
    using Entries = std::vector<Entry>;
    template <class F, class Wants>
    void notify(F call, Wants wants);

    const void* channelQueueTag_ = &channelQueueTag_;
    CVXQueue channelQueue_;
    // Registrations change on the channel queue, gone delegates are dropped
    // wherever a notice finds them; a notice only takes the current list.
    platform::foundation::SharedList<Entry> delegates_;
};
