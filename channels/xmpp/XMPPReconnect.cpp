/*
 * Decides from the stream's callbacks whether and when to connect again. Authentication arms it; a
 * disconnection with an error while armed schedules a delayed reconnect(), and if that fails too,
 * the next disconnection schedules another. Callers enter the serial queue with sync and
 * activate() registers the delegate with the same queue, so the state needs no lock.
 */
#include "channels/xmpp/XMPPReconnect.h"

#include <algorithm>

namespace {
constexpr const char* kStreamsNs = "urn:ietf:params:xml:ns:xmpp-streams";
}

std::shared_ptr<XMPPReconnect> XMPPReconnect::create() {
    return std::make_shared<XMPPReconnect>(Token{});
}

XMPPReconnect::XMPPReconnect(Token)
    : queue_(platform::dispatch::Queue::createSerial("queue.xmpp.reconnect")) {}

bool XMPPReconnect::autoReconnect() const {
    bool on = false;
    queue_->sync([&] { on = autoReconnect_; });
    return on;
}

void XMPPReconnect::setAutoReconnect(bool on) {
    queue_->sync([&] {
        autoReconnect_ = on;
        ++generation_;
    });
}

void XMPPReconnect::setReconnectDelay(Duration initial, Duration maximum) {
    queue_->sync([&] {
        initialDelay_ = initial;
        // A maximum below the initial delay is raised to it: 5 s and 2 s give a cap of 5 s, so
        // doubling never shortens the wait.
        maxDelay_ = std::max(initial, maximum);
        nextDelay_ = initial;
    });
}

void XMPPReconnect::setConnectTimeout(Duration timeout) {
    queue_->sync([&] { connectTimeout_ = timeout; });
}

void XMPPReconnect::activate(const std::shared_ptr<XMPPStream>& stream) {
    if (!stream) {
        return;
    }
    queue_->sync([&] {
        if (stream_) {
            stream_->removeDelegate(this);
        }
        stream_ = stream;
        // A stream that is already connected reported its authentication before this delegate was
        // added, so the state is read here; otherwise its next loss would be ignored.
        armed_ = stream->isConnected();
        nextDelay_ = initialDelay_;
        ++generation_;
    });
    stream->addDelegate(shared_from_this(), queue_);
}

void XMPPReconnect::deactivate() {
    queue_->sync([&] {
        if (stream_) {
            stream_->removeDelegate(this);
        }
        // A callback queued before the removal may still run; without a stream it schedules
        // nothing.
        stream_.reset();
        armed_ = false;
        ++generation_;
    });
}

void XMPPReconnect::xmppStreamDidAuthenticate(XMPPStream&) {
    armed_ = true;
    nextDelay_ = initialDelay_;
    ++generation_;
}

void XMPPReconnect::xmppStreamDidNotAuthenticate(XMPPStream&, XMPPElementPtr) {
    // Retrying a refused password only risks locking the account.
    armed_ = false;
    ++generation_;
}

void XMPPReconnect::xmppStreamDidReceiveError(XMPPStream&, XMPPElementPtr error) {
    if (error && error->firstChild("conflict", kStreamsNs)) {
        // The stream reports the error before the disconnection, so the latter already finds this
        // disarmed.
        armed_ = false;
        ++generation_;
    }
}

void XMPPReconnect::xmppStreamDidDisconnect(XMPPStream&, const std::string& error) {
    if (error.empty()) {
        armed_ = false;  // asked for
        ++generation_;
        return;
    }
    if (armed_ && autoReconnect_ && stream_) {
        scheduleAttempt();
    }
}

void XMPPReconnect::scheduleAttempt() {
    Duration delay = nextDelay_;
    // With the defaults the waits are 2, 4, 8, 16, 32 and then 60 s, until an authentication
    // starts them again at 2 s.
    nextDelay_ = std::min(nextDelay_ * 2, maxDelay_);
    uint64_t generation = ++generation_;
    // A weak pointer, so that a waiting attempt does not keep this object alive.
    std::weak_ptr<XMPPReconnect> weak = weak_from_this();
    queue_->after(delay, [weak, generation] {
        auto self = weak.lock();
        // The generation also catches changes the flags cannot show, such as a switch off and on
        // again during the wait.
        if (!self || self->generation_ != generation || !self->armed_ || !self->autoReconnect_ ||
            !self->stream_) {
            return;
        }
        // False when a connection is already under way: its outcome decides what comes next.
        (void)self->stream_->reconnect(self->connectTimeout_);
    });
}
