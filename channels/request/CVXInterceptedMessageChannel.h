// The system's message channel: runs the installed message interceptors on
// every message sent (on the caller's thread) and received (on this channel's
// queue, which is the wrapped channel's when that has one: what the wrapped
// channel reports is passed on without another hop) before passing it on to
// the wrapped channel or to the delegates.
// Made with create(); holds the wrapped channel strongly.
#pragma once

#include "channels/request/CVXMessageChannel.h"
#include "platform/foundation/SharedList.h"

class CVXInterceptedMessageChannel : public CVXAbstractMessageChannel,
                                     public CVXMessageChannelDelegate {
    struct Token {};

public:
    static std::shared_ptr<CVXInterceptedMessageChannel> create(
        std::shared_ptr<CVXMessageChannel> inner);
    CVXInterceptedMessageChannel(Token, std::shared_ptr<CVXMessageChannel> inner);
    ~CVXInterceptedMessageChannel() override;

    // Interceptors run in installation order; one installed twice runs twice.
    void installInterceptor(std::shared_ptr<CVXMessageInterceptor> interceptor);
    // Removes every occurrence.
    void uninstallInterceptor(const std::shared_ptr<CVXMessageInterceptor>& interceptor);
    void uninstallAllInterceptors();

    // Sent on the wrapped channel unless an interceptor stops it; a stopped
    // message is neither sent nor reported.
    void sendMessage(const CVXMessagePtr& message) override;

    // From the wrapped channel, on this channel's queue. Delegates hear the
    // wrapped channel as the channel argument.
    void messageChannelDidRecevieMessage(const std::shared_ptr<CVXMessageChannel>& channel,
                                         const CVXSharedMessagePtr& message) override;
    // A message that passes goes on with its hold; a stopped one lets it go.
    void messageChannelDidReceiveMessageHeld(const std::shared_ptr<CVXMessageChannel>& channel,
                                             const CVXSharedMessagePtr& message,
                                             const CVXHandledHold& hold) override;
    void messageChannelDidSendMessage(const std::shared_ptr<CVXMessageChannel>& channel,
                                      const CVXSharedMessagePtr& message) override;
    void messageChannelDidFailToSendMessage(const std::shared_ptr<CVXMessageChannel>& channel,
                                            const CVXSharedMessagePtr& message,
                                            const std::string& error) override;

private:
    using Interceptors = std::vector<std::shared_ptr<CVXMessageInterceptor>>;

    std::shared_ptr<CVXMessageChannel> inner_;
    // A message passing only takes the current list.
    platform::foundation::SharedList<std::shared_ptr<CVXMessageInterceptor>> interceptors_;
};
