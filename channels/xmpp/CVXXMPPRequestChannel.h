// The XMPP transport of the request channel: turns a request into a presence
// or IQ stanza with the request codec, sends it on the client stream, matches
// the IQ reply by id within the IQ time limit and turns it into a response.
// Tracking and the stream's IQ callbacks run on the serial queue
// "cvx.queue.requestchannel.xmpp". Thread-safe; made with create(), owned by
// the infrastructure; it holds the stream and the codec strongly.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "channels/request/CVXRequestChannel.h"
#include "channels/xmpp/CVXXMPPRequestCodec.h"
#include "channels/xmpp/XMPPElement.h"
#include "channels/xmpp/XMPPStream.h"
#include "core/CVXDispatch.h"

class CVXXMPPRequestChannel : public CVXFilterableRequestChannel,
                              public XMPPStreamDelegate,
                              public std::enable_shared_from_this<CVXXMPPRequestChannel> {
    struct Token {};

public:
    // Without a stream or a codec the channel carries nothing.
    static std::shared_ptr<CVXXMPPRequestChannel> create(
        std::shared_ptr<XMPPStream> stream, std::shared_ptr<CVXXMPPRequestCodec> codec);
    // With the stanza codec's request and response converters.
    static std::shared_ptr<CVXXMPPRequestChannel> create(std::shared_ptr<XMPPStream> stream);
    CVXXMPPRequestChannel(Token, std::shared_ptr<XMPPStream> stream,
                          std::shared_ptr<CVXXMPPRequestCodec> codec);
    ~CVXXMPPRequestChannel() override;

    // Codes 1 to 16, 32 to 35 and 37.
    bool acceptRequestTypeCode(uint64_t typeCode) override;
    // A presence succeeds once handed to the stream; an IQ waits for its
    // reply (IQ limit) and the whole send for at most the transport limit.
    // Refused on the channel queue, where the reply would have to run.
    CVXResponsePtr sendRequest(const CVXRequestPtr& request) override;
    // A presence's block runs at once on the caller's thread; an IQ's on the
    // channel queue, with the reply's response or a failure at the IQ limit.
    void postRequest(const CVXRequestPtr& request, ResultBlock result) override;

    // Stream callback, on the channel queue: takes result and error IQs that a
    // request is waiting for; leaves every other IQ to other delegates.
    bool wantsMessages() const override { return false; }
    bool xmppStreamDidReceiveIQ(XMPPStream& stream, XMPPElementPtr iq) override;
    // An IQ the stream could not write, or lost with its connection, gets no
    // reply: its request fails now rather than at the IQ limit.
    void xmppStreamDidFailToSendIQ(XMPPStream& stream, XMPPElementPtr iq,
                                   const std::string& error) override;

    const CVXQueue& channelQueue() const { return channelQueue_; }

private:
    using ReplyBlock = std::function<void(XMPPElementPtr)>;
    // On the channel queue: the block runs once, with the reply or with null
    // when the IQ limit passes first.
    void trackIQ(const std::string& id, ReplyBlock block);
    void expire(const std::string& id, uint64_t token);
    // Sends the request's IQ; the block gets its response (failure on time-out).
    void sendIQ(const CVXRequestPtr& request, const XMPPElementPtr& iq,
                std::function<void(CVXResponsePtr)> done);
    CVXResponsePtr responseForReply(const XMPPElementPtr& reply,
                                    const CVXRequestPtr& request) const;

    std::shared_ptr<XMPPStream> stream_;
    std::shared_ptr<CVXXMPPRequestCodec> codec_;
    const void* channelQueueTag_ = &channelQueueTag_;
    CVXQueue channelQueue_;

    struct Pending {
        ReplyBlock block;
        uint64_t token;
    };
    std::map<std::string, Pending> pending_;  // channel queue only
    uint64_t nextToken_ = 0;                  // channel queue only
};
