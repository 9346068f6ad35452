/*
 * Sends requests as XMPP stanzas and matches each IQ reply to its request by a generated id.
 * sendIQ stores a callback in pending_ and then writes the stanza; the reply, a send failure, the
 * time limit or the destructor takes the callback out and runs it. Presences await no reply and
 * are answered as soon as the stream has been given them. pending_ has no lock: apart from the
 * destructor, it is used on the channel queue. sendRequest blocks its caller until the response or
 * a limit, while postRequest returns at once.
 */
#include "channels/xmpp/CVXXMPPRequestChannel.h"

#include "channels/request/CVXResponseSlot.h"

#include <chrono>
#include <mutex>

#include "channels/xmpp/CVXXMPPStanzaCodec.h"
#include "core/CVXSemaphore.h"
#include "platform/foundation/Bundle.h"

std::shared_ptr<CVXXMPPRequestChannel> CVXXMPPRequestChannel::create(
    std::shared_ptr<XMPPStream> stream, std::shared_ptr<CVXXMPPRequestCodec> codec) {
    auto channel =
        std::make_shared<CVXXMPPRequestChannel>(Token{}, std::move(stream), std::move(codec));
    if (channel->stream_) {
        channel->stream_->addDelegate(channel, channel->channelQueue_);
    }
    return channel;
}

std::shared_ptr<CVXXMPPRequestChannel> CVXXMPPRequestChannel::create(
    std::shared_ptr<XMPPStream> stream) {
    return create(std::move(stream), std::make_shared<CVXXMPPStanzaRequestCodec>());
}

CVXXMPPRequestChannel::CVXXMPPRequestChannel(Token, std::shared_ptr<XMPPStream> stream,
                                             std::shared_ptr<CVXXMPPRequestCodec> codec)
    : stream_(std::move(stream)), codec_(std::move(codec)) {
    if (stream_) {
        channelQueue_ = CVXCreateTaggedQueue("cvx.queue.requestchannel.xmpp", channelQueueTag_);
    }
}

CVXXMPPRequestChannel::~CVXXMPPRequestChannel() {
    if (stream_) {
        stream_->removeDelegate(this);
    }
    // Every waiting request ends now, as a failure: nothing else would end it.
    // No queued block holds the channel any more, so the map is ours alone.
    auto pending = std::move(pending_);
    // The blocks made by sendIQ hold the channel weakly and can no longer lock it here, so their
    // callers receive noResponse.
    for (auto& [id, entry] : pending) {
        entry.block(nullptr);
    }
}

bool CVXXMPPRequestChannel::acceptRequestTypeCode(uint64_t typeCode) {
    CVXRequestRoute route = CVXRequestRouteForTypeCode(typeCode);
    return route == CVXRequestRoute::XMPPPresence || route == CVXRequestRoute::XMPPIQ;
}

void CVXXMPPRequestChannel::trackIQ(const std::string& id, ReplyBlock block) {
    // The token marks this entry: should the id be entered again, the timer of the earlier entry
    // finds another token and leaves the new one alone.
    uint64_t token = ++nextToken_;
    pending_[id] = Pending{std::move(block), token};
    auto limit = std::chrono::duration<double>(CVXRequestTimeLimits::current().iqReplySeconds);
    std::weak_ptr<CVXXMPPRequestChannel> weak = weak_from_this();
    channelQueue_->after(std::chrono::duration_cast<platform::dispatch::Duration>(limit),
                         [weak, id, token] {
                             if (auto self = weak.lock()) {
                                 self->expire(id, token);
                             }
                         });
}

void CVXXMPPRequestChannel::expire(const std::string& id, uint64_t token) {
    auto it = pending_.find(id);
    if (it == pending_.end() || it->second.token != token) {
        return;
    }
    // Moved out and erased before it runs, so the block is called once and the map no longer holds
    // the entry when it does.
    ReplyBlock block = std::move(it->second.block);
    pending_.erase(it);
    block(nullptr);
}

bool CVXXMPPRequestChannel::xmppStreamDidReceiveIQ(XMPPStream&, XMPPElementPtr iq) {
    if (!CVX_ASSERT_ON_QUEUE(channelQueueTag_) || !iq) {
        return false;
    }
    std::string type = iq->attribute("type").value_or("");
    // An IQ of type get or set is a request from the other side, not a reply, and must not end a
    // waiting entry even if its id matches.
    if (type != "result" && type != "error") {
        return false;
    }
    auto it = pending_.find(iq->attribute("id").value_or(""));
    if (it == pending_.end()) {
        return false;
    }
    ReplyBlock block = std::move(it->second.block);
    pending_.erase(it);
    block(iq);
    return true;
}

void CVXXMPPRequestChannel::xmppStreamDidFailToSendIQ(XMPPStream&, XMPPElementPtr iq,
                                                      const std::string&) {
    if (!CVX_ASSERT_ON_QUEUE(channelQueueTag_) || !iq) {
        return;
    }
    auto it = pending_.find(iq->attribute("id").value_or(""));
    if (it == pending_.end()) {
        return;
    }
    ReplyBlock block = std::move(it->second.block);
    pending_.erase(it);
    block(nullptr);
}

CVXResponsePtr CVXXMPPRequestChannel::responseForReply(const XMPPElementPtr& reply,
                                                       const CVXRequestPtr& request) const {
    if (!reply) {
        return CVXResponse::noResponse();
    }
    // The codec has the first say; when it returns null the bare type decides, so a plain result
    // without content still counts as success.
    if (codec_) {
        if (auto response = codec_->fromElement(reply, request)) {
            return response;
        }
    }
    std::string type = reply->attribute("type").value_or("");
    if (type == "result") {
        return CVXResponse::response();
    }
    if (type == "error") {
        return CVXResponse::errorResponseWithInfo(
            platform::foundation::localizedString("ERROR_REQUEST_ERROR"));
    }
    return CVXResponse::noResponse();
}

void CVXXMPPRequestChannel::sendIQ(const CVXRequestPtr& request, const XMPPElementPtr& iq,
                                   std::function<void(CVXResponsePtr)> done) {
    std::string id = XMPPStream::generateUUID();
    iq->setAttribute("id", id);
    auto self = shared_from_this();
    dispatchAsyncOnQueue(channelQueue_, channelQueueTag_, [self, request, iq, id, done] {
        std::weak_ptr<CVXXMPPRequestChannel> weak = self;
        // The callback sits in pending_, a member of the channel, so a strong pointer here would
        // form a cycle. Tracking comes before sendElement so that even an immediate reply finds
        // its entry.
        self->trackIQ(id, [weak, request, done](XMPPElementPtr reply) {
            auto channel = weak.lock();
            done(channel ? channel->responseForReply(reply, request) : CVXResponse::noResponse());
        });
        self->stream_->sendElement(iq);
    });
}

CVXResponsePtr CVXXMPPRequestChannel::sendRequest(const CVXRequestPtr& request) {
    if (!request || !stream_ || !codec_) {
        return CVXResponse::noResponse();
    }
    // Replies are handled on this queue, so waiting on it would hold back the very reply awaited
    // until the wait ran out.
    if (CVXIsOnQueue(channelQueueTag_)) {
        return CVXResponse::errorResponseWithInfo(
            platform::foundation::localizedString("ERROR_REQUEST_BLOCKING_ON_CHANNEL_QUEUE"));
    }
    auto element = codec_->toElement(request);
    if (!element || (element->name() != "iq" && element->name() != "presence")) {
        return CVXResponse::noResponse();
    }
    // Success here means only that the stanza was handed to the stream.
    if (element->name() == "presence") {
        stream_->sendElement(element);
        return CVXResponse::response();
    }
    auto slot = CVXResponseSlot::create();
    // The callback keeps its own hold on the slot, so a reply that comes after the wait has ended
    // still has a valid place to go.
    sendIQ(request, element, [slot](CVXResponsePtr response) { slot->fill(std::move(response)); });
    return slot->wait(CVXRequestTimeLimits::current().transportSeconds);
}

// Failures and presences call result on the caller's thread before this returns; the result of an
// IQ comes from the channel queue, or from the destructor if the channel goes first.
void CVXXMPPRequestChannel::postRequest(const CVXRequestPtr& request, ResultBlock result) {
    auto fail = [&result] {
        if (result) {
            result(CVXResponse::noResponse());
        }
    };
    if (!request || !stream_ || !codec_) {
        fail();
        return;
    }
    auto element = codec_->toElement(request);
    if (!element || (element->name() != "iq" && element->name() != "presence")) {
        fail();
        return;
    }
    if (element->name() == "presence") {
        stream_->sendElement(element);
        if (result) {
            result(CVXResponse::response());
        }
        return;
    }
    sendIQ(request, element, [result = std::move(result)](CVXResponsePtr response) {
        if (result) {
            result(std::move(response));
        }
    });
}
