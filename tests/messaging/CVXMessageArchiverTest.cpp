// The archiver over a real record store, fed by a channel stand-in: what is
// stored and announced for each kind of message, the missed-call record,
// drafts, the welcome message and the rules that keep one sender from
// replacing another's stored messages.
#include <gtest/gtest.h>

#include <thread>

#include "core/CVXEvents.h"
#include "core/CVXFoundationEX.h"
#include "platform/foundation/Bundle.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/messaging/MessagingTestSupport.h"
#include "tests/support/EventLog.h"

using namespace messagingtest;
using testsupport::EventLog;
using testsupport::waitUntil;

namespace {

// Replaces the content of the very message passed in and returns that same pointer, so a builder
// call can be wrapped in place. No copy is made: a caller that still holds the message sees the
// new content too.
std::shared_ptr<CVXChatMessage> withContent(std::shared_ptr<CVXChatMessage> message,
                                            std::shared_ptr<CVXMessageContent> content) {
    message->setContent(std::move(content));
    return message;
}

// The call's guid travels as the body of the call text content, and the message identifier is
// separate from it. Two notices with different identifiers can therefore speak of the same call,
// which is what the missed-call test relies on.
std::shared_ptr<CVXChatMessage> callNotice(const std::string& identifier, const std::string& peer,
                                           const std::string& guid) {
    auto content = std::make_shared<CVXCallTextContent>();
    content->setBody(guid);
    return withContent(textMessage(identifier, peer, at(10, 0)), content);
}

// The peer of a group message is the group itself; the member who wrote it is named only in the
// memberPeer property. Two members' messages therefore look alike to code that compares peers
// alone.
std::shared_ptr<CVXChatMessage> groupMessage(const std::string& identifier,
                                             const std::string& member) {
    auto message = textMessage(identifier, "g1@group.ship.local", at(10, 0));
    message->setIsGroupMessage(true);
    message->setProperty("memberPeer", member);
    return message;
}

// Keeps apart who sends the notice (its peer) and whom it is about (the identifier inside the
// member info), so that a test can vary either one while the other stays valid.
std::shared_ptr<CVXNotificationMessage> memberNotice(CVXFourCC type, const std::string& identifier,
                                                     const std::string& from,
                                                     const std::string& member) {
    auto notice = CVXNotificationMessage::notificationForType(type);
    notice->setIdentifier(identifier);
    notice->setPeer(from);
    notice->setTime(at(10, 0));
    auto info = CVXExpandoObject::expando();
    info->setProperty("identifier", member);
    notice->setMemberInfo(info);
    return notice;
}

// Each test gets its own home, channel, account and event log. The order of the members matters,
// because they are built from top to bottom: the channel must stand before the account, whose
// initializer uses it. The log is built before a test body starts, so it is already listening when
// the first message is delivered.
class CVXMessageArchiverTest : public ::testing::Test {
protected:
    testsupport::ScopedTempHome home;
    std::shared_ptr<FakeMessageChannel> channel = std::make_shared<FakeMessageChannel>();
    Account account{channel};
    EventLog archived{{CVXEvent::MsgArchived}};

    // Received or sent through the channel; waits until the archiver has
    // handled it (a marker message behind it has been announced).
    void settle() {
        // The identifier is new on each call. With a fixed one, a second settle() in the same test
        // would find the first marker in the log and return before the later messages were
        // handled.
        auto marker = textMessage(coretest::unique("marker"), "marker@ship.local", at(9, 0));
        channel->deliver(marker);
        // ASSERT_TRUE may only be used in a function returning void, so settle() cannot hand back
        // a result.
        ASSERT_TRUE(waitUntil([&] {
            for (const auto& e : archived.entries()) {
                auto m = e.argument["message"].object<CVXMessage>();
                if (m && m->identifier() == marker->identifier()) {
                    return true;
                }
            }
            return false;
        }));
    }
    std::vector<std::string> announcedIdentifiers() {
        std::vector<std::string> out;
        for (const auto& e : archived.entries()) {
            auto m = e.argument["message"].object<CVXMessage>();
            if (m && m->peer() != "marker@ship.local") {
                out.push_back(m->identifier());
            }
        }
        return out;
    }
};

TEST_F(CVXMessageArchiverTest, StoresWhatTheChatShowsAndNothingElse) {
    auto wake = withContent(textMessage("wake", "bob@ship.local", at(10, 0)),
                            std::make_shared<CVXMessageContent>(kCVXContentTypeWake));
    auto echo = groupMessage("echo", "alice@ship.local");
    auto member = groupMessage("member", "bob@ship.local");
    auto received = textMessage("received", "bob@ship.local", at(10, 0));
    auto sent = textMessage("sent", "bob@ship.local", at(10, 1));
    auto sentCall = callNotice("sent-call", "bob@ship.local", "CALL-0");
    channel->deliver(wake);
    channel->deliver(echo);
    channel->deliver(member);
    channel->deliver(received);
    channel->reportSent(sent);
    channel->reportSent(sentCall);
    // The wake message was already delivered as received; reporting it as failed as well checks
    // that its kind of content is kept out on the failure path too.
    channel->reportFailed(wake, "lost");
    settle();

    EXPECT_FALSE(account.stored("wake"));
    EXPECT_FALSE(account.stored("echo"));
    EXPECT_FALSE(account.stored("sent-call"));
    ASSERT_TRUE(account.stored("member"));
    ASSERT_TRUE(account.stored("received"));
    ASSERT_TRUE(account.stored("sent"));
    EXPECT_FALSE(account.stored("received")->property("isOutgoing").toBool());
    EXPECT_TRUE(account.stored("sent")->property("isOutgoing").toBool());
    EXPECT_FALSE(account.stored("sent")->property("hasError").toBool());
    auto ids = announcedIdentifiers();
    // The test is about which messages were announced, not their order, so both lists are compared
    // sorted.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"member", "received", "sent"}));
}

// The channel hands one message object to all its delegates, on their own
// queues: the archiver marks and stores a copy of its own and leaves the
// shared one as it came.
TEST_F(CVXMessageArchiverTest, TheSharedMessageStaysAsItCame) {
    auto received = textMessage("received", "bob@ship.local", at(10, 0));
    auto sent = textMessage("sent", "bob@ship.local", at(10, 1));
    auto failed = textMessage("failed", "bob@ship.local", at(10, 2));
    channel->deliver(received);
    channel->reportSent(sent);
    channel->reportFailed(failed, "lost");
    settle();
    // The list copies the shared pointers, not the messages, so these are the same objects that
    // were given to the channel.
    for (const auto& message : {received, sent, failed}) {
        SCOPED_TRACE(message->identifier());
        EXPECT_TRUE(message->metadata().empty());
        EXPECT_EQ(message->status(), 0u);
        // Without this check the test would also pass if the archiver had done nothing at all,
        // since an unhandled message stays unchanged as well.
        ASSERT_TRUE(account.stored(message->identifier()));
    }
    EXPECT_EQ(account.stored("failed")->status(), kCVXMessageStatusUnsent);
}

// A failed send is kept and announced like a successful one, but marked in two ways: the unsent
// status and the hasError property. isOutgoing is set as well, since the message is still one of
// the account's own.
TEST_F(CVXMessageArchiverTest, AFailedSendIsStoredAsUnsent) {
    auto failed = textMessage("failed", "bob@ship.local", at(10, 0));
    channel->reportFailed(failed, "not confirmed");
    settle();
    auto stored = account.stored("failed");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->status(), kCVXMessageStatusUnsent);
    EXPECT_TRUE(stored->property("isOutgoing").toBool());
    EXPECT_TRUE(stored->property("hasError").toBool());
    EXPECT_EQ(announcedIdentifiers(), std::vector<std::string>{"failed"});
}

TEST_F(CVXMessageArchiverTest, ACallNoticeFromAnUnansweredCallMakesOneMissedCall) {
    EventLog history{{CVXEvent::CallHistoryArchive}};
    channel->deliver(callNotice("n1", "bob@ship.local", "CALL-1"));
    channel->deliver(callNotice("n2", "bob@ship.local", "CALL-1"));  // the same call again
    // This guid is blank but not empty, so a plain test for an empty string would let it through
    // and make a second record.
    channel->deliver(callNotice("n3", "bob@ship.local", " \n"));
    auto known = CVXExpandoObject::expando();
    known->setProperty("guid", "CALL-2");
    // The record is stored under the guid as its key, the same way the archiver's own record is
    // looked up below. It has to be in place before n4 is delivered, so that n4 finds the call
    // already known.
    ASSERT_FALSE(account.store->storeObject(known, "CALL-2", kCVXRecordTypeCallHistory).isError());
    channel->deliver(callNotice("n4", "bob@ship.local", "CALL-2"));
    settle();

    // settle() watches only MsgArchived, so the history event needs a wait of its own.
    ASSERT_TRUE(history.waitFor(CVXEvent::CallHistoryArchive));
    CVXStatusInfo error;
    auto record = account.store->objectForKey("CALL-1", kCVXRecordTypeCallHistory, error)
                      .object<CVXExpandoObject>();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->property("identifier").toString(), "bob@ship.local");
    EXPECT_TRUE(record->property("missed").toBool());
    EXPECT_EQ(record->property("callType").toInt64(), 2);
    EXPECT_EQ(record->property("type").toInt64(), 1);
    EXPECT_EQ(record->property("duration").toInt64(), 0);
    // Four notices lead to one missed call: n1 makes it, n2 repeats its guid, n3 has none and n4
    // names a known call. The CALL-2 record was put straight into the store and so does not count
    // here.
    EXPECT_EQ(account.calls->missed, 1);
    EXPECT_EQ(account.calls->history.size(), 1u);
    EXPECT_EQ(history.entries().size(), 1u);
    for (const char* id : {"n1", "n2", "n3", "n4"}) {
        EXPECT_FALSE(account.stored(id)) << id;
    }
}

// The two rules meet in this table. With a valid sender, a notice about alice herself is dropped
// for kicked and exited but kept for invited. With a wrong sender, even a notice about bob is
// dropped.
TEST_F(CVXMessageArchiverTest, MemberNoticesOnlyFromTheGroupServiceAndNotAboutOneself) {
    struct Case {
        CVXFourCC type;
        const char* from;
        const char* member;
        bool stored;
    } cases[] = {
        {kCVXNotificationMemberKicked, "g1@group.ship.local", "bob@ship.local", true},
        {kCVXNotificationMemberKicked, "g1@group.ship.local", "alice@ship.local", false},
        {kCVXNotificationMemberJoined, "g1@group.ship.local", "bob@ship.local", true},
        {kCVXNotificationMemberExited, "g1@group.ship.local", "alice@ship.local", false},
        {kCVXNotificationMemberInvited, "g1@group.ship.local", "alice@ship.local", true},
        {CVXMakeFourCC("gdty"), "g1@group.ship.local", "bob@ship.local", false},
        // A passenger or the bare domain cannot speak for a group.
        {kCVXNotificationMemberJoined, "mallory@ship.local", "bob@ship.local", false},
        {kCVXNotificationMemberJoined, "group.ship.local", "bob@ship.local", false},
        {kCVXNotificationMemberInvited, "g1@group.evil.local", "bob@ship.local", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        channel->deliver(memberNotice(c.type, "notice" + std::to_string(n++), c.from, c.member));
    }
    settle();
    // Counting starts again so that the second loop builds the same identifiers for the same rows.
    n = 0;
    for (const auto& c : cases) {
        std::string id = "notice" + std::to_string(n++);
        EXPECT_EQ(account.stored(id) != nullptr, c.stored) << id << " from " << c.from;
    }
}

// A received identifier is the sender's choice: a peer that learns another's
// identifier must not overwrite that message.
TEST_F(CVXMessageArchiverTest, AReceivedIdentifierReplacesOnlyItsSendersOwnMessage) {
    channel->reportSent(textMessage("mine", "bob@ship.local", at(10, 0), "from alice"));
    channel->deliver(textMessage("bobs", "bob@ship.local", at(10, 1), "first"));
    // The first two messages must be in the store before their identifiers are used again;
    // otherwise there would be nothing to protect yet.
    settle();
    // Carol reuses both identifiers; Bob corrects his own message; Bob also
    // tries Alice's identifier in his own conversation.
    channel->deliver(textMessage("mine", "carol@ship.local", at(10, 2), "forged"));
    channel->deliver(textMessage("bobs", "carol@ship.local", at(10, 3), "forged"));
    channel->deliver(textMessage("bobs", "bob@ship.local", at(10, 4), "second"));
    // The stored message "mine" was sent to Bob, so its peer is Bob as well. Comparing peers would
    // not tell the two apart; what differs is that one was sent and the other received.
    channel->deliver(textMessage("mine", "bob@ship.local", at(10, 5), "forged too"));
    auto memberOne = groupMessage("grp", "bob@ship.local");
    // Same identifier and same group peer as the message before; only memberPeer shows that
    // another person wrote it.
    auto memberTwo = groupMessage("grp", "carol@ship.local");
    channel->deliver(memberOne);
    channel->deliver(memberTwo);
    settle();

    auto body = [](const std::shared_ptr<CVXMessage>& m) {
        auto chat = std::dynamic_pointer_cast<CVXChatMessage>(m);
        return chat ? chat->summary() : std::string("<none>");
    };
    EXPECT_EQ(body(account.stored("mine")), "from alice");
    EXPECT_EQ(body(account.stored("bobs")), "second");
    EXPECT_EQ(account.stored("grp")->property("memberPeer").toString(), "bob@ship.local");
    // A message that may not replace a record is not lost but stored under another identifier.
    // Carol's two are both here, and the group below likewise keeps both members' messages.
    EXPECT_EQ(account.storedWithPeer("carol@ship.local").size(), 2u);
    EXPECT_EQ(account.storedWithPeer("bob@ship.local").size(), 3u);  // mine, bobs, forged too
    EXPECT_EQ(account.storedWithPeer("g1@group.ship.local").size(), 2u);
    // Every announced message names the record it was stored under.
    for (const auto& e : archived.entries()) {
        auto m = e.argument["message"].object<CVXMessage>();
        ASSERT_TRUE(account.stored(m->identifier()));
    }
}

TEST_F(CVXMessageArchiverTest, DraftsAreKeptPerAccountAndConversation) {
    EXPECT_FALSE(account.archiver->saveUnsendMessage("half a thought", "bob@ship.local").isError());
    EXPECT_EQ(account.archiver->obtainUnsendMessageForKey("bob@ship.local"), "half a thought");
    EXPECT_EQ(account.archiver->obtainUnsendMessageForKey("carol@ship.local"), std::nullopt);
    CVXStatusInfo error;
    // Reads the draft straight from the store to pin down its key: a fixed prefix, then the
    // account's peer, then the conversation's peer. Drafts saved under another key layout would no
    // longer be found.
    EXPECT_EQ(account.store
                  ->objectForKey("message.unsend.alice@ship.local.bob@ship.local",
                                 kCVXRecordTypeAny, error)
                  .toString(),
              "half a thought");
    // With no account peer there is no owner for a draft: saving reports an error, and reading
    // gives nothing even though Bob's draft was saved above.
    account.authorization->setPeer("");
    EXPECT_TRUE(account.archiver->saveUnsendMessage("x", "bob@ship.local").isError());
    EXPECT_EQ(account.archiver->obtainUnsendMessageForKey("bob@ship.local"), std::nullopt);
}

TEST_F(CVXMessageArchiverTest, RemovingAndRewritingAnnounceOnlyWhatTheStoreDid) {
    EventLog deleted{{CVXEvent::MsgDeleted}};
    EventLog updated{{CVXEvent::MsgUpdated}};
    channel->deliver(textMessage("voice", "bob@ship.local", at(10, 0)));
    settle();
    auto stored = account.stored("voice");
    stored->setStatus(kCVXMessageStatusPlayed);
    account.archiver->updateMessage(stored);
    // The store is read right after the call, without waiting, so updateMessage must have written
    // by the time it returns. The same holds for removeMessage below; only the events are waited
    // for.
    EXPECT_EQ(account.stored("voice")->status(), kCVXMessageStatusPlayed);
    account.archiver->removeMessage(stored);
    EXPECT_FALSE(account.stored("voice"));
    EXPECT_TRUE(updated.waitFor(CVXEvent::MsgUpdated));
    EXPECT_TRUE(deleted.waitFor(CVXEvent::MsgDeleted));
}

TEST_F(CVXMessageArchiverTest, OneWelcomeMessagePerAccountAndPublicAccount) {
    auto bus = CVXEventBus::sharedInstance();
    for (int login = 0; login < 3; ++login) {
        bus->publishEvent(CVXEvent::InitializeEnd);
    }
    // The handlers may run after publishEvent returns, so the first welcome is waited for. This
    // alone cannot show that there is only one, as a second could still follow.
    ASSERT_TRUE(waitUntil([&] { return account.storedWithPeer("corvex@ship.local").size() == 1; }));
    std::this_thread::sleep_for(100ms);  // later logins' handlers would have stored by now
    auto welcome = account.storedWithPeer("corvex@ship.local");
    ASSERT_EQ(welcome.size(), 1u);
    auto chat = std::dynamic_pointer_cast<CVXChatMessage>(welcome[0]);
    ASSERT_TRUE(chat);
    EXPECT_TRUE(chat->isPublicMessage());
    EXPECT_EQ(chat->summary(), platform::foundation::localizedString("STR_INITIAL_WORDS"));
    // The comparison above would also hold if the localized text were missing and both sides were
    // empty.
    EXPECT_FALSE(chat->summary().empty());
    EXPECT_FALSE(chat->property("isOutgoing").toBool());
    EXPECT_EQ(announcedIdentifiers(), std::vector<std::string>{welcome[0]->identifier()});
}

TEST_F(CVXMessageArchiverTest, AWelcomeToAListedConversationIsStoredWithoutAnnouncement) {
    // The conversation is listed before the welcome is stored; this is the one difference that
    // turns the announcement off. In the test before, with nothing listed, the same message is
    // announced.
    account.conversations->list(CVXInteractionTarget(kCVXTargetTypePublic, "corvex@ship.local"));
    account.archiver->storeWelcomeMessage();
    EXPECT_EQ(account.storedWithPeer("corvex@ship.local").size(), 1u);
    // Gives an announcement time to arrive: once the marker has been seen, an empty list means
    // that none was made, not that it is still on its way.
    settle();
    EXPECT_TRUE(announcedIdentifiers().empty());
}

}  // namespace
