// Tables and colours: TABLE, TR and TD markup in place of every table.
#include <gtest/gtest.h>

#include <libxml/parser.h>

#include <functional>

#include "docforge/markup.h"
#include "docforge/tests/helpers.h"

namespace docforge::testing {
namespace {

using namespace wordproc;

// The text goes in as given, so callers pass it already escaped, such as "a &lt; b". Each cell
// ends in "\r" and thus forms a paragraph of its own in the converted story.
std::string td(const char* bg, const char* fg, const std::string& text) {
    return std::string("\t\t <TD BGCOLOR='") + bg + "'> <FONT COLOR='" + fg + "'>" + text + "</FONT></TD>\r";
}

TEST(Tables, RowsInOrderCellsLeftToRight) {
    DocumentBuilder b;
    b.paragraph().text("before");
    b.beginTable();
    b.beginRow()
        .cell("r1c1", {.background = wdAuto, .foreground = wdWhite})
        .cell("r1c2", {.background = wdRed})
        .endRow();
    b.beginRow()
        .cell("a < b", {.background = wdGray25, .foreground = wdBlack})
        .cell("r2c2", {.background = 17})
        .endRow();
    b.beginRow().cell("r3c1", {.background = wdBrightGreen}).cell("r3c2", {.foreground = wdDarkYellow}).endRow();
    b.endTable();
    b.paragraph().text("after");
    Converted c = convertBuilt(b);
    ASSERT_TRUE(c.ok);
    const std::string table = std::string("<TABLE  NAME = \"\" >\r") + "\t<TR>\r" + td("White", "White", "r1c1") +
                              td("Red", "White", "r1c2") + "\t</TR>\r" + "\t<TR>\r" +
                              td("A8A8A8", "Black", "a &lt; b") + td("", "White", "r2c2") + "\t</TR>\r" + "\t<TR>\r" +
                              td("32CD32", "White", "r3c1") + td("White", "B87333", "r3c2") + "\t</TR>\r" +
                              "</TABLE>\r";
    EXPECT_EQ(c.doc.Tables().Count(), 0);
    EXPECT_NE(c.body().find("before<br/>\r" + table), std::string::npos) << c.body();
    EXPECT_NE(c.body().find("after"), std::string::npos);
}

// More rows than the 16-bit counters hold: the table stays as text, each cell a line of its
// own (and each row's end one more), and the rendering holds no control character and stays
// well formed.
TEST(Tables, ATableTooLongForTheCountersStaysAsText) {
    DocumentBuilder b;
    b.paragraph().text("before");
    b.beginTable();
    for (int r = 1; r <= 32768; ++r) b.beginRow().cell(r == 2 ? "a & b" : "r" + std::to_string(r)).endRow();
    b.endTable();
    b.paragraph().text("after");
    Converted c = convertBuilt(b);
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(c.doc.Tables().Count(), 1);
    const std::string out = renderingText(c.text);
    EXPECT_EQ(out.find("<TABLE"), std::string::npos);
    EXPECT_NE(out.find("before<br/>\nr1\n\na &amp; b\n\nr3\n\n"), std::string::npos);
    EXPECT_NE(out.find("\nr32768\n\nafter<br/></WordDoc>\n"), std::string::npos);
    for (char ch : out) EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 && ch != '\n' && ch != '\t') << int(ch);
    xmlDocPtr parsed = xmlReadMemory(out.data(), static_cast<int>(out.size()), "out.xml", nullptr, XML_PARSE_NONET);
    EXPECT_NE(parsed, nullptr);
    xmlFreeDoc(parsed);
}

// The bookmark opens before the first row and closes after it. Its name fills the NAME attribute,
// which stays empty for a table without a bookmark, as the other tests expect. The two spaces
// after TABLE are part of the exact output.
TEST(Tables, TableIsNamedAfterItsFirstBookmark) {
    DocumentBuilder b;
    b.paragraph().text("start");
    b.beginTable().bookmarkStart("Prices").beginRow().cell("x").endRow().bookmarkEnd("Prices").endTable();
    b.paragraph().text("end");
    Converted c = convertBuilt(b);
    ASSERT_TRUE(c.ok);
    EXPECT_NE(c.body().find("start<br/>\r<TABLE  NAME = \"Prices\" >\r\t<TR>\r"), std::string::npos) << c.body();
}

// A converted table leaves the Tables collection, so a walk by rising index could pass over the
// second one. Two tables are the fewest that would show this.
TEST(Tables, EveryTableIsConverted) {
    DocumentBuilder b;
    for (const char* text : {"one", "two"}) {
        b.paragraph().text("before");
        b.beginTable().beginRow().cell(text).endRow().endTable();
    }
    b.paragraph().text("end");
    Converted c = convertBuilt(b);
    ASSERT_TRUE(c.ok);
    for (const char* text : {"one", "two"})
        EXPECT_NE(c.body().find("before<br/>\r<TABLE  NAME = \"\" >\r\t<TR>\r" + td("White", "White", text) +
                                "\t</TR>\r</TABLE>\r"),
                  std::string::npos)
            << c.body();
    EXPECT_EQ(c.doc.Tables().Count(), 0);
}

// Passing the converter in keeps convertBuilt from creating a fresh one, while each pass still
// gets its own application and document. Anything the object remembers from the first document
// must not affect the second.
TEST(Tables, OneObjectConvertsTheTablesOfTwoDocuments) {
    auto convert = newConvert();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        DocumentBuilder b;
        b.paragraph().text("t");
        b.beginTable().beginRow().cell("x", {.background = wdBlue}).endRow().endTable();
        Converted c = convertBuilt(b, convert.get());
        ASSERT_TRUE(c.ok);
        EXPECT_NE(c.text.find(td("Blue", "White", "x")), std::string::npos);
    }
}

// Merged cells: one TD per cell, with its spans; a plain table after a merged one keeps the
// plain rendering.
TEST(Tables, MergedCellsAreWalkedCellByCell) {
    auto spanned = [](const char* bg, const std::string& spans, const std::string& text) {
        return std::string("\t\t <TD BGCOLOR='") + bg + "'" + spans + "> <FONT COLOR='White'>" + text +
               "</FONT></TD>\r";
    };
    struct Case {
        const char* name;
        std::function<void(DocumentBuilder&)> rows;
        std::string table;
    };
    const Case cases[] = {
        {"across",
         [](DocumentBuilder& b) {
             b.beginRow().cell("wide", {.background = wdRed, .gridSpan = 2}).endRow();
             b.beginRow().cell("a").cell("b").endRow();
         },
         "\t<TR>\r" + spanned("Red", " COLSPAN='2'", "wide") + "\t</TR>\r\t<TR>\r" + td("White", "White", "a") +
             td("White", "White", "b") + "\t</TR>\r"},
        {"down",
         [](DocumentBuilder& b) {
             b.beginRow().cell("tall").cell("a").endRow();
             b.beginRow().cell("", {.vMergeContinue = true}).cell("b").endRow();
             b.beginRow().cell("", {.vMergeContinue = true}).cell("c").endRow();
         },
         "\t<TR>\r" + spanned("White", " ROWSPAN='3'", "tall") + td("White", "White", "a") + "\t</TR>\r\t<TR>\r" +
             td("White", "White", "b") + "\t</TR>\r\t<TR>\r" + td("White", "White", "c") + "\t</TR>\r"},
        {"both",
         [](DocumentBuilder& b) {
             b.beginRow().cell("big", {.background = wdYellow, .gridSpan = 2}).cell("x").endRow();
             b.beginRow().cell("", {.gridSpan = 2, .vMergeContinue = true}).cell("y").endRow();
         },
         "\t<TR>\r" + spanned("Yellow", " COLSPAN='2' ROWSPAN='2'", "big") + td("White", "White", "x") +
             "\t</TR>\r\t<TR>\r" + td("White", "White", "y") + "\t</TR>\r"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        DocumentBuilder b;
        b.paragraph().text("start");
        b.beginTable();
        row.rows(b);
        b.endTable();
        b.paragraph().text("middle");
        b.beginTable().beginRow().cell("later").cell("on").endRow().endTable();
        b.paragraph().text("end");
        Converted c = convertBuilt(b);
        ASSERT_TRUE(c.ok);
        EXPECT_EQ(c.doc.Tables().Count(), 0);
        const std::string plain = "<TABLE  NAME = \"\" >\r\t<TR>\r" + td("White", "White", "later") +
                                  td("White", "White", "on") + "\t</TR>\r</TABLE>\r";
        EXPECT_EQ(c.body(),
                  "start<br/>\r<TABLE  NAME = \"\" >\r" + row.table + "</TABLE>\rmiddle<br/>\r" + plain + "end<br/>");
    }
}

// The declaration and the root element come first, also before a table that opens the document.
TEST(Tables, DocumentThatStartsWithATable) {
    DocumentBuilder b;
    b.beginTable().beginRow().cell("first").endRow().endTable();
    b.paragraph().text("after");
    Converted c = convertBuilt(b);
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(c.body(),
              "<TABLE  NAME = \"\" >\r\t<TR>\r" + td("White", "White", "first") + "\t</TR>\r</TABLE>\r" + "after<br/>");
}

}  // namespace
}  // namespace docforge::testing
