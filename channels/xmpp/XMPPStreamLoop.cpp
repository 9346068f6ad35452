// The XMPP stream's connection loop over libstrophe: part of the XMPP
// engine, a module of its own (XMPPEngine.h).
#include "channels/xmpp/XMPPEngine.h"
#include "channels/xmpp/XMPPStream.h"
#include "channels/xmpp/XMPPStreamImpl.h"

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

using Clock = XMPPStream::Impl::Clock;
using Phase = XMPPStream::Impl::Phase;

constexpr const char* kClientNs = "jabber:client";
constexpr const char* kStanzasNs = "urn:ietf:params:xml:ns:xmpp-stanzas";
constexpr const char* kSaslNs = "urn:ietf:params:xml:ns:xmpp-sasl";
// How long a requested disconnect waits for the server to take what was queued.
constexpr auto kDrainLimit = std::chrono::seconds(5);
// The library reads at most 4 KB per connection and turn, while TLS may
// already hold the rest of a record (up to 16 KB) in memory, where poll()
// cannot see it: after every turn that found the socket readable the
// connection gets this many more turns, enough to empty a whole record. Each
// costs two system calls, so no more than that.
constexpr int kTurnsAfterInput = 3;
// While a connection is set up or closed the library runs timers of its own
// that we cannot see: it is looked at this often meanwhile.
constexpr auto kLibraryTick = std::chrono::milliseconds(50);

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
    // The walk's working lists are kept for the next stanza (this runs on the
    // loop thread only), unless an unusually deep one made them large.
    constexpr size_t kKeptDepth = 64;
    static thread_local std::vector<const char*> attributes;
    static thread_local std::vector<Frame> stack;
    stack.clear();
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
        // The namespace is one of the library's attributes; an element with
        // no other one is spared the library's walk over them.
        bool onlyNamespace = count == 1 && xmpp_stanza_get_attribute(stanza, "xmlns");
        element->reserve(onlyNamespace ? 0 : static_cast<size_t>(std::max(count, 0)), nodes);
        if (count > 0 && !onlyNamespace) {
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
    if (stack.capacity() > kKeptDepth) {
        stack.shrink_to_fit();
    }
    if (attributes.capacity() > kKeptDepth) {
        attributes.clear();
        attributes.shrink_to_fit();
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
            impl->collectHandled(now);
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
                    impl->flushReceived();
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
            if (impl->updateLoopWaits(now)) {
                again = true;
            }
            // A question that came in this turn is answered after its delay.
            next = std::min(next, impl->answerWake(now));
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

// A hold on one received message: its end leaves the message's sequence
// number in the stream's book. While the loop waits for it, the first one
// left wakes the loop to collect them all; otherwise the loop's next turn
// does.
class InboundHold {
public:
    InboundHold(std::shared_ptr<XMPPStream::Impl::HandledBook> book, uint64_t sequence)
        : book_(std::move(book)), sequence_(sequence) {}
    ~InboundHold() {
        bool wake;
        {
            std::lock_guard lock(book_->mutex);
            wake = book_->loopWaits && book_->handled.empty();
            book_->handled.push_back(sequence_);
            book_->filled.store(true, std::memory_order_release);
        }
        if (wake) {
            Loop::shared().post([book = book_] {
                if (auto impl = book->stream.lock()) {
                    impl->collectHandled(Clock::now());
                }
            });
        }
    }
    InboundHold(const InboundHold&) = delete;
    InboundHold& operator=(const InboundHold&) = delete;

private:
    std::shared_ptr<XMPPStream::Impl::HandledBook> book_;
    uint64_t sequence_;
};

}  // namespace

XMPPHandledHold XMPPStream::Impl::holdInbound(uint64_t sequence) {
    return std::make_shared<const InboundHold>(handledBook, sequence);
}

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
    // The library reads the stream's features for itself; whether they offer
    // stream management only its log tells. The last ones before the
    // connection is up (after the login) count.
    if (level == XMPP_LEVEL_DEBUG && a == "xmpp" && m.starts_with("RECV: <features")) {
        self->smOffered = m.find(kSmNs) != std::string_view::npos;
    }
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
    smOffered = false;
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
        // Before anything of ours: what the server sends once it has
        // enabled it (messages kept for us while we were away among them)
        // is counted, and kept until we say it is handled. No resumption is
        // asked for: a session of ours ends with the connection, and the
        // server hands what it had not heard of on to the next one.
        if (self->smOffered) {
            self->writeRaw("<enable xmlns='" + std::string(kSmNs) + "'/>");
        }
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
    smEnabled = false;
    restartInboundCount();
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
    const char* ns = xmpp_stanza_get_ns(stanza);
    if (ns && std::strcmp(ns, kSmNs) == 0) {
        self->handleStreamManagement(name ? name : "");
        return 1;
    }
    const std::string_view kind = name ? name : "";
    const bool isMessage = kind == "message";
    // The server counts every stanza it sends; only a message waits for its
    // delegates before it counts as handled.
    XMPPHandledHold hold;
    if (self->smEnabled && (!ns || std::strcmp(ns, kClientNs) == 0) &&
        (isMessage || kind == "presence" || kind == "iq")) {
        uint64_t sequence = self->countInbound(!isMessage);
        if (isMessage) {
            hold = self->holdInbound(sequence);
        } else {
            self->answerIfAsked(Clock::now());
        }
    }
    if (kind == "iq") {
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
        self->handleStanza(std::move(e), std::move(hold));
    }
    return 1;
}

void XMPPStream::Impl::handleStreamManagement(std::string_view name) {
    if (name == "enabled") {
        smEnabled = true;
        restartInboundCount();
    } else if (name == "failed") {
        smEnabled = false;
        platform::log::write(platform::log::Xmpp, platform::log::Level::Info,
                             "the server did not enable stream management");
    } else if (name == "r" && smEnabled) {
        // Answered once its delay is over (the loop wakes for it),
        // when it is news or nothing is waiting; otherwise once the next
        // message is handled: the server asks again only after it has heard,
        // so one answer covers all that was stored meanwhile.
        if (!smAsked) {
            smAsked = true;
            askedAt = Clock::now();
        }
    }
    // We ask the server nothing: its answers (<a/>) are not ours to read.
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

void XMPPStream::Impl::handleStanza(XMPPElementPtr element, XMPPHandledHold hold) {
    const std::string& name = element->name();
    if (name == "message") {
        takeBounce(*element);
        // Handed over at the end of this turn, or before anything else.
        received.push_back({element, std::move(hold)});
        keepDelivered(std::move(element));
    } else if (name == "presence") {
        notify([element](XMPPStreamDelegate& d, XMPPStream& s) {
            d.xmppStreamDidReceivePresence(s, element);
        });
    } else if (name == "iq") {
        flushReceived();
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
        auto snapshot = delegates.current();
        std::vector<std::pair<std::shared_ptr<XMPPStreamDelegate>, platform::dispatch::QueuePtr>>
            live;
        for (const auto& entry : *snapshot) {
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
    auto reply = XMPPIQAnswer(*iq, "error");
    auto error = XMPPElement::make("error");
    error->setAttribute("type", "cancel");
    error->addChild(XMPPElement::make("service-unavailable", kStanzasNs));
    reply->addChild(error);
    writeRaw(reply->toString());
}

namespace {

void connectStream(const std::shared_ptr<XMPPStream::Impl>& stream, XMPPStream::Duration timeout) {
    Loop::shared().post([impl = stream, timeout] {
        Loop::shared().attach(impl);
        impl->startConnect(timeout);
    });
}

void disconnectStreamAfterSending(const std::shared_ptr<XMPPStream::Impl>& stream) {
    Loop::shared().post([impl = stream] {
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

void sendStreamElement(const std::shared_ptr<XMPPStream::Impl>& stream, XMPPElementPtr element) {
    Clock::time_point deadline;
    size_t limit;
    {
        std::lock_guard lock(stream->settingsMutex);
        deadline = Clock::now() + stream->reportLimit;
        limit = stream->stanzaLimit;
    }
    // The element's text is made on the loop thread, which writes it and
    // frees it: the hand-off carries only the element, and no block of the
    // sender's heap is freed by the loop.
    Loop::shared().post([impl = stream, element = std::move(element), deadline, limit]() mutable {
        XMPPStream::Impl::Outgoing o;
        o.text = element->toString();
        o.name = element->name();
        o.id = element->attribute("id").value_or("");
        o.element = std::move(element);
        o.deadline = deadline;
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

void releaseStream(const std::shared_ptr<XMPPStream::Impl>& stream) {
    Loop::shared().post([impl = stream] {
        impl->released = true;
        if (impl->isLive()) {
            impl->requestedDisconnect = true;
            impl->disconnect();
        } else {
            impl->failOutgoing("the stream was released");
        }
    });
}

}  // namespace

extern "C" const XMPPEngine* corvex_xmpp_engine() {
    static const XMPPStreamEngine stream{connectStream, disconnectStreamAfterSending,
                                         sendStreamElement, releaseStream};
    static const XMPPEngine engine{&stream, xmpp_engine::parseElement, xmpp_engine::prepare};
    return &engine;
}
