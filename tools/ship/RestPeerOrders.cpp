// The ship's order list: every passenger has a few orders (or as many as a
// test sets), numbered after the passenger's identifier, newest last, read a
// page at a time ("pageNo" counts from 1).
#include <iterator>
#include <string>

#include "tools/ship/RestPeerRoutes.h"

namespace ship {

namespace {
using nlohmann::json;

struct DemoOrder {
    const char* shop;
    int state;
    const char* time;
};
// The rows are templates that the list handler repeats in this order when a passenger has more
// orders than there are rows.
constexpr DemoOrder kDemoOrders[] = {
    {"Spa", 1, "2015-06-02 09:15:00"},
    {"Sky Bar", 2, "2015-06-02 21:40:00"},
    {"Duty Free", 1, "2015-06-03 10:05:00"},
    {"Photo Studio", 3, "2015-06-04 16:20:00"},
};

}  // namespace

void addOrderRoutes(const RestRoutes& routes) {
    routes.get("/o/service/rest/order/list.json",
               [findUser = routes.findUser](const httplib::Request& req, httplib::Response& res) {
                   int64_t userId = 0, pageNo = 0, pageSize = 0;
                   // A page size of 0 passes and gives an empty page. With at most 9 digits in
                   // each count, the product of page number and size below stays under 10^18 and
                   // fits an int64_t.
                   if (!readCount(req.get_param_value("userId"), &userId) ||
                       !readCount(req.get_param_value("pageNo"), &pageNo) ||
                       !readCount(req.get_param_value("pageSize"), &pageSize) || pageNo < 1) {
                       return replyFailed(res, "expected userId, pageNo (from 1) and pageSize");
                   }
                   json orders = json::array();
                   json passenger = findUser("id", userId);
                   // An unknown identifier or a passenger of another type is no error: the reply
                   // then holds an empty list.
                   if (!passenger.is_null() && passenger.value("usertype", 0) == 1) {
                       constexpr int64_t kDemoCount = std::size(kDemoOrders);
                       const int64_t count = passenger.value("orderCount", kDemoCount);
                       // first is the number of orders on the earlier pages. With 4 orders, page 2
                       // of size 3 gives first = 3, so the loop runs for n = 4 alone; page 3 gives
                       // first = 6 and no orders.
                       const int64_t first = (pageNo - 1) * pageSize;
                       for (int64_t n = first + 1; n <= count && n <= first + pageSize; ++n) {
                           // n counts from 1 and the table from 0, so order 4 takes row 3 and
                           // order 5 wraps round to row 0.
                           const DemoOrder& order = kDemoOrders[(n - 1) % kDemoCount];
                           // The number depends on the passenger and n, not on the page: passenger
                           // 12's third order is 123 whatever the page size.
                           orders.push_back({{"orderNo", userId * 10 + n},
                                             {"shopName", order.shop},
                                             {"state", order.state},
                                             {"commitTime", order.time}});
                       }
                   }
                   replyJson(res, {{"orders", orders}});
               });
}

}  // namespace ship
