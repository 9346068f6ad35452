// The message channel over the XMPP client stream: encodes sent messages with
// the message codec (on the caller's thread), writes them and reports them
// sent or failed by the "identifier" child they carry; decodes every received
// stanza the codec reads into a message for the delegates. The stanza goes to
// the stream from the caller's thread too; decoding and the reports run on
// this channel's queue, and the messages awaiting their report are kept under
// a lock of their own. Made with create(); holds the stream and the codec strongly.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

#include "channels/request/CVXMessageChannel.h"
#include "channels/xmpp/CVXXMPPStanzaCodec.h"
#include "channels/xmpp/XMPPStream.h"
#include "platform/dispatch/Clock.h"

class CVXXMPPMessageChannel : public CVXAbstractMessageChannel, public XMPPStreamDelegate {
    struct Token {};

public:
    // How long a message may wait for the stream's report before it counts
    // as failed. The stream reports sooner (its send report limit): a message
    // is sent once the server has taken it, failed when it has not in time.
    static constexpr std::chrono::seconds kReportLimit{60};
    static_assert(XMPPStream::kDefaultSendReportLimit < kReportLimit);

    // Without a stream or a codec the channel is bare: it sends nothing.
    static std::shared_ptr<CVXXMPPMessageChannel> create(
        std::shared_ptr<XMPPStream> stream, std::shared_ptr<CVXXMPPMessageConverter> converter);
    // With the shared message codec.
    static std::shared_ptr<CVXXMPPMessageChannel> create(std::shared_ptr<XMPPStream> stream);
    CVXXMPPMessageChannel(Token, std::shared_ptr<XMPPStream> stream,
                          std::shared_ptr<CVXXMPPMessageConverter> converter);
    ~CVXXMPPMessageChannel() override;

    // Stamps the message with the current time (and a new identifier when it
    // has none) and hands its stanza to the stream. A message without peer is
    // ignored. Throws XMPPElementConverterException, on the caller's thread
    // and before anything is queued, when the codec cannot encode it.
    void sendMessage(const CVXMessagePtr& message) override;

    // Stream callbacks, on the channel queue.
    void xmppStreamDidReceiveMessage(XMPPStream&, XMPPElementPtr element) override;
    // The message goes to the delegates with the stream's hold on it.
    void xmppStreamDidReceiveMessageHeld(XMPPStream&, XMPPElementPtr element,
                                         const XMPPHandledHold& hold) override;
    void xmppStreamDidReceivePresence(XMPPStream&, XMPPElementPtr element) override;
    bool xmppStreamDidReceiveIQ(XMPPStream&, XMPPElementPtr element) override;
    void xmppStreamDidSendMessage(XMPPStream&, XMPPElementPtr element) override;
    void xmppStreamDidSendPresence(XMPPStream&, XMPPElementPtr element) override;
    void xmppStreamDidFailToSendMessage(XMPPStream&, XMPPElementPtr element,
                                        const std::string& error) override;
    void xmppStreamDidFailToSendPresence(XMPPStream&, XMPPElementPtr element,
                                         const std::string& error) override;
    void xmppStreamDidReceiveError(XMPPStream&, XMPPElementPtr error) override;
    void xmppStreamDidAuthenticate(XMPPStream&) override;
    void xmppStreamDidDisconnect(XMPPStream&, const std::string& error) override;

private:
    bool p_handleReceivedElement(const XMPPElementPtr& element, const CVXHandledHold& hold = {});
    void p_handleSentElement(const XMPPElementPtr& element);
    void p_handleFailElement(const XMPPElementPtr& element, const std::string& error);
    // Takes the message awaiting a report for this stanza out of the map.
    CVXMessagePtr takeSent(const XMPPElement& element);
    // A roster push is believed only from the own account (or without "from").
    bool isTrustedRosterPush(const XMPPElement& iq) const;
    void deliver(const CVXMessagePtr& message, const CVXHandledHold& hold = {});
    std::shared_ptr<CVXMessageChannel> self();
    // The bare address of a sender as it came, or itself when it does not
    // read as an address. Channel queue only.
    std::string p_bareSender(const std::string& from);

    std::shared_ptr<XMPPStream> stream_;
    std::shared_ptr<CVXXMPPMessageConverter> converter_;
    // Fails the messages whose report limit has passed.
    void p_failUnreported();
    // Under awaitingMutex_.
    void p_sweepAfter(platform::dispatch::Duration delay);
    static constexpr std::chrono::seconds kSweepSpacing{1};
    struct Awaiting {
        CVXMessagePtr message;
        platform::dispatch::SteadyTime deadline;
        uint64_t sequence;
    };
    // Filled on the sender's thread, emptied by the reports on the channel queue.
    std::mutex awaitingMutex_;
    std::map<std::string, Awaiting> sentElementMap_;  // under awaitingMutex_
    uint64_t nextSequence_ = 0;                       // under awaitingMutex_
    bool sweepScheduled_ = false;                     // under awaitingMutex_
    // Authentications since creation or the last requested disconnect: the
    // second and later ones follow automatic reconnections. Channel queue only.
    int authenticationCount_ = 0;
    // Senders' addresses already prepared: a conversation's stanzas all come
    // from the same few. Emptied when full. Channel queue only.
    static constexpr size_t kPreparedSendersKept = 256;
    static constexpr size_t kLongestPreparedSender = 3071;
    std::unordered_map<std::string, std::string> preparedSenders_;
};
