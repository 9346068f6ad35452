/*
 * Checks both outcomes of loading the SIP engine's module at run time. The first test looks at the
 * process's mapped libraries and the loaded flag before and after a phone is created, then
 * registers that phone at a local registrar. The second hands the engine a module path that does
 * not exist and follows the failure through the registration callback, the engine's status and the
 * log file.
 */
#include <gtest/gtest.h>

#include "platform/log/Log.h"
#include "tests/channels/sip/fixtures/SIPPeers.h"
#include "tests/support/MappedLibraries.h"
#include "tests/support/TestSupport.h"

using namespace sippeers;
using testsupport::waitUntil;
using namespace std::chrono_literals;

namespace {

// liblinphone comes in with the engine's module when the first phone starts,
// not at exec, and the phone works through it.
TEST(SIPEngineModuleTest, TheLibraryComesWithTheFirstPhoneAndThePhoneRegisters) {
    Kamailio registrar(Users{{"alice", "alicepw"}});
    ASSERT_TRUE(registrar.start());
    // Holds only while nothing earlier in this process has loaded the module, so no phone may be
    // created above this point.
    EXPECT_FALSE(testsupport::mapsLibrary("liblinphone"));
    EXPECT_FALSE(sip::linphoneModuleLoaded());

    TestPhone alice("alice");
    EXPECT_TRUE(sip::linphoneModuleLoaded());
    EXPECT_TRUE(testsupport::mapsLibrary("liblinphone"));
    EXPECT_TRUE(alice.registerAt(registrar.server(), "alice", "alicepw"));
}

// A module that cannot be loaded: the error is logged, the phone fails what it
// is asked with a reason, and nothing crashes.
TEST(SIPEngineModuleTest, AModuleThatCannotLoadGivesAFailingPhone) {
    namespace log = platform::log;
    TempDir dir("corvex-sip-module");
    fs::path file = fs::path(dir.path()) / "corvex.log";
    std::error_code error;
    ASSERT_TRUE(log::logToFile(file, error)) << error.message();
    // Declared after dir, so logging returns to standard error before the folder's object is
    // destroyed, also when an ASSERT returns early.
    struct Restore {
        ~Restore() { log::logToStandardError(); }
    } restore;

    auto engine = sip::createLinphoneEngine((fs::path(dir.path()) / "missing.so").string());
    SIPPhoneSettings settings;
    settings.engine.dataDir = (fs::path(dir.path()) / "data").string();
    auto phone = SIPPhone::create(engine, settings,
                                  std::make_shared<platform::foundation::NotificationCenter>());
    // Guards outcome, which the callback may fill from another thread while the wait polls it.
    std::mutex m;
    std::optional<std::pair<bool, std::string>> outcome;
    phone->registerAtServer("127.0.0.1:5060", SIPTarget("alice", "127.0.0.1:5060"), "alicepw",
                            [&](bool failed, const std::string& text) {
                                std::lock_guard lock(m);
                                outcome.emplace(failed, text);
                            });
    ASSERT_TRUE(waitUntil(
        [&] {
            std::lock_guard lock(m);
            return outcome.has_value();
        },
        5s));
    EXPECT_TRUE(outcome->first);
    EXPECT_FALSE(outcome->second.empty());
    EXPECT_EQ(engine->addAccount({}, nullptr), sip::SIPStatus::NotStarted);
    phone->shutdown();

    // Without the flush, lines the logger still holds could be missing from the text read below.
    log::flush();
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("SIP engine module not loaded"), std::string::npos) << text;
    EXPECT_NE(text.find("missing.so"), std::string::npos) << text;
}

}  // namespace
