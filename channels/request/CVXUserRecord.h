// The user service's user object and the record it becomes: the members a
// record uses, kept flat, and the one rule that writes them as the record's
// properties.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/CVXExpandoObject.h"
#include "value/CVXValue.h"

// A reply value stored as text: texts as they are, numbers and bools as
// decimal text; null, lists and maps leave the property unset.
void CVXSetTextProperty(CVXExpandoObject& record, std::string_view property, const CVXValue& value);
// A reply value stored with its JSON type; null leaves the property unset.
void CVXSetValueProperty(CVXExpandoObject& record, std::string_view property,
                         const CVXValue& value);
// The passenger account shown to others: the boat card without its two-letter
// prefix, else a numeric login name without its first two digits.
std::optional<std::string> CVXAccountFromBoatcard(const CVXValue& boatcard,
                                                  const CVXValue& loginname);

// The members of one user object that a record uses, by wire name; the others
// are not kept.
class CVXUserWire {
public:
    enum Member : uint8_t {
        Id,
        Photo,
        Boatcard,
        Room,
        Loginname,
        Realname,
        Name,
        Pinyinname,
        Phone,
        Sex,
        Signature,
        Age,
        Constellation,
        Country,
        City,
        Hobby,
        RoomTelephone,
        CanSearchByPhone,
        HideRoomTelephone,
        CanSearch,
        Usertype,
        MemberCount
    };

    // Keeps a member under its wire name ("roomtelephone"); a later one of
    // the same name wins.
    void set(std::string_view name, CVXValue value);
    const CVXValue& operator[](Member m) const { return members_[m]; }

    // A member as CVXSetTextProperty would store it; nothing when it would
    // leave the property unset.
    std::optional<std::string> text(Member m) const;
    // "avatar": the photo path after `restUserBase`; nothing without a photo.
    std::optional<std::string> avatar(std::string_view restUserBase) const;
    // "peer": the login name's XMPP address; nothing without a login name.
    std::optional<std::string> peer(std::string_view xmppDomain) const;

    // Every property of the record.
    void writeTo(CVXExpandoObject& record, std::string_view restUserBase,
                 std::string_view xmppDomain) const;

private:
    std::array<CVXValue, MemberCount> members_;
};

// A user record read straight from a reply: its members are kept flat and its
// properties, those CVXFillUserInfo gives, are made on the first use of the
// map. A directory reads the few texts it shows without them.
class CVXUserRecord : public CVXExpandoObject {
public:
    // Where photo paths and login names are completed, shared by the records
    // of one reply.
    struct Addresses {
        std::string restUserBase;
        std::string xmppDomain;
    };
    explicit CVXUserRecord(std::shared_ptr<const Addresses> addresses);

    CVXUserWire& wire() { return wire_; }
    const CVXUserWire& wire() const { return wire_; }
    std::optional<std::string> avatar() const { return wire_.avatar(addresses_->restUserBase); }
    std::optional<std::string> peer() const { return wire_.peer(addresses_->xmppDomain); }

protected:
    void makeDeferredMetadata() override;

private:
    CVXUserWire wire_;
    std::shared_ptr<const Addresses> addresses_;
};

// Reads the user objects of a search answer ("Result", "users") into user
// records; anything else of the answer is read as usual.
class CVXUserSearchReading : public CVXValue::JSONObjectReading {
public:
    CVXUserSearchReading(std::string_view restUserBase, std::string_view xmppDomain);
    std::shared_ptr<CVXObject> beginObject(std::span<const std::string_view> path) const override;
    void member(CVXObject& object, std::string_view key, CVXValue&& value) const override;

private:
    std::shared_ptr<const CVXUserRecord::Addresses> addresses_;
};
