// Limits that keep a load's memory in proportion to its input, and the reasons given for
// inputs the parser refuses.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "xmlservice/document.h"
#include "xmlservice/tests/support.h"
#include "xmlservice/url.h"

namespace xmlservice {
namespace {

// The element types of the documents below, so that they are valid.
constexpr const char* kTypes = "<!ELEMENT r ANY><!ELEMENT a ANY><!ELEMENT b ANY><!ATTLIST a v CDATA #IMPLIED>";

// A document whose references to one entity of entityBytes stand for refs times that text;
// padding makes the document itself larger.
std::string expanding(std::size_t entityBytes, int refs, std::size_t padding = 0, bool inAttributes = false) {
    std::string text = "<!DOCTYPE r [" + std::string(kTypes) + "<!ENTITY big '" + std::string(entityBytes, 'x') + "'>]><r>";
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
                      std::string::npos) << doc.parseError().reason;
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

TEST(Reasons, SayWhatIsWrongInTheUsersWords) {
    const std::string words = fileUrlFromPath(testing::fixture("words.ent"));
    struct Row {
        std::string text;
        std::string reason;
    };
    const char* nul = "The document starts with NUL bytes, which no XML text holds: it is not an XML document, or it is damaged.";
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
    for (const auto& [bytes, loads] : {std::pair{utf16, true},
                                       std::pair{std::string("\0\0\0\0\0\0<r/>", 10), false}}) {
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
