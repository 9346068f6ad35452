#pragma once

#include "channels/request/CVXMessageChannel.h"
#include "core/CVXDispatch.h"

// The queue a messaging component hears the message channel's reports on.
// Its work on a report only hands the message on (to the store's queue, the
// main queue, the bus) and touches no state of its own without a lock, so on
// the channel's own queue, where the report already runs, it costs no hop of
// its own; a channel without a queue of its own reports on `own`.
inline CVXQueue CVXReportQueue(CVXMessageChannel& channel, const CVXQueue& own) {
    auto* queued = dynamic_cast<CVXAbstractMessageChannel*>(&channel);
    return queued ? queued->channelQueue() : own;
}
