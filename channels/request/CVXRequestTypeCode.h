// The numeric type codes of server requests and the transport each one
// travels on. Plain constants: usable from any thread.
#pragma once

#include <cstdint>

// The codes run from 1 to 51 without a gap, and their order carries meaning:
// CVXRequestRouteForTypeCode gives whole runs of neighbours one route by comparing against the
// first and last name of the run. A code inserted into or moved across such a run changes its
// route without any error from the compiler.
enum CVXRequestTypeCode : int64_t {
    CVXRequestTypeAccountAvailable = 1,
    CVXRequestTypeAccountUnavailable = 2,
    CVXRequestTypeGroupQueryList = 3,
    CVXRequestTypeGroupQueryInfo = 4,
    CVXRequestTypeGroupQueryMember = 5,
    CVXRequestTypeGroupQueryJoined = 6,
    CVXRequestTypeGroupApply = 7,
    CVXRequestTypeGroupApplyAgree = 8,
    CVXRequestTypeGroupApplyDecline = 9,
    CVXRequestTypeGroupMemberUpdateProfile = 10,
    CVXRequestTypeGroupMemberInvite = 11,
    CVXRequestTypeGroupMemberExit = 12,
    CVXRequestTypeGroupMemberKick = 13,
    CVXRequestTypeGroupCreate = 14,
    CVXRequestTypeGroupUpdate = 15,
    CVXRequestTypeGroupDestroy = 16,
    CVXRequestTypeUserCheckIn = 17,
    CVXRequestTypeUserRegister = 18,
    CVXRequestTypeUserLogin = 19,
    CVXRequestTypeUserLogout = 20,
    CVXRequestTypeUserQueryList = 21,
    CVXRequestTypeUsersWithPhone = 22,
    CVXRequestTypeUserQueryInfo = 23,
    CVXRequestTypeUserUpdatePass = 24,
    CVXRequestTypeUserFindPass = 25,
    CVXRequestTypeUserUpdatePassProtect = 26,
    CVXRequestTypeUserUpdateInfo = 27,
    CVXRequestTypeUserUpdateAvatar = 28,
    CVXRequestTypeUserCabinLookedFriend = 29,
    CVXRequestTypeUserCatchCabinVisible = 30,
    CVXRequestTypeBothCatchCabinVisible = 31,
    CVXRequestTypeRosterQueryList = 32,
    CVXRequestTypeRosterApplyAdd = 33,
    CVXRequestTypeRosterApplyAddAgree = 34,
    CVXRequestTypeRosterApplyAddReject = 35,
    CVXRequestTypeRosterKeep = 36,
    CVXRequestTypeRosterRemove = 37,
    CVXRequestTypeRosterGetStatus = 38,
    CVXRequestTypePublicQueryList = 39,
    CVXRequestTypePublicQueryInfo = 40,
    CVXRequestTypePublicQueryHistory = 41,
    CVXRequestTypeResourceUpload = 42,
    CVXRequestTypeResourceDownload = 43,
    CVXRequestTypeOrderQueryList = 44,
    CVXRequestTypeScheduleQueryList = 45,
    CVXRequestTypeScheduleQueryInfo = 46,
    CVXRequestTypeScheduleCancel = 47,
    CVXRequestTypeCensorWordQueryList = 48,
    CVXRequestTypeAppSetting = 49,
    CVXRequestTypeAppFeedBack = 50,
    CVXRequestTypeAppCallLog = 51,
};

// These must match the lowest and highest enumerators. The last one also closes the REST run
// below, so a code 52 added without raising it would get no route.
inline constexpr uint64_t kCVXRequestTypeCodeFirst = 1;
inline constexpr uint64_t kCVXRequestTypeCodeLast = 51;

// How a type code travels. The XMPP request channel accepts the two XMPP
// routes; the REST services between them accept the REST route; RosterKeep
// has a stanza form but no transport.
enum class CVXRequestRoute { None, XMPPPresence, XMPPIQ, REST };

// Codes that differ from their neighbours are settled by the switch, and the rest by range. For
// example, 33 leaves as presence in the switch, 14 falls through to the group range and is an IQ,
// and 38 reaches the second REST range.
constexpr CVXRequestRoute CVXRequestRouteForTypeCode(uint64_t code) {
    switch (code) {
        case CVXRequestTypeAccountAvailable:
        case CVXRequestTypeAccountUnavailable:
        case CVXRequestTypeRosterApplyAdd:
        case CVXRequestTypeRosterApplyAddAgree:
        case CVXRequestTypeRosterApplyAddReject:
            return CVXRequestRoute::XMPPPresence;
        // Code 36 lies in neither range below, so this case only makes the missing transport
        // explicit.
        case CVXRequestTypeRosterKeep:
            return CVXRequestRoute::None;
        case CVXRequestTypeRosterQueryList:
        case CVXRequestTypeRosterRemove:
            return CVXRequestRoute::XMPPIQ;
        default:
            break;
    }
    if (code >= CVXRequestTypeGroupQueryList && code <= CVXRequestTypeGroupDestroy) {
        return CVXRequestRoute::XMPPIQ;
    }
    // The gap between the two runs, 32 to 37, was answered in full by the switch.
    if ((code >= CVXRequestTypeUserCheckIn && code <= CVXRequestTypeBothCatchCabinVisible) ||
        (code >= CVXRequestTypeRosterGetStatus && code <= kCVXRequestTypeCodeLast)) {
        return CVXRequestRoute::REST;
    }
    // Zero and anything above 51 end here, as does a negative code, which becomes a huge value
    // when converted to unsigned.
    return CVXRequestRoute::None;
}
