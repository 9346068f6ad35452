// Archived values kept as generic-password items of the keychain stand-in
// (one owner-only file of the application home, not encrypted at rest).
// Stateless and thread-safe; answers are plain values owned by the caller.
#pragma once

#include <string_view>

#include "value/CVXValue.h"

class ZELKeyChain {
public:
    // The item's query: generic password, service and account both the key,
    // readable after the first unlock.
    static CVXValueMap getKeychainQuery(std::string_view key);

    // Replaces the item of the key. Values that would not read back equal
    // (bytes, shared objects) and texts that are not UTF-8 are refused:
    // answer false and the old item stays.
    static bool setSecurityObject(const CVXValue& object, std::string_view key);
    // The value stored under the key; null when there is none or it cannot
    // be read.
    static CVXValue securityObjectForKey(std::string_view key);
    static bool removeSecurityObjectForKey(std::string_view key);
};
