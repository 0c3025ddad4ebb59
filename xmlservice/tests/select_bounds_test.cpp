// Selections at their bounds: trees deeper than a load accepts, and the node-set limit.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "xmlservice/document.h"
#include "xmlservice/tests/support.h"

namespace xmlservice {
namespace {

using testing::chain;

TEST(DeepSelections, APathSelectsEveryNodeOfATreeDeeperThanALoadAccepts) {
    struct Row {
        const char* language;
        const char* expression;
        long extra;  // the nodes selected beside the chain's e elements
    };
    const Row rows[] = {
        {"XSLPattern", "//*", 1}, {"XSLPattern", "//e", 0}, {"XSLPattern", "/r//e", 0},
        {"XSLPattern", "//", 2},  {"XPath", "//*", 1},      {"XPath", "//e", 0},
        {"XPath", "r//e", 0},     {"XPath", "//node()", 2}, {"XPath", "//e | //r", 1},
    };
    for (long depth : {9999L, 10000L, 12000L}) {
        Node deepest;
        Document doc = chain(depth, &deepest);
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.language) + " " + row.expression + " at depth " + std::to_string(depth));
            doc.setProperty("SelectionLanguage", row.language);
            EXPECT_EQ(doc.selectNodes(row.expression).length(), depth + row.extra);
        }
        EXPECT_EQ(doc.documentElement().getElementsByTagName("e").length(), depth);
        EXPECT_EQ(doc.documentElement().getElementsByTagName("*").length(), depth);
        // From a node far down, and in a subtree taken out of the document.
        doc.setProperty("SelectionLanguage", "XPath");
        EXPECT_EQ(deepest.selectNodes("//e").length(), depth);
        Node top = doc.documentElement().firstChild();
        doc.documentElement().removeChild(top);
        EXPECT_EQ(top.selectNodes(".//e").length(), depth - 1);
        EXPECT_EQ(doc.selectNodes("//*").length(), 1);
    }
    // Made shallow again by an edit, and deep again.
    Node deepest;
    Document doc = chain(12000, &deepest);
    Node middle = doc.selectNodes("//e").item(5000);
    middle.parentNode().removeChild(middle);
    EXPECT_EQ(doc.selectNodes("//e").length(), 5000);
    doc.selectNodes("//e").item(4999).appendChild(middle);
    EXPECT_EQ(doc.selectNodes("//e").length(), 12000);
}

TEST(SelectionLimits, ASelectionOfMoreNodesThanTheNodeSetLimitFailsSayingSo) {
    Document doc = testing::parsed("<r><e/><e/><e/><e/><e/><f/></r>");
    ::setenv("DOMKIT_SELECTION_NODES", "4", 1);
    struct Row {
        const char* expression;
        std::string error;  // empty: selects
    };
    const Row rows[] = {
        {"//e", "The selection '//e' holds more nodes than the limit of 4 in one set"},
        {"//*", "The selection '//*' holds more nodes than the limit of 4 in one set"},
        {"//e[3]", ""},
        {"r/f", ""},
    };
    for (const char* language : {"XSLPattern", "XPath"}) {
        doc.setProperty("SelectionLanguage", language);
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(language) + " " + row.expression);
            std::string error;
            try {
                doc.selectNodes(row.expression);
            } catch (const Error& e) {
                error = e.description;
            }
            EXPECT_EQ(error, row.error);
        }
    }
    ::setenv("DOMKIT_SELECTION_NODES", "20000000", 1);  // past libxml2's own: that one holds
    EXPECT_EQ(doc.selectNodes("//e").length(), 5);
    ::unsetenv("DOMKIT_SELECTION_NODES");
}

}  // namespace
}  // namespace xmlservice
