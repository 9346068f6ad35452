/*
 * Checks the values that channels exchange: the route of each request code, the independence of
 * requests and responses, and the variables a channel reads through the shared context. The
 * context is one object for the whole process and does not keep its infrastructure alive, so a
 * test has to hold the infrastructure for as long as it reads from it.
 */
#include <gtest/gtest.h>

#include <set>

#include "channels/request/CVXChannelContext.h"
#include "channels/request/CVXRequest.h"
#include "platform/foundation/Bundle.h"
#include "tests/support/FakeInfrastructure.h"

namespace {

TEST(CVXRequestTypeCode, EveryCodeHasItsRoute) {
    const std::set<uint64_t> presence = {1, 2, 33, 34, 35};
    const std::set<uint64_t> iq = {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 32, 37};
    // Runs past the highest routed code, 51, so the gaps are covered too: 0, 36 and 52 to 60 stay
    // at None.
    for (uint64_t code = 0; code <= 60; ++code) {
        CVXRequestRoute expected = CVXRequestRoute::None;
        if (presence.count(code)) {
            expected = CVXRequestRoute::XMPPPresence;
        } else if (iq.count(code)) {
            expected = CVXRequestRoute::XMPPIQ;
        } else if ((code >= 17 && code <= 31) || (code >= 38 && code <= 51)) {
            expected = CVXRequestRoute::REST;
        }
        EXPECT_EQ(CVXRequestRouteForTypeCode(code), expected) << "code " << code;
    }
    EXPECT_EQ(CVXRequestRouteForTypeCode(CVXRequestTypeRosterKeep), CVXRequestRoute::None);
    EXPECT_EQ(CVXRequestRouteForTypeCode(UINT64_MAX), CVXRequestRoute::None);
}

TEST(CVXRequest, KeepsItsCodeAndParameters) {
    auto request = CVXRequest::requestWithTypeCode(CVXRequestTypeUserLogin);
    request->setProperty("loginname", "alice");
    EXPECT_EQ(request->typeCode(), 19);
    EXPECT_EQ(request->property("loginname").toString(), "alice");
    // The metadata key is upper case although the property was set and read in lower case.
    EXPECT_EQ(request->metadata().count("LOGINNAME"), 1u);
}

TEST(CVXResponse, EachResponseOwnsItsStatusAndBody) {
    auto a = CVXResponse::response();
    auto b = CVXResponse::response();
    // Changing one response must not show in another, nor in what succeed() returns.
    a->status().setIsError(true);
    a->body()->setProperty("token", "t");
    EXPECT_FALSE(b->status().isError());
    EXPECT_FALSE(CVXStatusInfo::succeed().isError());
    EXPECT_TRUE(b->body()->metadata().empty());
    EXPECT_NE(a->body(), b->body());

    auto empty = CVXResponse::errorResponseWithInfo("");
    EXPECT_TRUE(empty->status().isError());
    EXPECT_EQ(empty->status().errorInfo(), "");
    // A code of 0 does not mean success; isError alone tells the two apart.
    EXPECT_EQ(empty->status().errorCode(), 0);
}

TEST(CVXResponse, MissingAnswerIsAFailureWithTheTimeOutText) {
    auto none = CVXResponse::noResponse();
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->status().isError());
    EXPECT_EQ(none->status().errorInfo(),
              platform::foundation::localizedString("ERROR_REQUEST_TIMEOUT"));
    // Fails if the lookup merely gave back its key.
    EXPECT_NE(none->status().errorInfo(), "ERROR_REQUEST_TIMEOUT");  // the bundle has a text
}

class VariablesInfrastructure : public testsupport::FakeInfrastructure {
public:
    VariablesInfrastructure()
        : FakeInfrastructure(CVXValue::map({{"URL_XMPP_DOMAIN", "ship.local"}})) {}
};

TEST(CVXChannelContext, ReadsVariablesOnlyWhileTheInfrastructureLives) {
    auto& context = CVXChannelContext::current();
    EXPECT_EQ(&context, &CVXChannelContext::current());
    // Clears whatever an earlier test left in the shared context.
    context.setInfrastructure({});
    EXPECT_TRUE(context.variableForKey("URL_XMPP_DOMAIN").isNull());

    auto infrastructure = std::make_shared<VariablesInfrastructure>();
    context.setInfrastructure(infrastructure);
    EXPECT_EQ(context.variableForKey("URL_XMPP_DOMAIN").toString(), "ship.local");
    EXPECT_TRUE(context.variableForKey("URL_MISSING").isNull());

    // Releases the only owner. The context then answers null instead of reaching a destroyed
    // object.
    infrastructure.reset();
    EXPECT_TRUE(context.variableForKey("URL_XMPP_DOMAIN").isNull());
    EXPECT_TRUE(context.environmentVariables().isNull());
}

}  // namespace
