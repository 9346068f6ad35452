// The user service's passenger routes: one passenger by number or login
// name, registration, the directory and the numbers for phone matching.
#include "tools/ship/RestPeerRoutes.h"

namespace ship {

using nlohmann::json;

// Each handler captures its own copy of routes, because it runs on a later request, after this
// function has returned.
void addUserRoutes(const RestRoutes& routes) {
    const std::string user = "/user/service/rest/";
    routes.post(
        user + "user/register", [routes](const httplib::Request& req, httplib::Response& res) {
            json fields = entityOf(req, "UserEntity");
            // A missing key, a value that isn't a string and an empty string are all refused
            // alike. The first failing key is the one named, so a body with neither field is
            // answered with "registration without loginname".
            for (const char* key : {"loginname", "pwd"}) {
                if (!fields.contains(key) || !fields[key].is_string() || fields[key] == "") {
                    return replyFailed(res, std::string("registration without ") + key);
                }
            }
            bool taken = false;
            // The search and the insertion share one pass through the list, and the reply waits
            // until the callback is done. taken carries the outcome out, so a duplicate name
            // leaves the list as it was.
            routes.withUsers([&](json& users) {
                for (const auto& u : users) {
                    taken = taken || u.value("loginname", "") == fields["loginname"];
                }
                if (!taken) {
                    // Set after the request's fields were read, so an id or usertype sent by the
                    // client is overwritten.
                    fields["id"] = nextUserId(users);
                    fields["usertype"] = 1;
                    users.push_back(fields);
                }
            });
            if (taken) {
                return replyFailed(res, "the login name is taken");
            }
            routes.namesChanged();
            replyOk(res);
        });
    routes.get(user + "user/searchUser/condition", [routes](const httplib::Request& req,
                                                            httplib::Response& res) {
        const std::string type = req.get_param_value("userType");
        const std::string name = req.get_param_value("username");
        json found = json::array();
        routes.withUsers([&](json& users) {
            for (const auto& u : users) {
                // Compared as text: "1" finds usertype 1, "01" finds nobody. A user without a
                // usertype counts as 0.
                if (std::to_string(u.value("usertype", 0)) != type) {
                    continue;
                }
                // An empty name lets every user of the type through. Otherwise any part of the
                // login name will do, case included: "ann" finds "joanna".
                if (!name.empty() && u.value("loginname", "").find(name) == std::string::npos) {
                    continue;
                }
                found.push_back(publicUser(u));
            }
        });
        // With no match the reply has counts 0 and no users key at all.
        json result = {{"counts", found.size()}};
        // The service sends a lone match as an object, not a list of one.
        if (found.size() == 1) {
            result["users"] = found[0];
        } else if (!found.empty()) {
            result["users"] = found;
        }
        replyOk(res, result);
    });
    routes.get(user + "sso/getPhoneUsers",
               [routes](const httplib::Request&, httplib::Response& res) {
                   json found = json::array();
                   routes.withUsers([&](json& users) {
                       for (const auto& u : users) {
                           if (u.contains("phone") && u["phone"].is_string() && u["phone"] != "") {
                               found.push_back(publicUser(u));
                           }
                       }
                   });
                   // Unlike the search, this stays a list for one user or none.
                   replyOk(res, {{"phoneUserList", found}});
               });
    routes.get(user + R"(user/getUser/(.*))",
               [routes](const httplib::Request& req, httplib::Response& res) {
                   std::string id = req.matches[1];
                   // At most 18 digits, so the largest value, 999999999999999999, fits a long long
                   // and stoll can't throw. Other input becomes null and gets the same answer as
                   // an unknown id.
                   json found = !id.empty() && id.size() < 19 &&
                                        id.find_first_not_of("0123456789") == std::string::npos
                                    ? routes.findUser("id", std::stoll(id))
                                    : json();
                   found.is_null() ? replyFailed(res, "no such user")
                                   : replyOk(res, {{"user", publicUser(found)}});
               });
    routes.get(user + R"(user/getUserByName/(.*))",
               [routes](const httplib::Request& req, httplib::Response& res) {
                   json found = routes.findUser("loginname", std::string(req.matches[1]));
                   found.is_null() ? replyFailed(res, "no such user")
                                   : replyOk(res, {{"user", publicUser(found)}});
               });
}

}  // namespace ship
