#pragma once

#include <memory>

#include "core/CVXInteractionTarget.h"
#include "core/CVXModuleProtocols.h"

// Whether and how a new message of one conversation is announced, and
// whether the conversation is pinned. Made fresh whenever asked; reads the
// settings module's records at every question, on the caller's queue, so a
// change of the settings counts from the next question on.
class CVXNotifySetting {
public:
    CVXNotifySetting(CVXInteractionTarget target,
                     std::shared_ptr<CVXManagerProvider> managerProvider);

    const CVXInteractionTarget& target() const { return target_; }

    bool shouldFixMessageAtTop() const;
    bool shouldNotifyMessage() const;
    bool shouldNotifyWithSound() const;
    bool shouldNotifyWithVibrate() const;

private:
    CVXInteractionTarget target_;
    std::shared_ptr<CVXManagerProvider> managerProvider_;
};
