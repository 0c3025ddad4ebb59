// Loading over http through libcurl, with its failures, and the external entity policy.

#include <gtest/gtest.h>

#include <cstdlib>

#include "xmlservice/document.h"
#include "xmlservice/sax.h"
#include "xmlservice/tests/http_server.h"
#include "xmlservice/tests/support.h"

namespace xmlservice {
namespace {

using testing::HttpServer;

const char* kShelf = "<?xml version='1.0'?><!DOCTYPE shelf SYSTEM 'shelf.dtd'><shelf><book isbn='b7'>Salt</book></shelf>";
const char* kShelfDtd = "<!ELEMENT shelf (book*)><!ELEMENT book (#PCDATA)><!ATTLIST book isbn ID #REQUIRED>";

Document syncDocument() {
    Document doc = Document::create();
    doc.setAsync(false);
    return doc;
}

TEST(Http, LoadsADocumentAndItsDtdThroughTheLoader) {
    HttpServer server({{"/shelf.xml", kShelf}, {"/shelf.dtd", kShelfDtd}});
    Document doc = syncDocument();
    ASSERT_TRUE(doc.load(server.url("/shelf.xml"))) << doc.parseError().reason;
    EXPECT_EQ(doc.url(), server.url("/shelf.xml"));
    EXPECT_EQ(doc.nodeFromID("b7").text(), "Salt");  // the ID is declared by the downloaded DTD
}

TEST(Http, FailuresReturnFalseWithTheCause) {
    setenv("DOMKIT_HTTP_TIMEOUT_MS", "300", 1);
    HttpServer server(std::map<std::string, std::string>{{"/empty.xml", ""}});
    struct Row {
        std::string url;
        const char* reasonHas;
    };
    const Row rows[] = {
        {server.url("/absent.xml"), "404"},
        {server.url(HttpServer::kSilentPath), "timed out"},
        {server.url("/empty.xml"), "empty"},
        {"http://127.0.0.1:1/refused.xml", "could not be downloaded"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        Document doc = syncDocument();
        EXPECT_FALSE(doc.load(row.url));
        ParseError e = doc.parseError();
        EXPECT_NE(e.errorCode, 0);
        EXPECT_NE(e.reason.find(row.reasonHas), std::string::npos) << e.reason;
        EXPECT_EQ(e.url, row.url);
    }
    SaxReader reader;
    EXPECT_FALSE(reader.parseFile(server.url("/absent.xml")));
    unsetenv("DOMKIT_HTTP_TIMEOUT_MS");
}

TEST(EntityPolicy, OtherSchemesAreNotFetched) {
    const char* text = "<!DOCTYPE shelf SYSTEM 'ftp://127.0.0.1/shelf.dtd'><shelf><book isbn='b1'>x</book></shelf>";
    Document doc = syncDocument();
    EXPECT_FALSE(doc.loadXML(text));  // validation needs the DTD, which is refused
    doc.setValidateOnParse(false);
    ASSERT_TRUE(doc.loadXML(text));
    EXPECT_TRUE(doc.nodeFromID("b1").isNull());
}

}  // namespace
}  // namespace xmlservice
