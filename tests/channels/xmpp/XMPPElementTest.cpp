/*
 * Runs XMPPElement through parsing, serializing, tree building, copying and integer reading. Trees
 * come from parseOk for text expected to be well formed, or from make plus the setters, and both
 * end in the same toString(). Its output is compared as an exact string, so attribute order, the
 * place of each namespace declaration and the escaping all count as behaviour. Refusals come back
 * as values: parse gives a false result with an error text, addChild gives false.
 */
#include <gtest/gtest.h>

#include "channels/xmpp/XMPPElement.h"

namespace {

// A gtest ASSERT can only stand in a function that returns void, so a failed parse is recorded
// here and the caller goes on with whatever the result holds. The round-trip loop therefore
// asserts on the pointer before using it.
XMPPElementPtr parseOk(std::string_view text) {
    auto r = XMPPElement::parse(text);
    EXPECT_TRUE(r) << text << ": " << r.error;
    return r.element;
}

TEST(XMPPElementTest, ParseSerializeRoundTrips) {
    struct Case {
        const char* input;
        const char* expected;  // nullptr: same as input
    };
    const Case cases[] = {
        {"<a/>", nullptr},
        {"<message xmlns=\"jabber:client\" to=\"b@ship\" type=\"chat\"><body>hi</body></message>",
         nullptr},
        // Namespaces are written only where they change.
        {"<m xmlns=\"jabber:client\"><x xmlns=\"urn:corvex:ext\"><y>1</y></x><body/></m>", nullptr},
        // Prefixed elements come out in their namespace as default namespace.
        {"<p:a xmlns:p=\"urn:p\"><p:b/></p:a>", "<a xmlns=\"urn:p\" xmlns:p=\"urn:p\"><b/></a>"},
        {"<a xml:lang=\"zh\">x</a>", nullptr},
        // Escaping in text and attributes; quotes survive in text unescaped.
        {"<a t=\"&lt;&amp;&quot;&gt;\">&lt;b&gt; &amp; \"q\" 'a'</a>", nullptr},
        {"<a t=\"line&#xA;tab&#x9;\">x&#xD;y</a>", nullptr},
        {"<a>&#x4E2D;&#25991;</a>", "<a>中文</a>"},
        {"<a 名=\"值\">你好，世界 🚢</a>", nullptr},
        {"<a><![CDATA[<raw> & ]]></a>", "<a>&lt;raw&gt; &amp; </a>"},
        // Mixed content keeps its order.
        {"<a>one<b/>two<c>three</c>four</a>", nullptr},
        {"<?xml version=\"1.0\"?><a/>", "<a/>"},
        {"<a><!-- note --><b/></a>", "<a><b/></a>"},
        {"<a xmlns=\"urn:x\"><b xmlns=\"\"/></a>", nullptr},
        // An ampersand in a namespace name is read as one character, however written.
        {"<a xmlns=\"urn:a&amp;b\" xmlns:p=\"ur&#38;l\"><p:b/></a>",
         "<a xmlns=\"urn:a&amp;b\" xmlns:p=\"ur&amp;l\"><b xmlns=\"ur&amp;l\"/></a>"},
    };
    for (const auto& c : cases) {
        auto e = parseOk(c.input);
        ASSERT_TRUE(e);
        std::string expected = c.expected ? c.expected : c.input;
        EXPECT_EQ(e->toString(), expected) << c.input;
        // The first pass may change the form, as when p:a becomes a with a default namespace.
        // Parsing and writing that output again must change nothing more, so what toString()
        // writes is its own normal form.
        auto again = parseOk(e->toString());
        ASSERT_TRUE(again);
        EXPECT_EQ(again->toString(), expected) << c.input;
    }
}

TEST(XMPPElementTest, MalformedAndUnsafeInputIsRefusedAsValue) {
    const char* cases[] = {
        "",
        "   ",
        "<a>",
        "<a></b>",
        "<a b=c/>",
        "<a/><b/>",
        "text only",
        "<a>&undefined;</a>",
        "<a>\xff\xfe</a>",
        "<a><b></a></b>",
        "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>",
        "<!DOCTYPE a SYSTEM \"file:///etc/passwd\"><a/>",
        "<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><a>&x;</a>",
        "<a xmlns:p=\"urn:p\"><q:b/></a>",
        // The reserved xml namespace names no element (it could not be
        // written back as a declaration).
        "<xml:ln3lnvvvvvva/>",
        "<a><xml:b/></a>",
    };
    for (const char* text : cases) {
        auto r = XMPPElement::parse(text);
        // The streamed text is built only when the expectation fails, that is when a tree did come
        // out. The null check keeps the message itself from dereferencing an empty pointer.
        EXPECT_FALSE(r) << text << " parsed as " << (r.element ? r.element->toString() : "");
        // A refusal has to give a reason as well, even for empty or blank input.
        EXPECT_FALSE(r.error.empty()) << text;
    }
}

TEST(XMPPElementTest, BuildsNamesNamespacesAttributesChildrenAndText) {
    auto msg = XMPPElement::make("message", "jabber:client");
    msg->setAttribute("type", "chat");
    msg->setAttribute("to", "a@ship");
    // type was set before to, so the output below has type="groupchat" first: a second set changes
    // the value and keeps the attribute's place.
    msg->setAttribute("type", "groupchat");  // replaces in place
    auto body = XMPPElement::make("body");
    body->setText("a < b & c");
    ASSERT_TRUE(msg->addChild(body));
    auto ext = XMPPElement::make("ext", "urn:corvex:ext");
    ext->setAttribute("n", "5");
    ASSERT_TRUE(msg->addChild(ext));
    // A second child of the same name separates the two lookups: firstChild gives the earlier one,
    // children(name) gives both in document order.
    auto body2 = XMPPElement::make("body");
    ASSERT_TRUE(msg->addChild(body2));

    EXPECT_EQ(msg->toString(),
              "<message xmlns=\"jabber:client\" type=\"groupchat\" to=\"a@ship\">"
              "<body>a &lt; b &amp; c</body><ext xmlns=\"urn:corvex:ext\" n=\"5\"/><body/>"
              "</message>");
    EXPECT_EQ(body->xmlns(), "jabber:client");  // inherited
    EXPECT_EQ(msg->firstChild("body"), body);
    EXPECT_EQ(msg->firstChild("ext", "urn:corvex:ext"), ext);
    // Name and namespace must both match; ext exists, but under another namespace.
    EXPECT_EQ(msg->firstChild("ext", "jabber:client"), nullptr);
    EXPECT_EQ(msg->children("body"), (std::vector<XMPPElementPtr>{body, body2}));
    EXPECT_EQ(msg->children().size(), 3u);
    EXPECT_EQ(ext->attributeInteger("n"), 5);
    // A missing attribute gives no value at all, which a caller can tell from a real 0.
    EXPECT_EQ(ext->attributeInteger("missing"), std::nullopt);
    EXPECT_EQ(msg->childText("body"), "a < b & c");
    EXPECT_EQ(msg->childText("none"), std::nullopt);

    // Both body elements go and only ext stays. The local pointer keeps the first one alive, so
    // its state after removal can be looked at.
    msg->removeChildren("body");
    EXPECT_EQ(msg->children().size(), 1u);
    EXPECT_EQ(body->parent(), nullptr);
    EXPECT_EQ(body->xmlns(), "jabber:client");  // keeps the namespace it had
    msg->removeAttribute("to");
    EXPECT_EQ(msg->attribute("to"), std::nullopt);
}

TEST(XMPPElementTest, AnElementHasAtMostOneParent) {
    auto a = XMPPElement::make("a", "urn:a");
    auto b = XMPPElement::make("b");
    auto c = XMPPElement::make("c");
    ASSERT_TRUE(a->addChild(b));
    ASSERT_TRUE(b->addChild(c));
    EXPECT_FALSE(c->addChild(b));  // already has a parent
    // a has no parent, so the one-parent rule alone would let it in. The refusal has to come from
    // c lying below a through b.
    EXPECT_FALSE(c->addChild(a));  // would make a cycle
    EXPECT_FALSE(c->addChild(c));
    EXPECT_FALSE(a->addChild(nullptr));

    b->detach();
    EXPECT_EQ(a->children().size(), 0u);
    // b was made without a namespace and took urn:a from its parent. Now that it is a root it must
    // declare that itself, while c has the same namespace and writes nothing.
    EXPECT_EQ(b->toString(), "<b xmlns=\"urn:a\"><c/></b>");
    EXPECT_TRUE(a->addChild(b));  // free again
}

TEST(XMPPElementTest, CopyIsDeepAndFree) {
    auto tree = parseOk("<a xmlns=\"urn:a\"><b k=\"v\">t<c/></b></a>");
    auto b = tree->firstChild("b");
    auto copy = b->copy();
    EXPECT_EQ(copy->parent(), nullptr);
    // The namespace was only inherited inside the tree, so the copy has to carry it along to mean
    // the same on its own.
    EXPECT_EQ(copy->toString(), "<b xmlns=\"urn:a\" k=\"v\">t<c/></b>");
    // Both levels of the original are changed, since a copy that shared only its child would still
    // pass a check of the attribute.
    b->setAttribute("k", "changed");
    b->firstChild("c")->setText("new");
    EXPECT_EQ(copy->toString(), "<b xmlns=\"urn:a\" k=\"v\">t<c/></b>");
    EXPECT_EQ(copy->firstChild("c")->parent(), copy);
}

TEST(XMPPElementTest, SerializingNeverEmitsWhatXmlCannotCarry) {
    auto e = XMPPElement::make("body");
    // The length 5 is given because the text holds a zero byte, where a plain C string would end.
    // The literal is split because b and c are hex digits and would otherwise be read as part of
    // the escapes before them.
    e->setText(std::string("a\x01"
                           "b\x00"
                           "c",
                           5) +
               "\xC3(" + "\xED\xA0\x80" + "中");
    e->setAttribute("v", "\x02x");
    std::string xml = e->toString();
    // Control characters are dropped, so a, 01, b, 00, c leaves abc. Broken UTF-8 turns into
    // U+FFFD: one for the lone C3, whose follower "(" is kept, and one for each of the three bytes
    // of the encoded surrogate.
    EXPECT_EQ(xml, "<body v=\"x\">abc\xEF\xBF\xBD(\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD中</body>");
    EXPECT_TRUE(XMPPElement::parse(xml)) << xml;
}

TEST(XMPPElementTest, TextReplacesOnlyText) {
    auto e = parseOk("<a>x<b/>y</a>");
    EXPECT_EQ(e->text(), "xy");
    e->setText("z");
    // Both old pieces of text are gone and the new one stands behind the remaining child, not
    // where the first piece was.
    EXPECT_EQ(e->toString(), "<a><b/>z</a>");
    e->setText("");
    EXPECT_EQ(e->toString(), "<a><b/></a>");
}

// Leading spaces and one sign are taken, then digits up to the first other character: "12abc"
// gives 12. Without a digit right there the result is 0, as for "- 5", and a number beyond 64 bits
// stops at the nearest limit instead of wrapping.
TEST(XMPPElementTest, DecimalIntegersReadLeniently) {
    const std::pair<const char*, int64_t> cases[] = {
        {"0", 0},
        {"42", 42},
        {"  -17", -17},
        {"+8", 8},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"- 5", 0},
        {"5000000000", 5000000000LL},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"99999999999999999999", INT64_MAX},
        {"-99999999999999999999", INT64_MIN},
    };
    for (const auto& [text, value] : cases) {
        EXPECT_EQ(XMPPDecimalInteger(text), value) << text;
    }
    EXPECT_EQ(parseOk("<a> 25 </a>")->textInteger(), 25);
}

}  // namespace
