/*
 * Runs the account manager for a logged-in passenger against a test server peer: profile edits,
 * avatar uploads, password change and recovery, the blacklist, and a change of passenger. The
 * fixture adds a loaded profile to what ModulesTest sets up. An asynchronous call takes the block
 * of a StatusAnswer, and wait() hands back the outcome before the assertions go on. Announcements
 * are collected by an EventLog and polled with waitUntil, since they may come later than the
 * callback. Results are then compared in several places: the held profile, the stored record, and
 * what the server received or returns.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/CVXEvents.h"
#include "platform/foundation/FilePaths.h"
#include "platform/image/Image.h"
#include "tests/modules/RestModulesTest.h"
#include "tests/support/EventLog.h"

using namespace restmodules;
using testsupport::EventLog;
using testsupport::waitUntil;

namespace {

// Gives a 16 by 16 picture of one opaque colour, so one pixel is enough to tell which picture is
// held. The tests read that pixel as red, green, blue, alpha from the high byte down: (0xFF, 0, 0)
// reads 0xFF0000FF.
std::shared_ptr<platform::image::Image> square(uint8_t red, uint8_t green, uint8_t blue) {
    platform::image::Image::Bytes rgba;
    for (int i = 0; i < 16 * 16; ++i) {
        rgba.insert(rgba.end(), {red, green, blue, 0xFF});
    }
    return platform::image::Image::fromRGBA(16, 16, rgba);
}

class AccountTest : public ModulesTest {
protected:
    void SetUp() override {
        ModulesTest::SetUp();
        account->synchronizeAccountInfo();
        // The tests dereference accountInfo() without a check. A fatal failure here keeps
        // googletest from running the test body on a null profile.
        ASSERT_TRUE(account->accountInfo());
    }
    // The passenger as the ship now knows him.
    nlohmann::json onShip(const std::string& loginname) {
        peer.clearRequests();
        auto user = users->userForIdentifier(loginname + "@ship.local");
        // With the cache emptied, the profile has to be fetched again rather than answered from an
        // object held since before the change.
        CVXCache::defaultCache().removeAllObjects();
        auto fresh = users->userForIdentifier(loginname + "@other.domain");
        fresh->info()->immediateSynchronize();
        auto info = stored(loginname);
        // Without a stored record the result is a null json. Indexing it by key gives null, so the
        // caller's comparison fails instead of crashing.
        return info ? nlohmann::json::parse(info->metadataJSONString()) : nlohmann::json();
    }
};

}  // namespace

TEST_F(AccountTest, ProfileUpdateHoldsTheChangeThenCallsBackThenAnnounces) {
    EventLog events({CVXEvent::AccountInfoUpdated});
    StatusAnswer answer;
    // The callback is logged among the events, which lets the test compare their order by
    // position.
    answer.log = &events;
    std::string seenInCallback;
    auto reply = answer.block();
    account->updateInfoUsingBlock(
        [](const std::shared_ptr<CVXUserInfo>& info) {
            info->setProperty("nickname", "Captain");
            info->setProperty("city", "Hamburg");
        },
        [&, reply](const CVXStatusInfo& status) {
            // Whoever hears of the success reads the changed profile.
            seenInCallback = account->accountInfo()->property("nickname").toString();
            // The answer is passed on last: wait() then lets the test thread continue, and
            // seenInCallback must be written by that time.
            reply(status);
        });
    EXPECT_FALSE(answer.wait().isError());
    EXPECT_EQ(seenInCallback, "Captain");
    // Besides the count, this wait makes the index entries[1] below valid, as the log then holds
    // both the callback and the event.
    ASSERT_TRUE(waitUntil([&] { return events.count(CVXEvent::AccountInfoUpdated) == 1; }, 5s));
    auto entries = events.entries();
    EXPECT_EQ(entries[0].event, "callback") << "the callback runs before the event";
    auto announced = entries[1].argument["account"].object<CVXUserInfo>();
    ASSERT_TRUE(announced);
    EXPECT_EQ(announced->property("nickname").toString(), "Captain");
    EXPECT_EQ(account->accountInfo()->property("nickname").toString(), "Captain");
    EXPECT_EQ(stored("alice")->property("city").toString(), "Hamburg");

    // The request is read before onShip() is called, because that helper clears the recorded
    // requests.
    auto sent = nlohmann::json::parse(peer.lastRequest()->body)["UserEntity"];
    EXPECT_EQ(sent["id"], 1001);
    EXPECT_EQ(sent["name"], "Captain");
    EXPECT_EQ(sent["realname"], "Alice Liddell") << "unchanged fields go along";
    EXPECT_EQ(onShip("alice")["NICKNAME"], "Captain");
}

TEST_F(AccountTest, FailedProfileUpdateLeavesTheHeldAndStoredProfileAsTheyWere) {
    EventLog events({CVXEvent::AccountInfoUpdated});
    // The refusal sits in the body of an HTTP 200 reply, so the error must come from errorCode 2
    // and not from the transport.
    peer.setReply("POST", "/user/service/rest/user/updateuser",
                  {200, R"({"Result":{"errorCode":2,"errorMessage":"refused"}})"});
    StatusAnswer answer;
    account->updateInfoUsingBlock(
        [](const std::shared_ptr<CVXUserInfo>& info) { info->setProperty("nickname", "Pirate"); },
        answer.block());
    CVXStatusInfo status = answer.wait();
    EXPECT_TRUE(status.isError());
    EXPECT_EQ(status.errorInfo(), "refused");
    EXPECT_EQ(account->accountInfo()->property("nickname").toString(), "Alice");
    EXPECT_EQ(stored("alice")->property("nickname").toString(), "Alice");
    EXPECT_EQ(events.count(CVXEvent::AccountInfoUpdated), 0u);

    // A copy handed out is the caller's: changing it changes nothing held.
    account->accountInfo()->setProperty("nickname", "Scribble");
    EXPECT_EQ(account->accountInfo()->property("nickname").toString(), "Alice");
}

TEST_F(AccountTest, AvatarIsWrittenAtOnceUploadedAndSeenByOthersUnderTheSameAddress) {
    EventLog events({CVXEvent::AccountAvatarUpdated});
    auto path = *files->avatarPathForIdentifier("alice@ship.local", kCVXTargetTypeUser);
    // This reply is held back until releaseHeld(), which leaves time to look at the local picture
    // while the upload is still unanswered.
    peer.setReply("POST", "/user/upLoadPhoto", {200, "{}", "application/json", false, true});
    StatusAnswer answer;
    account->updateAvatarImage(square(0xFF, 0, 0), answer.block());
    ASSERT_TRUE(waitUntil([&] { return peer.heldCount() == 1; }, 5s));
    EXPECT_EQ(users->avatarForIdentifier("alice@ship.local")->pixel(0, 0), 0xFF0000FFu)
        << "the local picture changes before the server answers";
    // Clearing the canned replies leaves the held one as it is, an empty object, so the first
    // upload ends in an error. The second upload meets the peer's regular answer.
    peer.clearReplies();
    peer.releaseHeld();
    EXPECT_TRUE(answer.wait().isError()) << "the held reply had no address";
    EXPECT_EQ(events.count(CVXEvent::AccountAvatarUpdated), 0u);

    StatusAnswer second;
    account->updateAvatarImage(square(0, 0xFF, 0), second.block());
    EXPECT_FALSE(second.wait().isError());
    ASSERT_TRUE(waitUntil([&] { return events.count(CVXEvent::AccountAvatarUpdated) == 1; }, 5s));
    const std::string address = peer.baseURL() + "photos/1001.png";
    EXPECT_EQ(account->accountInfo()->property("avatar").toString(), address);
    EXPECT_EQ(stored("alice")->property("avatar").toString(), address);
    auto announced = events.entries()[0].argument["account"].object<CVXUserInfo>();
    ASSERT_TRUE(announced);
    EXPECT_EQ(announced->property("loginname").toString(), "alice");

    // Another device's refresh: the address is the one it had before, the
    // picture behind it is new.
    std::error_code error;
    // Plain text replaces the picture file, so what the upload left on disk cannot supply the
    // green pixel checked at the end.
    ASSERT_TRUE(platform::foundation::writeFileAtomically(path, "stale", error));
    EXPECT_EQ(onShip("alice")["AVATAR"], address);
    auto seen = users->avatarForIdentifier("alice@ship.local");
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->pixel(0, 0), 0x00FF00FFu);
}

TEST_F(AccountTest, PasswordChangeKeepsTheNewPasswordOnlyWhenTheServerTookIt) {
    StatusAnswer wrong;
    account->updatePasswordWithOldPassword("not-it", "n3w-secret", wrong.block());
    EXPECT_TRUE(wrong.wait().isError());
    StatusAnswer right;
    account->updatePasswordWithOldPassword("secret", "n3w-secret", right.block());
    EXPECT_FALSE(right.wait().isError());
    StatusAnswer stale;
    account->updatePasswordWithOldPassword("secret", "other", stale.block());
    EXPECT_TRUE(stale.wait().isError()) << "the ship has the new password now";
    std::lock_guard lock(authorization->mutex);
    // Exactly one entry: neither refused attempt, the one before the change nor the one after it,
    // stored its password.
    EXPECT_EQ(authorization->storedPasswords, std::vector<std::string>{"n3w-secret"});
}

TEST_F(AccountTest, PasswordRecoveryNeedsTheMatchingNumber) {
    StatusAnswer right;
    // Both calls name the same account and differ only in the number, so the number alone decides
    // the outcome.
    account->findPasswordWithUserName("alice", "0812345", right.block());
    EXPECT_FALSE(right.wait().isError());
    StatusAnswer wrong;
    account->findPasswordWithUserName("alice", "0854321", wrong.block());
    EXPECT_TRUE(wrong.wait().isError());
}

TEST_F(AccountTest, BlackList) {
    const std::string bob = "13800138@ship.local", zhang = "张三@ship.local";
    {
        // The inner scope frees the mutex before the managers run. A roster call that locks it on
        // this thread would otherwise block.
        std::lock_guard lock(roster->mutex);
        roster->roster = {bob};
    }
    friends->synchronizeFriends();
    ASSERT_TRUE(users->userForIdentifier(bob)->isFriend());
    auto identifiers = [&] {
        std::vector<std::string> out;
        for (const auto& user : account->blacklist()) {
            out.push_back(*user->target().identifier());
        }
        return out;
    };
    // Reads the keys straight from the store, past the account manager, so the steps below can
    // show that the held list and the stored one agree in content and order.
    auto storedKeys = [&] {
        CVXStatusInfo error;
        std::vector<std::string> out;
        for (const auto& value : store->objectsForType(kCVXRecordTypeBlacklist, error)) {
            out.push_back(value.toString());
        }
        return out;
    };
    // Before the list was ever read: only the store changes; the friendship is
    // asked to end.
    users->userForIdentifier(bob)->addToBlacklist();
    account->addUserToBlacklistUsingIdentifier(zhang);
    account->removeUserFromBlacklistUsingIdentifier(zhang);
    // The store is checked before identifiers(), because that helper calls blacklist() and would
    // end the state in which the list has not been read.
    EXPECT_EQ(storedKeys(), std::vector<std::string>{bob});
    {
        std::lock_guard lock(roster->mutex);
        EXPECT_EQ(roster->removed, std::vector<std::string>{bob});
    }
    EXPECT_EQ(identifiers(), std::vector<std::string>{bob});
    EXPECT_TRUE(users->userForIdentifier(bob)->isInBlacklist());
    // The friend list follows the server's roster push, not the request.
    EXPECT_TRUE(users->userForIdentifier(bob)->isFriend());

    struct Step {
        const char* what;
        bool add;
        std::string identifier;
        std::vector<std::string> list;
    };
    // The steps build on each other and start from {bob}: adding zhang gives {bob, zhang}, and
    // removing bob leaves {zhang}. Each repeat must change nothing, so a new step has to state the
    // list left by the ones before it.
    const std::vector<Step> steps = {
        {"add a stranger", true, zhang, {bob, zhang}},
        {"add again", true, zhang, {bob, zhang}},
        {"remove", false, bob, {zhang}},
        {"remove again", false, bob, {zhang}},
    };
    for (const auto& step : steps) {
        step.add ? account->addUserToBlacklistUsingIdentifier(step.identifier)
                 : account->removeUserFromBlacklistUsingIdentifier(step.identifier);
        EXPECT_EQ(identifiers(), step.list) << step.what;
        EXPECT_EQ(storedKeys(), step.list) << step.what;
    }
    std::lock_guard lock(roster->mutex);
    // The single removal is bob's from the first part. Zhang was added both before and after the
    // list was read, without a request to the roster.
    EXPECT_EQ(roster->removed.size(), 1u) << "strangers have no friendship to end";
}

TEST_F(AccountTest, AfterLogoutAndLoginEverythingBelongsToTheNewPassenger) {
    account->addUserToBlacklistUsingIdentifier("张三@ship.local");
    // Alice's list must hold an entry here, or the empty list at the end would prove nothing.
    ASSERT_EQ(account->blacklist().size(), 1u);
    EXPECT_EQ(account->accountTarget()->identifier(), "alice@ship.local");

    logOut();
    EXPECT_FALSE(account->accountTarget());
    EXPECT_FALSE(account->accountInfo());

    logIn("13800138", "1003");
    // The fixture's synchronization was for alice, so the profile is fetched again for the new
    // passenger before it is read.
    account->synchronizeAccountInfo();
    EXPECT_EQ(account->accountTarget()->identifier(), "13800138@ship.local");
    ASSERT_TRUE(account->accountInfo());
    EXPECT_EQ(account->accountInfo()->property("nickname").toString(), "Bob");
    EXPECT_TRUE(account->blacklist().empty());
}
