// Loading over http through libcurl, with its failures, and the external entity policy.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "platform/events/events.h"
#include "xmlservice/document.h"
#include "xmlservice/limits.h"
#include "xmlservice/sax.h"
#include "xmlservice/tests/http_server.h"
#include "xmlservice/tests/support.h"
#include "xmlservice/url.h"

namespace xmlservice {
namespace {

using testing::HttpServer;

const char* kShelf =
    "<?xml version='1.0'?><!DOCTYPE shelf SYSTEM 'shelf.dtd'><shelf><book isbn='b7'>Salt</book></shelf>";
// Declares isbn as an ID, which the document itself does not, so a lookup by ID works only if this
// file was read.
const char* kShelfDtd = "<!ELEMENT shelf (book*)><!ELEMENT book (#PCDATA)><!ATTLIST book isbn ID #REQUIRED>";

Document syncDocument() {
    Document doc = Document::create();
    doc.setAsync(false);
    return doc;
}

// Other limits for the life of a test.
struct LimitsFor {
    // Initialised before the constructor body runs, so it holds the limits from before the change.
    // Nested objects must end in reverse order, as block scopes do, to restore the right ones.
    LoadLimits saved = loadLimits();
    explicit LimitsFor(LoadLimits limits) { setLoadLimits(limits); }
    LimitsFor(std::chrono::milliseconds timeout, std::size_t maxBody) : LimitsFor(LoadLimits{timeout, maxBody}) {}
    ~LimitsFor() { setLoadLimits(saved); }
};

TEST(Http, LoadsADocumentAndItsDtdThroughTheLoader) {
    HttpServer server({{"/shelf.xml", kShelf}, {"/shelf.dtd", kShelfDtd}});
    Document doc = syncDocument();
    ASSERT_TRUE(doc.load(server.url("/shelf.xml"))) << doc.parseError().reason;
    EXPECT_EQ(doc.url(), server.url("/shelf.xml"));
    EXPECT_EQ(doc.nodeFromID("b7").text(), "Salt");  // the ID is declared by the downloaded DTD

    struct Titles : SaxHandler {
        // Adds up the pieces, so the result does not depend on how many calls deliver the text.
        std::string text;
        void characters(const std::string& t) override { text += t; }
    } titles;
    SaxReader reader;
    reader.setHandler(&titles);
    EXPECT_TRUE(reader.parseFile(server.url("/shelf.xml"))) << reader.lastError().reason;
    EXPECT_EQ(titles.text, "Salt");
}

TEST(Http, FailuresReturnFalseWithTheCause) {
    HttpServer server(std::map<std::string, std::string>{{"/empty.xml", ""}});
    struct Row {
        std::string url;
        const char* reasonHas;
        long timeoutMs = 10000;  // only the silent server needs to be waited out
    };
    // The silent row gets a short limit because it has to run out. The last row names a port
    // outside the test's server and expects the connection to fail.
    const Row rows[] = {
        {server.url("/absent.xml"), "404"},
        {server.url(HttpServer::kSilentPath), "the load timed out (its limit is 300 ms)", 300},
        {server.url("/empty.xml"), "empty"},
        {server.url(HttpServer::kEndlessPath), "is too large: its body exceeds the limit of 64 KB"},
        {"http://127.0.0.1:1/refused.xml", "could not be downloaded"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        // 64 << 10 is 65536 bytes, the "64 KB" of the expected message. It also ends the endless
        // row, whose body would otherwise run until the time limit.
        LimitsFor limits(std::chrono::milliseconds(row.timeoutMs), std::size_t{64} << 10);
        Document doc = syncDocument();
        EXPECT_FALSE(doc.load(row.url));
        ParseError e = doc.parseError();
        EXPECT_NE(e.errorCode, 0);
        EXPECT_NE(e.reason.find(row.reasonHas), std::string::npos) << e.reason;
        EXPECT_EQ(e.url, row.url);
    }
    LimitsFor limits(std::chrono::milliseconds(10000), std::size_t{64} << 10);
    SaxReader reader;
    EXPECT_FALSE(reader.parseFile(server.url("/absent.xml")));
    EXPECT_FALSE(reader.parseFile(server.url(HttpServer::kEndlessPath)));
    EXPECT_NE(reader.lastError().reason.find("too large"), std::string::npos) << reader.lastError().reason;
}

TEST(EntityPolicy, OtherSchemesAreNotFetched) {
    const char* text = "<!DOCTYPE shelf SYSTEM 'ftp://127.0.0.1/shelf.dtd'><shelf><book isbn='b1'>x</book></shelf>";
    Document doc = syncDocument();
    EXPECT_FALSE(doc.loadXML(text));  // validation needs the DTD, which is refused
    doc.setValidateOnParse(false);
    // Without validation the unread DTD does not fail the load, but isbn is then not declared as
    // an ID, so the lookup finds nothing.
    ASSERT_TRUE(doc.loadXML(text));
    EXPECT_TRUE(doc.nodeFromID("b1").isNull());
}

// The element types of the book documents, so that they are valid.
constexpr const char* kBookTypes = "<!ELEMENT book ANY><!ELEMENT para (#PCDATA)>";
// The reference in the content forces the entity to be read, and ANY lets book hold whatever para
// or text it brings.
std::string withEntity(const std::string& where) {
    return "<!DOCTYPE book [" + std::string(kBookTypes) + "<!ENTITY ch SYSTEM '" + where + "'>]><book>&ch;</book>";
}
std::string withDtd(const std::string& where) { return "<!DOCTYPE persons SYSTEM '" + where + "'><persons/>"; }
// A parameter entity is read while the internal subset is parsed, before the content is reached.
std::string withParameterEntity(const std::string& where) {
    return "<!DOCTYPE book [<!ENTITY % decls SYSTEM '" + where + "'> %decls;]><book/>";
}

TEST(Origin, ARemoteDocumentReadsNoLocalFileAndARefusalReadsAsAMissingFile) {
    const std::string local = fileUrlFromPath(testing::fixture("chapter.ent"));
    const std::string absent = fileUrlFromPath(testing::fixture("absent.ent"));
    const std::string dtd = fileUrlFromPath(testing::fixture("external.dtd"));
    HttpServer server({
        {"/entity.xml", withEntity(local)},
        {"/absent.xml", withEntity(absent)},
        {"/path.xml", withEntity(testing::fixture("chapter.ent"))},  // a bare path resolves against the server
        {"/dtd.xml", withDtd(dtd)},
        {"/pe.xml", withParameterEntity(dtd)},
        {"/served.xml", withEntity("chapter.ent")},
        {"/chapter.ent", "<para>Served chapter.</para>"},
    });
    Document doc = syncDocument();
    ASSERT_FALSE(doc.load(server.url("/absent.xml")));
    const ParseError missing = doc.parseError();
    EXPECT_EQ(missing.reason, "The resource " + absent + " could not be read");

    struct Row {
        std::string path;
        std::string resource;
        bool validate;
    };
    const Row rows[] = {
        {"/entity.xml", local, true},
        {"/entity.xml", local, false},
        {"/dtd.xml", dtd, true},
        {"/pe.xml", dtd, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        doc.setValidateOnParse(row.validate);
        EXPECT_FALSE(doc.load(server.url(row.path)));
        const ParseError e = doc.parseError();
        EXPECT_EQ(e.errorCode, missing.errorCode);
        EXPECT_EQ(e.reason, "The resource " + row.resource + " could not be read");
        EXPECT_EQ(e.url, pathFromFileUrl(row.resource));  // local files are named by their paths
    }
    doc.setValidateOnParse(true);
    EXPECT_FALSE(doc.load(server.url("/path.xml")));  // asked of the server, which has no such file
    ASSERT_TRUE(doc.load(server.url("/served.xml"))) << doc.parseError().reason;
    EXPECT_EQ(doc.documentElement().text(), "Served chapter.");

    // A local document reads both.
    const std::string both = "<!DOCTYPE book [" + std::string(kBookTypes) + "<!ENTITY a SYSTEM '" + local +
                             "'><!ENTITY b SYSTEM '" + server.url("/chapter.ent") + "'>]><book>&a;&b;</book>";
    ASSERT_TRUE(doc.loadXML(both)) << doc.parseError().reason;
    EXPECT_EQ(doc.documentElement().text(), "From the chapter file.Served chapter.");
}

TEST(Deadline, OneDeadlineForTheLoadEachResourceAskedForOnceAndAnUnansweredEntityFails) {
    // Only the time is changed; maxBody is read before the new limits are set and so keeps its
    // present value.
    LimitsFor limits(std::chrono::milliseconds(1000), loadLimits().maxBody);
    std::string entities, references;
    for (int i = 0; i < 5; ++i) {
        const std::string name = "e" + std::to_string(i);
        // The path begins with the server's silent prefix, so the request is counted and then left
        // unanswered.
        entities += "<!ENTITY " + name + " SYSTEM '/silent/" + name + ".ent'>";
        references += "&" + name + ";";
    }
    HttpServer server({
        {"/dtd.xml", "<!DOCTYPE persons SYSTEM 'silent/persons.dtd'><persons/>"},
        {"/entities.xml", "<!DOCTYPE book [" + entities + "]><book>" + references + "</book>"},
    });
    struct Row {
        const char* path;
        bool validate;
    };
    const Row rows[] = {{"/dtd.xml", true}, {"/entities.xml", true}, {"/entities.xml", false}};
    // The server's counts run on from row to row, so the expected totals are 1, 2 and 3.
    int asked = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        Document doc = syncDocument();
        doc.setValidateOnParse(row.validate);
        EXPECT_FALSE(doc.load(server.url(row.path)));
        EXPECT_NE(doc.parseError().reason.find("timed out"), std::string::npos) << doc.parseError().reason;
        // The constant does not fit a positive 32-bit integer; the cast gives the negative number
        // with the same bits.
        EXPECT_EQ(doc.parseError().errorCode, static_cast<std::int32_t>(0x800C0005u));
        // The first silent resource takes the whole deadline; none is asked for again, and the
        // others are not asked for at all.
        ++asked;
        auto hits = [&] {
            int n = server.hits("/silent/persons.dtd");
            for (int i = 0; i < 5; ++i) n += server.hits("/silent/e" + std::to_string(i) + ".ent");
            return n;
        };
        // The wait ends at the expected count or after its time, and the exact comparison that
        // follows also catches a request too many.
        HttpServer::waitFor([&] { return hits() >= asked; });  // the server may count a little late
        EXPECT_EQ(hits(), asked);
    }
}

TEST(Deadline, AnAbandonedDownloadIsCancelledByANewLoadAndByTheDocumentGoing) {
    // Far longer than the 10 seconds waitFor allows, so a connection closed in time was closed by
    // cancellation and not by the deadline.
    LimitsFor limits(std::chrono::milliseconds(60000), loadLimits().maxBody);
    HttpServer server(std::map<std::string, std::string>{{"/good.xml", "<good/>"}});
    {
        Document doc = Document::create();  // asynchronous
        ASSERT_TRUE(doc.load(server.url("/silent/a.xml")));
        // The request must have reached the server before the load is abandoned, or there would be
        // no silent connection to count as closed.
        ASSERT_TRUE(HttpServer::waitFor([&] { return server.hits("/silent/a.xml") == 1; }));
        doc.setAsync(false);
        ASSERT_TRUE(doc.load(server.url("/good.xml"))) << doc.parseError().reason;
        EXPECT_EQ(doc.documentElement().nodeName(), "good");
        EXPECT_TRUE(HttpServer::waitFor([&] { return server.silentClosed() == 1; }));

        doc.setAsync(true);
        ASSERT_TRUE(doc.load(server.url("/silent/b.xml")));
        ASSERT_TRUE(HttpServer::waitFor([&] { return server.hits("/silent/b.xml") == 1; }));
    }
    // The document went with the block above while its second download was waiting. The count
    // includes the first closing, hence 2.
    EXPECT_TRUE(HttpServer::waitFor([&] { return server.silentClosed() == 2; }));
    events::processPending();  // the abandoned loads post nothing that fails
}

TEST(BodyLimit, AStreamedBodyIsCutAtTheLimitAndErrorsKeepTheirSourceLine) {
    std::string big = "<r>\n";
    for (int i = 0; i < 60000; ++i) big += "<a>" + std::to_string(i) + "</a>\n";
    HttpServer server({{"/big.xml", big + "<b></c>\n</r>"}, {"/fine.xml", big + "</r>"}});
    {
        LimitsFor limits(std::chrono::milliseconds(10000), std::size_t{2} << 20);
        Document doc = syncDocument();
        ASSERT_TRUE(doc.load(server.url("/fine.xml"))) << doc.parseError().reason;
        EXPECT_EQ(doc.documentElement().childNodes().length(), 60000);
        EXPECT_FALSE(doc.load(server.url("/big.xml")));
        EXPECT_EQ(doc.parseError().line, 60002);
        EXPECT_EQ(doc.parseError().srcText, "<b></c>");
    }
    LimitsFor limits(std::chrono::milliseconds(10000), std::size_t{100} << 10);
    Document doc = syncDocument();
    EXPECT_FALSE(doc.load(server.url("/fine.xml")));  // its length is known before the body comes
    EXPECT_EQ(doc.parseError().reason,
              "The resource " + server.url("/fine.xml") + " is too large: its body exceeds the limit of 100 KB");
}

TEST(BodyLimit, TheDownloadsOfALoadTogetherKeepTheLimit) {
    const std::string part = "<p>" + std::string(40 << 10, 'x') + "</p>";
    HttpServer server({
        {"/parts.xml",
         "<!DOCTYPE r [<!ENTITY a SYSTEM 'a.ent'><!ENTITY b SYSTEM 'b.ent'><!ENTITY c SYSTEM 'c.ent'>]>"
         "<r>&a;&b;&c;</r>"},
        {"/a.ent", part},
        {"/b.ent", part},
        {"/c.ent", part},
    });
    LimitsFor limits(std::chrono::milliseconds(10000), std::size_t{100} << 10);
    Document doc = syncDocument();
    doc.setValidateOnParse(false);
    EXPECT_FALSE(doc.load(server.url("/parts.xml")));
    EXPECT_EQ(doc.parseError().reason,
              "The resource " + server.url("/c.ent") +
                  " is too large: the downloads of this load together exceed the limit of 100 KB");
    setLoadLimits({std::chrono::milliseconds(10000), std::size_t{200} << 10});
    ASSERT_TRUE(doc.load(server.url("/parts.xml"))) << doc.parseError().reason;
    EXPECT_EQ(doc.documentElement().text().size(), 3 * part.size() - 3 * 7);
}

}  // namespace
}  // namespace xmlservice
