/*
 * Checks the converters that turn messages and requests into XMPP stanzas, and stanzas into
 * messages and responses. Encoding tests compare the serialized stanza with exact text; decoding
 * tests parse a stanza, pass it through the family's default converter and look at the kind and
 * properties of what comes back, where null means that no member accepted it. The tests that
 * depend on addresses use the StanzaCodecTest fixture, which puts the ship's domain, group service
 * and public sender into the channel context. Many cases settle which sender may say what, since a
 * stanza's content alone does not make it a notice or a public message.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <thread>

#include "channels/request/CVXChannelContext.h"
#include "channels/xmpp/CVXXMPPNamespaces.h"
#include "channels/xmpp/CVXXMPPStanzaCodec.h"
#include "core/CVXInteractionTarget.h"
#include "platform/foundation/Bundle.h"
#include "tests/support/FakeInfrastructure.h"

namespace {

const std::string kExt = kCVXNamespaceMessageExtension;
const std::string kMember = kCVXNamespaceGroupMember;

class StanzaDomainInfrastructure : public testsupport::FakeInfrastructure {
public:
    StanzaDomainInfrastructure()
        : FakeInfrastructure(CVXValue::map({{"URL_XMPP_DOMAIN", "ship.local"},
                                            {"URL_XMPP_GROUP_SERVICE", "group.corvex.ship"},
                                            {"STR_CORVEX_PUBLIC", "news@ship.local"}})) {}
};

// Codec tests read the XMPP domain through the channel context.
struct StanzaCodecTest : ::testing::Test {
    std::shared_ptr<StanzaDomainInfrastructure> infrastructure =
        std::make_shared<StanzaDomainInfrastructure>();
    // The context is reached through current() and outlives a single test, so the destructor
    // empties it again; otherwise the next test would see this fixture's domain.
    StanzaCodecTest() { CVXChannelContext::current().setInfrastructure(infrastructure); }
    ~StanzaCodecTest() override { CVXChannelContext::current().setInfrastructure({}); }

    // A parse failure is reported with its text but does not stop the test. The caller then gets
    // whatever element the parser returned, so a broken sample shows up here first.
    static XMPPElementPtr parse(const std::string& text) {
        auto parsed = XMPPElement::parse(text);
        EXPECT_TRUE(parsed) << parsed.error << " in " << text;
        return parsed.element;
    }
    // Goes through the default composite, not one particular converter, so each case also checks
    // that the members before the right one declined. The result is null when none accepts the
    // stanza.
    static std::shared_ptr<CVXMessage> decode(const std::string& text) {
        return CVXXMPPMessageConverter::defaultConverter()->fromElement(parse(text));
    }
};

TEST(StanzaCodecRegistryTest, EveryFamilyHasItsMembersInTheirOrder) {
    auto names = [](auto registrations) {
        std::vector<std::string> out;
        for (const auto& r : registrations) {
            out.push_back(r.className);
        }
        return out;
    };
    // This family is compared as an ordered list because the order decides the result: one stanza
    // can carry both a group notice and a body, and the notification converter has to see it
    // before the chat converter does. The other families are compared as sets, so their order is
    // not checked here.
    CVXCompositeMessageConverter message(
        CVXConverterRegistry<CVXXMPPMessageConverter>::registrations());
    EXPECT_EQ(
        message.members().classNames(),
        (std::vector<std::string>{"CVXGroupNotificationConverter", "CVXRosterNotificationConverter",
                                  "CVXBroadcastMessageConverter", "CVXChatMessageConverter"}));
    auto content = names(CVXConverterRegistry<CVXXMPPContentConverter>::registrations());
    EXPECT_EQ(std::set<std::string>(content.begin(), content.end()),
              (std::set<std::string>{"CVXTextContentConverter", "CVXImageContentConverter",
                                     "CVXAudioContentConverter", "CVXArticleContentConverter",
                                     "CVXWakeContentConverter", "CVXCallContentConverter"}));
    auto request = names(CVXConverterRegistry<CVXXMPPRequestConverter>::registrations());
    EXPECT_EQ(std::set<std::string>(request.begin(), request.end()),
              (std::set<std::string>{"CVXAccountRequestConverter", "CVXRosterRequestConverter",
                                     "CVXGroupRequestConverter"}));
    auto response = names(CVXConverterRegistry<CVXXMPPResponseConverter>::registrations());
    EXPECT_EQ(std::set<std::string>(response.begin(), response.end()),
              (std::set<std::string>{"CVXRosterResponseConverter", "CVXGroupResponseConverter"}));
}

// A member that answers only for requests of its code and counts its instances.
std::atomic<int> gMade{0};
// Negative codes serve as members that decline, because the test asks only for codes 7 and 8.
template <int Code>
class CodeConverter : public CVXXMPPRequestConverter {
public:
    CodeConverter() { ++gMade; }
    XMPPElementPtr toElement(const CVXRequestPtr& request) override {
        ++asked;
        return request->typeCode() == Code ? XMPPElement::make("code" + std::to_string(Code))
                                           : nullptr;
    }
    // Static, so every instantiation has one counter of its own that survives when the cache drops
    // the instance.
    static inline std::atomic<int> asked{0};
};

TEST(StanzaCodecRegistryTest, CompositeAsksInOrderUntilOneAnswersAndRemakesEvictedMembers) {
    CVXCompositeRequestConverter empty({});
    EXPECT_EQ(empty.toElement(CVXRequest::requestWithTypeCode(1)), nullptr);

    using R = CVXConverterRegistration<CVXXMPPRequestConverter>;
    // Listed out of order on purpose. Sorted by their numbers 1, 2, 3, the two declining members
    // are asked before the one that answers code 7.
    CVXCompositeRequestConverter composite({
        R{"Third", 3, [] { return std::make_shared<CodeConverter<7>>(); }},
        R{"First", 1, [] { return std::make_shared<CodeConverter<-1>>(); }},
        R{"Second", 2, [] { return std::make_shared<CodeConverter<-2>>(); }},
    });
    // Reset after the composite has been built, so the count of 3 below shows that members are
    // made on first use and not by the constructor.
    gMade = 0;
    for (int round = 0; round < 2; ++round) {
        auto element = composite.toElement(CVXRequest::requestWithTypeCode(7));
        ASSERT_TRUE(element);
        EXPECT_EQ(element->name(), "code7");
        // Rises by one in each round only if this member is asked before the answering one. If the
        // composite kept the listed order, code 7 would be answered first and this counter would
        // stay at 0.
        EXPECT_EQ(CodeConverter<-1>::asked, round + 1);
        EXPECT_EQ(CodeConverter<-2>::asked, round + 1);
    }
    EXPECT_EQ(gMade, 3);  // made once, then taken from the cache
    // Purging drops the three instances, so the next request makes three more and the total goes
    // from 3 to 6. A caller must not notice anything but the new instances.
    composite.members().purgeCache();
    EXPECT_EQ(composite.toElement(CVXRequest::requestWithTypeCode(7))->name(), "code7");
    EXPECT_EQ(gMade, 6);
    // When every member declines, the composite returns null, just as the empty composite above
    // does.
    EXPECT_EQ(composite.toElement(CVXRequest::requestWithTypeCode(8)), nullptr);

    // Two threads may ask for the default converter at the same moment, and both must get the same
    // instance.
    auto a =
        std::async(std::launch::async, [] { return CVXXMPPMessageConverter::defaultConverter(); });
    auto b =
        std::async(std::launch::async, [] { return CVXXMPPMessageConverter::defaultConverter(); });
    EXPECT_EQ(a.get(), b.get());
}

// The group flag changes the address along with the message type, since a group is addressed at
// the group service and a person at the ship's domain.
std::shared_ptr<CVXChatMessage> chat(std::shared_ptr<CVXMessageContent> content,
                                     bool group = false) {
    auto message = std::make_shared<CVXChatMessage>();
    message->setPeer(group ? "lounge@group.corvex.ship" : "bob@ship.local");
    message->setIsGroupMessage(group);
    message->setContent(std::move(content));
    return message;
}

TEST_F(StanzaCodecTest, ChatMessagesEncodeToGoldenStanzas) {
    auto text = std::make_shared<CVXTextContent>();
    text->setBody("hi");
    auto image = std::make_shared<CVXImageContent>();
    image->setResource("r1");
    image->setSize(2048);
    image->setWidth(640);
    image->setHeight(480);
    // This path has no place in the expected stanza: it is local to the device, and only the
    // resource name goes out.
    image->setLocalResource("/tmp/never-sent.png");
    auto audio = std::make_shared<CVXAudioContent>();
    audio->setResource("v1");
    audio->setSize(3206);
    audio->setDuration(2);
    auto call = std::make_shared<CVXCallTextContent>();
    call->setBody("call-9");
    auto publicText = chat(text);
    // The public flag leaves no trace when sending. The expected stanza is the same type="chat" as
    // for the private text.
    publicText->setIsPublicMessage(true);

    const std::string x = "<x xmlns=\"" + kExt + "\"><contentType>";
    struct Case {
        std::shared_ptr<CVXMessage> message;
        std::string golden;  // empty: nothing
    };
    // The comparison is on serialized text, so order counts: type before to, body before the
    // extension, and JSON keys in alphabetical order. The picture is filled in as resource, size,
    // width, height, yet goes out as height, resource, size, width.
    const std::vector<Case> cases = {
        {chat(text), "<message type=\"chat\" to=\"bob@ship.local\"><body>hi</body>" + x +
                         "text/plain</contentType></x></message>"},
        {chat(text, true),
         "<message type=\"groupchat\" to=\"lounge@group.corvex.ship\"><body>hi</body>" + x +
             "text/plain</contentType></x></message>"},
        {publicText, "<message type=\"chat\" to=\"bob@ship.local\"><body>hi</body>" + x +
                         "text/plain</contentType></x></message>"},
        {chat(image),
         "<message type=\"chat\" to=\"bob@ship.local\"><body>{\"height\":480,\"resource\":"
         "\"r1\",\"size\":2048,\"width\":640}</body>" +
             x + "image/png</contentType></x></message>"},
        {chat(audio),
         "<message type=\"chat\" to=\"bob@ship.local\"><body>{\"duration\":2,\"resource\":"
         "\"v1\",\"size\":3206}</body>" +
             x + "audio/amr</contentType></x></message>"},
        {chat(call),
         "<message type=\"chat\" to=\"bob@ship.local\"><body>{\"mark\":\"call-9\"}"
         "</body>" +
             x + "ext/misscall</contentType></x></message>"},
        {chat(CVXMessageContent::contentForType(kCVXContentTypeWake)),
         "<message type=\"chat\" to=\"bob@ship.local\"><body>ios wake up</body>" + x +
             "ext/wakeios</contentType></x></message>"},
        // Nothing to send: an empty text or call, an article, a contact card.
        {chat(std::make_shared<CVXTextContent>()), ""},
        {chat(std::make_shared<CVXCallTextContent>()), ""},
        {chat(std::make_shared<CVXArticleContent>()), ""},
        {chat(std::make_shared<CVXContactCardContent>()), ""},
        {CVXNotificationMessage::notificationForType(CVXMakeFourCC("gdty")), ""},
        {CVXBroadcastMessage::broadcastForType(CVXMakeFourCC("schg")), ""},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        auto element = CVXXMPPMessageConverter::defaultConverter()->toElement(cases[i].message);
        // A null element is compared as an empty string, which is how the cases with an empty
        // golden text check that nothing is sent.
        EXPECT_EQ(element ? element->toString() : "", cases[i].golden);
    }
}

// Pixel sizes and durations are whole numbers most of the time: they go out
// as integers, a fraction is kept, and a receiver takes either form.
TEST_F(StanzaCodecTest, PictureSizesAndDurationsTravelAsOtherClientsWriteThem) {
    // Gives an empty string both when nothing was encoded and when the stanza has no body.
    auto body = [](const std::shared_ptr<CVXMessageContent>& content) {
        auto element = CVXXMPPMessageConverter::defaultConverter()->toElement(chat(content));
        return element ? element->childText("body").value_or("") : "";
    };
    auto image = std::make_shared<CVXImageContent>();
    image->setResource("r");
    image->setSize(1);
    image->setWidth(640.0);
    // Negative zero has to go out as a plain 0, without a sign.
    image->setHeight(-0.0);
    EXPECT_EQ(body(image), R"({"height":0,"resource":"r","size":1,"width":640})");
    image->setWidth(640.5);
    // Far beyond the range of a 64-bit integer, so although it is a whole number it cannot be
    // written as one; it stays in floating form as 1e+300.
    image->setHeight(1e300);
    EXPECT_EQ(body(image), R"({"height":1e+300,"resource":"r","size":1,"width":640.5})");
    auto voice = std::make_shared<CVXAudioContent>();
    voice->setResource("v");
    voice->setSize(1);
    voice->setDuration(2.5);
    EXPECT_EQ(body(voice), R"({"duration":2.5,"resource":"v","size":1})");

    const std::string ext = "<x xmlns='" + kExt + "'><contentType>";
    // A JSON reader sees the first as an integer and the second as a floating value. Both have to
    // give 640.0 for width, height and duration.
    for (const char* number : {"640", "640.0"}) {
        SCOPED_TRACE(number);
        auto picture = std::dynamic_pointer_cast<CVXChatMessage>(decode(
            std::string("<message type='chat' from='a@ship.local'><body>{\"width\":") + number +
            ",\"height\":" + number + "}</body>" + ext + "image/png</contentType></x></message>"));
        ASSERT_TRUE(picture);
        auto content = std::dynamic_pointer_cast<CVXImageContent>(picture->content());
        ASSERT_TRUE(content);
        EXPECT_EQ(content->width(), 640.0);
        EXPECT_EQ(content->height(), 640.0);
        auto sound = std::dynamic_pointer_cast<CVXChatMessage>(
            decode(std::string("<message type='chat' from='a@ship.local'><body>{\"duration\":") +
                   number + "}</body>" + ext + "audio/amr</contentType></x></message>"));
        ASSERT_TRUE(sound);
        auto audio = std::dynamic_pointer_cast<CVXAudioContent>(sound->content());
        ASSERT_TRUE(audio);
        EXPECT_EQ(audio->duration(), 640.0);
    }
}

TEST_F(StanzaCodecTest, ChatStanzasDecodeToEveryContentKind) {
    // Builds the extension that names the content type. Leaving it out altogether is a case of its
    // own: the body then reads as plain text.
    auto ext = [](const std::string& type) {
        return "<x xmlns='" + kExt + "'><contentType>" + type + "</contentType></x>";
    };
    struct Case {
        std::string stanza;
        CVXFourCC kind;  // 0: no message
        std::map<std::string, CVXValue> fields;
    };
    // The cases separate an empty result from no message. An empty text body is still a text,
    // while an unknown type such as text/html, a picture whose body is not JSON, or a chat without
    // a body gives nothing. A missed call is more lenient: with an unreadable body it remains a
    // call whose mark is null. Numbers in the JSON may arrive where text is wanted, so articleId
    // 12 reads as "12" and mark 42 as "42". A wake-up is sent by the encoder but gives no message
    // here.
    const std::vector<Case> cases = {
        {"<message type='chat' from='alice@ship.local/phone'><body>hi</body></message>",
         kCVXContentTypeText,
         {{"body", "hi"}}},
        {"<message type='chat' from='a@ship.local'><body></body>" + ext("text/plain") +
             "</message>",
         kCVXContentTypeText,
         {{"body", ""}}},
        {"<message type='chat' from='a@ship.local'><body>hi</body>" + ext("text/html") +
             "</message>",
         0,
         {}},
        {"<message type='chat' from='a@ship.local'><body>{\"resource\":\"r1\",\"size\":10,"
         "\"width\":3}</body>" +
             ext("image/jpeg") + "</message>",
         kCVXContentTypeImage,
         {{"resource", "r1"}, {"size", 10}, {"width", 3}}},
        {"<message type='chat' from='a@ship.local'><body>x</body>" + ext("image/png") +
             "</message>",
         0,
         {}},
        {"<message type='chat' from='a@ship.local'><body>{\"resource\":\"v\",\"duration\":4}"
         "</body>" +
             ext("audio/amr") + "</message>",
         kCVXContentTypeAudio,
         {{"resource", "v"}, {"duration", 4}}},
        {"<message type='headline' from='news@ship.local'><body>{\"articleId\":12,\"title\":"
         "\"T\",\"content\":\"C\",\"articleImg\":\"http://i\",\"articleUrl\":\"http://u\"}"
         "</body>" +
             ext("article") + "</message>",
         kCVXContentTypeArticle,
         {{"identifier", "12"},
          {"title", "T"},
          {"body", "C"},
          {"imageUrl", "http://i"},
          {"detailUrl", "http://u"}}},
        {"<message type='headline' from='news@ship.local'>" + ext("article") + "</message>", 0, {}},
        // A passenger's article card is not believed: his message is its text.
        {"<message type='chat' from='a@ship.local'><body>{\"title\":\"T\",\"articleUrl\":"
         "\"http://evil\"}</body>" +
             ext("article") + "</message>",
         kCVXContentTypeText,
         {{"body", "{\"title\":\"T\",\"articleUrl\":\"http://evil\"}"}}},
        {"<message type='chat' from='ship.local/x'><body>{\"articleId\":1}</body>" +
             ext("article") + "</message>",
         kCVXContentTypeArticle,
         {{"identifier", "1"}}},
        {"<message type='chat' from='a@ship.local'><body>{\"mark\":42}</body>" +
             ext("ext/misscall") + "</message>",
         kCVXContentTypeCall,
         {{"body", "42"}}},
        {"<message type='chat' from='a@ship.local'><body>x</body>" + ext("ext/misscall") +
             "</message>",
         kCVXContentTypeCall,
         {{"body", CVXValue()}}},
        {"<message type='chat' from='a@ship.local'><body>ios wake up</body>" + ext("ext/wakeios") +
             "</message>",
         0,
         {}},
        {"<message type='error' from='a@ship.local'><body>hi</body></message>", 0, {}},
        {"<message type='normal' from='a@ship.local'><body>hi</body></message>", 0, {}},
        {"<message type='chat' from='a@ship.local'/>", 0, {}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].stanza);
        // The cast also turns a notice or broadcast into null, so for kind 0 the check says that
        // no chat message came out, not that nothing at all was decoded.
        auto message = std::dynamic_pointer_cast<CVXChatMessage>(decode(cases[i].stanza));
        if (cases[i].kind == 0) {
            EXPECT_FALSE(message);
            continue;
        }
        ASSERT_TRUE(message);
        EXPECT_EQ(message->content()->type(), cases[i].kind);
        for (const auto& [name, value] : cases[i].fields) {
            EXPECT_EQ(message->content()->property(name), value) << name;
        }
    }
}

// A JSON body nested about 60,000 deep (120 KB) is no content: reading it
// fails cleanly instead of exhausting the stack.
TEST_F(StanzaCodecTest, DeeplyNestedJsonBodiesAreNoContent) {
    // 60,000 opening and 60,000 closing brackets make one valid array nested 60,000 levels deep,
    // so it is the depth and not the syntax that the reader has to refuse.
    const std::string deep = std::string(60000, '[') + std::string(60000, ']');
    for (const char* type : {"image/png", "audio/amr", "article"}) {
        SCOPED_TRACE(type);
        // An article card is believed only from the ship's own senders; from a passenger the same
        // body would be kept as plain text and its JSON would not be read. The sender is switched
        // so that the article case really reaches the JSON reader.
        const std::string from = std::string(type) == "article"
                                     ? "type='headline' from='news@ship.local'"
                                     : "type='chat' from='a@ship.local'";
        EXPECT_FALSE(decode("<message " + from + "><body>{\"resource\":" + deep +
                            "}</body><x xmlns='" + kExt + "'><contentType>" + type +
                            "</contentType></x></message>"));
    }
    auto call = std::dynamic_pointer_cast<CVXChatMessage>(
        decode("<message type='chat' from='a@ship.local'><body>{\"mark\":" + deep +
               "}</body><x xmlns='" + kExt +
               "'><contentType>ext/misscall</contentType></x>"
               "</message>"));
    // The exception among the JSON kinds: what makes it a call is the content type alone, so the
    // message survives and only its mark is lost.
    ASSERT_TRUE(call);
    EXPECT_TRUE(call->content()->property("body").isNull());
}

TEST_F(StanzaCodecTest, ChatStanzaCarriesSenderTimeAndGroupMember) {
    auto message = std::dynamic_pointer_cast<CVXChatMessage>(
        decode("<message type='groupchat' from='lounge@group.corvex.ship/carol'>"
               "<body>hello</body><identifier>ID-1</identifier>"
               "<delay xmlns='urn:xmpp:delay' stamp='2015-05-01T08:00:00Z'/>"
               "<x xmlns='" +
               kMember + "'><member nickname='Caro'/></x></message>"));
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->isGroupMessage());
    EXPECT_FALSE(message->isPublicMessage());
    EXPECT_EQ(message->peer(), "lounge@group.corvex.ship/carol");  // the channel makes it bare
    EXPECT_EQ(message->identifier(), "ID-1");
    EXPECT_EQ(message->property("memberPeer").toString(), "carol@ship.local");
    EXPECT_EQ(message->property("memberNick").toString(), "Caro");
    ASSERT_TRUE(message->time());
    // 2015-05-01T08:00:00Z as seconds since the Unix epoch.
    EXPECT_EQ(CVXValue::secondsFromDate(*message->time()), 1430467200.0);

    // A time needs a zone and a real date. 10:00:00.250 at +02:00 is 08:00:00.25 UTC, hence
    // 1430467200.25, while a stamp without a zone, plain words and the 30th of February give no
    // time. Here -1 stands for no time.
    const std::vector<std::pair<std::string, double>> stamps = {
        {"2015-05-01T10:00:00.250+02:00", 1430467200.25},
        {"2015-05-01T08:00:00", -1},
        {"yesterday", -1},
        {"2015-02-30T08:00:00Z", -1},
    };
    for (const auto& [stamp, seconds] : stamps) {
        auto m = decode("<message type='chat' from='a@ship.local'><body>x</body><delay xmlns='" +
                        std::string(kCVXNamespaceDelay) + "' stamp='" + stamp + "'/></message>");
        // A bad stamp costs the message its time, not its existence.
        ASSERT_TRUE(m);
        if (seconds < 0) {
            EXPECT_FALSE(m->time()) << stamp;
        } else {
            EXPECT_EQ(CVXValue::secondsFromDate(*m->time()), seconds) << stamp;
        }
    }
}

// The namespace says which kind of notice the inner element belongs to, and the default type
// "normal" is one that a chat stanza is not accepted with, so a refused notice cannot come back as
// a chat message.
std::string groupNotice(const std::string& from, const std::string& ns, const std::string& inner,
                        const std::string& type = "normal") {
    return "<message type='" + type + "' from='" + from + "'><x xmlns='" + ns + "'>" + inner +
           "</x></message>";
}

TEST_F(StanzaCodecTest, GroupNoticesFromTheGroupService) {
    const std::string group = "lounge@group.corvex.ship";
    // Names the member by user name only. The decoder has to add the domain wherever a full
    // address is expected.
    const std::string m1 = "<member username='carol' nickname='Caro'/>";
    struct Case {
        std::string stanza;
        std::string code;  // empty: no notice
        std::map<std::string, std::string> fields;
    };
    const std::vector<Case> cases = {
        {groupNotice(group, kCVXNamespaceGroup,
                     "<destroy from='owner@ship.local/x'><reason>bye</reason></destroy>"),
         "gdty",
         {{"destroyUser", "owner"}, {"reason", "bye"}}},
        {groupNotice(group, kCVXNamespaceGroup, "<change/>"), "gifc", {}},
        {groupNotice(group, kCVXNamespaceGroupOwner,
                     "<apply id='7'>" + m1 + "<reason>let me in</reason></apply>"),
         "gmaj",
         {{"applyId", "7"},
          {"memberUser", "carol"},
          {"memberNick", "Caro"},
          {"reason", "let me in"}}},
        {groupNotice(
             group, kCVXNamespaceGroupUser,
             "<apply><decline from='o@ship.local'/><agree from='owner@ship.local'/></apply>"),
         "gmaa",
         {{"replier", "owner"}}},
        {groupNotice(group, kCVXNamespaceGroupUser,
                     "<apply><decline from='o@ship.local'/></apply>"),
         "gmad",
         {{"replier", "o"}}},
        {groupNotice(group, kMember, "<join/><exit>" + m1 + "<reason>r</reason></exit>"),
         "gmed",
         {{"reason", "r"}}},
        {groupNotice(group, kMember, "<kick from='owner@ship.local'>" + m1 + "</kick>"),
         "gmkd",
         {{"kickFromUser", "owner"}}},
        {groupNotice(group, kMember, "<join>" + m1 + "</join>"), "gmjd", {}},
        {groupNotice(group, kMember, "<profile>" + m1 + "<nickname>C2</nickname></profile>"),
         "gmpc",
         {{"profileNick", "C2"}}},
        // The group namespace decides first, even when it says nothing.
        {"<message from='" + group + "'><x xmlns='" + kCVXNamespaceGroup + "'/><x xmlns='" +
             kMember + "'><join>" + m1 + "</join></x></message>",
         "",
         {}},
        {groupNotice(group, kMember, "<join/>"), "", {}},
        // Relayed from a member: the member's words, not the group's.
        {groupNotice(group + "/carol", kCVXNamespaceGroup, "<destroy/>", "groupchat"), "", {}},
        {groupNotice(group + "/carol", kMember, "<kick>" + m1 + "</kick>"), "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stanza);
        // Refused notices may decode to nothing or to some other kind of message; either way the
        // cast gives null.
        auto notice = std::dynamic_pointer_cast<CVXNotificationMessage>(decode(c.stanza));
        if (c.code.empty()) {
            EXPECT_FALSE(notice);
            continue;
        }
        ASSERT_TRUE(notice);
        EXPECT_EQ(CVXFourCCText(notice->notificationType()), c.code);
        // The peer of a notice is the group. The person who acted is found only in the properties.
        EXPECT_EQ(notice->peer(), group);
        for (const auto& [name, value] : c.fields) {
            EXPECT_EQ(notice->property(name).toString(), value) << name;
        }
    }

    auto invite = std::dynamic_pointer_cast<CVXNotificationMessage>(
        decode(groupNotice(group, kMember,
                           "<invite from='owner@ship.local'>" + m1 +
                               "<member username='dave' nickname='D'/></invite>")));
    ASSERT_TRUE(invite);
    // Here the full address is kept, unlike the user fields above, which are cut down to the name.
    EXPECT_EQ(invite->inviteFrom(), "owner@ship.local");
    auto members = invite->memberInfos();
    // An invitation may name several people, so its members are read as a list in stanza order.
    // The join further down has a single member and uses memberInfo instead.
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0]->property("identifier").toString(), "carol@ship.local");
    EXPECT_EQ(members[1]->property("nickname").toString(), "D");
    auto joined = std::dynamic_pointer_cast<CVXNotificationMessage>(
        decode(groupNotice(group, kMember, "<join>" + m1 + "</join>")));
    EXPECT_EQ(joined->memberInfo()->property("identifier").toString(), "carol@ship.local");
    auto empty = std::dynamic_pointer_cast<CVXNotificationMessage>(
        decode(groupNotice(group, kMember, "<invite from='o@ship.local'/>")));
    // An invitation without members is still a notice with an empty list, whereas a join without a
    // member was no notice at all.
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->memberInfos().empty());
}

// A group message names its member and a headline speaks for the ship:
// only the group service and the ship's own senders may send them.
TEST_F(StanzaCodecTest, GroupAndPublicMessagesOnlyFromTheirServices) {
    struct Case {
        const char* type;
        const char* from;
        bool believed;
    };
    // The sender's domain has to match as a whole and without regard to case: "Group.Corvex.Ship"
    // passes, "group.corvex.ship.evil" does not, and the service name in front of the "@" counts
    // for nothing. For headlines the public account passes with or without a resource, and so does
    // the bare ship domain. A plain chat is taken from any sender, because it claims nothing
    // beyond its own address.
    const std::vector<Case> cases = {
        {"groupchat", "lounge@group.corvex.ship/carol", true},
        {"groupchat", "LOUNGE@Group.Corvex.Ship/carol", true},
        {"groupchat", "mallory@ship.local/phone", false},
        {"groupchat", "lounge@group.corvex.ship.evil/carol", false},
        {"groupchat", "group.corvex.ship@ship.local/x", false},
        {"groupchat", "ship.local", false},
        {"headline", "news@ship.local/pc", true},
        {"headline", "news@ship.local", true},
        {"headline", "ship.local", true},
        {"headline", "mallory@ship.local/phone", false},
        {"headline", "news@ship.local.evil", false},
        {"headline", "news@ship.local@x", false},
        {"chat", "mallory@ship.local/phone", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " from " + c.from);
        auto message = std::dynamic_pointer_cast<CVXChatMessage>(
            decode(std::string("<message type='") + c.type + "' from='" + c.from +
                   "'><body>hi</body></message>"));
        ASSERT_EQ(message != nullptr, c.believed);
        if (message) {
            // A believed message also has to carry the flag that fits its type, and a plain chat
            // has to carry neither.
            EXPECT_EQ(message->isGroupMessage(), std::string(c.type) == "groupchat");
            EXPECT_EQ(message->isPublicMessage(), std::string(c.type) == "headline");
        }
    }
}

TEST_F(StanzaCodecTest, NoticesAndBroadcastsFromPassengersAreNotBelieved) {
    // Content that would be accepted from the right sender: the later cases turn this same kick
    // and this same form into a notice and a broadcast. What fails below therefore fails because
    // of the address.
    const std::string kick = "<kick from='owner@ship.local'><member username='bob'/></kick>";
    const std::string form = "<x xmlns='" + kCVXNamespaceEvent +
                             "'><x xmlns='jabber:x:data' type='result'>"
                             "<field var='EVENT_NAME'><value>schedule</value></field>"
                             "<field var='type'><value>cancel</value></field></x></x>";
    // A passenger's forged notice is no notice, nor a group or public message.
    for (const std::string from :
         {"mallory@ship.local/phone", "mallory@ship.local", "ship.local.evil", ""}) {
        SCOPED_TRACE(from);
        // The empty entry leaves the attribute out altogether, so a stanza that names no sender is
        // covered too.
        std::string fromAttr = from.empty() ? "" : " from='" + from + "'";
        EXPECT_FALSE(decode("<message" + fromAttr + "><x xmlns='" + kMember + "'>" + kick +
                            "</x></message>"));
        EXPECT_FALSE(decode("<message type='headline'" + fromAttr + ">" + form + "</message>"));
        // With a body added, a refused notice could still slip through as a chat message. It must
        // not, because a groupchat or headline from such a sender is refused by the chat reading
        // as well.
        EXPECT_FALSE(decode("<message type='groupchat'" + fromAttr + "><body>hi</body><x xmlns='" +
                            kMember + "'>" + kick + "</x></message>"));
        EXPECT_FALSE(decode("<message type='headline'" + fromAttr + "><body>hi</body>" + form +
                            "</message>"));
    }
    // The group service relays what members write: neither it nor a group
    // speaks for the ship.
    for (const std::string from :
         {"lounge@group.corvex.ship/mallory", "lounge@group.corvex.ship", "group.corvex.ship"}) {
        SCOPED_TRACE(from);
        // Being trusted for group messages does not carry over to headlines. The bare service
        // address is refused as well, so the two kinds of sender have to be checked separately.
        EXPECT_FALSE(decode("<message type='headline' from='" + from + "'>" + form + "</message>"));
        EXPECT_FALSE(decode("<message type='headline' from='" + from + "'><body>hi</body>" + form +
                            "</message>"));
    }
    // From the group itself, the notice wins over the chat reading; relayed
    // from a member (the group's address with the member's resource) it is
    // only what the member wrote.
    auto groupchat = [&](const std::string& from) {
        // The same stanza with only the sender changed, so the two results below differ by the
        // address alone.
        return decode("<message type='groupchat' from='" + from + "'><body>hi</body><x xmlns='" +
                      kMember + "'>" + kick + "</x></message>");
    };
    auto notice = groupchat("lounge@group.corvex.ship");
    ASSERT_TRUE(notice);
    // Both readings are possible here, as the stanza has a body and a kick. The notification
    // converter is asked first, so the chat converter does not get to see it.
    EXPECT_EQ(notice->type(), kCVXMessageTypeNotification);
    auto relayed = groupchat("lounge@group.corvex.ship/owner");
    ASSERT_TRUE(relayed);
    // The resource "owner" marks this as relayed. The kick is then ignored and the body "hi" is
    // left as an ordinary group message.
    EXPECT_EQ(relayed->type(), kCVXMessageTypeChat);
    auto broadcast =
        decode("<message type='headline' from='ship.local'><body>hi</body>" + form + "</message>");
    ASSERT_TRUE(broadcast);
    // The same rule for the ship itself: the event form is read before the body, so the text does
    // not turn the broadcast into a public chat message.
    EXPECT_EQ(broadcast->type(), kCVXMessageTypeBroadcast);
}

TEST_F(StanzaCodecTest, BroadcastsReadTheirEventForm) {
    // The event fields sit in a data form nested inside the extension element, and the sender is
    // the bare ship domain, so only the fields differ between the cases.
    auto headline = [](const std::string& fields) {
        return "<message type='headline' from='ship.local'><x xmlns='" + kCVXNamespaceEvent +
               "'><x xmlns='jabber:x:data' type='result'>" + fields + "</x></x></message>";
    };
    auto field = [](const std::string& var, const std::string& value) {
        return "<field var='" + var + "'><value>" + value + "</value></field>";
    };
    struct Case {
        std::string stanza;
        std::string code;
        std::map<std::string, CVXValue> fields;
    };
    // A repeated field takes its last value, so scheduleId s1 followed by s2 gives "s2". Event
    // names match by exact case: "schedule" is known, "Schedule" is not. A form without EVENT_NAME
    // gives no broadcast, even if its other fields are familiar.
    const std::vector<Case> cases = {
        {headline(field("EVENT_NAME", "schedule") + field("type", "add") +
                  field("scheduleId", "s1") + field("scheduleId", "s2")),
         "schg",
         {{"changeType", "add"}, {"scheduleIdentifier", "s2"}}},
        {headline(field("EVENT_NAME", "Schedule")), "", {}},
        {headline(field("type", "add")), "", {}},
        {headline(field("EVENT_NAME", "specialEvent") + field("eventid", "e") +
                  field("title", "Gala") + field("content", "Tonight")),
         "spet",
         {{"eventIdentifier", "e"}, {"eventTitle", "Gala"}, {"eventContent", "Tonight"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stanza);
        auto b = std::dynamic_pointer_cast<CVXBroadcastMessage>(decode(c.stanza));
        if (c.code.empty()) {
            EXPECT_FALSE(b);
            continue;
        }
        ASSERT_TRUE(b);
        EXPECT_EQ(CVXFourCCText(b->broadcastType()), c.code);
        EXPECT_EQ(b->peer(), "ship.local");
        for (const auto& [name, value] : c.fields) {
            EXPECT_EQ(b->property(name), value) << name;
        }
    }
    // The flag arrives as text and is stored as 1 or 0. Words are accepted in upper case too, and
    // a number may have leading space, a sign and zeros: " +007" is not zero and so counts as 1.
    for (const auto& [text, expected] : std::vector<std::pair<std::string, int64_t>>{
             {"true", 1}, {"1", 1}, {"YES", 1}, {" +007", 1}, {"false", 0}, {"0", 0}, {"no", 0}}) {
        auto b = decode(headline(field("EVENT_NAME", "roomnum_bewatch") +
                                 field("friendname", "bob") + field("allowwatch", text)));
        ASSERT_TRUE(b) << text;
        EXPECT_EQ(b->property("eventBeWatch"), CVXValue(expected)) << text;
        EXPECT_EQ(b->property("eventFriend").toString(), "bob");
    }
}

TEST_F(StanzaCodecTest, RosterPushesAndSubscriptionPresences) {
    // The type is written "SET" to check that its case does not matter.
    auto push = std::dynamic_pointer_cast<CVXNotificationMessage>(
        decode("<iq type='SET' id='p1'><query xmlns='jabber:iq:roster'>"
               "<item jid='a@ship.local' subscription='both'/>"
               "<item jid='b@ship.local' subscription='none'/>"
               "<item jid='d@ship.local' subscription='none' ask='subscribe'/>"
               "<item jid='c@ship.local' subscription='remove'/></query></iq>"));
    ASSERT_TRUE(push);
    EXPECT_EQ(CVXFourCCText(push->notificationType()), "rchg");
    auto items = push->property("items").asList();
    // Four items go in and three come out, because the pending contact is left out of the list.
    ASSERT_EQ(items.size(), 3u);
    std::vector<std::string> types;
    for (const auto& item : items) {
        // "both" is read as added, while "none" and "remove" are both read as removed.
        types.push_back(item.object<CVXExpandoObject>()->property("type").toString());
    }
    // A contact only asked (pending "subscribe") is neither added nor removed.
    EXPECT_EQ(types, (std::vector<std::string>{"added", "removed", "removed"}));
    auto info = items[0].object<CVXExpandoObject>()->property("info").object<CVXExpandoObject>();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->property("identifier").toString(), "a@ship.local");
    EXPECT_EQ(info->property("type").toUInt64(), kCVXTargetTypeUser);
    // A result answers a request of our own and is handled by the response converter. Read as a
    // push it would announce roster changes that nobody made.
    EXPECT_FALSE(decode("<iq type='result' id='p1'><query xmlns='jabber:iq:roster'/></iq>"));

    const std::string ext =
        "<x xmlns='" + kCVXNamespacePresenceExtension + "'><reason>hello</reason></x>";
    // Only the subscription types become notices, again whatever their case. An unavailable
    // presence, or one without a type, merely tells whether someone is online and gives none, even
    // with the reason attached.
    const std::vector<std::pair<std::string, std::string>> presences = {
        {"Subscribe", "rata"},
        {"subscribed", "raad"},
        {"unsubscribed", "rard"},
        {"unavailable", ""},
        {"", ""},
    };
    for (const auto& [type, code] : presences) {
        std::string typeAttr = type.empty() ? "" : " type='" + type + "'";
        // Unlike group notices, these are accepted from any passenger, since asking to be a
        // contact is something a passenger does for himself.
        auto n = std::dynamic_pointer_cast<CVXNotificationMessage>(decode(
            "<presence from='mallory@ship.local/phone'" + typeAttr + ">" + ext + "</presence>"));
        if (code.empty()) {
            EXPECT_FALSE(n) << type;
            continue;
        }
        ASSERT_TRUE(n) << type;
        EXPECT_EQ(CVXFourCCText(n->notificationType()), code);
        EXPECT_EQ(n->reason(), "hello");
        // The resource is still there. Code that uses the peer as a contact's address has to cut
        // it off first.
        EXPECT_EQ(n->peer(), "mallory@ship.local/phone");
    }
}

// Sets the properties one by one on a request made from the code alone, so a case can leave one
// out. That matters below, where a missing reason and an empty one differ.
CVXRequestPtr request(int64_t code, CVXValueMap properties = {}) {
    auto r = CVXRequest::requestWithTypeCode(static_cast<uint64_t>(code));
    for (auto& [name, value] : properties) {
        r->setProperty(name, value);
    }
    return r;
}

TEST_F(StanzaCodecTest, AccountAndRosterRequestsEncodeToGoldenStanzas) {
    const std::string px = "<x xmlns=\"" + kCVXNamespacePresenceExtension + "\">";
    // Left open without its closing bracket, so that a case can end it as an empty element or go
    // on with items.
    const std::string roster = "<query xmlns=\"jabber:iq:roster\"";
    struct Case {
        CVXRequestPtr request;
        std::string golden;
    };
    const std::vector<Case> cases = {
        {request(1), "<presence/>"},
        {request(2), "<presence type=\"unavailable\"/>"},
        {request(32), "<iq type=\"get\">" + roster + "/></iq>"},
        {request(33, {{"peer", "bob@ship.local/phone"}, {"reason", "hi"}}),
         "<presence type=\"subscribe\" to=\"bob@ship.local\">" + px +
             "<reason>hi</reason></x>"
             "</presence>"},
        {request(33, {{"peer", "bob@ship.local"}}),
         "<presence type=\"subscribe\" to=\"bob@ship.local\"/>"},
        {request(34, {{"peer", "bob@ship.local"}, {"reason", ""}}),
         "<presence type=\"subscribed\" to=\"bob@ship.local\">" + px + "<reason/></x></presence>"},
        {request(35, {{"peer", "bob@ship.local"}}),
         "<presence type=\"unsubscribed\" to=\"bob@ship.local\"/>"},
        {request(36, {{"peer", "bob@ship.local/x"},
                      {"nick", "Bob"},
                      {"groups", CVXValue::list({"Crew", "Deck 5"})}}),
         "<iq type=\"set\">" + roster +
             "><item jid=\"bob@ship.local\" name=\"Bob\"><group>Crew</group><group>Deck 5</group>"
             "</item></query></iq>"},
        {request(36, {{"peer", "bob@ship.local"}}),
         "<iq type=\"set\">" + roster + "><item jid=\"bob@ship.local\"/></query></iq>"},
        {request(37, {{"peer", "bob@ship.local"}}),
         "<iq type=\"set\">" + roster +
             "><item jid=\"bob@ship.local\" subscription=\"remove\"/></query></iq>"},
        // Without a usable peer nothing goes out.
        {request(33), ""},
        {request(37, {{"peer", "not an address@"}}), ""},
    };
    auto codec = CVXXMPPRequestConverter::defaultConverter();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        auto element = codec->toElement(cases[i].request);
        EXPECT_EQ(element ? element->toString() : "", cases[i].golden);
    }
    // Outside 32 to 37, none of the codes from 17 up may produce a stanza. The requests carry a
    // usable peer, so a null result comes from the code and not from a missing address.
    for (int64_t code = 17; code <= 51; ++code) {
        if (code < 32 || code > 37) {
            EXPECT_FALSE(codec->toElement(request(code, {{"peer", "bob@ship.local"}}))) << code;
        }
    }
}

TEST_F(StanzaCodecTest, RosterReplyReadsFriendsAndRefusesErrors) {
    auto codec = CVXXMPPResponseConverter::defaultConverter();
    // The six items cover every subscription state a contact can be in, including none given. A
    // friend is someone subscribed in at least one direction, so both, to and from are kept, while
    // none, remove and a missing value are passed over.
    auto reply = parse(
        "<iq type='result' id='1'><query xmlns='jabber:iq:roster'>"
        "<item jid='a@ship.local' subscription='both'/><item jid='b@ship.local' subscription='to'/>"
        "<item jid='c@ship.local' subscription='from'/><item jid='d@ship.local' "
        "subscription='none'/>"
        "<item jid='e@ship.local' subscription='remove'/><item jid='f@ship.local'/></query></iq>");
    auto response = codec->fromElement(reply, request(32));
    ASSERT_TRUE(response);
    EXPECT_FALSE(response->status().isError());
    std::vector<std::string> ids;
    for (const auto& object : response->body()->property("objects").asList()) {
        auto record = object.object<CVXExpandoObject>();
        EXPECT_EQ(record->property("type").toUInt64(), kCVXTargetTypeUser);
        ids.push_back(record->property("identifier").toString());
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"a@ship.local", "b@ship.local", "c@ship.local"}));
    // The reader is chosen by the request, not by what the reply looks like: the same roster
    // offered as the answer to code 33 is not read.
    EXPECT_FALSE(codec->fromElement(reply, request(33)));

    // An error reply, or a result without the roster, must not read as "no friends".
    for (const std::string bad :
         {"<iq type='error' id='1'><query xmlns='jabber:iq:roster'/><error type='cancel'/></iq>",
          "<iq type='result' id='1'/>"}) {
        auto failed = codec->fromElement(parse(bad), request(32));
        // Null would not be enough here. It leaves the outcome to the channel, which treats an
        // unread "result" as a success, so the second sample would pass as an empty roster. The
        // converter has to return a response that carries the error itself.
        ASSERT_TRUE(failed) << bad;
        EXPECT_TRUE(failed->status().isError()) << bad;
        EXPECT_EQ(failed->status().errorInfo(),
                  platform::foundation::localizedString("ERROR_REQUEST_ERROR"));
    }
}

}  // namespace
