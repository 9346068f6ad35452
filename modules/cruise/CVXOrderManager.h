// The passenger's orders, a page at a time or all at once. Keeps no state.
#pragma once

#include <cstdint>
#include <functional>

#include "core/CVXModule.h"
#include "core/CVXStatusInfo.h"

class CVXOrderManager : public CVXModule {
    CVX_MODULE(CVXOrderManager)

public:
    // `orders`: the list of order records (`number`, `title`, `state`,
    // `date`) as the server gave them; null after a failure.
    using Callback = std::function<void(const CVXStatusInfo& status, const CVXValue& orders)>;

    explicit CVXOrderManager(const CVXModuleArgs& args);

    // Page `pageIndex` (0 for the first) of `count` orders of the logged-in
    // passenger. The callback is required (nothing is sent without one) and
    // runs once, never on the main queue.
    void queryMyOrdersStartAt(uint64_t pageIndex, uint64_t count, Callback callback);
    // Every order in one page.
    void queryMyOrdersWithCallback(Callback callback);
};
