/*
 * Turns the user objects of a search reply into records whose properties are built late. The
 * reading creates a record for each object under the users path and hands it the members one by
 * one, and the record's wire keeps those it knows in a flat array. When the properties are needed,
 * the record has the wire write them all, deriving the avatar, account and peer on the way. The
 * wire therefore has to be filled before that point. The address parts are held once and shared by
 * the records.
 */
#include "channels/request/CVXUserRecord.h"

#include <algorithm>
#include <iterator>

#include "platform/foundation/Text.h"

namespace pf = platform::foundation;

void CVXSetTextProperty(CVXExpandoObject& record, std::string_view property,
                        const CVXValue& value) {
    // For other kinds nothing is written, so a value the record already has under this name stays.
    if (value.isString() || value.isNumber() || value.isBool()) {
        record.setProperty(property, value.toString());
    }
}

// Unlike the text form, this lets lists and maps through.
void CVXSetValueProperty(CVXExpandoObject& record, std::string_view property,
                         const CVXValue& value) {
    if (!value.isNull()) {
        record.setProperty(property, value);
    }
}

// Tries the card first, then the login name. Card "AB1234" gives "1234", and a card of one or two
// characters is returned whole. With no card or an empty one, login "861234" gives "1234".
std::optional<std::string> CVXAccountFromBoatcard(const CVXValue& boatcard,
                                                  const CVXValue& loginname) {
    // The card as CVXSetTextProperty would keep it: texts, numbers and bools.
    const bool hasCard = boatcard.isString() || boatcard.isNumber() || boatcard.isBool();
    std::string cardText = hasCard ? boatcard.toString() : std::string();
    size_t length = pf::characterCount(cardText);
    if (length >= 3) {
        return pf::characterSuffix(cardText, 2);
    }
    if (length >= 1) {
        return cardText;
    }
    const std::string* login = loginname.stringPtr();
    // The login may come as a text or an integer; any other kind becomes empty and fails the
    // length test below.
    std::string loginText = login ? *login : loginname.isInteger() ? loginname.toString() : "";
    // Three characters are the least that leave something after two are dropped. The digit test
    // also turns away negative integers, because of their sign.
    if (pf::characterCount(loginText) >= 3 &&
        loginText.find_first_not_of("0123456789") == std::string::npos) {
        return pf::characterSuffix(loginText, 2);
    }
    // A missing card leaves the account unset, while a card that is an empty text yields an empty
    // account.
    if (!hasCard) {
        return std::nullopt;
    }
    return cardText;
}

namespace {

// Wire names in the order of CVXUserWire::Member.
constexpr std::string_view kWireNames[] = {"id",
                                           "photo",
                                           "boatcard",
                                           "room",
                                           "loginname",
                                           "realname",
                                           "name",
                                           "pinyinname",
                                           "phone",
                                           "sex",
                                           "signature",
                                           "age",
                                           "constellation",
                                           "country",
                                           "city",
                                           "hobby",
                                           "roomtelephone",
                                           "cansearchbyphone",
                                           "hideroomtelephone",
                                           "cansearch",
                                           "usertype"};
// This catches a missing or extra name but not two swapped ones, which would file values under the
// wrong member.
static_assert(std::size(kWireNames) == CVXUserWire::MemberCount);

}  // namespace

void CVXUserWire::set(std::string_view name, CVXValue value) {
    auto it = std::find(std::begin(kWireNames), std::end(kWireNames), name);
    if (it != std::end(kWireNames)) {
        // The position in kWireNames is the Member value, hence the need for equal order.
        members_[static_cast<size_t>(it - std::begin(kWireNames))] = std::move(value);
    }
}

std::optional<std::string> CVXUserWire::text(Member m) const {
    const CVXValue& v = members_[m];
    if (v.isString() || v.isNumber() || v.isBool()) {
        return v.toString();
    }
    return std::nullopt;
}

std::optional<std::string> CVXUserWire::avatar(std::string_view restUserBase) const {
    const CVXValue& photo = members_[Photo];
    if (photo.isNull()) {
        return std::nullopt;
    }
    // The two parts are joined with no separator, so one of them has to bring the slash.
    return std::string(restUserBase) + photo.toString();
}

std::optional<std::string> CVXUserWire::peer(std::string_view xmppDomain) const {
    // Without a login name there is no address to make.
    std::optional<std::string> loginname = text(Loginname);
    // An empty login would otherwise give an address with nothing before the '@'.
    if (!loginname || loginname->empty()) {
        return std::nullopt;
    }
    loginname->reserve(loginname->size() + 1 + xmppDomain.size());
    loginname->append(1, '@').append(xmppDomain);
    return loginname;
}

void CVXUserWire::writeTo(CVXExpandoObject& record, std::string_view restUserBase,
                          std::string_view xmppDomain) const {
    CVXSetValueProperty(record, "identifier", members_[Id]);
    if (auto address = avatar(restUserBase)) {
        record.setProperty("avatar", std::move(*address));
    }
    CVXSetTextProperty(record, "boatcard", members_[Boatcard]);
    // Works from the raw wire values, not from the properties just written, so it does not depend
    // on their order.
    if (auto account = CVXAccountFromBoatcard(members_[Boatcard], members_[Loginname])) {
        record.setProperty("account", std::move(*account));
    }
    CVXSetTextProperty(record, "room", members_[Room]);
    CVXSetTextProperty(record, "loginname", members_[Loginname]);
    CVXSetTextProperty(record, "realname", members_[Realname]);
    // Some properties are named differently from their wire member: "name" becomes "nickname"
    // here, and "id" became "identifier" above.
    CVXSetTextProperty(record, "nickname", members_[Name]);
    CVXSetTextProperty(record, "pinyinname", members_[Pinyinname]);
    CVXSetTextProperty(record, "phone", members_[Phone]);
    CVXSetValueProperty(record, "sex", members_[Sex]);
    CVXSetTextProperty(record, "signature", members_[Signature]);
    CVXSetValueProperty(record, "age", members_[Age]);
    CVXSetTextProperty(record, "constellation", members_[Constellation]);
    CVXSetTextProperty(record, "country", members_[Country]);
    CVXSetTextProperty(record, "city", members_[City]);
    CVXSetTextProperty(record, "hobby", members_[Hobby]);
    CVXSetTextProperty(record, "roomTelephone", members_[RoomTelephone]);
    CVXSetValueProperty(record, "canSearchByPhone", members_[CanSearchByPhone]);
    CVXSetValueProperty(record, "hideRoomTelephone", members_[HideRoomTelephone]);
    CVXSetValueProperty(record, "canSearch", members_[CanSearch]);
    CVXSetValueProperty(record, "usertype", members_[Usertype]);
    if (auto address = peer(xmppDomain)) {
        record.setProperty("peer", std::move(*address));
    }
}

CVXUserRecord::CVXUserRecord(std::shared_ptr<const Addresses> addresses)
    : addresses_(std::move(addresses)) {
    // The wire is still empty during construction, so the properties cannot be made yet.
    deferMetadata();
}

void CVXUserRecord::makeDeferredMetadata() {
    wire_.writeTo(*this, addresses_->restUserBase, addresses_->xmppDomain);
}

// Copies both views into one shared object, so the records do not depend on the caller's strings.
CVXUserSearchReading::CVXUserSearchReading(std::string_view restUserBase,
                                           std::string_view xmppDomain)
    : addresses_(std::make_shared<const CVXUserRecord::Addresses>(
          CVXUserRecord::Addresses{std::string(restUserBase), std::string(xmppDomain)})) {}

std::shared_ptr<CVXObject> CVXUserSearchReading::beginObject(
    std::span<const std::string_view> path) const {
    // The path must match in full; a "users" nested deeper gets null and no user record.
    if (path.size() == 2 && path[0] == "Result" && path[1] == "users") {
        return std::make_shared<CVXUserRecord>(addresses_);
    }
    return nullptr;
}

void CVXUserSearchReading::member(CVXObject& object, std::string_view key, CVXValue&& value) const {
    // The cast is unchecked and relies on beginObject creating nothing but CVXUserRecord.
    static_cast<CVXUserRecord&>(object).wire().set(key, std::move(value));
}
