// Whether the person let the application use a device resource (photos, the
// camera, the address book). Each resource keeps its own status, process-wide;
// tests and the desktop host set it to play a refusal. Thread-safe.
#pragma once

namespace platform::device {

enum class AuthorizationStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

inline bool isRefused(AuthorizationStatus s) {
    return s == AuthorizationStatus::Restricted || s == AuthorizationStatus::Denied;
}

}  // namespace platform::device
