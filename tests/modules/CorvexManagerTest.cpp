/*
 * Runs the module container through set-up, tear-down and account events, and checks the order in
 * which things happen. A fake infrastructure and two small modules write a line to one shared log
 * at each stage, and the tests take that log and compare positions in it. Tests that judge the log
 * empty it first, since earlier containers write to the same one. Account runs are started by
 * events on the shared bus and go on in the background, so those tests wait for a sign of progress
 * before they judge.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "core/CVXAccountLifecycleManager.h"
#include "core/CVXDescriptor.h"
#include "core/CVXEvents.h"
#include "core/CVXModuleServices.h"
#include "core/CorvexManager.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestSupport.h"

namespace {

// Shared log of what the container did, in order. The test modules are
// registered for every container in this program, so another test's
// initialization may still write here while the program exits: the log is
// never destroyed.
std::mutex& gLogMutex = *new std::mutex;
std::vector<std::string>& gLog = *new std::vector<std::string>;
void logLine(const std::string& s) {
    std::lock_guard lock(gLogMutex);
    gLog.push_back(s);
}
// Copies and clears under one lock, so a line written by another thread lands either in this
// result or in the next one and is never lost between the two steps.
std::vector<std::string> takeLog() {
    std::lock_guard lock(gLogMutex);
    auto out = gLog;
    gLog.clear();
    return out;
}
// A missing line gives log.size(), which is past every real position. Comparing the result with
// the size is therefore how the tests ask whether a line was written at all.
size_t indexOf(const std::vector<std::string>& log, const std::string& s) {
    return std::find(log.begin(), log.end(), s) - log.begin();
}

// Hands out null for its channels and storages, so modules created on it must get through set-up
// and tear-down without them. Only its own set-up and tear-down leave a trace in the log.
class FakeInfrastructure : public CVXContainerInfrastructure {
public:
    std::shared_ptr<CVXMessageChannel> messageChannel() override { return nullptr; }
    std::shared_ptr<CVXRequestChannel> requestChannel() override { return nullptr; }
    std::shared_ptr<CVXDataStorager> dataStorager() override { return nullptr; }
    std::shared_ptr<CVXResourceStorager> resourceStorager() override { return nullptr; }
    CVXValue environmentVariables() override {
        return CVXValue::map({{"STR_XMPP_RESOURCE", "Corvex"}});
    }
    std::string version() override { return "1.2.3"; }
    void setUp() override { logLine("infrastructure.setUp"); }
    void tearDown() override { logLine("infrastructure.tearDown"); }
    void installRequestInterceptor(std::shared_ptr<CVXRequestInterceptor>) override {}
    void uninstallRequestInterceptor(std::shared_ptr<CVXRequestInterceptor>) override {}
    void installMessageInterceptor(std::shared_ptr<CVXMessageInterceptor>) override {}
    void uninstallMessageInterceptor(std::shared_ptr<CVXMessageInterceptor>) override {}
};

// The two modules depend on each other's order here: A looks B up during its set-up, so that
// method's body has to wait until B is a complete type.
class TestModuleB;

class TestModuleA : public CVXModule {
    CVX_MODULE(TestModuleA)
public:
    explicit TestModuleA(const CVXModuleArgs& args) : CVXModule(args) {
        logLine("create.A");
        // Kept in a public member because the queue itself is not open to the test, which compares
        // the label after set-up.
        label = moduleQueue->label();
    }
    void setupWithContainer(CVXModuleContainer& container) override;
    void teardownWithContainer(CVXModuleContainer&) override { logLine("teardown.A"); }

    // Calls back into its own operations from inside its queue.
    int reentrantCount() {
        // Stays 0 if the inner block is never run, so a result of 2 proves that both levels were
        // entered.
        int n = 0;
        // A plain synchronous dispatch onto the serial queue one is already running on would
        // deadlock. The tag is what lets the inner call notice that it is on the queue and run its
        // block in place.
        dispatchSyncOnQueue(moduleQueue, queueTag,
                            [&] { dispatchSyncOnQueue(moduleQueue, queueTag, [&] { n = 2; }); });
        return n;
    }
    bool hasInfrastructure() const { return platformInfrastructure != nullptr; }

    std::string label;
    std::shared_ptr<CVXModule> sawOther;
};

class TestModuleB : public CVXModule {
    CVX_MODULE(TestModuleB)
public:
    explicit TestModuleB(const CVXModuleArgs& args) : CVXModule(args) { logLine("create.B"); }
    void setupWithContainer(CVXModuleContainer& container) override {
        logLine("setup.B");
        // The handler does not run during set-up but later, when an account is initialized. Its
        // log line carries the login name, so a test can wait for one particular account.
        container.accountLifecycle()->registerInitializationHandler(
            [](const auto& identity) {
                // The identity may be null, in which case the line ends after the dot.
                logLine("init.B." + (identity ? identity->loginname : ""));
            },
            "STR_INITIAL_B");
    }
    void teardownWithContainer(CVXModuleContainer&) override { logLine("teardown.B"); }
};

void TestModuleA::setupWithContainer(CVXModuleContainer&) {
    logLine("setup.A");
    // The provider is held weakly, so it has to be locked for the look-up. B is found only because
    // the container creates all modules before it sets up the first; otherwise sawOther could stay
    // null.
    if (auto provider = managerProvider.lock()) {
        sawOther = provider->managerForClass<TestModuleB>();
    }
}

}  // namespace

CVX_REGISTER_MODULE(TestModuleA)
CVX_REGISTER_MODULE(TestModuleB)

namespace {

// The factory keeps the pointer and counts through it each time the container asks for an
// infrastructure, so the counter must outlive the container. A null pointer means that nobody
// counts.
std::shared_ptr<CorvexManager> makeContainer(int* infrastructuresMade = nullptr) {
    return CorvexManager::create([infrastructuresMade] {
        if (infrastructuresMade) {
            ++*infrastructuresMade;
        }
        return std::make_shared<FakeInfrastructure>();
    });
}

}  // namespace

TEST(CorvexManager, SetsUpInfrastructureThenCreatesAllModulesThenSetsThemUp) {
    takeLog();
    auto container = makeContainer();
    EXPECT_EQ(container->managerForClass<TestModuleA>(), nullptr);  // before set-up
    ASSERT_TRUE(container->setUp());
    auto log = takeLog();
    ASSERT_EQ(log.front(), "infrastructure.setUp");
    // The order between A and B is left open; only the phases matter. With creates at 1 and 2 and
    // set-ups at 3 and 4, the last create, 2, must come before the first set-up, 3.
    size_t lastCreate = std::max(indexOf(log, "create.A"), indexOf(log, "create.B"));
    size_t firstSetup = std::min(indexOf(log, "setup.A"), indexOf(log, "setup.B"));
    ASSERT_LT(lastCreate, log.size());
    ASSERT_LT(firstSetup, log.size());
    EXPECT_LT(lastCreate, firstSetup) << "set-up must wait until every module exists";

    auto a = container->managerForClass<TestModuleA>();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->label, "queue.module.TestModuleA");
    EXPECT_EQ(a->sawOther, container->managerForClass<TestModuleB>());
    EXPECT_EQ(a->reentrantCount(), 2);
    EXPECT_EQ(container->appVersion(), "1.2.3");
    EXPECT_EQ(container->managerForClass("NeverRegistered"), nullptr);
    EXPECT_EQ(container->managerForClass("CVXRegistrarProbe")->className(), "CVXRegistrarProbe");
    // Core reaches the file module's avatar paths through the container only.
    EXPECT_TRUE(CVXModuleService<CVXAvatarPathService>(container.get()));

    // A second set-up keeps the same modules and sets nothing up again.
    EXPECT_TRUE(container->setUp());
    EXPECT_EQ(container->managerForClass<TestModuleA>(), a);
    EXPECT_TRUE(takeLog().empty());

    container->tearDown();
    log = takeLog();
    // Tear-down starts with the infrastructure, as set-up did, and the modules follow. No order is
    // asked between the two of them.
    ASSERT_EQ(log.front(), "infrastructure.tearDown");
    EXPECT_LT(indexOf(log, "teardown.A"), log.size());
    EXPECT_LT(indexOf(log, "teardown.B"), log.size());
    // The test still holds the module through its own pointer, yet the container no longer gives
    // it out: look-ups end with the tear-down, not with the module's life.
    EXPECT_EQ(container->managerForClass<TestModuleA>(), nullptr);
    EXPECT_EQ(container->appVersion(), "");
}

TEST(CorvexManager, TearDownIsIdempotentAndSetUpAgainGetsAFreshInfrastructure) {
    // Declared outside the inner block so that it is still there when the container, whose factory
    // points to it, is destroyed.
    int made = 0;
    takeLog();
    {
        auto container = makeContainer(&made);
        container->tearDown();  // never set up: nothing happens
        EXPECT_TRUE(takeLog().empty());
        ASSERT_TRUE(container->setUp());
        // Holding the first module to the end also keeps its address in use, so the later
        // comparison cannot mistake a new module at the same address for the old one.
        auto first = container->managerForClass<TestModuleA>();
        container->tearDown();
        container->tearDown();
        // Drops the lines of the first round. What remains for the final count is the second
        // set-up, its explicit tear-down and the destruction.
        takeLog();
        // Tear-down releases the container's infrastructure, not the one a
        // module was built with: a module still held elsewhere keeps it.
        EXPECT_TRUE(first->hasInfrastructure());

        ASSERT_TRUE(container->setUp());
        // One infrastructure for each successful set-up: the tear-down of the container that was
        // never set up made none, and the second round did not reuse the first.
        EXPECT_EQ(made, 2);
        auto second = container->managerForClass<TestModuleA>();
        ASSERT_TRUE(second);
        EXPECT_NE(second, first);
        EXPECT_TRUE(second->hasInfrastructure());
        container->tearDown();
    }  // destruction after an explicit tear-down tears nothing down again
    auto log = takeLog();
    // The explicit tear-down accounts for the one line; a destructor that tore down once more
    // would make it two.
    EXPECT_EQ(std::count(log.begin(), log.end(), "infrastructure.tearDown"), 1);
}

// Modules register descriptor providers at set-up; after tear-down none may
// be asked any more.
TEST(CorvexManager, TearDownForgetsTheDescriptorProviders) {
    class Provider : public CVXDescriptorProvider {
    public:
        // Gives a name to whatever it is asked, so once it is registered, a missing descriptor can
        // only mean that the provider is no longer consulted.
        std::optional<std::string> nameForIdentifier(const std::string& id) override { return id; }
        CVXImageRef avatarForIdentifier(const std::string&) override { return nullptr; }
        CVXImageRef defaultAvatar() override { return nullptr; }
    };
    // A type of its own, so that providers registered by real modules neither get in the way nor
    // answer in its place.
    const CVXFourCC kind = CVXMakeFourCC("tdwn");
    auto container = makeContainer();
    ASSERT_TRUE(container->setUp());
    auto facade = CVXDescriptorFacade::facade();
    ASSERT_TRUE(facade->registerProvider(std::make_shared<Provider>(), kind));
    EXPECT_TRUE(facade->descriptorForType(kind, "before.teardown"));
    container->tearDown();
    // Asks for another identifier than before, so that a descriptor remembered from the first
    // question could not be mistaken for a provider that is still there.
    EXPECT_EQ(facade->descriptorForType(kind, "after.teardown"), nullptr);
    takeLog();
}

TEST(CorvexManager, WithoutAnInfrastructureNoModuleRuns) {
    takeLog();
    // With no infrastructure to work on, set-up has to fail before any module is created, which
    // the empty log confirms: not even a "create" line is there.
    auto container = CorvexManager::create([] { return nullptr; });
    EXPECT_FALSE(container->setUp());
    EXPECT_FALSE(container->isSetupped());
    EXPECT_EQ(container->managerForClass<TestModuleA>(), nullptr);
    EXPECT_TRUE(takeLog().empty());
}

TEST(CorvexManager, StartsTheAccountLifecycleAfterSetUp) {
    takeLog();
    auto container = makeContainer();
    ASSERT_TRUE(container->setUp());
    auto identity = std::make_shared<CVXAuthorizationIdentifier>();
    identity->loginname = "p0000001";
    // Published on the shared bus and not handed to the container, so it arrives only if set-up
    // has made the account lifecycle listen.
    CVXEventBus::sharedInstance()->publishEvent(CVXEvent::UserAuthorized,
                                                CVXValue::map({{"identifier", identity}}));
    EXPECT_TRUE(testsupport::waitUntil([] {
        // Searches the log in place. Polling with takeLog would empty it on each try and throw
        // away lines that belong to other checks.
        std::lock_guard lock(gLogMutex);
        return std::find(gLog.begin(), gLog.end(), "init.B.p0000001") != gLog.end();
    }));
    container->tearDown();
}

// The application ends through the tear-down, often right after a logout:
// the finalization under way ends first, before the infrastructure and the
// modules it works with go (and before the process's statics, which its
// workers read).
TEST(CorvexManager, TearDownWaitsForTheAccountRunUnderWay) {
    testsupport::ScopedTempHome home;  // the modules' own finalization writes there
    takeLog();
    auto container = makeContainer();
    ASSERT_TRUE(container->setUp());
    // Shared with the handler by value, because the handler stays registered with the container
    // and may outlast this function's locals.
    auto entered = std::make_shared<std::atomic<bool>>(false);
    container->accountLifecycle()->registerFinalizationHandler(
        [entered](const auto&) {
            *entered = true;
            // Long enough for the tear-down to begin while the handler is still busy. The line
            // after it is written only once the handler gets to its end.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            logLine("finalize.slow.done");
        },
        "STR_FINALIZE_SLOW");
    auto identity = std::make_shared<CVXAuthorizationIdentifier>();
    identity->loginname = "p0000001";
    CVXEventBus::sharedInstance()->publishEvent(
        CVXEvent::UserUnauthorized,
        CVXValue::map({{"identifier", identity}, {"isReauthorize", false}}));
    // The tear-down must meet a run that has already started; called earlier, it might find
    // nothing to wait for.
    ASSERT_TRUE(testsupport::waitUntil([&] { return entered->load(); }));
    container->tearDown();
    auto log = takeLog();
    size_t done = indexOf(log, "finalize.slow.done");
    // The log was taken right after the tear-down returned, so a line missing here means that it
    // did not wait for the handler.
    ASSERT_LT(done, log.size()) << "the tear-down returned while the finalization ran";
    EXPECT_LT(done, indexOf(log, "infrastructure.tearDown"));
}
