// The memory of a logged-in passenger beside its floor, the same three
// logins (REST, SIP registration, XMPP with TLS and SASL) made with the bare
// libraries (bench/floors/bare_login.cpp), against one local ship:
//
// - `corvex --login`: the peak resident memory from exec to the end of the
//   run (login, the account's lifecycle, the orders, the logout), beside the
//   bare login's peak through its logins and logouts;
// - the logged-in window: `corvex` opened on a home where the passenger had
//   logged in before, so that it logs in by itself and shows the main tabs,
//   beside two floors: the bare login in a bare GTK 3 window that draws one
//   line, and the fair floor, the bare login in a bare window that draws the
//   first logged-in screen (its pictures, texts and fonts, the account's
//   store held open: bench/floors/MessagesScreen.h). Both bare windows run
//   without GTK's OpenGL set-up, as the application runs
//   (benchrun::bareWindowEnv). The resident memory is read two seconds after
//   both the login and the first frame, when the start's work has settled.
//
// Ratios are read within one run: the machine's load moves both alike.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/ProcessRun.h"
#include "modules/account/CVXAuthorizationManager.h"
#include "platform/foundation/FilePaths.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpClient.h"
#include "tests/support/LocalShip.h"
#include "ui/shell/CVXAppDelegate.h"

namespace {

using benchrun::Program;
using platform::foundation::FilePaths;
namespace fs = std::filesystem;

// One ship for every round; stopped at exit. The passenger's password is in
// a file of the bench's home (the programs read it as their input).
struct Ship {
    testsupport::LocalShip ship;
    fs::path home = FilePaths::home();
    fs::path password = home / "password";
    fs::path env = fs::path(ship.dir()) / "corvex.env";
    const std::string login = testsupport::LocalShip::kPassenger;

    // The passenger has completed his profile (a window logs in by itself
    // only with a whole profile), for every bench alike.
    Ship() {
        std::error_code error;
        const std::string pwd = ship.password(login);
        platform::foundation::writeFileAtomically(password, pwd + "\n", error);
        CVXValue user = post("sso/login", R"({"UserEntity":{"loginname":")" + login +
                                              R"(","pwd":")" + pwd + R"("}})")["Result"];
        post("user/updateuser", R"({"UserEntity":{"id":)" + user["user"]["id"].toString() +
                                    R"(,"realname":"Ada Demo","phone":"0812000"}})");
        post("sso/logout", R"({"SSOEntity":{"token":")" + user["token"].toString() + R"("}})");
    }

    // The ship's answer to a JSON POST on its REST peer.
    CVXValue post(const std::string& path, const std::string& body) const {
        platform::net::HttpRequest request;
        request.method = platform::net::HttpRequest::Method::Post;
        request.url = ship.variables()["URL_REST_USER"].toString() + "user/service/rest/" + path;
        request.body = platform::net::HttpRequest::Body::Json;
        request.text = body;
        auto answer = CVXValue::parseJson(platform::net::HttpClient::perform(request).body);
        return answer ? *answer : CVXValue();
    }

    // An application home where the passenger logged in before and never
    // logged out: the guide seen, the account and its password kept as a
    // login keeps them.
    fs::path loggedInHome() const {
        fs::path root = home / "logged-in";
        if (!fs::exists(root)) {
            FilePaths::setHome(root);
            platform::foundation::UserDefaults::standard().setObject(kCVXKeyGuide, true);
            platform::foundation::Keychain::standard().setItem(CVXAuthorizationManager::kStoreKey,
                                                               login, ship.password(login));
            platform::foundation::UserDefaults::standard().setObject(
                CVXAuthorizationManager::kStoreKey, CVXValue::map({{"loginname", login}}));
            FilePaths::setHome(home);
        }
        return root;
    }
};

Ship* ship(benchmark::State& state) {
    static Ship s;
    if (!s.ship.ok()) {
        state.SkipWithError("the local ship did not start");
        return nullptr;
    }
    return &s;
}

// Runs the program to its end, looking at its peak memory every half
// millisecond.
void peakOfRun(benchmark::State& state, const std::vector<std::string>& args,
               const std::vector<std::string>& env, const fs::path& input) {
    double peak = 0;
    for (auto _ : state) {
        auto start = benchrun::Clock::now();
        Program p(args, env, input);
        double seen = 0;
        bool ended = benchrun::waitFor(
            [&] {
                p.said("\n");  // keeps the pipe drained
                seen = std::max(seen, benchrun::statusMB(p.pid(), "VmHWM:"));
                return p.ended();
            },
            std::chrono::seconds(60));
        state.SetIterationTime(
            std::chrono::duration<double>(benchrun::Clock::now() - start).count());
        if (!ended || !p.succeeded()) {
            state.SkipWithError("the login did not run to its end");
            return;
        }
        peak = std::max(peak, seen);
    }
    state.counters["peak_RSS_MB"] = peak;
}

void BM_BareLoginProcess(benchmark::State& state) {
    if (auto* s = ship(state)) {
        peakOfRun(state, {CORVEX_BARE_LOGIN, s->env.string(), s->login}, {}, s->password);
    }
}

void BM_CorvexLoginProcess(benchmark::State& state) {
    if (auto* s = ship(state)) {
        peakOfRun(state, {CORVEX_APP, "--login", s->login, "--password-stdin"},
                  {"CORVEX_ENV_FILE=" + s->env.string()}, s->password);
    }
}

// Starts the program, waits until `ready` (logged in, window drawn), lets it
// settle and reads its memory.
void loggedInWindow(benchmark::State& state, const std::vector<std::string>& args,
                    const std::vector<std::string>& env, const std::function<bool(Program&)>& ready,
                    const std::function<void()>& before = {}) {
    if (benchrun::display().name().empty()) {
        state.SkipWithError("no virtual display (Xvfb)");
        return;
    }
    auto* s = ship(state);
    double rss = 0;
    double peak = 0;
    for (auto _ : state) {
        if (before) {
            before();
        }
        auto start = benchrun::Clock::now();
        Program p(args, env, s->password);
        if (!benchrun::waitFor([&] { return ready(p); }, std::chrono::seconds(60))) {
            state.SkipWithError("not logged in within a minute");
            return;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(benchrun::Clock::now() - start).count());
        std::this_thread::sleep_for(std::chrono::seconds(2));
        rss = benchrun::statusMB(p.pid(), "VmRSS:");
        peak = benchrun::statusMB(p.pid(), "VmHWM:");
    }
    state.counters["RSS_MB"] = rss;
    state.counters["peak_RSS_MB"] = peak;
}

void BM_BareWindowLoggedIn(benchmark::State& state) {
    if (auto* s = ship(state)) {
        loggedInWindow(state, {CORVEX_BARE_LOGIN, s->env.string(), s->login, "--window"},
                       benchrun::bareWindowEnv(), [](Program& p) { return p.said("logged in"); });
    }
}

void BM_BareScreenLoggedIn(benchmark::State& state) {
    if (auto* s = ship(state)) {
        loggedInWindow(state,
                       {CORVEX_BARE_LOGIN, s->env.string(), s->login, "--screen",
                        CORVEX_SOURCE_DIR "/resources/images"},
                       benchrun::bareWindowEnv(), [](Program& p) { return p.said("logged in"); });
    }
}

void BM_CorvexWindowLoggedIn(benchmark::State& state) {
    if (auto* s = ship(state)) {
        const fs::path home = s->loggedInHome();
        const fs::path log = home / "Library" / "Logs" / "corvex.log";
        loggedInWindow(
            state, {CORVEX_APP},
            {"CORVEX_HOME=" + home.string(), "CORVEX_ENV_FILE=" + s->env.string(),
             "CORVEX_LOG_LEVEL=info", "CORVEX_WIFI_NAME=CorvexShip"},
            [&log](Program&) {
                return benchrun::fileHolds(log, "stores opened, logged in") &&
                       benchrun::fileHolds(log, "window: first frame drawn");
            },
            [&log] { fs::remove(log); });
    }
}

// Three rounds each; pair them round by round with
// --benchmark_enable_random_interleaving=true.
BENCHMARK(BM_BareLoginProcess)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3)
    ->Repetitions(3);
BENCHMARK(BM_CorvexLoginProcess)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3)
    ->Repetitions(3);
BENCHMARK(BM_BareWindowLoggedIn)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2)
    ->Repetitions(3);
BENCHMARK(BM_BareScreenLoggedIn)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2)
    ->Repetitions(3);
BENCHMARK(BM_CorvexWindowLoggedIn)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2)
    ->Repetitions(3);

}  // namespace
