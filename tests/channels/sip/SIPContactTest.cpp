#include <gtest/gtest.h>

#include "tests/channels/sip/fixtures/SIPPeers.h"
#include "tests/support/TestSupport.h"

using namespace sippeers;
using testsupport::waitUntil;
using namespace std::chrono_literals;

namespace {

// What the registrar was asked to bind: the Contact of every REGISTER it got,
// once a second has passed without another (sipp counts that quiet second as
// a failed call: its exit status says nothing here).
std::vector<std::string> registeredContacts(Sipp& registrar) {
    EXPECT_TRUE(waitUntil([&] { return registrar.finished(); }, 10s));
    return registrar.receivedHeaders("REGISTER", "Contact");
}

bool anyHolds(const std::vector<std::string>& contacts, const std::string& text) {
    for (const auto& c : contacts) {
        if (c.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// A registrar that sees the phone from another address (as behind a NAT)
// says so in its answer. The phone keeps its own Contact: nothing registers
// the address the registrar saw.
TEST(SIPContactTest, TheRegistrarKeepsThePhonesContact) {
    Sipp registrar(fixtureText("registrar-behind-nat.xml"));
    ASSERT_TRUE(registrar.start());
    SIPPhoneSettings settings;
    settings.publishPresence = false;       // only REGISTERs reach this registrar
    settings.engine.contactRewrite = true;  // the phone overrides it
    TestPhone alice("alice", settings);
    ASSERT_TRUE(alice.registerAt(registrar.domain(), "alice", "alicepw"));
    auto contacts = registeredContacts(registrar);
    ASSERT_FALSE(contacts.empty());
    EXPECT_TRUE(anyHolds(contacts, "@127.0.0.1:"));
    EXPECT_FALSE(anyHolds(contacts, "10.9.9.9")) << contacts.back();
}

// The same registrar does move the Contact of an engine that allows
// rewriting: the case above would see it.
TEST(SIPContactTest, AnEngineWithRewritingOnTakesTheRegistrarsView) {
    Sipp registrar(fixtureText("registrar-behind-nat.xml"));
    ASSERT_TRUE(registrar.start());
    isolateAudioHome();
    TempDir dir("corvex-sip-rewrite");
    sip::SIPEngineConfig config;
    config.dataDir = (dir.path() / "data").string();
    config.contactRewrite = true;
    auto engine = sip::createLinphoneEngine();
    ASSERT_EQ(engine->start(config, {}), sip::SIPStatus::Success);
    sip::SIPAccountConfig account;
    account.id = "sip:alice@" + registrar.domain();
    account.registrar = "sip:" + registrar.domain();
    account.userName = "alice";
    account.password = "alicepw";
    account.publishPresence = false;
    int id = -1;
    ASSERT_EQ(engine->addAccount(account, &id), sip::SIPStatus::Success);
    auto contacts = registeredContacts(registrar);
    engine->shutdown();
    EXPECT_TRUE(anyHolds(contacts, "@10.9.9.9:1234")) << (contacts.empty() ? "" : contacts[0]);
}

}  // namespace
