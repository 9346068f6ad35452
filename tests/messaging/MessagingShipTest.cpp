// Chat messages between passengers through the local ship's real servers
// (prosody for the messages, our REST peer for the uploads): each side's
// sender, archiver and store as the application runs them.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "core/CVXEvents.h"
#include "core/CVXFoundationEX.h"
#include "core/CVXGuid.h"
#include "infrastructure/CorvexInfrastructure.h"
#include "messaging/CVXMessageHistor.h"
#include "messaging/CVXMessager.h"
#include "modules/CVXFileManager.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/FilePaths.h"
#include "tests/messaging/MessagingTestSupport.h"
#include "tests/messaging/ShipPassenger.h"
#include "tests/support/LocalShip.h"

using namespace messagingtest;
using platform::dispatch::runMainQueueUntil;
using testsupport::LocalShip;
using testsupport::waitUntil;
namespace fs = std::filesystem;

namespace {

// Waits on the main queue (where finish blocks run) for one finish.
std::optional<std::pair<bool, std::optional<std::string>>> finishOf(
    const std::function<void(CVXMessager::FinishBlock)>& send) {
    auto result = std::make_shared<std::optional<std::pair<bool, std::optional<std::string>>>>();
    auto calls = std::make_shared<int>(0);
    send([result, calls](bool ok, std::optional<std::string> reason) {
        ++*calls;
        *result = std::make_pair(ok, std::move(reason));
    });
    runMainQueueUntil([&] { return result->has_value(); }, 10s);
    platform::dispatch::drainMainQueue();
    EXPECT_LE(*calls, 1);
    return *result;
}

class MessagingShipTest : public ShipMessagingTest {};

// Text, image, voice and call messages from A: each finished once, stored on
// both sides as sent and received; the upload named by its content's hash;
// the call notice a missed call at B; a message written without a network
// stored unsent and resent later.
TEST_F(MessagingShipTest, MessagesFromAArchivedOnBothSides) {
    Passenger a(*ship_, LocalShip::kPassenger);
    Passenger b(*ship_, LocalShip::kOtherPassenger);
    ASSERT_TRUE(a.loggedIn && b.loggedIn);
    auto toB = a.messagerTo(b);

    auto text = finishOf([&](auto f) { toB->sendTextMessage("ahoy from deck 5", f); });
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->first) << text->second.value_or("");

    auto image = std::make_shared<CVXImageContent>();
    image->setLocalResource(a.writeFile("sunset.png", false, "PNG bytes"));
    image->setWidth(640);
    auto sentImage = finishOf([&](auto f) { toB->sendImageMessageWithContent(image, f); });
    ASSERT_TRUE(sentImage && sentImage->first) << sentImage->second.value_or("");
    auto voice = std::make_shared<CVXAudioContent>();
    voice->setLocalResource(a.writeFile("rec.amr", true, "#!AMR\n voice"));
    voice->setDuration(2);
    auto sentVoice = finishOf([&](auto f) { toB->sendAudioMessageWithContent(voice, f); });
    ASSERT_TRUE(sentVoice && sentVoice->first) << sentVoice->second.value_or("");
    auto call = finishOf([&](auto f) { toB->sendCallMessage("CALL-SHIP-1", f); });
    ASSERT_TRUE(call && call->first);

    // The uploads sit under the names the file manager looks for before it
    // downloads a resource.
    fs::path documents = platform::foundation::FilePaths::documents();
    for (const auto& content : std::vector<std::shared_ptr<CVXResourceContent>>{image, voice}) {
        ASSERT_FALSE(content->resource().empty());
        fs::path local = documents / content->localResource();
        std::string extension = content == image ? ".png" : ".amr";
        EXPECT_EQ(local.filename().string(), c_md5UppercaseString(content->resource()) + extension);
        EXPECT_TRUE(fs::exists(local));
    }

    // B has the three messages (the call notice became a missed call), A has
    // them as sent; nothing of the call notice is stored as a message.
    ASSERT_TRUE(waitUntil([&] { return b.storedFrom(a.address).size() == 3; }, 10s));
    ASSERT_TRUE(waitUntil([&] { return a.storedFrom(b.address).size() == 3; }, 10s));
    auto atB = b.storedFrom(a.address);
    auto atA = a.storedFrom(b.address);
    std::vector<CVXFourCC> kinds;
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(atB[i]->identifier(), atA[i]->identifier());
        EXPECT_FALSE(atB[i]->property("isOutgoing").toBool());
        EXPECT_TRUE(atA[i]->property("isOutgoing").toBool());
        kinds.push_back(atB[i]->content()->type());
    }
    EXPECT_EQ(kinds, (std::vector<CVXFourCC>{kCVXContentTypeText, kCVXContentTypeImage,
                                             kCVXContentTypeAudio}));
    EXPECT_EQ(atB[0]->summary(), "ahoy from deck 5");
    EXPECT_EQ(atB[1]->content()->property("resource").toString(), image->resource());
    EXPECT_EQ(atB[2]->content()->property("resource").toString(), voice->resource());
    ASSERT_TRUE(waitUntil([&] { return b.calls->missed == 1; }, 10s));
    CVXStatusInfo error;
    auto missed = b.infrastructure->dataStorager()
                      ->objectForKey("CALL-SHIP-1", kCVXRecordTypeCallHistory, error)
                      .object<CVXExpandoObject>();
    ASSERT_TRUE(missed);
    EXPECT_EQ(missed->property("identifier").toString(), a.address);

    // Off the network: stored unsent at A, nothing at B; resent later.
    wifi->setWifiName("");
    auto offline = finishOf([&](auto f) { toB->sendTextMessage("lost at sea?", f); });
    ASSERT_TRUE(offline);
    EXPECT_FALSE(offline->first);
    ASSERT_TRUE(waitUntil([&] { return a.storedFrom(b.address).size() == 4; }, 10s));
    auto unsent = a.storedFrom(b.address).back();
    EXPECT_EQ(unsent->status(), kCVXMessageStatusUnsent);
    wifi->setWifiName("ShipNet");
    toB->resendMessage(unsent);
    ASSERT_TRUE(waitUntil([&] { return b.storedFrom(a.address).size() == 4; }, 10s));
    EXPECT_EQ(b.storedFrom(a.address).back()->summary(), "lost at sea?");
}

// A text to a passenger the ship does not know comes back from the server
// and fails; a text larger than the server takes fails at once; both are
// stored unsent, and the next text still reaches B.
TEST_F(MessagingShipTest, BouncedAndOversizedTextsFailAndTheNextArrives) {
    Passenger a(*ship_, LocalShip::kPassenger);
    Passenger b(*ship_, LocalShip::kOtherPassenger);
    ASSERT_TRUE(a.loggedIn && b.loggedIn);
    const std::string nobody = "99999999@ship.local";
    auto toNobody = CVXMessager::create(
        a.infrastructure, CVXInteractionTarget(kCVXTargetTypeUser, nobody), a.files, a.archiver);
    toNobody->activate();
    auto bounced = finishOf([&](auto f) { toNobody->sendTextMessage("anyone aboard?", f); });
    ASSERT_TRUE(bounced);
    EXPECT_FALSE(bounced->first);
    ASSERT_TRUE(waitUntil([&] { return a.storedFrom(nobody).size() == 1; }, 10s));
    EXPECT_EQ(a.storedFrom(nobody)[0]->status(), kCVXMessageStatusUnsent);
    toNobody->deactivate();

    auto toB = a.messagerTo(b);
    auto start = std::chrono::steady_clock::now();
    auto oversized =
        finishOf([&](auto f) { toB->sendTextMessage(std::string(300 * 1024, 'w'), f); });
    ASSERT_TRUE(oversized);
    EXPECT_FALSE(oversized->first);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_NE(oversized->second.value_or("").find("too large"), std::string::npos);
    auto next = finishOf([&](auto f) { toB->sendTextMessage("small and sound", f); });
    ASSERT_TRUE(next && next->first) << next->second.value_or("");
    ASSERT_TRUE(waitUntil([&] { return b.storedFrom(a.address).size() == 1; }, 10s));
    EXPECT_EQ(b.storedFrom(a.address)[0]->summary(), "small and sound");
    ASSERT_TRUE(waitUntil([&] { return a.storedFrom(b.address).size() == 2; }, 10s));
    EXPECT_EQ(a.storedFrom(b.address)[0]->status(), kCVXMessageStatusUnsent);
}

// A third passenger who learns A's message identifier and uses it for its own
// message to B does not replace A's message at B.
TEST_F(MessagingShipTest, AForgedIdentifierDoesNotReplaceAnotherPassengersMessage) {
    Passenger a(*ship_, LocalShip::kPassenger);
    Passenger b(*ship_, LocalShip::kOtherPassenger);
    Passenger c(*ship_, "10000003");
    ASSERT_TRUE(a.loggedIn && b.loggedIn && c.loggedIn);
    auto fromA = finishOf([&](auto f) { a.messagerTo(b)->sendTextMessage("the real one", f); });
    ASSERT_TRUE(fromA && fromA->first);
    ASSERT_TRUE(waitUntil([&] { return b.storedFrom(a.address).size() == 1; }, 10s));
    std::string identifier = b.storedFrom(a.address)[0]->identifier();

    auto forged = textMessage(identifier, b.address, std::nullopt, "forged");
    c.infrastructure->messageChannel()->sendMessage(forged);
    ASSERT_TRUE(waitUntil([&] { return b.storedFrom(c.address).size() == 1; }, 10s));
    EXPECT_EQ(b.stored(identifier)->summary(), "the real one");
    EXPECT_EQ(b.stored(identifier)->peer(), a.address);
    EXPECT_NE(b.storedFrom(c.address)[0]->identifier(), identifier);
    EXPECT_EQ(b.storedFrom(c.address)[0]->summary(), "forged");

    // Drafts live in the account's store beside the messages.
    EXPECT_FALSE(b.archiver->saveUnsendMessage("see you at dinner", a.address).isError());
    EXPECT_EQ(b.archiver->obtainUnsendMessageForKey(a.address), "see you at dinner");
}

}  // namespace
