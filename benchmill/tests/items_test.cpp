// The items document: escaping, its text form, and the two builders.

#include <gtest/gtest.h>

#include "benchmill/items.h"

namespace benchmill {
namespace {

// The ampersand has to be replaced first. Done after the others, it would escape their results
// again and turn "<" into "&amp;lt;".
TEST(ReplaceSpecialCharsTest, EscapesTheFiveCharactersAmpersandFirst) {
    struct Row {
        std::string input, escaped;
    };
    const Row rows[] = {
        {kSampleText, "This is some text with a &quot;quote&quot; and &amp;&apos;s "},
        {"&lt;", "&amp;lt;"},  // an entity already there has its ampersand escaped
        {"<a href=\"x\">'&'</a>", "&lt;a href=&quot;x&quot;&gt;&apos;&amp;&apos;&lt;/a&gt;"},
        {"plain text", "plain text"},
        {"", ""},
        {"&&", "&amp;&amp;"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.input);
        EXPECT_EQ(replaceSpecialChars(row.input), row.escaped);
    }
    EXPECT_EQ(std::string(kSampleText).size(), 41u);
    // The 19 extra characters come from two quotes and one apostrophe at 5 each and one ampersand
    // at 4.
    EXPECT_EQ(replaceSpecialChars(kSampleText).size(), 60u);
}

TEST(ItemsStringTest, IsTheExactTextOfTheItemsDocument) {
    std::int32_t counter = 0;
    std::string text = itemsString(counter);
    // The declaration, line break and root tags take 38 characters, the ten items 74 each, and the
    // attributes 86: 17 for each of 6 to 9 and 18 for 10.
    EXPECT_EQ(text.size(), 864u);
    // The items are numbered 1 to 10, and the counter is left one past the last.
    EXPECT_EQ(counter, 11);
    const std::string item = ">This is some text with a &quot;quote&quot; and &amp;&apos;s </item>";
    std::string expected = "<?xml version=\"1.0\"?>\r\n<items>";
    // The space after "<item" is there even without an attribute, so the first five items start
    // with "<item >".
    for (int i = 1; i <= 10; ++i)
        expected += "<item " + (i > 5 ? "someAttribute=\"" + std::to_string(i) + "\"" : std::string()) + item;
    expected += "</items>";
    EXPECT_EQ(text, expected);
}

TEST(ItemsStringTest, ParsesIntoTenItemsTheLastFiveWithTheAttribute) {
    std::int32_t counter = 0;
    auto document = xmlservice::Document::create();
    document.setAsync(false);
    ASSERT_TRUE(document.loadXML(itemsString(counter))) << document.parseError().reason;
    auto items = document.documentElement().childNodes();
    ASSERT_EQ(items.length(), 10);
    for (long i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(items.item(i).nodeName(), "item");
        EXPECT_EQ(items.item(i).text(), kSampleText);
        auto attribute = items.item(i).getAttribute("someAttribute");
        // The index starts at 0 and the attribute value at 1, so item(5) is the first to have one,
        // with the value "6".
        EXPECT_EQ(attribute, i >= 5 ? std::optional(std::to_string(i + 1)) : std::nullopt);
    }
}

// Elements, attributes and text of a subtree, as one comparable string.
std::string shape(const xmlservice::Node& node) {
    // Text is quoted to tell it from element names. An item of the second half comes out as item
    // @someAttribute=6('...').
    if (node.nodeType() == xmlservice::node_type::text) return "'" + node.data() + "'";
    std::string out = node.nodeName();
    auto attributes = node.attributes();
    // The null test must come first, since the length is asked of the same list.
    for (long i = 0; !attributes.isNull() && i < attributes.length(); ++i)
        out += " @" + attributes.item(i).nodeName() + "=" + attributes.item(i).value();
    out += "(";
    for (auto child = node.firstChild(); !child.isNull(); child = child.nextSibling()) out += shape(child);
    return out + ")";
}

TEST(ItemsDocumentTest, BuiltAndParsedDocumentsAreTheSame) {
    std::int32_t counter = 0;
    auto built = itemsDocument(counter);
    EXPECT_EQ(counter, 11);
    auto parsed = xmlservice::Document::create();
    parsed.setAsync(false);
    ASSERT_TRUE(parsed.loadXML(itemsString(counter)));
    // Only the trees below the root are compared; the declaration is checked separately.
    EXPECT_EQ(shape(built.documentElement()), shape(parsed.documentElement()));
    // The declaration stands first, before the root.
    EXPECT_EQ(built.firstChild().nodeType(), xmlservice::node_type::processingInstruction);
    EXPECT_EQ(built.firstChild().nextSibling(), built.documentElement());
    // Its text parses back into the same document.
    auto reparsed = xmlservice::Document::create();
    reparsed.setAsync(false);
    ASSERT_TRUE(reparsed.loadXML(built.xml())) << built.xml();
    EXPECT_EQ(shape(reparsed.documentElement()), shape(built.documentElement()));
}

TEST(ItemsDocumentTest, TheFourTechniquesRunAndLeaveTheCounterAtEleven) {
    for (auto technique :
         {BuildItemsString, BuildItemsStringFromDom, BuildItemsDocumentFromString, BuildItemsDocument}) {
        std::int32_t counter = 0;
        technique(counter);
        EXPECT_EQ(counter, 11);
    }
}

}  // namespace
}  // namespace benchmill
