#pragma once

// The ship's operator on the local ship's XMPP server: what he sends to the
// broadcast address goes out as a headline from the server itself
// (tools/ship/prosody/mod_corvex_broadcast.lua).

#include <chrono>
#include <memory>
#include <string>

#include "channels/xmpp/XMPPElement.h"
#include "channels/xmpp/XMPPJID.h"
#include "channels/xmpp/XMPPStream.h"
#include "tests/support/LocalShip.h"
#include "tests/support/TestSupport.h"

namespace testsupport {

class ShipOperator {
public:
    explicit ShipOperator(const LocalShip& ship) {
        const auto& [login, password] = ship.shipOperator();
        std::string server = ship.variables()["URL_XMPP_SERVER"].toString();
        auto colon = server.rfind(':');
        stream_->setMyJID(XMPPJID::parse(login + "@" + kDomain + "/desk"));
        stream_->setHostName(server.substr(0, colon));
        stream_->setHostPort(static_cast<uint16_t>(std::stoi(server.substr(colon + 1))));
        stream_->setCAFile(ship.variables()["STR_XMPP_CA_FILE"].toString());
        ok_ = stream_->connect(password, std::chrono::seconds(10)) &&
              waitUntil([&] { return stream_->isConnected(); }, std::chrono::seconds(10));
    }
    ~ShipOperator() { stream_->disconnectAfterSending(); }
    ShipOperator(const ShipOperator&) = delete;
    ShipOperator& operator=(const ShipOperator&) = delete;

    bool ok() const { return ok_; }

    // An event form from the server to one passenger: `fields` are the
    // form's fields as XML.
    void sendEvent(const std::string& login, const std::string& fields) {
        stream_->sendElement(eventMessage(std::string(kDomain) + "/broadcast/" + login, fields));
    }

    // The message a broadcast carries, addressed to `to`.
    static XMPPElementPtr eventMessage(const std::string& to, const std::string& fields) {
        return XMPPElement::parse("<message to='" + to +
                                  "'><x xmlns='http://xmlns.corvex.im/protocol/event'>"
                                  "<x xmlns='jabber:x:data' type='result'>" +
                                  fields + "</x></x></message>")
            .element;
    }
    static std::string field(const std::string& var, const std::string& value) {
        return "<field var='" + var + "'><value>" + value + "</value></field>";
    }

    static constexpr const char* kDomain = "ship.local";

private:
    std::shared_ptr<XMPPStream> stream_ = XMPPStream::create();
    bool ok_ = false;
};

}  // namespace testsupport
