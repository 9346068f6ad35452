// The articles the ship's public account pushed, newest first ("pageIndex"
// counts from 1), and each article's page under "h5/article/<id>" and its
// picture under "h5/article/<id>.jpg", whose full addresses (as the
// passenger's client reached the peer) the list gives. The account itself is
// a user of type 5.
#include <fstream>
#include <iterator>
#include <string>

#include "tools/ship/RestPeerRoutes.h"
#include "tools/ship/ShipPaths.h"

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
// The list handler keeps this order and does not sort, so a new article belongs above the older
// ones of its account. Its id must be 1 to 32 lower-case letters, digits or hyphens, or the page
// and picture routes will not match it.
constexpr DemoArticle kDemoArticles[] = {
    {"cruiseinfo", "art-3", "Gala dinner tonight", "Dress code: formal.", "2015-06-03 18:00:00"},
    {"cruiseinfo", "art-2", "Port of Naples", "All aboard by 17:30.", "2015-06-02 08:00:00"},
    {"cruiseinfo", "art-1", "Welcome aboard", "Your cruise starts here.", "2015-06-01 12:00:00"},
};

// The article's page (the demo texts hold no markup).
std::string articlePage(const DemoArticle& a) {
    // The first piece is made a std::string so that the + signs after it join text; two plain
    // character pointers cannot be added.
    return std::string(R"(<!DOCTYPE html>
<html lang="zh">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>)") +
           a.title +
           R"(</title>
<style>
body { margin: 0; font-family: sans-serif; color: #1d2b3a; background: #f4f7fa; }
header { background: #0f2e4c; color: #fff; padding: 12px 16px; font-size: 18px; }
article { padding: 8px 16px 24px; line-height: 1.5; }
h2 { font-size: 16px; margin: 16px 0 4px; }
p { font-size: 14px; }
</style>
</head>
<body>
<header>Corvex</header>
<article>
<h2>)" + a.title +
           "</h2>\n<p>" + a.content + "</p>\n<p>" + a.date + "</p>\n</article>\n</body>\n</html>\n";
}

// Every article shows the ship's deck photo; empty when it cannot be read.
const std::string& articlePicture() {
    // The file is read once, at the first call, and the initialisation of a static is thread-safe.
    // A failed read is kept too: the bytes then stay empty until the process ends.
    static const std::string bytes = [] {
        std::ifstream in(shipToolsDir() + "/media/deck-photo.jpg", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    return bytes;
}

}  // namespace

void addPublicRoutes(const RestRoutes& routes) {
    routes.get("/a/service/rest/publicPushInfo/infoList.json", [](const httplib::Request& req,
                                                                  httplib::Response& res) {
        const std::string account = req.get_param_value("userName");
        int64_t page = 0, size = 0;
        // "type" must be present, but its value is not looked at.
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
            // n counts the articles of the asked account alone, so other accounts' rows do not
            // shift the pages. With size 2, page 2 skips n up to 2 and stops after 4, which leaves
            // the third article. An unknown account gets an empty list.
            ++n;
            if (n <= (page - 1) * size || n > page * size) {
                continue;
            }
            // The Host header is the name and port by which the client reached the peer, so the
            // addresses work from the client's side of the network.
            const std::string article =
                "http://" + req.get_header_value("Host") + "/h5/article/" + a.id;
            list.push_back({{"articleId", a.id},
                            {"title", a.title},
                            {"content", a.content},
                            {"articleImg", article + ".jpg"},
                            {"articleUrl", article},
                            {"pushDate", a.date}});
        }
        replyJson(res, {{"msgList", list}});
    });
    // The name before ".jpg" is not compared with the table: any name that fits the pattern gets
    // the same picture.
    routes.get(R"(/h5/article/[a-z0-9-]{1,32}\.jpg)",
               [](const httplib::Request&, httplib::Response& res) {
                   if (articlePicture().empty()) {
                       res.status = 404;
                       return;
                   }
                   res.set_content(articlePicture(), "image/jpeg");
               });
    // The outer parentheses belong to the raw string; the inner pair is the group read as
    // matches[1]. The group admits no dot, so this route cannot take a picture's address,
    // whichever of the two is added first.
    routes.get(R"(/h5/article/([a-z0-9-]{1,32}))",
               [](const httplib::Request& req, httplib::Response& res) {
                   for (const auto& a : kDemoArticles) {
                       if (req.matches[1] == a.id) {
                           res.set_content(articlePage(a), "text/html; charset=utf-8");
                           return;
                       }
                   }
                   // The id had the right form but no article has it.
                   res.status = 404;
               });
}

}  // namespace ship
