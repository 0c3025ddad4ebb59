// Pictures, page and section breaks, paragraph borders and bookmarks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "docforge/tests/helpers.h"
#include "platform/wordproc/testkit/docx_writer.h"

namespace docforge::testing {
namespace {

using namespace wordproc;

// The picture is one character in the document text, and the expected string shows GRAFIX standing
// in its place. The styled paragraph is closed by its own tag without a line break element, while
// the unstyled one has no tag and ends in <br/>. The \r between them is the paragraph mark, which
// stays.
TEST(Pictures, GraphicBecomesPlaceholderTaggedWithItsParagraph) {
    DocumentBuilder b;
    b.defineStyle({.name = "Caption"});
    b.paragraph("Caption").picture().text("Fig");
    b.paragraph().text("a").picture().text("b");
    Converted c = convertBuilt(b);
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(c.body(), "<Caption>GRAFIXFig</Caption>\raGRAFIXb<br/>");
}

TEST(Breaks, PageBreakGetsItsOwnParagraph) {
    DocumentBuilder b;
    b.defineStyle({.name = "Quote"});
    // The break sits in the middle of a styled paragraph, so the paragraph has to be split at the
    // break and not only at its edge.
    b.paragraph("Quote").text("one").pageBreak().text("two");
    b.paragraph().text("three");
    Converted c = convertBuilt(b);
    ASSERT_TRUE(c.ok);
    // The checks look for pieces of the body instead of the whole string, so they leave open how
    // the style tags fall around the two halves.
    const std::string body = c.body();
    EXPECT_NE(body.find("one<PAGEBREAK/>"), std::string::npos) << body;
    EXPECT_NE(body.find("<PAGEBREAK/><br/>\r"), std::string::npos) << body;  // a paragraph mark follows the break
    EXPECT_NE(body.find("two"), std::string::npos) << body;
    EXPECT_NE(body.find("three<br/>"), std::string::npos) << body;
}

TEST(Breaks, DocumentsWithoutBreaksAreUnchangedByTheirPasses) {
    DocumentBuilder b;
    // With no page or section break present, the searches for them must come up empty and leave
    // the text alone.
    b.paragraph().text("just text");
    Converted c = convertBuilt(b);
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(c.body(), "just text<br/>");
}

TEST(Breaks, SectionBreakAfterTextEndsItsParagraph) {
    DocumentBuilder b;
    b.paragraph().text("first");
    b.sectionBreak();
    b.paragraph().text("second");
    Converted c = convertBuilt(b);
    ASSERT_TRUE(c.ok);
    const std::string body = c.body();
    EXPECT_NE(body.find("first"), std::string::npos) << body;
    // A section break ends up as the same PAGEBREAK element as a page break, directly before the
    // text of the next section.
    EXPECT_NE(body.find("<PAGEBREAK/>second<br/>"), std::string::npos) << body;  // the break as an element
}

TEST(Borders, ParagraphBordersAreRemovedAndDefaultsSet) {
    ParaSpec boxed;
    // One spec is copied to all five sides. Its distance of 10 and its shadow differ from the 4
    // and false expected below, so those checks cannot pass on the values set here.
    boxed.top = boxed.bottom = boxed.left = boxed.right = boxed.between = BorderSpec{.distance = 10, .shadow = true};
    DocumentBuilder b;
    b.paragraph("Normal", boxed).text("boxed");
    b.paragraph().text("plain");
    Converted c = convertBuilt(b);
    ASSERT_TRUE(c.ok);
    Borders borders = c.doc.Content().ParagraphFormat().Borders();
    // The range covers the boxed and the plain paragraph together. The horizontal border is the
    // line between paragraphs, the counterpart of the between side above.
    for (long which : {wdBorderTop, wdBorderLeft, wdBorderBottom, wdBorderRight, wdBorderHorizontal})
        EXPECT_EQ(borders.Item(which).LineStyle(), wdLineStyleNone) << which;
    EXPECT_FALSE(borders.Enable());
    EXPECT_FALSE(borders.Shadow());
    EXPECT_EQ(borders.DistanceFromLeft(), 4);
    // These defaults belong to the application and not to the document, so they are read from the
    // converted document's application.
    Options options = c.app.Options();
    EXPECT_EQ(options.DefaultBorderLineStyle(), wdLineStyleSingle);
    EXPECT_EQ(options.DefaultBorderLineWidth(), wdLineWidth150pt);
    EXPECT_EQ(options.DefaultBorderColor(), 0);
}

// A bookmark over a paragraph the style pass rewrites keeps its text.
TEST(Bookmarks, BookmarkOverARestyledParagraphKeepsItsText) {
    DocumentBuilder b;
    b.defineStyle({.name = "Title"});
    // The bookmark opens inside the paragraph but closes after endParagraph, so it reaches over
    // the paragraph mark. The expected text still closes poi before Title, which keeps the
    // elements nested.
    b.paragraph("Title").bookmarkStart("poi").text("Sample Word Document").endParagraph().bookmarkEnd("poi");
    b.paragraph().text("next");
    Converted c = convertBuilt(b);
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(c.body(), "<Title><poi>Sample Word Document</poi></Title>\rnext<br/>");
}

// Notes at their reference, escaped and tagged like body text; links with their target.
TEST(NotesAndLinks, NotesStandAtTheirReferenceAndLinksKeepTheirTarget) {
    DocumentBuilder b;
    b.defineStyle({.name = "Body Text"});
    b.paragraph("Body Text").text("Claim").beginNote().text("a < b, ").text("bold", {.bold = true}).endNote();
    // The text after endNote continues the same paragraph, because no new paragraph was begun. The
    // target holds an ampersand and single quotes, and the attribute is itself single-quoted, so
    // b='2' has to come out as b=&apos;2&apos; or the attribute would end early.
    b.text(" and ").beginHyperlink("http://x.org/?a=1&b='2'").text("link").endHyperlink().text(".");
    // Passing true makes an endnote, as the ENDNOTE element below shows; the call without an
    // argument gives a FOOTNOTE.
    b.paragraph().text("End").beginNote(true).text("final").endNote();
    Converted c = convertBuilt(b);
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(c.body(),
              "<Body-Text>Claim<FOOTNOTE>a &lt; b, <b>bold</b></FOOTNOTE> and "
              "<A HREF='http://x.org/?a=1&amp;b=&apos;2&apos;'>link</A>.</Body-Text>\r"
              "End<ENDNOTE>final</ENDNOTE><br/>");
}

// An empty bookmark beside a tagged run, in a paragraph or a cell, is an empty element at
// its place and never stands inside another tag.
TEST(Bookmarks, AnEmptyBookmarkIsAnEmptyElementAtItsPlace) {
    DocumentBuilder b;
    b.defineStyle({.name = "Title"});
    b.paragraph().text("x ").text("bold", {.bold = true}).bookmarkStart("1").bookmarkEnd("1").text(" after");
    b.paragraph("Title").bookmarkStart("top").bookmarkEnd("top").text("Head");
    b.beginTable().beginRow().beginCell().text("c", {.bold = true}).bookmarkStart("cell").bookmarkEnd("cell");
    b.endCell().cell("d").endRow().endTable();
    Converted c = convertBuilt(b);
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(c.body(),
              "x <b>bold</b><_1/> after<br/>\r<top/><Title>Head</Title>\r"
              "<TABLE  NAME = \"cell\" >\r\t<TR>\r"
              "\t\t <TD BGCOLOR='White'> <FONT COLOR='White'><b>c</b><cell/></FONT></TD>\r"
              "\t\t <TD BGCOLOR='White'> <FONT COLOR='White'>d</FONT></TD>\r\t</TR>\r</TABLE>\r<br/>");
}

// A link whose runs change style keeps its target on every piece the nesting makes of it.
TEST(NotesAndLinks, ALinkSplitAtAStyleBoundaryKeepsItsTarget) {
    DocumentBuilder b;
    b.defineStyle({.name = "Entry", .type = wdStyleTypeCharacter});
    b.paragraph().beginHyperlink("#_Toc1").text("Article 1", {.style = "Entry"}).text("\t92").endHyperlink();
    Converted c = convertBuilt(b);
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(c.body(), "<Entry><A HREF='#_Toc1'>Article 1</A></Entry>\t<A HREF='#_Toc1'>92</A><br/>");
}

// A text box stands at its anchor in TEXTBOX, formatted like body text; a package that holds
// it twice (a drawing and its older form) gives it once.
TEST(NotesAndLinks, ATextBoxStandsAtItsAnchorOnce) {
    DocumentBuilder b;
    b.paragraph().text("Before ").beginTextBox().text("Boxed ").text("bold", {.bold = true});
    b.text("\vsecond & more").endTextBox().text(" after");
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("docforge-textbox-" + std::to_string(::getpid()) + ".docx"))
                                 .string();
    {
        Application app = Application::create();
        testkit::writeDocx(b.build(app, "built.docx"), path);
    }
    Application app = Application::create();
    Document doc = app.Documents().Open(path);
    std::filesystem::remove(path);
    auto convert = newConvert();
    ASSERT_EQ(convert->AssignDocument(app, doc.ActiveWindow().Caption()), component::VTrue);
    ASSERT_EQ(convert->ConvertToXML(), component::VTrue);
    EXPECT_EQ(doc.Content().Text(), std::string(kHead) +
                                        "Before <TEXTBOX>Boxed <b>bold</b><LINEBREAK/>second &amp; more</TEXTBOX> "
                                        "after<br/>" +
                                        kTail);
}

TEST(Bookmarks, BookmarkedTextStandsInAnElementNamedAfterIt) {
    DocumentBuilder b;
    b.paragraph().text("Say ").bookmarkStart("Intro").text("Hello").bookmarkEnd("Intro").text(" now");
    // Inner lies wholly within Outer, and the text added on the next line still belongs to this
    // paragraph. The elements must therefore nest, with " c" after Inner has closed but before
    // Outer does.
    b.paragraph().bookmarkStart("Outer").text("a ").bookmarkStart("Inner").text("b").bookmarkEnd("Inner");
    b.text(" c").bookmarkEnd("Outer");
    Converted c = convertBuilt(b);
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(c.body(), "Say <Intro>Hello</Intro> now<br/>\r<Outer>a <Inner>b</Inner> c</Outer><br/>");
}

// Bookmarks that overlap, share an end, cross paragraphs, stand empty in a bold run or cover
// a cell's text, many of them side by side: each keeps its own text.
TEST(Bookmarks, OverlappingAndCrossParagraphBookmarksKeepTheirText) {
    DocumentBuilder b;
    b.paragraph().bookmarkStart("A").text("one ").bookmarkStart("B").text("two", {.bold = true});
    b.bookmarkEnd("A").text(" three").bookmarkEnd("B");
    b.paragraph().text("x").bookmarkStart("C").text("y").text("bo").bookmarkStart("E").bookmarkEnd("E");
    b.text("ld", {.bold = true});
    b.paragraph().text("z").bookmarkEnd("C").bookmarkStart("D").bookmarkEnd("D").text("w");
    b.beginTable().beginRow().beginCell().bookmarkStart("F").text("cell").bookmarkEnd("F").endCell();
    b.endRow().endTable();
    for (int i = 0; i < 40; ++i)
        b.paragraph().bookmarkStart("G" + std::to_string(i)).text("g").bookmarkEnd("G" + std::to_string(i));
    Converted c = convertBuilt(b);
    ASSERT_TRUE(c.ok);
    std::string many;
    for (int i = 0; i < 40; ++i) many += "<G" + std::to_string(i) + ">g</G" + std::to_string(i) + "><br/>\r";
    EXPECT_EQ(c.body(),
              "<A>one <b><B>two</B></b></A> <B>three</B><br/>\r"
              "x<C>ybo<E/><b>ld</b>\rz</C><D/>w<br/>\r"
              "<TABLE  NAME = \"F\" >\r\t<TR>\r"
              "\t\t <TD BGCOLOR='White'> <FONT COLOR='White'><F>cell</F></FONT></TD>\r\t</TR>\r</TABLE>\r" +
                  many.substr(0, many.size() - 1));
}

// Bookmarks whose ends stand in paragraphs and rows that are wholly tracked deletions keep
// the text that is left between their ends.
TEST(Bookmarks, BookmarksAcrossDeletedParagraphsAndRowsKeepTheTextLeft) {
    const std::string del = "<w:del w:id=\"1\" w:author=\"a\"/>";
    const std::string deletedMark = "<w:pPr><w:rPr>" + del + "</w:rPr></w:pPr>";
    const std::string body =
        "<w:p><w:r><w:t>kept</w:t></w:r><w:bookmarkStart w:id=\"1\" w:name=\"A\"/><w:r><w:t> more</w:t></w:r></w:p>"
        "<w:p>" +
        deletedMark +
        "<w:del w:id=\"2\" w:author=\"a\"><w:r><w:delText>gone</w:delText></w:r></w:del>"
        "<w:bookmarkStart w:id=\"9\" w:name=\"Mark\"/><w:bookmarkEnd w:id=\"1\"/></w:p>"
        "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>next</w:t></w:r><w:bookmarkEnd w:id=\"9\"/></w:p>"
        "<w:tbl><w:tr><w:trPr>" +
        del + "</w:trPr><w:tc><w:p>" + deletedMark +
        "<w:bookmarkStart w:id=\"11\" w:name=\"InDel\"/></w:p></w:tc></w:tr>"
        "<w:tr><w:tc><w:p><w:r><w:t>row</w:t></w:r><w:bookmarkEnd w:id=\"11\"/></w:p></w:tc></w:tr></w:tbl>"
        "<w:p><w:r><w:t>end</w:t></w:r></w:p>";
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("docforge-deleted-" + std::to_string(::getpid()) + ".docx"))
                                 .string();
    {
        Application app = Application::create();
        DocumentBuilder b;
        b.paragraph().text("x");
        std::vector<testkit::Part> parts = testkit::docxParts(b.build(app, "built.docx"));
        for (auto& [name, bytes] : parts)
            if (name == "word/document.xml")
                bytes =
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document xmlns:w="
                    "\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
                    body + "</w:body></w:document>";
        testkit::writeZip(path, parts);
    }
    Application app = Application::create();
    Document doc = app.Documents().Open(path);
    std::filesystem::remove(path);
    auto convert = newConvert();
    ASSERT_EQ(convert->AssignDocument(app, doc.ActiveWindow().Caption()), component::VTrue);
    ASSERT_EQ(convert->ConvertToXML(), component::VTrue);
    EXPECT_EQ(doc.Content().Text(), std::string(kHead) +
                                        "kept<A> more<br/>\r</A><b><Mark>next</Mark></b>\r"
                                        "<TABLE  NAME = \"InDel\" >\r\t<TR>\r"
                                        "\t\t <TD BGCOLOR='White'> <FONT COLOR='White'><InDel>row</InDel></FONT></TD>\r"
                                        "\t</TR>\r</TABLE>\rend<br/>" +
                                        kTail);
}

}  // namespace
}  // namespace docforge::testing
