// Paragraph styles and lists: which styles become elements, how neighbours merge,
// and empty paragraphs.
#include <gtest/gtest.h>

#include "docforge/tests/helpers.h"

namespace docforge::testing {
namespace {

using namespace wordproc;

// Neighbours in one style share an element, with a P tag in place of each inner paragraph mark.
// Styles whose name contains "List" or "Bullet" are the exception: each paragraph keeps its own
// element, so list items stay separate.
TEST(StyleRuns, ElementNamesAndMerging) {
    struct Case {
        const char* style;
        const char* body;  // three paragraphs A, B, C in the style
    };
    // Spaces turn into "-" and other unfit characters into "_", so the comma and space of "Note,
    // Boxed" give "_-". In "1st: Título" the leading digit adds a "_" in front, the colon becomes
    // "_", the space "-", and the accented letter stays.
    const Case cases[] = {
        {"Heading 1", "<Heading-1>A<P/>B<P/>C</Heading-1>"},
        {"Checklist", "<Checklist>A<P/>B<P/>C</Checklist>"},  // "List" is matched case-sensitively
        // Characters an XML name may not hold become "_"; a name that cannot start one gets "_".
        {"Note, Boxed", "<Note_-Boxed>A<P/>B<P/>C</Note_-Boxed>"},
        {"Normal (Web)", "<Normal-_Web_>A<P/>B<P/>C</Normal-_Web_>"},
        {"1st: Título", "<_1st_-Título>A<P/>B<P/>C</_1st_-Título>"},
        {"List Number", "<List-Number>A</List-Number>\r<List-Number>B</List-Number>\r<List-Number>C</List-Number>"},
        {"Bullet 2", "<Bullet-2>A</Bullet-2>\r<Bullet-2>B</Bullet-2>\r<Bullet-2>C</Bullet-2>"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.style);
        DocumentBuilder b;
        b.defineStyle({.name = row.style});
        for (const char* text : {"A", "B", "C"}) b.paragraph(row.style).text(text);
        Converted c = convertBuilt(b);
        // EXPECT rather than ASSERT lets the remaining rows run after one fails.
        EXPECT_TRUE(c.ok);
        EXPECT_EQ(c.body(), row.body);
    }
}

// Being defined is not enough for a style to show up in the output: "Heading 2" has no paragraph
// and leaves no trace. A styled paragraph ends with its closing tag instead of a line break tag.
// The style itself keeps its name in the document.
TEST(StyleRuns, OnlyStylesInUseOtherThanNormalBecomeElements) {
    DocumentBuilder b;
    b.defineStyle({.name = "Heading 2", .latent = true});  // a built-in style nothing uses
    b.defineStyle({.name = "Quote"});
    b.paragraph().text("plain");
    b.paragraph("Quote").text("said");
    b.paragraph().text("more");
    Converted c = convertBuilt(b);
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(c.body(), "plain<br/>\r<Quote>said</Quote>\rmore<br/>");
    EXPECT_EQ(c.doc.Styles().Item("Quote").NameLocal(), "Quote");
}

// HomeKey moves the selection to the start of the story, where the Quote paragraph stood when the
// document was built. Reading Normal there shows that tagging also takes the style off.
TEST(StyleRuns, RunsAreResetToNormal) {
    DocumentBuilder b;
    b.defineStyle({.name = "Quote"});
    b.paragraph("Quote").text("said");
    b.paragraph().text("after");
    Converted c = convertBuilt(b);
    ASSERT_TRUE(c.ok);
    Selection sel = c.app.Selection();
    sel.HomeKey(wdStory);
    EXPECT_EQ(sel.Style().NameLocal(), "Normal");
}

// The break becomes a PAGEBREAK element without a Quote element around it. Two line break tags
// follow before "y": one right behind the break and one in a paragraph of its own.
TEST(StyleRuns, ParagraphAtAPageBreakTakesNormalAndGetsNoElement) {
    DocumentBuilder b;
    b.defineStyle({.name = "Quote"});
    b.paragraph().text("x");
    b.paragraph("Quote").pageBreak();
    b.paragraph().text("y");
    Converted c = convertBuilt(b);
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(c.body(), "x<br/>\r<PAGEBREAK/><br/>\r<br/>\ry<br/>");
    const long breakAt = static_cast<long>(c.text.find("<PAGEBREAK/>"));
    EXPECT_EQ(c.doc.Range(breakAt, breakAt).Style().NameLocal(), "Normal");
}

// Two neighbours in one style would normally merge into "Title" plus a P tag, as in
// ElementNamesAndMerging. The empty one has to drop out of the style first, so the heading closes
// after its text and the empty paragraph becomes a plain line break.
TEST(EmptyParagraphs, EmptyParagraphGetsNoElementAndItsNeighbourKeepsOne) {
    DocumentBuilder b;
    b.defineStyle({.name = "Heading 1"});
    b.paragraph().text("intro");
    b.paragraph("Heading 1").text("Title");
    b.paragraph("Heading 1");  // empty, in the heading's style
    b.paragraph().text("text");
    Converted c = convertBuilt(b);
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(c.body(), "intro<br/>\r<Heading-1>Title</Heading-1>\r<br/>\rtext<br/>");
}

// The blocks cover an empty paragraph at the end, as the whole story, and at the start. At the end
// its mark is the story's final one, which lies outside body(), so only the line break tag
// remains.
TEST(EmptyParagraphs, EmptyLastParagraphAndEmptyDocumentsEnd) {
    {
        DocumentBuilder b;
        b.defineStyle({.name = "Quote"});
        b.paragraph().text("x");
        b.paragraph("Quote");  // the story's last paragraph, empty
        Converted c = convertBuilt(b);
        EXPECT_TRUE(c.ok);
        EXPECT_EQ(c.body(), "x<br/>\r<br/>");
    }
    {
        DocumentBuilder b;  // nothing but the final mark
        Converted c = convertBuilt(b);
        EXPECT_TRUE(c.ok);
        EXPECT_EQ(c.body(), "<br/>");
    }
    {
        DocumentBuilder b;  // a first paragraph that is empty, in a style
        b.defineStyle({.name = "Quote"});
        b.paragraph("Quote");
        b.paragraph().text("x");
        Converted c = convertBuilt(b);
        EXPECT_TRUE(c.ok);
        // This pins only the absence of an empty element; the rest of the body is left open and is
        // printed on failure.
        EXPECT_EQ(c.body().find("<Quote></Quote>"), std::string::npos) << c.body();
    }
}

}  // namespace
}  // namespace docforge::testing
