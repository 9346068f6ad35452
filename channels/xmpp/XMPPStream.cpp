#include "channels/xmpp/XMPPStream.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strophe.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "platform/dispatch/SpinWindow.h"
#include "platform/dispatch/TaskRunner.h"
#include "platform/log/Log.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kClientNs = "jabber:client";
constexpr const char* kStanzasNs = "urn:ietf:params:xml:ns:xmpp-stanzas";
constexpr const char* kPingNs = "urn:xmpp:ping";
constexpr const char* kSaslNs = "urn:ietf:params:xml:ns:xmpp-sasl";
// The ids of our acknowledgement requests; a reply with one is ours to read.
constexpr std::string_view kAckIdPrefix = "cvx-ack-";
// How long an element written waits before we ask the server whether it has
// taken it. Asking at once would put the server's work on the answer in the
// way of whatever it routes next (it writes after reading all that came in);
// a moment later one request covers a whole burst.
constexpr auto kAcknowledgementDelay = std::chrono::milliseconds(20);
// How long a requested disconnect waits for the server to take what was queued.
constexpr auto kDrainLimit = std::chrono::seconds(5);
// The library reads at most one small chunk per connection and turn, while
// TLS may already hold the rest of a record (up to 16 KB) in memory, where
// poll() cannot see it: after every turn that found the socket readable the
// connection gets this many more turns, enough to empty a whole record.
constexpr int kTurnsAfterInput = 8;
// While a connection is set up or closed the library runs timers of its own
// that we cannot see: it is looked at this often meanwhile.
constexpr auto kLibraryTick = std::chrono::milliseconds(50);

enum class Phase { Idle, Connecting, Connected, Disconnecting };

// How long after a request is written (ours or a delegate's) or handed to
// the delegates that answer it the process's idle threads keep spinning for
// the reply instead of sleeping: a local server answers well within it.
constexpr auto kReplyDue = std::chrono::milliseconds(1);

bool isRequest(const XMPPElement& element) {
    if (element.name() != "iq") {
        return false;
    }
    auto type = element.attribute("type");
    return type && (*type == "get" || *type == "set");
}

}  // namespace

// Loop-thread state lives here; the fields marked "loop" are touched only on
// the loop thread, the others under their mutex or atomically.
struct XMPPStream::Impl : std::enable_shared_from_this<XMPPStream::Impl> {
    struct DelegateEntry {
        std::weak_ptr<XMPPStreamDelegate> delegate;
        const XMPPStreamDelegate* raw;
        platform::dispatch::QueuePtr queue;
    };
    // An element handed over and not yet taken by the server.
    struct Outgoing {
        XMPPElementPtr element;
        std::string name;
        std::string id;  // its "id" attribute; a bounce names it
        std::string text;
        uint64_t sequence = 0;  // 0: not written on the current connection
        Clock::time_point deadline;
        // Connections that ended while it was written and not taken.
        int lostWith = 0;
        // Written on this connection with an acknowledgement request of its own.
        bool alone = false;
    };
    // An acknowledgement request in flight: its id and the last sequence it covers.
    struct Probe {
        std::string id;
        uint64_t covers = 0;
    };

    std::weak_ptr<XMPPStream> owner;

    mutable std::mutex settingsMutex;
    std::optional<XMPPJID> jid;
    std::string host;
    uint16_t port = 0;
    std::string caFile;
    Duration keepAlive = kDefaultKeepAliveInterval;
    Duration reportLimit = kDefaultSendReportLimit;
    size_t stanzaLimit = kDefaultStanzaSizeLimit;
    std::string password;

    std::mutex delegatesMutex;
    std::vector<DelegateEntry> delegates;

    std::atomic<Phase> phase{Phase::Idle};

    // loop
    xmpp_ctx_t* ctx = nullptr;
    xmpp_log_t log{};
    xmpp_conn_t* conn = nullptr;
    int fd = -1;
    bool socketEstablished = false;  // the library has seen the connect finish
    bool closing = false;            // xmpp_disconnect called, the end not yet reported
    int turnsLeft = 0;
    bool released = false;
    std::string appliedCaFile;
    std::string domain;
    bool timedOut = false;
    bool requestedDisconnect = false;
    bool drainThenDisconnect = false;
    bool authenticated = false;
    // What only the library's log tells about this connection.
    bool inputBroken = false;  // it gave up on the server's input
    bool brokenInput = false;  // and we closed the stream for it
    bool authFailureSeen = false;
    XMPPElementPtr authFailure;
    std::string certificateError;
    Clock::time_point connectDeadline;
    Clock::time_point drainDeadline;
    Clock::time_point lastWrite;
    std::deque<Outgoing> outgoing;
    // No element of `outgoing` runs out before this: the loop looks through
    // them only then, not in every turn of a burst with thousands waiting.
    Clock::time_point earliestDeadline = Clock::time_point::max();
    uint64_t nextSequence = 0;
    uint64_t probedUpTo = 0;            // sequences covered by the requests in flight or answered
    std::deque<Probe> probes;           // the acknowledgement requests in flight, in order
    Clock::time_point firstUnprobedAt;  // when the first element after probedUpTo was written
    // A connection that had authenticated was lost without anybody asking:
    // messages handed over until the next one wait for it (within their
    // report limit) instead of failing at once.
    bool resumable = false;

    // Received elements handed to the delegates, kept until they are done
    // with them, so that the loop thread, which made them, also frees them:
    // freed on the delegates' threads, each of their blocks of memory goes
    // back under a lock that this thread's next allocations wait for.
    std::deque<XMPPElementPtr> delivered;
    static constexpr size_t kDeliveredKept = 64;
    static constexpr auto kDeliveredCheck = std::chrono::milliseconds(2);

    void keepDelivered(XMPPElementPtr element) {
        if (delivered.size() >= kDeliveredKept) {
            delivered.pop_front();  // its delegates are slow: whoever is last frees it
        }
        delivered.push_back(std::move(element));
    }
    // Frees those the delegates are done with, in the order they came;
    // answers when to look again.
    Clock::time_point releaseDelivered(Clock::time_point now) {
        while (!delivered.empty() && delivered.front().use_count() == 1) {
            delivered.pop_front();
        }
        return delivered.empty() ? Clock::time_point::max() : now + kDeliveredCheck;
    }

    // `messages`: a message callback, for the delegates that want them.
    template <class F>
    void notify(F f, bool messages = false) {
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
            if (!d || (messages && !d->wantsMessages())) {
                continue;
            }
            entry.queue->async([d, stream, f] { f(*d, *stream); });
        }
    }

    void reportSent(const Outgoing& o) {
        auto e = o.element;
        if (o.name == "message") {
            notify([e](XMPPStreamDelegate& d, XMPPStream& s) { d.xmppStreamDidSendMessage(s, e); },
                   true);
        } else if (o.name == "presence") {
            notify(
                [e](XMPPStreamDelegate& d, XMPPStream& s) { d.xmppStreamDidSendPresence(s, e); });
        } else if (o.name == "iq") {
            notify([e](XMPPStreamDelegate& d, XMPPStream& s) { d.xmppStreamDidSendIQ(s, e); });
        }
    }

    void reportFailed(const Outgoing& o, const std::string& error) {
        auto e = o.element;
        if (o.name == "message") {
            notify([e, error](XMPPStreamDelegate& d,
                              XMPPStream& s) { d.xmppStreamDidFailToSendMessage(s, e, error); },
                   true);
        } else if (o.name == "presence") {
            notify([e, error](XMPPStreamDelegate& d, XMPPStream& s) {
                d.xmppStreamDidFailToSendPresence(s, e, error);
            });
        } else if (o.name == "iq") {
            notify([e, error](XMPPStreamDelegate& d, XMPPStream& s) {
                d.xmppStreamDidFailToSendIQ(s, e, error);
            });
        }
    }

    void failOutgoing(const std::string& error) {
        while (!outgoing.empty()) {
            reportFailed(outgoing.front(), error);
            outgoing.pop_front();
        }
    }

    bool isLive() const { return conn && !xmpp_conn_is_disconnected(conn); }

    void disconnect() {
        if (isLive()) {
            closing = true;
            xmpp_disconnect(conn);
        }
    }

    void writeRaw(const std::string& text) {
        xmpp_send_raw(conn, text.data(), text.size());
        lastWrite = Clock::now();
    }

    // Keeps an element handed over until the server takes it or its time is up.
    void keep(Outgoing&& o) {
        earliestDeadline = std::min(earliestDeadline, o.deadline);
        outgoing.push_back(std::move(o));
    }

    void write(Outgoing& o) {
        if (o.name == "iq" && isRequest(*o.element)) {
            platform::dispatch::SpinWindow::expectReply(kReplyDue);
        }
        writeRaw(o.text);
        o.sequence = ++nextSequence;
        if (o.sequence == probedUpTo + 1) {
            firstUnprobedAt = lastWrite;
        }
    }

    // The server answers a connection's requests in order: its answer to a
    // ping written after an element proves it has taken the element.
    void writeProbe() {
        Probe probe{std::string(kAckIdPrefix) + XMPPStream::generateUUID(), nextSequence};
        probedUpTo = nextSequence;
        auto ping = XMPPElement::make("iq");
        ping->setAttribute("type", "get");
        ping->setAttribute("id", probe.id);
        ping->setAttribute("to", domain);
        ping->addChild(XMPPElement::make("ping", kPingNs));
        platform::dispatch::SpinWindow::expectReply(kReplyDue);
        writeRaw(ping->toString());
        probes.push_back(std::move(probe));
    }

    // Answers when it wants to be called again.
    Clock::time_point requestAcknowledgement(Clock::time_point now) {
        if (!probes.empty() || outgoing.empty() || outgoing.back().sequence <= probedUpTo) {
            return Clock::time_point::max();
        }
        if (now < firstUnprobedAt + kAcknowledgementDelay) {
            return firstUnprobedAt + kAcknowledgementDelay;
        }
        writeProbe();
        return Clock::time_point::max();
    }

    // Reads the answer to one of our acknowledgement requests, if this is it.
    bool takeAcknowledgement(xmpp_stanza_t* stanza) {
        const char* id = xmpp_stanza_get_id(stanza);
        auto probe = std::find_if(probes.begin(), probes.end(),
                                  [&](const Probe& p) { return id && p.id == id; });
        if (probe == probes.end()) {
            return false;
        }
        const char* type = xmpp_stanza_get_type(stanza);
        const char* from = xmpp_stanza_get_from(stanza);
        // Only the server answers for itself: another account's stanza with
        // a guessed id takes nothing.
        if (!type || (std::strcmp(type, "result") != 0 && std::strcmp(type, "error") != 0) ||
            (from && domain != from)) {
            return false;
        }
        // Answers come in order: the requests before it are answered too.
        uint64_t covers = probe->covers;
        probes.erase(probes.begin(), std::next(probe));
        while (!outgoing.empty() && outgoing.front().sequence != 0 &&
               outgoing.front().sequence <= covers) {
            reportSent(outgoing.front());
            outgoing.pop_front();
        }
        return true;
    }

    // The loop thread's duties for this stream; answers when it wants to be
    // looked at again.
    Clock::time_point tick(Clock::time_point now) {
        Clock::time_point next = Clock::time_point::max();
        // Elements the server has not taken in time fail, connected or not.
        if (now >= earliestDeadline) {
            std::erase_if(outgoing, [&](const Outgoing& o) {
                if (o.deadline > now) {
                    next = std::min(next, o.deadline);
                    return false;
                }
                reportFailed(o, "the server did not take the element in time");
                return true;
            });
            earliestDeadline = next;
        } else if (!outgoing.empty()) {
            next = earliestDeadline;
        }
        if (!conn) {
            return next;
        }
        Phase p = phase.load();
        if (p == Phase::Connecting && !timedOut) {
            if (now >= connectDeadline) {
                timedOut = true;
                notify(
                    [](XMPPStreamDelegate& d, XMPPStream& s) { d.xmppStreamConnectDidTimeout(s); });
                disconnect();
            } else {
                next = std::min(next, connectDeadline);
            }
        }
        if (drainThenDisconnect) {
            if ((outgoing.empty() && xmpp_conn_send_queue_len(conn) == 0) || now >= drainDeadline) {
                drainThenDisconnect = false;
                disconnect();
            } else {
                next = std::min(next, drainDeadline);
            }
        }
        if (p == Phase::Connected || p == Phase::Disconnecting) {
            next = std::min(next, requestAcknowledgement(now));
        }
        Duration keepAliveInterval;
        {
            std::lock_guard lock(settingsMutex);
            keepAliveInterval = keepAlive;
        }
        if (p == Phase::Connected && keepAliveInterval.count() > 0) {
            if (now - lastWrite >= keepAliveInterval) {
                writeRaw(" ");
            }
            next = std::min(next, lastWrite + keepAliveInterval);
        }
        return next;
    }

    static int onStanza(xmpp_conn_t*, xmpp_stanza_t* stanza, void* userdata);
    static void onConnection(xmpp_conn_t*, xmpp_conn_event_t event, int error,
                             xmpp_stream_error_t* streamError, void* userdata);
    static void onLog(void* userdata, xmpp_log_level_t level, const char* area, const char* msg);
    void handleStanza(XMPPElementPtr element);
    void answerUnhandledIQ(const XMPPElementPtr& iq);
    void startConnect(Duration timeout);
    void resendAfterReconnect();
    void connectionEnded(int error, xmpp_stream_error_t* streamError);
    bool takeBounce(const XMPPElement& message);
};

namespace {

// The library's own lines join our log. Its debug lines are never passed on:
// they carry every stanza sent and received, the SASL exchange included. Any
// other line is cut where stanza text would begin.
void forwardToLog(xmpp_log_level_t level, std::string_view area, std::string_view msg) {
    platform::log::Level ours = level == XMPP_LEVEL_ERROR  ? platform::log::Level::Error
                                : level == XMPP_LEVEL_WARN ? platform::log::Level::Warn
                                : level == XMPP_LEVEL_INFO ? platform::log::Level::Info
                                                           : platform::log::Level::Off;
    if (ours == platform::log::Level::Off || !platform::log::enabled(ours)) {
        return;
    }
    if (auto stanza = msg.find('<'); stanza != std::string_view::npos) {
        msg = msg.substr(0, stanza);
    }
    std::string line = "libstrophe ";
    line.append(area).append(": ").append(msg);
    platform::log::write(platform::log::Xmpp, ours, line);
}

// Builds our element from the library's tree in one walk, without recursion
// (the server's input decides the depth).
XMPPElementPtr elementFromStanza(xmpp_stanza_t* root) {
    if (!root || !xmpp_stanza_is_tag(root)) {
        return nullptr;
    }
    struct Frame {
        xmpp_stanza_t* next;  // the next child to convert
        XMPPElementPtr element;
        const char* ns;  // in force for the children; the library's, valid through the walk
    };
    std::vector<const char*> attributes;
    auto open = [&](xmpp_stanza_t* stanza, const XMPPElementPtr& parent,
                    const char* inherited) -> Frame {
        const char* name = xmpp_stanza_get_name(stanza);
        const char* ns = xmpp_stanza_get_ns(stanza);
        auto element = XMPPElement::make(name ? name : "");
        const char* inForce = inherited;
        if (ns && std::strcmp(inherited, ns) != 0) {
            element->setXmlns(ns);
            inForce = ns;
        }
        int count = xmpp_stanza_get_attribute_count(stanza);
        size_t nodes = 0;
        for (xmpp_stanza_t* c = xmpp_stanza_get_children(stanza); c; c = xmpp_stanza_get_next(c)) {
            ++nodes;
        }
        element->reserve(static_cast<size_t>(std::max(count, 0)), nodes);
        if (count > 0) {
            attributes.assign(static_cast<size_t>(count) * 2, nullptr);
            int filled = xmpp_stanza_get_attributes(stanza, attributes.data(), count * 2);
            for (int i = 0; i + 1 < filled; i += 2) {
                if (attributes[i] && attributes[i + 1] &&
                    std::strcmp(attributes[i], "xmlns") != 0) {
                    element->setAttribute(attributes[i], attributes[i + 1]);
                }
            }
        }
        if (parent) {
            parent->addChild(element);
        }
        return Frame{xmpp_stanza_get_children(stanza), element, inForce};
    };
    std::vector<Frame> stack;
    stack.push_back(open(root, nullptr, ""));
    XMPPElementPtr top = stack.front().element;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        xmpp_stanza_t* child = frame.next;
        if (!child) {
            stack.pop_back();
            continue;
        }
        frame.next = xmpp_stanza_get_next(child);
        if (xmpp_stanza_is_text(child)) {
            if (const char* text = xmpp_stanza_get_text_ptr(child)) {
                frame.element->addText(text);
            }
        } else if (xmpp_stanza_is_tag(child)) {
            // Read before the push, which may move the frame.
            auto next = open(child, frame.element, frame.ns);
            stack.push_back(std::move(next));
        }
    }
    return top;
}

// The one thread that makes libstrophe calls, for every stream of the
// process. Each stream has a library context of its own, so that what the
// library only logs (a refused login, input it gave up on) is known to
// belong to that stream's connection.
class Loop {
public:
    static Loop& shared() {
        // Never destroyed: streams may be released during static destruction.
        static Loop* loop = new Loop();
        return *loop;
    }

    void post(std::function<void()> work) { runner_.post(std::move(work)); }

    // loop thread only
    void attach(std::shared_ptr<XMPPStream::Impl> impl) { streams_.insert(std::move(impl)); }
    XMPPStream::Impl* streamOf(const xmpp_conn_t* conn) const {
        for (const auto& impl : streams_) {
            if (impl->conn == conn) {
                return impl.get();
            }
        }
        return nullptr;
    }
    XMPPStream::Impl* streamOf(const xmpp_ctx_t* ctx) const {
        for (const auto& impl : streams_) {
            if (ctx && impl->ctx == ctx) {
                return impl.get();
            }
        }
        return nullptr;
    }

private:
    Loop()
        : runner_("cvx.xmpp", [this](const std::vector<Watch>& ready, std::vector<Watch>& w) {
              return step(ready, w);
          }) {}

    using Watch = platform::dispatch::TaskRunner::Watch;

    // A server that keeps Nagle's algorithm on holds a small write back until
    // its previous one is acknowledged; with the delayed acknowledgement of
    // TCP that costs ~40 ms whenever it writes twice in a row (an answer to
    // our acknowledgement request, then a message). Acknowledge what was read
    // at once; the kernel falls back to delaying, so this is renewed per read.
    static void acknowledgeAtOnce(int fd) {
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
    }

    // The socket is still connecting while it has no peer.
    static bool connected(int fd) {
        sockaddr_storage peer{};
        socklen_t len = sizeof peer;
        return ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0;
    }

    std::chrono::milliseconds step(const std::vector<Watch>& ready, std::vector<Watch>& watches) {
        auto now = Clock::now();
        Clock::time_point next = Clock::time_point::max();
        bool again = false;
        for (auto it = streams_.begin(); it != streams_.end();) {
            auto& impl = *it;
            next = std::min({next, impl->tick(now), impl->releaseDelivered(now)});
            if (impl->isLive()) {
                bool input =
                    impl->fd >= 0 && (platform::dispatch::TaskRunner::readiness(ready, impl->fd) &
                                      (POLLIN | POLLHUP | POLLERR));
                // The library notices a finished connect in this turn's select.
                bool established =
                    impl->fd >= 0 && (impl->socketEstablished || connected(impl->fd));
                // A connected stream with no input, nothing queued and no
                // turn owed has nothing for the library to do: its turn
                // would only cost a select() while other streams wait.
                bool idle = !input && impl->turnsLeft == 0 && impl->socketEstablished &&
                            !impl->closing && impl->phase.load() == Phase::Connected &&
                            xmpp_conn_send_queue_len(impl->conn) == 0;
                if (!idle) {
                    xmpp_run_once(impl->ctx, 0);
                }
                if (established && impl->fd >= 0) {
                    impl->socketEstablished = true;
                }
                if (input) {
                    impl->turnsLeft = kTurnsAfterInput;
                    acknowledgeAtOnce(impl->fd);
                } else if (impl->turnsLeft > 0) {
                    --impl->turnsLeft;
                }
                if (std::exchange(impl->inputBroken, false)) {
                    // The library stops reading such a stream but keeps it open.
                    Phase p = impl->phase.load();
                    if (p == Phase::Connected || p == Phase::Disconnecting) {
                        impl->brokenInput = true;
                        impl->disconnect();
                    }
                }
            }
            if (impl->released && impl->conn && !impl->isLive()) {
                xmpp_conn_release(impl->conn);
                impl->conn = nullptr;
            }
            if (impl->released && !impl->conn) {
                if (impl->ctx) {
                    xmpp_ctx_free(impl->ctx);
                    impl->ctx = nullptr;
                }
                it = streams_.erase(it);
                continue;
            }
            if (impl->isLive()) {
                Phase p = impl->phase.load();
                if (impl->turnsLeft > 0) {
                    again = true;
                }
                if (p == Phase::Connecting || impl->closing) {
                    next = std::min(next, now + kLibraryTick);
                }
                if (impl->fd >= 0) {
                    short events = POLLIN;
                    if (xmpp_conn_send_queue_len(impl->conn) > 0 || !impl->socketEstablished) {
                        events |= POLLOUT;
                    }
                    watches.push_back({impl->fd, events});
                }
            }
            ++it;
        }
        if (again) {
            return std::chrono::milliseconds(0);
        }
        if (next == Clock::time_point::max()) {
            return platform::dispatch::TaskRunner::forever();
        }
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now());
        return std::max(wait, std::chrono::milliseconds(0));
    }

    std::set<std::shared_ptr<XMPPStream::Impl>> streams_;  // loop thread only
    platform::dispatch::TaskRunner runner_;                // last: its thread uses the above
};

int onSocket(xmpp_conn_t* conn, void* sock) {
    int fd = *static_cast<int*>(sock);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (auto* impl = Loop::shared().streamOf(conn)) {
        impl->fd = fd;
        impl->socketEstablished = false;
    }
    return 0;
}

// Certificates that do not verify are refused: no trust-all path exists.
// The reason is kept so that the disconnection can name it.
int refuseUnverifiedCertificate(const xmpp_tlscert_t* cert, const char* const error) {
    // The certificate names its context (its connection only once set up),
    // and each stream has a context of its own.
    if (auto* impl = Loop::shared().streamOf(xmpp_tlscert_get_ctx(cert))) {
        if (impl->certificateError.empty()) {
            impl->certificateError = error && *error ? error : "not trusted";
        }
    }
    return 0;
}

}  // namespace

void XMPPStream::Impl::onLog(void* userdata, xmpp_log_level_t level, const char* area,
                             const char* msg) {
    if (!area || !msg) {
        return;
    }
    forwardToLog(level, area, msg);
    auto* self = static_cast<Impl*>(userdata);
    std::string_view a(area);
    std::string_view m(msg);
    if (a == "xmpp" && (m.starts_with("parse error") || m.starts_with("Unrecoverable TLS"))) {
        self->inputBroken = true;
    }
    // The library reports a refused login only to its log: the server's
    // failure element is read from there so that the disconnection that
    // follows can be reported as what it is.
    if (level == XMPP_LEVEL_ERROR && a == "auth") {
        self->authFailureSeen = true;
    } else if (level == XMPP_LEVEL_DEBUG && a == "xmpp" && !self->authenticated &&
               m.starts_with("RECV: <failure") && m.find(kSaslNs) != std::string_view::npos) {
        self->authFailure = XMPPElement::parse(m.substr(6)).element;
    }
}

void XMPPStream::Impl::startConnect(Duration timeout) {
    std::string jidText, pass, hostName, ca;
    uint16_t hostPort;
    {
        std::lock_guard lock(settingsMutex);
        jidText = jid ? jid->full() : "";
        domain = jid ? jid->domain() : "";
        pass = password;
        hostName = host;
        hostPort = port;
        ca = caFile;
    }
    if (!ctx) {
        static const bool initialized = (xmpp_initialize(), true);
        (void)initialized;
        log = xmpp_log_t{onLog, this};
        ctx = xmpp_ctx_new(nullptr, &log);
    }
    if (conn && ca.empty() && !appliedCaFile.empty()) {
        // Back to the system's trust store: only a new connection object forgets the file.
        xmpp_conn_release(conn);
        conn = nullptr;
        appliedCaFile.clear();
    }
    if (!conn) {
        conn = xmpp_conn_new(ctx);
        xmpp_conn_set_sockopt_callback(conn, onSocket);
        xmpp_conn_set_certfail_handler(conn, refuseUnverifiedCertificate);
        xmpp_handler_add(conn, onStanza, nullptr, nullptr, nullptr, this);
    }
    // The library's own stream management is off: it tells nothing of what
    // the server has taken. Acknowledgements are ours (see requestAcknowledgement).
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
    closing = false;
    inputBroken = false;
    brokenInput = false;
    authFailureSeen = false;
    authFailure.reset();
    certificateError.clear();
    fd = -1;
    socketEstablished = false;
    connectDeadline = Clock::now() + timeout;
    int rc = xmpp_connect_client(conn, hostName.empty() ? nullptr : hostName.c_str(), hostPort,
                                 onConnection, this);
    if (rc != XMPP_EOK) {
        phase = Phase::Idle;
        std::string error = "could not start the connection";
        notify(
            [error](XMPPStreamDelegate& d, XMPPStream& s) { d.xmppStreamDidDisconnect(s, error); });
    }
}

// Messages the server had not taken when the last connection ended go out
// again, first and in their order; the peer may see one twice, never none.
// Each of them is followed by an acknowledgement request of its own, so that
// should the server close the stream again, the one it stopped at is known:
// a message after which a server keeps closing the stream is written twice
// at most, and what was handed over behind it still goes out.
void XMPPStream::Impl::resendAfterReconnect() {
    for (auto& o : outgoing) {
        write(o);
        o.alone = o.lostWith > 0;
        if (o.alone) {
            writeProbe();
        }
    }
}

void XMPPStream::Impl::onConnection(xmpp_conn_t* conn, xmpp_conn_event_t event, int error,
                                    xmpp_stream_error_t* streamError, void* userdata) {
    auto* self = static_cast<Impl*>(userdata);
    if (event == XMPP_CONN_CONNECT) {
        self->authenticated = true;
        self->lastWrite = Clock::now();
        if (self->timedOut || self->released) {
            self->closing = true;
            xmpp_disconnect(conn);
            return;
        }
        self->phase = Phase::Connected;
        self->resendAfterReconnect();
        self->notify([](XMPPStreamDelegate& d, XMPPStream& s) {
            d.xmppStreamDidConnect(s);
            d.xmppStreamDidAuthenticate(s);
        });
        return;
    }
    if (event == XMPP_CONN_DISCONNECT || event == XMPP_CONN_FAIL) {
        self->connectionEnded(error, streamError);
    }
}

void XMPPStream::Impl::connectionEnded(int error, xmpp_stream_error_t* streamError) {
    bool wasAuthenticated = authenticated;
    authenticated = false;
    closing = false;
    fd = -1;
    turnsLeft = 0;
    phase = Phase::Idle;
    probes.clear();
    probedUpTo = nextSequence;
    if (requestedDisconnect || released) {
        resumable = false;
        failOutgoing("disconnected before the server took the element");
    } else {
        // Only messages are written again after a reconnection: a presence
        // is stated anew there, and an IQ's sender waits for its reply. The
        // first message not taken, written again with a request of its own,
        // is where the server stopped once more: it is not written a third time.
        bool first = true;
        std::erase_if(outgoing, [&](Outgoing& o) {
            if (o.name != "message") {
                reportFailed(o, "the connection was lost before the server took the element");
                return true;
            }
            bool written = o.sequence != 0;
            bool stoppedHere = written && first && o.alone;
            first = first && !written;
            if (stoppedHere) {
                reportFailed(o, "the server closed the connection on this element again");
                return true;
            }
            o.lostWith += written ? 1 : 0;
            o.sequence = 0;
            o.alone = false;
            return false;
        });
        bool conflict = streamError && streamError->type == XMPP_SE_CONFLICT;
        resumable = (resumable || wasAuthenticated) && !conflict;
    }
    if (streamError && streamError->stanza) {
        if (auto e = elementFromStanza(streamError->stanza)) {
            notify(
                [e](XMPPStreamDelegate& d, XMPPStream& s) { d.xmppStreamDidReceiveError(s, e); });
        }
    }
    std::string reason;
    if (requestedDisconnect) {
        reason.clear();
    } else if (timedOut) {
        reason = "connect timed out";
    } else if (!certificateError.empty()) {
        reason = "the server's certificate was refused: " + certificateError;
    } else if (brokenInput) {
        reason = "unreadable input from the server";
    } else if (streamError) {
        reason = streamError->text ? streamError->text : "stream error";
    } else if (error != 0) {
        reason = "connection failed: " + std::string(std::strerror(error));
    } else {
        reason = "connection closed by the server";
    }
    if (!wasAuthenticated && authFailureSeen && !timedOut && !requestedDisconnect) {
        reason = "not authorized";
        auto e = authFailure;
        notify([e](XMPPStreamDelegate& d, XMPPStream& s) { d.xmppStreamDidNotAuthenticate(s, e); });
    }
    authFailureSeen = false;
    authFailure.reset();
    notify(
        [reason](XMPPStreamDelegate& d, XMPPStream& s) { d.xmppStreamDidDisconnect(s, reason); });
}

int XMPPStream::Impl::onStanza(xmpp_conn_t*, xmpp_stanza_t* stanza, void* userdata) {
    auto* self = static_cast<Impl*>(userdata);
    const char* name = xmpp_stanza_get_name(stanza);
    if (name && std::strcmp(name, "iq") == 0) {
        // Replies to the library's own requests (resource binding, session) are its business.
        const char* id = xmpp_stanza_get_id(stanza);
        if (id && std::string_view(id).starts_with("_xmpp_")) {
            return 1;
        }
        if (self->takeAcknowledgement(stanza)) {
            return 1;
        }
    }
    if (auto e = elementFromStanza(stanza)) {
        if (e->xmlns().empty()) {
            e->setXmlns(kClientNs);
        }
        self->handleStanza(std::move(e));
    }
    return 1;
}

// A message the server sent back as an error (no such passenger, nowhere
// to keep it) fails, if it is one of ours it has not reported yet; the
// server's bounce comes before its answer to the request written after it.
bool XMPPStream::Impl::takeBounce(const XMPPElement& message) {
    if (message.attribute("type") != "error") {
        return false;
    }
    auto id = message.attribute("id");
    if (!id || id->empty()) {
        return false;
    }
    auto it = std::find_if(outgoing.begin(), outgoing.end(), [&](const Outgoing& o) {
        return o.name == "message" && o.id == *id && o.sequence != 0;
    });
    if (it == outgoing.end()) {
        return false;
    }
    // Only the address it went to (or the server for it) sends it back.
    auto from = XMPPJID::parse(message.attribute("from").value_or(""));
    auto to = XMPPJID::parse(it->element->attribute("to").value_or(""));
    if (!from || !to || (from->bare() != to->bare() && from->full() != domain)) {
        return false;
    }
    std::string condition = "error";
    if (auto error = message.firstChild("error")) {
        for (const auto& child : error->children()) {
            if (child->xmlns() == kStanzasNs && child->name() != "text") {
                condition = child->name();
                break;
            }
        }
    }
    reportFailed(*it, "the server refused the message: " + condition);
    outgoing.erase(it);
    return true;
}

void XMPPStream::Impl::handleStanza(XMPPElementPtr element) {
    const std::string& name = element->name();
    if (name == "message") {
        takeBounce(*element);
        notify([element](XMPPStreamDelegate& d,
                         XMPPStream& s) { d.xmppStreamDidReceiveMessage(s, element); },
               true);
        keepDelivered(std::move(element));
    } else if (name == "presence") {
        notify([element](XMPPStreamDelegate& d, XMPPStream& s) {
            d.xmppStreamDidReceivePresence(s, element);
        });
    } else if (name == "iq") {
        bool needsAnswer = isRequest(*element);
        if (needsAnswer) {
            // A delegate's answer comes back to this thread through the pool.
            platform::dispatch::SpinWindow::expectReply(kReplyDue);
        }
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
                    Loop::shared().post([weakSelf, element] {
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
    writeRaw(reply->toString());
}

std::shared_ptr<XMPPStream> XMPPStream::create() {
    auto stream = std::make_shared<XMPPStream>(Token{});
    stream->impl_->owner = stream;
    auto impl = stream->impl_;
    Loop::shared().post([impl] { Loop::shared().attach(impl); });
    return stream;
}

XMPPStream::XMPPStream(Token) : impl_(std::make_shared<Impl>()) {}

XMPPStream::~XMPPStream() {
    auto impl = impl_;
    Loop::shared().post([impl] {
        impl->released = true;
        if (impl->isLive()) {
            impl->requestedDisconnect = true;
            impl->disconnect();
        } else {
            impl->failOutgoing("the stream was released");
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

XMPPStream::Duration XMPPStream::sendReportLimit() const {
    std::lock_guard lock(impl_->settingsMutex);
    return impl_->reportLimit;
}

void XMPPStream::setSendReportLimit(Duration limit) {
    std::lock_guard lock(impl_->settingsMutex);
    impl_->reportLimit = limit;
}

size_t XMPPStream::stanzaSizeLimit() const {
    std::lock_guard lock(impl_->settingsMutex);
    return impl_->stanzaLimit;
}

void XMPPStream::setStanzaSizeLimit(size_t bytes) {
    std::lock_guard lock(impl_->settingsMutex);
    impl_->stanzaLimit = bytes;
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
    Loop::shared().post([impl, timeout] { impl->startConnect(timeout); });
    return true;
}

void XMPPStream::disconnectAfterSending() {
    auto impl = impl_;
    Loop::shared().post([impl] {
        if (!impl->isLive()) {
            return;
        }
        impl->requestedDisconnect = true;
        if (impl->phase == Phase::Connected) {
            impl->phase = Phase::Disconnecting;
            impl->drainThenDisconnect = true;
            impl->drainDeadline = Clock::now() + kDrainLimit;
        } else {
            impl->disconnect();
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
    Impl::Outgoing o;
    o.text = element->toString();
    o.name = element->name();
    o.id = element->attribute("id").value_or("");
    o.element = std::move(element);
    size_t limit;
    {
        std::lock_guard lock(impl_->settingsMutex);
        o.deadline = Clock::now() + impl_->reportLimit;
        limit = impl_->stanzaLimit;
    }
    auto impl = impl_;
    Loop::shared().post([impl, o = std::move(o), limit]() mutable {
        // The server would close the stream on it: it never goes out.
        if (o.text.size() > limit) {
            impl->reportFailed(o, "too large for the server: " + std::to_string(o.text.size()) +
                                      " bytes, it takes at most " + std::to_string(limit));
            return;
        }
        if (!impl->conn || impl->phase != Phase::Connected) {
            if (impl->resumable && o.name == "message") {
                impl->keep(std::move(o));
            } else {
                impl->reportFailed(o, "not connected");
            }
            return;
        }
        impl->write(o);
        impl->keep(std::move(o));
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
