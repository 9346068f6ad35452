/*
 * Keeps the remembered login and offers the account screens small text and main-queue helpers. The
 * password is filed in the keychain under the remembered name, so every password function looks
 * the name up first and does nothing useful without one. A new login must therefore store its name
 * before its password.
 */
#include "ui/account/CVXAccountForm.h"

#include <mutex>

#include "core/CVXEventBus.h"
#include "core/CVXEvents.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"

namespace cvxaccount {

namespace {
using platform::foundation::Keychain;
using platform::foundation::UserDefaults;

// The name and its keychain item change together.
std::mutex& storeMutex() {
    // Created on first use, so it is ready whatever the order of static initialisation.
    static std::mutex m;
    return m;
}
}  // namespace

bool isBlank(const std::string& text) {
    return platform::foundation::trimWhitespace(text).empty();
}

size_t textLength(const std::string& text) {
    return platform::graphics::utf16Length(text);
}

bool acceptsChange(const std::string& current, NSRange range, const std::string& replacement,
                   size_t limit) {
    if (textLength(current) < limit) {
        return true;
    }
    // With a limit of 8 and 8 units present, replacing 2 units by 2 passes and by 3 is refused. A
    // deletion always passes, as its replacement has length 0.
    return textLength(replacement) <= range.length;
}

void onMain(std::function<void()> block) {
    platform::dispatch::mainQueue()->async(std::move(block));
}

void removeOverlay(const std::weak_ptr<platform::uikit::ProgressOverlay>& overlay) {
    // The lock keeps the overlay alive until both calls are done, even if removal drops its last
    // other owner.
    if (auto o = overlay.lock()) {
        o->hide(false);
        o->removeFromSuperview();
    }
}

// Takes no lock itself: the functions below call it while holding storeMutex, which isn't
// recursive.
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
    // The old item has to go before the name is overwritten, since that name is its key. Storing
    // the same name again keeps the password.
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
