/*
 * Builds the rows of the friends page in two steps. The first copies name, picture, stored record
 * and grant out of each friend; the second drops entries without a cabin number, files the rest
 * under letters and decides per row between number and mask. The second step reads only the
 * entries, so it works without a friend module behind them.
 */
#include "messaging/calls/CVXCallFriends.h"

#include <string_view>

#include "core/CVXPhoneticName.h"
#include "modules/friends/CVXFriend.h"

namespace {
std::string p_room(const CVXCallFriendEntry& e) {
    return e.record ? e.record->property("roomTelephone").toString() : std::string();
}
}  // namespace

bool CVXCallCabinShown(const std::optional<bool>& grant, const CVXExpandoObject* record) {
    bool hidden = record && record->property("hideRoomTelephone").toBool();
    // Both conditions must hold. Without a record nothing is hidden and the grant alone decides;
    // without a grant the answer is false whatever the record says.
    return grant.value_or(false) && !hidden;
}

CVXCallFriends CVXBuildCallFriends(const std::vector<CVXCallFriendEntry>& entries) {
    std::vector<const CVXCallFriendEntry*> listed;
    // These are views into the entries' own strings, so the entries must stay unchanged until the
    // sections are built.
    std::vector<std::string_view> names;
    listed.reserve(entries.size());
    names.reserve(entries.size());
    for (const auto& e : entries) {
        if (p_room(e).empty()) {
            continue;
        }
        listed.push_back(&e);
        names.push_back(e.name);
    }
    CVXCallFriends friends;
    for (const auto& section : CVXIndexNames(names)) {
        std::vector<CVXCallFriendRow> rows;
        rows.reserve(section.positions.size());
        // Positions count within the filtered lists, not within the entries. With Ann (no number),
        // Bob and Cy, position 0 is Bob, which is why both lists are filled in step.
        for (size_t p : section.positions) {
            const auto& e = *listed[p];
            bool shown = CVXCallCabinShown(e.grant, e.record.get());
            rows.push_back({e.friendObject, e.name, e.avatar,
                            shown ? p_room(e) : std::string(kCVXCallMaskedCabin), !shown});
        }
        friends.addObjects(rows, section.letter);
    }
    return friends;
}

std::vector<CVXCallFriendEntry> CVXCallFriendEntries(
    const std::vector<std::shared_ptr<CVXFriend>>& friends) {
    std::vector<CVXCallFriendEntry> entries;
    entries.reserve(friends.size());
    for (const auto& f : friends) {
        if (!f) {
            continue;
        }
        CVXCallFriendEntry e;
        e.friendObject = f;
        if (auto descriptor = f->target().descriptor()) {
            e.name = descriptor->name().value_or(std::string());
            e.avatar = descriptor->avatar();
        }
        if (auto info = f->info()) {
            e.record = info->storedObject();
        }
        if (auto permission = f->permissionSettingInfoforUser(false)) {
            const CVXValue& flag = permission->property("cabinvisible");
            // A null flag leaves the grant unset instead of false; the cabin stays masked either
            // way.
            if (!flag.isNull()) {
                e.grant = flag.toBool();
            }
        }
        entries.push_back(std::move(e));
    }
    return entries;
}
