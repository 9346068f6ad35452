// The XMPP transport of the request channel: turns a request into a presence
// or IQ stanza with the request codec, sends it on the client stream, matches
// the IQ reply by id within the IQ time limit and turns it into a response.
// Tracking and the stream's IQ callbacks run on the serial queue
// "cvx.queue.requestchannel.xmpp". It sees the stream and the codec only
// through the narrow interfaces below, which the stream and the stanza codec
// implement. Thread-safe; made with create(), owned by the infrastructure.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "channels/request/CVXRequestChannel.h"
#include "core/CVXDispatch.h"

// The little the channel reads and writes of a stanza.
class CVXXMPPRequestElement {
public:
    virtual ~CVXXMPPRequestElement() = default;
    virtual std::string name() const = 0;  // "iq", "presence", ...
    // Empty when absent.
    virtual std::string attributeForName(std::string_view name) const = 0;
    virtual void addAttribute(std::string_view name, std::string value) = 0;
};
using CVXXMPPRequestElementPtr = std::shared_ptr<CVXXMPPRequestElement>;

// Receives the stream's IQs on the queue it was added with; true when taken.
class CVXXMPPRequestIQDelegate {
public:
    virtual ~CVXXMPPRequestIQDelegate() = default;
    virtual bool didReceiveIQ(const CVXXMPPRequestElementPtr& iq) = 0;
};

// What the channel uses of the client stream.
class CVXXMPPRequestStream {
public:
    virtual ~CVXXMPPRequestStream() = default;
    virtual std::string generateUUID() = 0;
    virtual void sendElement(const CVXXMPPRequestElementPtr& element) = 0;
    // Delegates are held weakly and called asynchronously on their queue.
    virtual void addIQDelegate(std::weak_ptr<CVXXMPPRequestIQDelegate> delegate,
                               CVXQueue queue) = 0;
    virtual void removeIQDelegate(const CVXXMPPRequestIQDelegate* delegate) = 0;
};

// What the channel uses of the stanza codec.
class CVXXMPPRequestCodec {
public:
    virtual ~CVXXMPPRequestCodec() = default;
    // The stanza of a request; null when the codec has none.
    virtual CVXXMPPRequestElementPtr toElement(const CVXRequestPtr& request) = 0;
    // The response a reply stands for; null when the codec does not read it.
    virtual CVXResponsePtr fromElement(const CVXXMPPRequestElementPtr& reply,
                                       const CVXRequestPtr& request) = 0;
};

class CVXXMPPRequestChannel : public CVXFilterableRequestChannel,
                              public CVXXMPPRequestIQDelegate,
                              public std::enable_shared_from_this<CVXXMPPRequestChannel> {
public:
    static std::shared_ptr<CVXXMPPRequestChannel> create(
        std::shared_ptr<CVXXMPPRequestStream> stream, std::shared_ptr<CVXXMPPRequestCodec> codec);
    ~CVXXMPPRequestChannel() override;

    // Codes 1 to 16, 32 to 35 and 37.
    bool acceptRequestTypeCode(uint64_t typeCode) override;
    // A presence succeeds once sent; an IQ waits for its reply (IQ limit) and
    // the whole send for at most the transport limit. Refused on the channel
    // queue, where the reply would have to run.
    CVXResponsePtr sendRequest(const CVXRequestPtr& request) override;
    // A presence's block runs at once on the caller's thread; an IQ's on the
    // channel queue, with the reply's response or a failure at the IQ limit.
    void postRequest(const CVXRequestPtr& request, ResultBlock result) override;

    // Stream callback, on the channel queue: takes result and error IQs that a
    // request is waiting for; leaves every other IQ to other delegates.
    bool didReceiveIQ(const CVXXMPPRequestElementPtr& iq) override;

    const CVXQueue& channelQueue() const { return channelQueue_; }
    CVXXMPPRequestChannel(std::shared_ptr<CVXXMPPRequestStream> stream,
                          std::shared_ptr<CVXXMPPRequestCodec> codec);

private:
    using ReplyBlock = std::function<void(CVXXMPPRequestElementPtr)>;
    // On the channel queue: the block runs once, with the reply or with null
    // when the IQ limit passes first.
    void trackIQ(const std::string& id, ReplyBlock block);
    void expire(const std::string& id, uint64_t token);
    // Sends the request's IQ; the block gets its response (failure on time-out).
    void sendIQ(const CVXRequestPtr& request, const CVXXMPPRequestElementPtr& iq,
                std::function<void(CVXResponsePtr)> done);
    CVXResponsePtr responseForReply(const CVXXMPPRequestElementPtr& reply,
                                    const CVXRequestPtr& request) const;

    std::shared_ptr<CVXXMPPRequestStream> stream_;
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
