// URL resolution: the examples of RFC 3986 section 5.4, the file-path bases and fragments.

#include <gtest/gtest.h>

#include <filesystem>

#include "arcweave/errors.h"
#include "arcweave/solve_url.h"

namespace arcweave {
namespace {

// One table row: resolving relative against base must give expected. The members are plain
// pointers to string literals, so the tables own nothing.
struct Case {
    const char* base;
    const char* relative;
    // Null in the rows of the failure test, which expects an exception and does not read this
    // member.
    const char* expected;
};

// The path is /b/c/d;p and the query is q. A reference such as "g" replaces the last segment "d;p"
// and drops the query, while "?y" keeps that segment and replaces only the query.
constexpr const char* kRfcBase = "http://a/b/c/d;p?q";

// RFC 3986 5.4.1 (normal) and 5.4.2 (abnormal), all 42.
const Case kRfcExamples[] = {
    {kRfcBase, "g:h", "g:h"},
    {kRfcBase, "g", "http://a/b/c/g"},
    {kRfcBase, "./g", "http://a/b/c/g"},
    {kRfcBase, "g/", "http://a/b/c/g/"},
    {kRfcBase, "/g", "http://a/g"},
    {kRfcBase, "//g", "http://g"},
    {kRfcBase, "?y", "http://a/b/c/d;p?y"},
    {kRfcBase, "g?y", "http://a/b/c/g?y"},
    {kRfcBase, "#s", "http://a/b/c/d;p?q#s"},
    {kRfcBase, "g#s", "http://a/b/c/g#s"},
    {kRfcBase, "g?y#s", "http://a/b/c/g?y#s"},
    {kRfcBase, ";x", "http://a/b/c/;x"},
    {kRfcBase, "g;x", "http://a/b/c/g;x"},
    {kRfcBase, "g;x?y#s", "http://a/b/c/g;x?y#s"},
    {kRfcBase, "", "http://a/b/c/d;p?q"},
    {kRfcBase, ".", "http://a/b/c/"},
    {kRfcBase, "./", "http://a/b/c/"},
    {kRfcBase, "..", "http://a/b/"},
    {kRfcBase, "../", "http://a/b/"},
    {kRfcBase, "../g", "http://a/b/g"},
    {kRfcBase, "../..", "http://a/"},
    {kRfcBase, "../../", "http://a/"},
    {kRfcBase, "../../g", "http://a/g"},
    {kRfcBase, "../../../g", "http://a/g"},
    {kRfcBase, "../../../../g", "http://a/g"},
    {kRfcBase, "/./g", "http://a/g"},
    {kRfcBase, "/../g", "http://a/g"},
    {kRfcBase, "g.", "http://a/b/c/g."},
    {kRfcBase, ".g", "http://a/b/c/.g"},
    {kRfcBase, "g..", "http://a/b/c/g.."},
    {kRfcBase, "..g", "http://a/b/c/..g"},
    {kRfcBase, "./../g", "http://a/b/g"},
    {kRfcBase, "./g/.", "http://a/b/c/g/"},
    {kRfcBase, "g/./h", "http://a/b/c/g/h"},
    {kRfcBase, "g/../h", "http://a/b/c/h"},
    {kRfcBase, "g;x=1/./y", "http://a/b/c/g;x=1/y"},
    {kRfcBase, "g;x=1/../y", "http://a/b/c/y"},
    {kRfcBase, "g?y/./x", "http://a/b/c/g?y/./x"},
    {kRfcBase, "g?y/../x", "http://a/b/c/g?y/../x"},
    {kRfcBase, "g#s/./x", "http://a/b/c/g#s/./x"},
    {kRfcBase, "g#s/../x", "http://a/b/c/g#s/../x"},
    {kRfcBase, "http:g", "http:g"},
};

// Bases that are paths or file: URLs, and fragments that must arrive as written.
const Case kOurCases[] = {
    {"/data/book/main.xml", "chapter.xml", "/data/book/chapter.xml"},
    {"/data/book/main.xml", "../shared/defs.xml#term", "/data/shared/defs.xml#term"},
    {"/data/book/main.xml", "", "/data/book/main.xml"},
    {"/data/book/main.xml", "#xpointer(//p[.='^)'])", "/data/book/main.xml#xpointer(//p[.='^)'])"},
    {"/data/book/main.xml", "other.xml#xpointer(id('a b')/*[1])", "/data/book/other.xml#xpointer(id('a b')/*[1])"},
    {"/data/book/main.xml", "two#a#b", "/data/book/two#a#b"},
    {"/data/book/main.xml", "my%20notes.xml", "/data/book/my notes.xml"},
    {"/data/book/main.xml", "my notes.xml", "/data/book/my notes.xml"},
    {"/data/my book/main.xml", "ch1.xml", "/data/my book/ch1.xml"},
    {"/data/book/main.xml", "/etc/other.xml", "/etc/other.xml"},
    {"/data/book/main.xml", "file:///srv/x.xml#n", "/srv/x.xml#n"},
    {"/data/book/main.xml", "http://example.com/a/b.xml", "http://example.com/a/b.xml"},
    {"file:///data/book/main.xml", "ch1.xml#intro/2", "file:///data/book/ch1.xml#intro/2"},
    {"http://a/b/c.xml#old", "", "http://a/b/c.xml"},
    {"http://a/b/c.xml", "d.xml#x y", "http://a/b/d.xml#x y"},
    {"http://a/b/c.xml", "#", "http://a/b/c.xml#"},
    {"http://a/b/c.xml", "list[1].xml", "http://a/b/list%5B1%5D.xml"},
    {"http://a/b/c.xml", "//127.0.0.1:8080/x.xml", "http://127.0.0.1:8080/x.xml"},
    {"http://a/b/c.xml", "50%.xml", "http://a/b/50%25.xml"},
    {"http://a/b/c.xml", "caf\xC3\xA9.xml", "http://a/b/caf%C3%A9.xml"},
    {"", "doc.xml#a", "doc.xml#a"},
};

TEST(SolveURL, GivesTheResultsOfRfc3986Examples) {
    // Stops the test at once if a row was added or lost, whereas the EXPECT in the loop lets the
    // remaining rows run after a mismatch.
    ASSERT_EQ(std::size(kRfcExamples), 42u);
    for (const Case& row : kRfcExamples) {
        // The base is the same in each row, so the reference alone tells which row failed.
        SCOPED_TRACE(row.relative);
        EXPECT_EQ(SolveURL(row.base, row.relative), row.expected);
    }
}

TEST(SolveURL, ResolvesPathsAndKeepsFragmentsVerbatim) {
    for (const Case& row : kOurCases) {
        // Bases vary in this table, so the trace names both inputs.
        SCOPED_TRACE(std::string(row.base) + " + " + row.relative);
        EXPECT_EQ(SolveURL(row.base, row.relative), row.expected);
    }
}

TEST(SolveURL, ResolvesRelativePathBasesFromTheWorkingDirectory) {
    // Computed at run time so that the test passes from whatever directory it is started in. With
    // /w as working directory it is "/w/docs/b.xml#x".
    const std::string expected = (std::filesystem::current_path() / "docs/b.xml").string() + "#x";
    EXPECT_EQ(SolveURL("docs/a.xml", "b.xml#x"), expected);
    // Here the base stays relative, unlike in the line above: with no path in the reference there
    // is nothing to resolve against the working directory.
    EXPECT_EQ(SolveURL("docs/a.xml", "#x"), "docs/a.xml#x");  // an empty reference is the base itself
}

TEST(SolveURL, FailsWithError11OnTextThatIsNoUrl) {
    // Both hosts open a bracket that is not closed, once in the reference and once in the base, so
    // a failure to parse either input is covered.
    const Case bad[] = {
        {"http://a/b", "http://[::1/x", nullptr},
        {"http://[bad/b", "c.xml", nullptr},
    };
    for (const Case& row : bad) {
        SCOPED_TRACE(row.relative);
        try {
            SolveURL(row.base, row.relative);
            // Reached only when SolveURL returned normally. It records the failure and lets the
            // loop go on to the next row.
            ADD_FAILURE() << "no error";
        } catch (const component::Error& error) {
            EXPECT_EQ(error.number, kErrSolveURL);
            EXPECT_EQ(error.source, kSourceSolveURL);
            EXPECT_EQ(error.description, std::string("Error solving URL from ") + row.base + " to " + row.relative);
        }
    }
}

}  // namespace
}  // namespace arcweave
