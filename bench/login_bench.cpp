// One passenger's login on the local ship, from sending the login request to
// its answer: REST, SIP registration, XMPP connection with TLS and SASL, and
// the stores switched to the account. Logout runs outside the timing.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "channels/request/CVXRequestChannel.h"
#include "channels/xmpp/XMPPStream.h"
#include "core/CVXSemaphore.h"
#include "infrastructure/CorvexInfrastructure.h"
#include "platform/foundation/FilePaths.h"
#include "tests/channels/sip/fixtures/SIPPeers.h"
#include "tests/support/LocalShip.h"

namespace {

CVXResponsePtr send(const std::shared_ptr<CVXRequestChannel>& channel, CVXRequestPtr request) {
    auto semaphore = std::make_shared<CVXSemaphore>();
    auto answer = std::make_shared<CVXResponsePtr>();
    channel->postRequest(request, [semaphore, answer](CVXResponsePtr response) {
        *answer = std::move(response);
        semaphore->signalSuccess();
    });
    return semaphore->wait(30) ? *answer : CVXResponse::noResponse();
}

// One ship, phone and infrastructure for all repetitions; stopped at exit.
struct Ship {
    sippeers::TempDir home{"corvex-login-bench"};
    std::unique_ptr<testsupport::LocalShip> ship;
    std::unique_ptr<sippeers::TestPhone> phone;
    std::shared_ptr<CorvexInfrastructure> infrastructure;

    Ship() {
        platform::foundation::FilePaths::setHome(home.path());
        ship = std::make_unique<testsupport::LocalShip>();
        if (!ship->ok()) {
            return;
        }
        phone = std::make_unique<sippeers::TestPhone>("bench");
        CorvexInfrastructureOptions options;
        options.variables = ship->variables();
        options.phone = phone->phone;
        infrastructure = CorvexInfrastructure::create(options);
        infrastructure->setUp();
    }
    ~Ship() {
        if (infrastructure) {
            infrastructure->tearDown();
        }
    }
};

void BM_LoginToReady(benchmark::State& state) {
    static Ship ship;
    if (!ship.infrastructure) {
        state.SkipWithError("the local ship did not start");
        return;
    }
    auto& infrastructure = ship.infrastructure;
    auto channel = infrastructure->requestChannel();
    const std::string name = testsupport::LocalShip::kPassenger;
    const std::string password = ship.ship->password(name);

    for (auto _ : state) {
        auto login = CVXRequest::requestWithTypeCode(CVXRequestTypeUserLogin);
        login->setProperty("loginname", name);
        login->setProperty("password", password);
        auto response = send(channel, login);
        state.PauseTiming();
        if (response->status().isError()) {
            state.SkipWithError(response->status().errorInfo().c_str());
            break;
        }
        auto logout = CVXRequest::requestWithTypeCode(CVXRequestTypeUserLogout);
        logout->setProperty("token", response->body()->property("token"));
        send(channel, logout);
        // The next login starts from a closed stream, as a fresh one would.
        while (infrastructure->xmppStream()->isConnected()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoginToReady)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(20)
    ->ReportAggregatesOnly(true);

}  // namespace
