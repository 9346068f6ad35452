#pragma once

#include <memory>
#include <optional>

#include "core/CVXInteractionTarget.h"
#include "core/CVXMessage.h"
#include "core/CVXModuleProtocols.h"

// Decides which target a received message belongs to. Callable from any
// queue.
//
// The message's own flags decide first; only an unflagged chat message asks
// the public-account list, and that answer is remembered in the shared cache
// under keys of the mapper's own prefix until the account changes.
class CVXInteractionTargetMapper {
public:
    CVXInteractionTargetMapper() = delete;

    // Null for no message and for kinds other than chat and notification.
    // `provider` finds the public-account module; without it (or the module)
    // a peer maps to "user" and nothing is remembered.
    static std::optional<CVXInteractionTarget> targetFromMessage(
        const std::shared_ptr<CVXMessage>& message, const CVXManagerProvider* provider);
    static CVXInteractionTarget targetFromChatMessage(const CVXChatMessage& message,
                                                      const CVXManagerProvider* provider);
    // A group target for the member notifications; null for the others.
    static std::optional<CVXInteractionTarget> targetFromNotification(
        const CVXNotificationMessage& notification);

    // Forgets every remembered answer, at once: an answer being worked out
    // meanwhile is not kept either. Called by whatever changes the account
    // the messages belong to (a login or logout), before the first message
    // of the new account can be mapped.
    static void accountDidChange();
};
