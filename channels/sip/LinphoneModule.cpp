// Loads the liblinphone engine's module when the first engine starts (see
// SIPEngine.h). The engine handed out stands in front of the module's own:
// every call goes to the module's engine once start has made it.
#include <mutex>

#include "channels/sip/SIPEngine.h"
#include "platform/foundation/LoadableModule.h"
#include "platform/log/Log.h"

namespace sip {

// The switch has no default, so a compiler that warns about unhandled enumerators will point here
// when a status is added. The return after it catches a value cast from outside the enum: 42 gives
// "Unknown SIP error".
std::string sipStatusText(SIPStatus status) {
    switch (status) {
        case SIPStatus::Success:
            return "Success";
        case SIPStatus::NotStarted:
            return "SIP engine not started";
        case SIPStatus::InvalidArgument:
            return "Invalid argument";
        case SIPStatus::NoSuchAccount:
            return "No such SIP account";
        case SIPStatus::NoSuchCall:
            return "No such call";
        case SIPStatus::InvalidState:
            return "Invalid operation for the call's state";
        case SIPStatus::LibraryError:
            return "SIP library error";
        case SIPStatus::TimedOut:
            return "SIP engine did not respond";
        case SIPStatus::ShutDown:
            return "SIP engine shut down";
    }
    return "Unknown SIP error";
}
namespace {

using MakeEngine = SIPEngine* (*)();

// The entry is found by its name alone, and a C name carries no signature, so MakeEngine must be
// kept in step with the extern "C" declaration in SIPEngine.h.
MakeEngine loadModule(const std::string& path) {
    return platform::foundation::moduleEntry<MakeEngine>(path, "corvex_make_linphone_engine",
                                                         platform::log::Sip, "SIP engine");
}

// Holds a path until start turns it into an engine. From then on engine_ is never cleared or
// replaced, so calls after a failed start or a shutdown still get the module engine's own answer.
class ModuleEngine final : public SIPEngine {
public:
    explicit ModuleEngine(std::string path) : path_(std::move(path)) {}

    SIPStatus start(const SIPEngineConfig& config, SIPEngineCallbacks callbacks) override {
        std::shared_ptr<SIPEngine> engine = current();
        if (!engine) {
            MakeEngine make = loadModule(path_);
            // Nothing has been stored yet, so a later start calls loadModule again.
            if (!make) {
                return SIPStatus::LibraryError;
            }
            engine.reset(make());
            // Loading and making run without the lock, so two threads may both get here. The first
            // to lock stores its engine; the second finds engine_ set, drops its own and starts
            // the stored one.
            std::lock_guard lock(mutex_);
            if (!engine_) {
                engine_ = engine;
            }
            engine = engine_;
        }
        return engine->start(config, std::move(callbacks));
    }

    void shutdown() override {
        if (auto engine = current()) {
            engine->shutdown();
        }
    }

    // Callers through SIPEngine get the 10 second default from the base declaration. Before start
    // the block is not run at all.
    SIPStatus perform(const std::function<void()>& block,
                      std::chrono::milliseconds limit) override {
        return forward([&](SIPEngine& e) { return e.perform(block, limit); },
                       SIPStatus::NotStarted);
    }

    bool isEngineThread() const override {
        return forward([](SIPEngine& e) { return e.isEngineThread(); }, false);
    }

    // Before start, accountId is left unwritten.
    SIPStatus addAccount(const SIPAccountConfig& config, int* accountId) override {
        return forward([&](SIPEngine& e) { return e.addAccount(config, accountId); },
                       SIPStatus::NotStarted);
    }

    SIPStatus removeAccount(int accountId) override {
        return forward([&](SIPEngine& e) { return e.removeAccount(accountId); },
                       SIPStatus::NotStarted);
    }

    std::vector<int> accounts() override {
        return forward([&](SIPEngine& e) { return e.accounts(); }, std::vector<int>{});
    }

    SIPStatus makeCall(int accountId, const std::string& uri, int* callId) override {
        return forward([&](SIPEngine& e) { return e.makeCall(accountId, uri, callId); },
                       SIPStatus::NotStarted);
    }

    SIPStatus answerCall(int callId, unsigned code) override {
        return forward([&](SIPEngine& e) { return e.answerCall(callId, code); },
                       SIPStatus::NotStarted);
    }

    SIPStatus hangupCall(int callId, unsigned code) override {
        return forward([&](SIPEngine& e) { return e.hangupCall(callId, code); },
                       SIPStatus::NotStarted);
    }

    SIPStatus dialDtmf(int callId, const std::string& digits) override {
        return forward([&](SIPEngine& e) { return e.dialDtmf(callId, digits); },
                       SIPStatus::NotStarted);
    }

    SIPStatus setMicrophoneLevel(float level) override {
        return forward([&](SIPEngine& e) { return e.setMicrophoneLevel(level); },
                       SIPStatus::NotStarted);
    }

    // 0.0 is also a silent microphone's level, so the result alone does not tell whether the
    // engine has started.
    float microphoneLevel() override {
        return forward([&](SIPEngine& e) { return e.microphoneLevel(); }, 0.0f);
    }

private:
    // The module's engine's answer, or `otherwise` before it is made.
    template <class F, class R>
    R forward(F call, R otherwise) const {
        // This copy keeps the engine alive during the call, which runs with mutex_ released. A
        // block given to perform can therefore call makeCall here without deadlocking.
        auto engine = current();
        return engine ? call(*engine) : otherwise;
    }

    std::shared_ptr<SIPEngine> current() const {
        std::lock_guard lock(mutex_);
        return engine_;
    }

    const std::string path_;
    // Guards engine_ only; path_ is const and read without it. Mutable because const methods lock
    // it too.
    mutable std::mutex mutex_;
    std::shared_ptr<SIPEngine> engine_;
};

}  // namespace

// Loads nothing yet. Each call returns a separate front, which makes its own module engine on
// start.
std::shared_ptr<SIPEngine> createLinphoneEngine(const std::string& modulePath) {
    return std::make_shared<ModuleEngine>(modulePath);
}

std::shared_ptr<SIPEngine> createLinphoneEngine() {
    return createLinphoneEngine(CORVEX_SIP_MODULE);
}

// Asks about the default path only, whatever path an engine was created with.
bool linphoneModuleLoaded() {
    return platform::foundation::moduleLoaded(CORVEX_SIP_MODULE);
}

}  // namespace sip
