/*
 * Reads and writes settings through a weakly held record store, pinned for each call, with every
 * key under one shared type code.
 */
#include "storage/CVXConfigurationManager.h"

#include "core/CVXDataStorager.h"

CVX_REGISTER_MODULE(CVXConfigurationManager)

CVXStatusInfo CVXConfigurationManager::setConfigValue(const CVXValue& value, std::string_view key) {
    auto storager = dataStorager.lock();
    if (!storager) {
        return CVXStatusInfo::failedWithInfo("no record store");
    }
    return storager->storeObject(value, key, kCVXRecordTypeAny);
}

CVXValue CVXConfigurationManager::configValueForKey(std::string_view key) {
    auto storager = dataStorager.lock();
    CVXStatusInfo error;
    // The read's error is dropped, so a missing store gives null too.
    return storager ? storager->objectForKey(key, kCVXRecordTypeAny, error) : CVXValue();
}
