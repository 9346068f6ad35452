// Registration and call set-up times of our phone against a local kamailio,
// beside the floor: liblinphone used directly, iterated every 2 ms on the
// benchmark's thread, doing the same signalling against the same registrar.
#include <benchmark/benchmark.h>
#include <linphone/core.h>

#include <thread>

#include "bench/ProcessCpu.h"
#include "tests/channels/sip/fixtures/SIPPeers.h"
#include "tests/support/TestSupport.h"

using namespace sippeers;
using testsupport::waitUntil;
using namespace std::chrono_literals;

namespace {

// From registerAtServer to the callback's success; each round replaces the
// account by a new one, as a login does.
void BM_Registration(benchmark::State& state) {
    // Declared before the phone, so it is destroyed after it: the phone still has its registrar
    // while it shuts down.
    Kamailio registrar(Users{{"alice", "alicepw"}});
    if (!registrar.start()) {
        state.SkipWithError("kamailio did not start");
        return;
    }
    TestPhone alice("alice");
    for (auto _ : state) {
        // The same phone registers again in every round, so making the phone is not timed, but
        // replacing its account is.
        if (!alice.registerAt(registrar.server(), "alice", "alicepw")) {
            state.SkipWithError("registration failed");
            return;
        }
    }
}
// Real time is reported because most of a round is spent waiting for the other process and for
// other threads, which this thread's processor time would not show.
BENCHMARK(BM_Registration)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

// From enter() on the caller to both sessions confirmed: the callee's phone
// sends 180 when the call arrives, and the callee answers when it hears of
// it. The hang-up is not timed.
void BM_CallSetup(benchmark::State& state) {
    Kamailio registrar(Users{{"alice", "alicepw"}, {"bob", "bobpw"}});
    if (!registrar.start()) {
        state.SkipWithError("kamailio did not start");
        return;
    }
    TestPhone alice("alice"), bob("bob");
    // Both must be registered before the loop: the registrar can pass a call on to bob only once
    // it knows his contact.
    if (!alice.registerAt(registrar.server(), "alice", "alicepw") ||
        !bob.registerAt(registrar.server(), "bob", "bobpw")) {
        state.SkipWithError("registration failed");
        return;
    }
    auto events = std::make_shared<Recorder>();
    bob.phone->addDelegate(events, nullptr);
    // The recorder is not emptied between rounds, so its size has to reach the number of calls
    // made so far. In round three the wait ends at size 3, and back() is then that round's
    // session.
    size_t calls = 0;
    for (auto _ : state) {
        auto out = alice.phone->makeCallToTarget(SIPTarget("bob", registrar.server()));
        if (!out) {
            state.SkipWithError("phone busy");
            return;
        }
        out->enter();
        ++calls;
        if (!waitUntil([&] { return events->received().size() == calls; }, 5s)) {
            state.SkipWithError("no incoming call");
            return;
        }
        auto in = events->received().back();
        in->enter();
        // Both ends are checked because they are confirmed at different moments: in SIP the caller
        // has the answer first, and the callee then waits for the caller's ACK.
        if (!waitUntil(
                [&] {
                    return out->state() == SIPSessionStateConfirmed &&
                           in->state() == SIPSessionStateConfirmed;
                },
                5s)) {
            state.SkipWithError("call not confirmed");
            return;
        }
        state.PauseTiming();
        out->exit();
        // The wait lets both phones drop their session before the next round, since
        // makeCallToTarget gives no session while the phone is busy.
        waitUntil([&] { return !alice.phone->currentSession() && !bob.phone->currentSession(); },
                  5s);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CallSetup)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

// A registered phone with nothing to do: the processor time of its engine
// and the library's own threads (`cpu_per_s`).
void BM_IdlePhone(benchmark::State& state) {
    Kamailio registrar(Users{{"alice", "alicepw"}});
    if (!registrar.start()) {
        state.SkipWithError("kamailio did not start");
        return;
    }
    TestPhone alice("alice");
    if (!alice.registerAt(registrar.server(), "alice", "alicepw")) {
        state.SkipWithError("registration failed");
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // past the busy pace
    // No loop over the state has run yet; it is handed over whole while alice stays alive and
    // registered in this scope.
    benchsupport::reportIdleCpu(state);
}
// Twenty seconds: an idle phone wakes every few seconds.
BENCHMARK(BM_IdlePhone)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

// ---- the floor: bare liblinphone ----

struct BareCore {
    // Builds a core in a directory of its own, sets it up fully and starts it last, so that it
    // never runs with default ports, sound or features. The callbacks keep a plain pointer to this
    // object, which must therefore stay at its address for as long as the core lives.
    BareCore(const std::string& name) : dir("corvex-bare-" + name) {
        isolateAudioHome();
        play = dir.path() / "play.wav";
        writeToneWav(play, 440.0, 10.0);
        LinphoneFactory* factory = linphone_factory_get();
        std::string data = (dir.path() / "data").string() + "/";
        fs::create_directories(data);
        linphone_logging_service_set_log_level(linphone_logging_service_get(),
                                               LinphoneLogLevelFatal);
        // The factory is one object for the whole process, so these directories hold for the cores
        // made after this point. They must be set before this core is created, and the next
        // BareCore replaces them with its own.
        linphone_factory_set_data_dir(factory, data.c_str());
        linphone_factory_set_config_dir(factory, data.c_str());
        // With no file name the configuration lives in memory only, so no settings carry over from
        // an earlier run.
        LinphoneConfig* config = linphone_factory_create_config(factory, nullptr);
        linphone_config_set_int(config, "net", "enable_nat_helper", 0);
        lc = linphone_factory_create_core_with_config_3(factory, config, nullptr);
        linphone_config_unref(config);
        LinphoneCoreCbs* cbs = linphone_factory_create_core_cbs(factory);
        linphone_core_cbs_set_user_data(cbs, this);
        // The library takes a plain C function, so the lambda can capture nothing. It finds its
        // object through the user data of the callbacks being run, which is how alice's and bob's
        // events stay apart.
        linphone_core_cbs_set_call_state_changed(
            cbs, [](LinphoneCore* core, LinphoneCall* call, LinphoneCallState st, const char*) {
                auto* self = static_cast<BareCore*>(
                    linphone_core_cbs_get_user_data(linphone_core_get_current_callbacks(core)));
                self->callState(call, st);
            });
        linphone_core_add_callbacks(lc, cbs);
        linphone_core_cbs_unref(cbs);
        linphone_core_enable_ipv6(lc, FALSE);
        linphone_core_enable_keep_alive(lc, FALSE);
        linphone_core_enable_video_capture(lc, FALSE);
        linphone_core_enable_video_display(lc, FALSE);
        linphone_core_enable_friend_list_subscription(lc, FALSE);
        linphone_core_enable_lime_x3dh(lc, FALSE);
        // A new policy has STUN, TURN, ICE and UPnP all off, so no address discovery adds to the
        // set-up time.
        LinphoneNatPolicy* nat = linphone_core_create_nat_policy(lc);
        linphone_core_set_nat_policy(lc, nat);
        linphone_nat_policy_unref(nat);
        linphone_core_remove_supported_tag(lc, "gruu");
        linphone_core_enable_echo_cancellation(lc, FALSE);
        // The library would otherwise send the 180 by itself; here callState sends it, so the
        // signalling step is explicit.
        linphone_core_enable_auto_send_ringing(lc, FALSE);
        linphone_core_set_ring(lc, nullptr);
        linphone_core_set_ringback(lc, nullptr);
        // Sound comes from the tone file instead of a sound card, so calls can run on a machine
        // without audio devices.
        linphone_core_set_use_files(lc, TRUE);
        linphone_core_set_play_file(lc, play.c_str());
        LinphoneTransports* transports = linphone_factory_create_transports(factory);
        // Random ports for SIP, and below for audio, let two cores run side by side on one
        // machine. With TCP and TLS disabled, all signalling goes over UDP.
        linphone_transports_set_udp_port(transports, LC_SIP_TRANSPORT_RANDOM);
        linphone_transports_set_tcp_port(transports, LC_SIP_TRANSPORT_DISABLED);
        linphone_transports_set_tls_port(transports, LC_SIP_TRANSPORT_DISABLED);
        linphone_core_set_transports(lc, transports);
        linphone_transports_unref(transports);
        linphone_core_set_audio_port(lc, -1);
        linphone_core_start(lc);
    }
    // The library sends and receives only while it is iterated, so after the account is removed
    // and calls are ended it gets 20 turns, about 100 ms, to put the closing messages on the wire.
    // Only then is the core stopped and released.
    ~BareCore() {
        removeAccount();
        linphone_core_terminate_all_calls(lc);
        for (int i = 0; i < 20; ++i) {
            linphone_core_iterate(lc);
            std::this_thread::sleep_for(5ms);
        }
        linphone_core_stop(lc);
        linphone_core_unref(lc);
    }

    // Leaves this object holding one reference each to the account and the auth info, which
    // removeAccount gives back. Calling it twice without removeAccount between would overwrite
    // both pointers and lose the first references.
    void addAccount(const std::string& user, const std::string& password,
                    const std::string& server) {
        LinphoneFactory* factory = linphone_factory_get();
        LinphoneAccountParams* params = linphone_core_create_account_params(lc);
        LinphoneAddress* identity =
            linphone_factory_create_address(factory, ("sip:" + user + "@" + server).c_str());
        linphone_account_params_set_identity_address(params, identity);
        linphone_address_unref(identity);
        linphone_account_params_set_server_addr(params, ("sip:" + server).c_str());
        linphone_account_params_set_expires(params, 120);
        linphone_account_params_enable_register(params, TRUE);
        linphone_account_params_enable_publish(params, TRUE);
        account = linphone_core_create_account(lc, params);
        linphone_account_params_unref(params);
        auth = linphone_factory_create_auth_info(factory, user.c_str(), nullptr, password.c_str(),
                                                 nullptr, nullptr, nullptr);
        // The password goes in before the account, so it is there when the registrar answers the
        // first REGISTER with a challenge.
        linphone_core_add_auth_info(lc, auth);
        linphone_core_add_account(lc, account);
        // linphone_core_invite names no account, so outgoing calls take their identity from the
        // default one.
        linphone_core_set_default_account(lc, account);
    }
    // May be called with nothing added, as in the first round of the registration benchmark.
    // Clearing the pointers keeps a later call, such as the destructor's, from releasing them
    // again.
    void removeAccount() {
        if (account) {
            linphone_core_remove_account(lc, account);
            linphone_account_unref(account);
            account = nullptr;
        }
        if (auth) {
            linphone_core_remove_auth_info(lc, auth);
            linphone_auth_info_unref(auth);
            auth = nullptr;
        }
    }
    bool registered() const {
        // The state belongs to the account object, so a newly added account starts out
        // unregistered and cannot show its predecessor's success.
        return account && linphone_account_get_state(account) == LinphoneRegistrationOk;
    }

    // The callee rings (180) when the call arrives and answers at once.
    void callState(LinphoneCall* c, LinphoneCallState st) {
        // Only the called side gets this state. Ringing is notified before the accept so that the
        // 180 precedes the 200 that answers the call.
        if (st == LinphoneCallStateIncomingReceived) {
            linphone_call_notify_ringing(c);
            linphone_call_accept(c);
        }
        if (st == LinphoneCallStateConnected) {
            connected = true;
        }
        // Released comes after the end of the call, once the library has let go of it, so the next
        // round does not start beside a call still closing.
        if (st == LinphoneCallStateReleased) {
            released = true;
        }
    }

    // The directory is the first member and so the last destroyed, after the destructor's body has
    // stopped the core that uses its files.
    TempDir dir;
    fs::path play;
    LinphoneCore* lc = nullptr;
    LinphoneAccount* account = nullptr;
    LinphoneAuthInfo* auth = nullptr;
    // Both flags stay set until the benchmark clears them. Plain bools are enough, because the
    // callbacks run inside linphone_core_iterate on the thread that reads them.
    bool connected = false;
    bool released = false;
};

// Iterates the cores every 2 ms until `done` or five seconds.
bool iterateUntil(std::initializer_list<BareCore*> cores, const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + 5s;
    // The condition is tested before any iteration, so one already true returns at once. Every
    // core taking part must be in the list, since nothing else drives it. The pause below limits
    // how finely an event can be timed to about 2 ms plus the iterations themselves.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        for (auto* c : cores) {
            linphone_core_iterate(c->lc);
        }
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

void BM_BareRegistration(benchmark::State& state) {
    Kamailio registrar(Users{{"alice", "alicepw"}});
    if (!registrar.start()) {
        state.SkipWithError("kamailio did not start");
        return;
    }
    BareCore alice("alice");
    for (auto _ : state) {
        // Removal is timed along with the new registration, as in BM_Registration, where each
        // round also replaces the account.
        alice.removeAccount();
        alice.addAccount("alice", "alicepw", registrar.server());
        if (!iterateUntil({&alice}, [&] { return alice.registered(); })) {
            state.SkipWithError("registration failed");
            return;
        }
    }
}
BENCHMARK(BM_BareRegistration)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

void BM_BareCallSetup(benchmark::State& state) {
    Kamailio registrar(Users{{"alice", "alicepw"}, {"bob", "bobpw"}});
    if (!registrar.start()) {
        state.SkipWithError("kamailio did not start");
        return;
    }
    BareCore alice("alice"), bob("bob");
    alice.addAccount("alice", "alicepw", registrar.server());
    bob.addAccount("bob", "bobpw", registrar.server());
    if (!iterateUntil({&alice, &bob}, [&] { return alice.registered() && bob.registered(); })) {
        state.SkipWithError("registration failed");
        return;
    }
    std::string uri = "sip:bob@" + registrar.server();
    for (auto _ : state) {
        // Without this reset the second round's waits would end at once on the flags left by the
        // first.
        alice.connected = bob.connected = false;
        alice.released = bob.released = false;
        LinphoneCall* call = linphone_core_invite(alice.lc, uri.c_str());
        // Connected must be seen on both cores: bob's follows from his own accept, alice's only
        // once his answer has reached her.
        if (!call ||
            !iterateUntil({&alice, &bob}, [&] { return alice.connected && bob.connected; })) {
            state.SkipWithError("call not confirmed");
            return;
        }
        state.PauseTiming();
        linphone_call_terminate(call);
        // Both cores go on being iterated here, outside the time, because the hang-up needs an
        // exchange between them before either call is released.
        iterateUntil({&alice, &bob}, [&] { return alice.released && bob.released; });
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BareCallSetup)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

}  // namespace
