// What a family of the REST peer's routes (one file each, RestPeer<Family>.cpp)
// gets from the peer: route makers that record each request and honour a
// test's canned reply, the passengers on board, and the servers' envelope.
// Test peer only.
#pragma once

#include <httplib.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace ship {

struct RestRoutes {
    using Make = std::function<void(const std::string& pattern, httplib::Server::Handler)>;
    Make get;
    Make post;
    // The passenger record (password under "pwd") whose `key` equals
    // `value`; null when there is none.
    std::function<nlohmann::json(const std::string& key, const nlohmann::json& value)> findUser;
    // Runs the block on the passenger records under the peer's lock; what it
    // changes stays changed.
    std::function<void(const std::function<void(nlohmann::json& users)>& block)> withUsers;
    // Tells the ship's servers the passengers' names, after a route changed
    // them (a profile update, a registration).
    std::function<void()> namesChanged;
    // Gives the passenger `loginname` a new password on the ship's other
    // servers (XMPP, SIP) when the peer has joined a ship; true when done or
    // when there is no ship to tell.
    std::function<bool(const std::string& loginname, const std::string& password)>
        changeShipPassword;
};

void replyJson(httplib::Response& res, const nlohmann::json& body);
// {"Result": result + "errorCode" 0}.
void replyOk(httplib::Response& res, nlohmann::json result = nlohmann::json::object());
// {"Result": {"errorCode": code, "errorMessage": message}}.
void replyFailed(httplib::Response& res, const std::string& message, int64_t code = 2);
// The body's one entity object under `key`; null when the body is not that.
nlohmann::json entityOf(const httplib::Request& req, const char* key);
// A passenger record as the services show it: without the password.
nlohmann::json publicUser(nlohmann::json user);
// A number no passenger has yet.
int64_t nextUserId(const nlohmann::json& users);
// A decimal count of at most 9 digits, as the services take page numbers and
// sizes; false for anything else.
bool readCount(const std::string& text, int64_t* out);

// The own account: profile update, password change and recovery, avatar
// upload and the pictures themselves.
void addAccountRoutes(const RestRoutes& routes);
// Passengers: one by name or number, registration, the directory and the
// numbers for phone-book matching.
void addUserRoutes(const RestRoutes& routes);

// Login and logout: a fresh token per login, refused once logged out.
void addLoginRoutes(const RestRoutes& routes);
// Each passenger's orders, a page at a time.
void addOrderRoutes(const RestRoutes& routes);
// Cabin-number visibility between passengers and the censored words.
void addSettingsRoutes(const RestRoutes& routes);

// The public accounts' articles (the accounts themselves are users of type 5).
void addPublicRoutes(const RestRoutes& routes);
// The passengers' schedule, single entries, cancellation and the operator's
// changes.
void addScheduleRoutes(const RestRoutes& routes);
// The ship's web pages under "h5/", the help section among them.
void addPageRoutes(const RestRoutes& routes);

}  // namespace ship
