// The passenger's schedule on the ship: a few activities at fixed offsets from
// the moment the peer started (one already over), a single entry by its
// identifier, the cancellation of an attendance, and the ship operator's
// changes that ship-schedule-change.sh sends before the server's broadcast.
// One schedule for the whole ship: every passenger attends the same
// activities.
#include <chrono>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>

#include "tools/ship/RestPeerRoutes.h"

namespace ship {

namespace {

// The schedule service's error code for an entry it does not know.
constexpr int64_t kUnknownScheduleCode = 404;
using nlohmann::json;
using Clock = std::chrono::system_clock;

// "yyyy-MM-dd HH:mm:ss" in the machine's time zone, as the service writes.
std::string localText(Clock::time_point t) {
    std::time_t seconds = Clock::to_time_t(t);
    std::tm tm{};
    localtime_r(&seconds, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

// The kind and colour words and the marks are the service's own vocabulary.
struct Look {
    const char* icon = "putongxiuxian";
    const char* color = "green";
    int pay = 0;
    int hot = 0;
    int recommend = 0;
};

json entry(const std::string& id, const std::string& activity, const std::string& title,
           const std::string& place, Clock::time_point start, const Look& look = {}) {
    return {{"id", id},
            {"activityId", activity},
            {"scheduleTitle", title},
            {"scheduleContent", title + " for every passenger"},
            {"scheduleType", 1},
            {"icon", look.icon},
            {"color", look.color},
            {"pay", look.pay},
            {"hot", look.hot},
            {"recommend", look.recommend},
            {"scheduleStatus", 1},
            {"scheduleTo", place},
            {"address", "Deck 5"},
            {"beginDate", localText(start)},
            {"endDate", localText(start + std::chrono::hours(1))}};
}

struct Schedule {
    std::mutex mutex;
    json entries = json::array();
    json* find(const std::string& key, const std::string& value) {
        for (auto& e : entries) {
            if (e[key] == value) {
                return &e;
            }
        }
        return nullptr;
    }
};
}  // namespace

void addScheduleRoutes(const RestRoutes& routes) {
    auto schedule = std::make_shared<Schedule>();
    const auto now = Clock::now();
    using std::chrono::minutes;
    schedule->entries = json::array({
        entry("sch-0", "act-0", "Breakfast", "Lido", now - minutes(120), {"yinshi", "green"}),
        entry("sch-5", "act-5", "Tai chi", "Pool deck", now - minutes(20),
              {"jianshen", "purple", 0, 0, 1}),
        entry("sch-1", "act-1", "Safety drill", "Muster station", now + minutes(3),
              {"info", "yellow"}),
        entry("sch-2", "act-2", "Yoga", "Sun deck", now + minutes(10), {"jianshen", "green", 0, 1}),
        entry("sch-3", "act-3", "Captain's welcome", "Grand theatre", now + minutes(60),
              {"yuleyanchu", "purple", 0, 1, 1}),
        entry("sch-4", "act-4", "Shore excursion", "Gangway", now + minutes(24 * 60),
              {"gouwu", "yellow", 1}),
    });
    const std::string base = "/a/service/rest/";
    routes.get(base + "schedule/myList.json",
               [schedule](const httplib::Request& req, httplib::Response& res) {
                   if (req.get_param_value("token").empty()) {
                       return replyFailed(res, "not logged in");
                   }
                   std::lock_guard lock(schedule->mutex);
                   replyJson(res, {{"scheduleList", schedule->entries}});
               });
    routes.get(base + "schedule/getSchedule.json",
               [schedule](const httplib::Request& req, httplib::Response& res) {
                   std::lock_guard lock(schedule->mutex);
                   json* found = schedule->find("id", req.get_param_value("id"));
                   // An entry the service does not know is its error, the
                   // code the client's schedule module reads as "gone".
                   if (!found) {
                       return replyFailed(res, "no such schedule entry", kUnknownScheduleCode);
                   }
                   replyJson(res, json{{"schedule", *found}});
               });
    routes.get(base + "activity/attendActivity.json",
               [schedule](const httplib::Request& req, httplib::Response& res) {
                   if (req.get_param_value("userId").empty()) {
                       return replyFailed(res, "expected id and userId");
                   }
                   std::lock_guard lock(schedule->mutex);
                   auto& list = schedule->entries;
                   const size_t before = list.size();
                   const std::string activity = req.get_param_value("id");
                   for (auto it = list.begin(); it != list.end();) {
                       it = (*it)["activityId"] == activity ? list.erase(it) : it + 1;
                   }
                   list.size() < before ? replyOk(res) : replyFailed(res, "not attending");
               });
    routes.post("/ship/schedule/change", [schedule](const httplib::Request& req,
                                                    httplib::Response& res) {
        json body = json::parse(req.body, nullptr, false);
        if (!body.is_object() || !body["id"].is_string() || !body["changeType"].is_string()) {
            return replyFailed(res, "expected changeType and id");
        }
        const std::string id = body["id"];
        const std::string change = body["changeType"];
        std::lock_guard lock(schedule->mutex);
        json* found = schedule->find("id", id);
        if (change == "add" && !found) {
            // Half an hour ahead unless the operator says when, in seconds.
            const auto startsIn = body["startsIn"].is_number_integer()
                                      ? std::chrono::seconds(body["startsIn"].get<int64_t>())
                                      : std::chrono::seconds(minutes(30));
            schedule->entries.push_back(
                entry(id, "act-" + id, "New activity", "Atrium", Clock::now() + startsIn));
        } else if (change == "modify" && found) {
            *found = entry(id, (*found)["activityId"], "Moved activity", "Atrium",
                           Clock::now() + minutes(60));
        } else if (change == "remove" && found) {
            schedule->entries.erase(schedule->entries.begin() + (found - &schedule->entries[0]));
        } else {
            return replyFailed(res, "no such change for " + id);
        }
        replyOk(res);
    });
}

}  // namespace ship
