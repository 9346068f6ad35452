/*
 * Drives the user manager through stored records, a scripted HTTP peer and picture files, and
 * checks what reaches its callers. Most cases take one path: a user is fetched by identifier, its
 * info object is refreshed, and the result is read back from the account's store, the avatar file
 * or the manager's look-ups. Users are told apart by full identifier, but their info and stored
 * records go by the login name before the "@", so several checks use two domains for one login.
 * The info cache and the request time limits are shared beyond a single object, so some cases
 * clear or change them before they refresh.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "core/CVXEvents.h"
#include "platform/foundation/FilePaths.h"
#include "platform/image/Image.h"
#include "tests/modules/RestModulesTest.h"
#include "tests/support/EventLog.h"
#include "tests/support/ImageFixtures.h"

using namespace restmodules;
using testsupport::EventLog;
using testsupport::waitUntil;

namespace {

// Builds a user record in memory only; a test that wants it found by a look-up has to store it
// under the login name itself.
std::shared_ptr<CVXUserInfo> record(std::initializer_list<std::pair<const char*, const char*>> f) {
    auto info = CVXExpandoObject::expando();
    for (const auto& [name, value] : f) {
        info->setProperty(name, value);
    }
    return info;
}

// The result of the read is dropped, so a file that cannot be read shows up as an empty string.
// Callers that compare two texts must first make sure that one of them is not empty.
std::string fileText(const std::filesystem::path& path) {
    std::string data;
    platform::foundation::readFile(path, data);
    return data;
}

}  // namespace

// Walks the fallbacks of the display name. A filled nickname wins over the real name, an empty
// nickname counts as none, "BC1234" gives "1234", and "AB" gives nothing usable, so the login name
// is shown.
TEST_F(ModulesTest, DisplayNameComesFromTheStoredRecord) {
    struct Case {
        const char* login;
        std::shared_ptr<CVXUserInfo> info;
        std::string name;
    };
    const std::vector<Case> cases = {
        {"tom", record({{"loginname", "tom"}, {"nickname", "Tom"}, {"realname", "Thomas"}}), "Tom"},
        {"lilei", record({{"loginname", "lilei"}, {"nickname", ""}, {"realname", "Li Lei"}}),
         "Li Lei"},
        {"card", record({{"loginname", "card"}, {"boatcard", "BC1234"}}), "1234"},
        {"short", record({{"loginname", "short"}, {"boatcard", "AB"}}), "short"},
        {"nobody", nullptr, "nobody"},
    };
    for (const auto& c : cases) {
        // A null record stores nothing. That is the "nobody" case, where the name can only come
        // from the identifier itself.
        if (c.info) {
            ASSERT_FALSE(
                store->storeObject(CVXValue(c.info), c.login, kCVXRecordTypeUser).isError());
        }
        // Records are stored under the bare login name while look-ups pass a full address, so this
        // also checks that the domain is cut off before the store is asked.
        EXPECT_EQ(users->nameForIdentifier(std::string(c.login) + "@ship.local"), c.name)
            << c.login;
    }
    EXPECT_EQ(users->nameForIdentifier(""), std::nullopt);
    EXPECT_EQ(users->nicknameForIdentifier("tom@ship.local"), "Tom");
    EXPECT_EQ(users->realnameForIdentifier("lilei@ship.local"), "Li Lei");
    // The single-field look-ups have no fallback: the same identifier gave "nobody" as a display
    // name above, but has no nickname.
    EXPECT_EQ(users->nicknameForIdentifier("nobody@ship.local"), std::nullopt);
    EXPECT_EQ(users->avatarForIdentifier("tom@ship.local"), nullptr) << "no picture file";
    ASSERT_TRUE(users->defaultAvatar());
    EXPECT_GT(users->defaultAvatar()->width(), 0);
}

TEST_F(ModulesTest, OneUserObjectPerIdentifierAndOneInfoPerLoginName) {
    auto a = users->userForIdentifier("alice@ship.local");
    EXPECT_EQ(users->userForIdentifier("alice@ship.local"), a);
    EXPECT_EQ(a->target(), CVXInteractionTarget(kCVXTargetTypeUser, "alice@ship.local"));
    auto other = users->userForIdentifier("alice@other.ship");
    // User objects are kept apart by the full identifier, so a second domain makes a second,
    // unequal user even though both read one shared info object.
    EXPECT_NE(other, a);
    EXPECT_FALSE(*other == *a);
    EXPECT_EQ(other->info(), a->info()) << "same login name, one info object";

    // The test's own pointer is the last strong one. If the manager, or the info object still
    // reachable through the other user, held the user strongly, the weak pointer would not expire
    // here.
    std::weak_ptr<CVXUser> released = a;
    a.reset();
    EXPECT_TRUE(released.expired()) << "the manager does not keep users alive";
    EXPECT_NE(users->userForIdentifier("alice@ship.local"), nullptr);

    EXPECT_TRUE(users->userForIdentifier("alice@ship.local")->isMe());
    EXPECT_FALSE(users->userForIdentifier("13800138@ship.local")->isMe());
}

// Users of one login name that ask for their info at the same moment all
// get the one info object, whoever makes it first.
TEST_F(ModulesTest, UsersAskingAtOnceShareOneInfo) {
    for (int round = 0; round < 20; ++round) {
        // A new login name for each round means that no info object exists yet, so each round
        // races the creation again and not a mere cache hit.
        const std::string login = "race" + std::to_string(round);
        std::vector<std::shared_ptr<CVXUser>> many;
        for (int i = 0; i < 8; ++i) {
            // The users are made before the threads start, which leaves the call to info() as the
            // only step that is raced.
            many.push_back(users->userForIdentifier(login + "@deck" + std::to_string(i)));
        }
        // Sized up front so that each thread writes a slot of its own. Growing the vector from the
        // threads would need a lock.
        std::vector<std::shared_ptr<CVXNormalSynchronizableObject>> infos(many.size());
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (size_t i = 0; i < many.size(); ++i) {
            threads.emplace_back([&, i] {
                // Spinning holds the threads that are already running until the last one has been
                // created. Without this gate the first could finish before the next one starts,
                // and nothing would collide.
                while (!go) {
                }
                infos[i] = many[i]->info();
            });
        }
        go = true;
        // The slots are read without a lock below, which is only allowed once the threads that
        // wrote them have been joined.
        for (auto& t : threads) {
            t.join();
        }
        for (const auto& info : infos) {
            ASSERT_EQ(info, infos[0]) << login;
        }
        // A user that comes late, from a ninth domain, must get the same object too, not only
        // those that took part in the race.
        EXPECT_EQ(users->userForIdentifier(login + "@ship.local")->info(), infos[0]);
    }
}

TEST_F(ModulesTest, RefreshStoresTheProfileAndPictureAndAsksOnceInEightSeconds) {
    EventLog events({CVXEvent::UserSync});
    auto user = users->userForIdentifier("alice@ship.local");
    // Three refreshes follow each other at once, the last through another domain. They meet in one
    // info object, so the peer must see one profile request and one picture request, not three.
    user->info()->immediateSynchronize();
    user->info()->immediateSynchronize();
    users->userForIdentifier("alice@other.ship")->info()->immediateSynchronize();
    EXPECT_EQ(requestsTo("/user/service/rest/user/getUserByName/"), 1u);
    EXPECT_EQ(requestsTo("/photos/"), 1u);

    auto info = stored("alice");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->property("nickname").toString(), "Alice");
    EXPECT_EQ(info->property("peer").toString(), "alice@ship.local");
    EXPECT_EQ(users->nameForIdentifier("alice@ship.local"), "Alice");
    auto picture = users->avatarForIdentifier("alice@ship.local");
    ASSERT_TRUE(picture) << "the picture file is written";
    EXPECT_EQ(picture->width(), 8);
    EXPECT_EQ(picture->pixel(0, 0), 0x3366CCFFu);
    // The event may arrive after the refresh has returned, hence the wait. It also guarantees that
    // there is an entry to index on the next line.
    ASSERT_TRUE(waitUntil([&] { return events.count(CVXEvent::UserSync) == 1; }, 5s));
    EXPECT_EQ(events.entries()[0].argument["type"].toString(), "added");
}

// A profile read while one account was logged in is stored again for the
// next account of the same application: each account's store keeps the
// profiles its passenger has seen, even those the server has not changed
// since, and the user object that outlived the logout follows.
TEST_F(ModulesTest, AProfileReadAgainAfterAnotherLoginIsStoredForThatAccount) {
    auto alice = users->userForIdentifier("alice@ship.local");
    alice->info()->immediateSynchronize();
    ASSERT_TRUE(stored("alice"));
    logOut();
    logIn("bob", "1002");
    ASSERT_FALSE(stored("alice")) << "a store of its own";
    // The user held across the logout goes first, so its refresh has to put the record into the
    // new store; on the second turn the record is already there and must remain.
    for (const auto& user : {alice, users->userForIdentifier("alice@other.ship")}) {
        user->info()->immediateSynchronize();
        auto kept = stored("alice");
        ASSERT_TRUE(kept) << user->target().identifier().value_or("");
        EXPECT_EQ(kept->property("nickname").toString(), "Alice");
    }
}

TEST_F(ModulesTest, FailedRefreshKeepsTheStoredProfileAndPicture) {
    users->userForIdentifier("alice@ship.local")->info()->immediateSynchronize();
    auto avatarPath = *files->avatarPathForIdentifier("alice@ship.local", kCVXTargetTypeUser);
    const std::string picture = fileText(avatarPath);
    // Two unreadable files would compare as equal empty strings, so the checks in the loop mean
    // something only if the picture was really written.
    ASSERT_FALSE(picture.empty());

    CVXRequestTimeLimits limits = CVXRequestTimeLimits::current();
    CVXRequestTimeLimits shortLimits = limits;
    // Bounds the wait for the reply that the peer holds back in the last case; the other cases are
    // answered at once.
    shortLimits.transportSeconds = 0.3;
    struct Case {
        const char* name;
        ship::CannedReply reply;
    };
    // Each failure shows at a different level: the HTTP status, an error code inside a 200 reply,
    // a success code without a user, and no reply in time. A check of the status alone would catch
    // only the first.
    const std::vector<Case> cases = {
        {"server error", {500, "oops"}},
        {"error envelope", {200, R"({"Result":{"errorCode":2,"errorMessage":"busy"}})"}},
        {"no user in the answer", {200, R"({"Result":{"errorCode":0}})"}},
        {"time-out", {200, "{}", "application/json", false, true}},
    };
    CVXRequestTimeLimits::setCurrent(shortLimits);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh info object: the cached fetcher of the last one would answer.
        CVXCache::defaultCache().removeAllObjects();
        peer.setReply("GET", "/user/service/rest/user/getUserByName/", c.reply);
        // Counted afresh for each case, so a refresh must report its failure exactly once: neither
        // silently nor twice.
        std::atomic<int> errors{0};
        auto info = users->userForIdentifier("alice@ship.local")->info();
        // Has to be attached before the refresh, which may already have failed by the time
        // immediateSynchronize returns.
        info->errored([&](const std::string&) { ++errors; });
        info->immediateSynchronize();
        // Only the time-out case leaves a request held at the peer; it is let go here, after the
        // client has given up on it.
        peer.releaseHeld();
        auto kept = stored("alice");
        ASSERT_TRUE(kept) << "the stored profile stays";
        EXPECT_EQ(kept->property("nickname").toString(), "Alice");
        EXPECT_EQ(fileText(avatarPath), picture);
        EXPECT_EQ(errors, 1);
    }
    CVXRequestTimeLimits::setCurrent(limits);
}

TEST_F(ModulesTest, AvatarDownloadRefusesWhatIsNotASmallWebPicture) {
    auto path = *files->avatarPathForIdentifier("alice@ship.local", kCVXTargetTypeUser);
    std::error_code error;
    // The old text serves as a marker: an accepted download would replace it, so finding it
    // unchanged proves the refusal.
    ASSERT_TRUE(platform::foundation::writeFileAtomically(path, "old picture", error));
    // One byte over the limit, and announced as image/png so that the declared type gives no
    // reason to refuse it. Only the length does.
    peer.setReply("GET", "/big.png",
                  {200, std::string(CVXUser::kAvatarMaxBytes + 1, 'x'), "image/png"});
    // In order: a local file, which is the avatar file itself, a scheme other than HTTP, the
    // oversized body, a photo path other than the one that succeeds below, and a relative address
    // without a host.
    for (std::string address :
         {std::string("file://") + path.string(), std::string("ftp://127.0.0.1/a.png"),
          peer.baseURL() + "big.png", peer.baseURL() + "photos/999.png",
          std::string("photos/1001.png")}) {
        auto info = record({{"peer", "alice@ship.local"}, {"avatar", address.c_str()}});
        CVXDownloadUserAvatar(*info, container.get());
        EXPECT_EQ(fileText(path), "old picture") << address;
    }
    // The counter-check: an absolute address on the same peer does replace the file, so the
    // refusals above do not come from a download that never works.
    auto info = record({{"peer", "alice@ship.local"}});
    info->setProperty("avatar", peer.baseURL() + "photos/1001.png");
    CVXDownloadUserAvatar(*info, container.get());
    EXPECT_NE(fileText(path), "old picture");
}

// A picture declaring 20,000 x 20,000 pixels is stored as it came but reads
// as no picture: the passenger shows the default avatar.
TEST_F(ModulesTest, AnAvatarBombLeavesTheDefaultAvatar) {
    // 400 million pixels would take 1.6 GB at four bytes each once decoded, while a plain black
    // picture compresses to very little. A limit on the size of the download therefore does not
    // stop it.
    const std::string bomb = testsupport::blackPng(20000);
    peer.setReply("GET", "/photos/", {200, bomb, "image/png"});
    auto user = users->userForIdentifier("alice@ship.local");
    user->info()->immediateSynchronize();
    // A missing picture file gives a null avatar as well, so the test first makes sure that the
    // picture was really asked for.
    ASSERT_EQ(requestsTo("/photos/"), 1u);
    EXPECT_EQ(users->avatarForIdentifier("alice@ship.local"), nullptr);
    // The manager's avatar look-up answers null and leaves the choice to its caller; it is the
    // descriptor that puts the default avatar in its place.
    auto descriptor = user->target().descriptor();
    ASSERT_TRUE(descriptor);
    EXPECT_EQ(descriptor->avatar(), users->defaultAvatar());
}

TEST_F(ModulesTest, RegistrationAddsAPassengerOnce) {
    // Shared by both registrations so that the second sends the very same data, and the taken name
    // is what has to fail it.
    auto fill = [](const std::shared_ptr<CVXExpandoObject>& r) {
        r->setProperty("loginname", "newbie01");
        r->setProperty("nickname", "Newbie");
        r->setProperty("password", "pa55word");
        r->setProperty("phone", "0877777");
    };
    StatusAnswer first;
    users->registerUsingBlock(fill, first.block());
    // The first answer must be in before the second registration goes out; otherwise either of the
    // two could be the one refused.
    EXPECT_FALSE(first.wait().isError());
    StatusAnswer again;
    users->registerUsingBlock(fill, again.block());
    EXPECT_TRUE(again.wait().isError()) << "the name is taken now";

    auto user = users->userForIdentifier("newbie01@ship.local");
    // Registering is not relied on to fill the local store: the new passenger is read back through
    // an ordinary profile refresh.
    user->info()->immediateSynchronize();
    EXPECT_EQ(users->nameForIdentifier("newbie01@ship.local"), "Newbie");
    EXPECT_EQ(stored("newbie01")->property("phone").toString(), "0877777");
}

TEST_F(ModulesTest, DirectoryListsEveryPassengerButTheOwnAccount) {
    std::mutex mutex;
    std::vector<std::pair<std::string, size_t>> listed;
    std::atomic<bool> finished{false};
    users->fetchAllUsersWithIteratorBlock(
        [&](const std::shared_ptr<CVXUserSearchResultItem>& item, size_t index) {
            std::lock_guard lock(mutex);
            listed.emplace_back(item->userIdentifier() + " " + item->userName(), index);
            // The whole record stays behind the item, as the service described the user.
            EXPECT_EQ(item->userInfo()->property("peer").toString(), item->userIdentifier());
        },
        [&] { finished = true; });
    ASSERT_TRUE(waitUntil([&] { return finished.load(); }, 10s));
    std::lock_guard lock(mutex);
    // The index counts places in the service's full list, before the own account is left out. It
    // therefore starts at 1 here and is not a row number for the shown list.
    const std::vector<std::pair<std::string, size_t>> expected = {{"张三@ship.local 三", 1},
                                                                  {"13800138@ship.local Bob", 2}};
    EXPECT_EQ(listed, expected) << "alice (index 0) is the passenger herself";

    peer.setReply("GET", "/user/service/rest/user/searchUser", {500, "down"});
    // Must be cleared before the next fetch, or the wait below would end at once on the value left
    // by the first one.
    finished = false;
    size_t calls = 0;
    users->fetchAllUsersWithIteratorBlock([&](const auto&, size_t) { ++calls; },
                                          [&] { finished = true; });
    // The finishing block runs after a failed request too, and it takes no argument, so a caller
    // sees a failure exactly as it would see an empty directory.
    ASSERT_TRUE(waitUntil([&] { return finished.load(); }, 10s));
    EXPECT_EQ(calls, 0u);
}

TEST_F(ModulesTest, PhoneMatchingGivesOneResultPerRecordForItsFirstKnownNumber) {
    // The first number is unknown and the other two belong to different passengers. The order
    // within the record decides: 0854321 comes before 0812345, so the match is 13800138 and not
    // alice.
    auto both = std::make_shared<CVXPhoneRecord>(
        "Both", std::vector<std::string>{"0800000", "0854321", "0812345"});
    auto none = std::make_shared<CVXPhoneRecord>("None", std::vector<std::string>{"0899999"});
    auto alice = std::make_shared<CVXPhoneRecord>("Alice", std::vector<std::string>{"0812345"});
    std::atomic<bool> finished{false};
    std::vector<std::shared_ptr<CVXPhoneMatchResultItem>> results;
    users->matchUsersUsingPhoneRecords({both, none, alice}, [&](const auto& r) {
        // Set before the flag, because the waiting thread reads the results without a lock as soon
        // as it sees the flag.
        results = r;
        finished = true;
    });
    ASSERT_TRUE(waitUntil([&] { return finished.load(); }, 10s));
    ASSERT_EQ(results.size(), 2u);
    // Results keep the order of the records passed in, with the unmatched one left out. Alice's
    // number also stands in the first record, which does not keep her own record from matching.
    EXPECT_EQ(results[0]->record(), both);
    EXPECT_EQ(results[0]->user()->target().identifier(), "13800138@ship.local");
    EXPECT_EQ(results[1]->record(), alice);
    EXPECT_EQ(results[1]->user()->target().identifier(), "alice@ship.local");
}

TEST_F(ModulesTest, LookUpsAnswerFromTheStoreWhileARefreshWaitsForTheServer) {
    users->userForIdentifier("alice@ship.local")->info()->immediateSynchronize();
    // Without this the info object refreshed a moment ago would answer for itself, and no second
    // request would reach the peer.
    CVXCache::defaultCache().removeAllObjects();
    peer.setReply("GET", "/user/service/rest/user/getUserByName/",
                  {200, "{}", "application/json", false, true});
    auto user = users->userForIdentifier("alice@ship.local");
    user->info()->synchronize();
    // Shows that the refresh is really under way and stuck at the peer. Look-ups made before that
    // would prove nothing about waiting.
    ASSERT_TRUE(waitUntil([&] { return peer.heldCount() == 1; }, 5s));

    std::atomic<bool> answered{false};
    std::optional<std::string> name;
    std::shared_ptr<CVXDescriptor> descriptor;
    // The look-ups get a thread of their own so that a blocked one fails the two-second check
    // below instead of hanging the test.
    std::thread lookUp([&] {
        name = users->nameForIdentifier("alice@ship.local");
        descriptor = user->target().descriptor();
        answered = true;
    });
    // Deliberately not an ASSERT: returning from here would destroy a thread that can still be
    // joined, which ends the process.
    EXPECT_TRUE(waitUntil([&] { return answered.load(); }, 2s)) << "the look-up waited";
    // Comes before the join, so that a look-up that did wait for the refresh can finish and the
    // join returns.
    peer.releaseHeld();
    lookUp.join();
    EXPECT_EQ(name, "Alice");
    ASSERT_TRUE(descriptor);
    EXPECT_EQ(descriptor->name(), "Alice");
    EXPECT_TRUE(descriptor->avatar());
}
