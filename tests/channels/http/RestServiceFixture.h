/*
 * Gives the REST tests a local peer, a set of variables that points the services at it, and a
 * channel to send through. SetUp starts the peer and then calls useVariables, which installs the
 * variables in the shared channel context and builds the doers and the channel on top. A test
 * calls send, which blocks until the callback has come, and then reads the peer's record of the
 * request with last.
 */
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>

#include "channels/http/CVXHTTPRequestChannel.h"
#include "channels/request/CVXChannelContext.h"
#include "tests/channels/ChannelTestSupport.h"
#include "tests/support/FakeInfrastructure.h"
#include "tests/support/TestSupport.h"
#include "tools/ship/RestPeer.h"

namespace testsupport {

// Posts on the channel and waits for the one callback.
inline CVXResponsePtr postAndWait(CVXRequestChannel& channel, const CVXRequestPtr& r) {
    std::mutex m;
    CVXResponsePtr got;
    std::atomic<int> calls{0};
    channel.postRequest(r, [&](CVXResponsePtr response) {
        // The response is stored before the counter goes up, so a waiter that sees 1 also finds
        // the response in place.
        std::lock_guard lock(m);
        got = std::move(response);
        ++calls;
    });
    EXPECT_TRUE(waitUntil([&] { return calls == 1; }));
    std::lock_guard lock(m);
    return got;
}

// The environment variables of a ship whose services all live on one local
// REST peer.
class ShipInfrastructure : public FakeInfrastructure {
public:
    explicit ShipInfrastructure(CVXValue vars) : FakeInfrastructure(std::move(vars)) {
        // Reads the base class member, because vars has already been moved from at this point.
        versionText = variables["STR_APP_VERSION"].toString();
    }
};

// The registered REST services over the local peer, reached through an HTTP
// request channel made fresh for each test (so each reads the variables).
class RestServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer.start());
        // The address is taken once the peer has started, and before useVariables, which builds
        // the service addresses from it.
        base = peer.baseURL();
        useVariables(CVXValue::map({}));
    }
    void TearDown() override {
        peer.stop();
        // The context outlives the test, so it is emptied here to keep this test's variables out
        // of the next one.
        CVXChannelContext::current().setInfrastructure({});
    }

    // The ship's variables, with `overrides` on top; remakes the services.
    void useVariables(CVXValue overrides) {
        CVXValue variables = CVXValue::map({{"URL_REST_USER", base},
                                            {"URL_XMPP_DOMAIN", "ship.local"},
                                            {"URL_RESOURCE", base + "plugins/addition/resource"},
                                            {"URL_PLUGINS", base + "plugins/"},
                                            {"URL_APP_DOWNLOAD", base + "app/"},
                                            {"URL_REST_ORDER", base},
                                            {"URL_REST_SCHEDULE", base},
                                            {"URL_REST_PUBLIC", base},
                                            {"STR_APP_VERSION", "1.2"}});
        // Overrides replace defaults by key and do not add up over several calls: the table is
        // built afresh each time, so an empty map brings the defaults back.
        for (const auto& [key, value] : overrides.asMap()) {
            variables.set(key, value);
        }
        infrastructure = std::make_shared<ShipInfrastructure>(variables);
        CVXChannelContext::current().setInfrastructure(infrastructure);
        doer = std::make_shared<CVXHTTPRequestDoer>(CVXRegisteredRequestDoers());
        channel = std::make_shared<CVXHTTPRequestChannel>(doer);
    }

    static CVXRequestPtr request(int64_t code, CVXValue properties = CVXValue::map({})) {
        auto r = CVXRequest::requestWithTypeCode(code);
        for (const auto& [name, value] : properties.asMap()) {
            r->setProperty(name, value);
        }
        return r;
    }

    CVXResponsePtr send(const CVXRequestPtr& r) { return postAndWait(*channel, r); }
    CVXResponsePtr send(int64_t code, CVXValue properties = CVXValue::map({})) {
        return send(request(code, std::move(properties)));
    }

    // The last request the peer saw, with its JSON body parsed.
    ship::RecordedRequest last() {
        auto r = peer.lastRequest();
        // This check doesn't stop the test; an empty request is returned, so the caller's own
        // comparisons fail instead of a null being read.
        EXPECT_TRUE(r);
        return r.value_or(ship::RecordedRequest{});
    }
    static nlohmann::json bodyJson(const ship::RecordedRequest& r) {
        // Parsing is set not to throw: a body that is not JSON gives a discarded value, which
        // equals no expected object.
        return nlohmann::json::parse(r.body, nullptr, false);
    }

    static std::shared_ptr<CVXExpandoObject> record(const CVXValue& value) {
        return value.object<CVXExpandoObject>();
    }

    ship::RestPeer peer;
    std::string base;
    std::shared_ptr<ShipInfrastructure> infrastructure;
    std::shared_ptr<CVXHTTPRequestDoer> doer;
    std::shared_ptr<CVXHTTPRequestChannel> channel;
};

}  // namespace testsupport
