// Extended links: pairing of ends by arcs, the links kept for the document being linked,
// and extended links read from external linkset documents.

#include <gtest/gtest.h>

#include "arcweave/xlink_extended.h"
#include "linked_test_support.h"

namespace arcweave {
namespace {

using namespace arcweave::testing;
using xmlservice::Document;
using xmlservice::Node;

// "FROM>TO show/actuate" for each built link, ends named by role.
std::vector<std::string> describe(const std::vector<std::shared_ptr<XlinkSimple>>& links) {
    std::vector<std::string> out;
    for (const auto& link : links)
        out.push_back(link->FromLocation->sRole + ">" + link->ToLocation->sRole + " " + link->sShow + "/" +
                      link->sActuate);
    return out;
}

std::vector<std::string> buildLinks(const std::string& body) {
    const Document document = parsed("<e xmlns:p='http://www.w3.org/1999/xlink' p:type='extended'>" + body + "</e>");
    XLinkExtended extended;
    extended.sBaseURL = "http://test.invalid/doc.xml";
    extended.buildLinkset(document.documentElement(), "p");
    return describe(*extended.collSimpleLinks());
}

TEST(BuildLinkset, PairsEndsByArcThenStartThenTarget) {
    const std::string ends =
        "<l p:type='locator' p:href='#one' p:role='A'/>"
        "<r p:type='resource' p:role='R' p:title='t'/>"
        "<wrap><l p:type='locator' p:href='#two' p:role='B'/></wrap>";
    struct Case {
        const char* arcs;
        std::vector<std::string> links;
    };
    const Case cases[] = {
        {"<a p:type='arc' p:from='A' p:to='B' p:show='new' p:actuate='onRequest'/>", {"A>B new/onRequest"}},
        // Ends in the order locators (any depth) then resources.
        {"<a p:type='arc' p:from='A'/>", {"A>A /", "A>B /", "A>R /"}},
        {"<a p:type='arc' p:to='R'/>", {"A>R /", "B>R /", "R>R /"}},
        {"<a p:type='arc'/>", {"A>A /", "A>B /", "A>R /", "B>A /", "B>B /", "B>R /", "R>A /", "R>B /", "R>R /"}},
        {"<a p:type='arc' p:from='nobody' p:to='B'/>", {}},
        {"<a p:type='arc' p:from='a' p:to='b'/>", {}},  // roles compare case-sensitively
        {"<a p:type='arc' p:from='B' p:to='A' p:show='x'/><a p:type='arc' p:from='R' p:to='B'/>", {"B>A x/", "R>B /"}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.arcs);
        EXPECT_EQ(buildLinks(ends + row.arcs), row.links);
    }
}

TEST(BuildLinkset, EndsSharingARolePairInTheOrderOfEnds) {
    const Document document = parsed(
        "<e xmlns:p='http://www.w3.org/1999/xlink' p:type='extended'>"
        "<l p:type='locator' p:href='#1' p:role='A' p:title='a1'/>"
        "<l p:type='locator' p:href='#2' p:role='B' p:title='b1'/>"
        "<r p:type='resource' p:role='A' p:title='a3'/>"
        "<l p:type='locator' p:href='#3' p:role='A' p:title='a2'/>"
        "<a p:type='arc' p:from='A' p:to='A'/><a p:type='arc' p:from='B'/><a p:type='arc' p:to='B'/></e>");
    XLinkExtended extended;
    extended.sBaseURL = "http://test.invalid/doc.xml";
    extended.buildLinkset(document.documentElement(), "p");
    std::vector<std::string> pairs;
    for (const auto& link : *extended.collSimpleLinks())
        pairs.push_back(link->FromLocation->sTitle + ">" + link->ToLocation->sTitle);
    // Locators before resources; within a role, in that order.
    EXPECT_EQ(pairs,
              (std::vector<std::string>{"a1>a1", "a1>a2", "a1>a3", "a2>a1", "a2>a2", "a2>a3", "a3>a1", "a3>a2", "a3>a3",
                                        "b1>a1", "b1>b1", "b1>a2", "b1>a3", "a1>b1", "b1>b1", "a2>b1", "a3>b1"}));
}

TEST(BuildLinkset, SharesEndObjectsAndResolvesLocators) {
    const Document document = parsed(
        "<e xmlns:p='http://www.w3.org/1999/xlink' p:type='extended'>"
        "<l p:type='locator' p:href='sub/x.xml#xpointer(/a)' p:role='A' p:title='Ex'/>"
        "<r p:type='resource' p:role='R' p:title='Here'/><a p:type='arc'/></e>");
    XLinkExtended extended;
    extended.sBaseURL = "http://test.invalid/dir/doc.xml";
    extended.buildLinkset(document.documentElement(), "p");
    const auto& links = *extended.collSimpleLinks();
    ASSERT_EQ(links.size(), 4u);
    EXPECT_EQ(links[0]->FromLocation, links[0]->ToLocation);
    EXPECT_EQ(links[0]->FromLocation, links[1]->FromLocation);
    EXPECT_EQ(links[1]->ToLocation, links[3]->ToLocation);
    const Location& locator = *links[0]->FromLocation;
    EXPECT_EQ(locator.sComplexURL, "http://test.invalid/dir/sub/x.xml#xpointer(/a)");
    EXPECT_EQ(locator.sURLPart, "http://test.invalid/dir/sub/x.xml");
    EXPECT_EQ(*locator.collXPaths, XPathList{"/a"});
    EXPECT_EQ(locator.sTitle, "Ex");
    const Location& resource = *links[3]->FromLocation;
    EXPECT_EQ(resource.oXMLNode.nodeName(), "r");
    EXPECT_EQ(resource.sTitle, "Here");
    EXPECT_EQ(resource.sURLPart, "");
    EXPECT_EQ(resource.collXPaths, nullptr);  // a resource end is never split
}

TEST(MakeLinked, KeepsTheExtendedLinksThatStartInTheDocument) {
    const Document result = linkUrl(fixture("extended.xml"));
    const std::vector<Node> terms = named(result, "term");
    const Node resource = named(result, "res").at(0);
    ASSERT_EQ(terms.size(), 2u);
    // A>B and A>R start at the first term; B>A starts elsewhere and is dropped. Each link
    // puts its target first, so the later link's target comes first.
    const std::vector<Node> marks = elements(terms[0]);
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0].nodeName(), "sl:int-target");
    EXPECT_EQ(marks[0].text(), NodeID(resource));
    EXPECT_EQ(resource.getAttribute("sl:id").value_or(""), NodeID(resource));
    EXPECT_EQ(normalised(marks[1].xml()), "<sl:ext-target sl:title=\"\" sl:show=\"replace\" sl:actuate=\"onRequest\">" +
                                              fixture("elsewhere.xml#z") + "</sl:ext-target>");
    EXPECT_EQ(terms[0].getAttribute("sl:id").value_or(""), NodeID(terms[0]));
    EXPECT_TRUE(terms[1].firstChild().nodeType() == xmlservice::node_type::text);  // no link involves it
    EXPECT_TRUE(elements(resource).empty());  // a resource start end is not in the document's URL
}

TEST(MakeLinked, ReadsEveryExternalLinksetAgainstTheLinkedDocument) {
    const Document result = linkUrl(fixture("linksets.xml"));
    const std::vector<Node> paras = named(result, "p");
    ASSERT_EQ(paras.size(), 2u);
    // From the first linkset: a > glossary.xml in the linked document's folder, not in sets/.
    const Node fromA = paras[0].firstChild();
    EXPECT_EQ(normalised(fromA.xml()), "<sl:ext-target sl:title=\"Alpha\" sl:show=\"\" sl:actuate=\"\">" +
                                           fixture("glossary.xml#alpha") + "</sl:ext-target>");
    // From the second linkset: b > a, both inside the document.
    const Node fromB = paras[1].firstChild();
    EXPECT_EQ(fromB.nodeName(), "sl:int-target");
    EXPECT_EQ(fromB.text(), NodeID(paras[0]));
}

}  // namespace
}  // namespace arcweave
