/*
 * Checks the requests for the ship's public accounts, articles, orders and schedule, and how the
 * JSON replies turn into records. The fixture adds recorded answers to the peer of the shared REST
 * fixture; the tests send request codes and look at the recorded target or at the properties of
 * the resulting records. Some tests replace an answer with an empty object to fix what a reply
 * without data means. The last test calls the date and schedule converters directly, without a
 * server.
 */
#include <gtest/gtest.h>

#include "channels/http/CVXHTTPBaseRequestDoer.h"
#include "channels/http/CVXRESTRecords.h"
#include "platform/foundation/Calendar.h"
#include "tests/channels/http/RestServiceFixture.h"

namespace {

namespace pf = platform::foundation;
using testsupport::RestServiceTest;

// Recorded answers of the ship's services, with every field the records read.
const char* const kArticles = R"({"msgList": [{"articleId": 7, "title": "Gala dinner",
    "content": "Tonight at eight", "articleImg": "http://img/7.png",
    "articleUrl": "http://articles/7", "pushDate": "2015-06-01 18:30:00"}]})";
// One entry serves both the list reply and the single-entry reply, which wrap it under different
// keys in SetUp.
const std::string kScheduleEntry = R"({"id": 11, "activityId": 5,
    "scheduleTitle": "Shore excursion", "scheduleContent": "Bring a hat", "scheduleType": 2,
    "icon": "sun", "color": "#ff8800", "pay": 1, "hot": 0, "recommend": 1, "scheduleStatus": 1,
    "scheduleTo": "Deck 5", "address": "Gangway B", "beginDate": "2015-06-03 08:00:00",
    "endDate": "2015-06-03 12:00:00"})";

class CruiseServiceTest : public RestServiceTest {
protected:
    void SetUp() override {
        // The base set-up runs first, so the answers below are added to a peer it has finished
        // preparing.
        RestServiceTest::SetUp();
        peer.setReply("GET", "/a/service/rest/publicPushInfo", {200, kArticles});
        peer.setReply("GET", "/a/service/rest/schedule/myList.json",
                      {200, R"({"scheduleList": [)" + kScheduleEntry + "]}"});
        peer.setReply("GET", "/a/service/rest/schedule/getSchedule.json",
                      {200, R"({"schedule": )" + kScheduleEntry + "}"});
        peer.setReply("GET", "/a/service/rest/activity/attendActivity.json",
                      {200, R"({"Result": {"errorCode": 0}})"});
    }
};

TEST_F(CruiseServiceTest, EveryCodeSendsItsExactRequest) {
    // Callers count pages from 0 while the services count from 1, so a pageIndex of 1 is sent as
    // pageNo=2. An identifier loses its "@ship.local" part, and a "/" inside it is encoded so that
    // it stays a single path segment. Query parameters appear in name order, whatever the order of
    // the properties.
    const std::vector<std::tuple<int64_t, CVXValue, std::string>> table = {
        {39, CVXValue::map({{"pageIndex", 0}, {"pageSize", 10000}}),
         "user/service/rest/user/searchUser/condition?pageNum=1&pageSize=10000&userType=5"},
        {40, CVXValue::map({{"identifier", "cruiseinfo@ship.local"}}),
         "user/service/rest/user/getUserByName/cruiseinfo"},
        {40, CVXValue::map({{"identifier", "../news?x#"}}),
         "user/service/rest/user/getUserByName/..%2Fnews%3Fx%23"},
        {41,
         CVXValue::map(
             {{"publicName", "cruise info&x"}, {"pageIndex", 0}, {"pageSize", 10000}, {"type", 1}}),
         "a/service/rest/publicPushInfo/infoList.json?pageIndex=1&pageSize=10000&type=1&"
         "userName=cruise%20info%26x"},
        {44, CVXValue::map({{"loginId", 1001}, {"pageIndex", 1}, {"pageSize", 20}}),
         "o/service/rest/order/list.json?pageNo=2&pageSize=20&userId=1001"},
        {45, CVXValue::map({{"loginToken", "a+b/c=="}}),
         "a/service/rest/schedule/myList.json?token=a%2Bb%2Fc%3D%3D"},
        {46, CVXValue::map({{"identifier", "11&x"}}),
         "a/service/rest/schedule/getSchedule.json?id=11%26x"},
        {47, CVXValue::map({{"userIdentifier", 1001}, {"activityIdentifier", 5}}),
         "a/service/rest/activity/attendActivity.json?id=5&userId=1001"},
    };
    for (const auto& [code, properties, target] : table) {
        SCOPED_TRACE(target);
        peer.clearRequests();
        // Asks only for a response and not for success, since this test is about what was sent.
        ASSERT_TRUE(send(code, properties));
        auto r = last();
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.target, "/" + target);
        EXPECT_EQ(peer.requests().size(), 1u);
    }
}

TEST_F(CruiseServiceTest, PublicAccountsAndArticlesBecomeRecords) {
    auto list = send(39, CVXValue::map({{"pageIndex", 0}, {"pageSize", 10}}));
    ASSERT_FALSE(list->status().isError()) << list->status().errorInfo();
    EXPECT_EQ(list->body()->property("count").toInt64(), 1);
    ASSERT_EQ(list->body()->property("objects").size(), 1u);
    auto account = record(list->body()->property("objects")[0]);
    // The domain that is cut off when asking for an account is present again in the record's
    // identifier.
    EXPECT_EQ(account->property("identifier").toString(), "cruiseinfo@ship.local");
    EXPECT_EQ(account->property("name").toString(), "Cruise Info");
    // The avatar is expected as a full address under the service's base.
    EXPECT_EQ(account->property("avatar").toString(), base + "photos/2001.png");
    EXPECT_EQ(account->property("summary").toString(), "News from the bridge");
    EXPECT_EQ(account->property("phone").toString(), "8000");

    auto info = send(40, CVXValue::map({{"identifier", "cruiseinfo"}}));
    EXPECT_EQ(info->body()->property("identifier").toString(), "cruiseinfo@ship.local");

    auto articles = send(
        41, CVXValue::map(
                {{"publicName", "cruiseinfo"}, {"pageIndex", 0}, {"pageSize", 10}, {"type", 1}}));
    ASSERT_EQ(articles->body()->property("objects").size(), 1u);
    auto article = record(articles->body()->property("objects")[0]);
    // Comparing values and not their text also checks the type: the numeric articleId 7 must have
    // become the string "7".
    EXPECT_EQ(article->property("identifier"), CVXValue("7"));
    EXPECT_EQ(article->property("detailUrl").toString(), "http://articles/7");
    EXPECT_EQ(article->property("date").toDate(), pf::dateFromComponents(2015, 6, 1, 18, 30));

    // A reply without "msgList" still succeeds and gives an empty list, not null, so callers can
    // iterate over it without a check.
    peer.setReply("GET", "/a/service/rest/publicPushInfo", {200, "{}"});
    articles = send(
        41, CVXValue::map(
                {{"publicName", "cruiseinfo"}, {"pageIndex", 0}, {"pageSize", 10}, {"type", 1}}));
    EXPECT_FALSE(articles->status().isError());
    EXPECT_TRUE(articles->body()->property("objects").isList());
    EXPECT_EQ(articles->body()->property("objects").size(), 0u);
}

TEST_F(CruiseServiceTest, OrdersAndScheduleBecomeRecords) {
    auto orders = send(44, CVXValue::map({{"loginId", 1001}, {"pageIndex", 0}, {"pageSize", 5}}));
    ASSERT_EQ(orders->body()->property("objects").size(), 4u);
    auto order = record(orders->body()->property("objects")[0]);
    // Number and state are compared as string values, so a numeric value would fail here.
    EXPECT_EQ(order->property("number"), CVXValue("10011"));
    EXPECT_EQ(order->property("title"), CVXValue("Spa"));
    EXPECT_EQ(order->property("state"), CVXValue("1"));
    EXPECT_EQ(order->property("date").toDate(), pf::dateFromComponents(2015, 6, 2, 9, 15));

    // The identifier is passed as a number here and as text in the request table; both are
    // accepted.
    auto entry = send(46, CVXValue::map({{"identifier", 11}}));
    ASSERT_FALSE(entry->status().isError()) << entry->status().errorInfo();
    const auto& body = entry->body();
    // Identifiers become strings, while the type and the three flags stay numbers.
    EXPECT_EQ(body->property("identifier"), CVXValue("11"));
    EXPECT_EQ(body->property("activityIdentifier"), CVXValue("5"));
    EXPECT_EQ(body->property("type"), CVXValue(2));
    EXPECT_EQ(body->property("isPay"), CVXValue(1));
    EXPECT_EQ(body->property("isHot"), CVXValue(0));
    EXPECT_EQ(body->property("isRecommend"), CVXValue(1));
    // Joins "scheduleTo" and "address" with a space.
    EXPECT_EQ(body->property("address").toString(), "Deck 5 Gangway B");
    EXPECT_EQ(body->property("startTime").toDate(), pf::dateFromComponents(2015, 6, 3, 8, 0));

    auto schedule = send(45, CVXValue::map({{"loginToken", "t"}}));
    EXPECT_EQ(schedule->body()->property("objects").size(), 1u);

    // A single-entry reply without a schedule is a success with an empty body, so callers have to
    // look at the content and not just the status.
    peer.setReply("GET", "/a/service/rest/schedule/getSchedule.json", {200, "{}"});
    entry = send(46, CVXValue::map({{"identifier", 11}}));
    EXPECT_FALSE(entry->status().isError());
    EXPECT_TRUE(entry->body()->metadata().empty());

    auto cancel = send(47, CVXValue::map({{"userIdentifier", 1}, {"activityIdentifier", 5}}));
    EXPECT_FALSE(cancel->status().isError());
    EXPECT_TRUE(cancel->body()->metadata().empty());

    // Without a login token the request fails as incomplete.
    auto missing = send(45);
    EXPECT_EQ(missing->status().errorCode(), kCVXHTTPErrorMissingParameter);
}

TEST(CVXRESTRecords, WireDatesAndScheduleFields) {
    // The one accepted form is "2015-06-02 09:15:00". Impossible values such as 30 February or
    // hour 24 are refused and not rolled over to the next day. "+015" has the right length but is
    // not four digits, and a bare number is refused even though it could be a timestamp.
    const std::vector<std::pair<CVXValue, bool>> dates = {
        {"2015-06-02 09:15:00", true},  {"2015/06/02 09:15:00", false},
        {"2015-06-02", false},          {"2015-02-30 09:15:00", false},
        {"2015-06-02 24:00:00", false}, {"2015-06-02T09:15:00", false},
        {"+015-06-02 09:15:00", false}, {CVXValue(1433236500), false},
    };
    for (const auto& [text, valid] : dates) {
        EXPECT_EQ(CVXDateFromWireText(text).has_value(), valid) << text.toJsonText();
    }

    // A flag is 1 for 1, "1" or 1.0 and 0 for "yes". The address takes whichever parts exist, with
    // no stray space when one is missing, and is null when both are.
    const std::vector<std::tuple<const char*, int, CVXValue>> items = {
        {R"({"pay":1,"hot":2,"scheduleTo":"A","address":"B"})", 1, "A B"},
        {R"({"pay":"1","hot":true,"scheduleTo":"A"})", 1, "A"},
        {R"({"pay":1.0,"address":"B"})", 1, "B"},
        {R"({"pay":0})", 0, nullptr},
        {R"({"pay":"yes"})", 0, nullptr},
    };
    for (const auto& [json, isPay, address] : items) {
        CVXExpandoObject record;
        // The parse result is dereferenced unchecked, so each row must be valid JSON.
        CVXFillScheduleInfo(record, *CVXValue::parseJson(json));
        EXPECT_EQ(record.property("isPay"), CVXValue(isPay)) << json;
        // No row has a "recommend" field, so this shows that a missing flag becomes 0 and not
        // null.
        EXPECT_EQ(record.property("isRecommend"), CVXValue(0)) << json;
        EXPECT_EQ(record.property("address"), address) << json;
    }
}

}  // namespace
