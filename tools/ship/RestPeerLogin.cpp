// The ship's login and logout: a login name and password that match give a
// fresh token and the passenger's record; the server's code 50001 refuses a
// mismatch. A logout ends the token's session; an unknown token is refused.
#include <memory>
#include <mutex>
#include <random>
#include <set>

#include "tools/ship/RestPeerRoutes.h"

namespace ship {

namespace {
using nlohmann::json;

// Both codes go to replyFailed as its third argument; a malformed body leaves that argument out
// and so answers with the default 2.
constexpr int64_t kLoginMismatch = 50001;
constexpr int64_t kNotLoggedIn = 50002;

struct Sessions {
    std::mutex mutex;
    std::set<std::string> tokens;
    std::mt19937_64 random{std::random_device{}()};

    // The mutex covers the draws as well as the insert, because each draw changes the generator's
    // state.
    std::string open() {
        std::lock_guard lock(mutex);
        // Two 64-bit numbers of 16 hexadecimal digits each make 32 characters, and the 33rd holds
        // the terminating zero.
        char text[33];
        std::snprintf(text, sizeof text, "%016llx%016llx",
                      static_cast<unsigned long long>(random()),
                      static_cast<unsigned long long>(random()));
        tokens.insert(text);
        return text;
    }
    // The erase count is the answer: 1 for an open token, 0 for an unknown one, so a second logout
    // with the same token is refused.
    bool close(const std::string& token) {
        std::lock_guard lock(mutex);
        return tokens.erase(token) > 0;
    }
};
}  // namespace

void addLoginRoutes(const RestRoutes& routes) {
    const std::string user = "/user/service/rest/";
    // Both handlers share this pointer, so a logout finds the tokens that logins inserted, and the
    // set lives as long as the handlers do.
    auto sessions = std::make_shared<Sessions>();
    routes.post(user + "sso/login", [sessions, findUser = routes.findUser](
                                        const httplib::Request& req, httplib::Response& res) {
        json fields = entityOf(req, "UserEntity");
        if (!fields.contains("loginname") || !fields["loginname"].is_string() ||
            !fields.contains("pwd") || !fields["pwd"].is_string()) {
            return replyFailed(res, "expected a login name and a password");
        }
        json found = findUser("loginname", fields["loginname"]);
        // The null test comes first because value() throws on a null record. An unknown name and a
        // wrong password get the same answer.
        if (found.is_null() || found.value("pwd", "") != fields["pwd"]) {
            return replyFailed(res, "wrong login name or password", kLoginMismatch);
        }
        // findUser returns by value, so this strips the password from the reply and leaves the
        // stored record alone.
        found.erase("pwd");
        replyOk(res, {{"token", sessions->open()}, {"user", found}});
    });
    routes.post(user + "sso/logout",
                [sessions](const httplib::Request& req, httplib::Response& res) {
                    json fields = entityOf(req, "SSOEntity");
                    if (!fields.contains("token") || !fields["token"].is_string()) {
                        return replyFailed(res, "expected one SSOEntity object with a token");
                    }
                    if (!sessions->close(fields["token"])) {
                        return replyFailed(res, "not logged in", kNotLoggedIn);
                    }
                    replyOk(res);
                });
}

}  // namespace ship
