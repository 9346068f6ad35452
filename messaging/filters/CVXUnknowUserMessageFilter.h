#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "channels/request/CVXMessageChannel.h"
#include "core/CVXEventBus.h"
#include "core/CVXModule.h"

class CVXFriendManager;

// Stops one-to-one chat messages received from users who are not the
// account's friends; group and public-account messages, notices and
// broadcasts pass. The set of friends is built from the friend module's list
// when first needed and again after every login (once its friends have been
// read from the server) and every change of the list that is not one friend
// added or removed.
class CVXUnknowUserMessageFilter : public CVXModule,
                                   public CVXMessageInterceptor,
                                   public std::enable_shared_from_this<CVXUnknowUserMessageFilter> {
    CVX_MODULE(CVXUnknowUserMessageFilter)

public:
    explicit CVXUnknowUserMessageFilter(const CVXModuleArgs& args);

    void setupWithContainer(CVXModuleContainer& container) override;
    void teardownWithContainer(CVXModuleContainer& container) override;

    void interceptRecivedMessage(const CVXSharedMessagePtr& message,
                                 bool& continueRecived) override;

    // The bus the events come from (the shared one unless a test sets
    // another); set before set-up.
    void setEventBus(std::shared_ptr<CVXEventBus> bus) { eventBus_ = std::move(bus); }

private:
    using Identifiers = std::set<std::string>;
    // Runs the block with the set on the module queue, building it first
    // when it is not there.
    void p_requestIdentifiersWithBlock(const std::function<void(Identifiers&)>& block);
    void p_handleFriendChanged(const CVXValue& argument);
    void p_forgetIdentifiers();

    std::shared_ptr<CVXEventBus> eventBus_;
    std::shared_ptr<CVXFriendManager> friendManager;
    std::optional<Identifiers> friendIdentifiers;  // module queue only
    CVXEventToken eventToken1 = -1;
    CVXEventToken eventToken2 = -1;
    CVXEventToken eventToken3 = -1;
};
