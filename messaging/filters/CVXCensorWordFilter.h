#pragma once

#include <memory>
#include <mutex>

#include "channels/request/CVXMessageChannel.h"
#include "core/CVXModule.h"
#include "messaging/filters/DFAFilter.h"

// Masks the ship's censored words in outgoing text messages with "**"; never
// stops a message. The word list is fetched at every login and emptied at
// logout; until the first list arrives text goes out unchanged.
class CVXCensorWordFilter : public CVXModule,
                            public CVXMessageInterceptor,
                            public std::enable_shared_from_this<CVXCensorWordFilter> {
    CVX_MODULE(CVXCensorWordFilter)

public:
    using CVXModule::CVXModule;

    void setupWithContainer(CVXModuleContainer& container) override;
    void teardownWithContainer(CVXModuleContainer& container) override;

    // Fetches the list; a failure installs an empty matcher.
    void synchronizeCensorWords();

    // Changes the text content in place, so every holder of the message
    // (its sender, the archiver) sees the masked text.
    void interceptSentMessage(const CVXMessagePtr& message, bool& continueSend) override;

private:
    std::shared_ptr<DFAFilter> p_filter() const;
    void p_setFilter(std::shared_ptr<DFAFilter> filter);

    // Replaced from the request channel's queue while senders read it.
    mutable std::mutex mutex_;
    std::shared_ptr<DFAFilter> dfaFilter;
};
