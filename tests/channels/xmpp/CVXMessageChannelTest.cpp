/*
 * Tests the message channels at three depths: delegate and interceptor handling over an inner
 * channel that just records, the XMPP channel on a stream that never connects, and whole
 * conversations through a real prosody server. Notices arrive on dispatch queues, so a listener
 * collects them under a lock. A test then either waits for a number of them or drains the queues,
 * the channel's first and the listener's second, before it counts. The two XMPP fixtures put their
 * infrastructure into the shared channel context and take it out again at the end, so tests that
 * use it must not overlap.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "channels/request/CVXChannelContext.h"
#include "channels/request/CVXInterceptedMessageChannel.h"
#include "channels/xmpp/CVXXMPPMessageChannel.h"
#include "channels/xmpp/CVXXMPPNamespaces.h"
#include "channels/xmpp/CVXXMPPRequestChannel.h"
#include "tests/support/FakeInfrastructure.h"
#include "tests/support/ProsodyServer.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::waitUntil;

// Records what a channel tells it, with the queue each call ran on.
class Listener : public CVXMessageChannelDelegate {
public:
    // One notice as it was heard. The error is filled for failed messages and left empty for
    // received and sent ones.
    struct Event {
        std::string kind;
        std::shared_ptr<CVXMessageChannel> channel;
        CVXSharedMessagePtr message;
        std::string error;
        bool onOwnQueue;
    };
    platform::dispatch::QueuePtr queue = platform::dispatch::Queue::createSerial("test.listener");
    // The member's own address serves as the key and as the value marked on the queue, so two
    // listeners cannot mistake each other's queue for their own.
    const void* tag = &tag;
    Listener() { queue->setSpecific(tag, const_cast<void*>(tag)); }
    // Received kinds it takes; none given, every kind.
    std::vector<CVXFourCC> takes;
    // Governs received messages; sent and failed ones are ruled by wantsSendReports, so a listener
    // that takes one kind can still hear reports about others.
    bool wantsReceivedMessagesOfType(CVXFourCC type) const override {
        return takes.empty() || std::find(takes.begin(), takes.end(), type) != takes.end();
    }
    bool reports = true;  // whether it takes sent and failed messages
    bool wantsSendReports() const override { return reports; }

    void messageChannelDidRecevieMessage(const std::shared_ptr<CVXMessageChannel>& c,
                                         const CVXSharedMessagePtr& m) override {
        add({"received", c, m, "", CVXIsOnQueue(tag)});
    }
    void messageChannelDidSendMessage(const std::shared_ptr<CVXMessageChannel>& c,
                                      const CVXSharedMessagePtr& m) override {
        add({"sent", c, m, "", CVXIsOnQueue(tag)});
    }
    void messageChannelDidFailToSendMessage(const std::shared_ptr<CVXMessageChannel>& c,
                                            const CVXSharedMessagePtr& m,
                                            const std::string& e) override {
        add({"failed", c, m, e, CVXIsOnQueue(tag)});
    }
    // Returns a copy made under the lock, so a test can walk through the events while the queue is
    // still adding to them.
    std::vector<Event> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // Returns as soon as at least count events are there, or false when waitUntil gives up. It
    // does not show that no more will come; a test that needs an exact number drains the queues
    // afterwards and counts again.
    bool waitFor(size_t count) {
        return waitUntil([&] { return events().size() >= count; });
    }

private:
    // Runs on whichever queue the delegate was registered with, while the test thread reads, hence
    // the lock.
    void add(Event e) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(e));
    }
    std::mutex mutex_;
    std::vector<Event> events_;
};

// An inner channel that only records what it is asked to send.
class RecordingChannel : public CVXAbstractMessageChannel {
public:
    // Records on the calling thread without a lock; a test reads the list after sendMessage has
    // returned.
    void sendMessage(const CVXMessagePtr& message) override { sent.push_back(message); }
    // Plays the part of the transport: this and the two reporting methods go through the base
    // class's notify functions with this channel as the source, so delegates are served by the
    // same code as for a real channel.
    void deliver(const CVXMessagePtr& message) { notifyReceived(shared_from_this(), message); }
    void reportSent(const CVXMessagePtr& message) { notifySent(shared_from_this(), message); }
    void reportFailed(const CVXMessagePtr& message) {
        notifyFailed(shared_from_this(), message, "lost");
    }
    std::vector<CVXMessagePtr> sent;
};

// An interceptor that logs its name and the direction, then lets the message go on or stops it as
// it was told. With sendOnly it leaves receipts to the base class, like an interceptor that
// overrides sending alone. It keeps a reference to the test's log, which must outlive it.
class Stopper : public CVXMessageInterceptor {
public:
    Stopper(std::string name, bool stopSend, bool stopReceive, std::vector<std::string>& log,
            bool sendOnly = false)
        : name_(std::move(name)),
          stopSend_(stopSend),
          stopReceive_(stopReceive),
          sendOnly_(sendOnly),
          log_(log) {}
    void interceptSentMessage(const CVXMessagePtr&, bool& go) override {
        log_.push_back(name_ + ".send");
        go = !stopSend_;
    }
    void interceptRecivedMessage(const CVXSharedMessagePtr& m, bool& go) override {
        if (sendOnly_) {
            // Nothing is logged here, and the verdict is the base class's. The last case of the
            // table needs that verdict to be "go on": interceptor 0 is passed silently and
            // interceptor 1 still logs "1.receive".
            CVXMessageInterceptor::interceptRecivedMessage(m, go);
            return;
        }
        log_.push_back(name_ + ".receive");
        go = !stopReceive_;
    }

private:
    std::string name_;
    bool stopSend_, stopReceive_, sendOnly_;
    std::vector<std::string>& log_;
};

TEST(InterceptedMessageChannelTest, InterceptorsStopInOrderAndDelegatesHearTheInnerChannel) {
    auto inner = std::make_shared<RecordingChannel>();
    // All cases share this one channel and listener, so each has to clear what the one before it
    // left behind.
    auto channel = CVXInterceptedMessageChannel::create(inner);
    auto listener = std::make_shared<Listener>();
    channel->addDelegate(listener, listener->queue);
    std::vector<std::string>
        log;  // touched by sends here and receipts on the channel queue, never at once

    struct Case {
        std::vector<std::tuple<bool, bool, bool>>
            interceptors;  // stop send, stop receive, send only
        std::vector<std::string> sendLog;
        bool sent;
        std::vector<std::string> receiveLog;
        bool received;
    };
    // Interceptors are asked in the order of installation, and the first that says stop ends the
    // round. In the second case interceptor 0 stops sends: the log holds "0.send", interceptor 1
    // is not asked and the inner channel gets nothing, while a receipt still passes both. The
    // third case is the mirror of it.
    const std::vector<Case> cases = {
        {{}, {}, true, {}, true},
        {{{true, false, false}, {false, false, false}},
         {"0.send"},
         false,
         {"0.receive", "1.receive"},
         true},
        {{{false, true, false}, {false, false, false}},
         {"0.send", "1.send"},
         true,
         {"0.receive"},
         false},
        {{{false, false, true}, {false, true, false}},
         {"0.send", "1.send"},
         true,
         {"1.receive"},
         false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        channel->uninstallAllInterceptors();
        // Holds the interceptors for the length of the case, so the outcome does not depend on how
        // the channel keeps them.
        std::vector<std::shared_ptr<CVXMessageInterceptor>> installed;
        for (size_t k = 0; k < cases[i].interceptors.size(); ++k) {
            auto [s, r, only] = cases[i].interceptors[k];
            installed.push_back(std::make_shared<Stopper>(std::to_string(k), s, r, log, only));
            channel->installInterceptor(installed.back());
        }
        log.clear();
        inner->sent.clear();
        auto message = std::make_shared<CVXChatMessage>();
        channel->sendMessage(message);
        // Checked with no wait: interception and the hand-over to the inner channel have to be
        // finished when sendMessage returns.
        EXPECT_EQ(log, cases[i].sendLog);
        EXPECT_EQ(inner->sent.size(), cases[i].sent ? 1u : 0u);

        log.clear();
        // The listener's events pile up over the cases, so the check is on the growth: one more if
        // the message got through, none if it was stopped.
        size_t before = listener->events().size();
        inner->deliver(message);
        // An empty block run with sync on a serial queue returns once all that was queued earlier
        // is done. The channel's queue goes first because its work is what posts to the listener's
        // queue; the other way round, the notice could still be on its way when the events are
        // counted.
        channel->channelQueue()->sync([] {});
        listener->queue->sync([] {});
        EXPECT_EQ(log, cases[i].receiveLog);
        auto events = listener->events();
        ASSERT_EQ(events.size(), before + (cases[i].received ? 1 : 0));
        if (cases[i].received) {
            // A delegate of the intercepting channel is told the wrapped channel as the source,
            // not the wrapper, and is given the same message object that was delivered.
            EXPECT_EQ(events.back().channel, inner);
            EXPECT_EQ(events.back().message, message);
            EXPECT_TRUE(events.back().onOwnQueue);
        }
    }

    // What the wrapped channel reports on its queue is intercepted right
    // there, not after another hop.
    channel->uninstallAllInterceptors();
    channel->installInterceptor(std::make_shared<Stopper>("w", false, false, log));
    std::vector<std::string> seenInsideTheReport;
    // The log is copied inside the block that delivers. An interception posted for later would run
    // after this block and be missing from the copy.
    inner->channelQueue()->sync([&] {
        log.clear();
        inner->deliver(std::make_shared<CVXChatMessage>());
        seenInsideTheReport = log;
    });
    EXPECT_EQ(seenInsideTheReport, (std::vector<std::string>{"w.receive"}));

    // Installed twice runs twice; uninstalled once, it is gone.
    auto twice = std::make_shared<Stopper>("t", false, false, log);
    channel->uninstallAllInterceptors();
    channel->installInterceptor(twice);
    channel->installInterceptor(twice);
    log.clear();
    channel->sendMessage(std::make_shared<CVXChatMessage>());
    EXPECT_EQ(log, (std::vector<std::string>{"t.send", "t.send"}));
    channel->uninstallInterceptor(twice);
    log.clear();
    channel->sendMessage(std::make_shared<CVXChatMessage>());
    EXPECT_TRUE(log.empty());
}

// A received message reaches only the delegates that take its kind, the
// same object for each; what is reported sent or failed reaches every one
// that takes such reports.
TEST(MessageChannelDelegatesTest, NoticesReachOnlyTheDelegatesThatTakeThem) {
    auto channel = std::make_shared<RecordingChannel>();
    auto chats = std::make_shared<Listener>();
    // The four listeners cover the combinations: one takes chats, one takes a kind that is not
    // sent here, one takes everything, and one takes all receipts but no reports.
    chats->takes = {kCVXMessageTypeChat};
    auto none = std::make_shared<Listener>();
    none->takes = {kCVXMessageTypeBroadcast};
    auto all = std::make_shared<Listener>();
    auto noReports = std::make_shared<Listener>();
    noReports->reports = false;
    for (const auto& listener : {chats, none, all, noReports}) {
        channel->addDelegate(listener, listener->queue);
    }
    auto chat = std::make_shared<CVXChatMessage>();
    auto notice = CVXNotificationMessage::notificationForType(CVXMakeFourCC("rchg"));
    channel->deliver(chat);
    channel->deliver(notice);
    channel->reportSent(notice);
    channel->reportFailed(chat);
    // The listener that takes everything has to hear all four notices. Draining every queue after
    // that lets the others record theirs, including any they should not have been given.
    ASSERT_TRUE(all->waitFor(4));
    for (const auto& listener : {chats, none, all, noReports}) {
        listener->queue->sync([] {});
    }
    auto kinds = [](Listener& l) {
        std::vector<std::string> out;
        for (const auto& e : l.events()) {
            out.push_back(e.kind +
                          (e.message->type() == kCVXMessageTypeChat ? ":chat" : ":notice"));
        }
        return out;
    };
    // The filter on kinds does not touch reports: this listener takes just chats when received,
    // yet hears that the notification was sent. The received notification is the one of the four
    // it misses.
    EXPECT_EQ(kinds(*chats),
              (std::vector<std::string>{"received:chat", "sent:notice", "failed:chat"}));
    EXPECT_EQ(kinds(*none), (std::vector<std::string>{"sent:notice", "failed:chat"}));
    EXPECT_EQ(kinds(*all), (std::vector<std::string>{"received:chat", "received:notice",
                                                     "sent:notice", "failed:chat"}));
    EXPECT_EQ(kinds(*noReports), (std::vector<std::string>{"received:chat", "received:notice"}));
    // Compares pointers: both listeners share one message object, so a delegate must not count on
    // having a copy of its own.
    EXPECT_EQ(chats->events()[0].message, all->events()[0].message);
}

// A delegate heard on the channel's own queue that, on its first notice,
// takes itself off and puts another on: the notice under way still goes to
// those registered when it began, the next one to the new registrations.
// A delegate that is gone is passed over.
TEST(MessageChannelDelegatesTest, RegistrationsChangedDuringANoticeCountFromTheNext) {
    auto channel = std::make_shared<RecordingChannel>();
    // Changes the channel's registrations from within its own callback, the case in which a
    // channel walking its live list of delegates would go wrong.
    struct Switcher : Listener {
        std::shared_ptr<RecordingChannel> channel;
        std::shared_ptr<Listener> next;
        void messageChannelDidSendMessage(const std::shared_ptr<CVXMessageChannel>& c,
                                          const CVXSharedMessagePtr& m) override {
            // Recorded before the registrations change, so the first message counts as heard by
            // the switcher itself.
            Listener::messageChannelDidSendMessage(c, m);
            channel->removeDelegate(this);
            channel->addDelegate(next, next->queue);
        }
    };
    auto switcher = std::make_shared<Switcher>();
    switcher->channel = channel;
    switcher->next = std::make_shared<Listener>();
    auto gone = std::make_shared<Listener>();
    auto after = std::make_shared<Listener>();
    channel->addDelegate(gone, gone->queue);
    // Registered on the channel's own queue, so its callback can run in place, between the two
    // reports below. On a queue of its own the switch would race with the second report.
    channel->addDelegate(switcher, channel->channelQueue());
    channel->addDelegate(after, after->queue);
    // Drops the last reference this test holds while the registration stays in front of the
    // others, so the channel has to step over it to reach them.
    gone.reset();

    auto first = std::make_shared<CVXChatMessage>();
    auto second = std::make_shared<CVXChatMessage>();
    // Both reports are made in one block on the channel's queue. The second can see the new
    // registrations only if the switcher was called directly during the first; a callback posted
    // to the same queue would wait until the block ends.
    channel->channelQueue()->sync([&] {
        channel->reportSent(first);
        channel->reportSent(second);
    });
    ASSERT_TRUE(after->waitFor(2));
    ASSERT_TRUE(switcher->next->waitFor(1));
    switcher->next->queue->sync([] {});
    auto messages = [](Listener& l) {
        std::vector<CVXSharedMessagePtr> out;
        for (const auto& e : l.events()) {
            out.push_back(e.message);
        }
        return out;
    };
    // The first report goes to the switcher and to the one after it. The second goes to that one
    // and to the replacement, which must not be given the first in arrears.
    EXPECT_EQ(messages(*switcher), (std::vector<CVXSharedMessagePtr>{first}));
    EXPECT_EQ(messages(*switcher->next), (std::vector<CVXSharedMessagePtr>{second}));
    EXPECT_EQ(messages(*after), (std::vector<CVXSharedMessagePtr>{first, second}));
}

class DomainInfrastructure : public testsupport::FakeInfrastructure {
public:
    CVXValue environmentVariables() override {
        // Built anew at each call, so a domain set later, as the prosody tests do, shows in the
        // next call but not in values already read.
        return CVXValue::map({{"URL_XMPP_DOMAIN", domain},
                              {"URL_XMPP_GROUP_SERVICE", "group." + domain},
                              {"STR_CORVEX_PUBLIC", "news@" + domain}});
    }
    std::string domain = "ship.local";
};

// Keeps the IQs the unconnected stream reports as failed: the channel's answers.
class IQRecorder : public XMPPStreamDelegate {
public:
    void xmppStreamDidFailToSendIQ(XMPPStream&, XMPPElementPtr e, const std::string&) override {
        std::lock_guard lock(mutex_);
        iqs_.push_back(e);
    }
    // A copy under the lock, since failures are recorded on the queue this delegate was registered
    // with.
    std::vector<XMPPElementPtr> iqs() {
        std::lock_guard lock(mutex_);
        return iqs_;
    }

private:
    std::mutex mutex_;
    std::vector<XMPPElementPtr> iqs_;
};

// An XMPP channel on a stream that is never connected: every stanza it writes
// comes back as failed, and received stanzas are handed over as the stream
// does, on the channel's queue.
struct XMPPMessageChannelTest : ::testing::Test {
    std::shared_ptr<DomainInfrastructure> infrastructure = std::make_shared<DomainInfrastructure>();
    std::shared_ptr<XMPPStream> stream = XMPPStream::create();
    std::shared_ptr<IQRecorder> iqs = std::make_shared<IQRecorder>();
    std::shared_ptr<CVXXMPPMessageChannel> channel;
    std::shared_ptr<Listener> listener = std::make_shared<Listener>();

    XMPPMessageChannelTest() {
        // Put in place before the channel is created, so that what the channel reads from the
        // context, then or later, is the ship.local set-up.
        CVXChannelContext::current().setInfrastructure(infrastructure);
        stream->setMyJID(XMPPJID::parse("alice@ship.local/phone"));
        stream->addDelegate(iqs, platform::dispatch::Queue::createSerial("test.iqs"));
        channel = CVXXMPPMessageChannel::create(stream);
        channel->addDelegate(listener, listener->queue);
    }
    // The context outlives the fixture, so it is emptied here rather than left holding this test's
    // infrastructure for the next one.
    ~XMPPMessageChannelTest() override { CVXChannelContext::current().setInfrastructure({}); }

    // Parses the text and hands the element to the delegate method that fits its name. The result
    // has meaning for an iq alone, where it says whether the channel claimed it; for a message or
    // presence it stays false.
    bool receive(const std::string& text) {
        auto element = XMPPElement::parse(text).element;
        EXPECT_TRUE(element) << text;
        bool handled = false;
        // Runs to its end on the channel's queue before returning, so the stanza is handled, but
        // the notices for the listener may still be waiting on the listener's queue.
        channel->channelQueue()->sync([&] {
            if (element->name() == "iq") {
                handled = channel->xmppStreamDidReceiveIQ(*stream, element);
            } else if (element->name() == "presence") {
                channel->xmppStreamDidReceivePresence(*stream, element);
            } else {
                channel->xmppStreamDidReceiveMessage(*stream, element);
            }
        });
        return handled;
    }
    // Waits for work in the order it flows: first what the channel still has queued, then the
    // notices this has put on the listener's queue. Swapping the two could miss late notices.
    void settle() {
        channel->channelQueue()->sync([] {});
        listener->queue->sync([] {});
    }
};

// Leaves time and identifier unset, so a test can watch the channel fill them in.
std::shared_ptr<CVXChatMessage> textMessage(const std::string& peer, const std::string& body) {
    auto message = std::make_shared<CVXChatMessage>();
    message->setPeer(peer);
    auto text = std::make_shared<CVXTextContent>();
    text->setBody(body);
    message->setContent(text);
    return message;
}

TEST_F(XMPPMessageChannelTest, SentMessagesAreStampedAndReportedByTheirIdentifier) {
    auto old = textMessage("bob@ship.local", "hi");
    // A date long past: the check for a time above 1.0e9 seconds further down shows that sending
    // replaces the time, though it keeps an identifier that is already set.
    old->setTime(CVXValue::dateFromSeconds(1000));
    old->setIdentifier("KEEP-ME");
    auto fresh = textMessage("bob@ship.local", "again");
    channel->sendMessage(old);
    channel->sendMessage(fresh);
    // The stream is not connected, so each send comes back as a failure, matched to its message by
    // identifier.
    ASSERT_TRUE(listener->waitFor(2));
    settle();
    auto events = listener->events();
    ASSERT_EQ(events.size(), 2u);
    for (const auto& e : events) {
        EXPECT_EQ(e.kind, "failed");
        EXPECT_EQ(e.error, "not connected");
        EXPECT_EQ(e.channel, channel);
        EXPECT_TRUE(e.onOwnQueue);
    }
    EXPECT_EQ(events[0].message, old);  // the very object sent
    EXPECT_EQ(events[1].message, fresh);
    EXPECT_EQ(old->identifier(), "KEEP-ME");
    EXPECT_EQ(fresh->identifier().size(), 36u);
    EXPECT_EQ(fresh->identifier().find_first_of("abcdef"), std::string::npos);  // upper case
    EXPECT_GT(CVXValue::secondsFromDate(*old->time()), 1.0e9);

    // The stanza carries the identifier as its last child; a second report
    // for it finds nothing.
    auto stanza = XMPPElement::parse(
                      "<message type='chat' to='bob@ship.local'><body>hi</body>"
                      "<identifier>KEEP-ME</identifier></message>")
                      .element;
    // KEEP-ME has been reported as failed already and is no longer waiting, so this late success
    // must not give the listener a third event.
    channel->channelQueue()->sync([&] { channel->xmppStreamDidSendMessage(*stream, stanza); });
    settle();
    EXPECT_EQ(listener->events().size(), 2u);

    // Nothing to send, and nothing that encodes.
    channel->sendMessage(textMessage("", "no peer"));
    auto empty = textMessage("bob@ship.local", "");
    // A message without a peer is passed over quietly, but content that cannot be encoded throws
    // to the caller. The identifier is set before the encoding, so the message has one even though
    // it was not sent; neither attempt leads to a report.
    EXPECT_THROW(channel->sendMessage(empty), XMPPElementConverterException);
    EXPECT_FALSE(empty->identifier().empty());
    settle();
    EXPECT_EQ(listener->events().size(), 2u);
}

TEST_F(XMPPMessageChannelTest, AMessageTheStreamNeverReportsFailsAtItsOwnLimit) {
    // Stands in for the real clock and has to be there before the first message is sent, so that
    // sending times and limits are counted on the same clock.
    testsupport::ScopedVirtualClock clock;
    stream->removeDelegate(channel.get());  // its reports are lost
    // Two sent together, a third ten seconds later: each fails at its own
    // limit, those of one moment in the order they were sent.
    auto first = textMessage("bob@ship.local", "hi");
    auto second = textMessage("carol@ship.local", "hi");
    auto later = textMessage("bob@ship.local", "later");
    channel->sendMessage(first);
    channel->sendMessage(second);
    settle();
    clock->advance(std::chrono::seconds(10));
    channel->sendMessage(later);
    settle();
    // With L for the report limit: the first two were sent at 0 and the third at 10, so this
    // brings the clock to L - 1, one second short of the earliest limit. The next step, to L + 1,
    // passes the limit of the first two but not that of the third, which falls at L + 10.
    clock->advance(CVXXMPPMessageChannel::kReportLimit - std::chrono::seconds(11));
    settle();
    EXPECT_TRUE(listener->events().empty());
    clock->advance(std::chrono::seconds(2));
    ASSERT_TRUE(listener->waitFor(2));
    settle();
    auto events = listener->events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].message, first);
    EXPECT_EQ(events[1].message, second);
    EXPECT_EQ(events[0].kind, "failed");
    EXPECT_EQ(events[0].error, "no report from the stream");
    // Its own limit, looked for at most a second later (the channel looks
    // through its waiting messages at most once a second).
    clock->advance(std::chrono::seconds(10));
    ASSERT_TRUE(listener->waitFor(3));
    EXPECT_EQ(listener->events()[2].message, later);
}

TEST_F(XMPPMessageChannelTest, ReceivedStanzasReachTheDelegatesWithBarePeers) {
    EXPECT_FALSE(
        receive("<message type='chat' from='bob@ship.local/phone'><body>hi</body>"
                "<identifier>ID-7</identifier></message>"));
    // A sender that cannot be read as an address does not cost the message: its text is passed on
    // as the peer unchanged.
    EXPECT_FALSE(receive("<message type='chat' from='not an address@'><body>x</body></message>"));
    EXPECT_FALSE(receive("<message type='chat' from='bob@ship.local'/>"));  // dropped
    // The channel does not claim a version query, and returning false leaves the iq to the
    // stream's other delegates.
    EXPECT_FALSE(
        receive("<iq type='get' id='v' from='bob@ship.local/phone'>"
                "<query xmlns='jabber:iq:version'/></iq>"));
    settle();
    auto events = listener->events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].message->peer(), "bob@ship.local");
    EXPECT_EQ(events[0].message->identifier(), "ID-7");
    // The stanza carried no time, so the channel supplies one on receipt; in the same way the
    // second message, which came without an identifier, gets one.
    EXPECT_TRUE(events[0].message->time());
    EXPECT_EQ(events[1].message->peer(), "not an address@");
    EXPECT_EQ(events[1].message->identifier().size(), 36u);

    // Prepared addresses are remembered, a bounded number of them: many
    // senders, then the first again, each reaches the delegates as its own.
    for (int i = 0; i < 300; ++i) {
        receive("<message type='chat' from='P" + std::to_string(i) +
                "@Ship.Local/phone'><body>x</body></message>");
    }
    // Sender P0 comes back after 299 others, once with a resource not seen before and once with
    // the very text used at the start. Whether or not its address is still remembered, the peer
    // must be the same.
    receive("<message type='chat' from='P0@Ship.Local/tablet'><body>x</body></message>");
    receive("<message type='chat' from='P0@Ship.Local/phone'><body>x</body></message>");
    settle();
    events = listener->events();
    // The 2 messages from above, 300 different senders and 2 repeats make 304, which puts the
    // repeats at positions 302 and 303.
    ASSERT_EQ(events.size(), 304u);
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(events[2 + i].message->peer(), "p" + std::to_string(i) + "@ship.local");
    }
    EXPECT_EQ(events[302].message->peer(), "p0@ship.local");
    EXPECT_EQ(events[303].message->peer(), "p0@ship.local");
}

TEST_F(XMPPMessageChannelTest, AMessageNestedTooDeepIsDroppedAndTheNextArrives) {
    // As JSON this is 60000 arrays, one inside the other: well formed, but deep enough to exhaust
    // the stack of a reader that recurses without a limit.
    const std::string deep = std::string(60000, '[') + std::string(60000, ']');
    receive("<message type='chat' from='bob@ship.local/phone'><body>" + deep + "</body><x xmlns='" +
            std::string(kCVXNamespaceMessageExtension) +
            "'><contentType>image/png</contentType></x></message>");
    receive("<message type='chat' from='bob@ship.local/phone'><body>after</body></message>");
    settle();
    auto events = listener->events();
    // One event shows both halves: the deep message was dropped without a notice, and the channel
    // went on to handle the one after it.
    ASSERT_EQ(events.size(), 1u);
    auto text = std::dynamic_pointer_cast<CVXTextContent>(
        std::static_pointer_cast<const CVXChatMessage>(events[0].message)->content());
    ASSERT_TRUE(text);
    EXPECT_EQ(text->body(), "after");
}

TEST_F(XMPPMessageChannelTest, RosterPushesAreBelievedOnlyFromTheOwnAccount) {
    const std::string query =
        "<query xmlns='jabber:iq:roster'><item jid='bob@ship.local' "
        "subscription='both'/></query>";
    struct Case {
        std::string fromAttr;
        bool accepted;
    };
    // A push counts when it has no sender or comes from the account's bare address. The same
    // account with a resource is refused, and so are another user and the server's own domain.
    const std::vector<Case> cases = {
        {"", true},
        {" from='alice@ship.local'", true},
        {" from='alice@ship.local/tablet'", false},
        {" from='mallory@ship.local'", false},
        {" from='ship.local'", false},
    };
    size_t answers = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fromAttr);
        size_t before = listener->events().size();
        // A refused push is not claimed, so the return value is false, and it leads to no notice.
        EXPECT_EQ(receive("<iq type='set' id='push1'" + c.fromAttr + ">" + query + "</iq>"),
                  c.accepted);
        settle();
        EXPECT_EQ(listener->events().size(), before + (c.accepted ? 1 : 0));
        if (c.accepted) {
            ++answers;
            // Answers add up over the cases, so the wait is for the running total: 1 after the
            // first accepted push, 2 after the second. They are recorded on a queue that settle
            // does not drain, hence the wait.
            ASSERT_TRUE(waitUntil([&] { return iqs->iqs().size() == answers; }));
            auto answer = iqs->iqs().back();
            EXPECT_EQ(answer->attribute("type"), "result");
            // The result has to repeat the id of the push, since that is how the server matches an
            // answer to its request.
            EXPECT_EQ(answer->attribute("id"), "push1");
            EXPECT_TRUE(answer->children().empty());
        }
    }
}

TEST_F(XMPPMessageChannelTest, ConflictAndReauthenticationBecomeNotices) {
    auto conflict = XMPPElement::make("error", "http://etherx.jabber.org/streams");
    conflict->addChild(XMPPElement::make("conflict", std::string(kCVXNamespaceStreams)));
    auto other = XMPPElement::make("error", "http://etherx.jabber.org/streams");
    other->addChild(XMPPElement::make("host-unknown", std::string(kCVXNamespaceStreams)));
    // One block on the channel's queue, so the stream's events come in exactly this order with
    // nothing between them.
    channel->channelQueue()->sync([&] {
        channel->xmppStreamDidReceiveError(*stream, conflict);
        // A stream error other than a conflict makes no notice; the list of codes at the end has a
        // single entry for the two errors.
        channel->xmppStreamDidReceiveError(*stream, other);
        // Logout, login, two automatic reconnections; logout, login.
        channel->xmppStreamDidDisconnect(*stream, "");
        channel->xmppStreamDidAuthenticate(*stream);
        channel->xmppStreamDidDisconnect(*stream, "connection reset");
        channel->xmppStreamDidAuthenticate(*stream);
        // Follows an authentication with no disconnection reported in between, and still counts as
        // a reconnection.
        channel->xmppStreamDidAuthenticate(*stream);
        channel->xmppStreamDidDisconnect(*stream, "");
        channel->xmppStreamDidAuthenticate(*stream);
    });
    settle();
    std::vector<std::string> codes;
    for (const auto& e : listener->events()) {
        auto n = std::dynamic_pointer_cast<const CVXNotificationMessage>(e.message);
        ASSERT_TRUE(n);
        codes.push_back(CVXFourCCText(n->notificationType()));
        EXPECT_TRUE(n->peer().empty());
    }
    // The conflict gives "lcft". Of the four authentications the second and third are
    // reconnections and give "srcn" each; the first and last are logins and give nothing.
    EXPECT_EQ(codes, (std::vector<std::string>{"lcft", "srcn", "srcn"}));
}

// Passengers and the ship's public account on a prosody of their own.
class MessageChannelProsodyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(prosody.start());
        // The password is "pw-" and the name, the same rule connect uses to log in; change one and
        // the other has to follow.
        for (const char* user : {"alice", "bob", "news"}) {
            ASSERT_TRUE(prosody.addUser(user, std::string("pw-") + user));
        }
        // Set before the infrastructure goes into the context, so the public account is news at
        // the server's domain by the time a channel is created.
        infrastructure->domain = testsupport::ProsodyServer::kDomain;
        CVXChannelContext::current().setInfrastructure(infrastructure);
    }
    void TearDown() override {
        // Lets what is still queued go out before each stream closes, and does so while the
        // infrastructure is still in the context.
        for (const auto& stream : streams) {
            stream->disconnectAfterSending();
        }
        CVXChannelContext::current().setInfrastructure({});
    }

    // Logs a user in and returns once the stream is connected. Host and port are given explicitly
    // because the server has a port of its own, while the address keeps the domain localhost.
    std::shared_ptr<XMPPStream> connect(const std::string& user) {
        auto stream = XMPPStream::create();
        stream->setMyJID(XMPPJID::parse(user + "@localhost/phone"));
        stream->setHostName("127.0.0.1");
        stream->setHostPort(prosody.port());
        stream->setCAFile(prosody.caFile());
        EXPECT_TRUE(stream->connect("pw-" + user, std::chrono::seconds(10)));
        EXPECT_TRUE(waitUntil([&] { return stream->isConnected(); }));
        streams.push_back(stream);
        return stream;
    }
    // A passenger on line, hearing what its message channel lets through.
    std::shared_ptr<Listener> listen(const std::shared_ptr<XMPPStream>& stream) {
        // The roster reply after the presence shows the server has seen it.
        auto requests = CVXXMPPRequestChannel::create(stream);
        // The presence has to come first: a server passes messages for a bare address to resources
        // that have announced themselves. It handles one client's stanzas in order, so the roster
        // reply cannot overtake the presence.
        EXPECT_FALSE(requests->sendRequest(CVXRequest::requestWithTypeCode(1))->status().isError());
        auto roster = requests->sendRequest(CVXRequest::requestWithTypeCode(32));
        EXPECT_FALSE(roster->status().isError());
        EXPECT_TRUE(roster->body()->property("objects").isList());
        auto channel = CVXInterceptedMessageChannel::create(CVXXMPPMessageChannel::create(stream));
        auto hears = std::make_shared<Listener>();
        channel->addDelegate(hears, hears->queue);
        // The fixture keeps the channel for the rest of the test, as the caller gets just the
        // listener.
        channels.push_back(channel);
        return hears;
    }
    static XMPPElementPtr stanza(const std::string& text) {
        auto parsed = XMPPElement::parse(text);
        EXPECT_TRUE(parsed) << parsed.error;
        return parsed.element;
    }

    testsupport::ProsodyServer prosody;
    std::shared_ptr<DomainInfrastructure> infrastructure = std::make_shared<DomainInfrastructure>();
    std::vector<std::shared_ptr<XMPPStream>> streams;
    std::vector<std::shared_ptr<CVXMessageChannel>> channels;
};

// Body and extension of an article without the message element around them, so that the same
// payload can be sent by the public account and by a passenger posing as it.
const std::string kArticle =
    "<body>{\"articleId\":5,\"title\":\"Gala\",\"content\":\"Tonight\",\"articleImg\":"
    "\"http://i\",\"articleUrl\":\"http://u\"}</body><x xmlns='" +
    kCVXNamespaceMessageExtension + "'><contentType>article</contentType></x>";

// Every content kind that travels goes from one passenger to the other and
// each sent message is reported sent; the public account's article arrives.
TEST_F(MessageChannelProsodyTest, EveryContentKindPassesBetweenTwoAccounts) {
    auto aliceStream = connect("alice");
    auto bobStream = connect("bob");
    auto newsStream = connect("news");
    auto bobHears = listen(bobStream);
    // Alice's channel is made without listen, so she announces no presence; she needs to hear just
    // the reports on her own messages.
    auto alice = CVXInterceptedMessageChannel::create(CVXXMPPMessageChannel::create(aliceStream));
    auto aliceHears = std::make_shared<Listener>();
    alice->addDelegate(aliceHears, aliceHears->queue);

    auto text = std::make_shared<CVXTextContent>();
    // Holds characters outside ASCII as well as those XML must escape, so the text arrives whole
    // only if writing and reading agree on both.
    text->setBody("你好, <Bob> & \"friends\"");
    auto image = std::make_shared<CVXImageContent>();
    image->setResource("img-1");
    image->setSize(2048);
    image->setWidth(640);
    image->setHeight(480);
    auto audio = std::make_shared<CVXAudioContent>();
    audio->setResource("amr-1");
    audio->setSize(3206);
    audio->setDuration(2);
    auto call = std::make_shared<CVXCallTextContent>();
    call->setBody("call-1");
    std::vector<std::shared_ptr<CVXMessageContent>> contents = {
        text, image, audio, call, CVXMessageContent::contentForType(kCVXContentTypeWake)};
    for (const auto& content : contents) {
        auto message = std::make_shared<CVXChatMessage>();
        message->setPeer("bob@localhost");
        message->setContent(content);
        alice->sendMessage(message);
    }
    // Articles only come from public accounts, as headlines.
    newsStream->sendElement(
        stanza("<message type='headline' to='bob@localhost'>" + kArticle + "</message>"));

    // Five reports, the wake-up notice among them: it is sent like the rest even though the
    // receiver shows nothing for it.
    ASSERT_TRUE(aliceHears->waitFor(contents.size()));
    for (const auto& e : aliceHears->events()) {
        EXPECT_EQ(e.kind, "sent");
    }
    // The wake-up notice is read by nobody, so four messages and the article arrive.
    ASSERT_TRUE(bobHears->waitFor(5));
    // Keyed by kind because the article comes from another sender and may arrive anywhere among
    // the rest. A kind that came twice in place of another would leave fewer than five entries.
    std::map<CVXFourCC, std::shared_ptr<CVXMessageContent>> got;
    for (const auto& e : bobHears->events()) {
        auto message = std::dynamic_pointer_cast<const CVXChatMessage>(e.message);
        ASSERT_TRUE(message);
        bool article = message->content()->type() == kCVXContentTypeArticle;
        // The article must name the public account as its peer and count as public; the other four
        // must name Alice and not.
        EXPECT_EQ(message->peer(), article ? "news@localhost" : "alice@localhost");
        EXPECT_EQ(message->isPublicMessage(), article);
        got[message->content()->type()] = message->content();
    }
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[kCVXContentTypeText]->property("body"), text->property("body"));
    for (const char* key : {"resource", "size", "width", "height"}) {
        EXPECT_EQ(got[kCVXContentTypeImage]->property(key).toDouble(),
                  image->property(key).toDouble())
            << key;
    }
    EXPECT_EQ(got[kCVXContentTypeAudio]->property("resource").toString(), "amr-1");
    EXPECT_EQ(got[kCVXContentTypeAudio]->property("duration").toDouble(), 2.0);
    EXPECT_EQ(got[kCVXContentTypeCall]->property("body").toString(), "call-1");
    EXPECT_EQ(got[kCVXContentTypeArticle]->property("title").toString(), "Gala");
    // The article's number 5 in the JSON comes out as the identifier "5", read here as text.
    EXPECT_EQ(got[kCVXContentTypeArticle]->property("identifier").toString(), "5");
}

// A passenger cannot pass a message off as a group's (with a member of its
// choosing) or as the ship's: the receiver drops both.
TEST_F(MessageChannelProsodyTest, APassengersForgedGroupAndPublicMessagesAreDropped) {
    auto aliceStream = connect("alice");
    auto bobStream = connect("bob");
    auto bobHears = listen(bobStream);
    // Carries a group member element, which the forged messages and the honest chat share, so the
    // message type is what tells them apart.
    const std::string text = "<body>hi</body><x xmlns='" + kCVXNamespaceMessageExtension +
                             "'><contentType>text/plain</contentType></x><x xmlns='" +
                             kCVXNamespaceGroupMember + "'><member nickname='Captain'/></x>";
    // Sent to the full address because a server does not deliver a groupchat message addressed to
    // a user's bare address; the forgery would otherwise stop at the server and not test the
    // receiver.
    aliceStream->sendElement(
        stanza("<message type='groupchat' to='bob@localhost/phone'>" + text + "</message>"));
    aliceStream->sendElement(
        stanza("<message type='headline' to='bob@localhost'>" + kArticle + "</message>"));
    // The second forged headline has ordinary text, so the refusal is shown to depend on the
    // sender and not on the article content.
    aliceStream->sendElement(
        stanza("<message type='headline' to='bob@localhost'>" + text + "</message>"));
    // What a passenger may send follows on the same road, in order.
    aliceStream->sendElement(
        stanza("<message type='chat' to='bob@localhost'>" + text + "</message>"));

    // Stanzas of one sender are read and passed on in order: a forged one
    // that got through would be heard before the chat.
    ASSERT_TRUE(bobHears->waitFor(1));
    auto events = bobHears->events();
    ASSERT_EQ(events.size(), 1u);
    auto message = std::dynamic_pointer_cast<const CVXChatMessage>(events[0].message);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->peer(), "alice@localhost");
    EXPECT_FALSE(message->isGroupMessage());
    EXPECT_FALSE(message->isPublicMessage());
    // The chat brought the same member element as the forged group message, yet outside a group it
    // must not give the message a member.
    EXPECT_TRUE(message->property("memberPeer").isNull());
}
}  // namespace
