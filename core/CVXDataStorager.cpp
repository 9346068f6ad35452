/*
 * Default behaviour for record stores that do not override these operations, built on the store's
 * own virtual reads and writes, plus the logging helper for failed writes.
 */
#include "core/CVXDataStorager.h"

#include "platform/log/Log.h"

CVXValue::List CVXDataStorager::objectsForType(CVXFourCC, std::string_view, const CVXValue&,
                                               std::string_view, bool,
                                               const std::optional<CVXPageCursor>&, int64_t,
                                               CVXStatusInfo& error) {
    CVXStatusInfo::fail(&error, -1, "this record store cannot page from a record");
    return {};
}

CVXStatusInfo CVXDataStorager::storeObjectIfAbsent(const CVXValue& object, std::string_view key,
                                                   CVXFourCC type, bool& added) {
    // Cleared first, so each early return reports that nothing was added.
    added = false;
    if (object.isNull() || key.empty()) {
        return CVXStatusInfo::succeed();
    }
    CVXStatusInfo error;
    // A failed read also stops here, since its null answer does not prove the record absent. For a
    // record already stored, the error is still a success and is returned as such.
    if (!objectForKey(key, type, error).isNull() || error.isError()) {
        return error;
    }
    CVXStatusInfo status = storeObject(object, key, type);
    added = !status.isError();
    return status;
}

// Both callbacks run on the calling thread before this returns, the block first; either may be
// empty.
void CVXDataStorager::scheduleBlockForType(CVXFourCC, std::function<void()> block,
                                           std::function<void(const CVXStatusInfo&)> completion) {
    if (block) {
        block();
    }
    if (completion) {
        completion(CVXStatusInfo::succeed());
    }
}

bool CVXLogIfNotStored(const CVXStatusInfo& status, std::string_view what) {
    if (!status.isError()) {
        return true;
    }
    platform::log::warn(platform::log::Storage,
                        "not stored: " + std::string(what) + " (" + status.errorInfo() + ")");
    return false;
}
