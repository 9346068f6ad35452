/*
 * Turns outgoing messages into XMPP stanzas and incoming stanzas into messages, and ties each
 * stream report back to the message it concerns. Sending stores the message in sentElementMap_
 * under its identifier before the stanza goes out; a sent report, a failure report or the timed
 * sweep then takes it out again and notifies the delegates. Received stanzas share one path: the
 * codec reads them, missing values are filled in, and the message is delivered. Sending runs on
 * the caller's thread, the callbacks and the sweep on the channel queue, so the map they share is
 * locked.
 */
#include "channels/xmpp/CVXXMPPMessageChannel.h"

#include <algorithm>
#include <vector>

#include "channels/xmpp/CVXXMPPNamespaces.h"
#include "core/CVXGuid.h"

std::shared_ptr<CVXXMPPMessageChannel> CVXXMPPMessageChannel::create(
    std::shared_ptr<XMPPStream> stream, std::shared_ptr<CVXXMPPMessageConverter> converter) {
    auto channel =
        std::make_shared<CVXXMPPMessageChannel>(Token{}, std::move(stream), std::move(converter));
    // Registration waits until make_shared has returned, because addDelegate is given a shared
    // pointer and none exists while the constructor runs.
    if (channel->stream_) {
        channel->stream_->addDelegate(channel, channel->channelQueue());
    }
    return channel;
}

std::shared_ptr<CVXXMPPMessageChannel> CVXXMPPMessageChannel::create(
    std::shared_ptr<XMPPStream> stream) {
    return create(std::move(stream), CVXXMPPMessageConverter::defaultConverter());
}

CVXXMPPMessageChannel::CVXXMPPMessageChannel(Token, std::shared_ptr<XMPPStream> stream,
                                             std::shared_ptr<CVXXMPPMessageConverter> converter) {
    // Both are kept or neither, so code that has tested stream_ may use converter_ without a test
    // of its own.
    if (stream && converter) {
        stream_ = std::move(stream);
        converter_ = std::move(converter);
    }
}

CVXXMPPMessageChannel::~CVXXMPPMessageChannel() {
    if (stream_) {
        stream_->removeDelegate(this);
    }
}

std::shared_ptr<CVXMessageChannel> CVXXMPPMessageChannel::self() {
    return shared_from_this();
}

void CVXXMPPMessageChannel::sendMessage(const CVXMessagePtr& message) {
    if (!message || message->peer().empty() || !stream_) {
        return;
    }
    message->setTime(CVXValue::currentDate());
    if (message->identifier().empty()) {
        message->setIdentifier(CVXGuid::guid());
    }
    auto element = converter_->toElement(message);
    if (!element) {
        throw XMPPElementConverterException("message convert to element fault");
    }
    // The id lets a bounce from the server name the message; the element
    // stays for peers that read it.
    element->setAttribute("id", message->identifier());
    // takeSent looks the message up by this child, not by the id attribute; without it no report
    // would match and the message would count as failed after the limit.
    auto identifier = XMPPElement::make("identifier");
    identifier->setText(message->identifier());
    element->addChild(identifier);

    // Written from the caller's thread: a hop to the channel queue would only
    // pass the element on to the stream's own thread. The stream reports
    // every element within its own limit, below this one; should a report
    // still never come, the message must not wait for ever.
    {
        // The entry must exist before sendElement, as the report may reach the channel queue
        // before that call returns. The lock ends with this block, so the stream is called without
        // it.
        std::lock_guard lock(awaitingMutex_);
        sentElementMap_[message->identifier()] =
            Awaiting{message, platform::dispatch::clock()->now() + kReportLimit, ++nextSequence_};
        p_sweepAfter(kReportLimit);
    }
    stream_->sendElement(element);
}

// One timer for all the messages awaiting their reports, not one each.
void CVXXMPPMessageChannel::p_sweepAfter(platform::dispatch::Duration delay) {
    // A timer already running is enough, since the sweep arms the next one itself. With messages
    // sent at 0 s and 30 s, the timer fires at 60 s, fails the first and is set again for 30 s,
    // ending the second at 90 s.
    if (sweepScheduled_) {
        return;
    }
    sweepScheduled_ = true;
    std::weak_ptr<CVXXMPPMessageChannel> weak =
        std::static_pointer_cast<CVXXMPPMessageChannel>(shared_from_this());
    channelQueue()->after(delay, [weak] {
        if (auto self = weak.lock()) {
            self->p_failUnreported();
        }
    });
}

void CVXXMPPMessageChannel::p_failUnreported() {
    auto now = platform::dispatch::clock()->now();
    auto earliest = platform::dispatch::SteadyTime::max();
    std::vector<Awaiting> lost;
    {
        std::lock_guard lock(awaitingMutex_);
        // Cleared before p_sweepAfter is called below, which would otherwise return at once and
        // leave the remaining messages without a timer.
        sweepScheduled_ = false;
        for (auto it = sentElementMap_.begin(); it != sentElementMap_.end();) {
            if (it->second.deadline <= now) {
                lost.push_back(std::move(it->second));
                it = sentElementMap_.erase(it);
            } else {
                earliest = std::min(earliest, it->second.deadline);
                ++it;
            }
        }
        // Only with an entry left does earliest hold a real deadline. If that is 0.2 s away, the
        // sweep still waits 1 s, so a failure can be reported slightly after its limit.
        if (!sentElementMap_.empty()) {
            // Not sooner than a second from now: a map of many messages is
            // looked through once per second at most.
            p_sweepAfter(std::max<platform::dispatch::Duration>(earliest - now, kSweepSpacing));
        }
    }
    // Reported in the order they were sent.
    std::sort(lost.begin(), lost.end(),
              [](const Awaiting& a, const Awaiting& b) { return a.sequence < b.sequence; });
    // Runs after the lock is released: a delegate that sends again from within its failure
    // callback needs the same mutex, which is not recursive.
    for (const auto& awaiting : lost) {
        notifyFailed(self(), awaiting.message, "no report from the stream");
    }
}

void CVXXMPPMessageChannel::xmppStreamDidReceiveMessage(XMPPStream&, XMPPElementPtr element) {
    p_handleReceivedElement(element);
}

void CVXXMPPMessageChannel::xmppStreamDidReceiveMessageHeld(XMPPStream&, XMPPElementPtr element,
                                                            const XMPPHandledHold& hold) {
    p_handleReceivedElement(element, hold);
}

void CVXXMPPMessageChannel::xmppStreamDidReceivePresence(XMPPStream&, XMPPElementPtr element) {
    p_handleReceivedElement(element);
}

bool CVXXMPPMessageChannel::xmppStreamDidReceiveIQ(XMPPStream&, XMPPElementPtr element) {
    return p_handleReceivedElement(element);
}

void CVXXMPPMessageChannel::xmppStreamDidSendMessage(XMPPStream&, XMPPElementPtr element) {
    p_handleSentElement(element);
}

void CVXXMPPMessageChannel::xmppStreamDidSendPresence(XMPPStream&, XMPPElementPtr element) {
    p_handleSentElement(element);
}

void CVXXMPPMessageChannel::xmppStreamDidFailToSendMessage(XMPPStream&, XMPPElementPtr element,
                                                           const std::string& error) {
    p_handleFailElement(element, error);
}

void CVXXMPPMessageChannel::xmppStreamDidFailToSendPresence(XMPPStream&, XMPPElementPtr element,
                                                            const std::string& error) {
    p_handleFailElement(element, error);
}

void CVXXMPPMessageChannel::xmppStreamDidReceiveError(XMPPStream&, XMPPElementPtr error) {
    if (!CVX_ASSERT_ON_QUEUE(channelQueueTag()) || !error ||
        !error->firstChild("conflict", kCVXNamespaceStreams)) {
        return;
    }
    deliver(CVXNotificationMessage::notificationForType(CVXMakeFourCC("lcft")));
}

void CVXXMPPMessageChannel::xmppStreamDidAuthenticate(XMPPStream&) {
    if (!CVX_ASSERT_ON_QUEUE(channelQueueTag())) {
        return;
    }
    // The count is tested before it grows: the first login sees 0 and stays silent, the next sees
    // 1 and sends srcn. After a requested disconnect the count starts from 0 again.
    if (authenticationCount_++ >= 1) {
        deliver(CVXNotificationMessage::notificationForType(CVXMakeFourCC("srcn")));
    }
}

void CVXXMPPMessageChannel::xmppStreamDidDisconnect(XMPPStream&, const std::string& error) {
    // An empty error means the system asked for the disconnection (a logout):
    // the next authentication is a new login, not a reconnection.
    if (CVX_ASSERT_ON_QUEUE(channelQueueTag()) && error.empty()) {
        authenticationCount_ = 0;
    }
}

bool CVXXMPPMessageChannel::isTrustedRosterPush(const XMPPElement& iq) const {
    auto from = iq.attribute("from");
    if (!from) {
        return true;
    }
    auto sender = XMPPJID::parse(*from);
    auto own = stream_->myJID();
    // A sender with a resource is refused even when it is the own account, and so is any sender
    // while the own address is unknown.
    return sender && own && sender->isBare() && sender->bare() == own->bare();
}

bool CVXXMPPMessageChannel::p_handleReceivedElement(const XMPPElementPtr& element,
                                                    const CVXHandledHold& hold) {
    if (!CVX_ASSERT_ON_QUEUE(channelQueueTag()) || !element || !converter_) {
        return false;
    }
    auto message = converter_->fromElement(element);
    if (!message) {
        return false;
    }
    auto notice = std::dynamic_pointer_cast<CVXNotificationMessage>(message);
    if (notice && notice->notificationType() == CVXMakeFourCC("rchg")) {
        // A refused push is neither answered nor delivered; an accepted one is answered with a
        // result before the delegates hear of it.
        if (!isTrustedRosterPush(*element)) {
            return false;
        }
        stream_->sendElement(XMPPIQAnswer(*element, "result"));
    }
    if (!message->peer().empty()) {
        message->setPeer(p_bareSender(message->peer()));
    }
    if (!message->time()) {
        message->setTime(CVXValue::currentDate());
    }
    if (message->identifier().empty()) {
        message->setIdentifier(CVXGuid::guid());
    }
    deliver(message, hold);
    return true;
}

std::string CVXXMPPMessageChannel::p_bareSender(const std::string& from) {
    // Preparing an address (its three string profiles) costs more than the
    // rest of a message's decoding.
    if (auto known = preparedSenders_.find(from); known != preparedSenders_.end()) {
        return known->second;
    }
    auto jid = XMPPJID::parse(from);
    if (!jid) {
        return from;
    }
    if (from.size() > kLongestPreparedSender) {
        return jid->bareString();  // too long to keep: the cache stays small
    }
    // The whole cache goes at once: with 256 senders kept, the next new one empties it and becomes
    // the sole entry. An address dropped this way is simply prepared again.
    if (preparedSenders_.size() >= kPreparedSendersKept) {
        preparedSenders_.clear();
    }
    return preparedSenders_.emplace(from, jid->bareString()).first->second;
}

CVXMessagePtr CVXXMPPMessageChannel::takeSent(const XMPPElement& element) {
    auto identifier = element.childText("identifier");
    if (!identifier) {
        return nullptr;
    }
    // Lookup and removal share one lock, so an entry is handed out once; a report that comes after
    // the sweep has failed the message finds nothing.
    std::lock_guard lock(awaitingMutex_);
    auto it = sentElementMap_.find(*identifier);
    if (it == sentElementMap_.end()) {
        return nullptr;
    }
    auto message = it->second.message;
    sentElementMap_.erase(it);
    return message;
}

void CVXXMPPMessageChannel::p_handleSentElement(const XMPPElementPtr& element) {
    if (!CVX_ASSERT_ON_QUEUE(channelQueueTag()) || !element) {
        return;
    }
    // A stanza without a matching entry, such as one this channel did not send, is passed over
    // silently.
    if (auto message = takeSent(*element)) {
        notifySent(self(), message);
    }
}

void CVXXMPPMessageChannel::p_handleFailElement(const XMPPElementPtr& element,
                                                const std::string& error) {
    if (!CVX_ASSERT_ON_QUEUE(channelQueueTag()) || !element) {
        return;
    }
    if (auto message = takeSent(*element)) {
        notifyFailed(self(), message, error);
    }
}

void CVXXMPPMessageChannel::deliver(const CVXMessagePtr& message, const CVXHandledHold& hold) {
    notifyReceived(self(), message, hold);
}
