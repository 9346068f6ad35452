/*
 * Keeps one account name in the user defaults and its password in the keychain, filed under that
 * name. Every password call first reads the name, so the name must be remembered before the
 * password. One mutex covers each read of the name together with the keychain step that depends on
 * it.
 */
#include "ui/shell/CVXRememberedLogin.h"

#include <mutex>

#include "core/CVXEventBus.h"
#include "core/CVXEvents.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/UserDefaults.h"

namespace cvxaccount {

namespace {
using platform::foundation::Keychain;
using platform::foundation::UserDefaults;

// The name and its keychain item change together.
std::mutex& storeMutex() {
    static std::mutex m;
    return m;
}
}  // namespace

// Takes no lock: the functions below call it while holding the mutex, which is not recursive.
std::string rememberedLoginname() {
    CVXValue name = UserDefaults::standard().objectForKey(kLoginnameKey);
    return name.isString() ? name.toString() : std::string();
}

std::string rememberedPassword() {
    std::lock_guard lock(storeMutex());
    std::string name = rememberedLoginname();
    if (name.empty()) {
        return {};
    }
    return Keychain::standard().item(kPasswordKey, name).value_or("");
}

void rememberLoginname(const std::string& loginname) {
    std::lock_guard lock(storeMutex());
    std::string previous = rememberedLoginname();
    // From "a" to "b" the item of "a" goes, and "b" has no password until rememberPassword; the
    // same name again keeps its password.
    if (previous != loginname && !previous.empty()) {
        // Another account's password is not this one's.
        Keychain::standard().removeItem(kPasswordKey, previous);
    }
    UserDefaults::standard().setObject(kLoginnameKey, loginname);
}

void rememberPassword(const std::string& password) {
    std::lock_guard lock(storeMutex());
    std::string name = rememberedLoginname();
    if (!name.empty()) {
        Keychain::standard().setItem(kPasswordKey, name, password);
    }
}

// The name stays, so the login screen can still fill it in.
void forgetPassword() {
    std::lock_guard lock(storeMutex());
    std::string name = rememberedLoginname();
    if (!name.empty()) {
        Keychain::standard().removeItem(kPasswordKey, name);
    }
}

void observeLogout() {
    static std::once_flag once;
    std::call_once(once, [] {
        CVXEventBus::sharedInstance()->subscribeEvent(
            CVXEvent::UserUnauthorized, [](const std::string&, const CVXValue& argument) {
                if (!argument["isReauthorize"].toBool()) {
                    forgetPassword();
                }
            });
    });
    if (UserDefaults::standard().objectForKey(kPasswordKey).isString()) {
        UserDefaults::standard().removeObjectForKey(kPasswordKey);
    }
}

}  // namespace cvxaccount
