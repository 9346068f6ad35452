// A local REST server of ours on 127.0.0.1 with a free port, speaking the
// servers' envelope: replies {"Result": {"errorCode", "errorMessage", ...}},
// JSON POST bodies are one entity-key object. Serves the routes the tests
// need; runs on its own threads between start() and stop(). Test peer only.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ship {

struct RecordedPart {
    std::string name;
    std::string fileName;
    std::string contentType;
    std::string data;
};

// One request to a service route, as it arrived.
struct RecordedRequest {
    std::string method;                             // "GET" or "POST"
    std::string target;                             // path and query exactly as sent
    std::string path;                               // the path, decoded
    std::multimap<std::string, std::string> query;  // decoded query parameters
    std::string contentType;
    std::string body;  // JSON or form body; empty for multipart
    std::vector<RecordedPart> parts;
};

// A reply a test puts in place of a service's own.
struct CannedReply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json; charset=utf-8";
    bool partial = false;  // announces the whole length, sends half, closes
    bool hold = false;     // waits for releaseHeld() first
};

// The manifest the download page serves.
struct ShipManifest {
    std::string bundleVersion = "1.0.0";
    bool updateForce = false;
    std::string summary = "Bug fixes";
    std::string wifiSSID = "CorvexShip";
    bool imageAllowed = true;
};

class RestPeer {
public:
    RestPeer();
    ~RestPeer();
    RestPeer(const RestPeer&) = delete;
    RestPeer& operator=(const RestPeer&) = delete;

    // Listens on 127.0.0.1: a free port when `port` is 0. False when it cannot.
    bool start(int port = 0);
    // Lets every held request go, then stops listening.
    void stop();
    int port() const;
    // "http://127.0.0.1:PORT/": the base address of every service.
    std::string baseURL() const;

    // Requests to "hold" wait until released (or the peer stops), so a test
    // can make a reply arrive after a time limit without sleeping.
    size_t heldCount() const;
    void releaseHeld();
    // Replies sent by "hold" so far.
    size_t releasedCount() const;

    // Every request to a service route, oldest first.
    std::vector<RecordedRequest> requests() const;
    std::optional<RecordedRequest> lastRequest() const;
    // The newest request whose path contains `pathPart`: the modules send
    // requests of their own after a login, so a test picks its own by path.
    std::optional<RecordedRequest> lastRequestTo(std::string_view pathPart) const;
    void clearRequests();

    // Replaces the service's reply to `method` requests whose decoded path
    // starts with `pathPrefix` (the longest prefix wins) until cleared.
    void setReply(const std::string& method, const std::string& pathPrefix, CannedReply reply);
    void clearReplies();

    // The ship's state behind the service routes.
    // A passenger who can log in with `password`; false when the name is taken.
    bool addPassenger(const std::string& loginname, const std::string& password,
                      const std::string& name);
    // How many orders the passenger has (the demo's four until set): the
    // demo's shops and states over and over, numbered from 1.
    void setOrderCount(const std::string& loginname, int count);
    void setManifest(ShipManifest manifest);
    void setOnline(const std::string& jid, bool online);
    // Plays the ship's side with the servers of the local ship in `shipDir`
    // (tools/ship/ship-up.sh): a passenger is on line while the XMPP server
    // has his available presence, and a password change reaches the XMPP
    // server and the SIP registrar too.
    void joinShip(const std::string& shipDir);
    // Stored resources by identifier (uploads add to them).
    void putResource(const std::string& identifier, std::string bytes);
    std::optional<std::string> resource(const std::string& identifier) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ship
