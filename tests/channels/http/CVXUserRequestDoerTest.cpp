/*
 * Checks what the user service sends for type codes 17 to 31, except 28, and how replies become
 * response properties, then tests the record helpers on their own. The fixture tests send through
 * the channel to the local peer and read the recorded request, the response or both; setReply
 * takes the place of the peer's own answer where a special shape is needed. The CVXRESTRecords
 * tests need no peer and call the account rule, the fill functions and the parse-time reading
 * directly. Property names and wire names often differ, such as nickname and name, so the tables
 * spell out both sides.
 */
#include <gtest/gtest.h>

#include "channels/http/CVXRESTRecords.h"
#include "channels/http/CVXUserRequestDoer.h"
#include "platform/foundation/Calendar.h"
#include "tests/channels/http/RestServiceFixture.h"

namespace {

using nlohmann::json;
using testsupport::RestServiceTest;

// One row of the request table: the properties that go in and the request that must come out. The
// target has no leading slash; the loop puts it in front.
struct Wire {
    int64_t code;
    CVXValue properties;
    const char* method;
    std::string target;  // after the base address
    json body;           // null: no body expected
};

class UserServiceTest : public RestServiceTest {};

TEST_F(UserServiceTest, EveryCodeSendsItsExactRequest) {
    // Half an hour before midnight, so a conversion that moved the time to a later zone would turn
    // 4 July into 5 July and break the expected born text.
    auto born = platform::foundation::dateFromComponents(1990, 7, 4, 23, 30);
    const std::string p = "user/service/rest/";
    // Some values are not the caller's: 18 adds usertype 1, and 19 builds its version from the 1.2
    // in the fixture's STR_APP_VERSION. The first row for 23 gives both an identifier and a
    // loginname, and the identifier wins; its slash, question mark and hash are encoded so that it
    // stays one path segment. The first row for 27 shows that properties left out are not sent at
    // all, not even as null.
    const std::vector<Wire> table = {
        {17,
         CVXValue::map({{"realname", "Alice"}, {"born", born}, {"credentialno", "G123"}}),
         "POST",
         p + "user/checkin",
         {{"UserEntity", {{"name", "Alice"}, {"born", "1990-07-04"}, {"credentialno", "G123"}}}}},
        {18,
         CVXValue::map({{"loginname", "carol"},
                        {"nickname", "Carol"},
                        {"password", "pw"},
                        {"phone", "0811"}}),
         "POST",
         p + "user/register",
         {{"UserEntity",
           {{"loginname", "carol"},
            {"name", "Carol"},
            {"usertype", 1},
            {"pwd", "pw"},
            {"phone", "0811"}}}}},
        {19,
         CVXValue::map({{"loginname", "alice"}, {"password", "secret"}}),
         "POST",
         p + "sso/login",
         {{"UserEntity", {{"loginname", "alice"}, {"pwd", "secret"}, {"version", "ios_1.2"}}}}},
        {20,
         CVXValue::map({{"token", "t-1"}}),
         "POST",
         p + "sso/logout",
         {{"SSOEntity", {{"token", "t-1"}}}}},
        {22, CVXValue::map({}), "GET", p + "sso/getPhoneUsers", nullptr},
        {23, CVXValue::map({{"identifier", "../1001?x=1&y#z"}, {"loginname", "alice"}}), "GET",
         p + "user/getUser/..%2F1001%3Fx%3D1%26y%23z", nullptr},
        {23, CVXValue::map({{"loginname", "张 三"}}), "GET",
         p + "user/getUserByName/%E5%BC%A0%20%E4%B8%89", nullptr},
        {24,
         CVXValue::map(
             {{"identifier", 1001}, {"passwordOld", "a"}, {"passwordNew", "b"}, {"userType", 1}}),
         "POST",
         p + "userpassword/updatePass",
         {{"UserEntity", {{"id", 1001}, {"pwd", "a"}, {"newpwd", "b"}, {"type", 1}}}}},
        {25,
         CVXValue::map({{"username", "alice"}, {"phone", "0812345"}}),
         "POST",
         p + "sso/findpwd",
         {{"UserEntity", {{"loginname", "alice"}, {"phone", "0812345"}}}}},
        {26,
         CVXValue::map({{"identifier", 1001}, {"question", "q"}, {"answer", "a"}}),
         "POST",
         p + "userpassword/setPwdProtect",
         {{"UserEntity", {{"id", 1001}, {"question", "q"}, {"answer", "a"}}}}},
        {27,
         CVXValue::map({{"identifier", 1001}}),
         "POST",
         p + "user/updateuser",
         {{"UserEntity", {{"id", 1001}}}}},
        {27,
         CVXValue::map({{"identifier", 1001},
                        {"nickname", "Al"},
                        {"roomTelephone", "8001"},
                        {"canSearch", false}}),
         "POST",
         p + "user/updateuser",
         {{"UserEntity",
           {{"id", 1001}, {"name", "Al"}, {"roomtelephone", "8001"}, {"cansearch", false}}}}},
        {29,
         CVXValue::map({{"username", "alice"}, {"friendname", "bob"}, {"canCabinLooked", 1}}),
         "POST",
         p + "userroster/updateRoomNumInf",
         {{"UserRosterEntity",
           {{"username", "alice"}, {"friendUsername", "bob"}, {"roomNumBeWatch", 1}}}}},
        {30, CVXValue::map({{"username", "a/b c"}}), "GET",
         p + "userroster/getRoomNumInfList/a%2Fb%20c", nullptr},
        {31, CVXValue::map({{"username", "u&x=1"}, {"friendname", "f#"}}), "GET",
         p + "userroster/getRoomUserSet?username=u%26x%3D1&friendUsername=f%23", nullptr},
    };
    for (const auto& w : table) {
        SCOPED_TRACE(w.target);
        // Cleared for each row, so that the count at the end of the loop is for this send alone
        // and a repeated request shows up as 2.
        peer.clearRequests();
        auto response = send(w.code, w.properties);
        // A response of either outcome will do, because this table tests the request and not the
        // peer's opinion of the values.
        ASSERT_TRUE(response);
        auto r = last();
        EXPECT_EQ(r.method, w.method);
        EXPECT_EQ(r.target, "/" + w.target);
        // The nullptr in a row becomes a JSON null and marks a GET, whose body has to be empty.
        if (w.body.is_null()) {
            EXPECT_EQ(r.body, "");
        } else {
            // The comparison is between parsed values: the order of members doesn't matter, but
            // one too many or too few does.
            EXPECT_EQ(bodyJson(r), w.body);
            EXPECT_EQ(r.contentType, "application/json; charset=utf-8");
        }
        EXPECT_EQ(peer.requests().size(), 1u);
    }
}

TEST_F(UserServiceTest, SearchSendsOnlyFilledTextsAndReadsOneOrManyUsers) {
    // pageIndex counts from 0 and pageNum from 1, so 0 goes out as 1. A realname of blanks counts
    // as not filled and is dropped, while the blanks around ali are kept and sent as %20. The
    // loginname property travels as username.
    auto response = send(21, CVXValue::map({{"userType", 1},
                                            {"pageIndex", 0},
                                            {"pageSize", 20},
                                            {"loginname", " ali "},
                                            {"realname", "   "},
                                            {"sex", 2}}));
    ASSERT_FALSE(response->status().isError()) << response->status().errorInfo();
    EXPECT_EQ(last().target,
              "/user/service/rest/user/searchUser/condition?pageNum=1&pageSize=20&sex=2&"
              "userType=1&username=%20ali%20");
    // No user has " ali " in the login name.
    EXPECT_EQ(response->body()->property("count").toInt64(), 0);
    // With no match, objects is null and not an empty list. Code that reads a search result has to
    // allow for that, unlike the phone user and cabin lists below.
    EXPECT_TRUE(response->body()->property("objects").isNull());

    // One match: the service sends an object, which is a list of one.
    response = send(
        21,
        CVXValue::map({{"userType", 1}, {"pageIndex", 2}, {"pageSize", 5}, {"loginname", "lic"}}));
    EXPECT_EQ(last().query.find("pageNum")->second, "3");
    const CVXValue& objects = response->body()->property("objects");
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(record(objects[0])->property("peer").toString(), "alice@ship.local");

    // With no text filter the search finds three users, which fit on one page of 5, so the count
    // and the list size agree.
    response = send(21, CVXValue::map({{"userType", 1}, {"pageIndex", 0}, {"pageSize", 5}}));
    EXPECT_EQ(response->body()->property("count").toInt64(), 3);
    EXPECT_EQ(response->body()->property("objects").size(), 3u);
}

TEST_F(UserServiceTest, LoginFillsTokenAndUserRecord) {
    auto response = send(19, CVXValue::map({{"loginname", "alice"}, {"password", "secret"}}));
    ASSERT_FALSE(response->status().isError()) << response->status().errorInfo();
    // A fresh token of 32 hexadecimal digits for each login.
    const std::string token = response->body()->property("token").toString();
    EXPECT_EQ(token.size(), 32u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
    // The token is a property of the body itself, while the user is a separate record under
    // "user". On the way into it the photo gets the base address in front, and peer is made of the
    // login name and the XMPP domain.
    auto user = record(response->body()->property("user"));
    ASSERT_TRUE(user);
    EXPECT_EQ(user->property("identifier"), CVXValue(1001));
    EXPECT_EQ(user->property("avatar").toString(), base + "photos/1001.png");
    EXPECT_EQ(user->property("account").toString(), "123");
    EXPECT_EQ(user->property("nickname").toString(), "Alice");
    EXPECT_EQ(user->property("realname").toString(), "Alice Liddell");
    EXPECT_EQ(user->property("room").toString(), "A-1024");
    EXPECT_EQ(user->property("sex"), CVXValue(2));
    EXPECT_EQ(user->property("canSearch"), CVXValue(true));
    EXPECT_EQ(user->property("peer").toString(), "alice@ship.local");
    EXPECT_TRUE(user->property("city").isNull());
    // The password must not travel on in the record, not even under its wire name.
    EXPECT_TRUE(user->property("pwd").isNull());

    // A refusal carries the service's own code and message. The body stays without properties, so
    // no half-filled login can be read from it.
    auto refused = send(19, CVXValue::map({{"loginname", "alice"}, {"password", "nope"}}));
    EXPECT_TRUE(refused->status().isError());
    EXPECT_EQ(refused->status().errorCode(), 50001);
    EXPECT_EQ(refused->status().errorInfo(), "wrong login name or password");
    EXPECT_TRUE(refused->body()->metadata().empty());
}

TEST_F(UserServiceTest, LookupFillsTheBodyAndPhoneUsersKeepReplyOrder) {
    // Unlike a login, a lookup puts the user's properties straight on the response body. This user
    // has no avatar, which must read as null and not as the bare base address.
    auto byName = send(23, CVXValue::map({{"loginname", "张三"}}));
    ASSERT_FALSE(byName->status().isError()) << byName->status().errorInfo();
    EXPECT_EQ(byName->body()->property("identifier"), CVXValue(1002));
    EXPECT_EQ(byName->body()->property("account").toString(), "9");
    EXPECT_EQ(byName->body()->property("peer").toString(), "张三@ship.local");
    EXPECT_TRUE(byName->body()->property("avatar").isNull());

    auto phones = send(22);
    const CVXValue& objects = phones->body()->property("objects");
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(record(objects[0])->property("loginname").toString(), "alice");
    EXPECT_EQ(record(objects[1])->property("account").toString(), "800138");

    // A successful reply that holds no list at all must still give an empty list, so that callers
    // can loop over it without a null check.
    peer.setReply("GET", "/user/service/rest/sso/getPhoneUsers",
                  {200, R"({"Result":{"errorCode":0}})"});
    phones = send(22);
    EXPECT_TRUE(phones->body()->property("objects").isList());
    EXPECT_EQ(phones->body()->property("objects").size(), 0u);
}

TEST_F(UserServiceTest, CabinVisibilityIdentifiersKeepTheirNameOrder) {
    // The two replies name the flag differently, roomNumCanWatch here and roomNumBeWatch in the
    // list, and both become cabinvisible. The keys differ in order as well: the single lookup puts
    // the friend first, F/U, and the list puts the user first, U/alice. Swapping either would make
    // keys that no longer match those already in use by its callers.
    peer.setReply("GET", "/user/service/rest/userroster/getRoomUserSet",
                  {200, R"({"Result":{"errorCode":0,"rosterEntity":)"
                        R"({"username":"U","friendUsername":"F","roomNumCanWatch":0}}})"});
    peer.setReply("GET", "/user/service/rest/userroster/getRoomNumInfList",
                  {200, R"({"Result":{"errorCode":0,"userRosterList":[)"
                        R"({"username":"U","friendUsername":"alice","roomNumBeWatch":1},)"
                        R"({"username":"U","friendUsername":"a/b","roomNumBeWatch":1}]}})"});
    auto both = send(31, CVXValue::map({{"username", "U"}, {"friendname", "F"}}));
    EXPECT_EQ(both->body()->property("identifier").toString(), "F/U");
    EXPECT_EQ(both->body()->property("cabinvisible"), CVXValue(0));

    auto list = send(30, CVXValue::map({{"username", "U"}}));
    const CVXValue& objects = list->body()->property("objects");
    // The second entry keeps its place in the list although it gets no key. U with a/b would give
    // U/a/b, the same text as U/a with b.
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(record(objects[0])->property("identifier").toString(), "U/alice");
    EXPECT_EQ(record(objects[0])->property("cabinvisible"), CVXValue(1));
    // A name that holds the separator would make a key of another pair.
    EXPECT_TRUE(record(objects[1])->property("identifier").isNull());

    // A bare object counts as a list of one. A missing list, or a text in its place, gives an
    // empty list and is not an error.
    for (auto [reply, count] : std::vector<std::pair<std::string, size_t>>{
             {R"({"Result":{"userRosterList":{"username":"U","friendUsername":"F"}}})", 1},
             {R"({"Result":{}})", 0},
             {R"({"Result":{"userRosterList":"odd"}})", 0}}) {
        peer.setReply("GET", "/user/service/rest/userroster/getRoomNumInfList", {200, reply});
        list = send(30, CVXValue::map({{"username", "U"}}));
        ASSERT_FALSE(list->status().isError()) << reply;
        EXPECT_TRUE(list->body()->property("objects").isList()) << reply;
        EXPECT_EQ(list->body()->property("objects").size(), count) << reply;
    }
}

TEST_F(UserServiceTest, MissingPropertiesFailWithoutSending) {
    // Row 17 has all three properties, but its born is a text and not a date, and that counts as
    // missing. The other rows leave out something the service needs, such as userType for 24 or
    // canCabinLooked for 29.
    const std::vector<std::pair<int64_t, CVXValue>> table = {
        {17, CVXValue::map({{"realname", "A"}, {"born", "1990-01-01"}, {"credentialno", "1"}})},
        {19, CVXValue::map({{"loginname", "alice"}})},
        {20, CVXValue::map({})},
        {21, CVXValue::map({{"userType", 1}, {"pageIndex", 0}})},
        {23, CVXValue::map({})},
        {24, CVXValue::map({{"identifier", 1}, {"passwordOld", "a"}, {"passwordNew", "b"}})},
        {27, CVXValue::map({{"nickname", "n"}})},
        {29, CVXValue::map({{"username", "a"}, {"friendname", "b"}})},
        {30, CVXValue::map({})},
        {31, CVXValue::map({{"username", "a"}})},
    };
    for (const auto& [code, properties] : table) {
        auto response = send(code, properties);
        ASSERT_TRUE(response) << code;
        EXPECT_TRUE(response->status().isError()) << code;
        EXPECT_EQ(response->status().errorCode(), kCVXHTTPErrorMissingParameter) << code;
    }
    // Checked once after the whole table, so it covers every row: the properties are examined
    // before anything goes out.
    EXPECT_TRUE(peer.requests().empty());
}

TEST_F(UserServiceTest, BaseAddressComesFromTheSettingAndMustBeWeb) {
    // A file address is turned down with an error code of its own, before any request is made.
    // That code is what tells this case from the transport failure below.
    useVariables(CVXValue::map({{"URL_REST_USER", "file:///etc/"}}));
    auto refused = send(22);
    EXPECT_TRUE(refused->status().isError());
    EXPECT_EQ(refused->status().errorCode(), kCVXHTTPErrorNoAddress);
    EXPECT_TRUE(peer.requests().empty());

    // An https address is used as given: the local peer speaks no TLS, so the
    // exchange fails in the transport rather than falling back to http.
    useVariables(CVXValue::map(
        {{"URL_REST_USER", "https://127.0.0.1:" + std::to_string(peer.port()) + "/"}}));
    auto secure = send(22);
    EXPECT_TRUE(secure->status().isError());
    EXPECT_NE(secure->status().errorCode(), kCVXHTTPErrorNoAddress);

    // The fixture sets no STR_RESET_PASSWORD, so this is the fallback value. The second call picks
    // up the variable set in between, which shows that the setting is looked up again and not
    // remembered.
    EXPECT_EQ(CVXUserRequestDoer::resetPassword(), "739408");
    useVariables(CVXValue::map({{"STR_RESET_PASSWORD", "246810"}}));
    EXPECT_EQ(CVXUserRequestDoer::resetPassword(), "246810");
}

TEST(CVXRESTRecords, AccountRule) {
    // The first two characters of the boatcard are cut off: AB123 gives 123, and the number 12345
    // is first made text and gives 345. Characters are counted, not bytes, so 船卡12 gives 12. A
    // card of one or two characters stays whole. Without a card, the login name 12345678 is cut
    // the same way to 345678, but ab123456 and 12 are not accepted in its place. The result is
    // then empty for an empty card and absent for a null one.
    const std::vector<std::tuple<CVXValue, CVXValue, std::optional<std::string>>> table = {
        {"AB123", "alice", "123"},
        {"A", "alice", "A"},
        {"AB", "12345678", "AB"},
        {"船卡12", "x", "12"},
        {CVXValue(12345), "x", "345"},
        {nullptr, "12345678", "345678"},
        {"", "12345678", "345678"},
        {nullptr, "ab123456", std::nullopt},
        {"", "ab123456", ""},
        {nullptr, "12", std::nullopt},
        {nullptr, nullptr, std::nullopt},
    };
    for (const auto& [boatcard, loginname, account] : table) {
        EXPECT_EQ(CVXAccountFromBoatcard(boatcard, loginname), account)
            << boatcard.toJsonText() << " " << loginname.toJsonText();
    }
}

TEST(CVXRESTRecords, UserRecordConversions) {
    // The types in this user are mixed on purpose. The numbers in photo, boatcard and loginname
    // become text, while id and age stay the texts they were. The boatcard 99 has only two
    // characters, so the account is 99 uncut. A null name leaves nickname null.
    auto user = CVXValue::parseJson(R"({"id":"7","photo":12,"boatcard":99,"loginname":5551234,
        "name":null,"age":"30","cansearchbyphone":true,"usertype":1})");
    CVXExpandoObject record;
    CVXFillUserInfo(record, *user, "https://ship/", "ship.local");
    EXPECT_EQ(record.property("identifier"), CVXValue("7"));
    EXPECT_EQ(record.property("avatar").toString(), "https://ship/12");
    EXPECT_EQ(record.property("boatcard"), CVXValue("99"));
    EXPECT_EQ(record.property("account"), CVXValue("99"));
    EXPECT_EQ(record.property("loginname"), CVXValue("5551234"));
    EXPECT_TRUE(record.property("nickname").isNull());
    EXPECT_EQ(record.property("age"), CVXValue("30"));
    EXPECT_EQ(record.property("canSearchByPhone"), CVXValue(true));
    EXPECT_EQ(record.property("peer").toString(), "5551234@ship.local");

    // Input that is not an object must leave the record without a single property, not with a set
    // of nulls.
    CVXExpandoObject untouched;
    CVXFillUserInfo(untouched, CVXValue("not an object"), "b", "d");
    EXPECT_TRUE(untouched.metadata().empty());
}

TEST(CVXRESTRecords, UsersReadStraightIntoRecordsMatchTheFilledRecords) {
    // Numbers for texts, a null, a name twice, members no record uses (one
    // holding objects of its own), an empty user.
    const std::string answer = R"({"Result":{"errorCode":0,"counts":3,"users":[
        {"id":"7","photo":12,"boatcard":99,"loginname":5551234,"name":null,"age":"30",
         "cansearchbyphone":true,"usertype":1,"extra":{"users":[{"loginname":"x"}]}},
        {"id":8,"loginname":"bob","loginname":"bobby","name":"Bob","realname":"Bob B",
         "pinyinname":"bob","photo":"p/8.png","roomtelephone":801,"tags":[{"a":1}]},
        {}]}})";
    // The same text is parsed twice. With the reading, the user objects inside Result become
    // CVXUserRecord objects during the parse; without it they are plain values that fill converts
    // afterwards. Both ways must give equal records, so a change to the conversion in one has to
    // be made in the other.
    const CVXUserSearchReading reading("https://ship/", "ship.local");
    auto flat = CVXValue::parseJson(answer, reading);
    auto plain = CVXValue::parseJson(answer);
    ASSERT_TRUE(flat && plain);
    // Both calls below get this same function, so a difference between their results points to the
    // parse.
    auto fill = [](CVXExpandoObject& record, const CVXValue& user) {
        CVXFillUserInfo(record, user, "https://ship/", "ship.local");
    };
    CVXExpandoObject flatBody;
    CVXExpandoObject plainBody;
    CVXFillUserSearchResult(flatBody, *flat, fill);
    CVXFillUserSearchResult(plainBody, *plain, fill);
    const CVXValue& records = flatBody.property("objects");
    const CVXValue& filled = plainBody.property("objects");
    // The empty user counts as well: it becomes a record with nothing in it and is not skipped.
    ASSERT_EQ(records.size(), 3u);
    ASSERT_EQ(filled.size(), 3u);
    for (size_t i = 0; i < records.size(); ++i) {
        auto record = records[i].object<CVXUserRecord>();
        ASSERT_TRUE(record) << i;
        auto expected = filled[i].object<CVXExpandoObject>();
        // The flat reads first, while the map is not made yet.
        EXPECT_EQ(record->peer(), expected->property("peer").isNull()
                                      ? std::nullopt
                                      : std::optional(expected->property("peer").toString()));
        // The dash stands in for a missing avatar on both sides, so that absent matches absent.
        EXPECT_EQ(record->avatar().value_or("-"), expected->property("avatar").toString("-"));
        // This compares all properties at once, so a stray member such as extra or tags in only
        // one of the two records would fail here.
        EXPECT_EQ(record->metadata(), expected->metadata()) << i;
    }

    // One user sent as an object is read the same way; users elsewhere are not.
    auto one = CVXValue::parseJson(
        R"({"Result":{"counts":1,"users":{"loginname":"ann"}},"users":[{"loginname":"x"}]})",
        reading);
    ASSERT_TRUE(one);
    auto ann = (*one)["Result"]["users"].object<CVXUserRecord>();
    ASSERT_TRUE(ann);
    EXPECT_EQ(ann->property("peer"), CVXValue("ann@ship.local"));
    EXPECT_TRUE((*one)["users"][0].isMap());
    EXPECT_FALSE(CVXValue::parseJson(R"({"Result":{"users":[{"loginname":"ann",}]}})", reading))
        << "a broken user object is a broken answer";
}

}  // namespace
