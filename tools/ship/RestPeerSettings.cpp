// The passengers' settings kept by the ship: who lets which friend see his
// cabin number, and the list of censored words. A cabin is shown to a friend
// only while its passenger grants it to him and does not hide his cabin
// telephone altogether; a pair nobody set is hidden.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "tools/ship/RestPeerRoutes.h"

namespace ship {

namespace {
using nlohmann::json;

struct CabinGrants {
    std::mutex mutex;
    // The pair has a direction: A letting B see his cabin says nothing about B's cabin. A stored
    // false and a missing pair both hide the cabin, but the stored one appears in the granter's
    // list.
    std::map<std::pair<std::string, std::string>, bool> granted;  // (granter, viewer)
};

// A yes or no as the services send it: true/false or 1/0.
std::optional<bool> flagOf(const json& value) {
    if (value.is_boolean()) {
        return value.get<bool>();
    }
    // Any whole number other than 0 counts as yes.
    if (value.is_number_integer()) {
        return value.get<int64_t>() != 0;
    }
    // Text, null and fractions are neither yes nor no; the caller decides what that means.
    return std::nullopt;
}

// A missing or unreadable flag counts as not hiding, so the grant alone then decides.
bool hidesCabin(const json& passenger) {
    return passenger.is_object() && passenger.contains("hideroomtelephone") &&
           flagOf(passenger["hideroomtelephone"]).value_or(false);
}
}  // namespace

void addSettingsRoutes(const RestRoutes& routes) {
    const std::string user = "/user/service/rest/";
    auto grants = std::make_shared<CabinGrants>();
    auto findUser = routes.findUser;

    routes.post(user + "userroster/updateRoomNumInf",
                [grants, findUser](const httplib::Request& req, httplib::Response& res) {
                    json entry = entityOf(req, "UserRosterEntity");
                    // The null test must come first. On an object, [] adds a missing key as null,
                    // which then fails is_string, so absent and wrongly typed names are refused
                    // alike.
                    if (entry.is_null() || !entry["username"].is_string() ||
                        !entry["friendUsername"].is_string()) {
                        return replyFailed(res, "expected one UserRosterEntity object");
                    }
                    // A missing field is null here and gives no value, so it is refused and not
                    // taken as a no.
                    auto allowed = flagOf(entry["roomNumBeWatch"]);
                    if (!allowed) {
                        return replyFailed(res, "roomNumBeWatch must be yes or no");
                    }
                    std::string granter = entry["username"];
                    std::string viewer = entry["friendUsername"];
                    // Both names are looked up before the lock is taken, so the grants are not
                    // held during the calls to findUser.
                    if (findUser("loginname", granter).is_null() ||
                        findUser("loginname", viewer).is_null()) {
                        return replyFailed(res, "no such passenger", 3);
                    }
                    std::lock_guard lock(grants->mutex);
                    // A later update for the same pair replaces the earlier one, so a grant is
                    // withdrawn by storing false.
                    grants->granted[{granter, viewer}] = *allowed;
                    replyOk(res);
                });
    routes.get(user + R"(userroster/getRoomNumInfList/(.*))",
               [grants](const httplib::Request& req, httplib::Response& res) {
                   std::string granter = req.matches[1];
                   json list = json::array();
                   std::lock_guard lock(grants->mutex);
                   // Refused pairs are listed too, with 0. This is what the granter set, without
                   // regard to the flag that hides his cabin telephone. A name with no pairs gets
                   // an empty list.
                   for (const auto& [pair, allowed] : grants->granted) {
                       if (pair.first == granter) {
                           list.push_back({{"username", pair.first},
                                           {"friendUsername", pair.second},
                                           {"roomNumBeWatch", allowed ? 1 : 0}});
                       }
                   }
                   replyOk(res, {{"userRosterList", list}});
               });
    // Whether `username` may see the cabin of `friendUsername`.
    routes.get(user + "userroster/getRoomUserSet",
               [grants, findUser](const httplib::Request& req, httplib::Response& res) {
                   // The roles are turned round from updateRoomNumInf: there "username" is the one
                   // who grants, here it is the one who looks.
                   std::string viewer = req.get_param_value("username");
                   std::string granter = req.get_param_value("friendUsername");
                   json owner = findUser("loginname", granter);
                   // The viewer need only be non-empty; a name nobody granted anything finds no
                   // pair and gets 0.
                   if (viewer.empty() || owner.is_null()) {
                       return replyFailed(res, "no such passenger", 3);
                   }
                   bool visible = false;
                   {
                       std::lock_guard lock(grants->mutex);
                       auto it = grants->granted.find({granter, viewer});
                       visible = it != grants->granted.end() && it->second;
                   }
                   // Hiding overrides the grant without erasing it, so the friend sees the cabin
                   // again once the flag is cleared.
                   visible = visible && !hidesCabin(owner);
                   replyOk(res, {{"rosterEntity",
                                  {{"username", viewer},
                                   {"friendUsername", granter},
                                   {"roomNumCanWatch", visible ? 1 : 0}}}});
               });
    routes.get(user + "censorwords/getwords.json",
               [](const httplib::Request&, httplib::Response& res) {
                   // The list is fixed and the same for everyone.
                   replyOk(res, {{"censorwords", json::array({"badword", "坏话", "rude word"})}});
               });
}

}  // namespace ship
