// The friends page of the call screens: friends with a cabin telephone,
// filed under "A" to "Z" and "#" by the one name order. Each row holds its
// own copy of what it shows, so a masked number never reaches the friend's
// shared record and a later grant shows the number at the next rebuild.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/CVXDescriptor.h"
#include "core/CVXExpandoObject.h"
#include "core/CVXGroupedArray.h"

class CVXFriend;

inline constexpr const char* kCVXCallMaskedCabin = "***";

// What the rebuild reads of one friend.
struct CVXCallFriendEntry {
    std::shared_ptr<CVXFriend> friendObject;  // null in tests that need none
    std::string name;
    CVXImageRef avatar;
    // The friend's stored user record (null when none); only read.
    std::shared_ptr<const CVXExpandoObject> record;
    // The friend's own grant of his cabin to the passenger; none: no record.
    std::optional<bool> grant;
};

struct CVXCallFriendRow {
    std::shared_ptr<CVXFriend> friendObject;
    std::string name;
    CVXImageRef avatar;
    // What the row shows: the number, or "***" when it may not be shown.
    std::string roomTelephone;
    bool masked = false;
};

using CVXCallFriends = CVXGroupedArray<std::string, CVXCallFriendRow>;

// The cabin shows only when the friend granted it and his profile does not
// hide it: a friend without a grant stays hidden.
bool CVXCallCabinShown(const std::optional<bool>& grant, const CVXExpandoObject* record);
// Friends without a cabin number (none or empty) are left out.
CVXCallFriends CVXBuildCallFriends(const std::vector<CVXCallFriendEntry>& entries);
// The entries of the friend module's friends, as their descriptors, stored
// records and grants read now.
std::vector<CVXCallFriendEntry> CVXCallFriendEntries(
    const std::vector<std::shared_ptr<CVXFriend>>& friends);
