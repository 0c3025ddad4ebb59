// Limits that keep a load's memory in proportion to its input, and the reasons given for
// inputs the parser refuses.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include <cstdio>
#include <fstream>
#include <string>

#include "xmlservice/document.h"
#include "xmlservice/limits.h"
#include "xmlservice/sax.h"
#include "xmlservice/tests/support.h"
#include "xmlservice/url.h"

namespace xmlservice {
namespace {

// The element types of the documents below, so that they are valid.
constexpr const char* kTypes = "<!ELEMENT r ANY><!ELEMENT a ANY><!ELEMENT b ANY><!ATTLIST a v CDATA #IMPLIED>";

// A document whose references to one entity of entityBytes stand for refs times that text;
// padding makes the document itself larger.
std::string expanding(std::size_t entityBytes, int refs, std::size_t padding = 0, bool inAttributes = false) {
    std::string text = "<!DOCTYPE r [" + std::string(kTypes) + "<!ENTITY big '" + std::string(entityBytes, 'x') +
                       "'>]><r>";
    if (padding) text += "<!--" + std::string(padding, '-').replace(0, padding, padding, 'p') + "-->";
    for (int i = 0; i < refs; ++i) text += inAttributes ? "<a v='&big;'/>" : "<a>&big;</a>";
    return text + "</r>";
}

// References to an entity whose content has an attribute that refers to a large one.
std::string nestedInAttributes(int refs) {
    std::string text = "<!DOCTYPE r [" + std::string(kTypes) + "<!ENTITY big '" + std::string(20000, 'x') +
                       "'><!ENTITY inner \"<a v='&big;'/>\">]><r>";
    for (int i = 0; i < refs; ++i) text += "<b>&inner;</b>";
    return text + "</r>";
}

TEST(ExpansionBudget, TheReferencesOfADocumentTogetherStandForAtMostTenTimesItOrSixteenMegabytes) {
    struct Row {
        const char* name;
        std::string text;
        bool loads;
    };
    const Row rows[] = {
        {"2000 references to 20 kB", expanding(20000, 2000), false},
        {"700 references to 20 kB", expanding(20000, 700), true},
        {"in attributes", expanding(20000, 2000, 0, true), false},
        {"under ten times a large input", expanding(20000, 1400, 3 << 20), true},
        {"over ten times a large input", expanding(20000, 1700, 3 << 20), false},
        {"in attributes inside entities", nestedInAttributes(2000), false},
        {"few in attributes inside entities", nestedInAttributes(700), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Document doc = Document::create();
        doc.setAsync(false);
        EXPECT_EQ(doc.loadXML(row.text), row.loads) << doc.parseError().reason;
        if (!row.loads) {
            EXPECT_NE(doc.parseError().reason.find("The document's entity references expand to more than "),
                      std::string::npos)
                << doc.parseError().reason;
            EXPECT_TRUE(doc.documentElement().isNull());
        }
    }
}

// Entities e0 .. e<levels>, each of which refers to the one before it times times.
std::string chain(int levels, int times, const std::string& use) {
    std::string text = "<!DOCTYPE r [<!ENTITY e0 'ha'>";
    for (int i = 1; i <= levels; ++i) {
        text += "<!ENTITY e" + std::to_string(i) + " '";
        for (int j = 0; j < times; ++j) text += "&e" + std::to_string(i - 1) + ";";
        text += "'>";
    }
    return text + "]>" + use;
}

TEST(Reasons, AnEntityThatStandsForTooMuchIsNoLoopUnlessItRefersToItself) {
    const std::string budget =
        "The document's entity references expand to more than ten times the document's size in text, the limit for "
        "this document.";
    const std::string loop = "Detected an entity reference loop";
    struct Row {
        const char* name;
        std::string text;
        std::string reason;
    };
    const Row rows[] = {
        {"in content", chain(10, 10, "<r>&e10;</r>"), budget},
        {"in an attribute", chain(10, 10, "<r a='&e10;'/>"), budget},
        {"nested deep", chain(45, 1, "<r>&e45;</r>"),
         "The document's entity references are nested deeper than the limit of 40 levels."},
        {"a loop in content", "<!DOCTYPE r [<!ENTITY a '&b;'><!ENTITY b '&a;'>]><r>&a;</r>", loop},
        {"a loop in an attribute", "<!DOCTYPE r [<!ENTITY a '&b;'><!ENTITY b 'x&a;'>]><r v='&a;'/>", loop},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Document doc = Document::create();
        doc.setAsync(false);
        doc.setValidateOnParse(false);
        EXPECT_FALSE(doc.loadXML(row.text));
        EXPECT_EQ(doc.parseError().reason, row.reason);
    }
}

// Sets the load limits for one test and puts back those in force before.
struct ScopedLimits {
    explicit ScopedLimits(LoadLimits limits) { setLoadLimits(limits); }
    ~ScopedLimits() { setLoadLimits(before); }
    LoadLimits before = loadLimits();
};

// The read end of a pipe, by a path, that a thread fills with text and then closes; endless:
// with blanks for ever after it, until nobody reads.
class Pipe {
public:
    explicit Pipe(std::string text, bool endless = false) {
        EXPECT_EQ(::pipe(fds_), 0);
        writer_ = std::thread([this, text, endless] {
            ::signal(SIGPIPE, SIG_IGN);
            bool ok = ::write(fds_[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
            const std::string blanks(4096, ' ');
            while (ok && endless) ok = ::write(fds_[1], blanks.data(), blanks.size()) > 0;
            ::close(fds_[1]);
        });
    }
    ~Pipe() {
        ::close(fds_[0]);  // ends an endless writer
        writer_.join();
    }
    std::string path() const { return "/proc/self/fd/" + std::to_string(fds_[0]); }

private:
    int fds_[2] = {-1, -1};
    std::thread writer_;
};

TEST(Streams, PipesFifosAndDevicesAreReadOnceWithTheLimitsOfADownload) {
    ScopedLimits limits({std::chrono::milliseconds(500), std::size_t{1} << 20});
    Document doc = Document::create();
    doc.setAsync(false);
    {
        Pipe pipe("<root><a/></root>");
        EXPECT_TRUE(doc.load(pipe.path())) << doc.parseError().reason;
        EXPECT_EQ(doc.selectNodes("//").length(), 2);
    }
    {
        Pipe pipe("<a>\n<b>\n</c>");
        EXPECT_FALSE(doc.load(pipe.path()));
        EXPECT_EQ(doc.parseError().line, 3);
        EXPECT_EQ(doc.parseError().srcText, "</c>");
    }
    {
        Pipe pipe("", true);
        EXPECT_FALSE(doc.load(pipe.path()));
        EXPECT_EQ(doc.parseError().reason, "The file " + pipe.path() + " is too large: it exceeds the limit of 1 MB");
    }
    EXPECT_FALSE(doc.load("/dev/zero"));
    EXPECT_EQ(doc.parseError().reason.rfind("The document starts with NUL bytes", 0), 0u) << doc.parseError().reason;
    EXPECT_FALSE(doc.load("/dev/null"));
    EXPECT_EQ(doc.parseError().reason, "The document is empty.");

    // A FIFO that nobody writes: waited for until the deadline, as the document or as its entity.
    const std::string fifo = ::testing::TempDir() + "xmlservice_" + std::to_string(::getpid()) + "_unwritten.fifo";
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string timedOut = "The file " + fifo + " could not be read: the load timed out (its limit is 500 ms)";
    EXPECT_FALSE(doc.load(fifo));
    EXPECT_EQ(doc.parseError().reason, timedOut);
    doc.setValidateOnParse(false);
    EXPECT_FALSE(doc.loadXML("<!DOCTYPE r [<!ENTITY e SYSTEM '" + fileUrlFromPath(fifo) + "'>]><r>&e;</r>"));
    EXPECT_EQ(doc.parseError().reason, timedOut);
    SaxReader reader;
    EXPECT_FALSE(reader.parseFile(fifo));
    EXPECT_EQ(reader.lastError().reason, timedOut);
    ::unlink(fifo.c_str());
}

// count elements that take a default of defaultBytes; refs references to a 20 kB entity.
std::string defaulting(std::size_t defaultBytes, int count, int refs = 0) {
    std::string text = "<!DOCTYPE r [" + std::string(kTypes) + "<!ATTLIST b d CDATA '" +
                       std::string(defaultBytes, 'd') + "'><!ENTITY big '" + std::string(20000, 'x') + "'>]><r>";
    for (int i = 0; i < count; ++i) text += "<b/>";
    for (int i = 0; i < refs; ++i) text += "<a>&big;</a>";
    return text + "</r>";
}

TEST(ExpansionBudget, AttributesTakenFromDefaultsCountAgainstTheBudget) {
    const std::string defaults =
        "The attributes the document takes from the defaults of its DTD stand for more than 16 MB of text, the "
        "limit for this document (ten times its size, at least 16 MB).";
    // 200 defaults of empty values on each of 20,000 elements: little text, many attributes.
    std::string manyEmpty, manyB;
    for (int i = 0; i < 200; ++i) manyEmpty += " d" + std::to_string(i) + " CDATA ''";
    for (int i = 0; i < 20000; ++i) manyB += "<b/>";
    struct Row {
        const char* name;
        std::string text;
        std::string reason;  // "" when it loads
    };
    const Row rows[] = {
        {"2000 defaults of 20 kB", defaulting(20000, 2000), defaults},
        {"500 defaults of 20 kB", defaulting(20000, 500), ""},
        {"many empty defaults",
         "<!DOCTYPE r [" + std::string(kTypes) + "<!ATTLIST b" + manyEmpty + ">]><r>" + manyB + "</r>", defaults},
        {"500 defaults and 500 references", defaulting(20000, 500, 500),
         "The document's entity references expand to more than 16 MB"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Document doc = Document::create();
        doc.setAsync(false);
        EXPECT_EQ(doc.loadXML(row.text), row.reason.empty()) << doc.parseError().reason;
        EXPECT_EQ(doc.parseError().reason.substr(0, row.reason.size()), row.reason);
    }
}

TEST(Deadline, CoversTheParse) {
    std::string text = "<r>";
    for (int i = 0; i < 300000; ++i) text += "<e a='1'/>";
    text += "</r>";
    ScopedLimits limits({std::chrono::milliseconds(20), 0});
    Document doc = Document::create();
    doc.setAsync(false);
    EXPECT_FALSE(doc.loadXML(text));
    EXPECT_EQ(doc.parseError().reason, "The document could not be parsed: the load timed out (its limit is 20 ms)");
}

TEST(Deadline, CoversTheValidationAfterTheParse) {
    // Quick to parse and slow to validate: each child is looked for among the many names of
    // its parent's content, whose names differ only at their ends; the one invalid child comes
    // last.
    const std::string stem = "n" + std::string(60, 'x');
    std::string names;
    for (int i = 0; i < 2000; ++i) names += "|" + stem + std::to_string(i);
    std::string text = "<!DOCTYPE r [<!ELEMENT r (p*, undeclared?)><!ELEMENT p (#PCDATA" + names + ")*>";
    for (int i = 0; i < 2000; ++i) text += "<!ELEMENT " + stem + std::to_string(i) + " EMPTY>";
    text += "]><r>";
    for (int i = 0; i < 1500; ++i) {
        text += "<p>";
        for (int j = 0; j < 100; ++j) text += "<" + stem + "1999/>";
        text += "</p>";
    }
    text += "<undeclared/></r>";
    ScopedLimits limits({std::chrono::milliseconds(1000), 0});
    Document doc = Document::create();
    doc.setAsync(false);
    doc.setResolveExternals(false);   // validated once parsed
    EXPECT_FALSE(doc.loadXML(text));  // stopped before it comes to the invalid child
    EXPECT_EQ(doc.parseError().reason, "The document could not be validated: the load timed out (its limit is 1 s)");
}

// The attributes a0="v0" ... of a start tag, from `from` up to `to`.
std::string numbered(int from, int to, const std::string& prefix = "") {
    std::string text;
    for (int i = from; i < to; ++i) text += " " + prefix + "a" + std::to_string(i) + "=\"v" + std::to_string(i) + "\"";
    return text;
}

TEST(ManyAttributes, AStartTagOfThousandsOfAttributesLoadsAsWrittenAndKeepsItsChecks) {
    struct Row {
        const char* name;
        std::string text;
        std::string xml;     // what the document then writes, when it loads
        std::string reason;  // why it does not
        bool preserve = false;
    };
    const std::string many = numbered(0, 1000);
    const Row rows[] = {
        {"empty", "<r" + many + "/>", "<r" + many + "/>\n", ""},
        {"with content and blanks", "<r" + many + "\n >\n<c/>t</r>", "<r" + many + ">\n<c/>t</r>\n", "", true},
        {"declared at the end", "<p:r" + numbered(0, 500, "p:") + " xmlns:p='urn:p'/>",
         "<p:r xmlns:p=\"urn:p\"" + numbered(0, 500, "p:") + "/>\n", ""},
        {"space kept late", "<r" + many + " xml:space='preserve'> <c/> </r>",
         "<r xml:space=\"preserve\"" + many + "> <c/> </r>\n", ""},
        {"twice", "<r" + many + " a5='again'/>", "", "Attribute a5 redefined"},
        {"twice in one namespace", "<r xmlns:p='u' xmlns:q='u'" + numbered(0, 300) + " p:x='1' q:x='2'/>", "",
         "Namespaced Attribute x in 'u' redefined"},
        {"a default written late",
         "<!DOCTYPE r [<!ATTLIST r d CDATA 'taken' e CDATA 'kept'>]><r" + numbered(0, 300) + " d='own'/>",
         "<!DOCTYPE r [\n<!ATTLIST r d CDATA \"taken\">\n<!ATTLIST r e CDATA \"kept\">\n]>\n<r" + numbered(0, 300) +
             " d=\"own\" e=\"kept\"/>\n",
         ""},
        {"markup that is no tag",
         "<!DOCTYPE r [<!ENTITY x '<r" + numbered(0, 200) + "/>'>]><!--<r" + numbered(0, 200) + "/>--><r" + many +
             "><![CDATA[<r" + numbered(0, 200) + ">]]></r>",
         "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Document doc = Document::create();
        doc.setAsync(false);
        doc.setValidateOnParse(false);
        doc.setPreserveWhiteSpace(row.preserve);
        EXPECT_EQ(doc.loadXML(row.text), row.reason.empty()) << doc.parseError().reason;
        EXPECT_EQ(doc.parseError().reason, row.reason);
        if (!row.xml.empty()) {
            EXPECT_EQ(doc.xml(), row.xml);
        }
    }
    // Validated as written: declarations, an ID and a required attribute among the continuations.
    std::string declarations = "<!ELEMENT r EMPTY><!ATTLIST r id ID #REQUIRED";
    for (int i = 0; i < 300; ++i) declarations += " a" + std::to_string(i) + " CDATA #IMPLIED";
    Document valid = Document::create();
    valid.setAsync(false);
    EXPECT_TRUE(valid.loadXML("<!DOCTYPE r [" + declarations + ">]><r" + numbered(0, 300) + " id='x1'/>"))
        << valid.parseError().reason;
    EXPECT_EQ(valid.nodeFromID("x1"), valid.documentElement());
    EXPECT_FALSE(valid.loadXML("<!DOCTYPE r [" + declarations + ">]><r" + numbered(0, 300) + "/>"));
    EXPECT_EQ(valid.parseError().reason, "Element r does not carry attribute id");
    EXPECT_FALSE(valid.loadXML("<!DOCTYPE r [" + declarations + ">]><r" + numbered(0, 300) + " id='x1' z='1'/>"));
    EXPECT_EQ(valid.parseError().reason, "No declaration for attribute z of element r");
    // A large document whose markup falls across the pieces the input is read in, written as
    // the service writes it, reads back the same from text and from a file.
    std::string large = "<r>";
    for (int i = 0; i < 3000; ++i) {
        const std::string n = std::to_string(i);
        large += "<e a=\"x&gt;" + n + "\" b=\"y\">t" + n + "</e><!--c->" + n + "-->" + "<?p d>" + n + "?>";
        large += "<![CDATA[<e a='1'>]]" + n + "]]><f/>";
        if (i % 1000 == 999) large += "<g" + numbered(0, 400) + "/>";
        if (i % 40 == 7) large += "<h" + numbered(0, 150) + "/>";  // within a piece, or across two
    }
    large += "</r>";
    const std::string& written = large;
    Document big = Document::create();
    big.setAsync(false);
    EXPECT_TRUE(big.loadXML(large)) << big.parseError().reason;
    EXPECT_EQ(big.xml(), written + "\n");
    const std::string bigPath = ::testing::TempDir() + "xmlservice_" + std::to_string(::getpid()) + "_big.xml";
    std::ofstream(bigPath, std::ios::binary) << large;
    EXPECT_TRUE(big.load(bigPath)) << big.parseError().reason;
    EXPECT_EQ(big.xml(), written + "\n");
    std::remove(bigPath.c_str());
    // The lines of what follows such a tag are counted as written.
    Document doc = Document::create();
    doc.setAsync(false);
    EXPECT_FALSE(doc.loadXML("<r\n" + many + "\n>\n<c>\n</r>"));
    EXPECT_EQ(doc.parseError().line, 5);
    EXPECT_EQ(doc.parseError().srcText, "</r>");
    // And from a file in an encoding of one byte a character.
    const std::string path = ::testing::TempDir() + "xmlservice_" + std::to_string(::getpid()) + "_latin.xml";
    std::ofstream(path, std::ios::binary) << "<?xml version='1.0' encoding='ISO-8859-1'?><r" << many << " b='\xE9'/>";
    ASSERT_TRUE(doc.load(path)) << doc.parseError().reason;
    EXPECT_EQ(doc.documentElement().attributes().length(), 1001);
    EXPECT_EQ(doc.documentElement().getAttribute("b"), "\xC3\xA9");
    std::remove(path.c_str());
}

TEST(Reasons, SayWhatIsWrongInTheUsersWords) {
    const std::string words = fileUrlFromPath(testing::fixture("words.ent"));
    struct Row {
        std::string text;
        std::string reason;
    };
    const char* nul =
        "The document starts with NUL bytes, which no XML text holds: it is not an XML document, or it is damaged.";
    const Row rows[] = {
        {std::string("\0\0\0\0<r/>", 8), nul},
        {std::string("\0\0\0<?xml version='1.0'?><r/>", 27), nul},
        {std::string("\0<r/>", 5), nul},
        {"<!DOCTYPE r [ words ]><r/>", "The DTD holds text that is not a markup declaration."},
        {"<" + std::string(60000, 'n') + "/>", "A name is longer than the limit of 50000 characters."},
        {"<!DOCTYPE r [<!ENTITY % p SYSTEM '" + words + "'> %p;]><r/>",
         "An external parameter entity of the DTD holds text that is not a markup declaration."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        Document doc = Document::create();
        doc.setAsync(false);
        EXPECT_FALSE(doc.loadXML(row.text));
        EXPECT_EQ(doc.parseError().reason, row.reason);
    }
    // A file that merely starts with a zero byte of its encoding is read; one of NUL bytes is not.
    const std::string path = ::testing::TempDir() + "/utf16.xml";
    Document doc = Document::create();
    doc.setAsync(false);
    std::string utf16;
    for (char c : std::string("<?xml version='1.0'?><r/>")) utf16 += {'\0', c};
    for (const auto& [bytes, loads] : {std::pair{utf16, true}, std::pair{std::string("\0\0\0\0\0\0<r/>", 10), false}}) {
        std::ofstream(path, std::ios::binary) << bytes;
        EXPECT_EQ(doc.load(path), loads) << doc.parseError().reason;
        if (!loads) {
            EXPECT_EQ(doc.parseError().reason, nul);
        }
    }
    std::remove(path.c_str());
}

}  // namespace
}  // namespace xmlservice
