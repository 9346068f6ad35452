/*
 * Keeps a stream's settings and delegate list in a shared state object and passes connection work,
 * together with that object, to the engine's function table. Settings are read and written under
 * one mutex, while the phase is an atomic that admits one connection attempt at a time. A JID must
 * be set before connecting, or the attempt is refused. Results come back through delegate
 * callbacks on the delegates' queues, including the failures raised here when no engine can be
 * had.
 */
#include "channels/xmpp/XMPPStreamImpl.h"

#include <cstdio>
#include <mutex>
#include <random>

#include "channels/xmpp/XMPPEngine.h"

// XMPPStream's own methods: its settings and delegates live in the program;
// the connection, its loop and every library call are the XMPP engine's
// (XMPPStreamLoop.cpp), loaded by the first connection.

namespace {

using Phase = XMPPStream::Impl::Phase;

}  // namespace

std::shared_ptr<XMPPStream> XMPPStream::create() {
    auto stream = std::make_shared<XMPPStream>(Token{});
    // Both back links are weak, so the state does not keep its stream alive. They are set here
    // because the constructor has no shared pointer to the stream yet; without the owner link,
    // notifyNow() would return before reaching a delegate.
    stream->impl_->owner = stream;
    stream->impl_->handledBook->stream = stream->impl_;
    return stream;
}

XMPPStream::XMPPStream(Token) : impl_(std::make_shared<Impl>()) {}

XMPPStream::~XMPPStream() {
    // A stream that never reached the engine has nothing to close or report.
    if (const XMPPEngine* engine = loadedXMPPEngine()) {
        engine->stream->release(impl_);
    }
}

std::optional<XMPPJID> XMPPStream::myJID() const {
    std::lock_guard lock(impl_->settingsMutex);
    return impl_->jid;
}

void XMPPStream::setMyJID(std::optional<XMPPJID> jid) {
    std::lock_guard lock(impl_->settingsMutex);
    impl_->jid = std::move(jid);
}

std::string XMPPStream::hostName() const {
    std::lock_guard lock(impl_->settingsMutex);
    return impl_->host;
}

void XMPPStream::setHostName(std::string host) {
    std::lock_guard lock(impl_->settingsMutex);
    impl_->host = std::move(host);
}

uint16_t XMPPStream::hostPort() const {
    std::lock_guard lock(impl_->settingsMutex);
    return impl_->port;
}

void XMPPStream::setHostPort(uint16_t port) {
    std::lock_guard lock(impl_->settingsMutex);
    impl_->port = port;
}

void XMPPStream::setCAFile(std::string path) {
    std::lock_guard lock(impl_->settingsMutex);
    impl_->caFile = std::move(path);
}

XMPPStream::Duration XMPPStream::keepAliveInterval() const {
    std::lock_guard lock(impl_->settingsMutex);
    return impl_->keepAlive;
}

void XMPPStream::setKeepAliveInterval(Duration interval) {
    // tick() turns the keep-alive off for an interval of zero or less.
    std::lock_guard lock(impl_->settingsMutex);
    impl_->keepAlive = interval;
}

XMPPStream::Duration XMPPStream::sendReportLimit() const {
    std::lock_guard lock(impl_->settingsMutex);
    return impl_->reportLimit;
}

void XMPPStream::setSendReportLimit(Duration limit) {
    std::lock_guard lock(impl_->settingsMutex);
    impl_->reportLimit = limit;
}

size_t XMPPStream::stanzaSizeLimit() const {
    std::lock_guard lock(impl_->settingsMutex);
    return impl_->stanzaLimit;
}

void XMPPStream::setStanzaSizeLimit(size_t bytes) {
    std::lock_guard lock(impl_->settingsMutex);
    impl_->stanzaLimit = bytes;
}

void XMPPStream::addDelegate(const std::shared_ptr<XMPPStreamDelegate>& delegate,
                             platform::dispatch::QueuePtr queue) {
    if (!delegate || !queue) {
        return;
    }
    impl_->delegates.change([&](auto& list) {
        // The raw address is stored beside the weak pointer so that removeDelegate() can match an
        // entry even after its delegate has expired. Adding a delegate twice makes two entries,
        // each of them called.
        list.push_back({delegate, delegate.get(), std::move(queue)});
    });
}

void XMPPStream::removeDelegate(const XMPPStreamDelegate* delegate) {
    impl_->delegates.change([&](auto& list) {
        // Drops every entry for this delegate; a callback already queued for it still runs, since
        // the queued block owns a reference.
        std::erase_if(list, [&](const Impl::DelegateEntry& e) { return e.raw == delegate; });
    });
}

bool XMPPStream::connect(std::string password, Duration timeout) {
    {
        std::lock_guard lock(impl_->settingsMutex);
        if (!impl_->jid) {
            return false;
        }
        impl_->password = std::move(password);
    }
    return reconnect(timeout);
}

bool XMPPStream::reconnect(Duration timeout) {
    {
        std::lock_guard lock(impl_->settingsMutex);
        if (!impl_->jid) {
            return false;
        }
    }
    Phase expected = Phase::Idle;
    // Only the caller that moves the phase out of Idle goes on, so a second call during an
    // attempt, a connection or a disconnect returns false.
    if (!impl_->phase.compare_exchange_strong(expected, Phase::Connecting)) {
        return false;
    }
    const XMPPEngine* engine = xmppEngine();
    if (!engine) {
        // Back to Idle before the delegates hear of it, so one that reconnects from its callback
        // is not refused.
        impl_->phase = Phase::Idle;
        std::string error = "could not start the connection: the XMPP engine is not there";
        impl_->notify(
            [error](XMPPStreamDelegate& d, XMPPStream& s) { d.xmppStreamDidDisconnect(s, error); });
        // True means the attempt was accepted; its failure arrives through the delegate callback.
        return true;
    }
    engine->stream->connect(impl_, timeout);
    return true;
}

void XMPPStream::disconnectAfterSending() {
    // Without the engine no connection was ever made.
    if (const XMPPEngine* engine = loadedXMPPEngine()) {
        engine->stream->disconnectAfterSending(impl_);
    }
}

bool XMPPStream::isConnected() const {
    return impl_->phase == Phase::Connected;
}

void XMPPStream::sendElement(XMPPElementPtr element) {
    if (!element) {
        return;
    }
    if (const XMPPEngine* engine = xmppEngine()) {
        engine->stream->sendElement(impl_, std::move(element));
        return;
    }
    Impl::Outgoing o;
    // The name must be read before the element is moved away on the next line. reportFailed()
    // picks the callback by it, and a name other than message, presence or iq reaches no delegate.
    o.name = element->name();
    o.element = std::move(element);
    impl_->reportFailed(o, "not connected");
}

std::string XMPPStream::generateUUID() {
    static std::mutex mutex;
    static std::mt19937_64 engine = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }();
    uint64_t hi, lo;
    {
        // Static initialisation is thread-safe by itself, but each draw changes the generator's
        // state.
        std::lock_guard lock(mutex);
        hi = engine();
        lo = engine();
    }
    // Sets the version digit to 4: a third group of a7c3 becomes 47c3.
    hi = (hi & ~0xF000ULL) | 0x4000ULL;
    // Sets the top two bits to binary 10, so the fourth group starts with 8, 9, a or b: f123
    // becomes b123.
    lo = (lo & ~(3ULL << 62)) | (2ULL << 62);
    // 32 hex digits, 4 hyphens and the terminating null.
    char buf[37];
    std::snprintf(buf, sizeof buf, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(hi >> 32),
                  static_cast<unsigned>((hi >> 16) & 0xFFFF), static_cast<unsigned>(hi & 0xFFFF),
                  static_cast<unsigned>(lo >> 48),
                  static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFULL));
    return buf;
}
