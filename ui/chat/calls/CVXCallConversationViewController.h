// The call tab the conversation list embeds under its call segment. It gets
// no appearance callbacks: the list drives it. It opens on the recent calls
// when calls were missed, on the dial pad otherwise, and a person's scroll
// of the recent calls or a call from a row clears the missed-call count.
#pragma once

#include "ui/chat/calls/CVXCallScreenBase.h"
#include "ui/chat/calls/CVXCallTabDriving.h"

class CVXCallConversationViewController : public CVXCallScreenBase, public CVXCallTabDriving {
public:
    CVXCallConversationViewController() : CVXCallScreenBase(false) {}

    void callMianSelectedIndex() override;
    void callMianReflushMissLable() override;
};
