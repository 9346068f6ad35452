/*
 * Tests how chat, notification and broadcast messages turn into JSON text and back. A chat
 * message's content is written as a JSON text of its own inside the outer object, while its flags
 * sit beside it. A message can also be handed stored text and put off reading it until something
 * asks for or changes its state, and a large part of the tests checks that each such path reads
 * the text first. Small helpers build the contents, members and stored rows that the tests share.
 * Summaries and interaction targets are checked at the end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "core/CVXInteractionTarget.h"
#include "core/CVXMessage.h"

namespace {

// Fills typed fields with distinct values, so that a field lost on the way shows up as an unequal
// content. The static casts are unchecked and rely on the factory returning the class that belongs
// to the kind.
std::shared_ptr<CVXMessageContent> makeContent(CVXFourCC kind) {
    auto c = CVXMessageContent::contentForType(kind);
    switch (kind) {
        case kCVXContentTypeText:
            // The quotes are escaped twice, once in the content's own JSON and again when that
            // text is nested in the outer object.
            std::static_pointer_cast<CVXTextContent>(c)->setBody("你好 #date#1 \"quoted\"");
            break;
        case kCVXContentTypeImage: {
            auto i = std::static_pointer_cast<CVXImageContent>(c);
            i->setResource("res/1.png");
            i->setLocalResource("images/1.png");
            i->setSize(20480);
            // A fraction that binary floating point holds exactly, so equality after the round
            // trip is a fair test.
            i->setWidth(640.5);
            i->setHeight(480);
            break;
        }
        case kCVXContentTypeAudio: {
            auto a = std::static_pointer_cast<CVXAudioContent>(c);
            a->setResource("res/1.amr");
            a->setSize(3206);
            a->setDuration(2.25);
            break;
        }
        case kCVXContentTypeArticle: {
            auto a = std::static_pointer_cast<CVXArticleContent>(c);
            a->setIdentifier("a1");
            a->setTitle("Dinner");
            a->setImageUrl("http://x/i.png");
            a->setDetailUrl("http://x/d");
            break;
        }
        case kCVXContentTypeCall:
            std::static_pointer_cast<CVXCallTextContent>(c)->setBody("CALL-1");
            break;
        default:
            // Kinds without a case above still carry one property, so their comparison is not
            // between two empty contents.
            c->setProperty("extra", true);
    }
    return c;
}

TEST(CVXMessageTest, ChatMessagesOfEveryContentKindRoundTrip) {
    // The expected class is the exact dynamic type. Kinds without a class of their own come back
    // as the base content but keep their kind number.
    struct Case {
        CVXFourCC kind;
        const std::type_info& cls;
    } cases[] = {
        {kCVXContentTypeText, typeid(CVXTextContent)},
        {kCVXContentTypeImage, typeid(CVXImageContent)},
        {kCVXContentTypeAudio, typeid(CVXAudioContent)},
        {kCVXContentTypeArticle, typeid(CVXArticleContent)},
        {kCVXContentTypeContactCard, typeid(CVXContactCardContent)},
        {kCVXContentTypeCall, typeid(CVXCallTextContent)},
        {kCVXContentTypeWake, typeid(CVXMessageContent)},
        {CVXMakeFourCC("zzzz"), typeid(CVXMessageContent)},
    };
    for (const auto& c : cases) {
        for (bool group : {false, true}) {
            CVXChatMessage m;
            m.setIdentifier("ID-1");
            m.setPeer("alice@ship");
            m.setStatus(kCVXMessageStatusUnsent);
            m.setIsGroupMessage(group);
            // The two flags are opposites in both rounds, so a reader that swapped them would be
            // noticed.
            m.setIsPublicMessage(!group);
            m.setProperty("sender", "bob");
            m.setContent(makeContent(c.kind));
            std::string json = m.metadataJSONString();
            // The identifier and the peer are not part of the JSON; whoever restores a message
            // must supply them separately.
            EXPECT_EQ(json.find("ID-1"), std::string::npos);
            EXPECT_EQ(json.find("alice@ship"), std::string::npos);

            // The content is nested as a text whose "type" is a number.
            auto outer = nlohmann::json::parse(json);
            ASSERT_TRUE(outer["content"].is_string());
            EXPECT_EQ(nlohmann::json::parse(outer["content"].get<std::string>())["type"], c.kind);

            CVXChatMessage back;
            back.setMetadataWithJSONString(json);
            EXPECT_EQ(back.isGroupMessage(), group);
            EXPECT_EQ(back.isPublicMessage(), !group);
            EXPECT_EQ(back.metadata(), m.metadata());
            for (const char* k : {"is_group", "is_public", "content"}) {
                // Reading lifts the flags and the content out of the general properties, so none
                // of them is held twice.
                EXPECT_EQ(back.metadata().count(k), 0u);
            }
            auto content = back.content();
            EXPECT_EQ(typeid(*content), c.cls) << CVXFourCCText(c.kind);
            EXPECT_EQ(content->type(), c.kind);
            EXPECT_TRUE(content->isEqual(*m.content())) << CVXFourCCText(c.kind);
            EXPECT_EQ(back.summary(), m.summary());
        }
    }
}

TEST(CVXMessageTest, StoredRowsWithoutContentOrMemberInfoReadAsEmpty) {
    CVXChatMessage m;
    // The last two are rows cut short: what was read before the cut is dropped too.
    const char* cutAfterFields =
        R"({"is_group":true,"content":"{\"type\":1952807028,\"BODY\":\"x\"}","SENDER":)";
    for (const char* text :
         {R"({"is_group":true})", R"({"content":"not json"})", R"({"content":{"BODY":"x"}})", "",
          "[]", R"({"content":"{\"type\":1952807028,\"BODY\":"})", cutAfterFields}) {
        // The same message takes every row in turn, so each read must also clear what the one
        // before left behind.
        m.setMetadataWithJSONString(text);
        ASSERT_NE(m.content(), nullptr) << text;
        EXPECT_EQ(m.content()->type(), 0u) << text;
        EXPECT_TRUE(m.content()->metadata().empty()) << text;
        EXPECT_TRUE(m.metadata().empty()) << text;
        EXPECT_EQ(m.summary(), "");
    }
    // The last row does say is_group, but it is cut short, so the flag falls back to false
    // together with the rest.
    EXPECT_FALSE(m.isGroupMessage());
    m.setContent(nullptr);
    // Even after a null is set, content() returns an object, so callers may use it without a
    // check.
    EXPECT_NE(m.content(), nullptr);

    CVXNotificationMessage n;
    n.setMetadataWithJSONString(R"({"notification_type":1735222628})");  // "gmed"
    EXPECT_EQ(n.notificationType(), kCVXNotificationMemberExited);
    // A row without members gives an empty object here rather than null, and an empty list below.
    ASSERT_NE(n.memberInfo(), nullptr);
    EXPECT_TRUE(n.memberInfo()->metadata().empty());
    EXPECT_TRUE(n.memberInfos().empty());

    // A kind far out of range (a damaged row) reads as a content's type does,
    // with no undefined conversion on the way.
    for (const char* number : {"1e300", "-1e300", "4294967296.5", "-1", "18446744073709551615"}) {
        SCOPED_TRACE(number);
        n.setMetadataWithJSONString(std::string(R"({"notification_type":)") + number + "}");
        // Converting a double such as 1e300 straight to an integer type that cannot hold it is
        // undefined in C++. The two readers are compared with each other, so they must settle on
        // the same kind for each number.
        auto content =
            CVXMessageContent::contentFromJSONString(std::string(R"({"type":)") + number + "}");
        EXPECT_EQ(n.notificationType(), content->type());
    }
}

std::shared_ptr<CVXExpandoObject> member(const char* name) {
    auto e = CVXExpandoObject::expando();
    e->setProperty("nickname", name);
    // The odd last microsecond makes equality fail if a date is rounded to milliseconds on the
    // way.
    e->setProperty("joinedAt", CVXValue::Date(std::chrono::microseconds(1700000000000001)));
    return e;
}

// A stored row's text, as a store would hand it over: spaced out, so that
// handing it back unchanged can be told from writing it again.
std::string storedChatText() {
    CVXChatMessage m;
    auto text = std::make_shared<CVXTextContent>();
    text->setBody("pool deck at 8");
    m.setContent(text);
    m.setIsGroupMessage(true);
    m.setProperty("sender", "ann@ship");
    std::string json = m.metadataJSONString();
    // The spaces are legal JSON but are not what the writer produces, which makes them the mark of
    // untouched text.
    return " " + json + " ";
}

std::string bodyOf(const CVXChatMessage& m) {
    auto text = std::dynamic_pointer_cast<CVXTextContent>(m.content());
    // A content of another class gives a marker text, so a mismatch shows as a plain failure
    // instead of a null access.
    return text ? text->body() : "<no text content>";
}

TEST(CVXMessageTest, DeferredTextIsReadOnFirstUseByEveryPath) {
    const std::string stored = storedChatText();
    // Every call builds a new unread message, because the first access uses up the state being
    // tested.
    auto deferred = [&] { return std::make_shared<CVXChatMessage>(stored); };

    // Untouched, it writes back the very text; once read, its own JSON.
    auto untouched = deferred();
    // Writing does not count as reading: the text comes back with both spaces.
    EXPECT_EQ(untouched->metadataJSONString(), stored);
    EXPECT_EQ(bodyOf(*untouched), "pool deck at 8");
    // Dropping the first and last character removes the two spaces and leaves what the writer
    // itself produces.
    EXPECT_EQ(untouched->metadataJSONString(), stored.substr(1, stored.size() - 2));

    // Copies read the original first.
    auto original = deferred();
    auto copy = std::static_pointer_cast<CVXChatMessage>(original->copyMessage());
    EXPECT_TRUE(copy->isGroupMessage());
    EXPECT_EQ(bodyOf(*copy), "pool deck at 8");
    EXPECT_EQ(copy->property("sender"), CVXValue("ann@ship"));
    EXPECT_EQ(deferred()->copy()->property("sender"), CVXValue("ann@ship"));
    // Comparing reads too: the left side has not been touched before this call.
    EXPECT_TRUE(deferred()->isEqual(*original));
    CVXChatMessage assigned;
    assigned = *deferred();
    EXPECT_EQ(bodyOf(assigned), "pool deck at 8");

    // A write keeps what the text held and is what is written next.
    for (const std::function<void(CVXChatMessage&)>& write :
         std::initializer_list<std::function<void(CVXChatMessage&)>>{
             [](CVXChatMessage& m) { m.setProperty("sender", "bob@ship"); },
             [](CVXChatMessage& m) { m.metadata()["SENDER"] = "bob@ship"; },
             [](CVXChatMessage& m) { m.setIsPublicMessage(true); }}) {
        auto m = deferred();
        write(*m);
        CVXChatMessage back;
        back.setMetadataWithJSONString(m->metadataJSONString());
        EXPECT_TRUE(back.isGroupMessage());
        EXPECT_EQ(bodyOf(back), "pool deck at 8");
        EXPECT_EQ(back.property("sender"), m->property("sender"));
        EXPECT_EQ(back.isPublicMessage(), m->isPublicMessage());
    }
    auto replaced = deferred();
    // Setting the content must trigger the read as well, since the group flag below exists only in
    // the stored text.
    replaced->setContent(nullptr);
    EXPECT_EQ(replaced->content()->type(), 0u) << "the text must not come back over a write";
    EXPECT_TRUE(replaced->isGroupMessage());

    CVXNotificationMessage joined(kCVXNotificationMemberJoined);
    joined.setMemberInfo(member("bo"));
    CVXNotificationMessage note;
    note.deferMetadataJSONString(joined.metadataJSONString());
    // The first access is a write, yet the kind and the member below must still come from the
    // deferred text.
    note.setReason("invited");
    EXPECT_EQ(note.notificationType(), kCVXNotificationMemberJoined);
    EXPECT_EQ(note.memberInfo()->property("nickname"), CVXValue("bo"));

    // Many first reads at once: one reads the text, all see the same message.
    constexpr int kThreads = 8;
    // A message has only one first read, so each round needs a new one; repeating gives an unlucky
    // interleaving more chances to appear.
    for (int round = 0; round < 50; ++round) {
        auto shared = deferred();
        std::atomic<int> ready{0};
        std::atomic<int> wrong{0};
        std::vector<std::thread> readers;
        for (int t = 0; t < kThreads; ++t) {
            readers.emplace_back([&, t] {
                ++ready;
                // Each thread spins until all eight have arrived, so that their first reads fall
                // as close together as possible.
                while (ready < kThreads) {
                    std::this_thread::yield();
                }
                const CVXChatMessage& m = *shared;
                // Odd threads enter through the content and the flag, even ones through a property
                // and the summary, so different accessors compete for the first read.
                bool ok = t % 2 ? bodyOf(m) == "pool deck at 8" && m.isGroupMessage()
                                : m.property("sender") == CVXValue("ann@ship") &&
                                      m.summary() == "pool deck at 8";
                // Threads only count mismatches; the check itself waits until they have been
                // joined.
                wrong += ok ? 0 : 1;
            });
        }
        for (auto& r : readers) {
            r.join();
        }
        ASSERT_EQ(wrong, 0) << "round " << round;
    }
}

TEST(CVXMessageTest, NotificationAndBroadcastMessagesRoundTrip) {
    using Fill = std::function<void(CVXNotificationMessage&)>;
    struct Case {
        CVXFourCC kind;
        Fill fill;
        // Listed alphabetically, because nlohmann::json keeps object keys sorted by default and
        // the test collects them in that order.
        std::vector<std::string> keys;  // of the written JSON
    } cases[] = {
        {kCVXNotificationMemberExited,
         [](auto& n) { n.setMemberInfo(member("ann")); },
         {"member_info", "notification_type"}},
        {kCVXNotificationMemberJoined,
         [](auto& n) {
             n.setMemberInfo(member("bo"));
             n.setReason("invited");
         },
         {"member_info", "notification_type", "reason"}},
        {kCVXNotificationMemberKicked,
         [](auto& n) {
             n.setMemberInfo(member("cy"));
             n.setKickFromUser("owner@ship");
             // An empty reason is not written at all, which is why the expected keys of this case
             // lack it.
             n.setReason("");
         },
         {"kick_from", "member_info", "notification_type"}},
        {kCVXNotificationMemberInvited,
         [](auto& n) {
             n.setInviteFrom("owner@ship");
             // Three members with different names, so a list that came back in another order would
             // be caught.
             n.setMemberInfos({member("a"), member("b"), member("c")});
         },
         {"invite_from", "member_infos", "notification_type"}},
        {CVXMakeFourCC("lcft"),
         [](auto& n) { n.setProperty("device", "other"); },
         {"metadata", "notification_type"}},
    };
    for (const auto& c : cases) {
        CVXNotificationMessage n(c.kind);
        c.fill(n);
        std::string json = n.metadataJSONString();
        auto parsed = nlohmann::json::parse(json);
        std::vector<std::string> keys;
        for (auto it = parsed.begin(); it != parsed.end(); ++it) {
            keys.push_back(it.key());
        }
        EXPECT_EQ(keys, c.keys) << json;
        EXPECT_EQ(parsed["notification_type"], c.kind);

        CVXNotificationMessage back;
        back.setMetadataWithJSONString(json);
        EXPECT_EQ(back.notificationType(), c.kind);
        EXPECT_EQ(back.reason(), n.reason());
        EXPECT_EQ(back.kickFromUser(), n.kickFromUser());
        EXPECT_EQ(back.inviteFrom(), n.inviteFrom());
        EXPECT_TRUE(back.memberInfo()->isEqual(*n.memberInfo())) << json;
        auto a = back.memberInfos();
        auto b = n.memberInfos();
        // Stops the test on a size mismatch, because the loop indexes both lists by the length of
        // the first.
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) {
            EXPECT_TRUE(a[i]->isEqual(*b[i]));
        }
        EXPECT_EQ(back.summary(), n.summary());
        // This is the case that sets a general property, so the property maps are compared here.
        if (c.kind == CVXMakeFourCC("lcft")) {
            EXPECT_EQ(back.metadata(), n.metadata());
        }
    }

    CVXBroadcastMessage b(CVXMakeFourCC("spet"));
    // A text with "#date#" in it sits beside a real date; each must come back as the kind of value
    // it was.
    b.setProperty("title", "#date#party");
    b.setProperty("startsAt", CVXValue::Date(std::chrono::microseconds(1)));
    EXPECT_EQ(b.type(), kCVXMessageTypeBroadcast);
    CVXBroadcastMessage bb;
    bb.setMetadataWithJSONString(b.metadataJSONString());
    EXPECT_EQ(bb.metadata(), b.metadata());
}

TEST(CVXMessageTest, SummariesComeFromTheBundle) {
    CVXArticleContent a;
    a.setTitle("Dinner");
    // A summary is a bracketed label, followed by the title where the content has one. Kinds
    // without a label give an empty text.
    EXPECT_EQ(a.summary(), "[文章]Dinner");
    EXPECT_EQ(CVXImageContent().summary(), "[图片]");
    EXPECT_EQ(CVXMessageContent(kCVXContentTypeWake).summary(), "");
    EXPECT_EQ(CVXNotificationMessage(CVXMakeFourCC("lcft")).summary(), "");
}

TEST(CVXInteractionTargetTest, KindsTextFormAndEquality) {
    CVXInteractionTarget user(kCVXTargetTypeUser, "alice@ship");
    CVXInteractionTarget pub(kCVXTargetTypePublic, "alice@ship");
    // Equality needs both kind and identifier to match, so the same name as a user and as a public
    // target stays distinct.
    EXPECT_FALSE(user == pub);
    // The text form is the kind as a decimal number, a dot and the identifier, which keeps targets
    // of different kinds apart as text too.
    EXPECT_EQ(user.description(), "1970496882.alice@ship");
    EXPECT_NE(user.description(), pub.description());
    EXPECT_EQ(CVXInteractionTarget(kCVXTargetTypeGroup, "g1").description(), "1735552880.g1");
    EXPECT_EQ(kCVXTargetTypeTelephone, 1953523823u);
    EXPECT_TRUE(user == CVXInteractionTarget(kCVXTargetTypeUser, std::string("alice@ship")));
    // Equal targets must hash alike, or hashed containers could not find them again.
    EXPECT_EQ(user.hash(), CVXInteractionTarget(kCVXTargetTypeUser, "alice@ship").hash());
    EXPECT_FALSE(user == CVXInteractionTarget(kCVXTargetTypeUser, "Alice@ship"));
    CVXInteractionTarget none(kCVXTargetTypeUser, std::nullopt);
    // A target without an identifier equals nothing, not even itself, so a lookup by equality
    // cannot find it.
    EXPECT_FALSE(none == none);

    EXPECT_EQ(user.loginname(), "alice");
    EXPECT_EQ(CVXInteractionTarget(kCVXTargetTypeUser, "bob").loginname(), "bob");
    // The name ends at the first "@", so "a@b@c" gives "a"; without any "@" the whole identifier
    // is the name.
    EXPECT_EQ(CVXInteractionTarget(kCVXTargetTypeUser, "a@b@c").loginname(), "a");
}

}  // namespace
