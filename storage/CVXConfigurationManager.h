// Small settings by key (notify settings, reminder settings, message drafts),
// kept in the record store as key/value rows of the code "any?". Callable from
// any thread; each call blocks until the store has done its work. Values it
// returns are copies owned by the caller.
#pragma once

#include <string_view>

#include "core/CVXModule.h"
#include "core/CVXStatusInfo.h"
#include "value/CVXValue.h"

class CVXConfigurationManager : public CVXModule {
    CVX_MODULE(CVXConfigurationManager)
public:
    explicit CVXConfigurationManager(const CVXModuleArgs& args) : CVXModule(args) {}

    // Stores a text, number, date, list or map; a null value or a value of
    // another kind keeps what was stored. Answers the store's status.
    [[nodiscard]] CVXStatusInfo setConfigValue(const CVXValue& value, std::string_view key);
    // The value stored under the key, or null (also when it cannot be read).
    CVXValue configValueForKey(std::string_view key);
};
