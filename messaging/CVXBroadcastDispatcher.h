#pragma once

#include <memory>

#include "channels/request/CVXMessageChannel.h"
#include "core/CVXEventBus.h"
#include "core/CVXModule.h"

// Republishes the ship's special events (broadcasts of the type "spet") on
// the event bus as "event.special.event.arrived", with the broadcast itself
// as the argument ("EVENTTITLE", "EVENTCONTENT"). The channel hands on only
// broadcasts that came from the ship's server.
class CVXBroadcastDispatcher : public CVXModule,
                               public CVXMessageChannelDelegate,
                               public std::enable_shared_from_this<CVXBroadcastDispatcher> {
    CVX_MODULE(CVXBroadcastDispatcher)

public:
    explicit CVXBroadcastDispatcher(const CVXModuleArgs& args);

    void setupWithContainer(CVXModuleContainer& container) override;
    void teardownWithContainer(CVXModuleContainer& container) override;

    bool wantsReceivedMessagesOfType(CVXFourCC type) const override {
        return type == kCVXMessageTypeBroadcast;
    }
    bool wantsSendReports() const override { return false; }
    void messageChannelDidRecevieMessage(const std::shared_ptr<CVXMessageChannel>& channel,
                                         const CVXSharedMessagePtr& message) override;

    // The bus the events go to (the shared one unless a test sets another).
    void setEventBus(std::shared_ptr<CVXEventBus> bus) { eventBus_ = std::move(bus); }

private:
    std::shared_ptr<CVXEventBus> eventBus_;
};
