// The SIP user-agent engine that the phone and its sessions drive: accounts and
// calls named by integer ids, INVITE-state numbers, last status code and phrase.
// An engine owns one thread that makes every library call and raises every
// callback; its operations may be called from any thread and run on that one.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sip {

// Failures of engine operations; 0 is success.
enum class SIPStatus : int {
    Success = 0,
    NotStarted,
    InvalidArgument,
    NoSuchAccount,
    NoSuchCall,
    InvalidState,
    LibraryError,
    TimedOut,
    ShutDown,
};

// The INVITE session states reported by call-state callbacks.
enum class SIPInviteState : unsigned {
    Null = 0,
    Calling = 1,
    Incoming = 2,
    Early = 3,
    Connecting = 4,
    Confirmed = 5,
    Disconnected = 6,
};

struct SIPEngineConfig {
    // Preferred audio sampling rate: codecs sampling at it are offered first.
    unsigned clockRate = 16000;
    bool echoCancellation = false;
    bool logging = false;
    // Folder for the library's own files (created if missing); empty: none.
    std::string dataDir;
    // Audio from and to WAV files (tests); with neither named, calls use the
    // sound server when one answers, and are silent without one.
    std::string playFile;
    std::string recordFile;
    // An outgoing call not answered within this time is ended as 408.
    std::chrono::milliseconds ringingTimeout{std::chrono::seconds(60)};
    // Whether the registrar's view of our address (received, rport) may
    // rewrite our Contact, followed by a new registration: the library's NAT
    // helper. Off: the registrar keeps the Contact we sent.
    bool contactRewrite = false;
};

struct SIPAccountConfig {
    std::string id;         // "sip:user@domain"
    std::string registrar;  // "sip:host[:port]"
    std::string userName;   // digest user name
    std::string realm;      // "*" or empty: any realm
    std::string password;
    std::chrono::seconds expiry{120};
    std::chrono::milliseconds retryInterval{std::chrono::seconds(30)};
    bool publishPresence = true;
    // A registration attempt the registrar has not answered within this time
    // is reported as 408; the library goes on retransmitting it.
    std::chrono::milliseconds registrationTimeout{std::chrono::seconds(32)};
};

struct SIPCallInfo {
    int callId = -1;
    int accountId = -1;
    SIPInviteState state = SIPInviteState::Null;
    unsigned lastStatus = 0;
    std::string lastStatusText;
    std::string callIdText;  // the SIP Call-ID
    std::string remoteInfo;  // "Display <sip:user@host>"
};

struct SIPAccountInfo {
    int accountId = -1;
    unsigned status = 0;  // SIP code of the last registration attempt
    std::string statusText;
};

// Callbacks run on the engine's thread. The engine raises none while one of
// its operations runs: notices caused by an operation come after it returns,
// so the caller already knows the ids it returned.
struct SIPEngineCallbacks {
    std::function<void(const SIPCallInfo&)> onIncomingCall;
    std::function<void(const SIPCallInfo&)> onCallState;
    std::function<void(int callId, bool active)> onCallMediaState;
    std::function<void(const SIPAccountInfo&)> onRegState;
    std::function<void(int callId, char digit)> onDtmfDigit;
};

class SIPEngine {
public:
    virtual ~SIPEngine() = default;

    // Creates the library on the engine's thread and starts it with one UDP
    // transport on a free port.
    [[nodiscard]] virtual SIPStatus start(const SIPEngineConfig& config,
                                          SIPEngineCallbacks callbacks) = 0;
    // Ends every call, removes every account, stops the library and joins the
    // thread. Idempotent; also run by the destructor.
    virtual void shutdown() = 0;

    // Runs the block on the engine's thread and waits for it (inline when
    // already there). Callbacks held back while it ran follow after it.
    // Fails with TimedOut when the thread does not take it within `limit`;
    // the block then never runs.
    [[nodiscard]] virtual SIPStatus perform(
        const std::function<void()>& block,
        std::chrono::milliseconds limit = std::chrono::seconds(10)) = 0;
    virtual bool isEngineThread() const = 0;

    [[nodiscard]] virtual SIPStatus addAccount(const SIPAccountConfig& config, int* accountId) = 0;
    [[nodiscard]] virtual SIPStatus removeAccount(int accountId) = 0;
    virtual std::vector<int> accounts() = 0;

    [[nodiscard]] virtual SIPStatus makeCall(int accountId, const std::string& uri,
                                             int* callId) = 0;
    // 180 sends ringing; 200 accepts.
    [[nodiscard]] virtual SIPStatus answerCall(int callId, unsigned code) = 0;
    // Code 0 is the default: an unanswered incoming call is declined (603),
    // anything else is ended.
    [[nodiscard]] virtual SIPStatus hangupCall(int callId, unsigned code) = 0;
    [[nodiscard]] virtual SIPStatus dialDtmf(int callId, const std::string& digits) = 0;

    // Level of the microphone into calls: 0.0 silent, 1.0 unchanged.
    [[nodiscard]] virtual SIPStatus setMicrophoneLevel(float level) = 0;
    virtual float microphoneLevel() = 0;
};

std::string sipStatusText(SIPStatus status);

// The engine of the process: liblinphone behind the interface above.
// liblinphone and its media libraries live in a module of their own, loaded
// when the first engine starts (on the thread that starts it), so a process
// whose phone never starts, or starts later, does not map them at exec.
// When the module cannot be loaded the error is logged and the engine fails
// to start (LibraryError); its other calls then answer NotStarted.
std::shared_ptr<SIPEngine> createLinphoneEngine();

// The same engine over the module at `modulePath`.
std::shared_ptr<SIPEngine> createLinphoneEngine(const std::string& modulePath);

// Whether the module is loaded: the first engine to start loads it.
bool linphoneModuleLoaded();

}  // namespace sip

// The module's one entry, looked up by name after loading it; the caller owns
// the engine it makes.
extern "C" sip::SIPEngine* corvex_make_linphone_engine();

// The text of an engine status, as logged and as a callback's reason.
inline std::string sipErrorString(sip::SIPStatus status) {
    return sip::sipStatusText(status);
}
