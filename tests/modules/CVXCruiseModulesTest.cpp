// Orders and web links of a passenger logged in on the local ship.
#include <gtest/gtest.h>

#include "modules/cruise/CVXOrderManager.h"
#include "modules/cruise/CVXWebLinkManager.h"
#include "platform/foundation/Calendar.h"
#include "tests/modules/ShipModuleTest.h"

namespace {

using shipmodules::Once;
using testsupport::LocalShip;
using OrdersAnswer = Once<CVXStatusInfo, CVXValue>;

class CruiseModulesTest : public shipmodules::ShipModuleTest {};

// One login serves both modules: the ship takes seconds to start.
TEST_F(CruiseModulesTest, WebLinksCarryTheTokenAfterALoginAndOrdersComePaged) {
    auto links = ship->container->webLinkManager<CVXWebLinkManager>();
    ASSERT_TRUE(links);
    // The address is read from the running server, and the links below are built by plain joining,
    // so it must already end in a slash.
    const std::string base = ship->rest.baseURL();
    ASSERT_EQ(base.back(), '/');
    EXPECT_EQ(links->appH5BaseUrl(), base);
    EXPECT_EQ(links->appHelpLink(), base + "h5/#help");
    // The order number goes into the link as it is: the slash and the question mark of "A-7/9?x"
    // are not escaped.
    EXPECT_EQ(links->orderDetailLinkForOrderNumber("A-7/9?x"), base + "h5/#orderdetail/A-7/9?x");
    // Nobody logged in: no page to show.
    EXPECT_EQ(links->infrastructureLink(), "");
    EXPECT_EQ(links->activityLink(), "");

    auto [status, identity] = login();
    ASSERT_FALSE(status.isError()) << status.errorInfo();
    ASSERT_TRUE(identity);
    ASSERT_FALSE(identity->token.empty());
    // The same links object that gave empty strings before the login now has the token, so a link
    // is put together when it is asked for.
    EXPECT_EQ(links->infrastructureLink(), base + "h5/#home/" + identity->token);
    EXPECT_EQ(links->activityLink(), base + "h5/#activity/" + identity->token);

    auto orders = ship->container->orderManager<CVXOrderManager>();
    ASSERT_TRUE(orders);
    // The identifier must be numeric, or stoll throws and the test ends here.
    const int64_t id = std::stoll(identity->identifier);
    auto numbers = [](const CVXValue& list) {
        std::vector<std::string> found;
        for (const auto& item : list.asList()) {
            auto order = item.object<CVXExpandoObject>();
            // An item that is no object becomes "?", so a malformed list fails the comparison
            // instead of crashing the test.
            found.push_back(order ? order->property("number").toString() : "?");
        }
        return found;
    };
    // The ship numbers a passenger's orders from his id: id 42 gives 421, 422, 423 and 424.
    auto number = [id](int n) { return std::to_string(id * 10 + n); };

    struct Case {
        uint64_t page;
        uint64_t size;
        std::vector<std::string> expected;
    };
    // Four orders in pages of three: page 0 is full, page 1 holds the fourth, and page 2 lies past
    // the end, which is an empty list and no error.
    const std::vector<Case> pages = {
        {0, 3, {number(1), number(2), number(3)}},
        {1, 3, {number(4)}},
        {2, 3, {}},
    };
    for (const auto& c : pages) {
        SCOPED_TRACE(c.page);
        // Without this, a page that sent nothing would be checked against the request of the page
        // before it.
        ship->rest.clearRequests();
        OrdersAnswer answer;
        orders->queryMyOrdersStartAt(c.page, c.size, answer.block());
        auto [pageStatus, list] = answer.wait();
        EXPECT_FALSE(pageStatus.isError()) << pageStatus.errorInfo();
        EXPECT_EQ(numbers(list), c.expected);
        auto sent = ship->rest.lastRequestTo("/order/list.json");
        ASSERT_TRUE(sent);
        ASSERT_TRUE(sent->query.count("userId") && sent->query.count("pageNo") &&
                    sent->query.count("pageSize"));
        EXPECT_EQ(sent->query.find("userId")->second, identity->identifier);
        // Callers count pages from 0 and the server counts from 1, so page 0 travels as pageNo 1.
        EXPECT_EQ(sent->query.find("pageNo")->second, std::to_string(c.page + 1));
        EXPECT_EQ(sent->query.find("pageSize")->second, std::to_string(c.size));
    }

    OrdersAnswer all;
    orders->queryMyOrdersWithCallback(all.block());
    auto [allStatus, list] = all.wait();
    EXPECT_FALSE(allStatus.isError()) << allStatus.errorInfo();
    EXPECT_EQ(numbers(list), (std::vector{number(1), number(2), number(3), number(4)}));
    auto sentAll = ship->rest.lastRequestTo("/order/list.json");
    ASSERT_TRUE(sentAll && sentAll->query.count("pageSize"));
    // Asking without a page is still one paged request, with a size far above the four orders
    // here.
    EXPECT_EQ(sentAll->query.find("pageSize")->second, "10000");
    auto first = list[0].object<CVXExpandoObject>();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->property("title").toString(), "Spa");
    EXPECT_EQ(first->property("state").toString(), "1");
    EXPECT_EQ(first->property("date").toDate(),
              platform::foundation::dateFromComponents(2015, 6, 2, 9, 15));

    // A failure is no empty list.
    for (const auto& reply : {ship::CannedReply{500, "down", "text/plain"},
                              ship::CannedReply{200, R"({"Result":{"errorCode":9}})"}}) {
        // Both kinds of failure must count: an HTTP error, and a 200 whose body carries a non-zero
        // errorCode.
        ship->rest.setReply("GET", "/o/service/rest/order/list.json", reply);
        OrdersAnswer failed;
        orders->queryMyOrdersStartAt(0, 10, failed.block());
        auto [failedStatus, none] = failed.wait();
        EXPECT_TRUE(failedStatus.isError());
        EXPECT_TRUE(none.isNull());
    }
}

}  // namespace
