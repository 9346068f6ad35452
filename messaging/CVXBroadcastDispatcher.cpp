/*
 * Listens on the message channel from setup to teardown and turns one kind of broadcast, the one
 * whose type is the four characters "spet", into an event on the bus; whatever else arrives is
 * dropped.
 */
#include "messaging/CVXBroadcastDispatcher.h"

#include "core/CVXEvents.h"
#include "core/CVXMessage.h"

CVX_REGISTER_MODULE(CVXBroadcastDispatcher)

CVXBroadcastDispatcher::CVXBroadcastDispatcher(const CVXModuleArgs& args)
    : CVXModule(args), eventBus_(CVXEventBus::sharedInstance()) {}

void CVXBroadcastDispatcher::setupWithContainer(CVXModuleContainer& container) {
    CVXModule::setupWithContainer(container);
    // Without a channel the module stays registered but hears nothing; teardown makes the same
    // check.
    if (auto channel = messageChannel.lock()) {
        channel->addDelegate(shared_from_this(), moduleQueue);
    }
}

void CVXBroadcastDispatcher::teardownWithContainer(CVXModuleContainer& container) {
    if (auto channel = messageChannel.lock()) {
        channel->removeDelegate(this);
    }
    CVXModule::teardownWithContainer(container);
}

void CVXBroadcastDispatcher::messageChannelDidRecevieMessage(
    const std::shared_ptr<CVXMessageChannel>&, const CVXSharedMessagePtr& message) {
    if (!message || message->type() != kCVXMessageTypeBroadcast) {
        return;
    }
    // The cast is unchecked and rests on the type test above, which must stay in front of it.
    const auto& broadcast = static_cast<const CVXBroadcastMessage&>(*message);
    if (broadcast.broadcastType() != CVXMakeFourCC("spet")) {
        return;
    }
    // The bus's subscribers get a copy of their own: the received message is
    // shared with the channel's other delegates.
    eventBus_->publishEvent(CVXEvent::SpecialEventArrived, CVXValue(broadcast.copyMessage()));
}
