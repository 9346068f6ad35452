/*
 * Tests the SQLite store end to end: records and messages of several layouts, paging and filters,
 * refused names, account switches, and above all when a change reaches the file. Many cases write
 * through the store and then look at the committed rows from outside it, so a pending change and a
 * saved one can be told apart. Writes are made either directly, returning once saved, or
 * scheduled, with a completion that reports the save. executeBlock groups direct writes, whose
 * changes may then stay pending until the block ends or a hundred have piled up. Switching
 * accounts or destroying the store saves pending changes first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/CVXConversationInfo.h"
#include "core/CVXDataStorager.h"
#include "tests/storage/StoreTestSupport.h"
#include "tests/support/TestSupport.h"

using storetest::chatMessage;
using storetest::readList;
using storetest::readRecord;
using storetest::StoreFixture;

namespace {

using Store = CVXCoreDataStorager;

// Builds a record from name and value pairs. The names are property names as callers write them,
// such as "loginname"; the expected maps in the layout test use the stored keys in capitals.
std::shared_ptr<CVXExpandoObject> expando(
    std::initializer_list<std::pair<const char*, CVXValue>> properties) {
    auto e = CVXExpandoObject::expando();
    for (const auto& [name, value] : properties) {
        e->setProperty(name, value);
    }
    return e;
}

// Makes a date from whole microseconds, so expected times are exact and do not pass through
// floating-point seconds.
CVXValue::Date micros(int64_t us) {
    return CVXValue::Date(std::chrono::microseconds(us));
}

class CVXCoreDataStoragerTest : public StoreFixture {};

}  // namespace

// Stores one conversation and two kinds of message and reads them back through their keys. The
// message kinds share a record type, so the test also shows that each row returns as the class it
// was stored from.
TEST_F(CVXCoreDataStoragerTest, ConversationAndMessagesRoundTrip) {
    Store store;
    auto target = CVXInteractionTarget::targetWithType(kCVXTargetTypeUser, "alice@ship");
    auto info = CVXConversationInfo::infoWithTarget(target);
    info->setUnreadCount(3);
    info->setLastMessage("see you");
    // The last digits, 456, are below a millisecond, so a column or conversion with coarser
    // precision would fail the comparison further down.
    info->setLastMessageTime(micros(1765700000123456));
    info->setDraftMessage("not stored");
    EXPECT_STORED(store.storeObject(info, target.description(), kCVXRecordTypeConversation));

    auto back = readRecord(store, target.description(), kCVXRecordTypeConversation)
                    .object<CVXConversationInfo>();
    // The target is checked together with the object because both are dereferenced below; the
    // ASSERT ends the test before a null could be followed.
    ASSERT_TRUE(back && back->target());
    EXPECT_EQ(*back->target(), target);
    EXPECT_EQ(back->unreadCount(), 3);
    EXPECT_EQ(back->lastMessage(), "see you");
    EXPECT_EQ(back->lastMessageTime(), info->lastMessageTime());
    EXPECT_EQ(back->draftMessage(), "");
    // The row is identified by the target type as a number, a dot and the id, which code reading
    // the table directly has to know.
    EXPECT_EQ(committed("default", "SELECT identifier FROM ConversationEntity")[0]["identifier"],
              CVXValue(std::to_string(kCVXTargetTypeUser) + ".alice@ship"));

    auto chat = chatMessage("m1", "alice@ship", 1765700000000001, "hello 张三");
    chat->setStatus(kCVXMessageStatusUnsent);
    chat->setIsGroupMessage(true);
    // No time is set on this notification, and the last check of the test expects none back: a
    // missing time must stay missing and not turn into zero or the time of the store.
    auto note = CVXNotificationMessage::notificationForType(kCVXNotificationMemberJoined);
    note->setIdentifier("n1");
    note->setPeer("group@ship");
    note->setMemberInfo(expando({{"nickname", "Bob"}}));
    EXPECT_STORED(store.storeObject(chat, "m1", kCVXRecordTypeMessage));
    EXPECT_STORED(store.storeObject(note, "n1", kCVXRecordTypeMessage));

    auto chatBack = readRecord(store, "m1", kCVXRecordTypeMessage).object<CVXChatMessage>();
    ASSERT_TRUE(chatBack);
    EXPECT_EQ(chatBack->peer(), "alice@ship");
    EXPECT_EQ(chatBack->time(), chat->time());
    EXPECT_EQ(chatBack->status(), kCVXMessageStatusUnsent);
    EXPECT_TRUE(chatBack->isGroupMessage());
    // The content comes back as a base pointer, and the cast also proves that its concrete kind
    // survived the round trip through the stored text.
    auto text = std::dynamic_pointer_cast<CVXTextContent>(chatBack->content());
    ASSERT_TRUE(text);
    EXPECT_EQ(text->body(), "hello 张三");
    auto noteBack = readRecord(store, "n1", kCVXRecordTypeMessage).object<CVXNotificationMessage>();
    ASSERT_TRUE(noteBack);
    EXPECT_EQ(noteBack->notificationType(), kCVXNotificationMemberJoined);
    EXPECT_EQ(noteBack->memberInfo()->property("nickname"), CVXValue("Bob"));
    EXPECT_FALSE(noteBack->time());
}

// Goes through the record types kept as expandos and checks which fields their layouts keep.
// Fields without a column are dropped silently, not refused, so a record may carry more than is
// stored.
TEST_F(CVXCoreDataStoragerTest, ExpandoRecordsKeepTheirLayoutsFieldsOnly) {
    Store store;
    auto created = micros(1700000000000000);
    // One record type with a sample: the key to store it under, the properties given in, and the
    // complete set expected back.
    struct Case {
        CVXFourCC type;
        std::string key;
        std::shared_ptr<CVXExpandoObject> record;
        CVXValueMap expected;  // properties read back, by stored key
    };
    // Some entries leave out a field on purpose: the user's "account" and the group's "logoUrl"
    // are given but not expected. The call history record differs in its key, which comes back as
    // GUID while IDENTIFIER holds the other party. Its duration goes in unsigned and returns as a
    // signed integer with the same value, 61.
    const std::vector<Case> cases = {
        {kCVXRecordTypeUser,
         "alice",
         expando({{"identifier", int64_t{1042}},
                  {"loginname", "alice"},
                  {"nickname", "Al"},
                  {"roomTelephone", "8123"},
                  {"canSearch", int64_t{1}},
                  {"sex", int64_t{2}},
                  {"pinyinName", "al"},
                  {"account", "secret"}}),
         {{"IDENTIFIER", int64_t{1042}},
          {"LOGINNAME", "alice"},
          {"NICKNAME", "Al"},
          {"PINYINNAME", "al"},  // kept: the contact lists search by it
          {"ROOMTELEPHONE", "8123"},
          {"CANSEARCH", int64_t{1}},
          {"SEX", int64_t{2}}}},
        {kCVXRecordTypeGroup,
         "g@ship",
         expando({{"identifier", "g@ship"},
                  {"name", "Deck 7"},
                  {"openness", int64_t{1}},
                  {"logo", "logo-res"},
                  {"logoUrl", "http://x/logo.png"},
                  {"memberCount", int64_t{12}},
                  {"createTime", created}}),
         {{"IDENTIFIER", "g@ship"},
          {"NAME", "Deck 7"},
          {"OPENNESS", int64_t{1}},
          {"LOGO", "logo-res"},
          {"MEMBERCOUNT", int64_t{12}},
          {"CREATETIME", created}}},
        {kCVXRecordTypePublic,
         "p@ship",
         expando({{"identifier", "p@ship"}, {"name", "Spa"}, {"avatar", "http://a"}}),
         {{"IDENTIFIER", "p@ship"}, {"NAME", "Spa"}, {"AVATAR", "http://a"}}},
        {kCVXRecordTypeRoster,
         "r@ship",
         expando({{"identifier", "r@ship"}, {"type", kCVXTargetTypeGroup}}),
         {{"IDENTIFIER", "r@ship"}, {"TYPE", kCVXTargetTypeGroup}}},
        {kCVXRecordTypeFriendApply,
         "f@ship",
         expando({{"identifier", "f@ship"},
                  {"reason", "met at dinner"},
                  {"agreed", true},
                  {"timestamp", created}}),
         {{"IDENTIFIER", "f@ship"},
          {"REASON", "met at dinner"},
          {"AGREED", true},
          {"TIMESTAMP", created}}},
        {kCVXRecordTypeCabinVisible,
         "alicebob",
         expando({{"identifier", "alicebob"},
                  {"username", "alice"},
                  {"friendname", "bob"},
                  {"cabinvisible", false}}),
         {{"IDENTIFIER", "alicebob"},
          {"USERNAME", "alice"},
          {"FRIENDNAME", "bob"},
          {"CABINVISIBLE", false}}},
        {kCVXRecordTypeCallHistory,
         "call-guid",
         expando({{"identifier", "bob@ship"},
                  {"type", int64_t{1}},
                  {"callType", int64_t{2}},
                  {"duration", uint64_t{61}},
                  {"missed", true},
                  {"timestamp", created}}),
         {{"GUID", "call-guid"},
          {"IDENTIFIER", "bob@ship"},
          {"TYPE", int64_t{1}},
          {"CALLTYPE", int64_t{2}},
          {"DURATION", int64_t{61}},
          {"MISSED", true},
          {"TIMESTAMP", created}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(CVXFourCCText(c.type));
        CVXStatusInfo error;
        error = store.storeObject(c.record, c.key, c.type);
        EXPECT_FALSE(error.isError()) << error.errorInfo();
        auto back = store.objectForKey(c.key, c.type, error).object<CVXExpandoObject>();
        ASSERT_TRUE(back);
        // The whole maps are compared, so a field that should have been dropped fails the test
        // just as a missing one does.
        EXPECT_EQ(CVXValue(back->metadata()), CVXValue(c.expected));
        // Storing again updates the same row; fields left out become empty.
        EXPECT_STORED(store.storeObject(expando({{"identifier", c.record->property("identifier")}}),
                                        c.key, c.type));
        auto list = readList(store, c.type);
        // Still one row after two writes under the same key, so the second was an update.
        ASSERT_EQ(list.size(), 1u);
        auto again = list[0].object<CVXExpandoObject>();
        // The second write gave the identifier alone. These four names each belong to at least one
        // of the layouts above, so a field that kept its old value would be caught there.
        EXPECT_FALSE(again->metadata().count("NAME") || again->metadata().count("REASON") ||
                     again->metadata().count("USERNAME") || again->metadata().count("MISSED"));
    }
    // The user row's time column is the time of the store, not a record field.
    auto stamp = committed("default", "SELECT timestamp FROM UserEntity")[0]["timestamp"];
    // Compares with a fixed moment in microseconds that lies in the past, which a column filled
    // from the clock exceeds and one left at zero does not.
    EXPECT_GT(stamp.toInt64(), 1700000000000000);
}

// Uses 45 messages with rising times to check unfiltered pages, filtered and sorted pages,
// filtered lists and the three ways of removing.
TEST_F(CVXCoreDataStoragerTest, PagesAndFilteredQueries) {
    Store store;
    // Grouping the writes lets them share saves; outside a block each would wait for its own.
    EXPECT_STORED(store.executeBlock([&] {
        for (int i = 0; i < 45; ++i) {
            // Multiples of three go to bob, which gives him 15 messages, m0 to m42, and leaves 30
            // for alice.
            std::string peer = i % 3 == 0 ? "bob@ship" : "alice@ship";
            EXPECT_STORED(
                store.storeObject(chatMessage("m" + std::to_string(i), peer, 1000 + i, "x"),
                                  "m" + std::to_string(i), kCVXRecordTypeMessage));
        }
    }));
    // Reduces a list to its message ids so that order can be compared directly. It expects each
    // entry to be a message and follows the pointer without a check.
    auto ids = [](const CVXValue::List& list) {
        std::vector<std::string> out;
        for (const auto& v : list) {
            out.push_back(v.object<CVXMessage>()->identifier());
        }
        return out;
    };
    auto page = readList(store, kCVXRecordTypeMessage, 30, 30);
    // The offset comes first and the limit second: skipping 30 of 45 leaves 15, fewer than the
    // limit of 30, and a short last page is not an error.
    ASSERT_EQ(page.size(), 15u);
    EXPECT_EQ(ids(page).front(), "m30");
    EXPECT_EQ(ids(page).back(), "m44");
    // A limit of 0 means no limit, so the same 15 rows come back.
    EXPECT_EQ(readList(store, kCVXRecordTypeMessage, 30, 0).size(), 15u);

    // Newest page of one conversation, then the next one.
    auto newest =
        readList(store, kCVXRecordTypeMessage, "peer", "bob@ship", "timestamp", false, 0, 4);
    // The filter is applied before the page is cut: the offset and limit count bob's messages,
    // newest first, so four entries span ids that are three apart.
    EXPECT_EQ(ids(newest), (std::vector<std::string>{"m42", "m39", "m36", "m33"}));
    auto older =
        readList(store, kCVXRecordTypeMessage, "peer", "bob@ship", "timestamp", false, 4, 4);
    // An offset of 4 starts right after m33, so neighbouring pages neither overlap nor leave a
    // gap.
    EXPECT_EQ(ids(older), (std::vector<std::string>{"m30", "m27", "m24", "m21"}));
    EXPECT_EQ(readList(store, kCVXRecordTypeMessage, "peer", "bob@ship").size(), 15u);

    // Codes compare as numbers: only the friends of the roster.
    for (auto [id, type] : {std::pair{"u1", kCVXTargetTypeUser},
                            {"g1", kCVXTargetTypeGroup},
                            {"u2", kCVXTargetTypeUser}}) {
        EXPECT_STORED(store.storeObject(expando({{"identifier", id}, {"type", type}}), id,
                                        kCVXRecordTypeRoster));
    }
    // The type is given as a code value, and of the three roster rows just the two users match,
    // not the group.
    auto friends = readList(store, kCVXRecordTypeRoster, "type", kCVXTargetTypeUser);
    ASSERT_EQ(friends.size(), 2u);
    for (const auto& f : friends) {
        EXPECT_EQ(f.object<CVXExpandoObject>()->property("type"), CVXValue(kCVXTargetTypeUser));
    }

    // Removes alice's 30 rows and leaves bob's 15.
    EXPECT_STORED(store.removeObjectsForType(kCVXRecordTypeMessage, "peer", "alice@ship"));
    EXPECT_EQ(readList(store, kCVXRecordTypeMessage).size(), 15u);
    // m0 is one of bob's, so the row was still there before this call and the null read after it
    // proves the removal.
    EXPECT_STORED(store.removeObjectForKey("m0", kCVXRecordTypeMessage));
    EXPECT_TRUE(readRecord(store, "m0", kCVXRecordTypeMessage).isNull());
    EXPECT_STORED(store.removeAllObjectsForType(kCVXRecordTypeMessage));
    EXPECT_TRUE(readList(store, kCVXRecordTypeMessage).empty());
    // Clearing the messages must not touch other record types in the same file.
    EXPECT_EQ(readList(store, kCVXRecordTypeRoster).size(), 3u);
}

// A page's rows are read when first used: each reads as the same message
// read at once from its stored text, and a row whose text cannot be read
// stays in the page and keeps its stored text when it is stored again.
TEST_F(CVXCoreDataStoragerTest, APageReadsEachRowOnFirstUseAndKeepsAnUnreadableRowsText) {
    Store store;
    // The flag and the extra property give this row something besides its text that has to be
    // found again when the stored text is read late.
    auto group = chatMessage("m1", "bob@ship", 1, "pool deck at 8");
    group->setIsGroupMessage(true);
    group->setProperty("sender", "ann@ship");
    // Not valid JSON: the string value ends after the inner colon, then bare words follow and the
    // outer brace is never closed.
    const std::string unreadable = R"({"content":"{\"body\":"cut off)";
    // The message is built on the broken text, and the id, peer and time are set on it afterwards.
    // They have columns of their own, which is why the row can still be filtered, sorted and
    // identified when its text cannot be read.
    auto broken = std::make_shared<CVXChatMessage>(unreadable);
    broken->setIdentifier("m2");
    broken->setPeer("bob@ship");
    broken->setTime(micros(2));
    for (const auto& m : {group, broken, chatMessage("m3", "bob@ship", 3, "see you")}) {
        EXPECT_STORED(store.storeObject(m, m->identifier(), kCVXRecordTypeMessage));
    }
    // Reads the metadata column as committed, or an empty string when there is no such row.
    auto storedText = [&](const std::string& id) {
        auto rows = committed("default",
                              "SELECT metadata FROM MessageEntity WHERE identifier = '" + id + "'");
        return rows.empty() ? std::string() : rows[0]["metadata"].toString();
    };
    // A precondition for the rest: the first store must already have kept the broken text as
    // given, or the later comparisons would prove nothing.
    ASSERT_EQ(storedText("m2"), unreadable);

    auto page =
        readList(store, kCVXRecordTypeMessage, "peer", "bob@ship", "timestamp", false, 0, 30);
    // Newest first, the page holds m3, m2 and m1 at positions 0, 1 and 2. The unreadable row
    // counts like the others.
    ASSERT_EQ(page.size(), 3u);
    for (const auto& row : page) {
        auto lazy = row.object<CVXChatMessage>();
        ASSERT_TRUE(lazy);
        // The reference for the comparison parses the stored text at once, while the row from the
        // page is read through its accessors. The two must agree for the broken row as well.
        CVXChatMessage eager;
        eager.setMetadataWithJSONString(storedText(lazy->identifier()));
        EXPECT_EQ(lazy->isGroupMessage(), eager.isGroupMessage()) << lazy->identifier();
        EXPECT_EQ(lazy->summary(), eager.summary()) << lazy->identifier();
        EXPECT_EQ(lazy->content()->type(), eager.content()->type()) << lazy->identifier();
        // as_const picks the const overload of metadata(), so looking at the fields does not ask
        // the message for a map that could be changed.
        EXPECT_EQ(std::as_const(*lazy).metadata(), eager.metadata()) << lazy->identifier();
    }
    auto newest = page[0].object<CVXChatMessage>();
    EXPECT_EQ(newest->summary(), "see you");
    auto unread = page[1].object<CVXChatMessage>();
    EXPECT_EQ(unread->identifier(), "m2");
    EXPECT_EQ(unread->time(), micros(2));
    EXPECT_EQ(unread->content()->type(), 0u) << "an unreadable text reads as an empty message";
    EXPECT_TRUE(std::as_const(*unread).metadata().empty());
    auto oldest = page[2].object<CVXChatMessage>();
    EXPECT_TRUE(oldest->isGroupMessage());
    EXPECT_EQ(oldest->property("sender"), CVXValue("ann@ship"));

    // Stored again with a new status (the page's message, which was read, the
    // row fetched again untouched, and a copy): the unreadable text is written
    // back as it was. A real change writes the message as it now is.
    auto again = readRecord(store, "m2", kCVXRecordTypeMessage).object<CVXChatMessage>();
    ASSERT_TRUE(again);
    // The copy is taken from the message whose unreadable text has already been looked at, so the
    // text must survive both a failed read and a copy. copyMessage returns a base pointer, hence
    // the cast.
    auto copied = std::static_pointer_cast<CVXChatMessage>(unread->copyMessage());
    for (const auto& m : {unread, again, copied}) {
        // The status changes without altering the metadata text, so rebuilding that text from the
        // empty fields would lose what was stored. The comparison after each store catches this.
        m->setStatus(kCVXMessageStatusPlayed);
        EXPECT_STORED(store.storeObject(m, "m2", kCVXRecordTypeMessage));
        EXPECT_EQ(storedText("m2"), unreadable);
    }
    auto text = std::make_shared<CVXTextContent>();
    text->setBody("mended");
    // New content is a change to what the text describes, so from here on the broken text no
    // longer stands for the message and is replaced.
    copied->setContent(text);
    EXPECT_STORED(store.storeObject(copied, "m2", kCVXRecordTypeMessage));
    EXPECT_EQ(readRecord(store, "m2", kCVXRecordTypeMessage).object<CVXChatMessage>()->summary(),
              "mended");
    EXPECT_EQ(readList(store, kCVXRecordTypeMessage, "peer", "bob@ship").size(), 3u);
}

// Column names given to queries must match a column of the layout exactly; other names end in an
// error and leave the rows alone. The test also covers empty keys and values and compares the
// layouts with the real tables.
TEST_F(CVXCoreDataStoragerTest, RefusesNamesThatAreNotColumnsAndIgnoresMissingKeys) {
    Store store;
    EXPECT_STORED(store.storeObject(chatMessage("m1", "bob", 1, "x"), "m1", kCVXRecordTypeMessage));
    // Besides fragments of SQL, the list holds near misses: a quoted name, the right name in
    // capitals, an empty name, and rowid, which SQLite itself would accept although the layout
    // does not list it.
    const std::vector<std::string> bad = {"peer = peer OR 1=1 --",
                                          "\"peer\"",
                                          "PEER",
                                          "",
                                          "rowid",
                                          "metadata; DROP TABLE MessageEntity"};
    for (const auto& name : bad) {
        SCOPED_TRACE(name);
        // Each call gets its own status, so a later success cannot hide an earlier failure. The
        // name is tried as a filter, as a sort column and in a removal.
        CVXStatusInfo e1, e2, e3;
        EXPECT_TRUE(store.objectsForType(kCVXRecordTypeMessage, name, "bob", e1).empty());
        EXPECT_TRUE(store.objectsForType(kCVXRecordTypeMessage, "peer", "bob", name, true, 0, 0, e2)
                        .empty());
        e3 = store.removeObjectsForType(kCVXRecordTypeMessage, name, "bob");
        EXPECT_TRUE(e1.isError() && e2.isError() && e3.isError());
    }
    // The one message is still there, so none of the refused calls removed a row or the table.
    EXPECT_EQ(readList(store, kCVXRecordTypeMessage).size(), 1u);

    // No key or no object: nothing happens and no error is set.
    EXPECT_STORED(store.storeObject(CVXValue(), "m2", kCVXRecordTypeMessage));
    // The message has an id of its own, but the key argument decides: with an empty key it is not
    // stored.
    EXPECT_STORED(store.storeObject(chatMessage("m3", "bob", 3, "x"), "", kCVXRecordTypeMessage));
    EXPECT_STORED(store.removeObjectForKey("", kCVXRecordTypeMessage));
    EXPECT_TRUE(readRecord(store, "", kCVXRecordTypeMessage).isNull());
    EXPECT_EQ(readList(store, kCVXRecordTypeMessage).size(), 1u);

    // Every layout names exactly the columns its table has.
    storage::SQLiteDatabase db;
    // A separate connection opened with the store's own migrations sees the tables as the store
    // creates them.
    storage::SQLiteError e;
    ASSERT_TRUE(db.open(file("default").string(), Store::migrations(), e));
    for (const char* code :
         {"covs", "msge", "user", "gpif", "publ", "rost", "fapl", "cvis", "chis", "any?"}) {
        // CVXMakeFourCC takes a reference to an array of five characters, and the loop variable is
        // a plain pointer, so it has to be cast back. This holds only because each literal in the
        // list is four characters and a terminator; a shorter code added here would be read past
        // its end.
        auto storager =
            CVXMakeTypedStorager(CVXMakeFourCC(*reinterpret_cast<const char(*)[5]>(code)));
        std::vector<std::string> expected;
        for (const auto& a : storager->layout().attributes) {
            expected.push_back(a.column);
        }
        // Vectors are compared, so the columns must also stand in the same order in the layout and
        // in the table.
        EXPECT_EQ(db.columns(storager->layout().entity), expected) << code;
    }
}

// Fixes the save policy by counting committed rows next to the store's own count of unsaved
// changes: first a lone write, then a group around the limit of a hundred, then writes from
// several threads.
TEST_F(CVXCoreDataStoragerTest, SavesWhenNothingIsPendingOrAHundredChangesPileUp) {
    Store store;
    // A single write is saved by its own save check.
    EXPECT_STORED(store.storeObject("v", "k0", kCVXRecordTypeAny));
    EXPECT_EQ(readRecord(store, "k0", kCVXRecordTypeAny), CVXValue("v"));
    EXPECT_EQ(committedCount("default", "AnyKeyValueEntity"), 1u);

    // While a write is pending, 99 changes stay unsaved and the 100th saves.
    EXPECT_STORED(store.executeBlock([&] {
        // Writes k1 to k99, one short of the limit. They stay pending because the enclosing block
        // has not ended.
        for (int i = 1; i <= 99; ++i) {
            EXPECT_STORED(
                store.storeObject(int64_t{i}, "k" + std::to_string(i), kCVXRecordTypeAny));
        }
        EXPECT_EQ(store.numberOfUnsavedChanges(), 99);
        // At 99 changes this check must leave them alone; the same call after one more write is
        // the one that has to leave nothing unsaved.
        store.maybeSave(1);
        EXPECT_EQ(store.numberOfUnsavedChanges(), 99);
        EXPECT_EQ(committedCount("default", "AnyKeyValueEntity"), 1u);
        // Reads on the store see what is not saved yet.
        EXPECT_EQ(readList(store, kCVXRecordTypeAny).size(), 100u);
        EXPECT_STORED(store.storeObject(int64_t{100}, "k100", kCVXRecordTypeAny));
        store.maybeSave(1);
        EXPECT_EQ(store.numberOfUnsavedChanges(), 0);
        // k0 from the start and k1 to k100 make 101 committed rows, although the block is still
        // running.
        EXPECT_EQ(committedCount("default", "AnyKeyValueEntity"), 101u);
    }));

    // A burst from several threads: each write returns once it is saved,
    // and overlapping writes share their saves.
    std::vector<std::thread> writers;
    // Four threads with 50 distinct keys each add 200 rows. Their code differs from the one used
    // above but lands in the same table.
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                EXPECT_STORED(store.storeObject(
                    "x", "t" + std::to_string(t) + "." + std::to_string(i), CVXMakeFourCC("blcl")));
            }
        });
    }
    for (auto& w : writers) {
        w.join();
    }
    // 101 rows from before plus 200. The count is taken right after the joins, so a write that
    // returned before its save could be missed here.
    EXPECT_EQ(committedCount("default", "AnyKeyValueEntity"), 301u);
    // The start value of -1 makes the check fail if the block never runs. The count is read inside
    // a block, where the store's other work cannot change it.
    int64_t unsaved = -1;
    EXPECT_STORED(store.executeBlock([&] { unsaved = store.numberOfUnsavedChanges(); }));
    EXPECT_EQ(unsaved, 0);
}

// A write that SQLite refuses can take the whole open transaction with it, including earlier
// writes that were already reported as done. The test provokes this in the middle of a block and
// expects just the refused write to be missing.
TEST_F(CVXCoreDataStoragerTest, AFailedWriteIsReportedToItsCallerAndLosesNoOtherWrite) {
    Store store;
    EXPECT_STORED(store.storeObject("first", "saved", kCVXRecordTypeAny));
    {
        // A rule the store's writes may break; RAISE(ROLLBACK) ends the whole
        // transaction, as a full disk or an I/O error does.
        storage::SQLiteDatabase other;
        // The trigger is part of the file's schema, so creating it over another connection affects
        // the store's inserts too. The inner scope closes that connection before the store goes
        // on.
        storage::SQLiteError e;
        ASSERT_TRUE(other.open(file("default").string(), Store::migrations(), e));
        ASSERT_TRUE(other.executeScript(
            "CREATE TRIGGER poison BEFORE INSERT ON AnyKeyValueEntity WHEN NEW.key = 'poison' "
            "BEGIN SELECT RAISE(ROLLBACK, 'refused value'); END;",
            e))
            << e.message;
    }
    // Each write keeps its own status, because the failure must be reported to the caller whose
    // write caused it and to no one else.
    CVXStatusInfo okA, okB, failed, okC;
    CVXStatusInfo saved = store.executeBlock([&] {
        okA = store.storeObject("a", "a", kCVXRecordTypeAny);
        okB = store.storeObject("b", "b", kCVXRecordTypeAny);
        // The rollback throws away a and b, which are pending in the same transaction and have
        // reported success. The store has to write them again for both to be found below.
        failed = store.storeObject("bad", "poison", kCVXRecordTypeAny);
        okC = store.storeObject("c", "c", kCVXRecordTypeAny);
        // Read inside the block, after the rollback and before the final save: the store's own
        // view must already hold a again.
        EXPECT_EQ(readRecord(store, "a", kCVXRecordTypeAny), CVXValue("a"));
    });
    EXPECT_FALSE(saved.isError()) << saved.errorInfo();
    EXPECT_EQ(readRecord(store, "c", kCVXRecordTypeAny), CVXValue("c"));
    EXPECT_TRUE(failed.isError());
    // The text given to RAISE has to appear in the error, so the reason from SQLite reaches the
    // caller.
    EXPECT_NE(failed.errorInfo().find("refused value"), std::string::npos);
    EXPECT_FALSE(okA.isError() || okB.isError() || okC.isError());
    auto rows = committed("default", "SELECT key FROM AnyKeyValueEntity ORDER BY key");
    std::vector<std::string> keys;
    for (auto& r : rows) {
        keys.push_back(r["key"].toString());
    }
    // "saved" was committed before the block and is untouched, a and b survived the rollback, c
    // was written after it, and "poison" is absent.
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "c", "saved"}));
}

// Each account has its own file. What is pending when the account changes belongs to the old one
// and must be saved there before the new file is opened.
TEST_F(CVXCoreDataStoragerTest, AccountSwitchSavesToTheOldFileFirst) {
    Store store;
    EXPECT_STORED(store.storeObject("before login", "k1", kCVXRecordTypeAny));
    // The switch is made in the middle of a block, while k2 is pending and the store is occupied
    // by this very thread, so it has to work from inside as well.
    EXPECT_STORED(store.executeBlock([&] {
        EXPECT_STORED(store.storeObject("pending at switch", "k2", kCVXRecordTypeAny));
        EXPECT_STORED(store.setStoragerIdentifier("alice"));
        EXPECT_STORED(store.storeObject("after login", "k3", kCVXRecordTypeAny));
    }));
    EXPECT_EQ(store.storagerIdentifier(), "alice");
    EXPECT_STORED(store.storeObject(expando({{"identifier", "bob"}}), "bob", kCVXRecordTypeRoster));
    EXPECT_STORED(store.setStoragerIdentifier(std::nullopt));  // ignored
    // Alice's file holds k3 alone. The empty optional above neither closed her file nor led back
    // to the default one.
    EXPECT_EQ(readList(store, kCVXRecordTypeAny).size(), 1u);

    // Lists the committed keys of one account's file, whichever account the store has open.
    auto keys = [&](const std::string& id) {
        std::vector<std::string> out;
        for (auto& r : committed(id, "SELECT key FROM AnyKeyValueEntity ORDER BY key")) {
            out.push_back(r["key"].toString());
        }
        return out;
    };
    // k2 is in the first file although its block went on under the new account.
    EXPECT_EQ(keys("default"), (std::vector<std::string>{"k1", "k2"}));
    EXPECT_EQ(keys("alice"), (std::vector<std::string>{"k3"}));
    EXPECT_EQ(committedCount("default", "RosterEntity"), 0u);
    EXPECT_EQ(committedCount("alice", "RosterEntity"), 1u);

    // Back to the first file: its rows are there, the second account's not.
    EXPECT_STORED(store.setStoragerIdentifier("default"));
    // k1 and k2 are found again, so switching away keeps a file's rows.
    EXPECT_EQ(readList(store, kCVXRecordTypeAny).size(), 2u);
}

TEST_F(CVXCoreDataStoragerTest, AnAccountSwitchIsInPlaceWhenItReturns) {
    // A login's answer follows the switch at once: whoever hears it must find
    // the account's file in place, even while the store's queue is busy.
    Store store;
    // The first promise tells that the block is running and so occupies the store; the second lets
    // it end.
    std::promise<void> busy;
    std::promise<void> release;
    std::thread holder([&] {
        EXPECT_STORED(store.executeBlock([&] {
            busy.set_value();
            release.get_future().wait();
        }));
    });
    // Without this wait the login thread could reach the store before the block does, and the test
    // would pass without having met a busy store.
    busy.get_future().wait();
    std::string seen;
    std::thread login([&] {
        EXPECT_STORED(store.setStoragerIdentifier("alice"));
        // Asked right after the switch returns. If the switch had merely been queued, the old
        // identifier could still be seen here.
        seen = store.storagerIdentifier();
    });
    // Gives the login thread time to arrive while the store is held. The result does not depend on
    // this delay; a shorter one would just make the test less demanding.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    release.set_value();
    holder.join();
    login.join();
    // The login thread was joined first, so its plain string can be read without a lock.
    EXPECT_EQ(seen, "alice");
}

// The account name becomes part of a file name, so names that could lead elsewhere or confuse the
// file system are refused. A refusal also leaves the last account, so that later writes cannot
// land in the wrong file.
TEST_F(CVXCoreDataStoragerTest, RefusesAccountNamesThatAreNotSafeFileNames) {
    Store store;
    EXPECT_STORED(store.setStoragerIdentifier("alice"));
    EXPECT_STORED(store.storeObject("mine", "k", kCVXRecordTypeAny));
    // The explicit length of 6 keeps the zero byte inside "al\0ice"; built from a plain literal,
    // the string would end at "al". The last name is refused for its length of 129 characters.
    const std::vector<std::string> unsafe = {"../evil",
                                             "a/b",
                                             "..",
                                             ".hidden",
                                             std::string("al\0ice", 6),
                                             "",
                                             "x y",
                                             "c:\\d",
                                             std::string(129, 'a')};
    for (const auto& name : unsafe) {
        SCOPED_TRACE(name);
        CVXStatusInfo refused, write;
        refused = store.setStoragerIdentifier(name);
        EXPECT_TRUE(refused.isError());
        // Nothing lands anywhere, in particular not in the last account's file.
        write = store.storeObject("leak", "leak", kCVXRecordTypeAny);
        // The write fails although alice's file was open before: after a refused name the store
        // has no account to write to.
        EXPECT_TRUE(write.isError());
    }
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(databases)) {
        files.push_back(entry.path().filename().string());
    }
    // Only the start of the name is compared, because SQLite may keep journal files beside the
    // database with a suffix added to its name.
    EXPECT_TRUE(std::all_of(files.begin(), files.end(), [](const std::string& f) {
        return f.rfind("alice_db.sqlite", 0) == 0;
    })) << files.size();
    // The place "../evil" would have reached if it had been joined to the folder unchecked.
    EXPECT_FALSE(std::filesystem::exists(databases.parent_path() / "evil_db.sqlite"));
    // One row, written before the refusals: none of the "leak" writes got into alice's file.
    EXPECT_EQ(committedCount("alice", "AnyKeyValueEntity"), 1u);

    // A valid name opens again; safe unusual names are kept as they are.
    EXPECT_STORED(store.setStoragerIdentifier("bob.smith@ship+1"));
    EXPECT_STORED(store.storeObject("v", "k", kCVXRecordTypeAny));
    EXPECT_TRUE(std::filesystem::exists(file("bob.smith@ship+1")));
}

// An open that fails must not leave the store unusable for good: the error goes to the operation
// at hand, and the next one tries again.
TEST_F(CVXCoreDataStoragerTest, AFailedOpenIsRetriedByTheNextOperation) {
    // A plain file where the databases folder should be: nothing can open.
    std::filesystem::create_directories(databases.parent_path());
    { std::ofstream(databases) << "not a folder"; }
    Store store;
    // Constructing the store raised no error; the failure appears with the first operation that
    // needs the file. The read below gets a status of its own to show that reads report it too.
    CVXStatusInfo error;
    error = store.storeObject("v", "k", kCVXRecordTypeAny);
    EXPECT_TRUE(error.isError());
    CVXStatusInfo readError;
    EXPECT_TRUE(store.objectForKey("k", kCVXRecordTypeAny, readError).isNull());
    EXPECT_TRUE(readError.isError());

    // Clears the obstacle and goes on with the same store object, without any call to reopen it.
    std::filesystem::remove(databases);
    CVXStatusInfo later;
    later = store.storeObject("v", "k", kCVXRecordTypeAny);
    EXPECT_FALSE(later.isError()) << later.errorInfo();
    EXPECT_EQ(readRecord(store, "k", kCVXRecordTypeAny), CVXValue("v"));
}

TEST_F(CVXCoreDataStoragerTest, AnEmptyDatabaseFileOpensAsANewStore) {
    std::filesystem::create_directories(databases);
    // The temporary stream creates the file and closes it at the end of the statement, leaving it
    // with zero bytes. SQLite takes such a file for an empty database, so the tables have to be
    // created in it.
    std::ofstream{file("default")};
    Store store;
    EXPECT_STORED(store.storeObject("v", "k", kCVXRecordTypeAny));
    EXPECT_EQ(readRecord(store, "k", kCVXRecordTypeAny), CVXValue("v"));
    EXPECT_EQ(committedCount("default", "AnyKeyValueEntity"), 1u);
}

// Scheduled writes share their saves, but each completion comes only once its
// write is in the file, and writes still waiting for their save when the
// account is switched (as at a logout) or the store goes (as at a normal
// exit) are saved then, none lost. Adding leaves a stored record as it is.
TEST_F(CVXCoreDataStoragerTest, ScheduledWritesAreInTheFileWhenReportedAndAtEveryClose) {
    // Held by pointer so that the store can be destroyed in the middle of the test and the file
    // examined afterwards.
    auto store = std::make_unique<Store>();
    EXPECT_STORED(store->setStoragerIdentifier("alice"));
    // Collects what the completions report. They may run on another thread than the test's, so the
    // lists are guarded by the mutex.
    struct Reports {
        std::mutex mutex;
        std::vector<std::string> saved;
        std::vector<std::string> failed;
        std::vector<std::string> notInFile;
        int added = 0;
    };
    auto reports = std::make_shared<Reports>();
    // Schedules one message and records its outcome. lookInFile makes the completion search for
    // the row in the file, which is done for a few writes only to keep the burst dense.
    auto schedule = [&](const std::string& account, const std::string& key, const std::string& body,
                        bool lookInFile) {
        // Shared by the write, which sets it, and the completion, which reads it later; both
        // outlive this call, so it cannot be a local variable.
        auto added = std::make_shared<bool>(false);
        Store* writer = store.get();  // the blocks run before the store has gone
        writer->scheduleBlock(
            [writer, key, body, added] {
                EXPECT_STORED(writer->storeObjectIfAbsent(chatMessage(key, "bob", 1, body), key,
                                                          kCVXRecordTypeMessage, *added));
            },
            [this, reports, account, key, added, lookInFile](const CVXStatusInfo& status) {
                // Another connection sees only what is committed.
                bool inFile =
                    !lookInFile ||
                    !committed(account,
                               "SELECT 1 FROM MessageEntity WHERE identifier = '" + key + "'")
                         .empty();
                // The lock is taken after the look into the file, so it is not held during the
                // query.
                std::lock_guard lock(reports->mutex);
                (status.isError() ? reports->failed : reports->saved).push_back(key);
                reports->added += *added ? 1 : 0;
                if (!inFile) {
                    reports->notInFile.push_back(key);
                }
            });
    };
    constexpr int kBurst = 400;
    // Every fortieth of the 400 writes, ten in all, looks for its row when it is reported. After
    // each fifty, the first message of that fifty comes again: at i = 49 it is m0, at i = 99 it is
    // m50, which makes eight repeats.
    for (int i = 0; i < kBurst; ++i) {
        schedule("alice", "m" + std::to_string(i), "first", i % 40 == 0);
        if (i % 50 == 49) {
            // A message that comes again adds nothing.
            schedule("alice", "m" + std::to_string(i - 49), "again", false);
        }
    }
    // The switch queues behind the burst: whatever waits for a save then is
    // saved to Alice's file.
    EXPECT_STORED(store->setStoragerIdentifier("bob"));
    for (int i = 0; i < 100; ++i) {
        schedule("bob", "b" + std::to_string(i), "to bob", false);
    }
    // Destroys the store straight after scheduling, so writes may still be waiting. Its
    // destruction has to run and save them and deliver their completions, since the counts are
    // read next.
    store.reset();

    std::lock_guard lock(reports->mutex);
    EXPECT_TRUE(reports->failed.empty());
    // 400 first writes, 8 repeats and 100 for bob make 508 completions. A repeat is reported as
    // saved although it added nothing, so the next check expects 500 additions.
    EXPECT_EQ(reports->saved.size(), static_cast<size_t>(kBurst + kBurst / 50 + 100));
    EXPECT_EQ(reports->added, kBurst + 100);
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(reports->notInFile.empty()) << reports->notInFile.front();
    EXPECT_EQ(committedCount("alice", "MessageEntity"), static_cast<size_t>(kBurst));
    EXPECT_EQ(committedCount("bob", "MessageEntity"), 100u);
    auto again = committed("alice", "SELECT metadata FROM MessageEntity WHERE identifier = 'm0'");
    ASSERT_EQ(again.size(), 1u);
    // m0 was scheduled again with another body; the first one must still be in the row.
    EXPECT_NE(again[0]["metadata"].toString().find("first"), std::string::npos);
}

namespace {

// Completions of scheduled writes, by key, with the time each came.
struct SaveReports {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, std::chrono::steady_clock::time_point> saved;
    bool failed = false;

    // Schedules a small write and notes when its completion came. The completion uses this object
    // through a plain pointer, so the reports must outlive the store that will call it.
    void schedule(Store& store, const std::string& key) {
        Store* writer = &store;
        writer->scheduleBlock(
            [writer, key] { EXPECT_STORED(writer->storeObject("v", key, kCVXRecordTypeAny)); },
            [this, key](const CVXStatusInfo& status) {
                std::lock_guard lock(mutex);
                // Set under the mutex before notifying, so a waiter that wakes finds the entry.
                saved[key] = std::chrono::steady_clock::now();
                failed = failed || status.isError();
                changed.notify_all();
            });
    }
    // Waits up to five seconds and tells whether the completion came. The condition is tested
    // before sleeping, so one that came earlier is found at once.
    bool waitFor(const std::string& key) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5),
                                [&] { return saved.count(key) > 0; });
    }
};

}  // namespace

// Two timers decide when scheduled writes are saved: a short pause without new writes, and a
// longest wait for the oldest one. Each is tested alone, and then a store that is destroyed while
// a save is still due.
TEST_F(CVXCoreDataStoragerTest, ScheduledWritesAreSavedAfterAPauseOrTheLongestWaitWithNoOtherCall) {
    auto reports = std::make_shared<SaveReports>();
    {
        Store store;
        // A lone write: nothing else comes, and the pause saves it.
        reports->schedule(store, "lone");
        ASSERT_TRUE(reports->waitFor("lone"));
        EXPECT_EQ(committedCount("default", "AnyKeyValueEntity"), 1u);

        // Writes closer together than the pause, fewer than a save's hundred:
        // the first is saved once it has waited its longest, long before the
        // trickle ends (it lasts over three longest waits, so a store thread
        // that a busy machine holds back a few milliseconds still makes it).
        const auto began = std::chrono::steady_clock::now();
        // 90 writes with at least 800 microseconds between them take 72 milliseconds or more, and
        // stay below the hundred changes that would force a save by number.
        for (int i = 0; i < 90; ++i) {
            reports->schedule(store, "t" + std::to_string(i));
            std::this_thread::sleep_for(std::chrono::microseconds(800));
        }
        const auto ended = std::chrono::steady_clock::now();
        ASSERT_TRUE(reports->waitFor("t89"));
        // Declared after the store, so it is released before the store is destroyed. The
        // completion of "last" needs this mutex, and the store's close could not finish while it
        // was held.
        std::lock_guard lock(reports->mutex);
        EXPECT_LT(reports->saved["t0"], ended);
        // Put another way, from the save of t0 to the end of the trickle more than one longest
        // wait passed, so it was not the end of the writes that caused the save.
        EXPECT_LT(reports->saved["t0"] - began, ended - began - Store::kLongestSaveDelay);

        // The store goes while its save waits for a pause: saved at its close,
        // and the timed check that comes later finds no store.
        reports->schedule(store, "last");
    }
    // Long enough for a timed check left over from the destroyed store to come due while the test
    // is still running, so a use of the dead store would show up here.
    std::this_thread::sleep_for(2 * Store::kLongestSaveDelay);
    EXPECT_TRUE(reports->waitFor("last"));
    EXPECT_FALSE(reports->failed);
    // The lone write, the 90 of the trickle and the last one make 92.
    EXPECT_EQ(committedCount("default", "AnyKeyValueEntity"), 92u);
}

// A store busy with its timed save (here: a completion that takes long)
// queues a scheduled write behind it: the writer, a message channel's
// thread, goes on at once, and the write runs after the save and is saved.
TEST_F(CVXCoreDataStoragerTest, AScheduledWriteNeverWaitsForABusyStore) {
    auto reports = std::make_shared<SaveReports>();
    Store store;
    Store* writer = &store;
    // Flags passed between the test, the store's completion and the second write, which may run on
    // different threads, hence atomics.
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    std::atomic<bool> ranDuringTheHold{false};
    writer->scheduleBlock(
        [writer] { EXPECT_STORED(writer->storeObject("v", "first", kCVXRecordTypeAny)); },
        [&](const CVXStatusInfo&) {
            // Occupies the store until the test lets go. The limit of 60 seconds ends the hold
            // even if the test never sets the flag.
            holding = true;
            testsupport::waitUntil([&] { return release.load(); }, std::chrono::seconds(60));
            holding = false;
        });
    // Going on before the hold has begun would schedule the second write on an idle store and
    // prove nothing.
    ASSERT_TRUE(testsupport::waitUntil([&] { return holding.load(); }, std::chrono::seconds(5)));

    std::promise<void> returned;
    auto scheduled = returned.get_future();
    // Scheduling happens on a thread of its own, so a call that blocks shows as a timeout on the
    // future and does not stall the test.
    std::thread caller([&] {
        writer->scheduleBlock(
            [writer, &holding, &ranDuringTheHold] {
                // Taken when the write runs: true would mean that it ran in the middle of the
                // completion and not after it.
                ranDuringTheHold = holding.load();
                EXPECT_STORED(writer->storeObject("v", "second", kCVXRecordTypeAny));
            },
            [reports](const CVXStatusInfo& status) {
                // Does the same bookkeeping as SaveReports::schedule, written out because this
                // write also has to record the hold.
                std::lock_guard lock(reports->mutex);
                reports->saved["second"] = std::chrono::steady_clock::now();
                reports->failed = reports->failed || status.isError();
                reports->changed.notify_all();
            });
        returned.set_value();
    });
    // A writer made to wait would wait out the hold, a minute.
    bool wentOn = scheduled.wait_for(std::chrono::seconds(15)) == std::future_status::ready;
    // The hold is lifted before the result is checked, so the thread can be joined even when
    // scheduling did block.
    release = true;
    caller.join();
    EXPECT_TRUE(wentOn);
    ASSERT_TRUE(reports->waitFor("second"));
    EXPECT_FALSE(ranDuringTheHold);
    EXPECT_FALSE(reports->failed);
    EXPECT_EQ(committedCount("default", "AnyKeyValueEntity"), 2u);
}

// Under a virtual clock time moves only when it is moved, and nothing here moves it. A save that
// waited for its pause by that clock would never come.
TEST_F(CVXCoreDataStoragerTest, UnderAVirtualClockScheduledWritesAreSavedWithoutWaitingForIt) {
    testsupport::ScopedVirtualClock clock;
    // Declared before the store and so destroyed after it, which keeps the reports valid for a
    // completion that comes during the close. The clock, declared first, stays virtual for the
    // store's whole life.
    auto reports = std::make_shared<SaveReports>();
    Store store;
    reports->schedule(store, "k");
    // Waits in real time, so a save that hangs on the virtual clock ends as a failure after five
    // seconds.
    ASSERT_TRUE(reports->waitFor("k"));
    EXPECT_EQ(committedCount("default", "AnyKeyValueEntity"), 1u);
}
