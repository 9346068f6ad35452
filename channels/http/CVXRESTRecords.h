// The records that REST replies become (users, cabin visibility, public
// accounts, articles, orders, schedule entries): fillers that copy the fields
// of one reply object into an expando object. Pure functions on values; the
// caller owns the records it passes in.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "channels/request/CVXUserRecord.h"
#include "core/CVXExpandoObject.h"
#include "value/CVXValue.h"

// "yyyy-MM-dd HH:mm:ss" in the device time zone; nothing for any other text
// or an impossible date.
std::optional<CVXValue::Date> CVXDateFromWireText(const CVXValue& value);

// One user object of the user service. `restUserBase` prefixes the relative
// photo path; `xmppDomain` completes the XMPP address. Nothing for a user
// object that is not an object.
void CVXFillUserInfo(CVXExpandoObject& record, const CVXValue& user, std::string_view restUserBase,
                     std::string_view xmppDomain);
// Cabin visibility, keyed granter first (CVXCabinVisibleKey): the list form
// (what the user grants each friend: user, then friend) and the one-entity
// form (what the friend grants the user: friend, then user). A record whose
// names cannot form a key gets no identifier.
void CVXFillCabinVisibleInfo(CVXExpandoObject& record, const CVXValue& item);
void CVXAddCabinVisibleInfo(CVXExpandoObject& record, const CVXValue& entity);
void CVXFillPublicInfo(CVXExpandoObject& record, const CVXValue& user,
                       std::string_view restUserBase, std::string_view xmppDomain);
void CVXFillArticleInfo(CVXExpandoObject& record, const CVXValue& item);
void CVXFillOrderInfo(CVXExpandoObject& record, const CVXValue& item);
void CVXFillScheduleInfo(CVXExpandoObject& record, const CVXValue& item);

using CVXRecordFiller = std::function<void(CVXExpandoObject&, const CVXValue&)>;
// One new record per object item, in reply order; a single object counts as
// a list of one; anything else gives an empty list. An item read straight
// into a record (CVXUserSearchReading) is that record, the filler unused.
CVXValue CVXRecordList(const CVXValue& items, const CVXRecordFiller& filler);
// The user service's search answer: "count" from the result's "counts", and
// "objects", one record per user, when there are any.
void CVXFillUserSearchResult(CVXExpandoObject& body, const CVXValue& reply,
                             const CVXRecordFiller& filler);
