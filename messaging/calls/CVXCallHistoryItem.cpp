/*
 * Pairs a stored call record with the target worked out from it once, at construction, so a later
 * change to the record's type or identifier does not change the target.
 */
#include "messaging/calls/CVXCallHistoryItem.h"

// A null record is replaced by an empty one first, because the target is then read from the
// member.
CVXCallHistoryItem::CVXCallHistoryItem(std::shared_ptr<CVXExpandoObject> info,
                                       std::shared_ptr<CVXPlatformInfrastructure> infrastructure,
                                       std::weak_ptr<CVXManagerProvider> managerProvider)
    : info_(info ? std::move(info) : CVXExpandoObject::expando()),
      infrastructure_(std::move(infrastructure)),
      managerProvider_(std::move(managerProvider)),
      target_(p_setupTarget(*info_)) {}

// Every type other than 1 becomes a telephone. An identifier that is not a string gives a target
// without one.
CVXInteractionTarget CVXCallHistoryItem::p_setupTarget(const CVXExpandoObject& info) {
    CVXFourCC kind = info.property("type").toInt64() == kCVXCallPeerPassenger
                         ? kCVXTargetTypeUser
                         : kCVXTargetTypeTelephone;
    CVXValue identifier = info.property("identifier");
    return CVXInteractionTarget(kind, identifier.isString()
                                          ? std::optional<std::string>(identifier.toString())
                                          : std::nullopt);
}
