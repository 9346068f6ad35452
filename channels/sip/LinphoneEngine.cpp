// The SIP engine over liblinphone. liblinphone is not thread-safe: one task
// runner thread of ours creates the core, iterates it and makes every call;
// other threads post closures to it. It iterates every millisecond while a
// registration or call is being set up, every 50 ms while a call is up, and
// otherwise sleeps until the SIP socket has a packet, a closure comes or a
// timer is due (the library's own, such as the registration's refresh, are
// served within a twentieth of the registration's grant, half a second to
// five). Callbacks from the library are held back and raised after the
// operation or iteration that caused them.
#include <bctoolbox/logging.h>
#include <linphone/core.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include <arpa/inet.h>
#include <dirent.h>
#include <linux/filter.h>
#include <linux/sock_diag.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "channels/sip/SIPEngine.h"
#include "platform/dispatch/TaskRunner.h"
#include "platform/log/Log.h"
#include "platform/media/SharedAudioBackend.h"

namespace sip {

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr auto kBusyInterval = std::chrono::milliseconds(1);
constexpr auto kCallInterval = std::chrono::milliseconds(50);
// Without a call the library has nothing due but a registration's refresh
// (keep-alives are off), which it sends well before the grant lapses. An idle
// phone is iterated at a twentieth of the shortest grant, so the refresh goes
// out late by at most that, between these bounds: each iteration costs the
// kernel a compiled socket filter (the gate below), and half a second of idle
// pace cost a phone about a millisecond of processor time each second.
constexpr auto kIdleInterval = std::chrono::milliseconds(500);
constexpr auto kLongestIdle = std::chrono::seconds(5);
// How long after an operation, a packet or a notice the library is iterated
// at the busy pace: its answers come in several iterations.
constexpr auto kBusyWindow = std::chrono::milliseconds(100);
// The largest SIP datagram the phone takes. What the registrar relays is
// about 1.3 KB; a request of tens of kilobytes costs the library seconds to
// take in (a 60 KB INVITE of media lines: 4 s), and it is what a flood of
// strangers would send.
constexpr size_t kLargestDatagram = 16 * 1024;

// Factory settings are process-wide: cores are created one at a time.
std::mutex& factoryMutex() {
    static std::mutex m;
    return m;
}

// The descriptor of this process's UDP socket bound to `port`, or -1. The
// library keeps its SIP socket to itself; the thread only needs to know when
// a packet waits on it, and reads nothing from it.
int findUdpSocket(int port) {
    char portHex[8];
    std::snprintf(portHex, sizeof portHex, ":%04X", port & 0xffff);
    std::vector<std::string> inodes;
    for (const char* table : {"/proc/self/net/udp", "/proc/self/net/udp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the header
        while (std::getline(in, line)) {
            char local[64] = {0};
            unsigned long inode = 0;
            // sl local_address rem_address st tx:rx tr:tm retrnsmt uid timeout inode
            if (std::sscanf(line.c_str(), "%*s %63s %*s %*s %*s %*s %*s %*s %*s %lu", local,
                            &inode) == 2 &&
                std::strstr(local, portHex) && std::strlen(std::strstr(local, portHex)) == 5) {
                inodes.push_back("socket:[" + std::to_string(inode) + "]");
            }
        }
    }
    if (inodes.empty()) {
        return -1;
    }
    int found = -1;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (dirent* entry = ::readdir(dir)) {
            std::string path = std::string("/proc/self/fd/") + entry->d_name;
            char target[64];
            ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
            if (n <= 0) {
                continue;
            }
            target[n] = '\0';
            for (const auto& inode : inodes) {
                if (inode == target) {
                    found = std::atoi(entry->d_name);
                }
            }
        }
        ::closedir(dir);
    }
    return found;
}

// A UDP port on `address` (IPv4 text) that no socket holds now, or the
// library's own random pick when none is found. The library binds its SIP
// socket shareable (SO_REUSEADDR) and lets the system choose, and the system
// then may choose a port that another shareable socket holds, a registrar on
// this machine among them: each then takes datagrams meant for the other. A
// probe bound unshareable gets a port no socket holds.
int unheldUdpPort(const std::string& address) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
        return LC_SIP_TRANSPORT_RANDOM;
    }
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return LC_SIP_TRANSPORT_RANDOM;
    }
    socklen_t length = sizeof addr;
    bool ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
              ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0;
    ::close(fd);
    return ok ? ntohs(addr.sin_port) : LC_SIP_TRANSPORT_RANDOM;
}

// The library's lines (and those of the SIP stack under it) join our log,
// each cut to its first line: a logged SIP message brings its headers and
// body after that, credentials and message text among them.
void forwardToLog(void*, const char* domain, BctbxLogLevel level, const char* format,
                  va_list args) {
    platform::log::Level ours = level >= BCTBX_LOG_ERROR     ? platform::log::Level::Error
                                : level >= BCTBX_LOG_WARNING ? platform::log::Level::Warn
                                                             : platform::log::Level::Debug;
    if (!format || !platform::log::enabled(ours)) {
        return;
    }
    char text[1024];
    va_list copy;
    va_copy(copy, args);
    std::vsnprintf(text, sizeof text, format, copy);
    va_end(copy);
    std::string_view first(text);
    first = first.substr(0, first.find_first_of("\r\n"));
    std::string line = domain ? domain : "liblinphone";
    line.append(": ").append(first);
    platform::log::write(platform::log::Sip, ours, line);
}

// The library keeps a list of line handlers: its own prints to the standard
// streams, and making a core puts it back. Ours becomes the only one, so the
// library's lines reach our log and nothing else.
void routeLibraryLinesToOurLog() {
    static bctbx_log_handler_t* ours = nullptr;
    bctbx_list_t* others = nullptr;
    bool present = false;
    for (bctbx_list_t* it = bctbx_get_log_handlers(); it; it = it->next) {
        if (it->data == ours) {
            present = true;
        } else {
            others = bctbx_list_append(others, it->data);
        }
    }
    for (bctbx_list_t* it = others; it; it = it->next) {
        bctbx_remove_log_handler(static_cast<bctbx_log_handler_t*>(it->data));
    }
    bctbx_list_free(others);
    if (!present) {
        ours = bctbx_create_log_handler(forwardToLog, nullptr, nullptr);
        bctbx_add_log_handler(ours);
    }
}

// The registrar's IPv4 address and port from "sip:host[:port]"; nothing
// when the host does not resolve.
std::optional<sockaddr_in> registrarAddress(const std::string& registrar) {
    LinphoneAddress* address =
        linphone_factory_create_address(linphone_factory_get(), registrar.c_str());
    if (!address) {
        return std::nullopt;
    }
    const char* domain = linphone_address_get_domain(address);
    std::string host = domain ? domain : "";
    int port = linphone_address_get_port(address);
    linphone_address_unref(address);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) {
        return std::nullopt;
    }
    sockaddr_in out = *reinterpret_cast<sockaddr_in*>(found->ai_addr);
    ::freeaddrinfo(found);
    out.sin_port = htons(static_cast<uint16_t>(port > 0 ? port : 5060));
    return out;
}

// The local address the system uses to reach `to`: where the phone listens.
std::optional<std::string> localAddressTowards(const sockaddr_in& to) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return std::nullopt;
    }
    sockaddr_in local{};
    socklen_t length = sizeof local;
    bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
              ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0;
    ::close(fd);
    char text[INET_ADDRSTRLEN];
    if (!ok || !::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text)) {
        return std::nullopt;
    }
    return std::string(text);
}

// The 403 for a request that did not come through the registrar: its
// dialog headers copied, nothing else read. Nothing for a response or an ACK.
std::optional<std::string> forbiddenAnswer(std::string_view request) {
    if (request.starts_with("SIP/") || request.starts_with("ACK ")) {
        return std::nullopt;
    }
    std::string headers;
    size_t pos = request.find("\r\n");
    bool hasTo = false;
    while (pos != std::string_view::npos && pos + 2 < request.size()) {
        size_t start = pos + 2;
        size_t end = request.find("\r\n", start);
        std::string_view line = request.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (line.empty()) {
            break;
        }
        std::string name(line.substr(0, line.find(':')));
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) {
            name.pop_back();
        }
        for (auto& c : name) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (name == "via" || name == "v" || name == "from" || name == "f" || name == "call-id" ||
            name == "i" || name == "cseq") {
            headers.append(line).append("\r\n");
        } else if ((name == "to" || name == "t") && !hasTo) {
            hasTo = true;
            headers.append(line);
            if (line.find(";tag=") == std::string_view::npos) {
                headers.append(";tag=forbidden");
            }
            headers.append("\r\n");
        }
        pos = end;
    }
    if (!hasTo) {
        return std::nullopt;
    }
    return "SIP/2.0 403 Forbidden\r\n" + headers + "Content-Length: 0\r\n\r\n";
}

std::string takeString(char* s) {
    std::string out = s ? s : "";
    bctbx_free(s);
    return out;
}

class LinphoneEngine final : public SIPEngine {
public:
    ~LinphoneEngine() override { shutdown(); }

    SIPStatus start(const SIPEngineConfig& config, SIPEngineCallbacks callbacks) override {
        std::shared_ptr<platform::dispatch::TaskRunner> runner;
        {
            std::lock_guard lock(mutex_);
            if (runner_ || stopped_) {
                return SIPStatus::InvalidState;
            }
            config_ = config;
            callbacks_ = std::move(callbacks);
            runner_ = std::make_shared<platform::dispatch::TaskRunner>(
                "sip.engine",
                [this](const std::vector<platform::dispatch::TaskRunner::Watch>& ready,
                       std::vector<platform::dispatch::TaskRunner::Watch>& watches) {
                    return step(ready, watches);
                });
            runner = runner_;
        }
        auto task = std::make_shared<Task>();
        SIPStatus started = SIPStatus::TimedOut;
        std::function<void()> create = [this, &started] {
            started = createCore();
            if (started != SIPStatus::Success) {
                destroyCore();
            }
        };
        task->block = &create;
        if (!runner->post([this, task] { runTask(*task); })) {
            return SIPStatus::ShutDown;
        }
        SIPStatus waited = waitFor(*task, std::chrono::seconds(10));
        {
            std::lock_guard lock(mutex_);
            startResult_ = waited == SIPStatus::Success ? started : waited;
            return *startResult_;
        }
    }

    void shutdown() override {
        std::shared_ptr<platform::dispatch::TaskRunner> runner;
        {
            std::lock_guard lock(mutex_);
            if (stopped_) {
                return;
            }
            stopped_ = true;
            runner = runner_;
        }
        if (!runner) {
            return;
        }
        // The core goes on its own thread, as the last closure it runs.
        runner->post([this] { destroyCore(); });
        runner->stop();
    }

    SIPStatus perform(const std::function<void()>& block,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) override {
        if (isEngineThread()) {
            block();
            return SIPStatus::Success;
        }
        auto task = std::make_shared<Task>();
        task->block = &block;
        {
            std::lock_guard lock(mutex_);
            if (stopped_) {
                return SIPStatus::ShutDown;
            }
            if (startResult_ != SIPStatus::Success) {
                return SIPStatus::NotStarted;
            }
            if (!runner_->post([this, task] { runTask(*task); })) {
                return SIPStatus::ShutDown;
            }
        }
        return waitFor(*task, limit);
    }

    bool isEngineThread() const override {
        std::lock_guard lock(mutex_);
        return runner_ && runner_->isCurrent();
    }

    SIPStatus addAccount(const SIPAccountConfig& config, int* accountId) override {
        return onEngine([&] { return addAccountHere(config, accountId); });
    }

    SIPStatus removeAccount(int accountId) override {
        return onEngine([&] { return removeAccountHere(accountId); });
    }

    std::vector<int> accounts() override {
        std::vector<int> ids;
        (void)perform([&] {
            for (auto& [id, a] : accounts_) {
                ids.push_back(id);
            }
        });
        return ids;
    }

    SIPStatus makeCall(int accountId, const std::string& uri, int* callId) override {
        return onEngine([&] { return makeCallHere(accountId, uri, callId); });
    }

    SIPStatus answerCall(int callId, unsigned code) override {
        return onEngine([&] {
            LinphoneCall* call = findCall(callId);
            if (!call) {
                return SIPStatus::NoSuchCall;
            }
            LinphoneCallState st = linphone_call_get_state(call);
            if (st != LinphoneCallStateIncomingReceived &&
                st != LinphoneCallStateIncomingEarlyMedia) {
                return SIPStatus::InvalidState;
            }
            if (code == 180) {
                linphone_call_notify_ringing(call);
                return SIPStatus::Success;
            }
            if (code >= 200 && code < 300) {
                return linphone_call_accept(call) == 0 ? SIPStatus::Success
                                                       : SIPStatus::LibraryError;
            }
            return SIPStatus::InvalidArgument;
        });
    }

    SIPStatus hangupCall(int callId, unsigned code) override {
        return onEngine([&] {
            LinphoneCall* call = findCall(callId);
            if (!call) {
                return SIPStatus::NoSuchCall;
            }
            LinphoneCallState st = linphone_call_get_state(call);
            int rc;
            if (st == LinphoneCallStateIncomingReceived ||
                st == LinphoneCallStateIncomingEarlyMedia) {
                rc = linphone_call_decline(
                    call, code == 486 ? LinphoneReasonBusy : LinphoneReasonDeclined);
            } else {
                rc = linphone_call_terminate(call);
            }
            return rc == 0 ? SIPStatus::Success : SIPStatus::LibraryError;
        });
    }

    SIPStatus dialDtmf(int callId, const std::string& digits) override {
        return onEngine([&] {
            LinphoneCall* call = findCall(callId);
            if (!call) {
                return SIPStatus::NoSuchCall;
            }
            return linphone_call_send_dtmfs(call, digits.c_str()) == 0 ? SIPStatus::Success
                                                                       : SIPStatus::LibraryError;
        });
    }

    SIPStatus setMicrophoneLevel(float level) override {
        if (!(level >= 0.0f) || !std::isfinite(level)) {
            return SIPStatus::InvalidArgument;
        }
        return onEngine([&] {
            if (level == 0.0f) {
                linphone_core_enable_mic(lc_, FALSE);
            } else {
                linphone_core_set_mic_gain_db(lc_, 20.0f * std::log10(level));
                linphone_core_enable_mic(lc_, TRUE);
            }
            return SIPStatus::Success;
        });
    }

    float microphoneLevel() override {
        float level = 0.0f;
        (void)perform([&] {
            if (lc_ && linphone_core_mic_enabled(lc_)) {
                level = std::pow(10.0f, linphone_core_get_mic_gain_db(lc_) / 20.0f);
            }
        });
        return level;
    }

private:
    struct Task {
        enum State { Pending, Running, Done, Cancelled };
        const std::function<void()>* block = nullptr;
        std::mutex mutex;
        std::condition_variable cv;
        State state = Pending;
        void finish(State s) {
            std::lock_guard lock(mutex);
            if (state == Pending || state == Running) {
                state = s;
            }
            cv.notify_all();
        }
    };

    // Waits for a posted task; one not taken within `limit` never runs.
    static SIPStatus waitFor(Task& task, std::chrono::milliseconds limit) {
        std::unique_lock lock(task.mutex);
        if (!task.cv.wait_for(lock, limit, [&] { return task.state != Task::Pending; })) {
            task.state = Task::Cancelled;  // the thread skips it: `block` dies with the caller
            return SIPStatus::TimedOut;
        }
        // A running block is waited for: it refers to the caller's frame.
        task.cv.wait(lock,
                     [&] { return task.state == Task::Done || task.state == Task::Cancelled; });
        return task.state == Task::Done ? SIPStatus::Success : SIPStatus::ShutDown;
    }

    struct CallEntry {
        int id = -1;
        LinphoneCall* call = nullptr;
        SIPInviteState reported = SIPInviteState::Null;
        SteadyClock::time_point created;
        bool outgoing = false;
        bool connected = false;
        bool timedOut = false;
        bool mediaActive = false;
    };

    struct AccountEntry {
        LinphoneAccount* account = nullptr;
        LinphoneAuthInfo* auth = nullptr;
        std::chrono::milliseconds retryInterval{0};
        std::optional<SteadyClock::time_point> retryAt;
        std::chrono::milliseconds answerTimeout{0};
        // How long an idle phone may sleep for this account's refresh to go
        // out in time: set from what the registrar granted.
        std::chrono::milliseconds idleInterval{kIdleInterval};
        // When the attempt under way counts as unanswered.
        std::optional<SteadyClock::time_point> answerBy;
        // The attempt under way was reported as timed out already.
        bool timeoutReported = false;
    };

    template <class F>
    SIPStatus onEngine(F&& f) {
        SIPStatus result = SIPStatus::NotStarted;
        SIPStatus ran = perform([&] { result = lc_ ? f() : SIPStatus::NotStarted; });
        return ran == SIPStatus::Success ? result : ran;
    }

    // ---- the engine thread ----

    // The runner's step: iterate the library, raise what it reported, and
    // say how soon to come back. While a registration or a call is being set
    // up, or just after anything happened, the library is iterated every
    // millisecond; otherwise the thread sleeps until the SIP socket has a
    // packet, an operation is posted or a timer of ours is due.
    std::chrono::milliseconds step(const std::vector<platform::dispatch::TaskRunner::Watch>& ready,
                                   std::vector<platform::dispatch::TaskRunner::Watch>& watches) {
        if (!lc_) {
            return platform::dispatch::TaskRunner::forever();
        }
        auto now = SteadyClock::now();
        if (sipSocket_ >= 0 &&
            (platform::dispatch::TaskRunner::readiness(ready, sipSocket_) & POLLIN)) {
            lastActivity_ = now;
        }
        closeGate();
        refuseStrangers();
        size_t raised = raisedCount_;
        linphone_core_iterate(lc_);
        openGate();
        flushEvents();
        checkTimers();
        flushEvents();
        if (raisedCount_ != raised) {
            lastActivity_ = now;
        }
        if (sipSocket_ >= 0) {
            watches.push_back({sipSocket_, POLLIN});
        }
        if (inProgress() || now - lastActivity_ < kBusyWindow) {
            return kBusyInterval;
        }
        if (!calls_.empty()) {
            return kCallInterval;
        }
        std::chrono::milliseconds idle = kLongestIdle;
        for (const auto& [id, a] : accounts_) {
            idle = std::min(idle, a.idleInterval);
        }
        return untilOwnTimer(SteadyClock::now(), idle);
    }

    // How long until the first of our timers (a registration's retry or its
    // answer's deadline) is due, at most `limit`.
    std::chrono::milliseconds untilOwnTimer(SteadyClock::time_point now,
                                            std::chrono::milliseconds limit) const {
        auto sooner = [&](const std::optional<SteadyClock::time_point>& due) {
            if (due) {
                auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - now);
                limit = std::clamp(left, kBusyInterval, limit);
            }
        };
        for (const auto& [id, a] : accounts_) {
            sooner(a.retryAt);
            sooner(a.answerBy);
        }
        return limit;
    }

    // SIP reaches the phone only through its registrar: the registrar
    // authenticates callers, and a request written straight to the port
    // could name any caller. The library reads its socket itself, one
    // datagram per iteration, so what it may read is decided in two places:
    // while the library runs, a filter in the kernel (the gate) lets only the
    // registrar's datagrams of a sound size onto the socket; while the thread
    // sleeps the gate is open, and before each iteration every datagram
    // waiting from anyone else, or too large, is taken off the socket here (a
    // request of sound size gets 403; each is logged). The gate closes before
    // the look, so what waits is finite and nothing comes in behind it.
    void refuseStrangers() {
        if (sipSocket_ < 0) {
            return;
        }
        for (;;) {
            // The sender and the size alone first: a peek of no bytes still
            // names the sender, and says the whole length with MSG_TRUNC.
            sockaddr_in from{};
            socklen_t length = sizeof from;
            char none = 0;
            ssize_t size = ::recvfrom(sipSocket_, &none, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT,
                                      reinterpret_cast<sockaddr*>(&from), &length);
            if (size < 0) {
                return;
            }
            const bool oversized = size_t(size) > kLargestDatagram;
            if (!oversized && trusted(from)) {
                return;
            }
            char text[INET_ADDRSTRLEN] = "?";
            ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
            const std::string source =
                std::string(text) + ":" + std::to_string(ntohs(from.sin_port));
            if (oversized) {
                // Dropped unread and unanswered: an answer would send its
                // headers back to whatever address it names.
                (void)::recv(sipSocket_, &none, 0, MSG_TRUNC | MSG_DONTWAIT);
                platform::log::warn(platform::log::Sip,
                                    "SIP datagram of " + std::to_string(size) + " bytes from " +
                                        source + ", larger than " +
                                        std::to_string(kLargestDatagram) + ": refused");
                continue;
            }
            // Read only when refusing, which is rare: no datagram-sized buffer
            // stays with the thread.
            std::string buffer(kLargestDatagram, '\0');
            length = sizeof from;
            ssize_t n = ::recvfrom(sipSocket_, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &length);
            if (n < 0) {
                return;
            }
            platform::log::warn(platform::log::Sip,
                                "SIP from " + source + ", not the registrar: refused");
            if (auto answer = forbiddenAnswer(std::string_view(buffer.data(), size_t(n)))) {
                (void)::sendto(sipSocket_, answer->data(), answer->size(), MSG_DONTWAIT,
                               reinterpret_cast<const sockaddr*>(&from), length);
            }
        }
    }

    // The gate: a socket filter that keeps on the SIP socket only datagrams
    // from a registrar, of at most kLargestDatagram bytes; the rest the
    // kernel drops before anyone can read them. Opening it removes the
    // filter.
    void closeGate() {
        if (sipSocket_ < 0 || gateClosed_) {
            return;
        }
        // Offsets are from the UDP header; the IPv4 header is reached through
        // the kernel's network-header offset.
        constexpr uint32_t kSourceAddress = uint32_t(SKF_NET_OFF) + 12;
        constexpr uint8_t kPerRegistrar = 4;
        const size_t count = std::min<size_t>(registrars_.size(), 50);  // jumps reach 255
        std::vector<sock_filter> program;
        const auto drop = static_cast<uint8_t>(count * kPerRegistrar);
        program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_LEN, 0));
        // The length counts the 8 bytes of the UDP header.
        program.push_back(
            BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, uint32_t(8 + kLargestDatagram), drop, 0));
        for (size_t i = 0; i < count; ++i) {
            const auto& r = registrars_[i];
            const auto rest = static_cast<uint8_t>((count - i - 1) * kPerRegistrar);
            program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kSourceAddress));
            program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ntohl(r.sin_addr.s_addr), 0, 2));
            program.push_back(BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 0));  // the source port
            program.push_back(
                BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ntohs(r.sin_port), uint8_t(rest + 1), 0));
        }
        program.push_back(BPF_STMT(BPF_RET | BPF_K, 0));
        program.push_back(BPF_STMT(BPF_RET | BPF_K, 0xffffffffu));
        sock_fprog fprog{static_cast<unsigned short>(program.size()), program.data()};
        if (::setsockopt(sipSocket_, SOL_SOCKET, SO_ATTACH_FILTER, &fprog, sizeof fprog) != 0) {
            if (!gateFailed_) {
                gateFailed_ = true;
                platform::log::error(platform::log::Sip,
                                     "the SIP socket's filter could not be set: " +
                                         std::string(std::strerror(errno)));
            }
            return;
        }
        gateClosed_ = true;
    }

    void openGate() {
        if (sipSocket_ < 0 || !gateClosed_) {
            return;
        }
        // What the gate dropped is counted by the socket (with what found its
        // buffer full): said in one line.
        uint32_t meminfo[SK_MEMINFO_VARS] = {};
        socklen_t size = sizeof meminfo;
        if (::getsockopt(sipSocket_, SOL_SOCKET, SO_MEMINFO, meminfo, &size) == 0 &&
            size > SK_MEMINFO_DROPS * sizeof(uint32_t)) {
            const uint32_t drops = meminfo[SK_MEMINFO_DROPS];
            if (drops != gateDrops_) {
                platform::log::warn(platform::log::Sip,
                                    "the SIP socket dropped " + std::to_string(drops - gateDrops_) +
                                        " datagrams (not from the registrar, over " +
                                        std::to_string(kLargestDatagram) +
                                        " bytes, or past a full buffer)");
                gateDrops_ = drops;
            }
        }
        int unused = 0;
        (void)::setsockopt(sipSocket_, SOL_SOCKET, SO_DETACH_FILTER, &unused, sizeof unused);
        gateClosed_ = false;
    }

    // A registrar once given stays trusted for the core's life: its answers
    // to an account's removal still arrive after the account is gone.
    bool trusted(const sockaddr_in& from) const {
        return std::any_of(registrars_.begin(), registrars_.end(), [&](const sockaddr_in& r) {
            return from.sin_family == AF_INET && from.sin_addr.s_addr == r.sin_addr.s_addr &&
                   from.sin_port == r.sin_port;
        });
    }

    // Listens on the address that reaches the registrar (127.0.0.1 for one
    // on this machine), not on every interface: the library binds anew when
    // its transports change.
    void listenTowards(const sockaddr_in& registrar) {
        auto local = localAddressTowards(registrar);
        if (!local || *local == boundAddress_) {
            return;
        }
        linphone_config_set_string(linphone_core_get_config(lc_), "sip", "bind_address",
                                   local->c_str());
        LinphoneFactory* factory = linphone_factory_get();
        for (int port : {LC_SIP_TRANSPORT_DISABLED, unheldUdpPort(*local)}) {
            LinphoneTransports* transports = linphone_factory_create_transports(factory);
            linphone_transports_set_udp_port(transports, port);
            linphone_transports_set_tcp_port(transports, LC_SIP_TRANSPORT_DISABLED);
            linphone_transports_set_tls_port(transports, LC_SIP_TRANSPORT_DISABLED);
            linphone_transports_set_dtls_port(transports, LC_SIP_TRANSPORT_DISABLED);
            (void)linphone_core_set_transports(lc_, transports);
            linphone_transports_unref(transports);
        }
        boundAddress_ = *local;
        findSipSocket();
    }

    void findSipSocket() {
        sipSocket_ = -1;
        gateClosed_ = false;  // a new socket has no filter
        gateDrops_ = 0;
        if (LinphoneTransports* used = linphone_core_get_transports_used(lc_)) {
            sipSocket_ = findUdpSocket(linphone_transports_get_udp_port(used));
            linphone_transports_unref(used);
        }
    }

    // A registration awaiting its answer or a call between dial and media.
    bool inProgress() const {
        for (auto& [id, a] : accounts_) {
            LinphoneRegistrationState st = linphone_account_get_state(a.account);
            if (st == LinphoneRegistrationNone || st == LinphoneRegistrationProgress) {
                return true;
            }
        }
        for (auto& [id, c] : calls_) {
            switch (linphone_call_get_state(c.call)) {
                case LinphoneCallStateOutgoingInit:
                case LinphoneCallStateOutgoingProgress:
                case LinphoneCallStateOutgoingRinging:
                case LinphoneCallStateOutgoingEarlyMedia:
                case LinphoneCallStateConnected:
                case LinphoneCallStateEnd:
                case LinphoneCallStateError:
                    return true;
                default:
                    break;
            }
        }
        return false;
    }

    void runTask(Task& task) {
        lastActivity_ = SteadyClock::now();
        {
            std::lock_guard lock(task.mutex);
            if (task.state != Task::Pending) {
                return;
            }
            task.state = Task::Running;
        }
        (*task.block)();
        task.finish(Task::Done);
        flushEvents();
    }

    void raise(std::function<void()> event) {
        ++raisedCount_;
        events_.push_back(std::move(event));
    }

    void flushEvents() {
        while (!events_.empty()) {
            auto event = std::move(events_.front());
            events_.pop_front();
            event();
        }
    }

    SIPStatus createCore() {
        LinphoneFactory* factory = linphone_factory_get();
        {
            std::lock_guard lock(factoryMutex());
            bool verbose = config_.logging || platform::log::enabled(platform::log::Level::Debug);
            linphone_logging_service_set_log_level(
                linphone_logging_service_get(),
                verbose ? LinphoneLogLevelMessage : LinphoneLogLevelError);
            routeLibraryLinesToOurLog();
            if (!config_.dataDir.empty()) {
                std::error_code ec;
                std::filesystem::create_directories(config_.dataDir, ec);
                std::string dir = config_.dataDir;
                if (dir.back() != '/') {
                    dir += '/';  // the library joins file names without a separator
                }
                linphone_factory_set_data_dir(factory, dir.c_str());
                linphone_factory_set_config_dir(factory, dir.c_str());
                linphone_factory_set_download_dir(factory, dir.c_str());
            }
            // The NAT helper rewrites our Contact to the address and port the
            // registrar says it saw (received, rport) and registers again; it
            // is read when the core is made.
            LinphoneConfig* lpc = linphone_factory_create_config(factory, nullptr);
            if (lpc) {
                linphone_config_set_int(lpc, "net", "enable_nat_helper",
                                        config_.contactRewrite ? 1 : 0);
                // A call from the one being called is not refused by the
                // library as a duplicate: the phone's own busy rule decides,
                // and records it.
                linphone_config_set_int(lpc, "sip", "reject_duplicated_calls", 0);
                lc_ = linphone_factory_create_core_with_config_3(factory, lpc, nullptr);
                linphone_config_unref(lpc);
            }
            routeLibraryLinesToOurLog();  // creating a core puts the library's own back
        }
        if (!lc_) {
            return SIPStatus::LibraryError;
        }
        linphone_core_set_user_data(lc_, this);
        LinphoneCoreCbs* cbs = linphone_factory_create_core_cbs(factory);
        linphone_core_cbs_set_call_state_changed(cbs, &LinphoneEngine::onCallStateCb);
        linphone_core_cbs_set_account_registration_state_changed(cbs,
                                                                 &LinphoneEngine::onRegStateCb);
        linphone_core_cbs_set_dtmf_received(cbs, &LinphoneEngine::onDtmfCb);
        linphone_core_add_callbacks(lc_, cbs);
        linphone_core_cbs_unref(cbs);

        // Nothing may leave the machine but SIP to the registrar and the
        // media of our own calls.
        linphone_core_set_user_agent(lc_, "corvex", "1.0");
        linphone_core_enable_ipv6(lc_, FALSE);
        linphone_core_enable_keep_alive(lc_, FALSE);
        linphone_core_enable_video_capture(lc_, FALSE);
        linphone_core_enable_video_display(lc_, FALSE);
        linphone_core_enable_friend_list_subscription(lc_, FALSE);
        linphone_core_enable_lime_x3dh(lc_, FALSE);
        linphone_core_set_push_notification_enabled(lc_, FALSE);
        (void)linphone_core_set_provisioning_uri(lc_, nullptr);
        LinphoneNatPolicy* nat = linphone_core_create_nat_policy(lc_);
        linphone_nat_policy_enable_stun(nat, FALSE);
        linphone_nat_policy_enable_ice(nat, FALSE);
        linphone_nat_policy_enable_turn(nat, FALSE);
        linphone_nat_policy_enable_upnp(nat, FALSE);
        linphone_core_set_nat_policy(lc_, nat);
        linphone_nat_policy_unref(nat);
        // A registrar without GRUU support otherwise loses the callee's BYE.
        linphone_core_remove_supported_tag(lc_, "gruu");
        linphone_core_enable_echo_cancellation(lc_, config_.echoCancellation ? TRUE : FALSE);
        // Incoming calls ring until the caller or the user ends them.
        linphone_core_set_inc_timeout(lc_, 24 * 3600);
        linphone_core_enable_auto_send_ringing(lc_, FALSE);
        linphone_core_set_ring(lc_, nullptr);
        linphone_core_set_ringback(lc_, nullptr);
        useAudio();

        LinphoneTransports* transports = linphone_factory_create_transports(factory);
        linphone_transports_set_udp_port(transports, unheldUdpPort("0.0.0.0"));
        linphone_transports_set_tcp_port(transports, LC_SIP_TRANSPORT_DISABLED);
        linphone_transports_set_tls_port(transports, LC_SIP_TRANSPORT_DISABLED);
        linphone_transports_set_dtls_port(transports, LC_SIP_TRANSPORT_DISABLED);
        LinphoneStatus rc = linphone_core_set_transports(lc_, transports);
        linphone_transports_unref(transports);
        if (rc != 0) {
            return SIPStatus::LibraryError;
        }
        linphone_core_set_audio_port(lc_, -1);

        if (linphone_core_start(lc_) != 0) {
            return SIPStatus::LibraryError;
        }
        // Set before the start, these are silently dropped.
        linphone_core_set_use_info_for_dtmf(lc_, FALSE);
        linphone_core_set_use_rfc2833_for_dtmf(lc_, TRUE);
        preferClockRate(config_.clockRate);
        findSipSocket();
        return SIPStatus::Success;
    }

    // Calls sound through the sound server when one answers (the choice the
    // voice messages made at first use), by the library's PulseAudio card;
    // through WAV files where the configuration names them (the tests), and
    // silently where there is no sound server.
    void useAudio() {
        const bool files = !config_.playFile.empty() || !config_.recordFile.empty();
        auto backend = files ? nullptr : platform::media::sharedAudioBackend();
        std::string card;
        if (backend && backend->name() == "pulse") {
            linphone_core_reload_sound_devices(lc_);
            bctbx_list_t* devices = linphone_core_get_extended_audio_devices(lc_);
            for (bctbx_list_t* it = devices; it; it = bctbx_list_next(it)) {
                auto* device = static_cast<LinphoneAudioDevice*>(bctbx_list_get_data(it));
                const char* driver = linphone_audio_device_get_driver_name(device);
                const char* id = linphone_audio_device_get_id(device);
                if (card.empty() && id && driver && std::string_view(driver) == "PulseAudio") {
                    card = id;
                }
            }
            bctbx_list_free_with_data(devices, [](void* device) {
                linphone_audio_device_unref(static_cast<LinphoneAudioDevice*>(device));
            });
        }
        if (card.empty()) {
            if (!files) {
                platform::log::info(platform::log::Sip, "calls without sound: no sound server");
            }
            linphone_core_set_use_files(lc_, TRUE);
            linphone_core_set_play_file(
                lc_, files && !config_.playFile.empty() ? config_.playFile.c_str() : nullptr);
            linphone_core_set_record_file(
                lc_, files && !config_.recordFile.empty() ? config_.recordFile.c_str() : nullptr);
            return;
        }
        platform::log::info(platform::log::Sip, "calls through the sound server");
        linphone_core_set_use_files(lc_, FALSE);
        linphone_core_set_capture_device(lc_, card.c_str());
        linphone_core_set_playback_device(lc_, card.c_str());
        linphone_core_set_ringer_device(lc_, card.c_str());
    }

    // Puts the codecs that sample at `rate` first, keeping the others as a
    // fall-back in their order. G722 samples at 16 kHz although its RTP clock
    // says 8 kHz.
    void preferClockRate(unsigned rate) {
        bctbx_list_t* types = linphone_core_get_audio_payload_types(lc_);
        bctbx_list_t* preferred = nullptr;
        bctbx_list_t* rest = nullptr;
        for (bctbx_list_t* it = types; it; it = bctbx_list_next(it)) {
            auto* pt = static_cast<LinphonePayloadType*>(bctbx_list_get_data(it));
            std::string mime = linphone_payload_type_get_mime_type(pt);
            unsigned sampling =
                mime == "G722" ? 16000u
                               : static_cast<unsigned>(linphone_payload_type_get_clock_rate(pt));
            if (sampling == rate) {
                linphone_payload_type_enable(pt, TRUE);
                preferred = bctbx_list_append(preferred, pt);
            } else {
                rest = bctbx_list_append(rest, pt);
            }
        }
        preferred = bctbx_list_concat(preferred, rest);
        if (preferred) {
            linphone_core_set_audio_payload_types(lc_, preferred);
        }
        bctbx_list_free(preferred);
        bctbx_list_free(types);
    }

    void destroyCore() {
        if (!lc_) {
            return;
        }
        // Drop the callbacks first: nobody hears the tear-down.
        callbacks_ = {};
        events_.clear();
        linphone_core_terminate_all_calls(lc_);
        for (auto& [id, a] : accounts_) {
            linphone_core_remove_account(lc_, a.account);
            if (a.auth) {
                linphone_core_remove_auth_info(lc_, a.auth);
            }
        }
        // Let the BYEs, CANCELs and unregistrations go out; a call the
        // library has not released yet would be leaked by the stop. The
        // library reads the socket until it stops: the gate stays closed.
        closeGate();
        auto start = SteadyClock::now();
        while (SteadyClock::now() - start < std::chrono::milliseconds(200) ||
               (linphone_core_get_calls_nb(lc_) > 0 &&
                SteadyClock::now() - start < std::chrono::seconds(5))) {
            linphone_core_iterate(lc_);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        for (auto& [id, a] : accounts_) {
            linphone_account_unref(a.account);
            if (a.auth) {
                linphone_auth_info_unref(a.auth);
            }
        }
        accounts_.clear();
        for (auto& [id, c] : calls_) {
            linphone_call_unref(c.call);
        }
        calls_.clear();
        callIds_.clear();
        linphone_core_stop(lc_);
        linphone_core_unref(lc_);
        lc_ = nullptr;
        sipSocket_ = -1;
        events_.clear();
    }

    void checkTimers() {
        auto now = SteadyClock::now();
        for (auto& [id, a] : accounts_) {
            if (a.retryAt && now >= *a.retryAt) {
                a.retryAt.reset();
                a.answerBy = now + a.answerTimeout;
                a.timeoutReported = false;
                linphone_account_refresh_register(a.account);
            }
            // The library keeps retransmitting for 32 s before it gives up;
            // the caller hears of a registrar that does not answer sooner.
            // The transaction goes on, and an answer to it still registers.
            if (a.answerBy && now >= *a.answerBy) {
                a.answerBy.reset();
                a.timeoutReported = true;
                SIPAccountInfo info{id, 408, "Request Timeout"};
                raise([this, info] {
                    if (callbacks_.onRegState) {
                        callbacks_.onRegState(info);
                    }
                });
            }
        }
        for (auto& [id, c] : calls_) {
            if (c.outgoing && !c.connected && !c.timedOut &&
                c.reported != SIPInviteState::Disconnected &&
                now - c.created >= config_.ringingTimeout) {
                c.timedOut = true;
                linphone_call_terminate(c.call);
            }
        }
    }

    SIPStatus addAccountHere(const SIPAccountConfig& config, int* accountId) {
        LinphoneFactory* factory = linphone_factory_get();
        LinphoneAddress* identity = linphone_factory_create_address(factory, config.id.c_str());
        if (!identity) {
            return SIPStatus::InvalidArgument;
        }
        auto registrar = registrarAddress(config.registrar);
        if (registrar) {
            listenTowards(*registrar);
            if (!trusted(*registrar)) {
                registrars_.push_back(*registrar);
            }
        } else {
            platform::log::warn(platform::log::Sip, "the registrar's address does not resolve");
        }
        LinphoneAccountParams* params = linphone_core_create_account_params(lc_);
        linphone_account_params_set_identity_address(params, identity);
        linphone_address_unref(identity);
        if (linphone_account_params_set_server_addr(params, config.registrar.c_str()) != 0) {
            linphone_account_params_unref(params);
            return SIPStatus::InvalidArgument;
        }
        linphone_account_params_set_expires(params, static_cast<int>(config.expiry.count()));
        linphone_account_params_enable_register(params, TRUE);
        linphone_account_params_enable_publish(params, config.publishPresence ? TRUE : FALSE);
        LinphoneAccount* account = linphone_core_create_account(lc_, params);
        linphone_account_params_unref(params);
        if (!account) {
            return SIPStatus::LibraryError;
        }
        // An empty realm answers a challenge of any realm; "*" would be taken
        // as the realm's name.
        const char* realm =
            config.realm.empty() || config.realm == "*" ? nullptr : config.realm.c_str();
        LinphoneAuthInfo* auth =
            linphone_factory_create_auth_info(factory, config.userName.c_str(), nullptr,
                                              config.password.c_str(), nullptr, realm, nullptr);
        linphone_core_add_auth_info(lc_, auth);
        if (linphone_core_add_account(lc_, account) != 0) {
            linphone_core_remove_auth_info(lc_, auth);
            linphone_auth_info_unref(auth);
            linphone_account_unref(account);
            return SIPStatus::LibraryError;
        }
        linphone_core_set_default_account(lc_, account);
        int id = nextAccountId_++;
        AccountEntry entry;
        entry.account = account;
        entry.auth = auth;
        entry.retryInterval = config.retryInterval;
        entry.answerTimeout = config.registrationTimeout;
        entry.answerBy = SteadyClock::now() + config.registrationTimeout;
        accounts_[id] = entry;
        *accountId = id;
        return SIPStatus::Success;
    }

    SIPStatus removeAccountHere(int accountId) {
        auto it = accounts_.find(accountId);
        if (it == accounts_.end()) {
            return SIPStatus::NoSuchAccount;
        }
        linphone_core_remove_account(lc_, it->second.account);
        if (it->second.auth) {
            linphone_core_remove_auth_info(lc_, it->second.auth);
            linphone_auth_info_unref(it->second.auth);
        }
        linphone_account_unref(it->second.account);
        accounts_.erase(it);
        return SIPStatus::Success;
    }

    SIPStatus makeCallHere(int accountId, const std::string& uri, int* callId) {
        auto acc = accounts_.find(accountId);
        if (acc == accounts_.end()) {
            return SIPStatus::NoSuchAccount;
        }
        LinphoneAddress* to = linphone_factory_create_address(linphone_factory_get(), uri.c_str());
        if (!to) {
            return SIPStatus::InvalidArgument;
        }
        linphone_core_set_default_account(lc_, acc->second.account);
        LinphoneCallParams* params = linphone_core_create_call_params(lc_, nullptr);
        linphone_call_params_enable_video(params, FALSE);
        LinphoneCall* call = linphone_core_invite_address_with_params(lc_, to, params);
        linphone_call_params_unref(params);
        linphone_address_unref(to);
        if (!call) {
            return SIPStatus::LibraryError;
        }
        *callId = entryFor(call).id;
        return SIPStatus::Success;
    }

    CallEntry& entryFor(LinphoneCall* call) {
        auto it = callIds_.find(call);
        if (it != callIds_.end()) {
            return calls_[it->second];
        }
        CallEntry e;
        e.id = nextCallId_++;
        e.call = linphone_call_ref(call);
        e.created = SteadyClock::now();
        e.outgoing = linphone_call_get_dir(call) == LinphoneCallOutgoing;
        callIds_[call] = e.id;
        return calls_[e.id] = e;
    }

    LinphoneCall* findCall(int callId) {
        auto it = calls_.find(callId);
        return it == calls_.end() ? nullptr : it->second.call;
    }

    int accountIdOf(const LinphoneAccount* account) const {
        for (auto& [id, a] : accounts_) {
            if (a.account == account) {
                return id;
            }
        }
        return -1;
    }

    SIPCallInfo snapshot(const CallEntry& e, SIPInviteState state) {
        SIPCallInfo info;
        info.callId = e.id;
        info.accountId = accountIdOf(linphone_core_get_default_account(lc_));
        info.state = state;
        if (const LinphoneCallLog* log = linphone_call_get_call_log(e.call)) {
            const char* cid = linphone_call_log_get_call_id(log);
            info.callIdText = cid ? cid : "";
        }
        if (const LinphoneAddress* remote = linphone_call_get_remote_address(e.call)) {
            const char* display = linphone_address_get_display_name(remote);
            std::string uri = takeString(linphone_address_as_string_uri_only(remote));
            info.remoteInfo = display && *display ? "\"" + std::string(display) + "\" <" + uri + ">"
                                                  : "<" + uri + ">";
        }
        return info;
    }

    // The final status of an ended call, as a SIP code and phrase.
    std::pair<unsigned, std::string> outcome(const CallEntry& e) {
        if (e.timedOut) {
            return {408, "Request Timeout"};
        }
        if (e.connected) {
            return {200, "Normal call clearing"};
        }
        // Each of these getters may rebuild the call's error info: copy what
        // one returns before calling the next.
        LinphoneReason reason = linphone_call_get_reason(e.call);
        int code = 0;
        std::string phrase;
        if (const LinphoneErrorInfo* ei = linphone_call_get_error_info(e.call)) {
            code = linphone_error_info_get_protocol_code(ei);
            const char* p = linphone_error_info_get_phrase(ei);
            phrase = p ? p : "";
        }
        if (code >= 300 && code < 700) {
            return {static_cast<unsigned>(code),
                    !phrase.empty() ? phrase : linphone_reason_to_string(reason)};
        }
        switch (reason) {
            case LinphoneReasonDeclined:
                return {603, "Decline"};
            case LinphoneReasonBusy:
                return {486, "Busy Here"};
            case LinphoneReasonNotFound:
                return {404, "Not Found"};
            case LinphoneReasonIOError:
                return {503, "Service Unavailable"};
            default:
                return {487, "Request Terminated"};
        }
    }

    void report(CallEntry& e, SIPInviteState state) {
        if (e.reported == state) {
            return;
        }
        e.reported = state;
        SIPCallInfo info = snapshot(e, state);
        if (state == SIPInviteState::Disconnected) {
            auto [code, text] = outcome(e);
            info.lastStatus = code;
            info.lastStatusText = text;
        } else if (state == SIPInviteState::Confirmed) {
            info.lastStatus = 200;
            info.lastStatusText = "OK";
        } else if (state == SIPInviteState::Early) {
            info.lastStatus = 180;
            info.lastStatusText = "Ringing";
        } else if (state == SIPInviteState::Calling) {
            info.lastStatus = 0;
        }
        raise([this, info] {
            if (callbacks_.onCallState) {
                callbacks_.onCallState(info);
            }
        });
    }

    void callStateChanged(LinphoneCall* call, LinphoneCallState state) {
        if (state == LinphoneCallStateReleased) {
            auto it = callIds_.find(call);
            if (it != callIds_.end()) {
                linphone_call_unref(calls_[it->second].call);
                calls_.erase(it->second);
                callIds_.erase(it);
            }
            return;
        }
        CallEntry& e = entryFor(call);
        switch (state) {
            case LinphoneCallStateIncomingReceived: {
                e.reported = SIPInviteState::Incoming;
                SIPCallInfo info = snapshot(e, SIPInviteState::Incoming);
                raise([this, info] {
                    if (callbacks_.onIncomingCall) {
                        callbacks_.onIncomingCall(info);
                    }
                });
                break;
            }
            case LinphoneCallStateOutgoingProgress:
                report(e, SIPInviteState::Calling);
                break;
            case LinphoneCallStateOutgoingRinging:
            case LinphoneCallStateOutgoingEarlyMedia:
            case LinphoneCallStateIncomingEarlyMedia:
                report(e, SIPInviteState::Early);
                break;
            case LinphoneCallStateConnected:
                e.connected = true;
                report(e, SIPInviteState::Confirmed);
                break;
            case LinphoneCallStateStreamsRunning:
                e.connected = true;
                report(e, SIPInviteState::Confirmed);
                if (!e.mediaActive) {
                    e.mediaActive = true;
                    int id = e.id;
                    raise([this, id] {
                        if (callbacks_.onCallMediaState) {
                            callbacks_.onCallMediaState(id, true);
                        }
                    });
                }
                break;
            case LinphoneCallStateError:
            case LinphoneCallStateEnd:
                report(e, SIPInviteState::Disconnected);
                break;
            default:
                break;
        }
    }

    // The registration's lifetime as the registrar's answer grants it: the
    // least of what was asked, its Expires header and the expires parameters
    // of its Contact (which may name other bindings too: the least is safe).
    std::chrono::seconds grantedExpiry(const AccountEntry& a) const {
        long least = linphone_account_params_get_expires(linphone_account_get_params(a.account));
        auto take = [&](long value) {
            if (value > 0 && (least <= 0 || value < least)) {
                least = value;
            }
        };
        if (const char* expires = linphone_account_get_custom_header(a.account, "Expires")) {
            take(std::strtol(expires, nullptr, 10));
        }
        if (const char* contact = linphone_account_get_custom_header(a.account, "Contact")) {
            std::string text(contact);
            std::transform(text.begin(), text.end(), text.begin(),
                           [](unsigned char c) { return char(std::tolower(c)); });
            constexpr std::string_view kParameter = "expires=";
            for (size_t at = text.find(kParameter); at != std::string::npos;
                 at = text.find(kParameter, at + kParameter.size())) {
                take(std::strtol(text.c_str() + at + kParameter.size(), nullptr, 10));
            }
        }
        return std::chrono::seconds(std::max(least, 0L));
    }

    void registrationChanged(LinphoneAccount* account, LinphoneRegistrationState state,
                             const char* message) {
        int id = accountIdOf(account);
        if (id < 0) {
            return;
        }
        AccountEntry& a = accounts_[id];
        SIPAccountInfo info;
        info.accountId = id;
        if (state == LinphoneRegistrationProgress && !a.answerBy && !a.timeoutReported) {
            a.answerBy = SteadyClock::now() + a.answerTimeout;  // a refresh
            return;
        }
        bool timeoutReported = a.timeoutReported;
        if (state == LinphoneRegistrationOk || state == LinphoneRegistrationFailed) {
            a.answerBy.reset();
            a.timeoutReported = false;
        }
        if (state == LinphoneRegistrationOk) {
            a.retryAt.reset();
            a.idleInterval = std::clamp(
                std::chrono::duration_cast<std::chrono::milliseconds>(grantedExpiry(a) / 20),
                std::chrono::milliseconds(kIdleInterval), std::chrono::milliseconds(kLongestIdle));
            info.status = 200;
            info.statusText = "OK";
        } else if (state == LinphoneRegistrationFailed) {
            int code = 0;
            std::string phraseText;
            if (const LinphoneErrorInfo* ei = linphone_account_get_error_info(account)) {
                code = linphone_error_info_get_protocol_code(ei);
                const char* p = linphone_error_info_get_phrase(ei);
                phraseText = p ? p : "";
            }
            // No answer at all (dead registrar, lost packets) counts as a
            // time-out, as a SIP transaction would report it.
            info.status = code > 0 ? static_cast<unsigned>(code) : 408;
            info.statusText = !phraseText.empty() ? phraseText
                              : code > 0          ? std::string(message ? message : "")
                                                  : std::string("Request Timeout");
            a.retryAt = SteadyClock::now() + a.retryInterval;
            if (timeoutReported && code == 0) {
                return;  // the time-out of this attempt was reported already
            }
        } else {
            return;
        }
        raise([this, info] {
            if (callbacks_.onRegState) {
                callbacks_.onRegState(info);
            }
        });
    }

    static LinphoneEngine* self(LinphoneCore* lc) {
        return static_cast<LinphoneEngine*>(linphone_core_get_user_data(lc));
    }
    static void onCallStateCb(LinphoneCore* lc, LinphoneCall* call, LinphoneCallState state,
                              const char*) {
        if (auto* s = self(lc)) {
            s->callStateChanged(call, state);
        }
    }
    static void onRegStateCb(LinphoneCore* lc, LinphoneAccount* account,
                             LinphoneRegistrationState state, const char* message) {
        if (auto* s = self(lc)) {
            s->registrationChanged(account, state, message);
        }
    }
    static void onDtmfCb(LinphoneCore* lc, LinphoneCall* call, int dtmf) {
        auto* s = self(lc);
        if (!s) {
            return;
        }
        auto it = s->callIds_.find(call);
        if (it == s->callIds_.end()) {
            return;
        }
        int id = it->second;
        char digit = static_cast<char>(dtmf);
        s->raise([s, id, digit] {
            if (s->callbacks_.onDtmfDigit) {
                s->callbacks_.onDtmfDigit(id, digit);
            }
        });
    }

    // Shared with other threads, under mutex_.
    mutable std::mutex mutex_;
    bool stopped_ = false;
    std::optional<SIPStatus> startResult_;
    std::shared_ptr<platform::dispatch::TaskRunner> runner_;

    // The engine thread's own.
    SIPEngineConfig config_;
    SIPEngineCallbacks callbacks_;
    LinphoneCore* lc_ = nullptr;
    std::deque<std::function<void()>> events_;
    size_t raisedCount_ = 0;
    SteadyClock::time_point lastActivity_{};
    int sipSocket_ = -1;        // the library's SIP socket, watched for packets; not ours to close
    bool gateClosed_ = false;   // the socket's filter is on
    bool gateFailed_ = false;   // the filter could not be set (said once)
    uint32_t gateDrops_ = 0;    // the socket's count of dropped datagrams, as last said
    std::string boundAddress_;  // where the library listens; empty: every interface
    std::vector<sockaddr_in> registrars_;  // the only sources of SIP the phone takes
    std::map<int, CallEntry> calls_;
    std::unordered_map<LinphoneCall*, int> callIds_;
    std::map<int, AccountEntry> accounts_;
    int nextCallId_ = 0;
    int nextAccountId_ = 0;
};

}  // namespace

}  // namespace sip

extern "C" sip::SIPEngine* corvex_make_linphone_engine() {
    return new sip::LinphoneEngine();
}
