// The articles the ship's public account pushed, newest first ("pageIndex"
// counts from 1). The account itself is a user of type 5.
#include <string>

#include "tools/ship/RestPeerRoutes.h"

namespace ship {

namespace {
using nlohmann::json;

struct DemoArticle {
    const char* account;
    const char* id;
    const char* title;
    const char* content;
    const char* date;
};
constexpr DemoArticle kDemoArticles[] = {
    {"cruiseinfo", "art-3", "Gala dinner tonight", "Dress code: formal.", "2015-06-03 18:00:00"},
    {"cruiseinfo", "art-2", "Port of Naples", "All aboard by 17:30.", "2015-06-02 08:00:00"},
    {"cruiseinfo", "art-1", "Welcome aboard", "Your cruise starts here.", "2015-06-01 12:00:00"},
};

}  // namespace

void addPublicRoutes(const RestRoutes& routes) {
    routes.get("/a/service/rest/publicPushInfo/infoList.json", [](const httplib::Request& req,
                                                                  httplib::Response& res) {
        const std::string account = req.get_param_value("userName");
        int64_t page = 0, size = 0;
        if (account.empty() || !req.has_param("type") ||
            !readCount(req.get_param_value("pageIndex"), &page) ||
            !readCount(req.get_param_value("pageSize"), &size) || page < 1) {
            return replyFailed(res, "expected userName, pageIndex (from 1), pageSize, type");
        }
        json list = json::array();
        int64_t n = 0;
        for (const auto& a : kDemoArticles) {
            if (account != a.account) {
                continue;
            }
            ++n;
            if (n <= (page - 1) * size || n > page * size) {
                continue;
            }
            list.push_back({{"articleId", a.id},
                            {"title", a.title},
                            {"content", a.content},
                            {"articleImg", std::string("photos/") + a.id + ".png"},
                            {"articleUrl", std::string("h5/#article/") + a.id},
                            {"pushDate", a.date}});
        }
        replyJson(res, {{"msgList", list}});
    });
}

}  // namespace ship
