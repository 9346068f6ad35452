/*
 * Checks how group requests become XMPP stanzas and how the replies become response objects, by
 * comparing whole stanza texts and reading back the decoded records. The fixture puts a set of
 * variables into the shared channel context, then looks up the two group converters in their
 * registries; that order matters, because addresses and logo links are built from those variables.
 * Most tests call a converter directly with a request or a literal reply. The date parser is
 * tested by itself. The last test sends requests through a real stream and request channel to an
 * in-process server, with a small fake group service producing the answers.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <mutex>
#include <string>
#include <vector>

#include "channels/request/CVXChannelContext.h"
#include "channels/xmpp/CVXXMPPNamespaces.h"
#include "channels/xmpp/CVXXMPPRequestChannel.h"
#include "channels/xmpp/CVXXMPPStanzaCodec.h"
#include "channels/xmpp/XMPPDataForm.h"
#include "channels/xmpp/XMPPDateTime.h"
#include "channels/xmpp/XMPPResultSet.h"
#include "core/CVXGroupInfo.h"
#include "core/CVXInteractionTarget.h"
#include "platform/foundation/Bundle.h"
#include "tests/support/FakeXMPPServer.h"
#include "tests/support/TestSupport.h"

namespace {

using platform::foundation::localizedString;

// Logo links in the decoded records are this address followed by "?name=" and the percent-encoded
// logo name, so a logo "abc" ends in "resource?name=abc".
const std::string kResourceBase = "http://im.ship.local:9090/plugins/addition/resource";

// Supplies environment variables and nothing else. Channels and storagers are null, so code that
// runs under this infrastructure must take its settings from the variables alone.
class VariablesInfrastructure : public CVXPlatformInfrastructure {
public:
    explicit VariablesInfrastructure(CVXValue variables) : variables_(std::move(variables)) {}
    std::shared_ptr<CVXMessageChannel> messageChannel() override { return nullptr; }
    std::shared_ptr<CVXRequestChannel> requestChannel() override { return nullptr; }
    std::shared_ptr<CVXDataStorager> dataStorager() override { return nullptr; }
    std::shared_ptr<CVXResourceStorager> resourceStorager() override { return nullptr; }
    CVXValue environmentVariables() override { return variables_; }
    std::string version() override { return "1.0"; }

private:
    CVXValue variables_;
};

// The group members of both families, made fresh so that each test sees its
// own variables (the response member reads the resource address once).
template <class Protocol>
std::shared_ptr<Protocol> member(const std::string& className) {
    // The lookup goes by the registered class name, and each match is built anew by its factory. A
    // name that is not registered gives null, which the fixture would only meet at its first
    // encode or decode.
    for (const auto& r : CVXConverterRegistry<Protocol>::registrations()) {
        if (r.className == className) {
            return r.make();
        }
    }
    return nullptr;
}

// Properties are set one by one under the names given, so a test can leave a name out altogether
// or set it to an empty text; the encoder treats the two differently for several codes.
CVXRequestPtr request(int64_t code, CVXValueMap properties = {}) {
    auto r = CVXRequest::requestWithTypeCode(static_cast<uint64_t>(code));
    for (auto& [name, value] : properties) {
        r->setProperty(name, value);
    }
    return r;
}

// Builds the nested objects that a request carries, such as the applicant under "applyInfo" or the
// entries of "members".
std::shared_ptr<CVXExpandoObject> record(CVXValueMap properties) {
    auto r = CVXExpandoObject::expando();
    for (auto& [name, value] : properties) {
        r->setProperty(name, value);
    }
    return r;
}

// Holds one pair of converters together with the infrastructure they were made under. Tests that
// need other variables call use() again instead of changing the variables in place.
struct GroupConverterTest : ::testing::Test {
    std::shared_ptr<VariablesInfrastructure> infrastructure;
    std::shared_ptr<CVXXMPPRequestConverter> requests;
    std::shared_ptr<CVXXMPPResponseConverter> responses;

    // The default argument lets the test framework construct the fixture without arguments. With
    // this domain and no explicit group service setting, the service address comes out as
    // "group.ship.local".
    explicit GroupConverterTest(
        CVXValue variables = CVXValue::map({{"URL_XMPP_DOMAIN", "ship.local"},
                                            {"URL_RESOURCE", kResourceBase}})) {
        use(std::move(variables));
    }
    // The context is shared by the whole process, so the infrastructure is taken out again;
    // otherwise the variables of one test would still be in force in the next.
    ~GroupConverterTest() override { CVXChannelContext::current().setInfrastructure({}); }

    // The infrastructure has to be in the context before the members are made, since the response
    // member keeps the resource address it reads at first. Calling this in the middle of a test
    // replaces both converters, so none is left holding values from the earlier variables.
    void use(CVXValue variables) {
        infrastructure = std::make_shared<VariablesInfrastructure>(std::move(variables));
        CVXChannelContext::current().setInfrastructure(infrastructure);
        requests = member<CVXXMPPRequestConverter>("CVXGroupRequestConverter");
        responses = member<CVXXMPPResponseConverter>("CVXGroupResponseConverter");
    }
    // A request the converter declines gives an empty string, so a wrong refusal shows up as a
    // text mismatch against the golden stanza and not as a null access.
    std::string encode(const CVXRequestPtr& r) const {
        auto element = requests->toElement(r);
        return element ? element->toString() : "";
    }
    // The request passed along has a type code and no properties: the code alone tells the
    // response converter which payload to look for. A reply text that does not parse is reported
    // with the parser's error and the text itself.
    CVXResponsePtr decode(int64_t code, const std::string& text) const {
        auto parsed = XMPPElement::parse(text);
        EXPECT_TRUE(parsed) << parsed.error << " in " << text;
        return responses->fromElement(parsed.element, request(code));
    }
};

// The leading space is part of the result, so callers can append it straight after an element
// name, as in "<query" + xmlns(ns).
std::string xmlns(const std::string& ns) {
    return " xmlns=\"" + ns + "\"";
}

// Golden stanzas are compared as text, so this must match the serializer exactly: var before type,
// and an empty value written as the self-closing "<value/>" instead of an open and close pair.
std::string field(const std::string& var, const std::string& type, const std::string& value) {
    std::string v = value.empty() ? "<value/>" : "<value>" + value + "</value>";
    return "<field var=\"" + var + "\" type=\"" + type + "\">" + v + "</field>";
}

// The table has at least one case for each code from 3 to 16. Because whole strings are compared,
// a change in attribute order or child order fails here, as does an extra attribute; the expected
// stanzas carry no id, so the converter must not add one.
TEST_F(GroupConverterTest, EveryGroupRequestEncodesToItsGoldenIQ) {
    const std::string g = xmlns(kCVXNamespaceGroup), owner = xmlns(kCVXNamespaceGroupOwner),
                      user = xmlns(kCVXNamespaceGroupUser), mem = xmlns(kCVXNamespaceGroupMember);
    const std::string form = "<x xmlns=\"jabber:x:data\" type=\"submit\">";
    const std::string lounge = "lounge@group.ship.local";
    // Stanzas about an existing group go to that group's own address, taken from "identifier".
    // Searching (3), listing joined groups (6) and creating (14) have no single group to address
    // and go to the service.
    const std::string toLounge = "<iq type=\"set\" to=\"" + lounge + "\">";
    const std::string toService = "<iq type=\"set\" to=\"group.ship.local\">";
    const std::string search = toService + "<query xmlns=\"jabber:iq:search\">" + form;
    struct Case {
        CVXRequestPtr request;
        std::string golden;
    };
    const std::vector<Case> cases = {
        // The keyword form first, then the page; an absent keyword or
        // category still gives an empty value.
        {request(3, {{"name", "lou"}, {"pageIndex", 0}, {"pageSize", 25}}),
         search + field("name", "text-single", "lou") + field("category", "list-single", "") +
             "</x><set xmlns=\"http://jabber.org/protocol/rsm\"><index>0</index><max>25</max>"
             "</set></query></iq>"},
        {request(3, {{"category", "2"}, {"pageIndex", 3}, {"pageSize", 10}}),
         search + field("name", "text-single", "") + field("category", "list-single", "2") +
             "</x><set xmlns=\"http://jabber.org/protocol/rsm\"><index>3</index><max>10</max>"
             "</set></query></iq>"},
        {request(4, {{"identifier", lounge}}),
         "<iq type=\"get\" to=\"" + lounge + "\"><query" + g + " node=\"info\"/></iq>"},
        {request(5, {{"identifier", lounge}}),
         "<iq type=\"get\" to=\"" + lounge + "\"><query" + g + " node=\"members\"/></iq>"},
        {request(6),
         "<iq type=\"get\" to=\"group.ship.local\"><query" + user + " node=\"groups\"/></iq>"},
        // Applying: nickname and reason only when they are non-empty texts.
        {request(7, {{"identifier", lounge}, {"nickname", "Ann"}, {"reason", "let me in"}}),
         toLounge + "<x" + user +
             "><apply><member nickname=\"Ann\"/><reason>let me in</reason></apply></x></iq>"},
        {request(7, {{"identifier", lounge}, {"nickname", ""}, {"reason", ""}}),
         toLounge + "<x" + user + "><apply/></x></iq>"},
        {request(7, {{"identifier", lounge}, {"reason", "hi"}}),
         toLounge + "<x" + user + "><apply><reason>hi</reason></apply></x></iq>"},
        // Deciding: the decision, then the member, then a reason that is set
        // (an empty one included).
        {request(8, {{"identifier", lounge},
                     {"applyInfo",
                      record({{"identifier", "a17"}, {"username", "bob"}, {"nickname", "Bob"}})},
                     {"reason", "welcome"}}),
         toLounge + "<x" + owner +
             "><apply id=\"a17\"><agree/><member username=\"bob\" nickname=\"Bob\"/>"
             "<reason>welcome</reason></apply></x></iq>"},
        {request(
             9, {{"identifier", lounge},
                 {"applyInfo",
                  CVXValue::map({{"identifier", "a18"}, {"username", "eve"}, {"nickname", "Eve"}})},
                 {"reason", ""}}),
         toLounge + "<x" + owner +
             "><apply id=\"a18\"><decline/><member username=\"eve\" nickname=\"Eve\"/><reason/>"
             "</apply></x></iq>"},
        {request(9, {{"identifier", lounge}, {"applyInfo", record({{"identifier", "a19"}})}}),
         toLounge + "<x" + owner +
             "><apply id=\"a19\"><decline/><member username=\"\" nickname=\"\"/></apply></x></iq>"},
        {request(10, {{"identifier", lounge}, {"nickname", "Captain"}}),
         toLounge + "<x" + mem + "><profile><nickname>Captain</nickname></profile></x></iq>"},
        {request(10, {{"identifier", lounge}}),
         toLounge + "<x" + mem + "><profile><nickname/></profile></x></iq>"},
        // Invitations name members by user name; an identifier without "@"
        // is the user name itself, and an empty nickname is left out.
        {request(11,
                 {{"identifier", lounge},
                  {"members",
                   CVXValue::list({record({{"identifier", "bob@ship.local"}, {"nickname", "Bob"}}),
                                   record({{"identifier", "carol"}, {"nickname", ""}})})}}),
         toLounge + "<x" + mem +
             "><invite><member username=\"bob\" nickname=\"Bob\"/><member username=\"carol\"/>"
             "</invite></x></iq>"},
        {request(12, {{"identifier", lounge}, {"reason", "bye"}}),
         toLounge + "<x" + mem + "><exit><reason>bye</reason></exit></x></iq>"},
        {request(12, {{"identifier", lounge}}), toLounge + "<x" + mem + "><exit/></x></iq>"},
        {request(
             13,
             {{"identifier", lounge}, {"memberIndentifier", "dave@ship.local"}, {"reason", ""}}),
         toLounge + "<x" + owner + "><kick username=\"dave\"><reason/></kick></x></iq>"},
        // The information form: one field per property set, in a fixed order.
        {request(14, {{"openness", 1},
                      {"summary", "Quiet"},
                      {"subject", "Tea"},
                      {"category", 1},
                      {"logo", "res1"},
                      {"name", "Lounge"}}),
         toService + "<x" + g + ">" + form + field("name", "text-single", "Lounge") +
             field("logo", "text-single", "res1") + field("category", "list-single", "1") +
             field("subject", "text-single", "Tea") + field("description", "text-multi", "Quiet") +
             field("openness", "text-single", "AFFIRM_REQUIRED") + "</x></x></iq>"},
        {request(14, {{"name", "Lounge"}}), toService + "<x" + g + ">" + form +
                                                field("name", "text-single", "Lounge") +
                                                "</x></x></iq>"},
        {request(14, {{"name", "Lounge"}, {"openness", 7}}),
         toService + "<x" + g + ">" + form + field("name", "text-single", "Lounge") +
             field("openness", "text-single", "PUBLIC") + "</x></x></iq>"},
        {request(15, {{"identifier", lounge}, {"summary", "New"}, {"openness", 2}}),
         toLounge + "<x" + g + ">" + form + field("description", "text-multi", "New") +
             field("openness", "text-single", "PRIVATE") + "</x></x></iq>"},
        {request(16, {{"identifier", lounge}, {"reason", "done"}}),
         toLounge + "<x" + owner + "><destroy><reason>done</reason></destroy></x></iq>"},
        {request(16, {{"identifier", lounge}}), toLounge + "<x" + owner + "><destroy/></x></iq>"},
    };
    // The trace names the row and its type code, since a failed comparison of two long stanzas
    // does not by itself say which row it came from.
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(testing::Message()
                     << "case " << i << ", code " << cases[i].request->typeCode());
        // First the member by itself, then the same request through the default converter, which
        // must find its way to the same member and give the same text.
        EXPECT_EQ(encode(cases[i].request), cases[i].golden);
        // The family's composite hands group codes to this member.
        auto viaFamily = CVXXMPPRequestConverter::defaultConverter()->toElement(cases[i].request);
        EXPECT_EQ(viaFamily ? viaFamily->toString() : "", cases[i].golden);
    }
}

TEST_F(GroupConverterTest, OnlyTheGroupCodesAreTakenInEitherDirection) {
    // A complete but empty search reply. For codes 4, 5, 6 and 14 it has no payload they could
    // use, which does not matter here: the test asks whether a response object comes back, not
    // whether it reports success.
    auto reply = XMPPElement::parse(
                     "<iq type='result'><query xmlns='jabber:iq:search'><x xmlns='jabber:x:data'/>"
                     "<set xmlns='http://jabber.org/protocol/rsm'/></query></iq>")
                     .element;
    // The range runs past the group codes on both sides, so a converter that took a neighbour's
    // code would be caught.
    for (int64_t code = 0; code <= 52; ++code) {
        // Both address properties are set, so that a null for a code outside 3 to 16 cannot be put
        // down to a missing address.
        auto r =
            request(code, {{"identifier", "lounge@group.ship.local"}, {"peer", "b@ship.local"}});
        bool group = code >= 3 && code <= 16;
        // A non-null element is expected for exactly the codes 3 to 16; a null is how this member
        // tells the family that a code is not its own.
        EXPECT_EQ(requests->toElement(r) != nullptr, group) << code;
        // Replies that carry nothing but their type are the channel's to read.
        bool read = code == 3 || code == 4 || code == 5 || code == 6 || code == 14;
        // For 7 to 13, 15 and 16 the group member encodes the request but returns null for the
        // reply, leaving that reply to the channel.
        EXPECT_EQ(responses->fromElement(reply, r) != nullptr, read) << code;
    }
}

TEST_F(GroupConverterTest, TheGroupServiceAddressIsASettingUnderTheDomain) {
    // Reads the requests member at each call, so it follows the converters that use() puts in
    // place later. "(none)" stands for a stanza without a "to" attribute, while an empty string
    // means that no stanza was made at all.
    auto to = [&](int64_t code) {
        auto element = requests->toElement(request(code, {{"name", "x"}}));
        return element ? element->attribute("to").value_or("(none)") : "";
    };
    // With only the domain set, the address is "group." followed by the domain.
    EXPECT_EQ(CVXGroupServiceAddress(), "group.ship.local");
    auto stanza = [](const std::string& from) {
        return XMPPElement::parse("<message from='" + from + "'/>").element;
    };
    // The sender is a full address, group, service and nickname; only the part between "@" and "/"
    // decides whether it belongs to the group service.
    EXPECT_TRUE(CVXIsFromGroupService(*stanza("lounge@group.ship.local/ann")));

    // An explicit service setting wins over the address derived from the domain, and it is used as
    // it stands, without "group." in front.
    use(CVXValue::map(
        {{"URL_XMPP_DOMAIN", "ship.local"}, {std::string(kCVXGroupServiceVariable), "muc.ship"}}));
    // These are the three codes addressed to the service itself; the others take their address
    // from "identifier" and would not show the setting.
    for (int64_t code : {3, 6, 14}) {
        EXPECT_EQ(to(code), "muc.ship") << code;
    }
    EXPECT_TRUE(CVXIsFromGroupService(*stanza("lounge@muc.ship/ann")));
    // Once the setting names another service, the derived address must stop counting as the group
    // service; the two are not accepted side by side.
    EXPECT_FALSE(CVXIsFromGroupService(*stanza("lounge@group.ship.local/ann")));

    // With nothing to build an address from, the stanza goes without one
    // rather than to an address made up here.
    use(CVXValue::map({}));
    EXPECT_EQ(CVXGroupServiceAddress(), "");
    EXPECT_EQ(to(14), "(none)");
}

// The value "(none)" makes a field element without any value child, which is different from an
// empty value. Other values are inserted unescaped, so they must already be valid XML text.
std::string item(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string out = "<item>";
    for (const auto& [var, value] : fields) {
        out += "<field var=\"" + var + "\">" +
               (value == "(none)" ? "" : "<value>" + value + "</value>") + "</field>";
    }
    return out + "</item>";
}

std::string resultForm(const std::string& content) {
    return "<x xmlns=\"jabber:x:data\" type=\"result\">" + content + "</x>";
}

// Holds just the opening tag. Whoever uses it appends the content and the closing "</set>".
const std::string kRsm = "<set xmlns=\"http://jabber.org/protocol/rsm\">";

// The type can be changed to "error" while the payload stays the same, which is how the error test
// builds a reply that looks like a good result in everything but its type.
std::string searchReply(const std::string& content, const std::string& type = "result") {
    return "<iq type=\"" + type + "\" id=\"s1\"><query xmlns=\"jabber:iq:search\">" + content +
           "</query></iq>";
}

TEST_F(GroupConverterTest, SearchRepliesBecomeSummaryRecordsAndACount) {
    // The "reported" header names the columns and is not a group, so three items must give three
    // objects. The second and third items leave out fields or hold odd values to show what a
    // missing or unreadable field becomes.
    auto response = decode(3, searchReply(resultForm("<reported><field var=\"jid\"/></reported>" +
                                                     item({{"jid", "a@group.ship.local"},
                                                           {"name", "Alpha"},
                                                           {"openness", "PUBLIC"},
                                                           {"owner", "ann"},
                                                           {"logo", "abc"},
                                                           {"memberCount", "12"},
                                                           {"subject", "sea"},
                                                           {"description", "not in a summary"}}) +
                                                     item({{"jid", "b@group.ship.local"},
                                                           {"openness", "AFFIRM_REQUIRED"},
                                                           {"memberCount", "many"}}) +
                                                     item({{"jid", "c@group.ship.local"},
                                                           {"openness", "public"},
                                                           {"logo", "(none)"}})) +
                                          kRsm + "<count>40</count></set>"));
    ASSERT_FALSE(response->status().isError());
    // The count is the server's total, 40, not the number of objects on this page. The fallback of
    // -1 keeps a missing count from being mistaken for a real zero.
    EXPECT_EQ(response->body()->property("count").toInt64(-1), 40);
    const CVXValue& objects = response->body()->property("objects");
    ASSERT_EQ(objects.size(), 3u);
    CVXGroupSummaryInfo a(objects[0].object<CVXExpandoObject>());
    EXPECT_EQ(a.identifier(), "a@group.ship.local");
    EXPECT_EQ(a.name(), "Alpha");
    EXPECT_EQ(a.openness(), kCVXGroupOpennessPublic);
    EXPECT_EQ(a.owner(), "ann");
    EXPECT_EQ(a.logo(), "abc");
    // The link is derived from the logo name while the reply is decoded, using the resource
    // address in the variables.
    EXPECT_EQ(a.logoUrl(), kResourceBase + "?name=abc");
    EXPECT_EQ(a.memberCount(), 12);
    EXPECT_EQ(a.subject(), "sea");
    // A summary record leaves the description out even when the server sends one; the full text
    // belongs to the information reply (code 4).
    EXPECT_TRUE(a.record()->property("summary").isNull());
    CVXGroupSummaryInfo b(objects[1].object<CVXExpandoObject>());
    EXPECT_EQ(b.identifier(), "b@group.ship.local");
    EXPECT_EQ(b.openness(), kCVXGroupOpennessAffirmRequired);
    // "many" is not a number, so the member count falls to 0 instead of making the whole reply
    // fail.
    EXPECT_EQ(b.memberCount(), 0);
    // Openness names are exact; a logo without a value gives no address.
    CVXGroupSummaryInfo c(objects[2].object<CVXExpandoObject>());
    EXPECT_EQ(c.identifier(), "c@group.ship.local");
    // "public" in lower case is not "PUBLIC", so the record has no openness at all and does not
    // fall back to a default as the encoder does for an unknown number.
    EXPECT_FALSE(c.openness());
    EXPECT_FALSE(c.logo());
    EXPECT_FALSE(c.logoUrl());

    // An empty form and a set without a count are still a valid answer, a search that found
    // nothing, and not a failure.
    auto uncounted = decode(3, searchReply(resultForm("") + kRsm + "</set>"));
    ASSERT_FALSE(uncounted->status().isError());
    EXPECT_EQ(uncounted->body()->property("count").toInt64(-1), 0);
    EXPECT_EQ(uncounted->body()->property("objects").size(), 0u);
    // A size of 0 does not prove that the value is a list, so that is checked separately; callers
    // can then loop over the objects without a special case for an empty result.
    EXPECT_TRUE(uncounted->body()->property("objects").isList());
}

// Covers the four reply shapes other than search: a group's own fields (4), a list of members (5),
// a list of joined groups (6) and the address of a new group (14).
TEST_F(GroupConverterTest, InformationMembersJoinedAndCreateRepliesBecomeTheirRecords) {
    const std::string g = xmlns(kCVXNamespaceGroup);
    auto info = decode(
        4, "<iq type=\"result\"><query" + g + " node=\"info\">" +
               resultForm("<field var=\"jid\"><value>lounge@group.ship.local</value></field>"
                          "<field var=\"name\"><value>Lounge</value></field>"
                          "<field var=\"openness\"><value>PRIVATE</value></field>"
                          "<field var=\"category\"><value>3</value></field>"
                          "<field var=\"description\"><value>Quiet corner</value></field>"
                          "<field var=\"createTime\"><value>2024-05-01T08:30:00Z</value></field>"
                          "<field var=\"logo\"><value>abc</value></field>"
                          "<field var=\"memberCount\"><value>5</value></field>"
                          "<field var=\"owner\"><value>ann</value></field>"
                          "<field var=\"subject\"><value>Tea</value></field>" +
                          // Fields of items are not the group's own.
                          item({{"name", "Other"}})) +
               "</query></iq>");
    ASSERT_FALSE(info->status().isError());
    // The body itself is the group record here, with no "objects" list around it, because the
    // reply describes one group.
    CVXGroupInfo group(info->body());
    EXPECT_EQ(group.identifier(), "lounge@group.ship.local");
    EXPECT_EQ(group.name(), "Lounge");
    EXPECT_EQ(group.openness(), kCVXGroupOpennessPrivate);
    EXPECT_EQ(group.category(), 3);
    EXPECT_EQ(group.summary(), "Quiet corner");
    EXPECT_EQ(group.createTime(), XMPPParseDateTime("2024-05-01T08:30:00Z"));
    // A failed parse on both sides would make two empty values compare equal in the line above, so
    // the presence of a time is checked as well.
    EXPECT_TRUE(group.createTime().has_value());
    EXPECT_EQ(group.logoUrl(), kResourceBase + "?name=abc");
    EXPECT_EQ(group.memberCount(), 5);
    EXPECT_EQ(group.owner(), "ann");
    EXPECT_EQ(group.subject(), "Tea");

    auto members = decode(5, "<iq type=\"result\"><query" + g + " node=\"members\">" +
                                 resultForm(item({{"username", "u1"}, {"nickname", "Una"}}) +
                                            item({{"nickname", "Nobody"}})) +
                                 "</query></iq>");
    ASSERT_FALSE(members->status().isError());
    const CVXValue& people = members->body()->property("objects");
    ASSERT_EQ(people.size(), 2u);
    EXPECT_EQ(people[0].object<CVXExpandoObject>()->property("identifier").toString(),
              "u1@ship.local");
    EXPECT_EQ(people[0].object<CVXExpandoObject>()->property("nickname").toString(), "Una");
    // A member without a user name stays in the list, just without an identifier; an address made
    // of the domain alone would be wrong.
    EXPECT_TRUE(people[1].object<CVXExpandoObject>()->property("identifier").isNull());
    EXPECT_EQ(people[1].object<CVXExpandoObject>()->property("nickname").toString(), "Nobody");

    // Unlike a member without a user name, a joined group without an address is dropped, so three
    // items give two records.
    auto joined = decode(
        6, "<iq type=\"result\"><query" + xmlns(kCVXNamespaceGroupUser) + " node=\"groups\">" +
               resultForm(item({{"jid", "g1@group.ship.local"}}) + item({{"name", "no address"}}) +
                          item({{"jid", "g2@group.ship.local"}})) +
               "</query></iq>");
    ASSERT_FALSE(joined->status().isError());
    const CVXValue& groups = joined->body()->property("objects");
    ASSERT_EQ(groups.size(), 2u);
    for (size_t i = 0; i < groups.size(); ++i) {
        auto roster = groups[i].object<CVXExpandoObject>();
        EXPECT_EQ(roster->property("type").toUInt64(), kCVXTargetTypeGroup);
        // Index 0 expects g1 and index 1 expects g2, so the order of the reply must survive the
        // dropped item between them.
        EXPECT_EQ(roster->property("identifier").toString(),
                  "g" + std::to_string(i + 1) + "@group.ship.local");
    }

    auto created = decode(14, "<iq type=\"result\"><x" + g + ">" +
                                  resultForm("<field var=\"jid\"><value>new@group.ship.local"
                                             "</value></field>"
                                             "<field var=\"name\"><value>New</value></field>") +
                                  "</x></iq>");
    ASSERT_FALSE(created->status().isError());
    // Kept under exactly "value", not as a named property.
    EXPECT_EQ(created->body()->objectForKeyedSubscript("value").toString(), "new@group.ship.local");
}

TEST_F(GroupConverterTest, ALogoNameFromTheServerStaysOneQueryValue) {
    // The parser turns "&amp;" into "&" before the converter sees the name, so the logo in the
    // record holds the plain character.
    auto info =
        decode(4, "<iq type=\"result\"><query" + xmlns(kCVXNamespaceGroup) + " node=\"info\">" +
                      resultForm("<field var=\"logo\"><value>../a?b&amp;c d#e</value>"
                                 "</field>") +
                      "</query></iq>");
    ASSERT_FALSE(info->status().isError());
    CVXGroupInfo group(info->body());
    EXPECT_EQ(group.logo(), "../a?b&c d#e");
    // Each character that could end the value or start another part of the address is escaped: "/"
    // as %2F, "?" as %3F, "&" as %26, the space as %20 and "#" as %23. The dots stay, being
    // harmless inside a query value.
    EXPECT_EQ(group.logoUrl(), kResourceBase + "?name=..%2Fa%3Fb%26c%20d%23e");
}

TEST_F(GroupConverterTest, RepliesWithoutTheirPayloadAreFailures) {
    const std::string g = xmlns(kCVXNamespaceGroup);
    const std::string notMatched = localizedString("ERROR_SERVER_RESULT_NOT_MATCHED");
    // If the lookup handed back the key itself, the comparisons below could agree without any real
    // message text, so the test stops here in that case.
    ASSERT_NE(notMatched, "ERROR_SERVER_RESULT_NOT_MATCHED");
    struct Case {
        int64_t code;
        std::string reply;
    };
    // The replies are of type "result" but have the payload missing, incomplete or in the wrong
    // place. A search needs both the form and the set; joined groups (6) must come under the user
    // namespace, not the group one; a created group (14) must be in an "x" element, not in a
    // "query".
    const std::vector<Case> cases = {
        {3, searchReply(resultForm(item({{"jid", "a@g"}})))},
        {3, searchReply(kRsm + "<count>4</count></set>")},
        {3, "<iq type=\"result\"><query" + g + ">" + resultForm("") + kRsm + "</set></query></iq>"},
        {4, "<iq type=\"result\"><query" + g + " node=\"info\"/></iq>"},
        {4, "<iq type=\"result\"/>"},
        {5, "<iq type=\"result\"><query" + g + "><x xmlns=\"jabber:x:oob\"/></query></iq>"},
        {6, "<iq type=\"result\"><query" + g + ">" + resultForm("") + "</query></iq>"},
        {14, "<iq type=\"result\"><query" + g + ">" + resultForm(field("jid", "t", "n@g")) +
                 "</query></iq>"},
        // A form that names no group is no success either.
        {14, "<iq type=\"result\"><x" + g + ">" + resultForm("") + "</x></iq>"},
        {14, "<iq type=\"result\"><x" + g + ">" + resultForm("<field var=\"jid\"/>") + "</x></iq>"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        auto response = decode(cases[i].code, cases[i].reply);
        // The converter must still return a response for these codes. A null would mean that the
        // code is not its own, and the failure would be lost.
        ASSERT_TRUE(response);
        EXPECT_TRUE(response->status().isError());
        EXPECT_EQ(response->status().errorInfo(), notMatched);
    }
}

// A server may answer with an error that echoes the request's payload; only
// the type tells it from a result.
TEST_F(GroupConverterTest, ErrorRepliesAreFailuresWhateverTheyCarry) {
    const std::string g = xmlns(kCVXNamespaceGroup);
    const std::string error =
        "<error type=\"cancel\"><not-allowed xmlns=\"urn:ietf:params:xml:ns:xmpp-stanzas\"/>"
        "</error>";
    // The echo is made from the encoder's own output, so it has the very form and namespace that a
    // successful create reply would be searched for.
    auto echoedCreate = encode(request(14, {{"name", "Lounge"}, {"openness", 0}}));
    auto replyText = echoedCreate;
    // The text type="set" is 10 characters long, and its first occurrence is on the iq element, so
    // the form's type="submit" stays as it is.
    replyText.replace(replyText.find("type=\"set\""), 10, "type=\"error\"");
    // Inserting before the last "</iq>" makes the error a sibling of the echoed payload, inside
    // the stanza.
    replyText.insert(replyText.rfind("</iq>"), error);
    auto created = decode(14, replyText);
    ASSERT_TRUE(created);
    EXPECT_TRUE(created->status().isError());
    // An error reply has its own message, different from the one for a result without a payload,
    // so a caller can tell a refusal from an unreadable answer.
    EXPECT_EQ(created->status().errorInfo(), localizedString("ERROR_REQUEST_ERROR"));
    EXPECT_TRUE(created->body()->objectForKeyedSubscript("value").isNull());

    // Both the form and the set are there, so if the type were not looked at first, this would
    // pass as an empty search result.
    auto searched = decode(
        3, searchReply(resultForm("") + kRsm + "<index>0</index><max>25</max></set>", "error"));
    EXPECT_TRUE(searched->status().isError());
    EXPECT_TRUE(searched->body()->property("objects").isNull());

    auto info = decode(4, "<iq type=\"error\"><query" + g + " node=\"info\">" +
                              resultForm(field("name", "text-single", "Lounge")) + "</query>" +
                              error + "</iq>");
    EXPECT_TRUE(info->status().isError());
    // The name from the echoed form must not reach the body: a failed response carries no group
    // data that a caller could take for the server's.
    EXPECT_TRUE(info->body()->property("name").isNull());
}

TEST(XMPPDateTimeTest, ReadsTheDateAndDateTimeProfiles) {
    using namespace std::chrono;
    // Builds the expected instant from calendar parts in UTC, without going through the parser
    // under test.
    auto at = [](int y, unsigned mo, unsigned d, int h, int mi, int s, int us = 0) {
        return time_point_cast<microseconds>(sys_days(year_month_day{year{y}, month{mo}, day{d}}) +
                                             hours(h) + minutes(mi) + seconds(s) +
                                             microseconds(us));
    };
    struct Case {
        std::string text;
        std::optional<CVXValue::Date> expected;
    };
    // An offset is subtracted to reach UTC: 10:30 at +02:00 is 08:30, and 00:30 at -01:00 is
    // 01:30. The fraction .25 is 250000 microseconds, and a date alone means midnight. Rejected
    // are impossible dates, hour 24, a time without a zone, trailing text, a point without digits,
    // a bare number and an empty text.
    const std::vector<Case> cases = {
        {"2024-05-01T08:30:00Z", at(2024, 5, 1, 8, 30, 0)},
        {"2024-05-01T08:30:00.25Z", at(2024, 5, 1, 8, 30, 0, 250000)},
        {"2024-05-01T10:30:00+02:00", at(2024, 5, 1, 8, 30, 0)},
        {"2024-01-01T00:30:00-01:00", at(2024, 1, 1, 1, 30, 0)},
        {"2024-05-01", at(2024, 5, 1, 0, 0, 0)},
        {"2024-02-30T00:00:00Z", std::nullopt},
        {"2024-05-01T24:00:00Z", std::nullopt},
        {"2024-05-01T08:30:00", std::nullopt},
        {"2024-05-01T08:30:00Zjunk", std::nullopt},
        {"2024-05-01T08:30:00.Z", std::nullopt},
        {"1714552200", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(XMPPParseDateTime(c.text), c.expected) << c.text;
    }
}

// An in-process group service: creates groups on request and searches them
// by keyword, page by page, the way the ship's group component answers.
class FakeGroupService {
public:
    explicit FakeGroupService(std::string address) : address_(std::move(address)) {}

    // Takes one stanza as text and returns the answer as text. Anything that is not a well-formed
    // iq gives an empty string; an iq to another address, or with a payload other than create or
    // search, gets an error reply.
    std::string handle(const std::string& text) {
        auto parsed = XMPPElement::parse(text);
        if (!parsed || parsed.element->name() != "iq") {
            return "";
        }
        auto iq = parsed.element;
        // The server's own part: the stream asks it whether it has taken what was sent.
        if (iq->firstChild("ping", "urn:xmpp:ping") && iq->attribute("to") != address_) {
            return "<iq type='result' id='" + iq->attribute("id").value_or("") + "'/>";
        }
        {
            // Recorded after the ping check and before the address check: pings do not add to the
            // list, while a request sent to a wrong address does and can be noticed by the test.
            // The inner block releases the lock before the request is carried out.
            std::lock_guard lock(mutex_);
            addressedTo_.push_back(iq->attribute("to").value_or(""));
        }
        if (iq->attribute("to") != address_) {
            return reply(*iq, "error", nullptr);
        }
        if (auto x = iq->firstChild("x", kCVXNamespaceGroup)) {
            return create(*iq, x);
        }
        if (auto query = iq->firstChild("query", "jabber:iq:search")) {
            return search(*iq, *query);
        }
        return reply(*iq, "error", nullptr);
    }
    // Returns a copy made under the lock, so the test can walk through it while the server thread
    // may still be adding entries.
    std::vector<std::string> addressedTo() {
        std::lock_guard lock(mutex_);
        return addressedTo_;
    }

private:
    struct Group {
        std::string jid, name, openness;
    };

    // Repeats the request's id, by which the sender matches an answer to its request, and names
    // the service as the sender. A null payload gives a bare reply.
    std::string reply(const XMPPElement& iq, const char* type, XMPPElementPtr payload) {
        auto out = XMPPElement::make("iq");
        out->setAttribute("type", type);
        out->setAttribute("id", iq.attribute("id").value_or(""));
        out->setAttribute("from", address_);
        if (payload) {
            out->addChild(payload);
        }
        return out->toString();
    }
    static XMPPDataFormField valueField(std::string var, std::string value) {
        XMPPDataFormField f(std::move(var));
        f.addValue(std::move(value));
        return f;
    }

    std::string create(const XMPPElement& iq, const XMPPElementPtr& x) {
        auto formElement = x->firstChild("x", "jabber:x:data");
        if (!formElement) {
            return reply(iq, "error", nullptr);
        }
        XMPPDataForm form(formElement);
        auto name = form.fieldForVariable("name");
        auto openness = form.fieldForVariable("openness");
        // A missing name field and a field without a value both count as an empty name.
        std::string groupName = name ? name->firstValue().value_or("") : "";
        // A taken name is refused with the request's payload echoed back.
        if (groupName == "Taken") {
            // The payload goes into a second tree, so a copy is used and the parsed request keeps
            // its own element.
            auto echoed = x->copy();
            auto error = XMPPElement::make("error");
            error->setAttribute("type", "cancel");
            error->addChild(XMPPElement::make("conflict", "urn:ietf:params:xml:ns:xmpp-stanzas"));
            // reply() gives text, so it is parsed again to place the error next to the echoed
            // payload.
            auto out = XMPPElement::parse(reply(iq, "error", echoed)).element;
            out->addChild(error);
            return out->toString();
        }
        std::string node;
        for (char c : groupName) {
            node += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        Group group{node + "@" + address_, groupName,
                    openness ? openness->firstValue().value_or("") : ""};
        // Groups are kept in the order they were created, and the search pages follow that order.
        groups_.push_back(group);
        XMPPDataForm result(std::string("result"));
        result.addField(valueField("jid", group.jid));
        // The result form is wrapped in an "x" of the group namespace, which is where the response
        // converter looks for a created group.
        auto wrapper = XMPPElement::make("x", kCVXNamespaceGroup);
        wrapper->addChild(result.element());
        return reply(iq, "result", wrapper);
    }

    std::string search(const XMPPElement& iq, const XMPPElement& query) {
        auto formElement = query.firstChild("x", "jabber:x:data");
        auto setElement = query.firstChild("set", "http://jabber.org/protocol/rsm");
        if (!formElement || !setElement) {
            return reply(iq, "error", nullptr);
        }
        auto keywordField = XMPPDataForm(formElement).fieldForVariable("name");
        std::string keyword = keywordField ? keywordField->firstValue().value_or("") : "";
        XMPPResultSet page(setElement);
        std::vector<Group> found;
        for (const auto& g : groups_) {
            // A plain, case-sensitive substring match on the name. An empty keyword is found in
            // every name and so lists all the groups.
            if (g.name.find(keyword) != std::string::npos) {
                found.push_back(g);
            }
        }
        XMPPDataForm result(std::string("result"));
        // The index counts pages, not groups: with index 1 and max 1 the first entry is 1 * 1 = 1,
        // the second group found. A page past the end leaves the loop at once and gives a form
        // without items.
        int64_t first = page.index() * page.max();
        for (int64_t i = first; i < first + page.max() && i < static_cast<int64_t>(found.size());
             ++i) {
            result.addItem(XMPPDataFormItem({valueField("jid", found[i].jid),
                                             valueField("name", found[i].name),
                                             valueField("openness", found[i].openness)}));
        }
        XMPPResultSet counted;
        // The count covers all matches, not just those on this page, so the client can tell how
        // many pages there are.
        counted.setCount(static_cast<int64_t>(found.size()));
        auto out = XMPPElement::make("query", "jabber:iq:search");
        out->addChild(result.element());
        out->addChild(counted.element());
        return reply(iq, "result", out);
    }

    std::string address_;
    std::vector<Group> groups_;  // server thread only
    // Guards addressedTo_, which the test reads from its own thread; groups_ needs no lock as long
    // as handlers run on the server thread.
    std::mutex mutex_;
    std::vector<std::string> addressedTo_;
};

TEST(GroupServiceWireTest, CreateAndSearchRoundTripThroughTheRequestChannel) {
    // The domain gives the service address "group.localhost", which must be the same as the one
    // the fake service is made with, or each request would be answered with an error.
    auto infrastructure = std::make_shared<VariablesInfrastructure>(
        CVXValue::map({{"URL_XMPP_DOMAIN", "localhost"}, {"URL_RESOURCE", kResourceBase}}));
    CVXChannelContext::current().setInfrastructure(infrastructure);
    // Declared before the server so that it is destroyed after it: the handler set below holds a
    // reference to the service.
    FakeGroupService service("group.localhost");
    testsupport::FakeXMPPServer server("alice", "secret",
                                       testsupport::FakeXMPPServer::Scenario::Hold);
    server.setStanzaHandler([&](const std::string& stanza) { return service.handle(stanza); });
    auto stream = XMPPStream::create();
    auto channel = CVXXMPPRequestChannel::create(stream);
    stream->setMyJID(XMPPJID::parse("alice@localhost/phone"));
    stream->setHostName("127.0.0.1");
    stream->setHostPort(server.port());
    stream->setCAFile(server.caFile());
    ASSERT_TRUE(server.ok());
    // A true result from connect() is not taken to mean that the stream is ready; the test waits
    // for isConnected() before it sends the first request.
    ASSERT_TRUE(stream->connect("secret", std::chrono::seconds(10)));
    ASSERT_TRUE(testsupport::waitUntil([&] { return stream->isConnected(); }));

    // Each call hands back the finished response, so the groups are created one after another and
    // the search order below is fixed.
    auto create = [&](const std::string& name, int64_t openness) {
        return channel->sendRequest(request(14, {{"name", name}, {"openness", openness}}));
    };
    auto lounge = create("Lounge", kCVXGroupOpennessAffirmRequired);
    ASSERT_FALSE(lounge->status().isError()) << lounge->status().errorInfo();
    EXPECT_EQ(lounge->body()->objectForKeyedSubscript("value").toString(),
              "lounge@group.localhost");
    ASSERT_FALSE(create("Library", kCVXGroupOpennessPrivate)->status().isError());
    // The refusal comes back with the request's payload echoed, so this checks over the wire that
    // an error type outweighs a familiar payload.
    auto taken = create("Taken", kCVXGroupOpennessPublic);
    EXPECT_TRUE(taken->status().isError());
    EXPECT_TRUE(taken->body()->objectForKeyedSubscript("value").isNull());

    // "L" matches both Lounge and Library, while the refused "Taken" was never stored. With one
    // group per page, the count is 2 and the list holds one object.
    auto firstPage =
        channel->sendRequest(request(3, {{"name", "L"}, {"pageIndex", 0}, {"pageSize", 1}}));
    ASSERT_FALSE(firstPage->status().isError()) << firstPage->status().errorInfo();
    EXPECT_EQ(firstPage->body()->property("count").toInt64(), 2);
    ASSERT_EQ(firstPage->body()->property("objects").size(), 1u);
    CVXGroupSummaryInfo first(firstPage->body()->property("objects")[0].object<CVXExpandoObject>());
    EXPECT_EQ(first.identifier(), "lounge@group.localhost");
    EXPECT_EQ(first.name(), "Lounge");
    EXPECT_EQ(first.openness(), kCVXGroupOpennessAffirmRequired);

    // The same search with page index 1 has to bring the second group, which shows that the index
    // reaches the service as a page number.
    auto secondPage =
        channel->sendRequest(request(3, {{"name", "L"}, {"pageIndex", 1}, {"pageSize", 1}}));
    ASSERT_EQ(secondPage->body()->property("objects").size(), 1u);
    CVXGroupSummaryInfo second(
        secondPage->body()->property("objects")[0].object<CVXExpandoObject>());
    EXPECT_EQ(second.identifier(), "library@group.localhost");
    EXPECT_EQ(second.openness(), kCVXGroupOpennessPrivate);

    for (const auto& to : service.addressedTo()) {
        EXPECT_EQ(to, "group.localhost");
    }
    // Three creates and two searches, the refused create included; the stream's pings are answered
    // before anything is recorded.
    EXPECT_EQ(service.addressedTo().size(), 5u);
    // This test does not use the fixture, so it has to take its infrastructure out of the shared
    // context itself.
    CVXChannelContext::current().setInfrastructure({});
}

}  // namespace
