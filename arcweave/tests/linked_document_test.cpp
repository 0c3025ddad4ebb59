// XLinkedDocument.makeLinked: resolving the resource, the result's shape, simple links,
// embedding on load and the marks of the simple-link vocabulary.

#include <gtest/gtest.h>

#include <chrono>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "linked_test_support.h"

namespace arcweave {
namespace {

using namespace arcweave::testing;
using xmlservice::Document;
using xmlservice::Node;

// Drives makeLinked from outside, by setting fields of an XLinkedDocument's location, and compares
// the resulting tree or its serialised text with what is expected. Input comes from fixture files,
// from nodes parsed out of string literals, or from files written into a temporary folder where a
// test needs long chains or many embeddings. Identity strings are not spelled out as literals:
// they are compared with NodeID of nodes in the same result, or replaced by numbers through
// normalised. Failures arrive as component::Error, and most tests of them check number, source and
// description together through expectError.
std::string attribute(const Node& element, const std::string& name) {
    return element.getAttribute(name).value_or("<absent>");
}

TEST(MakeLinked, MarksInternalAndExternalSimpleLinks) {
    const std::string base = fixture("simple.xml");
    const Document result = linkUrl(base);
    const Node root = result.documentElement();
    ASSERT_EQ(root.nodeName(), "doc");
    const std::vector<Node> paras = named(root, "para");
    const std::vector<Node> refs = named(root, "ref");
    ASSERT_EQ(paras.size(), 2u);
    ASSERT_EQ(refs.size(), 5u);

    // Every marked end declares the prefix and carries its identity.
    for (const Node& end : {paras[0], paras[1], root, refs[0], refs[4]}) {
        SCOPED_TRACE(end.nodeName());
        EXPECT_EQ(attribute(end, "xmlns:sl"), SimpleLinkNamespace);
        EXPECT_EQ(attribute(end, "sl:id"), NodeID(end));
    }
    // Two different nodes must differ in identity; a NodeID that returned one constant would
    // satisfy the comparisons in the loop above.
    EXPECT_NE(NodeID(paras[0]), NodeID(paras[1]));

    struct Expected {
        const char* name;
        // For an int-target this is the identity of the element linked to, for an ext-target the
        // resolved URL.
        std::string text;
    };
    // Row i belongs to refs[i], so the order must follow the order of the ref elements in
    // simple.xml.
    const Expected firstChildren[] = {
        {"sl:int-target", NodeID(paras[1])},          // #xpointer(/*/*[2])
        {"sl:ext-target", fixture("other.xml#sec")},  // another document
        {"sl:ext-target", base + "#missing"},         // selects nothing: named by URL
        {"sl:int-target", NodeID(paras[0])},          // own URL in other case
        {"sl:int-target", NodeID(root)},              // no href: the document's root
    };
    for (std::size_t i = 0; i < refs.size(); ++i) {
        SCOPED_TRACE(i);
        const Node target = refs[i].firstChild();
        ASSERT_FALSE(target.isNull());
        EXPECT_EQ(target.nodeName(), firstChildren[i].name);
        EXPECT_EQ(target.text(), firstChildren[i].text);
    }

    // The external target copies title, show and actuate, in that order, empty ones too.
    EXPECT_EQ(normalised(refs[1].firstChild().xml()),
              "<sl:ext-target sl:title=\"Other\" sl:show=\"new\" sl:actuate=\"onRequest\">" + fixture("other.xml#sec") +
                  "</sl:ext-target>");
    EXPECT_EQ(normalised(refs[2].firstChild().xml()),
              "<sl:ext-target sl:title=\"\" sl:show=\"\" sl:actuate=\"\">" + base + "#missing</sl:ext-target>");
    // An internal target carries no attributes, unlike the external ones, which get title, show
    // and actuate.
    EXPECT_EQ(refs[0].firstChild().attributes().length(), 0);
}

TEST(MakeLinked, SerialisesTheMarksWithTheirPrefixDeclared) {
    const Document source = parsed(
        "<doc xmlns:xlink='http://www.w3.org/1999/xlink'>"
        "<a xlink:type='simple' xlink:href='#xpointer(/*/*[2])'>x</a><b/></doc>");
    // The node is already at hand, so the URL serves as the document's name and as the base for
    // its hrefs; nothing is fetched from it.
    const Document result = linkNode(source.documentElement(), "http://test.invalid/doc.xml");
    // The target element goes in front of the existing text "x". Numbers follow first appearance:
    // the sl:id of <a> is read first and becomes #1, the identity of <b> is first met inside the
    // int-target and becomes #2, and the same #2 on <b> itself proves that the two agree.
    EXPECT_EQ(normalised(result.documentElement().xml()),
              "<doc xmlns:xlink=\"http://www.w3.org/1999/xlink\">"
              "<a xmlns:sl=\"http://domkit.example.org/ns/simplelink\" xlink:type=\"simple\" "
              "xlink:href=\"#xpointer(/*/*[2])\" sl:id=\"#1\"><sl:int-target>#2</sl:int-target>x</a>"
              "<b xmlns:sl=\"http://domkit.example.org/ns/simplelink\" sl:id=\"#2\"/></doc>");
}

TEST(MakeLinked, KeepsAnExistingPrefixDeclarationAndRepeatsTheIdentity) {
    // Both links start at <a> and end at <b>: one target element per link, latest first.
    const Document source = parsed(
        "<doc xmlns:xlink='http://www.w3.org/1999/xlink'>"
        "<a xlink:type='simple' xlink:href='#xpointer(//b)'><c xlink:type='simple' xlink:href='#xpointer(//b)'/></a>"
        "<b xmlns:sl='urn:kept'/></doc>");
    const Document result = linkNode(source.documentElement(), "http://test.invalid/doc.xml");
    const Node b = named(result, "b").at(0);
    // A declaration of the prefix that the source already has is left as it is, while sl:id is
    // still added.
    EXPECT_EQ(attribute(b, "xmlns:sl"), "urn:kept");
    EXPECT_EQ(attribute(b, "sl:id"), NodeID(b));
    const Node a = named(result, "a").at(0);
    // The target element is inserted ahead of the children <a> already has, which moves <c> to
    // second place.
    EXPECT_EQ(a.firstChild().nodeName(), "sl:int-target");
    EXPECT_EQ(a.firstChild().nextSibling().nodeName(), "c");
}

TEST(MakeLinked, EmbedsOnLoadLinksTwoLevelsDeep) {
    const Document result = linkUrl(fixture("book.xml"));
    const Node book = result.documentElement();
    const std::vector<Node> children = elements(book);
    // The four are the title, the chapter that took the place of its link element, and two cite
    // elements whose links are not embedded.
    ASSERT_EQ(children.size(), 4u);
    EXPECT_EQ(children[0].nodeName(), "title");
    // The link element is gone; its parent holds the chapter, whose own embed link was
    // resolved relative to the chapter's URL.
    EXPECT_TRUE(named(book, "xl-chapter").empty());
    EXPECT_TRUE(named(book, "inc").empty());
    ASSERT_EQ(children[1].nodeName(), "chapter");
    const std::vector<Node> chapter = elements(children[1]);
    ASSERT_EQ(chapter.size(), 3u);
    EXPECT_EQ(chapter[1].nodeName(), "section");
    EXPECT_EQ(chapter[1].text(), "Section one");
    // The chapter's simple link arrives annotated, against the chapter's own folder.
    EXPECT_EQ(chapter[2].firstChild().nodeName(), "sl:ext-target");
    EXPECT_EQ(chapter[2].firstChild().text(), fixture("parts/notes.xml"));

    // "Embed" and "onload" are other values: the links are marked instead.
    for (std::size_t i : {2u, 3u}) {
        SCOPED_TRACE(i);
        ASSERT_EQ(children[i].nodeName(), "cite");
        const Node target = children[i].firstChild();
        EXPECT_EQ(target.nodeName(), "sl:ext-target");
        EXPECT_EQ(target.text(), fixture("parts/chapter.xml"));
    }
    EXPECT_EQ(attribute(children[2].firstChild(), "sl:show"), "Embed");
    EXPECT_EQ(attribute(children[3].firstChild(), "sl:actuate"), "onload");
}

// An element resource becomes the result's root. An attribute, text, comment or CDATA section
// cannot be a root, so it is placed on or in a <dummy> element, and a resource that is not found
// gives a <dummy> with a message.
TEST(MakeLinked, ShapesTheResultByTheResourceNodeType) {
    struct Case {
        const char* url;  // relative to the fixtures
        // Null stands for the root of the whole document, compared with `whole` below.
        const char* xml;  // of the result's root element
    };
    // The second row, #/1, selects the first element child of the document, which is the root, and
    // so equals the whole. In the row with two xpointer parts the first selects nothing, so the
    // second one supplies the result.
    const Case cases[] = {
        {"targets.xml", nullptr},
        {"targets.xml#/1", nullptr},
        {"targets.xml#i1", "<item xml:id=\"i1\" kind=\"k\">Text one</item>"},
        {"targets.xml#xpointer(//item/@kind)", "<dummy kind=\"k\"/>"},
        {"targets.xml#xpointer(//item/text())", "<dummy>Text one</dummy>"},
        {"targets.xml#xpointer(//comment())", "<dummy><!--remark--></dummy>"},
        {"targets.xml#xpointer(/*/text()[. = 'raw'])", "<dummy><![CDATA[raw]]></dummy>"},
        {"targets.xml#xpointer(//none)xpointer(//item)", "<item xml:id=\"i1\" kind=\"k\">Text one</item>"},
        {"targets.xml#nothing", "<dummy>Resource could not be found</dummy>"},
        {"absent.xml", "<dummy>Resource could not be found</dummy>"},
    };
    const std::string whole = linkUrl(fixture("targets.xml")).documentElement().xml();
    // A search from the end limited to position 0 is a test for a prefix. It makes sure that
    // `whole` is the real document; otherwise the rows with null could pass by comparing one
    // <dummy> with another.
    EXPECT_EQ(whole.rfind("<root xml:id=\"r\">", 0), 0u) << whole;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.url);
        const Document result = linkUrl(fixture(row.url));
        ASSERT_FALSE(result.documentElement().isNull());
        EXPECT_EQ(result.documentElement().xml(), row.xml ? row.xml : whole);
    }
}

// Selecting the document node gives a document back, not an element wrapped in a new one. The same
// selection on simple.xml, which has links, raises kTextResourceIsDocument in a later test.
TEST(MakeLinked, HandsBackADocumentResourceAsItself) {
    const Document result = linkUrl(fixture("targets.xml#xpointer(/)"));
    EXPECT_EQ(result.nodeType(), xmlservice::node_type::document);
    EXPECT_EQ(result.documentElement().nodeName(), "root");
}

TEST(MakeLinked, CombinesTheUrlWhenOnlyBaseAndRelativeAreGiven) {
    auto linked = std::make_shared<XLinkedDocument>();
    // sComplexURL is left empty here. makeLinked combines the two parts itself and stores the
    // outcome in sComplexURL, with section.xml taken relative to the parts folder and the fragment
    // kept.
    linked->oLocation()->sBaseURL = fixture("parts/chapter.xml");
    linked->oLocation()->sRelURL = "section.xml#s2";
    const Document result = linked->makeLinked();
    EXPECT_EQ(linked->oLocation()->sComplexURL, fixture("parts/section.xml#s2"));
    EXPECT_EQ(result.documentElement().text(), "Section two");
}

TEST(MakeLinked, UsesANodeAtHandAndStillNeedsAUrl) {
    const Document source = parsed("<top><inner/></top>");
    const Node inner = source.documentElement().firstChild();
    // The URL names a fixture that gives the <dummy> when loaded by URL, so a root named "inner"
    // shows that the node was used and the URL was not read.
    EXPECT_EQ(linkNode(inner, fixture("absent.xml")).documentElement().nodeName(), "inner");

    auto linked = std::make_shared<XLinkedDocument>();
    // With a node but neither a full URL nor a base, the call fails with the same text that
    // CombineURLs raises for a missing base.
    linked->oLocation()->oXMLNode = source.documentElement();
    expectError([&] { linked->makeLinked(); }, kErrLink, kSourceLinkedDocument, kTextNoBaseURL);
}

TEST(MakeLinked, MatchesTheConfiguredXLinkNamespaces) {
    const std::string text =
        "<doc xmlns:a='http://www.w3.org/1999/xlink' xmlns:b='urn:my-links'>"
        "<p a:type='simple' a:href='x.xml'/><q b:type='simple' b:href='y.xml'/></doc>";
    {
        const Document result = linkNode(parsed(text).documentElement(), "http://test.invalid/doc.xml");
        EXPECT_EQ(named(result, "p").at(0).firstChild().nodeName(), "sl:ext-target");
        EXPECT_TRUE(named(result, "q").at(0).firstChild().isNull());
    }
    auto linked = std::make_shared<XLinkedDocument>();
    linked->setXLinkNamespaces({"urn:my-links"});
    linked->oLocation()->oXMLNode = parsed(text).documentElement();
    linked->oLocation()->sComplexURL = "http://test.invalid/doc.xml";
    const Document result = linked->makeLinked();
    EXPECT_TRUE(named(result, "p").at(0).firstChild().isNull());
    EXPECT_EQ(named(result, "q").at(0).firstChild().text(), "http://test.invalid/y.xml");

    // A namespace with both kinds of quote (which only the DOM can give) is matched too: its
    // XPath literal is joined by concat().
    for (const std::string uri : {"urn:a'b\"c", "'urn:x\"'"}) {
        SCOPED_TRACE(uri);
        Document built = parsed("<doc><r/></doc>");
        Node r = built.documentElement().firstChild();
        for (const auto& [name, value] : {std::pair{"c:type", "simple"}, std::pair{"c:href", "z.xml"}}) {
            Node attribute = built.createNode(xmlservice::node_type::attribute, name, uri);
            attribute.setNodeValue(value);
            r.setAttributeNode(attribute);
        }
        auto withQuotes = std::make_shared<XLinkedDocument>();
        withQuotes->setXLinkNamespaces({uri});
        withQuotes->oLocation()->oXMLNode = built.documentElement();
        withQuotes->oLocation()->sComplexURL = "http://test.invalid/doc.xml";
        EXPECT_EQ(named(withQuotes->makeLinked(), "r").at(0).firstChild().text(), "http://test.invalid/z.xml");
    }
}

TEST(MakeLinked, RaisesEachDesignedFailure) {
    constexpr const char* kUrl = "http://test.invalid/doc.xml";
    const std::string xlink = " xmlns:x='http://www.w3.org/1999/xlink'";
    struct Case {
        std::string name;
        std::string xml;
        long number;
        std::string source;
        std::string description;
    };
    const Case cases[] = {
        {"linkset without href", "<d" + xlink + "><s x:role='external-linkset'/></d>", kErrLink, kSourceLinkedDocument,
         kTextLinksetWithoutHref},
        {"embed from a locator without node",
         "<d" + xlink +
             "><e x:type='extended'><l x:type='locator' x:href='#a' x:role='A'/>"
             "<l x:type='locator' x:href='file://" +
             fixture("targets.xml") +
             "' x:role='B'/>"
             "<c x:type='arc' x:from='A' x:to='B' x:show='embed' x:actuate='onLoad'/></e></d>",
         kErrLink, kSourceLinkedDocument, kTextEmbedWithoutStart},
        {"embed of a local resource",
         "<d" + xlink +
             "><e x:type='extended'><l x:type='locator' x:href='#a' x:role='A'/>"
             "<r x:type='resource' x:role='R' x:title='T'/>"
             "<c x:type='arc' x:from='A' x:to='R' x:show='embed' x:actuate='onLoad'/></e></d>",
         kErrLink, kSourceLinkedDocument, kTextNoBaseURL},
        {"resource without title, unused",
         "<d" + xlink + "><e x:type='extended'><r x:type='resource' x:role='R'/></e></d>", kErrLink,
         kSourceLinkedDocument, kTextResourceWithoutRoleOrTitle},
        {"resource without role", "<d" + xlink + "><e x:type='extended'><r x:type='resource' x:title='T'/></e></d>",
         kErrLink, kSourceLinkedDocument, kTextResourceWithoutRoleOrTitle},
        {"end that is text", "<d" + xlink + ">t<l x:type='simple' x:href='#xpointer(//text())'/></d>", kErrLink,
         kSourceLinkedDocument, kTextEndNotElement},
        {"end that is an attribute", "<d" + xlink + "><l x:type='simple' x:href='#xpointer(//l/@*)'/></d>", kErrLink,
         kSourceLinkedDocument, kTextEndNotElement},
        {"embedding the own document",
         "<d" + xlink + "><l x:type='simple' x:href='#here' x:show='embed' x:actuate='onLoad'/></d>", kErrLink,
         kSourceLinkedDocument, textCyclicEmbedding(std::string(kUrl) + "#here")},
        {"unclosed xpointer", "<d" + xlink + "><l x:type='simple' x:href='#xpointer(/d'/></d>", kErrLink, kSourceSolver,
         kTextSyntaxError},
        {"text after an xpointer", "<d" + xlink + "><l x:type='simple' x:href='#xpointer(/d) id(a)'/></d>", kErrLink,
         kSourceSolver, kTextUnrecognizedScheme},
        {"href that is no URL", "<d" + xlink + "><l x:type='simple' x:href='http://[x/'/></d>", kErrSolveURL,
         kSourceSolveURL, textErrorSolvingURL(kUrl, "http://[x/")},
        {"locator that is no URL",
         "<d" + xlink + "><e x:type='extended'><l x:type='locator' x:href='http://[x/'/></e></d>", kErrSolveURL,
         kSourceSolveURL, textErrorSolvingURL(kUrl, "http://[x/")},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const Document source = parsed(row.xml);
        expectError([&] { linkNode(source.documentElement(), kUrl); }, row.number, row.source, row.description);
    }
}

TEST(MakeLinked, FailsOnUnsupportedResourcesAndDocumentsWithLinksToResolve) {
    expectError([] { linkUrl(fixture("targets.xml#xpointer(//processing-instruction())")); }, kErrLink,
                kSourceLinkedDocument, textNodeTypeNotSupported("processinginstruction"));
    expectError([] { linkUrl(fixture("simple.xml#xpointer(/)")); }, kErrLink, kSourceLinkedDocument,
                kTextResourceIsDocument);
    // The message names the document that would end up inside itself, here the one the run started
    // from.
    expectError([] { linkUrl(fixture("cycle-a.xml")); }, kErrLink, kSourceLinkedDocument,
                textCyclicEmbedding(fixture("cycle-a.xml")));
}

// A folder of generated documents, removed with the object.
class GeneratedDocuments {
public:
    GeneratedDocuments()
        : dir_(std::filesystem::temp_directory_path() / ("arcweave-gen-" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    ~GeneratedDocuments() { std::filesystem::remove_all(dir_); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    void write(const std::string& name, const std::string& text) const { std::ofstream(dir_ / name) << text; }

private:
    std::filesystem::path dir_;
};

// d0.xml embeds d1.xml, which embeds d2.xml ... up to d<last>.xml; each has a paragraph and a
// link to it that gets marked.
void writeChain(const GeneratedDocuments& docs, int last) {
    // The bound is inclusive, so last + 1 files are written; d<last>.xml has no inc element and
    // ends the chain.
    for (int k = 0; k <= last; ++k) {
        std::string text = "<d xmlns:xlink='http://www.w3.org/1999/xlink'><p>" + std::to_string(k) + "</p>";
        if (k < last)
            text += "<inc xlink:type='simple' xlink:href='d" + std::to_string(k + 1) +
                    ".xml' xlink:show='embed' xlink:actuate='onLoad'/>";
        // The href is the same text at every level, so the refs reach different paragraphs only if
        // each one is resolved within its own document.
        text += "<ref xlink:type='simple' xlink:href='#xpointer(/d/p)'/></d>";
        docs.write("d" + std::to_string(k) + ".xml", text);
    }
}

TEST(MakeLinked, EmbeddingIsBoundedInDepthAndKeepsEveryMarkUnique) {
    GeneratedDocuments docs;
    // Within the bound: every level arrives, each level's marks name its own nodes.
    writeChain(docs, kMaxEmbeddingDepth);
    const Document result = linkUrl(docs.path("d0.xml"));
    const std::vector<Node> paras = named(result.documentElement(), "p");
    // One paragraph comes from d0.xml and one from each of the kMaxEmbeddingDepth levels below it,
    // hence the + 1.
    ASSERT_EQ(paras.size(), static_cast<std::size_t>(kMaxEmbeddingDepth) + 1);
    // In each file the paragraph precedes the inc element, so in document order the last paragraph
    // is the one from the deepest level.
    EXPECT_EQ(paras.back().text(), std::to_string(kMaxEmbeddingDepth));
    std::set<std::string> ids;
    for (const Node& ref : named(result.documentElement(), "ref")) {
        const Node target = ref.firstChild();
        ASSERT_EQ(target.nodeName(), "sl:int-target");
        ids.insert(target.text());
    }
    for (const Node& p : paras) EXPECT_TRUE(ids.count(NodeID(p))) << p.text();
    // The loop above finds the identity of each paragraph among the targets. Equal counts add that
    // no two paragraphs share an identity and that no target names some other node.
    EXPECT_EQ(ids.size(), paras.size());

    // One level more: the error names the bound and the document past it.
    writeChain(docs, kMaxEmbeddingDepth + 1);
    const std::string past = docs.path("d" + std::to_string(kMaxEmbeddingDepth + 1) + ".xml");
    expectError([&] { linkUrl(docs.path("d0.xml")); }, kErrLink, kSourceLinkedDocument,
                textEmbeddingTooDeep(kMaxEmbeddingDepth, past));
    // The check above builds its expected text with this same function, so the wording itself is
    // pinned down once with a literal.
    EXPECT_EQ(textEmbeddingTooDeep(100, "u"), "Embedding deeper than 100 levels at u");
}

TEST(MakeLinked, EmbeddingIsBoundedInTheDocumentsEmbeddedInAll) {
    // Each level embeds the next twice: 2 + 4 + 8 + ... documents from a handful of files.
    GeneratedDocuments docs;
    // The text opens with the quote that closes the href value, so it has to follow the file name
    // directly.
    const std::string embed = "' xlink:show='embed' xlink:actuate='onLoad'/>";
    for (int k = 0; k < 8; ++k) {
        const std::string next = "t" + std::to_string(k + 1) + ".xml";
        docs.write("t" + std::to_string(k) + ".xml",
                   "<t xmlns:xlink='http://www.w3.org/1999/xlink'><a xlink:type='simple' xlink:href='" + next + embed +
                       "<b xlink:type='simple' xlink:href='" + next + embed + "</t>");
    }
    docs.write("t8.xml", "<t/>");
    auto linked = std::make_shared<XLinkedDocument>();
    // The first limit is the depth, the second the total number of embedded documents. Counting a
    // document before those it embeds, a subtree headed by t3 holds 63 documents and one headed by
    // t4 holds 31. The first t1 is number 1 and t2 number 2, the first t3 subtree covers 3 to 65,
    // the second t3 is 66 and its first t4 subtree covers 67 to 97. Then t4, t5, t6 and t7 are 98
    // to 101, so the error names t7.xml.
    linked->setEmbeddingLimits(kMaxEmbeddingDepth, 100);
    linked->oLocation()->sComplexURL = docs.path("t0.xml");
    // Depth first: the 101st document is the last one of the third subtree of the first level.
    expectError([&] { linked->makeLinked(); }, kErrLink, kSourceLinkedDocument,
                textTooManyEmbedded(100, docs.path("t7.xml")));
    // 2 + 4 + ... + 256 = 510 documents: within a bound of 510, each one a t below the root.
    auto fresh = std::make_shared<XLinkedDocument>();
    fresh->setEmbeddingLimits(kMaxEmbeddingDepth, 510);
    fresh->oLocation()->sComplexURL = docs.path("t0.xml");
    // Reaching the bound exactly is allowed. The search from the root element returns its
    // descendants, so t0 itself is not among the 510.
    EXPECT_EQ(named(fresh->makeLinked().documentElement(), "t").size(), 510u);
}

TEST(MakeLinked, OneBudgetOfBytesCoversTheWholeCall) {
    // Twenty embeds of one 10,000-byte file: each load alone is small, together they pass
    // 100,000 bytes at the tenth (the document itself counts too).
    GeneratedDocuments docs;
    docs.write("part.xml", "<part>" + std::string(9993, 'x') + "</part>");
    std::string main = "<m xmlns:xlink='http://www.w3.org/1999/xlink'>";
    for (int i = 0; i < 20; ++i)
        main += "<e xlink:type='simple' xlink:href='part.xml' xlink:show='embed' xlink:actuate='onLoad'/>";
    docs.write("main.xml", main + "</m>");
    auto linked = std::make_shared<XLinkedDocument>();
    linked->setLoadBudget(std::chrono::milliseconds(0), 100000);
    linked->oLocation()->sComplexURL = docs.path("main.xml");
    expectError([&] { linked->makeLinked(); }, kErrLink, kSourceLinkedDocument,
                textLinkingTooLarge(100000, docs.path("part.xml")));
    // With room for all of it every part arrives.
    auto roomy = std::make_shared<XLinkedDocument>();
    roomy->setLoadBudget(std::chrono::milliseconds(0), 300000);
    roomy->oLocation()->sComplexURL = docs.path("main.xml");
    EXPECT_EQ(named(roomy->makeLinked().documentElement(), "part").size(), 20u);
    EXPECT_EQ(textLinkingTooLarge(std::size_t{256} << 20, "u"), "Linking loads more than 256 MB at u");
    EXPECT_EQ(textLinkingTooLong(15000, "u"), "Linking took longer than 15 s at u");
}

TEST(MakeLinked, MarksEveryLevelOfNestedLinks) {
    // Links inside links, each to the root: every level is marked and declares the prefix,
    // however deep, and each start holds its own target first.
    const int depth = 300;
    std::string text = "<doc xmlns:xlink='http://www.w3.org/1999/xlink'>";
    for (int i = 0; i < depth; ++i) text += "<a xlink:type='simple' xlink:href='#xpointer(/doc)'>";
    text += std::string("x") + std::string(depth * 4, ' ');
    for (int i = 0; i < depth; ++i) text.replace(text.size() - 4 * (i + 1), 4, "</a>");
    const Document source = parsed(text + "</doc>");
    const Document result = linkNode(source.documentElement(), "urn:doc");
    const std::string rootId = NodeID(result.documentElement());
    const std::vector<Node> links = named(result.documentElement(), "a");
    ASSERT_EQ(links.size(), static_cast<std::size_t>(depth));
    for (const Node& a : links) {
        ASSERT_EQ(a.firstChild().nodeName(), "sl:int-target");
        EXPECT_EQ(a.firstChild().text(), rootId);
        EXPECT_EQ(a.getAttribute("sl:id").value_or(""), NodeID(a));
    }
    const std::string xml = result.xml();
    std::size_t declarations = 0;
    for (std::size_t at = 0; (at = xml.find("xmlns:sl=", at)) != std::string::npos; ++at) ++declarations;
    EXPECT_EQ(declarations, static_cast<std::size_t>(depth) + 1);  // the links and the root
}

TEST(MakeLinked, EmbeddedContentKeepsTheNamespacesItWasWrittenIn) {
    // A whole document and an element taken from inside one, into a document that binds
    // their prefix to another namespace: each brings the declaration it needs.
    GeneratedDocuments docs;
    docs.write("part.xml",
               "<q:part xmlns:q='urn:q' xmlns:xlink='http://www.w3.org/1999/xlink'><q:sec xml:id='s'><q:p>one</q:p>"
               "</q:sec><r xlink:type='simple' xlink:href='#s'/></q:part>");
    const std::string embed = "' xlink:show='embed' xlink:actuate='onLoad'/>";
    docs.write("top.xml",
               "<top xmlns:xlink='http://www.w3.org/1999/xlink' xmlns:q='urn:other'>"
               "<a xlink:type='simple' xlink:href='part.xml" +
                   embed + "<b xlink:type='simple' xlink:href='part.xml#s" + embed + "<q:c/></top>");
    const std::string sl = "xmlns:sl=\"" + std::string(SimpleLinkNamespace) + "\"";
    EXPECT_EQ(normalised(linkUrl(docs.path("top.xml")).documentElement().xml()),
              "<top xmlns:xlink=\"http://www.w3.org/1999/xlink\" xmlns:q=\"urn:other\">"
              "<q:part xmlns:q=\"urn:q\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">"
              "<q:sec " +
                  sl +
                  " xml:id=\"s\" sl:id=\"#1\"><q:p>one</q:p></q:sec>"
                  "<r " +
                  sl +
                  " xlink:type=\"simple\" xlink:href=\"#s\" sl:id=\"#2\"><sl:int-target>#1</sl:int-target></r>"
                  "</q:part>"
                  "<q:sec " +
                  sl + " xmlns:q=\"urn:q\" xml:id=\"s\" sl:id=\"#3\"><q:p>one</q:p></q:sec><q:c/></top>");
}

TEST(MakeLinked, TheResultHoldsTheTextOfEntityReferencesNotTheReferences) {
    GeneratedDocuments docs;
    // Declared, so that the documents are valid (d has mixed content: the blank after &co; is text).
    const std::string dtd =
        "<!DOCTYPE d [<!ELEMENT d ANY><!ELEMENT i ANY><!ELEMENT b ANY><!ELEMENT inc EMPTY>"
        "<!ATTLIST d a CDATA #IMPLIED xmlns:xlink CDATA #IMPLIED>"
        "<!ATTLIST inc xlink:type CDATA #IMPLIED xlink:href CDATA #IMPLIED xlink:show CDATA #IMPLIED "
        "xlink:actuate CDATA #IMPLIED>"
        "<!ENTITY co 'Company &#38;amp; Co'><!ENTITY nest '<b>&co;</b>'>]>";
    docs.write("inner.xml", dtd + "<d a='&co;'>&nest;</d>");
    docs.write("outer.xml", dtd +
                                "<d xmlns:xlink='http://www.w3.org/1999/xlink' a='x &co;'>&co; <i>&nest;</i>"
                                "<inc xlink:type='simple' xlink:href='inner.xml' xlink:show='embed' "
                                "xlink:actuate='onLoad'/></d>");
    const std::string expected =
        "<d xmlns:xlink=\"http://www.w3.org/1999/xlink\" a=\"x Company &amp; Co\">Company &amp; Co "
        "<i><b>Company &amp; Co</b></i><d a=\"Company &amp; Co\"><b>Company &amp; Co</b></d></d>";
    const Document result = linkUrl(docs.path("outer.xml"));
    EXPECT_EQ(result.documentElement().xml(), expected);
    // The text reads back as the same document.
    const Document again = parsed(result.xml());
    EXPECT_EQ(again.documentElement().xml(), expected);
    // A fragment of it as well.
    EXPECT_EQ(linkUrl(docs.path("outer.xml#xpointer(/d/i)")).documentElement().xml(), "<i><b>Company &amp; Co</b></i>");
}

TEST(MakeLinked, PassesServiceErrorsThrough) {
    // This does not use expectError because only the source is fixed: the error comes from the XML
    // service, and its number and wording are not part of this check.
    try {
        linkUrl(fixture("targets.xml#xpointer(//[)"));
        FAIL() << "no error";
    } catch (const component::Error& error) {
        EXPECT_EQ(error.source, xmlservice::kServiceSource);
    }
}

}  // namespace
}  // namespace arcweave

namespace arcweave {
namespace {

using namespace arcweave::testing;

TEST(MakeLinked, AResourceThatIsALinkToEmbedGivesWhatItEmbeds) {
    // The link to embed is the root element itself, so it has no parent element to receive the
    // content; the embedded section has to become the new root.
    const xmlservice::Document source = parsed(
        "<inc xmlns:xlink='http://www.w3.org/1999/xlink' xlink:type='simple' xlink:href='" +
        fixture("parts/section.xml") + "#s2' xlink:show='embed' xlink:actuate='onLoad'/>");
    const xmlservice::Document result = linkNode(source.documentElement(), fixture("root-link.xml"));
    EXPECT_EQ(result.documentElement().xml(), "<section xml:id=\"s2\">Section two</section>");
}

}  // namespace
}  // namespace arcweave
