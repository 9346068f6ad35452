// The message road's protocols (channel, delegate, interceptor) and the base
// channel that keeps the delegates and a serial queue "queue.message.channel".
// Delegates are held weakly and called asynchronously on the queue they were
// added with; messages are shared with every delegate and interceptor.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/CVXDispatch.h"
#include "core/CVXMessage.h"

class CVXMessageChannel;
using CVXMessagePtr = std::shared_ptr<CVXMessage>;

// What a channel tells those who listen. Every method has an empty default.
class CVXMessageChannelDelegate {
public:
    virtual ~CVXMessageChannelDelegate() = default;
    virtual void messageChannelDidRecevieMessage(const std::shared_ptr<CVXMessageChannel>&,
                                                 const CVXMessagePtr&) {}
    virtual void messageChannelDidSendMessage(const std::shared_ptr<CVXMessageChannel>&,
                                              const CVXMessagePtr&) {}
    virtual void messageChannelDidFailToSendMessage(const std::shared_ptr<CVXMessageChannel>&,
                                                    const CVXMessagePtr&,
                                                    const std::string& /*error*/) {}
};

// A filter on the message road. Either method may change the message and
// clear the flag to stop it; the empty defaults let everything pass.
class CVXMessageInterceptor {
public:
    virtual ~CVXMessageInterceptor() = default;
    virtual void interceptSentMessage(const CVXMessagePtr&, bool& /*continueSend*/) {}
    virtual void interceptRecivedMessage(const CVXMessagePtr&, bool& /*continueRecived*/) {}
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
    // (at once for one registered on the channel queue when already on it).
    void notifyReceived(const std::shared_ptr<CVXMessageChannel>& channel,
                        const CVXMessagePtr& message);
    void notifySent(const std::shared_ptr<CVXMessageChannel>& channel,
                    const CVXMessagePtr& message);
    void notifyFailed(const std::shared_ptr<CVXMessageChannel>& channel,
                      const CVXMessagePtr& message, const std::string& error);

private:
    struct Entry {
        std::weak_ptr<CVXMessageChannelDelegate> delegate;
        const CVXMessageChannelDelegate* raw;
        CVXQueue queue;
    };
    template <class F>
    void notify(F call);

    const void* channelQueueTag_ = &channelQueueTag_;
    CVXQueue channelQueue_;
    std::vector<Entry> delegates_;  // channel queue only
};
