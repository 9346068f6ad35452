#pragma once

// The ship's operator on the local ship's XMPP server: what he sends to the
// broadcast address goes out as a headline from the server itself
// (tools/ship/prosody/mod_corvex_broadcast.lua).

#include <memory>
#include <string>

#include "channels/xmpp/XMPPElement.h"
#include "channels/xmpp/XMPPStream.h"
#include "tests/support/LocalShip.h"
#include "tests/support/ShipLogin.h"

namespace testsupport {

class ShipOperator {
public:
    explicit ShipOperator(const LocalShip& ship) {
        const auto& [login, password] = ship.shipOperator();
        stream_ = connectToShip(ship, login + "@" + kDomain + "/desk", password, ok_);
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
    std::shared_ptr<XMPPStream> stream_;
    bool ok_ = false;
};

}  // namespace testsupport
