// Loading and linking documents served over http by a loopback server.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>

#include "linked_test_support.h"
#include "loopback_server.h"
#include "xmlservice/url.h"

namespace arcweave {
namespace {

using namespace arcweave::testing;

// Checks how documents fetched over HTTP are linked: what gets requested, which base their
// relative URLs take and what they may reach. The tests hand a LoopbackServer a map from path to
// body, learn its origin at run time and build expected URLs from it. Results are judged by their
// tree or serialised text, and in the first test by the request count too. The local-file test
// builds its served and local variants with the same two helpers, so that they differ in their
// URLs alone.
TEST(MakeLinkedOverHttp, EmbedsAndResolvesRelativeToTheServedUrls) {
    LoopbackServer server({
        {"/docs/main.xml",
         "<main xmlns:xlink='http://www.w3.org/1999/xlink'>"
         "<part xlink:type='simple' xlink:href='parts/one.xml#p' xlink:show='embed' xlink:actuate='onLoad'/>"
         "<ref xlink:type='simple' xlink:href='../other.xml#x'/></main>"},
        {"/docs/parts/one.xml",
         "<parts xmlns:xlink='http://www.w3.org/1999/xlink'><p xml:id='p'>Served"
         "<more xlink:type='simple' xlink:href='more.xml'/></p></parts>"},
    });
    const std::string origin = server.origin();
    const xmlservice::Document result = linkUrl(origin + "/docs/main.xml");
    EXPECT_EQ(server.requests(), 2);

    const xmlservice::Node main = result.documentElement();
    ASSERT_EQ(main.nodeName(), "main");
    const std::vector<xmlservice::Node> children = elements(main);
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0].nodeName(), "p");
    // The href resolves against /docs/parts/one.xml, where it was written, though its element now
    // sits inside the main document.
    EXPECT_EQ(named(children[0], "more").at(0).firstChild().text(), origin + "/docs/parts/more.xml");
    EXPECT_EQ(children[1].firstChild().text(), origin + "/other.xml#x");
}

TEST(MakeLinkedOverHttp, AnUnservedUrlGivesTheDummyResource) {
    LoopbackServer server({});
    const xmlservice::Document result = linkUrl(server.origin() + "/absent.xml");
    EXPECT_EQ(result.documentElement().xml(), "<dummy>Resource could not be found</dummy>");
}

// A document that embeds the same served part `count` times.
std::string embedding(int count) {
    std::string text = "<m xmlns:xlink='http://www.w3.org/1999/xlink'>";
    for (int i = 0; i < count; ++i)
        text += "<e xlink:type='simple' xlink:href='part.xml' xlink:show='embed' xlink:actuate='onLoad'/>";
    return text + "</m>";
}

TEST(MakeLinkedOverHttp, OneDeadlineAndOneBudgetOfBytesCoverEveryLoadOfTheCall) {
    // Twenty slow answers of 100 ms: each in time by itself, the call not in 500 ms.
    LoopbackServer slow({{"/main.xml", embedding(20)}, {"/part.xml", "<part/>"}});
    slow.setDelay(std::chrono::milliseconds(100));
    auto linked = std::make_shared<XLinkedDocument>();
    linked->setLoadBudget(std::chrono::milliseconds(500), 0);
    linked->oLocation()->sComplexURL = slow.origin() + "/main.xml";
    try {
        linked->makeLinked();
        ADD_FAILURE() << "no error";
    } catch (const component::Error& error) {
        EXPECT_EQ(error.number, kErrLink);
        EXPECT_TRUE(error.description.starts_with("Linking took longer than 500 ms at " + slow.origin()))
            << error.description;
    }
    EXPECT_LT(slow.requests(), 8);  // the loads stopped at the one deadline

    // Downloads count against the bytes: ten parts of 2,000 bytes pass 15,000 bytes.
    LoopbackServer large({{"/main.xml", embedding(10)}, {"/part.xml", "<part>" + std::string(1987, 'x') + "</part>"}});
    auto sized = std::make_shared<XLinkedDocument>();
    sized->setLoadBudget(std::chrono::milliseconds(0), 15000);
    sized->oLocation()->sComplexURL = large.origin() + "/main.xml";
    expectError([&] { sized->makeLinked(); }, kErrLink, kSourceLinkedDocument,
                textLinkingTooLarge(15000, large.origin() + "/part.xml"));
}

std::string linksetFrom(const std::string& from) {
    return "<linkbase xmlns:xlink='http://www.w3.org/1999/xlink'><link xlink:type='extended'>"
           "<loc xlink:type='locator' xlink:href='" +
           from +
           "#a' xlink:role='from'/>"
           "<loc xlink:type='locator' xlink:href='glossary.xml' xlink:role='to'/>"
           "<arc xlink:type='arc' xlink:from='from' xlink:to='to'/></link></linkbase>";
}

std::string withLinks(const std::string& part, const std::string& linkset) {
    return "<main xmlns:xlink='http://www.w3.org/1999/xlink'>"
           "<part xlink:type='simple' xlink:href='" +
           part +
           "' xlink:show='embed' xlink:actuate='onLoad'/>"
           "<p xml:id='a'/><set xlink:role='external-linkset' xlink:href='" +
           linkset + "'/></main>";
}

TEST(MakeLinkedOverHttp, AServedDocumentLinksToNoLocalFile) {
    const std::string secret = xmlservice::fileUrlFromPath(fixture("local-secret.xml"));
    const std::string localSet = ::testing::TempDir() + "/arcweave-linkset.xml";
    LoopbackServer server({
        {"/remote.xml", withLinks("secret.xml", "set.xml")},
        {"/local.xml", withLinks(secret, xmlservice::fileUrlFromPath(localSet))},
        {"/secret.xml", "<secret>A served secret</secret>"},
        {"/set.xml", linksetFrom("remote.xml")},  // locators resolve against the linking document
    });
    const std::string origin = server.origin();
    // This linkset names local.xml, the document that refers to it, so if it were read its link
    // would find "a" there and add marks.
    std::ofstream(localSet) << linksetFrom("local.xml");

    // Over the network both are read: the target is embedded, the linkset's link marks "a".
    const std::string remote = linkUrl(origin + "/remote.xml").documentElement().xml();
    EXPECT_NE(remote.find("<secret>A served secret</secret>"), std::string::npos) << remote;
    EXPECT_NE(remote.find("glossary.xml</sl:ext-target>"), std::string::npos) << remote;
    // Local files are not: the target is the resource that could not be found, the linkset
    // adds nothing.
    const std::string local = linkUrl(origin + "/local.xml").documentElement().xml();
    EXPECT_NE(local.find("<dummy>Resource could not be found</dummy>"), std::string::npos) << local;
    EXPECT_EQ(local.find("secret"), std::string::npos) << local;
    EXPECT_EQ(local.find("sl:"), std::string::npos) << local;
    std::remove(localSet.c_str());

    // The same link in a local document reaches the file.
    const std::string here = linkUrl(fixture("secret-link.xml")).documentElement().xml();
    EXPECT_NE(here.find("A local secret"), std::string::npos) << here;
}

}  // namespace
}  // namespace arcweave
