/*
 * Converts reply values into the records that callers see. CVXRecordList makes one record per item
 * and runs a filler on it; the fillers copy fields under new names and leave the record untouched
 * when the item is not an object. Small helpers read integers, flags and dates, and a date that
 * cannot be read leaves its property unset. No state is kept between calls.
 */
#include "channels/http/CVXRESTRecords.h"

#include <charconv>

#include "core/CVXDataStorager.h"
#include "platform/foundation/Calendar.h"

namespace pf = platform::foundation;

namespace {

// Succeeds only if the number takes up the whole text and fits an int: "12" is read, "12a" is not.
bool readNumber(std::string_view text, int& out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// The integer a reply value stands for: numbers, and texts that hold one.
std::optional<int64_t> integerOf(const CVXValue& value) {
    if (value.isNumber() || value.isBool()) {
        return value.toInt64();
    }
    if (const std::string* text = value.stringPtr()) {
        int64_t n = 0;
        auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), n);
        // Unlike readNumber, this accepts text after the digits, so "12 pcs" gives 12. Text that
        // does not start with a number, or one too large for 64 bits, gives nothing.
        if (ec == std::errc() && end != text->data()) {
            return n;
        }
    }
    return std::nullopt;
}

// The property is set in any case: the number 1 and the text "1" give 1, while 2, "true", null or
// a missing value give 0.
void setFlag(CVXExpandoObject& record, std::string_view property, const CVXValue& value) {
    record.setProperty(property, integerOf(value) == 1 ? 1 : 0);
}

void setDate(CVXExpandoObject& record, std::string_view property, const CVXValue& value) {
    if (auto date = CVXDateFromWireText(value)) {
        record.setProperty(property, *date);
    }
}

}  // namespace

// Checks the shape first, then the digits, the ranges and finally the calendar, so each step can
// rely on the one before. The exact length of 19 makes the fixed offsets below valid.
std::optional<CVXValue::Date> CVXDateFromWireText(const CVXValue& value) {
    const std::string* text = value.stringPtr();
    if (!text || text->size() != 19) {
        return std::nullopt;
    }
    std::string_view s = *text;
    if (s[4] != '-' || s[7] != '-' || s[10] != ' ' || s[13] != ':' || s[16] != ':') {
        return std::nullopt;
    }
    int f[6];
    // Offset and length of year, month, day, hour, minute and second; the hour, for example, is
    // the two characters from offset 11.
    const size_t at[6][2] = {{0, 4}, {5, 2}, {8, 2}, {11, 2}, {14, 2}, {17, 2}};
    for (int i = 0; i < 6; ++i) {
        std::string_view part = s.substr(at[i][0], at[i][1]);
        // The digit test is needed besides readNumber, because from_chars would take a part such
        // as "-1" as a number.
        if (part.find_first_not_of("0123456789") != std::string_view::npos ||
            !readNumber(part, f[i])) {
            return std::nullopt;
        }
    }
    // Hour, minute and second need no lower bound, since a part made of digits cannot be negative.
    // Second 60 is refused, so a leap second gives no date.
    if (f[1] < 1 || f[1] > 12 || f[2] < 1 || f[2] > 31 || f[3] > 23 || f[4] > 59 || f[5] > 59) {
        return std::nullopt;
    }
    CVXValue::Date date = pf::dateFromComponents(f[0], f[1], f[2], f[3], f[4], f[5]);
    // 31 April and the like roll over into the next month: refuse them.
    pf::DateComponents back = pf::components(date);
    // Only year, month and day are compared, so a time that a clock change shifts within the same
    // day is still accepted.
    if (back.year != f[0] || back.month != f[1] || back.day != f[2]) {
        return std::nullopt;
    }
    return date;
}

void CVXFillUserInfo(CVXExpandoObject& record, const CVXValue& user, std::string_view restUserBase,
                     std::string_view xmppDomain) {
    if (!user.isMap()) {
        return;
    }
    CVXUserWire wire;
    for (const auto& [name, value] : user.asMap()) {
        wire.set(name, value);
    }
    // Written once, after all fields of the user object have been handed to the wire object.
    wire.writeTo(record, restUserBase, xmppDomain);
}

namespace {
// Shared by both cabin forms, which differ in the key that holds the visibility and in the order
// of the names. For user "amy" and friend "bob" the list form builds its key from amy, bob and the
// one-entity form from bob, amy. The names are read back from the record, so the key matches what
// the record holds.
void fillCabin(CVXExpandoObject& record, const CVXValue& item, const char* visibleKey,
               bool friendFirst) {
    if (!item.isMap()) {
        return;
    }
    CVXSetTextProperty(record, "username", item["username"]);
    CVXSetTextProperty(record, "friendname", item["friendUsername"]);
    CVXSetValueProperty(record, "cabinvisible", item[visibleKey]);
    std::string user = record.property("username").toString();
    std::string friendName = record.property("friendname").toString();
    auto key =
        friendFirst ? CVXCabinVisibleKey(friendName, user) : CVXCabinVisibleKey(user, friendName);
    if (key) {
        record.setProperty("identifier", *key);
    }
}
}  // namespace

void CVXFillCabinVisibleInfo(CVXExpandoObject& record, const CVXValue& item) {
    fillCabin(record, item, "roomNumBeWatch", false);
}

void CVXAddCabinVisibleInfo(CVXExpandoObject& record, const CVXValue& entity) {
    fillCabin(record, entity, "roomNumCanWatch", true);
}

void CVXFillPublicInfo(CVXExpandoObject& record, const CVXValue& user,
                       std::string_view restUserBase, std::string_view xmppDomain) {
    if (!user.isMap()) {
        return;
    }
    // The scratch object gives the login name the same text conversion as the other fields without
    // adding a "loginname" property to the record. With no login name the record gets no
    // identifier.
    CVXExpandoObject scratch;
    CVXSetTextProperty(scratch, "loginname", user["loginname"]);
    std::string loginname = scratch.property("loginname").toString();
    if (!loginname.empty()) {
        record.setProperty("identifier", loginname + "@" + std::string(xmppDomain));
    }
    CVXSetTextProperty(record, "name", user["name"]);
    // The photo is a path relative to the user service, so the base address goes in front. The
    // null test keeps an avatar from being made for an account without a photo.
    if (user.contains("photo") && !user["photo"].isNull()) {
        record.setProperty("avatar", std::string(restUserBase) + user["photo"].toString());
    }
    CVXSetTextProperty(record, "summary", user["signature"]);
    CVXSetTextProperty(record, "phone", user["roomtelephone"]);
}

void CVXFillArticleInfo(CVXExpandoObject& record, const CVXValue& item) {
    if (!item.isMap()) {
        return;
    }
    CVXSetTextProperty(record, "identifier", item["articleId"]);
    CVXSetTextProperty(record, "title", item["title"]);
    CVXSetTextProperty(record, "content", item["content"]);
    CVXSetTextProperty(record, "imageUrl", item["articleImg"]);
    CVXSetTextProperty(record, "detailUrl", item["articleUrl"]);
    setDate(record, "date", item["pushDate"]);
}

void CVXFillOrderInfo(CVXExpandoObject& record, const CVXValue& item) {
    if (!item.isMap()) {
        return;
    }
    CVXSetTextProperty(record, "number", item["orderNo"]);
    CVXSetTextProperty(record, "title", item["shopName"]);
    CVXSetTextProperty(record, "state", item["state"]);
    setDate(record, "date", item["commitTime"]);
}

void CVXFillScheduleInfo(CVXExpandoObject& record, const CVXValue& item) {
    if (!item.isMap()) {
        return;
    }
    CVXSetTextProperty(record, "identifier", item["id"]);
    CVXSetTextProperty(record, "activityIdentifier", item["activityId"]);
    CVXSetTextProperty(record, "title", item["scheduleTitle"]);
    CVXSetTextProperty(record, "content", item["scheduleContent"]);
    CVXSetValueProperty(record, "type", item["scheduleType"]);
    CVXSetTextProperty(record, "icon", item["icon"]);
    CVXSetTextProperty(record, "color", item["color"]);
    setFlag(record, "isPay", item["pay"]);
    setFlag(record, "isHot", item["hot"]);
    setFlag(record, "isRecommend", item["recommend"]);
    CVXSetValueProperty(record, "status", item["scheduleStatus"]);
    // A missing half leaves no stray space or placeholder in the address.
    CVXExpandoObject parts;
    CVXSetTextProperty(parts, "to", item["scheduleTo"]);
    CVXSetTextProperty(parts, "address", item["address"]);
    std::string to = parts.property("to").toString();
    std::string address = parts.property("address").toString();
    if (!to.empty() || !address.empty()) {
        // "Deck 5" and "Bar" give "Deck 5 Bar"; if one is empty the other stands alone, and if
        // both are, the property is not set.
        record.setProperty("address", to.empty()        ? address
                                      : address.empty() ? to
                                                        : to + " " + address);
    }
    setDate(record, "startTime", item["beginDate"]);
    setDate(record, "endTime", item["endDate"]);
}

// Items that are not objects are dropped, so a list of an object, a number and an object gives two
// records, and positions need not match the reply's.
CVXValue CVXRecordList(const CVXValue& items, const CVXRecordFiller& filler) {
    CVXValue::List records;
    auto add = [&](const CVXValue& item) {
        if (auto record = item.object<CVXExpandoObject>()) {
            records.emplace_back(std::move(record));
            return;
        }
        if (!item.isMap()) {
            return;  // an item that is no object makes no empty record
        }
        auto record = CVXExpandoObject::expando();
        filler(*record, item);
        records.emplace_back(record);
    };
    if (items.isList()) {
        for (const auto& item : items.asList()) {
            add(item);
        }
    } else if (items.isMap() || items.isObject()) {
        add(items);
    }
    return CVXValue(std::move(records));
}

void CVXFillUserSearchResult(CVXExpandoObject& body, const CVXValue& reply,
                             const CVXRecordFiller& filler) {
    const CVXValue& result = reply["Result"];
    CVXSetValueProperty(body, "count", result["counts"]);
    // With a count of 0 the body gets no "objects" at all, rather than an empty list.
    if (result["counts"].toInt64() > 0) {
        body.setProperty("objects", CVXRecordList(result["users"], filler));
    }
}
