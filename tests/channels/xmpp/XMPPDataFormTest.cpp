/*
 * Exercises the data form and result set wrappers by building elements through setters, comparing
 * the serialized text, and reading parsed XML back through the getters. A wrapper holds a shared
 * element rather than its own copy of the data, so a change made through one is visible in the
 * tree and through other wrappers of that element. Several tests rely on this, and on an element
 * having at most one place in a tree. The remaining tests fix the answers for absent elements,
 * missing children and malformed numbers.
 */
#include <gtest/gtest.h>

#include "channels/xmpp/XMPPDataForm.h"
#include "channels/xmpp/XMPPResultSet.h"

namespace {

// A parse failure is recorded with its error text but does not stop the test, because EXPECT_TRUE
// is non-fatal and the element is returned either way.
XMPPElementPtr parse(std::string_view text) {
    auto r = XMPPElement::parse(text);
    EXPECT_TRUE(r) << r.error;
    return r.element;
}

TEST(XMPPDataFormTest, NewFormsAndFieldsBuildTheWireOrder) {
    // Default construction gives type "submit", while an explicit nullopt leaves the attribute out
    // altogether.
    EXPECT_EQ(XMPPDataForm().element()->toString(), "<x xmlns=\"jabber:x:data\" type=\"submit\"/>");
    EXPECT_EQ(XMPPDataForm(std::nullopt).element()->toString(), "<x xmlns=\"jabber:x:data\"/>");
    EXPECT_EQ(XMPPDataForm(std::nullopt).type(), std::nullopt);

    XMPPDataForm form("form");
    // Single-valued setters are called twice on purpose: the second title, label, required flag
    // and description must replace the first, whereas each addInstruction call appends another
    // child.
    form.setTitle("first");
    form.setTitle("Search");
    form.addInstruction("Fill in");
    form.addInstruction("Then send");
    XMPPDataFormField name("name");
    name.setType(kXMPPDataFormFieldTypeNames[3]);
    name.setLabel("Name");
    name.setLabel("Group name");
    name.addValues({"船友", "a<b"});
    name.setIsRequired(true);
    name.setIsRequired(true);
    name.setFieldDescription("d1");
    name.setFieldDescription("d2");
    XMPPDataFormField kind("kind");
    kind.setType(kXMPPDataFormFieldTypeNames[0]);
    // The option's first argument is its value and the second its optional label. The value
    // becomes a child element and the label an attribute.
    kind.addOptions({XMPPDataFormFieldOption("0", "Open"), XMPPDataFormFieldOption("1")});
    ASSERT_TRUE(form.addField(name));
    ASSERT_TRUE(form.addField(kind));

    // The comparison is exact, so attribute order and child order both count. "a<b" must be
    // escaped as "a&lt;b", while the non-ASCII value passes through unchanged.
    EXPECT_EQ(form.element()->toString(),
              "<x xmlns=\"jabber:x:data\" type=\"form\"><title>Search</title>"
              "<instructions>Fill in</instructions><instructions>Then send</instructions>"
              "<field var=\"name\" type=\"text-single\" label=\"Group name\">"
              "<value>船友</value><value>a&lt;b</value><required/><desc>d2</desc></field>"
              "<field var=\"kind\" type=\"list-single\"><option label=\"Open\"><value>0</value>"
              "</option><option><value>1</value></option></field></x>");

    // Read back through wrappers made over the parsed text.
    auto read = XMPPDataForm::dataFormFromElement(parse(form.element()->toString()));
    EXPECT_EQ(read.type(), "form");
    EXPECT_EQ(read.title(), "Search");
    EXPECT_EQ(read.instructions(), (std::vector<std::string>{"Fill in", "Then send"}));
    auto f = read.fieldForVariable("name");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->values(), (std::vector<std::string>{"船友", "a<b"}));
    EXPECT_EQ(f->firstValue(), "船友");
    EXPECT_TRUE(f->isRequired());
    EXPECT_EQ(f->fieldDescription(), "d2");
    EXPECT_EQ(f->label(), "Group name");
    auto k = read.fieldForVariable("kind");
    ASSERT_TRUE(k && k->firstOption());
    EXPECT_EQ(k->firstOption()->label(), "Open");
    EXPECT_EQ(k->options().at(1).value(), "1");
    // An option built without a label reads back as nullopt, not as an empty string.
    EXPECT_EQ(k->options().at(1).label(), std::nullopt);
    EXPECT_EQ(kXMPPDataFormFieldTypeNames[1], std::string_view("text-multi"));
    // The name table has a null entry at index 2, so an entry needs a null check before it is used
    // as text.
    EXPECT_EQ(kXMPPDataFormFieldTypeNames[2], nullptr);
}

TEST(XMPPDataFormTest, FieldValuesOptionsAndRequiredReset) {
    XMPPDataFormField field("v");
    field.addValue("1");
    field.addValue("2");
    EXPECT_EQ(field.firstValue(), "1");
    field.resetValues();
    EXPECT_EQ(field.firstValue(), std::nullopt);
    EXPECT_TRUE(field.values().empty());
    field.addOption(XMPPDataFormFieldOption("x"));
    field.resetOptions();
    EXPECT_FALSE(field.firstOption());
    field.setIsRequired(true);
    field.setIsRequired(false);
    EXPECT_FALSE(field.isRequired());
    // Resetting values and options and clearing the required flag must leave no empty children
    // behind, only the var attribute.
    EXPECT_EQ(field.element()->toString(), "<field var=\"v\"/>");
    EXPECT_EQ(XMPPDataFormField().variable(), std::nullopt);
}

TEST(XMPPDataFormTest, WrappersReadAndChangeTheElementInPlace) {
    auto x = parse(
        "<x xmlns=\"jabber:x:data\" type=\"result\"><reported><field var=\"a\"/></reported>"
        "<reported/><item><field var=\"a\"><value>1</value></field></item>"
        "<item><field var=\"a\"><value>2</value></field></item>"
        "<field var=\"dup\"><value>first</value></field>"
        "<field var=\"dup\"><value>second</value></field></x>");
    XMPPDataForm form(x);
    EXPECT_EQ(form.element(), x);
    ASSERT_EQ(form.items().size(), 2u);
    EXPECT_EQ(form.items()[1].fieldForVariable("a")->firstValue(), "2");
    // With duplicate variables, the first field in document order wins.
    EXPECT_EQ(form.fieldForVariable("dup")->firstValue(), "first");
    EXPECT_FALSE(form.fieldForVariable("none"));
    EXPECT_EQ(form.reportData()->fields().at(0).variable(), "a");

    // A change through one wrapper is seen by the element and every other wrapper.
    form.fields()[0].addValue("more");
    // The form's fields() skips those nested in reported and item: its first entry is the first
    // "dup" field, whose one value plus "more" makes two.
    EXPECT_EQ(x->children("field")[0]->children("value").size(), 2u);

    // Replacing the reported data leaves only the new one, as the last child.
    XMPPDataFormReportedData reported({XMPPDataFormField("b")});
    ASSERT_TRUE(form.setReportData(reported));
    // The parsed form held two reported elements, so a count of one shows that both were removed.
    EXPECT_EQ(x->children("reported").size(), 1u);
    EXPECT_EQ(x->children().back(), reported.element());
    EXPECT_EQ(form.reportData()->fields().at(0).variable(), "b");
    // Setting the one already in place keeps it.
    ASSERT_TRUE(form.setReportData(*form.reportData()));
    // Here the argument wraps the very element being replaced, so the count rules out both losing
    // it and adding it twice.
    EXPECT_EQ(x->children("reported").size(), 1u);
}

TEST(XMPPDataFormTest, ItemsCopyFieldsAndReportedDataTakesThemItself) {
    XMPPDataFormField a("a");
    a.addValue("old");
    XMPPDataFormItem item({a});
    XMPPDataFormReportedData reported({a});
    // These edits come after both containers were built. The item keeps "old" because it copied
    // the field, while the reported data shows "new" because it holds the same element as a.
    a.resetValues();
    a.addValue("new");
    EXPECT_EQ(item.fields().at(0).firstValue(), "old");
    EXPECT_EQ(reported.fields().at(0).firstValue(), "new");

    // An element already placed cannot be placed a second time.
    XMPPDataForm form;
    // The field already sits inside reported, so the form refuses it.
    EXPECT_FALSE(form.addField(a));
    EXPECT_TRUE(form.addItem(item));
    EXPECT_FALSE(form.addItem(item));
    EXPECT_FALSE(XMPPDataFormReportedData().addField(a));

    // The item is still attached to the form, so emptying and refilling it through this wrapper
    // shows up in form.items().
    item.resetFields();
    EXPECT_TRUE(item.fields().empty());
    EXPECT_TRUE(item.addField(XMPPDataFormField("c")));
    EXPECT_EQ(form.items().at(0).fieldForVariable("c")->variable(), "c");
}

// With no element behind the wrapper, setters do nothing, add calls return false, and getters give
// nullopt, an empty list or their numeric default.
TEST(XMPPDataFormTest, WrappersOfAMissingElementAnswerNothing) {
    auto form = XMPPDataForm::dataFormFromElement(nullptr);
    form.setTitle("t");
    form.addInstruction("i");
    EXPECT_EQ(form.title(), std::nullopt);
    EXPECT_EQ(form.type(), std::nullopt);
    EXPECT_TRUE(form.fields().empty() && form.items().empty() && form.instructions().empty());
    EXPECT_FALSE(form.reportData());
    EXPECT_FALSE(form.addField(XMPPDataFormField("a")));
    auto field = XMPPDataFormField::fieldFromElement(nullptr);
    field.setIsRequired(true);
    EXPECT_FALSE(field.isRequired());
    EXPECT_EQ(field.firstValue(), std::nullopt);
    EXPECT_FALSE(XMPPDataFormItem::itemFromElement(nullptr).fieldForVariable("a"));
    EXPECT_EQ(XMPPDataFormFieldOption::optionFromElement(nullptr).value(), std::nullopt);
    EXPECT_TRUE(XMPPDataFormReportedData::reportedDataFromElement(nullptr).fields().empty());
    auto set = XMPPResultSet::resultSetFromElement(nullptr);
    set.setMax(3);
    // Defaults differ by getter: max falls back to 0, but both indexes fall back to -1, since 0 is
    // a real position.
    EXPECT_EQ(set.max(), 0);
    EXPECT_EQ(set.index(), -1);
    EXPECT_EQ(set.firstIndex(), -1);
}

TEST(XMPPResultSetTest, WritesAndReadsPaging) {
    XMPPResultSet set;
    set.setIndex(0);
    set.setMax(25);
    EXPECT_EQ(set.element()->toString(),
              "<set xmlns=\"http://jabber.org/protocol/rsm\"><index>0</index><max>25</max></set>");
    EXPECT_EQ(set.index(), 0);
    EXPECT_EQ(set.max(), 25);
    EXPECT_EQ(set.count(), 0);
    // This exceeds the 32-bit range, so the value must stay 64-bit all the way through writing and
    // reading.
    set.setMax(5000000000LL);
    EXPECT_EQ(set.max(), 5000000000LL);
    set.setIndex(-3);
    EXPECT_EQ(set.index(), -3);

    EXPECT_EQ(set.firstIndex(), -1);
    // The index is set before any first value exists, and must survive both later setFirst calls.
    set.setFirstIndex(7);
    set.setFirst("abc");
    set.setFirst("def");  // keeps the index
    EXPECT_EQ(set.firstIndex(), 7);
    EXPECT_EQ(set.first(), "def");
    set.setAfter("a1");
    set.setBefore("");
    set.setLast("z");
    EXPECT_EQ(set.after(), "a1");
    EXPECT_EQ(set.before(), "");
    EXPECT_EQ(set.last(), "z");
}

// Each row gives the XML, then the expected firstIndex, count, index and max. A first element
// without a usable index yields 0, but no first element yields -1. Leading spaces and a plus sign
// are accepted, "abc" reads as 0, an overflowing count is clamped to INT64_MAX, and of two counts
// the first is used.
TEST(XMPPResultSetTest, ReadsReceivedSetsLeniently) {
    struct Case {
        const char* xml;
        int64_t firstIndex, count, index, max;
    };
    const Case cases[] = {
        {"<set xmlns='http://jabber.org/protocol/rsm'/>", -1, 0, -1, 0},
        {"<set><first>x</first><count>12</count></set>", 0, 12, -1, 0},
        {"<set><first index=' 4'>x</first><index>+2</index><max>abc</max></set>", 4, 0, 2, 0},
        {"<set><first index='x'/><count> 99999999999999999999</count></set>", 0, INT64_MAX, -1, 0},
        {"<set><count>3</count><count>9</count><index>-1</index></set>", -1, 3, -1, 0},
    };
    for (const auto& c : cases) {
        auto set = XMPPResultSet::resultSetFromElement(parse(c.xml));
        // Streaming the XML names the failing row, since all rows share these checks.
        EXPECT_EQ(set.firstIndex(), c.firstIndex) << c.xml;
        EXPECT_EQ(set.count(), c.count) << c.xml;
        EXPECT_EQ(set.index(), c.index) << c.xml;
        EXPECT_EQ(set.max(), c.max) << c.xml;
    }
}

}  // namespace
