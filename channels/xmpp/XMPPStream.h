#pragma once

// The XMPP client stream: one connection to the server over libstrophe.
// Every libstrophe call of the process runs on one loop thread that this unit
// owns, asleep until a socket, a timer of the stream or handed-over work wakes
// it; the public methods may be called from any thread and hand their work
// to it. Delegates are called on their own queues, in registration order,
// with elements the stream hands over and no longer touches.
// Where the server offers stream management, it keeps what it sends until we
// say it is handled, and hands on what we never did (to the account's next
// session) when the session ends: the stream counts a presence or an IQ
// handled once it has read it, a message once every hold on it has gone (each
// delegate's call holds it while it runs).

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "channels/xmpp/XMPPElement.h"
#include "channels/xmpp/XMPPJID.h"
#include "platform/dispatch/Queue.h"

class XMPPStream;

// Kept by whoever has yet to finish with a received message (a store that
// saves it later): the server hears that the message is handled, and stops
// keeping it for the account, only once every copy has gone. Empty when the
// server keeps nothing for us.
using XMPPHandledHold = std::shared_ptr<const void>;

// What a stream tells its delegates. Every method has an empty default.
class XMPPStreamDelegate {
public:
    virtual ~XMPPStreamDelegate() = default;

    // The connection is up. The stream authenticates while it connects, so
    // didAuthenticate follows at once (or didNotAuthenticate instead of both).
    virtual void xmppStreamDidConnect(XMPPStream&) {}
    virtual void xmppStreamDidAuthenticate(XMPPStream&) {}
    // The server refused the credentials; `error` is its failure element when it sent one.
    virtual void xmppStreamDidNotAuthenticate(XMPPStream&, XMPPElementPtr /*error*/) {}
    virtual void xmppStreamConnectDidTimeout(XMPPStream&) {}
    // The connection closed; `error` is empty after a requested disconnect.
    virtual void xmppStreamDidDisconnect(XMPPStream&, const std::string& /*error*/) {}
    // A stream error from the server (e.g. "conflict" when the account logs in elsewhere).
    virtual void xmppStreamDidReceiveError(XMPPStream&, XMPPElementPtr /*error*/) {}

    // A delegate that overrides none of the message callbacks (received, sent,
    // failed to send) answers false, and the stream spares it a hand-over to
    // its queue for every chat message.
    virtual bool wantsMessages() const { return true; }
    virtual void xmppStreamDidReceiveMessage(XMPPStream&, XMPPElementPtr) {}
    // A received message with its hold: a delegate that keeps the message
    // beyond this call keeps a copy of the hold until the message is safe.
    // By default the message goes to xmppStreamDidReceiveMessage and the hold
    // ends when the call returns.
    virtual void xmppStreamDidReceiveMessageHeld(XMPPStream& stream, XMPPElementPtr message,
                                                 const XMPPHandledHold& /*hold*/) {
        xmppStreamDidReceiveMessage(stream, std::move(message));
    }
    virtual void xmppStreamDidReceivePresence(XMPPStream&, XMPPElementPtr) {}
    // Answers whether this delegate handled the IQ. A "get" or "set" that no
    // delegate handled is answered "service-unavailable" by the stream.
    virtual bool xmppStreamDidReceiveIQ(XMPPStream&, XMPPElementPtr) { return false; }

    // Each element handed to sendElement ends in exactly one report: sent
    // (the server has taken it: it answered a request written after it) or
    // failed with a reason. Messages the server had not taken when the
    // connection was lost, and those handed over until the next
    // authentication, are written then; what the server has not taken within
    // the send report limit fails. A message the server sends back as an
    // error before taking it fails, and so does one on which the server
    // closed the stream twice.
    virtual void xmppStreamDidSendMessage(XMPPStream&, XMPPElementPtr) {}
    virtual void xmppStreamDidSendPresence(XMPPStream&, XMPPElementPtr) {}
    virtual void xmppStreamDidSendIQ(XMPPStream&, XMPPElementPtr) {}
    virtual void xmppStreamDidFailToSendMessage(XMPPStream&, XMPPElementPtr,
                                                const std::string& /*error*/) {}
    virtual void xmppStreamDidFailToSendPresence(XMPPStream&, XMPPElementPtr,
                                                 const std::string& /*error*/) {}
    virtual void xmppStreamDidFailToSendIQ(XMPPStream&, XMPPElementPtr,
                                           const std::string& /*error*/) {}
};

class XMPPStream : public std::enable_shared_from_this<XMPPStream> {
    struct Token {};

public:
    using Duration = std::chrono::milliseconds;
    static constexpr Duration kDefaultKeepAliveInterval = std::chrono::seconds(30);
    static constexpr Duration kDefaultSendReportLimit = std::chrono::seconds(50);
    // The largest stanza the ship's server takes (prosody's default); the
    // server closes the stream on a larger one.
    static constexpr size_t kDefaultStanzaSizeLimit = 256 * 1024;

    static std::shared_ptr<XMPPStream> create();
    explicit XMPPStream(Token);
    ~XMPPStream();
    XMPPStream(const XMPPStream&) = delete;
    XMPPStream& operator=(const XMPPStream&) = delete;

    // Settings, read when a connection starts.
    std::optional<XMPPJID> myJID() const;
    void setMyJID(std::optional<XMPPJID> jid);
    std::string hostName() const;
    void setHostName(std::string host);  // empty: the domain of the own address
    uint16_t hostPort() const;
    void setHostPort(uint16_t port);  // 0: the standard port (or what DNS says)
    // PEM file of the certificate authorities the server's certificate must
    // chain to; empty: the system's trust store. Unverified servers are refused.
    void setCAFile(std::string path);
    Duration keepAliveInterval() const;
    void setKeepAliveInterval(Duration interval);  // whitespace ping; 0 turns it off
    // How long an element handed over may wait for the server to take it
    // (across reconnections) before it is reported failed; read when handed over.
    Duration sendReportLimit() const;
    void setSendReportLimit(Duration limit);
    // The largest element, in bytes, the server takes; a larger one handed
    // over fails at once and is never written.
    size_t stanzaSizeLimit() const;
    void setStanzaSizeLimit(size_t bytes);

    // Delegates are held weakly; each is called on its own queue.
    void addDelegate(const std::shared_ptr<XMPPStreamDelegate>& delegate,
                     platform::dispatch::QueuePtr queue);
    void removeDelegate(const XMPPStreamDelegate* delegate);

    // Connects and authenticates with the strongest mechanism the server
    // offers, over TLS only. False (and nothing starts) without an own
    // address or while a connection is up or under way. The password stays
    // in memory for reconnect().
    [[nodiscard]] bool connect(std::string password, Duration timeout);
    // Connects again with the kept password (after a disconnection).
    [[nodiscard]] bool reconnect(Duration timeout);
    // Closes the connection once the server has taken what was handed over
    // before (or a few seconds have passed); what it has not taken fails.
    void disconnectAfterSending();

    bool isConnected() const;
    bool isAuthenticated() const { return isConnected(); }

    // Hands an element over for sending; the caller no longer changes it.
    void sendElement(XMPPElementPtr element);
    // A new unique stanza id.
    static std::string generateUUID();

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};
