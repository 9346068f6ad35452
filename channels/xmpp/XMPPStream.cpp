#include "channels/xmpp/XMPPStream.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <signal.h>
#include <strophe.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Work = std::function<void(xmpp_ctx_t*)>;

constexpr const char* kClientNs = "jabber:client";
constexpr const char* kStanzasNs = "urn:ietf:params:xml:ns:xmpp-stanzas";
// How long a requested disconnect waits for queued elements to be written.
constexpr auto kDrainLimit = std::chrono::seconds(5);

enum class Phase { Idle, Connecting, Connected, Disconnecting };

}  // namespace

// Loop-thread state lives here; the fields marked "loop" are touched only on
// the loop thread, the others under their mutex or atomically.
struct XMPPStream::Impl : std::enable_shared_from_this<XMPPStream::Impl> {
    struct DelegateEntry {
        std::weak_ptr<XMPPStreamDelegate> delegate;
        const XMPPStreamDelegate* raw;
        platform::dispatch::QueuePtr queue;
    };
    struct Pending {
        XMPPElementPtr element;
        std::string name;
    };

    std::weak_ptr<XMPPStream> owner;

    mutable std::mutex settingsMutex;
    std::optional<XMPPJID> jid;
    std::string host;
    uint16_t port = 0;
    std::string caFile;
    Duration keepAlive = kDefaultKeepAliveInterval;
    std::string password;

    std::mutex delegatesMutex;
    std::vector<DelegateEntry> delegates;

    std::atomic<Phase> phase{Phase::Idle};

    // loop
    xmpp_conn_t* conn = nullptr;
    bool released = false;
    bool brokenInput = false;
    std::string appliedCaFile;
    bool timedOut = false;
    bool requestedDisconnect = false;
    bool drainThenDisconnect = false;
    bool authenticated = false;
    Clock::time_point connectDeadline;
    Clock::time_point drainDeadline;
    Clock::time_point lastWrite;
    std::deque<Pending> pending;

    template <class F>
    void notify(F f) {
        auto stream = owner.lock();
        if (!stream) {
            return;
        }
        std::vector<DelegateEntry> snapshot;
        {
            std::lock_guard lock(delegatesMutex);
            snapshot = delegates;
        }
        for (auto& entry : snapshot) {
            auto d = entry.delegate.lock();
            if (!d) {
                continue;
            }
            entry.queue->async([d, stream, f] { f(*d, *stream); });
        }
    }

    void reportSent(const Pending& p) {
        auto e = p.element;
        if (p.name == "message") {
            notify([e](XMPPStreamDelegate& d, XMPPStream& s) { d.xmppStreamDidSendMessage(s, e); });
        } else if (p.name == "presence") {
            notify(
                [e](XMPPStreamDelegate& d, XMPPStream& s) { d.xmppStreamDidSendPresence(s, e); });
        } else if (p.name == "iq") {
            notify([e](XMPPStreamDelegate& d, XMPPStream& s) { d.xmppStreamDidSendIQ(s, e); });
        }
    }

    void reportFailed(const Pending& p, const std::string& error) {
        auto e = p.element;
        if (p.name == "message") {
            notify([e, error](XMPPStreamDelegate& d, XMPPStream& s) {
                d.xmppStreamDidFailToSendMessage(s, e, error);
            });
        } else if (p.name == "presence") {
            notify([e, error](XMPPStreamDelegate& d, XMPPStream& s) {
                d.xmppStreamDidFailToSendPresence(s, e, error);
            });
        } else if (p.name == "iq") {
            notify([e, error](XMPPStreamDelegate& d, XMPPStream& s) {
                d.xmppStreamDidFailToSendIQ(s, e, error);
            });
        }
    }

    // libstrophe queues what it is given; an element of ours has been
    // written once fewer entries are queued than ours that wait. Entries of
    // libstrophe's own only make this later, never early.
    void reportWritten() {
        if (pending.empty() || !conn) {
            return;
        }
        size_t queued = static_cast<size_t>(std::max(0, xmpp_conn_send_queue_len(conn)));
        while (pending.size() > queued) {
            reportSent(pending.front());
            pending.pop_front();
        }
    }

    void failPending(const std::string& error) {
        while (!pending.empty()) {
            reportFailed(pending.front(), error);
            pending.pop_front();
        }
    }

    void send(const std::string& text) {
        xmpp_send_raw(conn, text.data(), text.size());
        lastWrite = Clock::now();
    }

    void tick() {
        if (!conn) {
            return;
        }
        auto now = Clock::now();
        reportWritten();
        Phase p = phase.load();
        if (p == Phase::Connecting && !timedOut && now >= connectDeadline) {
            timedOut = true;
            notify([](XMPPStreamDelegate& d, XMPPStream& s) { d.xmppStreamConnectDidTimeout(s); });
            xmpp_disconnect(conn);
            return;
        }
        if (drainThenDisconnect && (xmpp_conn_send_queue_len(conn) == 0 || now >= drainDeadline)) {
            drainThenDisconnect = false;
            xmpp_disconnect(conn);
            return;
        }
        Duration keepAliveInterval;
        {
            std::lock_guard lock(settingsMutex);
            keepAliveInterval = keepAlive;
        }
        if (p == Phase::Connected && keepAliveInterval.count() > 0 &&
            now - lastWrite >= keepAliveInterval) {
            send(" ");
        }
    }

    // The library gives up on a connection whose input it cannot parse but
    // keeps it open without a word. Its log does not say which connection:
    // every established one is ended (the application runs one stream).
    void closeBrokenStream() {
        Phase p = phase.load();
        if (!conn || (p != Phase::Connected && p != Phase::Disconnecting)) {
            return;
        }
        brokenInput = true;
        xmpp_disconnect(conn);
    }

    static int onStanza(xmpp_conn_t*, xmpp_stanza_t* stanza, void* userdata);
    static void onConnection(xmpp_conn_t*, xmpp_conn_event_t event, int error,
                             xmpp_stream_error_t* streamError, void* userdata);
    void handleStanza(XMPPElementPtr element);
    void answerUnhandledIQ(const XMPPElementPtr& iq);
    void startConnect(xmpp_ctx_t* ctx, Duration timeout);
};

namespace {

int setNoDelay(xmpp_conn_t*, void* sock) {
    int fd = *static_cast<int*>(sock);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return 0;
}

// Certificates that do not verify are refused: no trust-all path exists.
int refuseUnverifiedCertificate(const xmpp_tlscert_t*, const char* const) {
    return 0;
}

// The library reports a refused login only to its log: the loop thread
// reads it from there (and keeps the server's failure element) so that the
// disconnection that follows can be reported as what it is.
struct AuthFailure {
    bool seen = false;
    XMPPElementPtr element;
};
// Set when the library gives up on a connection's input (unparsable XML,
// broken TLS): it then stops reading but never reports the end.
bool& streamBroken() {
    static bool broken = false;  // loop thread only
    return broken;
}
AuthFailure& authFailure() {
    static AuthFailure failure;  // loop thread only
    return failure;
}

void watchLog(void*, xmpp_log_level_t level, const char* area, const char* msg) {
    if (!area || !msg) {
        return;
    }
    std::string_view a(area);
    std::string_view m(msg);
    if (a == "xmpp" && (m.starts_with("parse error") || m.starts_with("Unrecoverable TLS"))) {
        streamBroken() = true;
    }
    if (level == XMPP_LEVEL_ERROR && a == "auth") {
        authFailure().seen = true;
    } else if (level == XMPP_LEVEL_DEBUG && a == "xmpp" && m.starts_with("RECV: <failure") &&
               m.find("urn:ietf:params:xml:ns:xmpp-sasl") != std::string_view::npos) {
        authFailure().element = XMPPElement::parse(m.substr(6)).element;
    }
}

XMPPElementPtr elementFromStanza(xmpp_stanza_t* stanza) {
    char* buf = nullptr;
    size_t len = 0;
    if (!stanza || xmpp_stanza_to_text(stanza, &buf, &len) != XMPP_EOK || !buf) {
        return nullptr;
    }
    std::string text(buf, len);
    xmpp_free(xmpp_stanza_get_context(stanza), buf);
    return XMPPElement::parse(text).element;
}

// The one thread that makes libstrophe calls, for every stream of the process.
class Loop {
public:
    static Loop& shared() {
        // Never destroyed: streams may be released during static destruction.
        static Loop* loop = new Loop();
        return *loop;
    }

    void post(Work work) {
        {
            std::lock_guard lock(mutex_);
            work_.push_back(std::move(work));
        }
        cv_.notify_one();
    }

    // loop thread only
    void attach(std::shared_ptr<XMPPStream::Impl> impl) { streams_.insert(std::move(impl)); }

private:
    Loop() : thread_([this] { run(); }) { thread_.detach(); }

    void run() {
        // A write to a connection the server has closed must fail, not end the process.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        xmpp_initialize();
        static xmpp_log_t log{watchLog, nullptr};
        xmpp_ctx_t* ctx = xmpp_ctx_new(nullptr, &log);
        for (;;) {
            std::deque<Work> batch;
            {
                std::unique_lock lock(mutex_);
                if (work_.empty() && !anyConnection()) {
                    cv_.wait_for(lock, std::chrono::milliseconds(50));
                }
                batch.swap(work_);
            }
            for (auto& w : batch) {
                w(ctx);
            }
            if (anyConnection()) {
                xmpp_run_once(ctx, 1);
            }
            if (std::exchange(streamBroken(), false)) {
                for (const auto& impl : streams_) {
                    impl->closeBrokenStream();
                }
            }
            for (auto it = streams_.begin(); it != streams_.end();) {
                auto& impl = *it;
                impl->tick();
                if (impl->released && impl->conn && xmpp_conn_is_disconnected(impl->conn)) {
                    xmpp_conn_release(impl->conn);
                    impl->conn = nullptr;
                }
                if (impl->released && !impl->conn) {
                    it = streams_.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }

    bool anyConnection() const {
        for (const auto& impl : streams_) {
            if (impl->conn && !xmpp_conn_is_disconnected(impl->conn)) {
                return true;
            }
        }
        return false;
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Work> work_;
    std::set<std::shared_ptr<XMPPStream::Impl>> streams_;  // loop thread only
    std::thread thread_;
};

}  // namespace

void XMPPStream::Impl::startConnect(xmpp_ctx_t* ctx, Duration timeout) {
    std::string jidText, pass, hostName, ca;
    uint16_t hostPort;
    {
        std::lock_guard lock(settingsMutex);
        jidText = jid ? jid->full() : "";
        pass = password;
        hostName = host;
        hostPort = port;
        ca = caFile;
    }
    if (conn && ca.empty() && !appliedCaFile.empty()) {
        // Back to the system's trust store: only a new connection object forgets the file.
        xmpp_conn_release(conn);
        conn = nullptr;
        appliedCaFile.clear();
    }
    if (!conn) {
        conn = xmpp_conn_new(ctx);
        xmpp_conn_set_sockopt_callback(conn, setNoDelay);
        xmpp_conn_set_certfail_handler(conn, refuseUnverifiedCertificate);
        xmpp_handler_add(conn, onStanza, nullptr, nullptr, nullptr, this);
    }
    xmpp_conn_set_flags(conn, XMPP_CONN_FLAG_MANDATORY_TLS | XMPP_CONN_FLAG_DISABLE_SM);
    xmpp_conn_set_jid(conn, jidText.c_str());
    xmpp_conn_set_pass(conn, pass.c_str());
    // The library keeps (and never frees) each path it is given before the
    // last: hand it over only when it changes.
    if (!ca.empty() && ca != appliedCaFile) {
        xmpp_conn_set_cafile(conn, ca.c_str());
        appliedCaFile = ca;
    }
    timedOut = false;
    requestedDisconnect = false;
    drainThenDisconnect = false;
    authenticated = false;
    connectDeadline = Clock::now() + timeout;
    brokenInput = false;
    int rc = xmpp_connect_client(conn, hostName.empty() ? nullptr : hostName.c_str(), hostPort,
                                 onConnection, this);
    if (rc != XMPP_EOK) {
        phase = Phase::Idle;
        std::string error = "could not start the connection";
        notify(
            [error](XMPPStreamDelegate& d, XMPPStream& s) { d.xmppStreamDidDisconnect(s, error); });
    }
}

void XMPPStream::Impl::onConnection(xmpp_conn_t* conn, xmpp_conn_event_t event, int error,
                                    xmpp_stream_error_t* streamError, void* userdata) {
    auto* self = static_cast<Impl*>(userdata);
    if (event == XMPP_CONN_CONNECT) {
        self->authenticated = true;
        self->lastWrite = Clock::now();
        if (self->timedOut || self->released) {
            xmpp_disconnect(conn);
            return;
        }
        self->phase = Phase::Connected;
        self->notify([](XMPPStreamDelegate& d, XMPPStream& s) {
            d.xmppStreamDidConnect(s);
            d.xmppStreamDidAuthenticate(s);
        });
        return;
    }
    if (event != XMPP_CONN_DISCONNECT && event != XMPP_CONN_FAIL) {
        return;
    }
    bool wasAuthenticated = self->authenticated;
    self->authenticated = false;
    self->phase = Phase::Idle;
    self->reportWritten();
    self->failPending("disconnected before the element was written");
    if (streamError && streamError->stanza) {
        if (auto e = elementFromStanza(streamError->stanza)) {
            self->notify(
                [e](XMPPStreamDelegate& d, XMPPStream& s) { d.xmppStreamDidReceiveError(s, e); });
        }
    }
    std::string reason;
    if (self->requestedDisconnect) {
        reason.clear();
    } else if (self->timedOut) {
        reason = "connect timed out";
    } else if (self->brokenInput) {
        reason = "unreadable input from the server";
    } else if (streamError) {
        reason = streamError->text ? streamError->text : "stream error";
    } else if (error != 0) {
        reason = "connection failed (error " + std::to_string(error) + ")";
    } else {
        reason = "connection closed by the server";
    }
    AuthFailure failure = std::exchange(authFailure(), AuthFailure{});
    if (!wasAuthenticated && failure.seen && !self->timedOut && !self->requestedDisconnect) {
        reason = "not authorized";
        auto e = failure.element;
        self->notify(
            [e](XMPPStreamDelegate& d, XMPPStream& s) { d.xmppStreamDidNotAuthenticate(s, e); });
    }
    self->notify(
        [reason](XMPPStreamDelegate& d, XMPPStream& s) { d.xmppStreamDidDisconnect(s, reason); });
}

int XMPPStream::Impl::onStanza(xmpp_conn_t*, xmpp_stanza_t* stanza, void* userdata) {
    auto* self = static_cast<Impl*>(userdata);
    // Replies to the library's own requests (resource binding, session) are its business.
    const char* id = xmpp_stanza_get_id(stanza);
    const char* name = xmpp_stanza_get_name(stanza);
    if (id && name && std::string_view(name) == "iq" &&
        std::string_view(id).starts_with("_xmpp_")) {
        return 1;
    }
    // A stanza that does not convert is dropped: the server's input never
    // reaches the delegates half-read.
    if (auto e = elementFromStanza(stanza)) {
        if (e->xmlns().empty()) {
            e->setXmlns(kClientNs);
        }
        self->handleStanza(std::move(e));
    }
    return 1;
}

void XMPPStream::Impl::handleStanza(XMPPElementPtr element) {
    const std::string& name = element->name();
    if (name == "message") {
        notify([element](XMPPStreamDelegate& d, XMPPStream& s) {
            d.xmppStreamDidReceiveMessage(s, element);
        });
    } else if (name == "presence") {
        notify([element](XMPPStreamDelegate& d, XMPPStream& s) {
            d.xmppStreamDidReceivePresence(s, element);
        });
    } else if (name == "iq") {
        auto type = element->attribute("type").value_or("");
        bool needsAnswer = type == "get" || type == "set";
        struct Vote {
            std::atomic<int> remaining{0};
            std::atomic<bool> handled{false};
        };
        auto vote = std::make_shared<Vote>();
        std::vector<DelegateEntry> snapshot;
        {
            std::lock_guard lock(delegatesMutex);
            snapshot = delegates;
        }
        std::vector<std::pair<std::shared_ptr<XMPPStreamDelegate>, platform::dispatch::QueuePtr>>
            live;
        for (auto& entry : snapshot) {
            if (auto d = entry.delegate.lock()) {
                live.emplace_back(std::move(d), entry.queue);
            }
        }
        auto stream = owner.lock();
        if (live.empty() || !stream) {
            if (needsAnswer) {
                answerUnhandledIQ(element);
            }
            return;
        }
        vote->remaining = static_cast<int>(live.size());
        std::weak_ptr<Impl> weakSelf = weak_from_this();
        for (auto& [d, queue] : live) {
            queue->async([d = d, stream, element, vote, needsAnswer, weakSelf] {
                if (d->xmppStreamDidReceiveIQ(*stream, element)) {
                    vote->handled = true;
                }
                if (--vote->remaining == 0 && !vote->handled && needsAnswer) {
                    Loop::shared().post([weakSelf, element](xmpp_ctx_t*) {
                        if (auto self = weakSelf.lock()) {
                            self->answerUnhandledIQ(element);
                        }
                    });
                }
            });
        }
    }
}

void XMPPStream::Impl::answerUnhandledIQ(const XMPPElementPtr& iq) {
    if (!conn || phase != Phase::Connected) {
        return;
    }
    auto reply = XMPPElement::make("iq");
    reply->setAttribute("type", "error");
    if (auto id = iq->attribute("id")) {
        reply->setAttribute("id", *id);
    }
    if (auto from = iq->attribute("from")) {
        reply->setAttribute("to", *from);
    }
    auto error = XMPPElement::make("error");
    error->setAttribute("type", "cancel");
    error->addChild(XMPPElement::make("service-unavailable", kStanzasNs));
    reply->addChild(error);
    send(reply->toString());
}

std::shared_ptr<XMPPStream> XMPPStream::create() {
    auto stream = std::make_shared<XMPPStream>(Token{});
    stream->impl_->owner = stream;
    auto impl = stream->impl_;
    Loop::shared().post([impl](xmpp_ctx_t*) { Loop::shared().attach(impl); });
    return stream;
}

XMPPStream::XMPPStream(Token) : impl_(std::make_shared<Impl>()) {}

XMPPStream::~XMPPStream() {
    auto impl = impl_;
    Loop::shared().post([impl](xmpp_ctx_t*) {
        impl->released = true;
        if (impl->conn && !xmpp_conn_is_disconnected(impl->conn)) {
            impl->requestedDisconnect = true;
            xmpp_disconnect(impl->conn);
        }
    });
}

std::optional<XMPPJID> XMPPStream::myJID() const {
    std::lock_guard lock(impl_->settingsMutex);
    return impl_->jid;
}

void XMPPStream::setMyJID(std::optional<XMPPJID> jid) {
    std::lock_guard lock(impl_->settingsMutex);
    impl_->jid = std::move(jid);
}

std::string XMPPStream::hostName() const {
    std::lock_guard lock(impl_->settingsMutex);
    return impl_->host;
}

void XMPPStream::setHostName(std::string host) {
    std::lock_guard lock(impl_->settingsMutex);
    impl_->host = std::move(host);
}

uint16_t XMPPStream::hostPort() const {
    std::lock_guard lock(impl_->settingsMutex);
    return impl_->port;
}

void XMPPStream::setHostPort(uint16_t port) {
    std::lock_guard lock(impl_->settingsMutex);
    impl_->port = port;
}

void XMPPStream::setCAFile(std::string path) {
    std::lock_guard lock(impl_->settingsMutex);
    impl_->caFile = std::move(path);
}

XMPPStream::Duration XMPPStream::keepAliveInterval() const {
    std::lock_guard lock(impl_->settingsMutex);
    return impl_->keepAlive;
}

void XMPPStream::setKeepAliveInterval(Duration interval) {
    std::lock_guard lock(impl_->settingsMutex);
    impl_->keepAlive = interval;
}

void XMPPStream::addDelegate(const std::shared_ptr<XMPPStreamDelegate>& delegate,
                             platform::dispatch::QueuePtr queue) {
    if (!delegate || !queue) {
        return;
    }
    std::lock_guard lock(impl_->delegatesMutex);
    impl_->delegates.push_back({delegate, delegate.get(), std::move(queue)});
}

void XMPPStream::removeDelegate(const XMPPStreamDelegate* delegate) {
    std::lock_guard lock(impl_->delegatesMutex);
    std::erase_if(impl_->delegates,
                  [&](const Impl::DelegateEntry& e) { return e.raw == delegate; });
}

bool XMPPStream::connect(std::string password, Duration timeout) {
    {
        std::lock_guard lock(impl_->settingsMutex);
        if (!impl_->jid) {
            return false;
        }
        impl_->password = std::move(password);
    }
    return reconnect(timeout);
}

bool XMPPStream::reconnect(Duration timeout) {
    {
        std::lock_guard lock(impl_->settingsMutex);
        if (!impl_->jid) {
            return false;
        }
    }
    Phase expected = Phase::Idle;
    if (!impl_->phase.compare_exchange_strong(expected, Phase::Connecting)) {
        return false;
    }
    auto impl = impl_;
    Loop::shared().post([impl, timeout](xmpp_ctx_t* ctx) { impl->startConnect(ctx, timeout); });
    return true;
}

void XMPPStream::disconnectAfterSending() {
    auto impl = impl_;
    Loop::shared().post([impl](xmpp_ctx_t*) {
        if (!impl->conn || xmpp_conn_is_disconnected(impl->conn)) {
            return;
        }
        impl->requestedDisconnect = true;
        if (impl->phase == Phase::Connected) {
            impl->phase = Phase::Disconnecting;
            impl->drainThenDisconnect = true;
            impl->drainDeadline = Clock::now() + kDrainLimit;
        } else {
            xmpp_disconnect(impl->conn);
        }
    });
}

bool XMPPStream::isConnected() const {
    return impl_->phase == Phase::Connected;
}

void XMPPStream::sendElement(XMPPElementPtr element) {
    if (!element) {
        return;
    }
    std::string text = element->toString();
    auto impl = impl_;
    Loop::shared().post([impl, element = std::move(element), text = std::move(text)](xmpp_ctx_t*) {
        Impl::Pending p{element, element->name()};
        if (!impl->conn || impl->phase != Phase::Connected) {
            impl->reportFailed(p, "not connected");
            return;
        }
        impl->send(text);
        impl->pending.push_back(std::move(p));
    });
}

std::string XMPPStream::generateUUID() {
    static std::mutex mutex;
    static std::mt19937_64 engine = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }();
    uint64_t hi, lo;
    {
        std::lock_guard lock(mutex);
        hi = engine();
        lo = engine();
    }
    hi = (hi & ~0xF000ULL) | 0x4000ULL;
    lo = (lo & ~(3ULL << 62)) | (2ULL << 62);
    char buf[37];
    std::snprintf(buf, sizeof buf, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(hi >> 32),
                  static_cast<unsigned>((hi >> 16) & 0xFFFF), static_cast<unsigned>(hi & 0xFFFF),
                  static_cast<unsigned>(lo >> 48),
                  static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFULL));
    return buf;
}
