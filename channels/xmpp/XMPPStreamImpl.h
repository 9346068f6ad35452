#pragma once

// The state of one XMPP stream, shared by the stream's public side (in the
// program, XMPPStreamImpl.cpp) and its connection loop over libstrophe (in
// the XMPP engine module, XMPPStreamLoop.cpp; XMPPEngine.h). The library's
// header is read for its types only: the program makes no library call;
// every method below that makes one runs on the loop thread, in the module.

#include <strophe.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "channels/xmpp/XMPPStream.h"
#include "platform/dispatch/IdleRun.h"
#include "platform/dispatch/SpinWindow.h"
#include "platform/foundation/SharedList.h"

// Loop-thread state lives here; the fields marked "loop" are touched only on
// the loop thread, the others under their mutex or atomically.
struct XMPPStream::Impl : std::enable_shared_from_this<XMPPStream::Impl> {
    using Clock = std::chrono::steady_clock;
    enum class Phase { Idle, Connecting, Connected, Disconnecting };

    static constexpr const char* kPingNs = "urn:xmpp:ping";
    // The ids of our acknowledgement requests; a reply with one is ours to read.
    static constexpr std::string_view kAckIdPrefix = "cvx-ack-";
    // How long an element written waits before we ask the server whether it has
    // taken it. Asking at once would put the server's work on the answer in the
    // way of whatever it routes next (it writes after reading all that came in);
    // a moment later one request covers a whole burst.
    static constexpr auto kAcknowledgementDelay = std::chrono::milliseconds(20);
    // How long after a request is written (ours or a delegate's) or handed to
    // the delegates that answer it the process's idle threads keep spinning for
    // the reply instead of sleeping: a local server answers well within it.
    static constexpr auto kReplyDue = std::chrono::milliseconds(1);

    static bool isRequest(const XMPPElement& element) {
        if (element.name() != "iq") {
            return false;
        }
        auto type = element.attribute("type");
        return type && (*type == "get" || *type == "set");
    }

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

    // A stanza's notice only takes the current list.
    platform::foundation::SharedList<DelegateEntry> delegates;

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

    // Stream management of what the server sends us (loop). Every stanza
    // received gets the next sequence number, never reused across
    // connections; the session's count is the distance from its base. The
    // server hears how far the stanzas are handled (all of them up to that
    // one) when it asks, and no sooner than that is true: an answer that ran
    // ahead of a message's store would let the server forget a message a
    // killed process never stored.
    static constexpr const char* kSmNs = "urn:xmpp:sm:3";
    bool smOffered = false;     // by the server's last stream features
    bool smEnabled = false;     // the server counts what it sends on this connection
    bool smAsked = false;       // it asked, and waits for an answer
    Clock::time_point askedAt;  // when it asked
    // How long the server's question waits for its answer. It comes with
    // nearly every stanza the server sends while nothing is unanswered, and
    // an answer at once puts the answer (and the server's work on it) in
    // front of the next message each way, with a wake-up of the loop for the
    // hold's end: a moment later one answer covers what was handled
    // meanwhile, and the server does not ask again until it has heard.
    static constexpr auto kAnswerDelay = std::chrono::milliseconds(20);
    uint64_t inboundSequence = 0;  // the last given to a received stanza
    uint64_t inboundBase = 0;      // the last before this session's first counted stanza
    uint64_t inboundHandled = 0;   // every stanza up to this one is handled
    uint64_t inboundAnswered = 0;  // what the server last heard
    std::deque<bool> inboundDone;  // handled, for the sequences after inboundHandled
    // Where the holds of received messages, ending on the delegates'
    // threads, leave their sequence numbers for the loop.
    // The loop collects the book in its next turn; a hold's end wakes it only
    // while it waits for what is handled (the server asked, or the stream
    // drains before it closes): otherwise every message received would wake
    // the loop once more for nothing to do.
    struct HandledBook {
        std::mutex mutex;
        std::vector<uint64_t> handled;  // under mutex
        bool loopWaits = false;         // under mutex
        std::atomic<bool> filled{false};
        std::weak_ptr<Impl> stream;
    };
    std::shared_ptr<HandledBook> handledBook = std::make_shared<HandledBook>();
    bool loopWaitsSet = false;  // what the book was last told (loop)

    // Counts a received stanza; answers its sequence number.
    uint64_t countInbound(bool handled) {
        inboundDone.push_back(handled);
        uint64_t sequence = ++inboundSequence;
        advanceHandled();
        return sequence;
    }
    void markHandled(uint64_t sequence) {
        // Those of an earlier connection count for nothing now.
        if (sequence <= inboundHandled || sequence - inboundHandled > inboundDone.size()) {
            return;
        }
        inboundDone[sequence - inboundHandled - 1] = true;
        advanceHandled();
    }
    void advanceHandled() {
        while (!inboundDone.empty() && inboundDone.front()) {
            inboundDone.pop_front();
            ++inboundHandled;
        }
    }
    // A new count: what came before belongs to no session of the server's.
    void restartInboundCount() {
        inboundDone.clear();
        inboundBase = inboundHandled = inboundAnswered = inboundSequence;
        smAsked = false;
    }
    // The answer the server waits for, once its delay is over and there is
    // something new to tell or nothing is waiting.
    void answerIfAsked(Clock::time_point now) {
        if (answerDue(now) && (inboundHandled > inboundAnswered || inboundDone.empty())) {
            answerHandled();
        }
    }
    bool answerDue(Clock::time_point now) const { return smAsked && now >= askedAt + kAnswerDelay; }
    // When the loop must look at the question again.
    Clock::time_point answerWake(Clock::time_point now) const {
        return smEnabled && smAsked && !answerDue(now) ? askedAt + kAnswerDelay
                                                       : Clock::time_point::max();
    }
    void answerHandled() {
        // The count is sent modulo 2^32.
        auto h = static_cast<uint32_t>(inboundHandled - inboundBase);
        writeRaw("<a xmlns='" + std::string(kSmNs) + "' h='" + std::to_string(h) + "'/>");
        inboundAnswered = inboundHandled;
        smAsked = false;
    }
    // What the holds that ended meanwhile left in the book, taken in.
    void takeHandledBook() {
        if (!handledBook->filled.load(std::memory_order_acquire)) {
            return;
        }
        std::vector<uint64_t> handled;
        {
            std::lock_guard lock(handledBook->mutex);
            handled.swap(handledBook->handled);
            handledBook->filled.store(false, std::memory_order_relaxed);
        }
        for (uint64_t sequence : handled) {
            markHandled(sequence);
        }
    }
    // The book taken in, and the server answered if it waits.
    void collectHandled(Clock::time_point now) {
        takeHandledBook();
        if (smEnabled && isLive()) {
            answerIfAsked(now);
        }
    }
    // Tells the book whether a hold's end must wake the loop (loop): once
    // the server's question is due, or while the stream drains. Holds that
    // ended before it was told are taken in at once; answers whether there
    // were any, so that the loop looks at the stream again.
    bool updateLoopWaits(Clock::time_point now) {
        const bool waits = smEnabled && (answerDue(now) || drainThenDisconnect);
        if (waits == loopWaitsSet) {
            return false;
        }
        loopWaitsSet = waits;
        bool filled;
        {
            std::lock_guard lock(handledBook->mutex);
            handledBook->loopWaits = waits;
            filled = !handledBook->handled.empty();
        }
        if (waits && filled) {
            collectHandled(now);
            return true;
        }
        return false;
    }
    // A hold on the received message of this sequence number (in the engine).
    XMPPHandledHold holdInbound(uint64_t sequence);

    // Received elements handed to the delegates, kept until they are done
    // with them, so that the loop thread, which made them, also frees them:
    // freed on the delegates' threads, each of their blocks of memory goes
    // back under a lock that this thread's next allocations wait for.
    std::deque<XMPPElementPtr> delivered;
    static constexpr size_t kDeliveredKept = 64;
    static constexpr auto kDeliveredCheck = std::chrono::milliseconds(2);
    // One look kDeliveredCheck after a delivery, and none after it: an
    // element a delegate keeps (a recorder, a cache) would otherwise wake the
    // loop every kDeliveredCheck for as long as it is kept, for nothing to
    // free. What is still kept then goes in a later turn of the loop.
    bool deliveredLookDue = false;

    void keepDelivered(XMPPElementPtr element) {
        if (delivered.size() >= kDeliveredKept) {
            delivered.pop_front();  // its delegates are slow: whoever is last frees it
        }
        delivered.push_back(std::move(element));
        deliveredLookDue = true;
    }
    // Frees those the delegates are done with, in the order they came;
    // answers when to look again.
    Clock::time_point releaseDelivered(Clock::time_point now) {
        while (!delivered.empty() && delivered.front().use_count() == 1) {
            delivered.pop_front();
        }
        if (delivered.empty() || !deliveredLookDue) {
            return Clock::time_point::max();
        }
        deliveredLookDue = false;
        return now + kDeliveredCheck;
    }

    // Messages received in this turn of the loop, not yet handed to the
    // delegates: one read of a burst brings dozens, and they go over as one
    // block per delegate instead of a block (and a thread's wake-up) each.
    // Each with its hold, empty where the server keeps nothing.
    struct Received {
        XMPPElementPtr element;
        XMPPHandledHold hold;
    };
    std::vector<Received> received;

    // Hands the messages received so far to the delegates that take
    // messages, in their order. The holds end with the last delegate's block.
    void flushReceived() {
        if (received.empty()) {
            return;
        }
        auto messages = std::make_shared<const std::vector<Received>>(std::move(received));
        received.clear();
        notifyNow(
            [messages](XMPPStreamDelegate& d, XMPPStream& s) {
                for (const auto& m : *messages) {
                    d.xmppStreamDidReceiveMessageHeld(s, m.element, m.hold);
                }
            },
            true, messages->size() <= kInlineDelivery);
    }

    // `messages`: a message callback, for the delegates that want them.
    // Whatever comes after a received message reaches the delegates after it:
    // messages waiting for the end of the turn go first.
    template <class F>
    void notify(F f, bool messages = false) {
        flushReceived();
        notifyNow(std::move(f), messages);
    }

    // A few messages go to a delegate whose queue is idle on this thread,
    // holding the queue as its worker would: waking a worker for them costs
    // more than the delegate's work, and a reply the delegate writes is then
    // taken up in this turn instead of waking the loop again. A burst still
    // goes through the queue, so the loop keeps reading while it is handled.
    static constexpr size_t kInlineDelivery = 4;

    template <class F>
    void notifyNow(F f, bool messages, bool inlineWhenIdle = false) {
        auto stream = owner.lock();
        if (!stream) {
            return;
        }
        auto snapshot = delegates.current();
        for (const auto& entry : *snapshot) {
            auto d = entry.delegate.lock();
            if (!d || (messages && !d->wantsMessages())) {
                continue;
            }
            auto call = [d = std::move(d), stream, f] { f(*d, *stream); };
            // Offered by reference: a queue that is busy costs no copy of it.
            if (inlineWhenIdle && platform::dispatch::runIfIdle(*entry.queue, std::ref(call))) {
                continue;
            }
            entry.queue->async(std::move(call));
        }
    }

    // The elements one acknowledgement covers, reported in their order with
    // one block per delegate: an answer to a burst covers thousands. A batch
    // of messages only goes to the delegates that take messages.
    void reportSent(std::vector<XMPPElementPtr> sent) {
        if (sent.empty()) {
            return;
        }
        bool onlyMessages = std::all_of(sent.begin(), sent.end(), [](const XMPPElementPtr& e) {
            return e->name() == "message";
        });
        auto elements = std::make_shared<const std::vector<XMPPElementPtr>>(std::move(sent));
        notify(
            [elements](XMPPStreamDelegate& d, XMPPStream& s) {
                const bool messages = d.wantsMessages();
                for (const auto& e : *elements) {
                    const std::string& name = e->name();
                    if (name == "message" && messages) {
                        d.xmppStreamDidSendMessage(s, e);
                    } else if (name == "presence") {
                        d.xmppStreamDidSendPresence(s, e);
                    } else if (name == "iq") {
                        d.xmppStreamDidSendIQ(s, e);
                    }
                }
            },
            onlyMessages);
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
            takeHandledBook();
            // What was handled meanwhile is not handed on to the next session.
            if (smEnabled && inboundHandled > inboundAnswered) {
                answerHandled();
            }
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
        std::vector<XMPPElementPtr> sent;
        while (!outgoing.empty() && outgoing.front().sequence != 0 &&
               outgoing.front().sequence <= covers) {
            sent.push_back(std::move(outgoing.front().element));
            outgoing.pop_front();
        }
        reportSent(std::move(sent));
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
            // Received messages still being stored are waited for too, so
            // that the server hears of them before the stream closes.
            bool drained = outgoing.empty() && xmpp_conn_send_queue_len(conn) == 0 &&
                           (!smEnabled || inboundDone.empty());
            if (drained || now >= drainDeadline) {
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
    void handleStanza(XMPPElementPtr element, XMPPHandledHold hold);
    void handleStreamManagement(std::string_view name);
    void answerUnhandledIQ(const XMPPElementPtr& iq);
    void startConnect(Duration timeout);
    void resendAfterReconnect();
    void connectionEnded(int error, xmpp_stream_error_t* streamError);
    bool takeBounce(const XMPPElement& message);
};

// The engine's side of a stream. Each call hands its work to the engine's
// loop thread and returns at once.
struct XMPPStreamEngine {
    // Connects the stream (its phase already set to connecting).
    void (*connect)(const std::shared_ptr<XMPPStream::Impl>& stream, XMPPStream::Duration timeout);
    void (*disconnectAfterSending)(const std::shared_ptr<XMPPStream::Impl>& stream);
    void (*sendElement)(const std::shared_ptr<XMPPStream::Impl>& stream, XMPPElementPtr element);
    // The stream's owner is gone: it closes, and what it had not sent fails.
    void (*release)(const std::shared_ptr<XMPPStream::Impl>& stream);
};
