/*
 * Puts a chain of interceptors around another message channel. Sending runs the chain and then
 * hands the message to the inner channel; received messages come back through the delegate
 * methods, run the chain again and go to this channel's delegates. Reports of sent and failed
 * messages skip the chain.
 */
#include "channels/request/CVXInterceptedMessageChannel.h"

#include <algorithm>

std::shared_ptr<CVXInterceptedMessageChannel> CVXInterceptedMessageChannel::create(
    std::shared_ptr<CVXMessageChannel> inner) {
    auto channel = std::make_shared<CVXInterceptedMessageChannel>(Token{}, std::move(inner));
    if (channel->inner_) {
        // Registration happens here and not in the constructor because it needs a shared pointer
        // to the finished object, which does not exist while the constructor runs.
        channel->inner_->addDelegate(channel, channel->channelQueue());
    }
    return channel;
}

CVXInterceptedMessageChannel::CVXInterceptedMessageChannel(Token,
                                                           std::shared_ptr<CVXMessageChannel> inner)
    : CVXAbstractMessageChannel(dynamic_cast<const CVXAbstractMessageChannel*>(inner.get())),
      inner_(std::move(inner)) {}

CVXInterceptedMessageChannel::~CVXInterceptedMessageChannel() {
    if (inner_) {
        // The object's shared owners are gone by now, so a plain pointer identifies the delegate.
        // The cast selects the delegate base, whose address can differ from that of the whole
        // object.
        inner_->removeDelegate(static_cast<CVXMessageChannelDelegate*>(this));
    }
}

void CVXInterceptedMessageChannel::installInterceptor(
    std::shared_ptr<CVXMessageInterceptor> interceptor) {
    if (!interceptor) {
        return;
    }
    interceptors_.change([&](Interceptors& list) { list.push_back(std::move(interceptor)); });
}

void CVXInterceptedMessageChannel::uninstallInterceptor(
    const std::shared_ptr<CVXMessageInterceptor>& interceptor) {
    if (!interceptor) {
        return;
    }
    interceptors_.change([&](Interceptors& list) { std::erase(list, interceptor); });
}

void CVXInterceptedMessageChannel::uninstallAllInterceptors() {
    interceptors_.change([](Interceptors& list) { list.clear(); });
}

void CVXInterceptedMessageChannel::sendMessage(const CVXMessagePtr& message) {
    bool continueSend = true;
    // The loop runs over the list as it was when the message came in, so an interceptor may
    // install or uninstall during the call; the change counts from the next message.
    for (const auto& interceptor : *interceptors_.current()) {
        interceptor->interceptSentMessage(message, continueSend);
        if (!continueSend) {
            return;
        }
    }
    if (inner_) {
        inner_->sendMessage(message);
    }
}

void CVXInterceptedMessageChannel::messageChannelDidRecevieMessage(
    const std::shared_ptr<CVXMessageChannel>& channel, const CVXSharedMessagePtr& message) {
    // This entry point has no hold to pass on, so it supplies an empty one and shares the
    // interception path below.
    messageChannelDidReceiveMessageHeld(channel, message, {});
}

void CVXInterceptedMessageChannel::messageChannelDidReceiveMessageHeld(
    const std::shared_ptr<CVXMessageChannel>& channel, const CVXSharedMessagePtr& message,
    const CVXHandledHold& hold) {
    bool continueRecived = true;
    for (const auto& interceptor : *interceptors_.current()) {
        interceptor->interceptRecivedMessage(message, continueRecived);
        if (!continueRecived) {
            return;
        }
    }
    notifyReceived(channel, message, hold);
}

void CVXInterceptedMessageChannel::messageChannelDidSendMessage(
    const std::shared_ptr<CVXMessageChannel>& channel, const CVXSharedMessagePtr& message) {
    notifySent(channel, message);
}

void CVXInterceptedMessageChannel::messageChannelDidFailToSendMessage(
    const std::shared_ptr<CVXMessageChannel>& channel, const CVXSharedMessagePtr& message,
    const std::string& error) {
    notifyFailed(channel, message, error);
}
