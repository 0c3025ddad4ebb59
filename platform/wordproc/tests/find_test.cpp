// Find and replace: text and codes, formatting criteria, wrap modes, replace-all.
#include <gtest/gtest.h>

#include "platform/wordproc/tests/helpers.h"

namespace wordproc {
namespace {

using test::errorOf;
using test::plain;
using test::show;

// Sets up a search the way the converter's passes do.
void prepare(Selection& sel, std::string_view text, std::string_view replacement, long wrap, bool format) {
    // `f` goes out of scope here, yet the tests then run sel.Find().Execute() with these settings,
    // so Find objects obtained from one selection must share their state.
    Find f = sel.Find();
    // Criteria set by an earlier search would otherwise still apply. The underline search in
    // FindFormat follows a bold one and expects the run "u", which is not bold.
    f.ClearFormatting();
    f.Replacement().ClearFormatting();
    f.setText(text);
    f.Replacement().setText(replacement);
    f.setForward(true);
    f.setWrap(wrap);
    // Formatting criteria count only with this on, so a test that sets a font or style criterion
    // passes true.
    f.setFormat(format);
    f.setMatchCase(false);
    f.setMatchWholeWord(false);
    f.setMatchWildcards(false);
    f.setMatchSoundsLike(false);
    f.setMatchAllWordForms(false);
}

// The successive matches of find-next from the start, as "start-end" items (at most 10).
std::string matches(Selection& sel) {
    std::string out;
    sel.HomeKey(wdStory);
    // A hit leaves the selection on the match, and the next Execute goes on from there. The limit
    // is tested first, so no eleventh search runs; with wdFindContinue and a hit in the story, the
    // loop would otherwise not end.
    for (int i = 0; i < 10 && sel.Find().Execute(); ++i)
        out += (out.empty() ? "" : " ") + std::to_string(sel.Start()) + "-" + std::to_string(sel.End());
    return out;
}

struct TextCase {
    // Fed to plain(), which builds one paragraph, so the story gains a closing paragraph mark
    // after this text.
    const char* story;
    const char* find;
    bool matchCase;
    long wrap;
    // Expected result in the format of matches(); empty when the first search already fails.
    std::string found;
};

TEST(FindText, FindsTextsAndCodesForwardFromTheSelection) {
    // Offsets count characters, not bytes: the two-byte É is 0-1 and é is 2-3, and ignoring case
    // makes both match. "x\ry\r" has a third mark at 4-5, the one closing the story. "^^" stands
    // for one literal caret, so it hits 6, 7 and the one before "q" at 13. "aXa" with
    // wdFindContinue goes round until the limit of ten.
    const TextCase cases[] = {
        {"a&b&c", "&", false, wdFindStop, "1-2 3-4"},
        {"Tag tag TAG", "tag", false, wdFindStop, "0-3 4-7 8-11"},
        {"Tag tag TAG", "tag", true, wdFindStop, "4-7"},
        {"x\ry\r", "^p", false, wdFindStop, "1-2 3-4 4-5"},
        {"a\fb", "^m", false, wdFindStop, "1-2"},
        {"</H>\r<H>x", "</H>^p<H>", false, wdFindStop, "0-8"},
        {"ab", "", false, wdFindStop, ""},
        {"caret ^^ and ^q", "^^", false, wdFindStop, "6-7 7-8 13-14"},
        {"\xC3\x89t\xC3\xA9", "\xC3\xA9", false, wdFindStop, "0-1 2-3"},
        {"aXa", "a", false, wdFindContinue, "0-1 2-3 0-1 2-3 0-1 2-3 0-1 2-3 0-1 2-3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.story) + " / " + c.find);
        // A new application for each case keeps search settings and the selection from carrying
        // over.
        Application app = Application::create();
        plain(app, c.story);
        Selection sel = app.Selection();
        prepare(sel, c.find, "", c.wrap, false);
        // Must come after prepare(), which switches case matching off.
        sel.Find().setMatchCase(c.matchCase);
        EXPECT_EQ(matches(sel), c.found);
    }
}

TEST(FindText, PicturesAndSectionBreaksHaveTheirOwnCodes) {
    Application app = Application::create();
    DocumentBuilder b;
    // The picture takes one position, 0-1, then "Fig" 1-4, the page break 4-5 and the section
    // break 5-6.
    b.paragraph().picture().text("Fig").pageBreak().sectionBreak().paragraph().text("z");
    b.build(app, "t");
    Selection sel = app.Selection();
    prepare(sel, "^g", "", wdFindStop, false);
    EXPECT_EQ(matches(sel), "0-1");
    prepare(sel, "^m", "", wdFindStop, false);
    EXPECT_EQ(matches(sel), "4-5");
    prepare(sel, "^b", "", wdFindStop, false);
    EXPECT_EQ(matches(sel), "5-6");
    // A section break reads as the same character as a page break, so the text cannot tell them
    // apart; the codes ^m and ^b do.
    EXPECT_EQ(sel.Text(), "\f");
    prepare(sel, "^g", "GRAFIX", wdFindContinue, false);
    sel.Find().Execute({.Replace = wdReplaceAll});
    // Six letters take the place of the one-character picture, so "GRAFIX" and "Fig" together fill
    // 0-9.
    EXPECT_EQ(sel.Document().Range(0, 9).Text(), "GRAFIXFig");
}

TEST(FindText, FindNextWrapsOnlyWithContinueAndFailsLeavingTheSelection) {
    Application app = Application::create();
    plain(app, "one two one");
    Selection sel = app.Selection();
    prepare(sel, "one", "", wdFindStop, false);
    // Starts inside "two" (4-7), so the first "one" lies behind the search and the hit is the
    // second, at 8-11.
    sel.SetRange(5, 5);
    ASSERT_TRUE(sel.Find().Execute());
    EXPECT_EQ(sel.Start(), 8);
    EXPECT_FALSE(sel.Find().Execute());
    EXPECT_EQ(sel.Start(), 8);
    EXPECT_EQ(sel.End(), 11);
    sel.Find().setWrap(wdFindContinue);
    ASSERT_TRUE(sel.Find().Execute());
    EXPECT_EQ(sel.Start(), 0);
}

TEST(FindText, UnsupportedMatchingIsAnError) {
    Application app = Application::create();
    plain(app, "abc");
    Selection sel = app.Selection();
    prepare(sel, "a", "", wdFindStop, false);
    // Setting the option is outside errorOf() and must not throw; the error is expected from
    // Execute.
    sel.Find().setMatchWildcards(true);
    EXPECT_EQ(errorOf([&] { sel.Find().Execute(); }), kErrCommandFailed);
}

class FindFormat : public ::testing::Test {
protected:
    Application app = Application::create();
    // Declared after `app`, so it is destroyed before the application it came from. SetUp fills it
    // in for each test.
    Document doc;
    void SetUp() override {
        DocumentBuilder b;
        b.defineStyle({.name = "Heading 1", .bold = true});
        b.defineStyle({.name = "Body Text"});
        b.defineStyle({.name = "Strong", .type = wdStyleTypeCharacter, .bold = true});
        // 0 "Head|"  5 "One|"  9 "Two|"  13 "x " then bold "by" and a bold mark  18 bold "bb|"  21 "s" Strong, "u" underlined
        b.paragraph("Heading 1").text("Head");
        b.paragraph("Body Text").text("One");
        b.paragraph("Body Text").text("Two");
        // "b" and "y" are separate runs with equal formatting, so a match over both shows that run
        // boundaries do not split it.
        b.paragraph("Normal", {.mark = {.bold = true}}).text("x ").text("b", {.bold = true}).text("y", {.bold = true});
        b.paragraph().text("bb", {.bold = true});
        b.paragraph().text("s", {.style = "Strong"}).text("u", {.underline = wdUnderlineDouble});
        // 24 italic "it" with an italic mark, 27 italic "z"
        b.paragraph("Normal", {.mark = {.italic = true}}).text("it", {.italic = true});
        b.paragraph().text("z", {.italic = true});
        doc = b.build(app, "fmt");
    }
};

TEST_F(FindFormat, AParagraphStyleMatchesOneParagraphAtATime) {
    Selection sel = app.Selection();
    prepare(sel, "", "", wdFindStop, true);
    sel.Find().setStyle(doc.Styles().Item("Body Text"));
    // Neighbouring paragraphs of the same style give two matches, whereas font attributes run on
    // across marks.
    EXPECT_EQ(matches(sel), "5-9 9-13");
    // From inside a paragraph, the match starts at the search start.
    sel.SetRange(6, 6);
    ASSERT_TRUE(sel.Find().Execute());
    EXPECT_EQ(sel.Text(), "ne\r");
}

TEST_F(FindFormat, FontAttributesMatchMaximalRunsOverParagraphMarks) {
    Selection sel = app.Selection();
    prepare(sel, "", "", wdFindStop, true);
    sel.Find().Font().setBold(wdTrue);
    // The heading (bold by its style), then "by", its bold mark and the bold "bb" run on,
    // its mark not bold, then the Strong character.
    EXPECT_EQ(matches(sel), "0-5 15-20 21-22");
    prepare(sel, "", "", wdFindStop, true);
    sel.Find().Font().setUnderline(wdTrue);
    // The run has a double underline, so wdTrue as a criterion is not limited to a single one.
    EXPECT_EQ(matches(sel), "22-23");
    prepare(sel, "", "", wdFindStop, true);
    sel.Find().Font().setItalic(wdTrue);
    // The italic mark at 26 joins "it" and "z" into one match; the closing mark at 28 is not
    // italic and ends it.
    EXPECT_EQ(matches(sel), "24-28");
    prepare(sel, "", "", wdFindStop, true);
    sel.Find().setStyle("Strong");
    EXPECT_EQ(matches(sel), "21-22");
    // Without Format the criteria do not count; without criteria nothing is found.
    prepare(sel, "", "", wdFindStop, false);
    sel.Find().Font().setBold(wdTrue);
    EXPECT_EQ(matches(sel), "");
}

TEST_F(FindFormat, ReplacingAFoundRunsAttributeEndsTheSearch) {
    // The run passes rely on this: a handled run loses the attribute and is not found again.
    Selection sel = app.Selection();
    prepare(sel, "", "", wdFindContinue, true);
    sel.Find().Font().setBold(wdTrue);
    int found = 0;
    sel.HomeKey(wdStory);
    // With wdFindContinue the loop ends only when no bold text is left. The cap of 20 stops a run
    // that kept its bold from looping forever.
    while (sel.Find().Execute() && found < 20) {
        ++found;
        sel.Font().setBold(wdToggle);
        sel.Collapse(wdCollapseEnd);
    }
    // The three runs are 0-5, 15-20 and 21-22. The first and last are bold through a style, so the
    // toggle has to override styles as well.
    EXPECT_EQ(found, 3);
}

TEST_F(FindFormat, ParagraphMarksWithFormatOnAndNoCriteria) {
    Selection sel = app.Selection();
    prepare(sel, "^p", "", wdFindContinue, true);
    sel.HomeKey(wdStory);
    ASSERT_TRUE(sel.Find().Execute());
    // With Format on but no criteria, the text alone decides, and the first mark is the one after
    // "Head".
    EXPECT_EQ(sel.Start(), 4);
}

TEST(ReplaceAll, KeepsFormattingParagraphsAndTheSelection) {
    Application app = Application::create();
    DocumentBuilder b;
    b.defineStyle({.name = "Body Text"});
    b.paragraph("Body Text").text("a").text("&", {.bold = true}).text("b");
    b.paragraph().text("c");
    Document doc = b.build(app, "t");
    Selection sel = app.Selection();
    sel.SetRange(1, 2);
    prepare(sel, "&", "&amp;", wdFindContinue, false);
    // The replacement itself contains "&", so inserted text must not be searched again. The only
    // match is the selected text itself, and it is still replaced.
    EXPECT_TRUE(sel.Find().Execute({.Replace = wdReplaceAll}));
    EXPECT_EQ(show(doc.Content().Text()), "a&amp;b|c|");
    // "&amp;" fills 1-6 and takes over the bold of the single "&" it replaced.
    EXPECT_EQ(doc.Range(1, 6).Font().Bold(), wdTrue);
    EXPECT_EQ(sel.Start(), 1);  // the selection stays where it was
    prepare(sel, "^p", "<br/>^p", wdFindContinue, false);
    sel.Find().Execute({.Replace = wdReplaceAll});
    EXPECT_EQ(show(doc.Content().Text()), "a&amp;b<br/>|c<br/>|");
    EXPECT_EQ(doc.Range(0, 0).Style().NameLocal(), "Body Text");
    EXPECT_EQ(doc.ParagraphCount(), 2);
    prepare(sel, "xyz", "", wdFindContinue, false);
    // Execute returns false when replace-all finds nothing.
    EXPECT_FALSE(sel.Find().Execute({.Replace = wdReplaceAll}));
}

TEST(ReplaceAll, MergingParagraphsAndAddingMarks) {
    Application app = Application::create();
    DocumentBuilder b;
    b.defineStyle({.name = "Body"});
    b.paragraph("Body").text("<B>One</B>").paragraph("Body").text("<B>Two</B>").paragraph("Body").text("<B>3</B>");
    Document doc = b.build(app, "t");
    Selection sel = app.Selection();
    sel.HomeKey(wdStory);
    prepare(sel, "</B>^p<B>", "<P/>", wdFindContinue, false);
    sel.Find().Execute({.Replace = wdReplaceAll});
    EXPECT_EQ(show(doc.Content().Text()), "<B>One<P/>Two<P/>3</B>|");
    // Each of the two matches swallows a paragraph mark, leaving one of three paragraphs.
    EXPECT_EQ(doc.ParagraphCount(), 1);
    prepare(sel, "P/", "^p", wdFindContinue, false);
    sel.Find().Execute({.Replace = wdReplaceAll});
    // The text is now "<B>One<|>Two<|>3</B>|", with two inserted marks plus the final one.
    EXPECT_EQ(doc.ParagraphCount(), 3);
    EXPECT_EQ(doc.Range(4, 4).Style().NameLocal(), "Body");  // new paragraphs keep their properties
    // A replacement that would remove the final mark leaves it.
    prepare(sel, "^p", "", wdFindContinue, false);
    sel.Find().Execute({.Replace = wdReplaceAll});
    EXPECT_EQ(show(doc.Content().Text()), "<B>One<>Two<>3</B>|");
}

TEST(ReplaceAll, BookmarksKeepTheTextTheReplacementShares) {
    // A bookmark over a paragraph mark: marking line breaks and taking them off again after
    // a tag leaves it on the mark, not on the tag's ">".
    Application app = Application::create();
    DocumentBuilder b;
    b.paragraph().text("<T>x</T>").bookmarkStart("M").paragraph().bookmarkEnd("M").text("y");
    Document doc = b.build(app, "t");
    Selection sel = app.Selection();
    ASSERT_EQ(doc.Bookmarks().Item("M").Range().Text(), "\r");
    prepare(sel, "^p", "<br/>^p", wdFindContinue, false);
    // The match and the end of its replacement share the mark, so "<br/>" goes in before the
    // bookmark, which moves from 8-9 to 13-14.
    sel.Find().Execute({.Replace = wdReplaceAll});
    EXPECT_EQ(doc.Bookmarks().Item("M").Range().Text(), "\r");
    // Here the shared part is the leading ">". The "<br/>" after "y" has no ">" before it and
    // stays.
    prepare(sel, "><br/>", ">", wdFindContinue, false);
    sel.Find().Execute({.Replace = wdReplaceAll});
    EXPECT_EQ(show(doc.Content().Text()), "<T>x</T>|y<br/>|");
    EXPECT_EQ(doc.Bookmarks().Item("M").Range().Text(), "\r");
    // Text replaced in the middle of a bookmark stays inside it.
    prepare(sel, "x", "abc", wdFindContinue, false);
    doc.Bookmarks().Add("X", doc.Range(1, 4));  // "T>x"
    sel.Find().Execute({.Replace = wdReplaceAll});
    EXPECT_EQ(doc.Bookmarks().Item("X").Range().Text(), "T>abc");
}

TEST(ReplaceAll, WithStopReplacesFromTheSelectionOn) {
    Application app = Application::create();
    Document doc = plain(app, "x x x");
    Selection sel = app.Selection();
    sel.SetRange(1, 1);
    prepare(sel, "x", "y", wdFindStop, false);
    sel.Find().Execute({.Replace = wdReplaceAll});
    // The search starts at 1 and does not go round, so the "x" at 0 stays while those at 2 and 4
    // change.
    EXPECT_EQ(show(doc.Content().Text()), "x y y|");
}

}  // namespace
}  // namespace wordproc
