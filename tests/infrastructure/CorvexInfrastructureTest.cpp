/*
 * Checks the assembled infrastructure from the outside: the variables it starts with, how an
 * environment file changes them, how it behaves once torn down, and which login names pass. What
 * readEnvironmentFile returns goes into the options for create, and environmentVariables then
 * gives back the merged table. That table is there as soon as create returns, so just the
 * tear-down test calls setUp.
 */
#include "infrastructure/CorvexInfrastructure.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "channels/request/CVXRequestChannel.h"
#include "channels/xmpp/XMPPStream.h"
#include "infrastructure/CVXLoginRequestInterceptors.h"
#include "tests/channels/sip/fixtures/SIPPeers.h"
#include "tests/support/TempHome.h"

namespace {

TEST(CorvexInfrastructureTest, DefaultVariablesNameOneLocalShip) {
    auto infrastructure = CorvexInfrastructure::create();
    CVXValue table = infrastructure->environmentVariables();
    EXPECT_EQ(table["URL_H5_APP"], table["URL_REST_SCHEDULE"]);
    EXPECT_EQ(table["URL_H5_ORDER"], table["URL_REST_ORDER"]);
    EXPECT_EQ(table["URL_SIP_SERVER"], table["URL_XMPP_SERVER"]);
    EXPECT_EQ(table["STR_XMPP_RESOURCE"].toString(), "Corvex");
    EXPECT_EQ(infrastructure->version(), table["STR_APP_VERSION"].toString());
    for (const auto& [key, value] : table.asMap()) {
        bool bare = key == "URL_XMPP_DOMAIN" || key == "URL_XMPP_SERVER" ||
                    key == "URL_SIP_SERVER" || key == "URL_RESOURCE";
        // rfind with position 0 matches at the start of the key alone. URL_H5_APP must therefore
        // end in a slash, while URL_SIP_SERVER, a bare host and port, is let off.
        if (key.rfind("URL_", 0) == 0 && !bare) {
            EXPECT_EQ(value.toString().back(), '/') << key;
        }
    }
    // The table hands out the very objects the infrastructure uses, not copies, so the pointers
    // must be equal.
    EXPECT_EQ(CVXUnboxedObject<XMPPStream>(table["OBJ_XMPP_STREAM"]), infrastructure->xmppStream());
    EXPECT_EQ(CVXUnboxedObject<CVXDataStorager>(table["OBJ_DATA_STORAGER"]),
              infrastructure->dataStorager());

    // A snapshot: changing it changes nothing inside.
    table.set("URL_REST_USER", "http://elsewhere/");
    EXPECT_NE(infrastructure->environmentVariables()["URL_REST_USER"].toString(),
              "http://elsewhere/");
}

TEST(CorvexInfrastructureTest, EnvironmentFileSetsOnlyKnownTextVariables) {
    testsupport::ScopedTempHome home;
    auto path = home.root() / "ship.env";
    std::filesystem::create_directories(home.root());
    std::ofstream(path) << "# a ship\n"
                           "URL_XMPP_SERVER = 10.0.0.5:5223\n"
                           "URL_REST_SCHEDULE=http://10.0.0.6:8080/\n"
                           "OBJ_XMPP_STREAM=evil\n"
                           "URL_NOT_A_SETTING=x\n"
                           "url_rest_user=http://lower/\n"
                           "no equals sign\n";
    CVXStatusInfo error;
    // One bad line does not spoil the file: the call reports an error naming the refused keys and
    // still returns the two good settings, with the blanks around '=' trimmed from the first.
    CVXValue variables = CorvexInfrastructure::readEnvironmentFile(path, &error);
    EXPECT_TRUE(error.isError());
    for (const char* refused : {"OBJ_XMPP_STREAM", "URL_NOT_A_SETTING", "url_rest_user"}) {
        EXPECT_NE(error.errorInfo().find(refused), std::string::npos) << refused;
        EXPECT_TRUE(variables[refused].isNull()) << refused;
    }

    CorvexInfrastructureOptions options;
    options.variables = variables;
    auto infrastructure = CorvexInfrastructure::create(options);
    CVXValue table = infrastructure->environmentVariables();
    EXPECT_EQ(table["URL_XMPP_SERVER"].toString(), "10.0.0.5:5223");
    // Keys naming the same server follow it unless the file sets them.
    EXPECT_EQ(table["URL_SIP_SERVER"].toString(), "10.0.0.5:5223");
    // The file sets URL_REST_SCHEDULE alone, and URL_H5_APP, equal to it by default, takes the
    // same address.
    EXPECT_EQ(table["URL_H5_APP"].toString(), "http://10.0.0.6:8080/");
    // The variable still holds the stream object, not the text "evil".
    EXPECT_TRUE(table["OBJ_XMPP_STREAM"].isObject());

    EXPECT_TRUE(
        CorvexInfrastructure::readEnvironmentFile(home.root() / "missing", &error).asMap().empty());
    EXPECT_TRUE(error.isError());
}

TEST(CorvexInfrastructureTest, TearDownRunsOnceAndEndsTheChannelsCleanly) {
    sippeers::TestPhone phone("teardown");
    CorvexInfrastructureOptions options;
    options.phone = phone.phone;
    auto infrastructure = CorvexInfrastructure::create(options);
    infrastructure->setUp();
    ASSERT_TRUE(infrastructure->requestChannel());
    ASSERT_TRUE(infrastructure->messageChannel());
    infrastructure->tearDown();
    infrastructure->tearDown();
    // A login after tear-down ends at once with an error instead of waiting.
    auto request = CVXRequest::requestWithTypeCode(CVXRequestTypeUserLogin);
    request->setProperty("loginname", "10000001");
    request->setProperty("password", "pw");
    // sendRequest blocks for the answer, so a request left pending here would hang the test rather
    // than fail it.
    auto response = infrastructure->requestChannel()->sendRequest(request);
    ASSERT_TRUE(response);
    EXPECT_TRUE(response->status().isError());
    infrastructure.reset();  // destruction tears down again: nothing happens
}

TEST(CorvexInfrastructureTest, LoginNamesAreEightLettersOrDigits) {
    const std::pair<const char*, bool> cases[] = {
        {"10000001", true},   {"abcDEF12", true},
        {"alice", false},     {"", false},
        {"123456789", false}, {"../../ab", false},
        {"1000 001", false},  {"1000000\xef\xbc\x91", false},  // a full-width digit
        {"a@b.c/de", false},
    };
    for (auto [name, valid] : cases) {
        EXPECT_EQ(CVXIsValidLoginName(name), valid) << name;
    }
}

}  // namespace
