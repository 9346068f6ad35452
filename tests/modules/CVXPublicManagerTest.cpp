// Public accounts of a passenger logged in on the local ship: the followed
// list, the accounts' info and their articles kept in step with the server,
// without touching the rest of the store, and kept as they are when the
// server fails.
#include <gtest/gtest.h>

#include <set>

#include "core/CVXDataStorager.h"
#include "core/CVXEvents.h"
#include "core/CVXMessage.h"
#include "modules/publics/CVXPublicManager.h"
#include "modules/roster/CVXRosterManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Calendar.h"
#include "tests/modules/ShipModuleTest.h"
#include "tests/support/EventLog.h"

namespace {

using namespace std::chrono_literals;
// The account that the ship's data makes the passenger follow; the roster, info and article
// expectations are all built on it.
constexpr const char* kAccount = "cruiseinfo@ship.local";

// The helpers read the data store directly and not through the public manager, so the tests see
// what was really stored and not what a module holds in memory.
class PublicManagerTest : public shipmodules::ShipModuleTest {
protected:
    std::shared_ptr<CVXDataStorager> store() { return ship->infrastructure->dataStorager(); }

    // The stored "rost" records, as "identifier/type" texts.
    std::multiset<std::string> roster() {
        CVXStatusInfo error;
        // A multiset, so that an account stored twice shows up twice instead of being merged.
        std::multiset<std::string> found;
        for (const auto& v : store()->objectsForType(kCVXRecordTypeRoster, error)) {
            auto r = v.object<CVXExpandoObject>();
            found.insert(r->property("identifier").toString() + "/" +
                         CVXFourCCText(static_cast<CVXFourCC>(r->property("type").toUInt64())));
        }
        // A failed read could look just like an empty roster, so the error is checked before the
        // result is used.
        EXPECT_FALSE(error.isError());
        return found;
    }
    // The account's stored messages: article identifiers by message identifier,
    // and the other messages' summaries.
    struct Conversation {
        // The key is the message's identifier and not the article's, so an article stored in two
        // messages keeps two entries and the duplicate can be counted.
        std::map<std::string, std::shared_ptr<CVXArticleContent>> articles;
        std::vector<std::string> others;
    };
    Conversation conversation() {
        CVXStatusInfo error;
        Conversation c;
        for (const auto& v :
             store()->objectsForType(kCVXRecordTypeMessage, "peer", CVXValue(kAccount), error)) {
            auto m = v.object<CVXChatMessage>();
            // The content's type alone decides where a message goes. Only articles must carry the
            // public flag and no group flag; other messages are not checked for it.
            if (auto article = std::dynamic_pointer_cast<CVXArticleContent>(m->content())) {
                EXPECT_TRUE(m->isPublicMessage());
                EXPECT_FALSE(m->isGroupMessage());
                c.articles[m->identifier()] = article;
            } else {
                c.others.push_back(m->summary());
            }
        }
        EXPECT_FALSE(error.isError());
        return c;
    }
    // Repeated articles collapse here, so callers that care about duplicates also compare the
    // number of messages in the conversation.
    std::set<std::string> articleIds(const Conversation& c) {
        std::set<std::string> ids;
        for (const auto& [message, article] : c.articles) {
            ids.insert(article->identifier());
        }
        return ids;
    }
};

TEST_F(PublicManagerTest, SyncingTwiceKeepsOneOfEachAndAFailureKeepsWhatIsStored) {
    // The login's own steps sync the friends (an empty roster on the ship):
    // the record below is stored once they are over.
    testsupport::EventLog initialized({CVXEvent::InitializeEnd});
    // The log exists before the login starts, so the end of the initial steps cannot pass
    // unnoticed before the wait for it.
    auto [status, identity] = login();
    ASSERT_FALSE(status.isError()) << status.errorInfo();
    ASSERT_TRUE(initialized.waitFor(CVXEvent::InitializeEnd));
    auto publics = ship->container->managerForClass<CVXPublicManager>();
    ASSERT_TRUE(publics);

    // What the sync must leave alone: a friend in the roster and the
    // account's welcome message.
    auto friendRecord = CVXExpandoObject::expando();
    friendRecord->setProperty("identifier", "10000002@ship.local");
    // Stored as a 64-bit number, the form in which roster() reads it back.
    friendRecord->setProperty("type", static_cast<uint64_t>(CVXMakeFourCC("user")));
    ASSERT_FALSE(
        store()
            ->storeObject(CVXValue(friendRecord), "10000002@ship.local", kCVXRecordTypeRoster)
            .isError());
    // Given the same peer as the articles, so it lies in the very conversation the sync rewrites.
    // Its text content puts it among the others.
    auto welcome = std::make_shared<CVXChatMessage>();
    welcome->setIdentifier("welcome-1");
    welcome->setPeer(kAccount);
    auto text = std::make_shared<CVXTextContent>();
    text->setBody("Welcome aboard");
    welcome->setContent(text);
    ASSERT_FALSE(
        store()->storeObject(CVXValue(welcome), "welcome-1", kCVXRecordTypeMessage).isError());

    // The archiver adds the ship's own welcome after the login: two others.
    ASSERT_TRUE(testsupport::waitUntil([&] { return conversation().others.size() == 2; }, 5s));
    // Taken only when both other messages are there. The rounds below compare against this list,
    // and a welcome arriving later would look like a change made by the sync.
    const auto others = conversation().others;
    ASSERT_NE(std::find(others.begin(), others.end(), "Welcome aboard"), others.end());

    // Compared as a whole: the friend must survive and the account must appear exactly once, also
    // after the second round.
    const std::multiset<std::string> expectedRoster = {kAccount + std::string("/publ"),
                                                       "10000002@ship.local/user"};
    const std::set<std::string> expectedArticles = {"art-1", "art-2", "art-3"};
    std::set<std::string> firstMessageIds;
    // The login has already stored a set of articles, so even the first round replaces one; the
    // second then replaces what the first has stored.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // The call returns its status when the work is done, so the store is read right after it
        // without waiting.
        auto synced = publics->synchronizePublics();
        ASSERT_FALSE(synced.isError()) << synced.errorInfo();
        EXPECT_EQ(roster(), expectedRoster);
        auto c = conversation();
        EXPECT_EQ(articleIds(c), expectedArticles);
        // The set of article identifiers would hide copies. Three messages mean one set, while six
        // would mean that a sync had added its articles beside the old ones.
        EXPECT_EQ(c.articles.size(), 3u) << "one set of articles";
        EXPECT_EQ(c.others, others) << "only articles are replaced";
        std::set<std::string> ids;
        for (const auto& [id, article] : c.articles) {
            ids.insert(id);
        }
        if (round == 0) {
            firstMessageIds = ids;
        } else {
            // The articles are the same three, but each must now sit in a message with a new
            // identifier, so no message identifier from the first round may come back.
            for (const auto& id : ids) {
                EXPECT_FALSE(firstMessageIds.count(id)) << "articles are stored anew";
            }
        }
    }
    auto list = publics->publics();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->target().identifier(), kAccount);
    EXPECT_EQ(publics->publicTargets().size(), 1u);
    // Name and summary are read from the stored record behind the account's info, so they must
    // have reached the store in the sync.
    auto info = list[0]->info()->storedObject();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->property("name").toString(), "Cruise Info");
    EXPECT_EQ(info->property("summary").toString(), "News from the bridge");
    // Kept in a local variable because gala points into it and is used down to the store lookup
    // below.
    auto newest = conversation().articles;
    // The map is ordered by message identifier, which says nothing about the article, so the
    // article is searched by its own identifier.
    auto gala = std::find_if(newest.begin(), newest.end(),
                             [](auto& e) { return e.second->identifier() == "art-3"; });
    ASSERT_NE(gala, newest.end());
    EXPECT_EQ(gala->second->title(), "Gala dinner tonight");
    EXPECT_EQ(gala->second->body(), "Dress code: formal.");
    // The page's full address, as the passenger's client reached the ship.
    EXPECT_EQ(gala->second->detailUrl(), ship->rest.baseURL() + "h5/article/art-3");
    CVXStatusInfo error;
    // The time belongs to the message and not to the article, so the stored message is fetched by
    // its identifier, the key of the map entry.
    auto stored = store()->objectForKey(gala->first, kCVXRecordTypeMessage, error);
    ASSERT_TRUE(stored.object<CVXMessage>());
    EXPECT_EQ(stored.object<CVXMessage>()->time(),
              platform::foundation::dateFromComponents(2015, 6, 3, 18, 0));

    // A failed or unreadable answer is no empty list: nothing stored goes.
    const auto before = conversation();
    // Two ways to fail: an HTTP error with a plain text, and a successful HTTP status whose JSON
    // carries an error code and no list. The second must count as an error too, or it would be
    // read as following nobody.
    for (const auto& reply : {ship::CannedReply{500, "down", "text/plain"},
                              ship::CannedReply{200, R"({"Result":{"errorCode":9}})"}}) {
        // Both addresses get the bad answer, so the sync of the list and the sync of one account's
        // history each meet it.
        ship->rest.setReply("GET", "/user/service/rest/user/searchUser", reply);
        ship->rest.setReply("GET", "/a/service/rest/publicPushInfo", reply);
        EXPECT_TRUE(publics->synchronizePublics().isError());
        EXPECT_TRUE(publics->synchronizeHistoryForPublic(list[0]).isError());
        EXPECT_EQ(roster(), expectedRoster);
        EXPECT_EQ(publics->publics().size(), 1u);
        // The number of messages and the article identifiers are checked separately: the first
        // shows lost or doubled messages, the second shows which articles are left.
        EXPECT_EQ(conversation().articles.size(), before.articles.size());
        EXPECT_EQ(articleIds(conversation()), expectedArticles);
    }
}

// The login's own steps bring the followed accounts: their roster records,
// info and articles stored, and the roster's entries holding the accounts.
TEST_F(PublicManagerTest, ALoginStoresTheFollowedAccountsAndTheirArticles) {
    // One log serves the login and the logout, since the names of the steps from both are
    // collected at the end.
    testsupport::EventLog initialized(
        {CVXEvent::InitializeEnd, CVXEvent::InitializeStep, CVXEvent::FinalizeStep});
    auto [status, identity] = login();
    ASSERT_FALSE(status.isError()) << status.errorInfo();
    ASSERT_TRUE(initialized.waitFor(CVXEvent::InitializeEnd));
    // Nobody has called synchronizePublics here, so whatever is stored comes from the login's own
    // steps.
    EXPECT_EQ(roster(), std::multiset<std::string>{kAccount + std::string("/publ")});
    EXPECT_EQ(articleIds(conversation()), (std::set<std::string>{"art-1", "art-2", "art-3"}));
    auto publics = ship->container->managerForClass<CVXPublicManager>();
    ASSERT_TRUE(publics);
    auto info = publics->publicForIdentifier(kAccount)->info()->storedObject();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->property("name").toString(), "Cruise Info");

    auto rosterManager = ship->container->managerForClass<CVXRosterManager>();
    ASSERT_TRUE(rosterManager);
    auto items = rosterManager->rosterItems();
    ASSERT_EQ(items.size(), 1u);
    // The roster entry must lead to a real account object and not just hold an identifier, which
    // ties the roster module to the public module.
    auto account = std::dynamic_pointer_cast<CVXPublic>(items[0]->relatedItem());
    ASSERT_TRUE(account);
    EXPECT_EQ(account->target(), CVXInteractionTarget(kCVXTargetTypePublic, kAccount));

    // Every step the progress shows has a text of its own, never its key.
    ASSERT_FALSE(logout().isError());
    ASSERT_TRUE(initialized.waitFor(CVXEvent::FinalizeStep));
    // The wait above ends with the first step of the logout, so the remaining ones get a moment to
    // arrive before the log is read.
    std::this_thread::sleep_for(200ms);
    std::set<std::string> names;
    for (const auto& step : initialized.entries()) {
        names.insert(step.argument["name"].toString());
    }
    for (const char* key :
         {"STR_INITIAL_ACCOUNT", "STR_INITIAL_ROSTER", "STR_INITIAL_FRIEND_APPLY",
          "STR_INITIAL_SCHEDULE", "STR_INITIAL_CENSOR_WORD", "STR_INITIAL_CABIN_VISIBLE",
          "STR_INITIAL_CONVERSATION", "STR_INITIAL_CALL_HISTORY", "STR_FINALIZE_ACCOUNT",
          "STR_FINALIZE_ROSTER", "STR_FINALIZE_FRIEND", "STR_FINALIZE_GROUP", "STR_FINALIZE_PUBLIC",
          "STR_FINALIZE_SCHEDULE", "STR_FINALIZE_CENSOR_WORD", "STR_FINALIZE_CONVERSATION",
          "STR_FINALIZE_CALL_HISTORY"}) {
        // Both checks are needed. If a text were missing and the lookup handed back the key, the
        // second check would still pass, as it makes the same lookup; the first one would catch
        // it.
        EXPECT_FALSE(names.count(key)) << key;
        EXPECT_TRUE(names.count(platform::foundation::localizedString(key))) << key;
    }
}

TEST_F(PublicManagerTest, ObjectsAreSharedWhileHeldAndNamesFallBackToTheLoginName) {
    auto [status, identity] = login();
    ASSERT_FALSE(status.isError()) << status.errorInfo();
    auto publics = ship->container->managerForClass<CVXPublicManager>();
    ASSERT_TRUE(publics);
    // This pointer keeps the account object alive. While it is held, asking again must return the
    // very same object; the second comparison below looks at the accounts' content.
    auto held = publics->publicForIdentifier(kAccount);
    EXPECT_EQ(publics->publicForIdentifier(kAccount), held);
    EXPECT_EQ(*publics->publicForIdentifier(kAccount), *held);

    // These records go straight into the store without the server, so the names below must be
    // looked up there and not only among the followed accounts.
    auto quiet = CVXExpandoObject::expando();
    quiet->setProperty("identifier", "quiet@ship.local");
    quiet->setProperty("name", "");
    ASSERT_FALSE(
        store()->storeObject(CVXValue(quiet), "quiet@ship.local", kCVXRecordTypePublic).isError());
    auto named = CVXExpandoObject::expando();
    named->setProperty("identifier", "bridge@ship.local");
    named->setProperty("name", "The Bridge");
    ASSERT_FALSE(
        store()->storeObject(CVXValue(named), "bridge@ship.local", kCVXRecordTypePublic).isError());
    const std::vector<std::pair<std::string, std::optional<std::string>>> names = {
        {"bridge@ship.local", "The Bridge"},
        {"quiet@ship.local", "quiet"},
        {"unknown@ship.local", "unknown"},
        {"noatsign", "noatsign"},
        {"", std::nullopt},
    };
    for (const auto& [identifier, name] : names) {
        EXPECT_EQ(publics->nameForIdentifier(identifier), name) << identifier;
    }
    EXPECT_TRUE(publics->defaultAvatar());
}

}  // namespace
