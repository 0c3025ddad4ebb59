// Loading and linking documents served over http by a loopback server.

#include <gtest/gtest.h>

#include "linked_test_support.h"
#include "loopback_server.h"

namespace arcweave {
namespace {

using namespace arcweave::testing;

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
    EXPECT_EQ(named(children[0], "more").at(0).firstChild().text(), origin + "/docs/parts/more.xml");
    EXPECT_EQ(children[1].firstChild().text(), origin + "/other.xml#x");
}

TEST(MakeLinkedOverHttp, AnUnservedUrlGivesTheDummyResource) {
    LoopbackServer server({});
    const xmlservice::Document result = linkUrl(server.origin() + "/absent.xml");
    EXPECT_EQ(result.documentElement().xml(), "<dummy>Resource could not be found</dummy>");
}

}  // namespace
}  // namespace arcweave
