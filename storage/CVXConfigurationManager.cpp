#include "storage/CVXConfigurationManager.h"

#include "core/CVXDataStorager.h"

CVX_REGISTER_MODULE(CVXConfigurationManager)

void CVXConfigurationManager::setConfigValue(const CVXValue& value, std::string_view key) {
    if (auto storager = dataStorager.lock()) {
        storager->storeObject(value, key, kCVXRecordTypeAny);
    }
}

CVXValue CVXConfigurationManager::configValueForKey(std::string_view key) {
    auto storager = dataStorager.lock();
    return storager ? storager->objectForKey(key, kCVXRecordTypeAny) : CVXValue();
}
