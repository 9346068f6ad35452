// The text of every QR code the application draws, and its reading back:
// "corvex.user://" or "corvex.group://" followed by the target's identifier,
// unchanged. Read back, the scheme must be one of the two exactly and the
// identifier is rebuilt from the address's user part (the node) and host.
// Scanned text comes from anywhere: an identifier keys a user or group that
// is made and stored, so the node must be letters, digits and "._-", the host
// letters, digits, dots and hyphens, neither may hold "..", and the whole
// identifier stays within 255 bytes; anything else reads as no code of ours.
// Thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/CVXInteractionTarget.h"

inline constexpr const char* kCVXQRCodeUserScheme = "corvex.user";
inline constexpr const char* kCVXQRCodeGroupScheme = "corvex.group";
inline constexpr size_t kCVXQRCodeIdentifierMax = 255;

// The code's text for a user or a group with an identifier; none otherwise.
std::optional<std::string> CVXQRCodeLinkText(const CVXInteractionTarget& target);

// The target a scanned text names: kind user or group and the rebuilt
// identifier; none when the text is no code of ours.
std::optional<CVXInteractionTarget> CVXQRCodeLinkTarget(const std::string& text);

// Whether a target read from a code is someone of this ship: a user of
// `userHost` (the own account's server) or a group of `groupHost` (its group
// service), hosts compared ignoring ASCII case. Another server's address
// would make and store a user or group this ship knows nothing of.
bool CVXQRCodeNamesShip(const CVXInteractionTarget& target, std::string_view userHost,
                        std::string_view groupHost);
