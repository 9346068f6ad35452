/*
 * Gives publishers and subscribers one shared spelling for each bus event, as compile-time strings
 * that every including source file can use without a duplicate definition. The bus keys its
 * subscriptions by the text, not by the constant, so two constants with equal text would reach the
 * same subscribers.
 */
#pragma once

// Names of the events on the bus. Most carry a map with a "type" entry and
// one object entry; see the publishers for the exact argument of each.
namespace CVXEvent {
inline constexpr const char* FriendChanged = "event.friend.changed";
inline constexpr const char* GroupSync = "event.group.sync";
// Names match whole, with no prefix rule: a subscriber to "event.group.sync" does not hear this
// event, though both start with "event.group.".
inline constexpr const char* GroupMemberChanged = "event.group.member.changed";
inline constexpr const char* RosterChanged = "event.roster.changed";
inline constexpr const char* UserSync = "event.user.sync";
inline constexpr const char* FriendApplyChanged = "event.friend.apply.changed";
inline constexpr const char* PublicSync = "event.public.sync";
inline constexpr const char* MsgSendError = "event.msg.send.error";
inline constexpr const char* UserAuthorized = "event.user.authorized";
inline constexpr const char* UserUnauthorized = "event.user.unauthorized";
inline constexpr const char* LoginConflict = "event.login.conflict";
inline constexpr const char* AccountInfoUpdated = "event.account.info.updated";
inline constexpr const char* AccountAvatarUpdated = "event.account.avatar.updated";
inline constexpr const char* CabinVisibleChanged = "event.cabinvisible.changed";
inline constexpr const char* SpecialEventArrived = "event.special.event.arrived";
inline constexpr const char* ConversationChanged = "event.conversation.changed";
inline constexpr const char* GroupChanged = "event.group.changed";
// One object subscribed to the begin, step and end events hears them in the order of publication,
// because its deliveries share one lane across events; separate subscribers may run concurrently
// and get no such order between them.
inline constexpr const char* InitializeBegin = "event.initialize.begin";
inline constexpr const char* InitializeStep = "event.initialize.step";
inline constexpr const char* InitializeEnd = "event.initialize.end";
inline constexpr const char* FinalizeBegin = "event.finalize.begin";
inline constexpr const char* FinalizeStep = "event.finalize.step";
inline constexpr const char* FinalizeEnd = "event.finalize.end";
inline constexpr const char* CallIncoming = "event.call.incoming";
inline constexpr const char* DescriptorUpdated = "event.descriptor.updated";
inline constexpr const char* ScheduleChanged = "event.schedule.changed";
inline constexpr const char* MsgDeleted = "event.msg.deleted";
inline constexpr const char* MsgUpdated = "event.msg.updated";
inline constexpr const char* MsgArchived = "event.msg.archived";
inline constexpr const char* MsgArchiveError = "event.msg.archive.error";
// Ends in "archive" where MsgArchived ends in "archived", so use the constant rather than typing
// the text.
inline constexpr const char* CallHistoryArchive = "event.call.history.archive";
inline constexpr const char* ObjSync = "event.obj.sync";
}  // namespace CVXEvent
