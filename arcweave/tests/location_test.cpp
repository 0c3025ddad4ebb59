// Location: splitting a URL at its fragment, the XPath expressions made from the fragment,
// and combining URLs; XlinkSimple's fresh ends.

#include <gtest/gtest.h>

#include "arcweave/errors.h"
#include "arcweave/location.h"

namespace arcweave {
namespace {

// Exercises Location by itself, without loading a document. It has two separate steps: CombineURLs
// fills sComplexURL from sBaseURL and sRelURL, and SplitURL derives sURLPart and collXPaths from
// sComplexURL. Combining does not split, so a caller who needs the parts must split afterwards,
// and again after each change of the URL. A table drives the splitting tests, and its rows also
// state what a failed split leaves behind. The last test checks the two ends a new XlinkSimple
// starts with.
struct SplitCase {
    const char* url;
    const char* urlPart;
    // In a row with an error, these are the expressions collected before the split failed.
    XPathList xpaths;
    const char* error = nullptr;  // description of the expected failure
};

const SplitCase kSplitCases[] = {
    {"doc.xml", "doc.xml", {}},
    {"doc.xml#", "doc.xml", {}},
    {"doc.xml#chapter", "doc.xml", {"id('chapter')"}},
    {"doc.xml#/1/3", "doc.xml", {"/*[1]/*[3]"}},
    {"doc.xml#intro/2/1", "doc.xml", {"id('intro')/*[2]/*[1]"}},
    {"doc.xml#a//1", "doc.xml", {"id('a')/*[]/*[1]"}},
    {"doc.xml#a/1/", "doc.xml", {"id('a')/*[1]"}},
    {"doc.xml#a/", "doc.xml", {"id('a')"}},
    {"doc.xml#/x/y", "doc.xml", {"/*[x]/*[y]"}},
    {"doc.xml#it's", "doc.xml", {"id('it's')"}},
    {"doc.xml#a#b", "doc.xml", {"id('a#b')"}},
    {"#XPointer(/a)", "", {"id('XPointer(')/*[a)]"}},
    {"doc.xml#xpointer(//para[2])", "doc.xml", {"//para[2]"}},
    {"doc.xml#xpointer(/a)xpointer(/b)", "doc.xml", {"/a", "/b"}},
    {"doc.xml#xpointer()", "doc.xml", {""}},
    {"doc.xml#xpointer(/a) ", "doc.xml", {"/a"}},
    {"doc.xml#xpointer(/a)  ", "doc.xml", {"/a"}},
    {"doc.xml#xpointer(id('x')/p[(1)])", "doc.xml", {"id('x')/p[(1)]"}},
    {"doc.xml#xpointer(//p[.='^)'])", "doc.xml", {"//p[.='^)']"}},
    {"doc.xml#xpointer(//p[.='^('])", "doc.xml", {"//p[.='^(']"}},
    {"doc.xml#xpointer(//p[.='^^'])", "doc.xml", {"//p[.='^^']"}},
    {"doc.xml#xpointer(a^^)", "doc.xml", {"a^^"}},
    {"doc.xml#xpointer(/a) xpointer(/b)", "doc.xml", {"/a"}, kTextUnrecognizedScheme},
    {"doc.xml#xpointer(/a))", "doc.xml", {"/a"}, kTextUnrecognizedScheme},
    {"doc.xml#xpointer(/a)xpointer(/b)x", "doc.xml", {"/a", "/b"}, kTextUnrecognizedScheme},
    {"doc.xml#xpointer(/a", "doc.xml", {}, kTextSyntaxError},
    {"doc.xml#xpointer(", "doc.xml", {}, kTextSyntaxError},
    {"doc.xml#xpointer(/a)xpointer(/b", "doc.xml", {"/a"}, kTextSyntaxError},
    {"doc.xml#xpointer(a^)", "doc.xml", {}, kTextSyntaxError},
};

TEST(LocationSplitURL, BuildsTheExpressionsOfEachFragmentForm) {
    for (const SplitCase& row : kSplitCases) {
        SCOPED_TRACE(row.url);
        Location location;
        location.sComplexURL = row.url;
        try {
            location.SplitURL();
            EXPECT_EQ(row.error, nullptr) << "no error";
        } catch (const component::Error& error) {
            ASSERT_NE(row.error, nullptr) << error.description;
            EXPECT_EQ(error.number, kErrLink);
            EXPECT_EQ(error.source, kSourceSolver);
            EXPECT_EQ(error.description, row.error);
        }
        // These checks run for failing rows too: the URL part is set even when the fragment is
        // faulty, and the list exists with what was read so far.
        EXPECT_EQ(location.sURLPart, row.urlPart);
        ASSERT_NE(location.collXPaths, nullptr);
        EXPECT_EQ(*location.collXPaths, row.xpaths);
    }
}

TEST(LocationSplitURL, RedoesBothStepsOnEachCall) {
    Location location;
    location.sComplexURL = "a.xml#one";
    location.SplitURL();
    const auto first = location.collXPaths;
    location.sComplexURL = "b.xml";
    EXPECT_EQ(location.sURLPart, "a.xml");  // not updated until split again
    location.SplitURL();
    EXPECT_EQ(location.sURLPart, "b.xml");
    EXPECT_EQ(location.fragment(), "");
    EXPECT_TRUE(location.collXPaths->empty());
    // A split makes a new list instead of refilling the old one, so a holder of the earlier
    // pointer still sees the earlier expressions.
    EXPECT_NE(location.collXPaths, first);
    EXPECT_EQ(*first, XPathList{"id('one')"});
}

TEST(LocationCombineURLs, StoresTheResolvedUrlAndSplitsNothing) {
    Location location;
    location.sBaseURL = "http://host/dir/base.xml";
    location.sRelURL = "other.xml#part";
    location.CombineURLs();
    EXPECT_EQ(location.sComplexURL, "http://host/dir/other.xml#part");
    EXPECT_EQ(location.sURLPart, "");
    EXPECT_EQ(location.collXPaths, nullptr);

    // An empty relative URL resolves to the base itself.
    location.sRelURL = "";
    location.CombineURLs();
    EXPECT_EQ(location.sComplexURL, "http://host/dir/base.xml");
}

TEST(LocationCombineURLs, FailsWithoutBaseAndChangesNothing) {
    Location location;
    // A value set beforehand shows whether the failing call overwrites it.
    location.sComplexURL = "kept.xml";
    location.sRelURL = "other.xml";
    try {
        location.CombineURLs();
        FAIL() << "no error";
    } catch (const component::Error& error) {
        EXPECT_EQ(error.number, kErrLink);
        EXPECT_EQ(error.source, kSourceLinkedDocument);
        EXPECT_EQ(error.description, kTextNoBaseURL);
    }
    EXPECT_EQ(location.sComplexURL, "kept.xml");
}

TEST(LocationCombineURLs, PassesError11OnAndKeepsTheUrl) {
    Location location;
    location.sComplexURL = "kept.xml";
    // The unclosed bracket makes the base unusable, so this error comes from resolving the URL and
    // not from the check for a missing base.
    location.sBaseURL = "http://[broken/";
    location.sRelURL = "x.xml";
    try {
        location.CombineURLs();
        FAIL() << "no error";
    } catch (const component::Error& error) {
        EXPECT_EQ(error.number, kErrSolveURL);
    }
    EXPECT_EQ(location.sComplexURL, "kept.xml");
}

TEST(XlinkSimple, StartsWithTwoDistinctEmptyEnds) {
    XlinkSimple link;
    ASSERT_NE(link.FromLocation, nullptr);
    ASSERT_NE(link.ToLocation, nullptr);
    // If both ends were one object, setting the start of a link would change its target as well.
    EXPECT_NE(link.FromLocation, link.ToLocation);
    EXPECT_TRUE(link.FromLocation->oXMLNode.isNull());
    EXPECT_EQ(link.ToLocation->collXPaths, nullptr);
    EXPECT_EQ(link.sShow, "");
}

}  // namespace
}  // namespace arcweave
