// The sender of one conversation against channel stand-ins and a real store
// and file tree: which messages go out, when the finish block runs (once),
// what a failure before sending leaves in the store, and the upload's file.
#include <gtest/gtest.h>

#include <fstream>

#include "channels/request/CVXRequest.h"
#include "channels/request/CVXRequestChannel.h"
#include "core/CVXEvents.h"
#include "core/CVXFoundationEX.h"
#include "messaging/CVXMessager.h"
#include "modules/CVXFileManager.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/FilePaths.h"
#include "platform/net/NetworkInfo.h"
#include "storage/CVXIOSResourceStorager.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/messaging/MessagingTestSupport.h"
#include "tests/support/EventLog.h"

using namespace messagingtest;
using platform::dispatch::runMainQueueUntil;
using testsupport::EventLog;
using testsupport::waitUntil;
namespace fs = std::filesystem;

namespace {

// Answers every upload on another thread: the identifier, or a failure.
class FakeUploads : public CVXRequestChannel {
public:
    CVXResponsePtr sendRequest(const CVXRequestPtr&) override { return CVXResponse::noResponse(); }
    // The identifier and the path are copied on the caller's thread before the work is queued, so
    // a test may set identifier for its next case while an earlier answer is still on its way.
    // posted counts every request, including those answered with a failure.
    void postRequest(const CVXRequestPtr& request, ResultBlock result) override {
        ++posted;
        std::string path = request->property("filePath").toString();
        std::string answer = identifier;
        platform::dispatch::globalQueue()->async([answer, path, result] {
            CVXResponsePtr response;
            // A missing file fails like an empty identifier, so a successful answer also shows
            // that the request named a file still present at its path when the answer was made.
            if (answer.empty() || !fs::exists(path)) {
                response = CVXResponse::errorResponseWithInfo("server says no");
            } else {
                // The identifier in the body becomes the content's resource: with "abc" here, the
                // upload test reads "abc" back from content->resource().
                response = CVXResponse::response();
                response->body()->setProperty("identifier", answer);
            }
            result(response);
        });
    }
    std::string identifier = "abc";
    std::atomic<int> posted{0};
};

// Collects the calls of a finish block. The block copies the shared pointers, not this object, so
// a block the sender still holds after a test's Finish has gone out of scope writes to live
// memory. The mutex is needed because a finish may run on a thread other than the one reading the
// count.
struct Finish {
    std::shared_ptr<std::vector<std::pair<bool, std::optional<std::string>>>> calls =
        std::make_shared<std::vector<std::pair<bool, std::optional<std::string>>>>();
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    CVXMessager::FinishBlock block() {
        return [calls = calls, mutex = mutex](bool ok, std::optional<std::string> reason) {
            std::lock_guard lock(*mutex);
            calls->emplace_back(ok, std::move(reason));
        };
    }
    size_t count() {
        std::lock_guard lock(*mutex);
        return calls->size();
    }
    // Throws when nothing has finished yet, so check count() or wait for it before asking.
    std::pair<bool, std::optional<std::string>> first() {
        std::lock_guard lock(*mutex);
        return calls->at(0);
    }
};

class CVXMessagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::net::NetworkInfo::setCurrent(wifi);
        auto resources = std::make_shared<CVXIOSResourceStorager>();
        ASSERT_TRUE(resources->setStoragerIdentifier("alice"));
        account.infrastructure->files = resources;
        account.infrastructure->requests = uploads;
        files = account.provider->add<CVXFileManager>("CVXFileManager", account.infrastructure);
        messager = make(CVXInteractionTarget(kCVXTargetTypeUser, "bob@ship.local"));
    }
    // Puts the process-wide network information back, so that the next test does not inherit this
    // one's Wi-Fi name. Only the fixture's own sender is deactivated here; a test that makes
    // others deactivates them itself.
    void TearDown() override {
        messager->deactivate();
        platform::net::NetworkInfo::setCurrent(nullptr);
    }
    // Returns a sender that is already active, which it must be to tell results: the inactive case
    // below gets no finish call.
    std::shared_ptr<CVXMessager> make(CVXInteractionTarget target) {
        auto m =
            CVXMessager::create(account.infrastructure, std::move(target), files, account.archiver);
        m->activate();
        return m;
    }
    // A file of the account's audio or image folder, as the recorder or the
    // picker leaves it.
    std::string recorded(const std::string& name, bool audio) {
        auto path =
            audio ? files->audioPathForIdentifier(name) : files->imagePathForIdentifier(name);
        fs::create_directories(path->parent_path());
        std::ofstream(*path) << "bytes of " << name;
        return path->string();
    }
    // Null when nothing was sent or when the last message is not a chat message, so tests assert
    // the pointer before using it.
    std::shared_ptr<CVXChatMessage> lastSent() {
        auto sent = channel->sent();
        return sent.empty() ? nullptr : std::dynamic_pointer_cast<CVXChatMessage>(sent.back());
    }

    // Members are built in this order and destroyed in reverse: the temporary home is there before
    // the account and outlives it, and the channel must exist before account takes it.
    testsupport::ScopedTempHome home;
    std::shared_ptr<platform::net::FixedNetworkInfo> wifi =
        std::make_shared<platform::net::FixedNetworkInfo>("ShipNet", true);
    std::shared_ptr<FakeMessageChannel> channel = std::make_shared<FakeMessageChannel>();
    std::shared_ptr<FakeUploads> uploads = std::make_shared<FakeUploads>();
    Account account{channel};
    std::shared_ptr<CVXFileManager> files;
    std::shared_ptr<CVXMessager> messager;
    EventLog sendErrors{{CVXEvent::MsgSendError}};
};

// The first result decides. Two successes and then a failure are reported for one message, and the
// block must have heard only the first, true without a reason.
TEST_F(CVXMessagerTest, TwoResultsForOneMessageFinishItOnce) {
    Finish finish;
    messager->sendTextMessage("hi", finish.block());
    auto sent = lastSent();
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->peer(), "bob@ship.local");
    EXPECT_FALSE(sent->isGroupMessage());
    channel->reportSent(sent);
    channel->reportSent(sent);
    channel->reportFailed(sent, "late failure");
    ASSERT_TRUE(sendErrors.waitFor(CVXEvent::MsgSendError));  // the failure is still announced
    ASSERT_TRUE(runMainQueueUntil([&] { return finish.count() > 0; }, 5s));
    // The wait above ends at the first call. Draining the queue gives a second call already
    // waiting there its chance to run, without which the count of one could be read too early.
    platform::dispatch::drainMainQueue();
    EXPECT_EQ(finish.count(), 1u);
    EXPECT_EQ(finish.first(), std::make_pair(true, std::optional<std::string>()));
    // The archiver hears the late failure too: its store is the last work of the test.
    EXPECT_TRUE(waitUntil(
        [&] {
            auto m = account.stored(sent->identifier());
            return m && m->property("hasError").toBool();
        },
        5s));
}

// The reason given by the channel must reach the block word for word, and a call notice reports
// its result the same way a text does.
TEST_F(CVXMessagerTest, AChannelFailureFinishesWithItsReason) {
    Finish finish;
    messager->sendCallMessage("CALL-9", finish.block());
    auto sent = lastSent();
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->content()->type(), kCVXContentTypeCall);
    channel->reportFailed(sent, "not confirmed in time");
    ASSERT_TRUE(runMainQueueUntil([&] { return finish.count() > 0; }, 5s));
    EXPECT_EQ(finish.first(),
              std::make_pair(false, std::optional<std::string>("not confirmed in time")));
}

// A telephone target drops text, call notice and image silently: nothing is sent or uploaded, and
// the finish block is not called even with a failure. The group's message does go out, but the
// channel never reports on it, so the shared block's count stays at zero.
TEST_F(CVXMessagerTest, OnlyPassengersGroupsAndPublicAccountsAreWrittenTo) {
    Finish finish;
    auto phone = make(CVXInteractionTarget(kCVXTargetTypeTelephone, "0812345"));
    phone->sendTextMessage("hi", finish.block());
    phone->sendCallMessage("CALL-1", finish.block());
    auto image = std::make_shared<CVXImageContent>();
    // The picture really exists on disk, so the absence of an upload comes from the kind of target
    // and not from a missing file.
    image->setLocalResource(recorded("p.png", false));
    phone->sendImageMessageWithContent(image, finish.block());
    auto group = make(CVXInteractionTarget(kCVXTargetTypeGroup, "g1@group.ship.local"));
    group->sendTextMessage("to all", finish.block());
    phone->deactivate();
    group->deactivate();
    ASSERT_EQ(channel->sent().size(), 1u);
    EXPECT_TRUE(lastSent()->isGroupMessage());
    EXPECT_EQ(uploads->posted, 0);
    EXPECT_EQ(finish.count(), 0u);
}

TEST_F(CVXMessagerTest, WithoutWiFiATextIsStoredUnsentAndACallNoticeStillGoes) {
    // An empty name stands for no Wi-Fi. It stops the text before it reaches the channel, while
    // the call notice further down is sent under the same condition.
    wifi->setWifiName("");
    EventLog archived{{CVXEvent::MsgArchived}};
    Finish finish;
    messager->sendTextMessage("are you there", finish.block());
    ASSERT_EQ(finish.count(), 1u);  // before the send returned, on this thread
    EXPECT_EQ(finish.first(), std::make_pair(false, std::optional<std::string>("网络连接错误")));
    EXPECT_TRUE(channel->sent().empty());
    // The finish block has already run, but the message is stored separately. Reading the store
    // before this event could find nothing.
    ASSERT_TRUE(archived.waitFor(CVXEvent::MsgArchived));
    auto stored = account.storedWithPeer("bob@ship.local");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->status(), kCVXMessageStatusUnsent);
    EXPECT_TRUE(stored[0]->time().has_value());
    EXPECT_TRUE(stored[0]->property("hasError").toBool());
    // A null finish block is allowed. The channel's count goes from zero to one although the Wi-Fi
    // name is still empty.
    messager->sendCallMessage("CALL-2", nullptr);
    EXPECT_EQ(channel->sent().size(), 1u);

    // Back on Wi-Fi, the resend goes out as a new message with the same text.
    wifi->setWifiName("ShipNet");
    messager->resendMessage(std::dynamic_pointer_cast<CVXChatMessage>(stored[0]));
    auto resent = lastSent();
    ASSERT_TRUE(resent);
    EXPECT_EQ(resent->summary(), "are you there");
    EXPECT_NE(resent->identifier(), stored[0]->identifier());
    // A failure before sending is told through the finish block and the stored hasError only;
    // MsgSendError is kept for failures the channel reports.
    EXPECT_TRUE(sendErrors.entries().empty());
}

// After an upload the local file is renamed to the upper-case MD5 of the server's identifier plus
// the old extension: "rec.amr" answered with "abc" becomes MD5("abc") + ".amr". A name without a
// dot serves as the extension itself, so "voice" becomes MD5("def") + ".voice".
TEST_F(CVXMessagerTest, AnUploadedFileIsNamedByItsResourceIdentifier) {
    struct Case {
        std::string file;
        bool audio;
        std::string answer;
        std::string expectedName;  // empty: the upload fails
    } cases[] = {
        {"rec.amr", true, "abc", c_md5UppercaseString("abc") + ".amr"},
        {"voice", true, "def", c_md5UppercaseString("def") + ".voice"},
        {"shot.png", false, "ghi", c_md5UppercaseString("ghi") + ".png"},
        {"lost.amr", true, "", ""},
    };
    fs::path documents = platform::foundation::FilePaths::documents();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        uploads->identifier = c.answer;
        std::string local = recorded(c.file, c.audio);
        Finish finish;
        std::shared_ptr<CVXResourceContent> content;
        if (c.audio) {
            auto audio = std::make_shared<CVXAudioContent>();
            audio->setLocalResource(local);
            messager->sendAudioMessageWithContent(audio, finish.block());
            content = audio;
        } else {
            auto image = std::make_shared<CVXImageContent>();
            image->setLocalResource(local);
            messager->sendImageMessageWithContent(image, finish.block());
            content = image;
        }
        if (c.expectedName.empty()) {
            ASSERT_TRUE(waitUntil([&] { return finish.count() == 1; }, 5s));
            EXPECT_EQ(finish.first(),
                      std::make_pair(false, std::optional<std::string>("server says no")));
            // After a failed upload the resource falls back to the local file, which stays where
            // it was, so a later resend can still find the bytes.
            EXPECT_EQ(content->resource(), content->localResource());
            EXPECT_TRUE(fs::exists(documents / content->localResource()));
            continue;
        }
        ASSERT_TRUE(waitUntil(
            [&] {
                // The previous case's message stays the last one sent until this upload is
                // answered, so a non-null message proves nothing. Comparing the content pointer
                // waits for this case's own message.
                auto sent = lastSent();
                return sent && sent->content() == content;
            },
            5s));
        EXPECT_EQ(content->resource(), c.answer);
        // Joining with the documents folder turns a relative path into a full one and leaves an
        // absolute path as it is. The checks then show a move within the same folder: the new name
        // exists and the old one is gone.
        fs::path moved = documents / content->localResource();
        EXPECT_EQ(moved.filename().string(), c.expectedName);
        EXPECT_EQ(moved.parent_path(), fs::path(local).parent_path());
        EXPECT_TRUE(fs::exists(moved));
        EXPECT_FALSE(fs::exists(local));
        // The upload alone does not finish the message; the block runs once the channel reports it
        // sent.
        channel->reportSent(lastSent());
        ASSERT_TRUE(runMainQueueUntil([&] { return finish.count() == 1; }, 5s));
        EXPECT_TRUE(finish.first().first);
    }
    // The failed one is stored for a resend, its content naming the local file.
    ASSERT_TRUE(waitUntil([&] { return account.storedWithPeer("bob@ship.local").size() == 4; }));
    // Four messages are stored, three reported sent and one whose upload failed. Just the file
    // name is compared, so the check does not depend on how the folder part is written.
    std::vector<std::string> unsent;
    for (const auto& m : account.storedWithPeer("bob@ship.local")) {
        if (m->status() == kCVXMessageStatusUnsent) {
            auto chat = std::dynamic_pointer_cast<CVXChatMessage>(m);
            unsent.push_back(chat->content()->property("resource").toString());
        }
    }
    ASSERT_EQ(unsent.size(), 1u);
    EXPECT_EQ(fs::path(unsent[0]).filename(), "lost.amr");
}

// A result that arrives while the sender is inactive is dropped. After activation a refused
// message fails within the send call itself, before any queue is run, and is stored as unsent.
TEST_F(CVXMessagerTest, AnInactiveSenderTellsNoResultAndAMessageTheChannelRefusesFails) {
    Finish pending;
    messager->sendTextMessage("one", pending.block());
    auto first = lastSent();
    messager->deactivate();
    channel->reportSent(first);
    channel->deliver(textMessage(coretest::unique("marker"), "x@ship.local", at(9, 0)));
    // No event marks a call that must not happen, so the test allows some time and then runs
    // whatever reached the main queue; otherwise a count of zero would hold merely because nothing
    // had run yet.
    std::this_thread::sleep_for(50ms);
    platform::dispatch::drainMainQueue();
    EXPECT_EQ(pending.count(), 0u);

    messager->activate();
    channel->refuse = true;
    Finish refused;
    messager->sendTextMessage("two", refused.block());
    ASSERT_EQ(refused.count(), 1u);
    EXPECT_FALSE(refused.first().first);
    // The finish call comes first and the store follows on its own time, so the unsent message is
    // polled for.
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& m : account.storedWithPeer("bob@ship.local")) {
            if (m->status() == kCVXMessageStatusUnsent) {
                return true;
            }
        }
        return false;
    }));
}

// An article, a contact card and a null message are ignored without an error. Each message starts
// as a text and has its content replaced, so it is the content that decides.
TEST_F(CVXMessagerTest, OnlyTextVoiceAndImagesAreResent) {
    auto article = textMessage("art", "bob@ship.local", at(10, 0));
    article->setContent(std::make_shared<CVXArticleContent>());
    messager->resendMessage(article);
    auto card = textMessage("card", "bob@ship.local", at(10, 0));
    card->setContent(std::make_shared<CVXContactCardContent>());
    messager->resendMessage(card);
    messager->resendMessage(nullptr);
    EXPECT_TRUE(channel->sent().empty());
    EXPECT_EQ(uploads->posted, 0);
}

}  // namespace
