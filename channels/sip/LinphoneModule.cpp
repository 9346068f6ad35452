// Loads the liblinphone engine's module when the first engine starts (see
// SIPEngine.h). The engine handed out stands in front of the module's own:
// every call goes to the module's engine once start has made it.
#include <dlfcn.h>

#include <atomic>
#include <map>
#include <mutex>

#include "channels/sip/SIPEngine.h"
#include "platform/log/Log.h"

namespace sip {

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

std::atomic<bool> gLoaded{false};

// Loaded once per path and kept to the end: engines and their threads live on.
MakeEngine loadModule(const std::string& path) {
    static std::mutex mutex;
    static std::map<std::string, MakeEngine> loaded;
    std::lock_guard lock(mutex);
    if (auto it = loaded.find(path); it != loaded.end()) {
        return it->second;
    }
    MakeEngine make = nullptr;
    if (void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        make = reinterpret_cast<MakeEngine>(::dlsym(module, "corvex_make_linphone_engine"));
        if (!make) {
            platform::log::error(platform::log::Sip, "SIP engine module without its entry");
        }
    } else {
        const char* why = ::dlerror();
        platform::log::error(platform::log::Sip, std::string("SIP engine module not loaded: ") +
                                                     (why ? why : "unknown error"));
    }
    if (make) {
        gLoaded = true;
    }
    loaded.emplace(path, make);
    return make;
}

class ModuleEngine final : public SIPEngine {
public:
    explicit ModuleEngine(std::string path) : path_(std::move(path)) {}

    SIPStatus start(const SIPEngineConfig& config, SIPEngineCallbacks callbacks) override {
        std::shared_ptr<SIPEngine> engine = current();
        if (!engine) {
            MakeEngine make = loadModule(path_);
            if (!make) {
                return SIPStatus::LibraryError;
            }
            engine.reset(make());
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

    SIPStatus perform(const std::function<void()>& block,
                      std::chrono::milliseconds limit) override {
        auto engine = current();
        return engine ? engine->perform(block, limit) : SIPStatus::NotStarted;
    }

    bool isEngineThread() const override {
        auto engine = current();
        return engine && engine->isEngineThread();
    }

    SIPStatus addAccount(const SIPAccountConfig& config, int* accountId) override {
        auto engine = current();
        return engine ? engine->addAccount(config, accountId) : SIPStatus::NotStarted;
    }

    SIPStatus removeAccount(int accountId) override {
        auto engine = current();
        return engine ? engine->removeAccount(accountId) : SIPStatus::NotStarted;
    }

    std::vector<int> accounts() override {
        auto engine = current();
        return engine ? engine->accounts() : std::vector<int>{};
    }

    SIPStatus makeCall(int accountId, const std::string& uri, int* callId) override {
        auto engine = current();
        return engine ? engine->makeCall(accountId, uri, callId) : SIPStatus::NotStarted;
    }

    SIPStatus answerCall(int callId, unsigned code) override {
        auto engine = current();
        return engine ? engine->answerCall(callId, code) : SIPStatus::NotStarted;
    }

    SIPStatus hangupCall(int callId, unsigned code) override {
        auto engine = current();
        return engine ? engine->hangupCall(callId, code) : SIPStatus::NotStarted;
    }

    SIPStatus dialDtmf(int callId, const std::string& digits) override {
        auto engine = current();
        return engine ? engine->dialDtmf(callId, digits) : SIPStatus::NotStarted;
    }

    SIPStatus setMicrophoneLevel(float level) override {
        auto engine = current();
        return engine ? engine->setMicrophoneLevel(level) : SIPStatus::NotStarted;
    }

    float microphoneLevel() override {
        auto engine = current();
        return engine ? engine->microphoneLevel() : 0.0f;
    }

private:
    std::shared_ptr<SIPEngine> current() const {
        std::lock_guard lock(mutex_);
        return engine_;
    }

    const std::string path_;
    mutable std::mutex mutex_;
    std::shared_ptr<SIPEngine> engine_;
};

}  // namespace

std::shared_ptr<SIPEngine> createLinphoneEngine(const std::string& modulePath) {
    return std::make_shared<ModuleEngine>(modulePath);
}

std::shared_ptr<SIPEngine> createLinphoneEngine() {
    return createLinphoneEngine(CORVEX_SIP_MODULE);
}

bool linphoneModuleLoaded() {
    return gLoaded.load();
}

}  // namespace sip
