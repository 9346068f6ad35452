#pragma once

// Reconnects an XMPP client stream, with growing delays, after a connection
// that had authenticated drops without anybody asking for it. Never after a
// requested disconnect, a "conflict" stream error (the account logged in
// elsewhere) or a refused password. Its state lives on its own serial queue.

#include <chrono>
#include <memory>

#include "channels/xmpp/XMPPStream.h"
#include "platform/dispatch/Queue.h"

class XMPPReconnect : public XMPPStreamDelegate,
                      public std::enable_shared_from_this<XMPPReconnect> {
public:
    using Duration = std::chrono::milliseconds;

    static std::shared_ptr<XMPPReconnect> create();

    bool autoReconnect() const;
    void setAutoReconnect(bool on);
    // The first delay; each failed attempt doubles it, up to the maximum.
    void setReconnectDelay(Duration initial, Duration maximum);
    void setConnectTimeout(Duration timeout);

    // Starts watching the stream (held strongly until deactivate()).
    void activate(const std::shared_ptr<XMPPStream>& stream);
    void deactivate();

    bool wantsMessages() const override { return false; }
    void xmppStreamDidAuthenticate(XMPPStream&) override;
    void xmppStreamDidNotAuthenticate(XMPPStream&, XMPPElementPtr) override;
    void xmppStreamDidReceiveError(XMPPStream&, XMPPElementPtr error) override;
    void xmppStreamDidDisconnect(XMPPStream&, const std::string& error) override;

    struct Token {};
    explicit XMPPReconnect(Token);

private:
    void scheduleAttempt();

    platform::dispatch::QueuePtr queue_;
    // queue_ only
    std::shared_ptr<XMPPStream> stream_;
    bool autoReconnect_ = true;
    bool armed_ = false;  // a connection authenticated since the last intended stop
    Duration initialDelay_ = std::chrono::seconds(2);
    Duration maxDelay_ = std::chrono::seconds(60);
    Duration nextDelay_ = std::chrono::seconds(2);
    Duration connectTimeout_ = std::chrono::seconds(10);
    uint64_t generation_ = 0;  // invalidates attempts scheduled before a change
};
