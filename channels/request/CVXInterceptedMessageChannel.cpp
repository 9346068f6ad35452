#include "channels/request/CVXInterceptedMessageChannel.h"

#include <algorithm>

std::shared_ptr<CVXInterceptedMessageChannel> CVXInterceptedMessageChannel::create(
    std::shared_ptr<CVXMessageChannel> inner) {
    auto channel = std::make_shared<CVXInterceptedMessageChannel>(Token{}, std::move(inner));
    if (channel->inner_) {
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
        inner_->removeDelegate(static_cast<CVXMessageChannelDelegate*>(this));
    }
}

void CVXInterceptedMessageChannel::installInterceptor(
    std::shared_ptr<CVXMessageInterceptor> interceptor) {
    if (!interceptor) {
        return;
    }
    std::lock_guard lock(mutex_);
    auto next = std::make_shared<Interceptors>(*interceptors_);
    next->push_back(std::move(interceptor));
    interceptors_ = std::move(next);
}

void CVXInterceptedMessageChannel::uninstallInterceptor(
    const std::shared_ptr<CVXMessageInterceptor>& interceptor) {
    if (!interceptor) {
        return;
    }
    std::lock_guard lock(mutex_);
    auto next = std::make_shared<Interceptors>(*interceptors_);
    std::erase(*next, interceptor);
    interceptors_ = std::move(next);
}

void CVXInterceptedMessageChannel::uninstallAllInterceptors() {
    std::lock_guard lock(mutex_);
    interceptors_ = std::make_shared<const Interceptors>();
}

std::shared_ptr<const CVXInterceptedMessageChannel::Interceptors>
CVXInterceptedMessageChannel::interceptors() const {
    std::lock_guard lock(mutex_);
    return interceptors_;
}

void CVXInterceptedMessageChannel::sendMessage(const CVXMessagePtr& message) {
    bool continueSend = true;
    for (const auto& interceptor : *interceptors()) {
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
    bool continueRecived = true;
    for (const auto& interceptor : *interceptors()) {
        interceptor->interceptRecivedMessage(message, continueRecived);
        if (!continueRecived) {
            return;
        }
    }
    notifyReceived(channel, message);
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
