/*
 * Stores a value as JSON text in a keychain item and reads it back. Writing checks the whole
 * value, wraps it in a one-entry map and dumps that to text; reading parses the text, looks for
 * that entry and unwraps it. Writes, reads and removals all derive service and account from
 * getKeychainQuery, so the same key reaches the same item.
 */
#include "storage/ZELKeyChain.h"

#include <exception>
#include <nlohmann/json.hpp>
#include <string>

#include "core/CVXExpandoObject.h"
#include "platform/foundation/Keychain.h"
#include "platform/log/Log.h"

namespace {

// Items already stored depend on this name: under another one they would read back as null.
constexpr std::string_view kArchiveRoot = "object";

// Recurses through lists and maps, so a single Bytes or Object value at any depth refuses the
// whole value; empty containers pass.
bool archivable(const CVXValue& value) {
    switch (value.type()) {
        case CVXValue::Type::Bytes:
        case CVXValue::Type::Object:
            return false;
        case CVXValue::Type::List:
            for (const auto& item : value.asList()) {
                if (!archivable(item)) return false;
            }
            return true;
        case CVXValue::Type::Map:
            for (const auto& [key, item] : value.asMap()) {
                if (!archivable(item)) return false;
            }
            return true;
        default:
            return true;
    }
}

struct Item {
    std::string service;
    std::string account;
};

// Only service and account are taken from the query; its class and accessible entries go no
// further here.
Item itemOf(std::string_view key) {
    auto query = ZELKeyChain::getKeychainQuery(key);
    return {query["service"].toString(), query["account"].toString()};
}

}  // namespace

CVXValueMap ZELKeyChain::getKeychainQuery(std::string_view key) {
    return CVXValueMap{{"class", "genericPassword"},
                       {"service", key},
                       {"account", key},
                       {"accessible", "afterFirstUnlock"}};
}

bool ZELKeyChain::setSecurityObject(const CVXValue& object, std::string_view key) {
    if (!archivable(object)) {
        return false;
    }
    std::string archived;
    // dump() throws on invalid UTF-8, and this happens before setItem, so a refusal leaves the
    // stored item untouched.
    try {
        archived = CVXExpandoObject::storedJson({{std::string(kArchiveRoot), object}}).dump();
    } catch (const std::exception&) {
        return false;  // a text that is not UTF-8
    }
    auto item = itemOf(key);
    return platform::foundation::Keychain::standard().setItem(item.service, item.account, archived);
}

CVXValue ZELKeyChain::securityObjectForKey(std::string_view key) {
    auto item = itemOf(key);
    auto data = platform::foundation::Keychain::standard().item(item.service, item.account);
    if (!data) {
        return {};
    }
    auto json = CVXValue::parseJsonTree(*data);
    // An item without the root entry answers null just as a missing one does; only the warning,
    // which names the key and not the content, tells them apart.
    if (!json.is_object() || !json.contains(kArchiveRoot)) {
        platform::log::warn(platform::log::Storage,
                            "keychain: " + std::string(key) + " is not an archived value");
        return {};
    }
    return CVXExpandoObject::mapFromStoredJson(json)[std::string(kArchiveRoot)];
}

bool ZELKeyChain::removeSecurityObjectForKey(std::string_view key) {
    auto item = itemOf(key);
    return platform::foundation::Keychain::standard().removeItem(item.service, item.account);
}
