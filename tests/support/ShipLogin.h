#pragma once

// One of the local ship's passengers logged in through the application's own
// infrastructure (REST, SIP and XMPP) and announced available, so that the
// server hands on what is sent to him; or a bare stream of an account to the
// ship's XMPP server, for what no client of ours would send.

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "channels/request/CVXRequest.h"
#include "channels/request/CVXRequestChannel.h"
#include "channels/xmpp/XMPPElement.h"
#include "channels/xmpp/XMPPJID.h"
#include "channels/xmpp/XMPPStream.h"
#include "infrastructure/CorvexInfrastructure.h"
#include "tests/support/LocalShip.h"
#include "tests/support/TestSupport.h"

namespace testsupport {

// A stream of `address` (with its resource) to the ship's XMPP server, not
// announced available; `connected` tells whether it got in.
inline std::shared_ptr<XMPPStream> connectToShip(const LocalShip& ship, const std::string& address,
                                                 const std::string& password, bool& connected) {
    auto stream = XMPPStream::create();
    const std::string server = ship.variables()["URL_XMPP_SERVER"].toString();
    const auto colon = server.rfind(':');
    stream->setMyJID(XMPPJID::parse(address));
    stream->setHostName(server.substr(0, colon));
    stream->setHostPort(static_cast<uint16_t>(std::stoi(server.substr(colon + 1))));
    stream->setCAFile(ship.variables()["STR_XMPP_CA_FILE"].toString());
    connected = stream->connect(password, std::chrono::seconds(10)) &&
                waitUntil([&] { return stream->isConnected(); }, std::chrono::seconds(10));
    return stream;
}

// The infrastructure for the ship, set up, nobody logged in yet.
inline std::shared_ptr<CorvexInfrastructure> setUpForShip(const LocalShip& ship,
                                                          std::shared_ptr<SIPPhone> phone) {
    CorvexInfrastructureOptions options;
    options.variables = ship.variables();
    options.phone = std::move(phone);
    auto infrastructure = CorvexInfrastructure::create(options);
    infrastructure->setUp();
    return infrastructure;
}

// Logs `login` in through the infrastructure and announces him available;
// answers whether the login succeeded.
inline bool logInOnShip(const LocalShip& ship, CorvexInfrastructure& infrastructure,
                        const std::string& login) {
    bool loggedIn = false;
    auto request = CVXRequest::requestWithTypeCode(CVXRequestTypeUserLogin);
    request->setProperty("loginname", login);
    request->setProperty("password", ship.password(login));
    auto answered = std::make_shared<std::atomic<int>>(0);
    infrastructure.requestChannel()->postRequest(
        request, [answered](CVXResponsePtr r) { *answered = r && !r->status().isError() ? 1 : 2; });
    loggedIn =
        waitUntil([&] { return *answered != 0; }, std::chrono::seconds(20)) && *answered == 1;
    // Available (the presence module that says so in the application comes later).
    infrastructure.xmppStream()->sendElement(XMPPElement::make("presence"));
    // The server takes one session's stanzas in order: once a query sent after
    // the presence is answered, what others send reaches this passenger.
    if (loggedIn) {
        auto query = CVXRequest::requestWithTypeCode(CVXRequestTypeRosterQueryList);
        auto done = std::make_shared<std::atomic<bool>>(false);
        infrastructure.requestChannel()->postRequest(query,
                                                     [done](CVXResponsePtr) { *done = true; });
        loggedIn = waitUntil([&] { return done->load(); }, std::chrono::seconds(20));
    }
    return loggedIn;
}

// The infrastructure, set up, with `login` logged in; `loggedIn` tells
// whether the login succeeded.
inline std::shared_ptr<CorvexInfrastructure> logInOnShip(const LocalShip& ship,
                                                         const std::string& login,
                                                         std::shared_ptr<SIPPhone> phone,
                                                         bool& loggedIn) {
    auto infrastructure = setUpForShip(ship, std::move(phone));
    loggedIn = logInOnShip(ship, *infrastructure, login);
    return infrastructure;
}

}  // namespace testsupport
