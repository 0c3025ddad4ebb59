// Inline formatting and escaping: entity references, bold, italic and underlined runs,
// and line breaks at paragraph ends.
#include <gtest/gtest.h>

#include "docforge/tests/helpers.h"

namespace docforge::testing {
namespace {

using namespace wordproc;

// A count of zero or less gives an empty string.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// The paragraph style at a position of the converted story.
std::string styleAt(const Converted& c, long position) { return c.doc.Range(position, position).Style().NameLocal(); }

// Were "<" replaced before "&", its "&lt;" would turn into "&amp;lt;". The second paragraph
// already holds "&amp;" as typed text and must come out as "&amp;amp;", so existing entities get
// no special treatment, and both kinds of quote pass through. The last paragraph shows no "\r"
// because the story's final mark follows the closing root tag, which body() cuts off.
TEST(Escaping, AmpersandGoesFirstAndTagsStayUnescaped) {
    DocumentBuilder b;
    b.paragraph().text("a < b & c > d");
    b.paragraph().text("&amp; \"q\" 'a'");
    Converted c = convertBuilt(b);
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(c.body(), "a &lt; b &amp; c &gt; d<br/>\r&amp;amp; \"q\" 'a'<br/>");
}

// Bold becomes tags and is then removed from the text. A story mixing bold and plain text would
// report neither true nor false, so wdFalse means no bold is left anywhere.
TEST(BoldRuns, WordInTheMiddleOfAParagraph) {
    DocumentBuilder b;
    b.paragraph().text("a ").text("bold", {.bold = true}).text(" word");
    Converted c = convertBuilt(b);
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(c.body(), "a <b>bold</b> word<br/>");
    EXPECT_EQ(c.doc.Content().Font().Bold(), wdFalse);
    // The search is case-sensitive, so it passes over "WordDoc" in the head and lands in the
    // paragraph's own text.
    EXPECT_EQ(styleAt(c, c.text.find("word")), "FakeStyle");
    EXPECT_EQ(c.doc.Styles().Item("FakeStyle").Type(), wdStyleTypeParagraph);
}

// With the mark bold too, the run takes in the paragraph end. The closing tag still goes before
// the "\r", and this paragraph gets no line break tag, while the plain one after it does.
TEST(BoldRuns, RunEndingWithItsParagraphMark) {
    ParaSpec boldMark;
    boldMark.mark.bold = true;
    DocumentBuilder b;
    b.paragraph("Normal", boldMark).text("x ").text("bold", {.bold = true});
    b.paragraph().text("next");
    Converted c = convertBuilt(b);
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(c.body(), "x <b>bold</b>\rnext<br/>");
}

TEST(BoldRuns, BoldEmptyParagraphsAreNormalisedBeforeTheRunIsTagged) {
    // Empty paragraphs take "Normal" during the preparation, which resets their marks'
    // formatting: a bold run followed by 60 empty bold paragraphs keeps only its text.
    ParaSpec boldMark;
    boldMark.mark.bold = true;
    DocumentBuilder b;
    b.paragraph("Normal", boldMark).text("t", {.bold = true});
    for (int i = 0; i < 59; ++i) b.paragraph("Normal", boldMark);
    b.paragraph().text("end");
    Converted c = convertBuilt(b);
    ASSERT_TRUE(c.ok);
    // The first paragraph ends inside its bold run and so has no line break tag; each of the 59
    // empty ones gives one, and the text after them is untagged.
    EXPECT_EQ(c.body(), "<b>t</b>\r" + repeat("<br/>\r", 59) + "end<br/>");
}

// Bold on the mark alone must not produce an empty b element. The paragraph is then treated as
// plain: it keeps its line break tag and its Normal style, unlike the one in
// WordInTheMiddleOfAParagraph, which ends in FakeStyle.
TEST(BoldRuns, LoneBoldMarkIsLeftUntagged) {
    ParaSpec boldMark;
    boldMark.mark.bold = true;
    DocumentBuilder b;
    b.paragraph("Normal", boldMark).text("y");
    b.paragraph().text("z");
    Converted c = convertBuilt(b);
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(c.body(), "y<br/>\rz<br/>");
    EXPECT_EQ(styleAt(c, c.text.find("y<br/>")), "Normal");
    EXPECT_EQ(c.doc.Content().Font().Bold(), wdFalse);
}

// Unlike bold, these runs keep the line break tag of the paragraph they end, and the closing tag
// lands after the "\r", at the start of the next paragraph. The mark has to carry the format as
// well, or the run would stop before it.
TEST(ItalicAndUnderline, RunsOverAMarkCloseInTheNextParagraph) {
    struct Case {
        const char* name;
        CharSpec format;
        const char* body;
    };
    const Case cases[] = {
        {"italic", {.italic = true}, "an <i>run<br/>\r</i>next<br/>"},
        {"underline", {.underline = wdUnderlineSingle}, "an <u>run<br/>\r</u>next<br/>"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ParaSpec mark;
        mark.mark = row.format;
        DocumentBuilder b;
        b.paragraph("Normal", mark).text("an ").text("run", row.format);
        b.paragraph().text("next");
        Converted c = convertBuilt(b);
        ASSERT_TRUE(c.ok);
        EXPECT_EQ(c.body(), row.body);
        EXPECT_EQ(c.doc.Content().Font().Italic(), wdFalse);
        EXPECT_EQ(c.doc.Content().Font().Underline(), wdUnderlineNone);
    }
}

// Bold covers "bi" and "b" as one run although the builder adds them as two pieces, so a single b
// element encloses the shorter italic one.
TEST(ItalicAndUnderline, NestedFormattingNestsTags) {
    DocumentBuilder b;
    b.paragraph().text("a").text("bi", {.bold = true, .italic = true}).text("b", {.bold = true}).text("c");
    Converted c = convertBuilt(b);
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(c.body(), "a<b><i>bi</i>b</b>c<br/>");
}

}  // namespace
}  // namespace docforge::testing
