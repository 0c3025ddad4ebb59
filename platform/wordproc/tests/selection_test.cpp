// The selection: moves and extends, typing, clipboard, styles, GoTo, bookmarks following edits.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "platform/wordproc/tests/helpers.h"

namespace wordproc {
namespace {

using test::errorOf;
using test::plain;
using test::show;

// googletest builds a new fixture for each test, so each starts with its own Application and
// nothing one test opens or selects reaches the next. ClipboardErrors relies on this: Paste there
// must find nothing copied earlier.
class SelectionTest : public ::testing::Test {
protected:
    Application app = Application::create();
};

struct MoveCase {
    const char* name;
    // Passed to SetRange in this order. The second value is the end that extending moves, the
    // first stays put: 2, 3 extended left by two moves 3 to 1 and yields 1..2.
    long anchor, active;
    std::function<void(Selection&)> op;
    long start, end;
    std::string text;
};

TEST_F(SelectionTest, MovesAndExtendsByCharacters) {
    // Story "abc|def|" : positions 0..7, final mark at 7.
    const MoveCase cases[] = {
        {"extend left from an insertion point selects the character before", 2, 2,
         [](Selection& s) { s.MoveLeft(wdCharacter, 1, wdExtend); }, 1, 2, "b"},
        {"extend left with the active end at the end takes one off", 0, 3,
         [](Selection& s) { s.MoveLeft(wdCharacter, 1, wdExtend); }, 0, 2, "ab"},
        {"extend crosses the anchor", 2, 3, [](Selection& s) { s.MoveLeft(wdCharacter, 2, wdExtend); }, 1, 2, "b"},
        {"move left collapses a selection to its start", 1, 3, [](Selection& s) { s.MoveLeft(wdCharacter, 1); }, 1, 1,
         ""},
        {"move right collapses to the end", 1, 3, [](Selection& s) { s.MoveRight(wdCharacter, 1); }, 3, 3, ""},
        {"move right two: collapse then one more", 1, 3, [](Selection& s) { s.MoveRight(wdCharacter, 2); }, 4, 4, ""},
        {"move left two from an insertion point", 5, 5, [](Selection& s) { s.MoveLeft(wdCharacter, 2); }, 3, 3, ""},
        {"move left stops at the start", 1, 1, [](Selection& s) { s.MoveLeft(wdCharacter, 5); }, 0, 0, ""},
        {"an insertion point never passes the final mark", 6, 6, [](Selection& s) { s.MoveRight(wdCharacter, 5); }, 7,
         7, ""},
        {"extending may take in the final mark", 6, 6, [](Selection& s) { s.MoveRight(wdCharacter, 5, wdExtend); }, 6,
         8, "f\r"},
        {"EndKey story stands before the final mark", 0, 0, [](Selection& s) { s.EndKey(wdStory); }, 7, 7, ""},
        {"HomeKey story", 5, 6, [](Selection& s) { s.HomeKey(wdStory); }, 0, 0, ""},
        {"WholeStory takes the final mark", 3, 3, [](Selection& s) { s.WholeStory(); }, 0, 8, "abc\rdef\r"},
        {"collapse end", 1, 4, [](Selection& s) { s.Collapse(wdCollapseEnd); }, 4, 4, ""},
        {"collapse end of the whole story", 0, 8, [](Selection& s) { s.Collapse(wdCollapseEnd); }, 7, 7, ""},
    };
    Document doc = plain(app, "abc\rdef");
    Selection sel = app.Selection();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sel.SetRange(c.anchor, c.active);
        c.op(sel);
        EXPECT_EQ(sel.Start(), c.start);
        EXPECT_EQ(sel.End(), c.end);
        EXPECT_EQ(sel.Text(), c.text);
    }
}

TEST_F(SelectionTest, UnsupportedUnitsAreBadParameters) {
    plain(app, "abc");
    Selection sel = app.Selection();
    // Each method takes its own set of units, and a unit outside it raises an error instead of
    // moving by something near it.
    EXPECT_EQ(errorOf([&] { sel.MoveLeft(wdWord, 1); }), kErrBadParameter);
    EXPECT_EQ(errorOf([&] { sel.HomeKey(wdParagraph); }), kErrBadParameter);
    EXPECT_EQ(errorOf([&] { sel.MoveUp(wdCharacter, 1); }), kErrBadParameter);
}

TEST_F(SelectionTest, LinesArePargraphsAndPageBreaksEndTheirLine) {
    // Positions: "one" is 0..2 with its mark at 3, "two" 4..6 with the break at 7, "three" 8..12
    // with its mark at 13, "four" 14..17.
    Document doc = plain(app, "one\rtwo\fthree\rfour");
    Selection sel = app.Selection();
    sel.SetRange(14, 14);  // start of "four"
    EXPECT_EQ(sel.MoveUp(wdLine, 1), 1);
    EXPECT_EQ(sel.Start(), 8);  // "three", after the break
    sel.MoveUp(wdLine, 1);
    EXPECT_EQ(sel.Start(), 4);  // "two\f"
    // The return value is the number of lines really moved. Only one line stands above "two", so
    // asking for five gives 1.
    EXPECT_EQ(sel.MoveUp(wdLine, 5), 1);
    EXPECT_EQ(sel.Start(), 0);
    sel.SetRange(2, 2);  // column 2 of "one"
    // The column is kept: two characters into the line that starts at 4 is 6. Three lines down
    // from there passes "three" and stops in "four", the last line, so 2 is returned and the
    // position is 14 + 2.
    sel.MoveDown(wdLine, 1);
    EXPECT_EQ(sel.Start(), 6);
    EXPECT_EQ(sel.MoveDown(wdLine, 3), 2);
    EXPECT_EQ(sel.Start(), 16);  // "four" column 2
    EXPECT_EQ(sel.MoveDown(wdLine, 1), 0);
}

// The page-break pass moves in lines around each break it splits off; it must come to an end
// with every break followed by its own paragraph, wherever the break stood.
TEST_F(SelectionTest, SplittingAfterPageBreaksTerminates) {
    Document doc = plain(app, "a\fb\r\f\rc\f");
    Selection sel = app.Selection();
    Find f = sel.Find();
    sel.HomeKey(wdStory);
    f.ClearFormatting();
    f.setText("^m");
    // With wdFindStop the search ends at the end of the story and Execute can return false.
    // Wrapping would lead back to the first break, which is still there, as the loop only adds
    // marks.
    f.setWrap(wdFindStop);
    int rounds = 0;
    // The limit turns an endless loop into a wrong count below instead of a test that hangs.
    while (f.Execute() && rounds < 10) {
        ++rounds;
        sel.MoveRight(wdCharacter, 1);
        sel.TypeParagraph();
        // In the first round the new mark goes in at 2 and the insertion point stands at 3. Two
        // lines up is 0, in the paragraph that holds the break and gets the style. One line down
        // is 2, just after the break at 1, so the next search starts behind it and cannot find it
        // again.
        sel.MoveUp(wdLine, 2);
        sel.setStyle("Normal");
        sel.MoveDown(wdLine, 1);
    }
    EXPECT_EQ(rounds, 3);
    EXPECT_EQ(show(doc.Content().Text()), "a~|b|~||c~||");
}

TEST_F(SelectionTest, TypedTextTakesFormattingOfTheCharacterBeforeElseAfter) {
    DocumentBuilder b;
    b.paragraph().text("B", {.bold = true}).text("p").paragraph().text("I", {.italic = true});
    Document doc = b.build(app, "t");
    Selection sel = app.Selection();
    sel.SetRange(1, 1);  // after the bold B
    sel.TypeText("x");
    EXPECT_EQ(doc.Range(1, 2).Font().Bold(), wdTrue);
    sel.SetRange(4, 4);  // start of the second paragraph: the character after is italic
    // The story is now "Bxp|I|". Before 4 stands the mark of another paragraph, which lends no
    // formatting, so y takes the italic of I.
    sel.TypeText("y");
    EXPECT_EQ(doc.Range(4, 5).Font().Italic(), wdTrue);
    EXPECT_EQ(doc.Range(4, 5).Font().Bold(), wdFalse);
    EXPECT_EQ(sel.Start(), 5);
}

TEST_F(SelectionTest, TypingAParagraphMarkSplitsWithTheSameProperties) {
    DocumentBuilder b;
    b.defineStyle({.name = "Quote"});
    b.paragraph("Quote", {.left = BorderSpec{}}).text("abcd");
    Document doc = b.build(app, "t");
    Selection sel = app.Selection();
    sel.SetRange(2, 2);
    sel.TypeText("\r");
    EXPECT_EQ(doc.ParagraphCount(), 2);
    EXPECT_EQ(doc.Range(0, 0).Style().NameLocal(), "Quote");
    EXPECT_EQ(doc.Range(3, 3).Style().NameLocal(), "Quote");
    EXPECT_EQ(doc.Range(0, 0).ParagraphFormat().Borders().Item(wdBorderLeft).LineStyle(), wdLineStyleSingle);
}

TEST_F(SelectionTest, CutAndPasteKeepFormattingParagraphsAndBookmarks) {
    DocumentBuilder b;
    b.defineStyle({.name = "Heading 1"});
    b.paragraph("Heading 1").text("He").bookmarkStart("Mark").text("ad", {.bold = true}).bookmarkEnd("Mark");
    b.paragraph().text("body");
    Document doc = b.build(app, "t");
    Selection sel = app.Selection();
    sel.SetRange(0, 5);  // "Head" and the heading's mark
    sel.Cut();
    EXPECT_EQ(show(doc.Content().Text()), "body|");
    EXPECT_EQ(show(app.ClipboardText()), "Head|");
    // Typing ahead of the paste shifts the text by three, so the checks below show that formatting
    // and bookmark come back relative to the pasted text: "He" is at 3..5 and "ad" at 5..7.
    sel.TypeText("<x>");
    sel.Paste();
    EXPECT_EQ(show(doc.Content().Text()), "<x>Head|body|");
    EXPECT_EQ(sel.Start(), 8);
    // The cut took the heading's mark along, and the style goes with the mark. Once pasted, it
    // ends the paragraph that begins with the typed text, so that paragraph becomes the heading.
    EXPECT_EQ(doc.Range(0, 0).Style().NameLocal(), "Heading 1");  // the pasted mark's paragraph
    EXPECT_EQ(doc.Range(5, 7).Font().Bold(), wdTrue);
    EXPECT_EQ(doc.Range(3, 5).Font().Bold(), wdFalse);
    EXPECT_EQ(doc.Bookmarks().Item("Mark").Range().Text(), "ad");
    // The final mark is never removed, but it is copied.
    sel.WholeStory();
    // The clipboard gets both marks while the story keeps its last one, so pasting puts the copied
    // marks in front of it: "body" is then followed by two marks instead of one.
    sel.Cut();
    EXPECT_EQ(show(doc.Content().Text()), "|");
    sel.Paste();
    EXPECT_EQ(show(doc.Content().Text()), "<x>Head|body||");
}

// A cut that takes all of a bookmark's text but its paragraph mark, or text typed over a
// bookmark's whole text: the bookmark covers the new text.
TEST_F(SelectionTest, BookmarkFollowsItsTextThroughCutAndPasteOrTyping) {
    DocumentBuilder b;
    b.paragraph().bookmarkStart("Para").text("Title").endParagraph().bookmarkEnd("Para");
    b.paragraph().text("a ").bookmarkStart("Word").text("old").bookmarkEnd("Word").text(" z");
    Document doc = b.build(app, "t");
    // The bookmark has to include the paragraph mark here, or the cut below would take its whole
    // range rather than all but the mark.
    ASSERT_EQ(show(doc.Bookmarks().Item("Para").Range().Text()), "Title|");
    Selection sel = app.Selection();
    sel.SetRange(0, 5);
    sel.Cut();
    sel.TypeText("<T>");
    sel.Paste();
    sel.TypeText("</T>");
    EXPECT_EQ(show(doc.Content().Text()), "<T>Title</T>|a old z|");
    EXPECT_EQ(doc.Bookmarks().Item("Para").Range().Text(), "Title");

    sel.SetRange(15, 18);  // "old"
    sel.TypeText("new one");
    EXPECT_EQ(doc.Bookmarks().Item("Word").Range().Text(), "new one");
    sel.SetRange(16, 17);  // part of it: the typed text goes into the bookmark
    sel.TypeText("E");
    EXPECT_EQ(doc.Bookmarks().Item("Word").Range().Text(), "nEw one");
}

TEST_F(SelectionTest, ClipboardErrors) {
    plain(app, "abc");
    Selection sel = app.Selection();
    // Both calls give the same error for different reasons: Paste has an empty clipboard, Cut a
    // selection without characters.
    EXPECT_EQ(errorOf([&] { sel.Paste(); }), kErrNothingSelected);
    EXPECT_EQ(errorOf([&] { sel.Cut(); }), kErrNothingSelected);
}

TEST_F(SelectionTest, InsertBeforeAndAfterGrowTheSelection) {
    Document doc = plain(app, "mid");
    Selection sel = app.Selection();
    sel.SetRange(0, 3);
    sel.InsertBefore("<");
    sel.InsertAfter(">");
    EXPECT_EQ(sel.Text(), "<mid>");
    sel.EndKey(wdStory);
    sel.InsertAfter("end");
    EXPECT_EQ(sel.Text(), "end");
    sel.WholeStory();
    sel.InsertAfter("!");  // never after the final mark
    EXPECT_EQ(show(doc.Content().Text()), "<mid>end!|");
}

TEST_F(SelectionTest, ParagraphStylesGoToEveryTouchedParagraph) {
    DocumentBuilder b;
    b.defineStyle({.name = "Body"});
    b.defineStyle({.name = "Emph", .type = wdStyleTypeCharacter, .italic = true});
    b.paragraph("Body").text("aa").paragraph("Body").text("bb").paragraph("Body").text("cc");
    Document doc = b.build(app, "t");
    Selection sel = app.Selection();
    // Reads an empty range in each paragraph of "aa|bb|cc|". Setting a style changes no text, so
    // 0, 3 and 6 remain the paragraph starts throughout.
    auto styles = [&] {
        return doc.Range(0, 0).Style().NameLocal() + "," + doc.Range(3, 3).Style().NameLocal() + "," +
               doc.Range(6, 6).Style().NameLocal();
    };
    // The range ends at 3, where the second paragraph begins, but takes in none of its characters,
    // so that paragraph keeps Body.
    sel.SetRange(2, 3);  // the first paragraph's mark only
    sel.setStyle("Normal");
    EXPECT_EQ(styles(), "Normal,Body,Body");
    sel.SetRange(4, 4);  // an insertion point: its paragraph
    sel.setStyle(doc.Styles().Item(wdStyleNormal));
    EXPECT_EQ(styles(), "Normal,Normal,Body");
    sel.SetRange(6, 7);
    sel.setStyle("Emph");  // a character style: only the characters
    EXPECT_EQ(styles(), "Normal,Normal,Body");
    EXPECT_EQ(doc.Range(6, 7).Font().Italic(), wdTrue);
    EXPECT_EQ(doc.Range(7, 8).Font().Italic(), wdFalse);
    sel.Range().setStyle("Default Paragraph Font");
    EXPECT_EQ(doc.Range(6, 7).Font().Italic(), wdFalse);
    EXPECT_EQ(errorOf([&] { sel.setStyle("Nope"); }), kErrNoSuchMember);
}

TEST_F(SelectionTest, AParagraphStyleClearsTheMarksOwnFormatting) {
    DocumentBuilder b;
    b.paragraph().text("x").paragraph("Normal", {.mark = {.bold = true}});
    Document doc = b.build(app, "t");
    EXPECT_EQ(doc.Range(2, 3).Font().Bold(), wdTrue);
    Selection sel = app.Selection();
    sel.SetRange(2, 3);
    // Normal is already the paragraph's style, but setting it again still drops the bold given
    // directly to the mark.
    sel.setStyle("Normal");
    EXPECT_EQ(doc.Range(2, 3).Font().Bold(), wdFalse);
}

TEST_F(SelectionTest, FontAttributesAndToggle) {
    DocumentBuilder b;
    b.paragraph().text("ab", {.bold = true}).text("cd");
    Document doc = b.build(app, "t");
    Selection sel = app.Selection();
    sel.SetRange(0, 4);
    EXPECT_EQ(sel.Font().Bold(), wdUndefined);
    sel.Font().setBold(wdToggle);  // mixed: becomes bold
    EXPECT_EQ(sel.Font().Bold(), wdTrue);
    sel.Font().setBold(wdToggle);
    EXPECT_EQ(sel.Font().Bold(), wdFalse);
    sel.Font().setUnderline(wdTrue);
    EXPECT_EQ(sel.Font().Underline(), wdUnderlineSingle);
    sel.Font().setUnderline(wdUnderlineNone);
    EXPECT_EQ(sel.Font().Underline(), wdUnderlineNone);
    EXPECT_EQ(errorOf([&] { sel.Font().setItalic(5); }), kErrBadParameter);
}

TEST_F(SelectionTest, GoToSectionsAndBookmarks) {
    DocumentBuilder b;
    b.paragraph().text("one").sectionBreak().paragraph().text("two").sectionBreak().paragraph().bookmarkStart("B").text(
        "three");
    b.bookmarkEnd("B");
    Document doc = b.build(app, "t");
    // Two breaks make three sections, and a break takes one position: "one" is 0..2 with its break
    // at 3, "two" starts at 4 with its break at 7, and "three" starts at 8.
    EXPECT_EQ(doc.Sections().Count(), 3);
    Selection sel = app.Selection();
    sel.HomeKey(wdStory);
    sel.GoTo(wdGoToSection, wdGoToNext);
    EXPECT_EQ(sel.Start(), 4);
    sel.GoTo(wdGoToSection, wdGoToNext);
    EXPECT_EQ(sel.Start(), 8);
    sel.GoTo(wdGoToSection, wdGoToNext);  // no next section: stays
    EXPECT_EQ(sel.Start(), 8);
    sel.MoveLeft(wdCharacter, 1);
    sel.MoveLeft(wdCharacter, 1, wdExtend);
    EXPECT_EQ(sel.Text(), "o");  // text stands before the break
    sel.GoTo(wdGoToBookmark, wdGoToNext, 1, "B");
    EXPECT_EQ(sel.Text(), "three");
    EXPECT_EQ(errorOf([&] { sel.GoTo(wdGoToBookmark, wdGoToNext, 1, "Nope"); }), kErrNoSuchBookmark);
}

struct EditCase {
    const char* name;
    std::function<void(Selection&)> edit;
    std::string bookmarked;  // the bookmark's text afterwards
};

TEST_F(SelectionTest, BookmarksFollowEdits) {
    // Story "ab[cd]ef|" with the bookmark over "cd" (2..4).
    const EditCase cases[] = {
        {"text typed before it moves it", [](Selection& s) { s.SetRange(1, 1), s.TypeText("XY"); }, "cd"},
        {"text typed at its start goes before it", [](Selection& s) { s.SetRange(2, 2), s.TypeText("<"); }, "cd"},
        {"text typed inside grows it", [](Selection& s) { s.SetRange(3, 3), s.TypeText("-"); }, "c-d"},
        {"text typed at its end stays out", [](Selection& s) { s.SetRange(4, 4), s.TypeText(">"); }, "cd"},
        {"deleting part of it shrinks it", [](Selection& s) { s.SetRange(3, 5), s.Delete(); }, "c"},
        {"deleting all of it leaves it empty", [](Selection& s) { s.SetRange(1, 5), s.Delete(); }, ""},
        {"replacing around it keeps it",
         [](Selection& s) {
             s.HomeKey(wdStory);
             s.Find().setText("d");
             s.Find().Replacement().setText("DD");
             s.Find().Execute({.Replace = wdReplaceAll});
         },
         "cDD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Application a = Application::create();
        DocumentBuilder b;
        b.paragraph().text("ab").bookmarkStart("M").text("cd").bookmarkEnd("M").text("ef");
        Document doc = b.build(a, "t");
        Selection sel = a.Selection();
        c.edit(sel);
        EXPECT_EQ(doc.Bookmarks().Item(1).Range().Text(), c.bookmarked);
    }
}

TEST_F(SelectionTest, ManyBookmarksFollowLongRunsOfEdits) {
    // Random typing and deleting over bookmarks that overlap, nest, share ends, stand empty
    // and cross paragraphs, with bookmarks added and deleted on the way, against the rules
    // applied one bookmark at a time.
    struct Mark {
        std::string name;
        long start, end;
    };
    std::mt19937 random(27);
    auto below = [&](long n) { return static_cast<long>(random() % static_cast<unsigned long>(n)); };
    DocumentBuilder b;
    for (int p = 0; p < 12; ++p) b.paragraph().text("some words here");
    Document doc = b.build(app, "t");
    Selection sel = app.Selection();
    std::vector<Mark> marks;
    int named = 0;
    auto add = [&] {
        const long length = doc.Content().End();
        long from = below(length), to = below(length);
        if (from > to) std::swap(from, to);
        if (below(4) == 0) to = from;  // empty
        const std::string name = "m" + std::to_string(named++);
        Bookmark added = doc.Bookmarks().Add(name, doc.Range(from, to));
        marks.push_back({name, added.Start(), added.End()});
    };
    for (int i = 0; i < 60; ++i) add();
    for (int step = 0; step < 1500; ++step) {
        SCOPED_TRACE(step);
        const long length = doc.Content().End();
        const int what = static_cast<int>(below(10));
        if (what < 5) {
            // Typing at an insertion point, often at a bookmark's end.
            long pos = below(length);
            if (what < 2 && !marks.empty()) {
                const Mark& m = marks[static_cast<std::size_t>(below(static_cast<long>(marks.size())))];
                pos = what == 0 ? m.start : m.end;
            }
            pos = std::min(pos, length - 1);
            const std::string text(static_cast<std::size_t>(1 + below(3)), 'x');
            const long n = static_cast<long>(text.size());
            sel.SetRange(pos, pos);
            sel.TypeText(text);
            for (Mark& m : marks) {
                if (m.start >= pos) m.start += n, m.end += n;
                else if (m.end > pos) m.end += n;
            }
        } else if (what < 8) {
            long from = below(length - 1), to = std::min(length - 1, from + 1 + below(6));
            sel.SetRange(from, to);
            sel.Delete();
            const long n = to - from;
            auto map = [&](long x) { return x <= from ? x : x >= to ? x - n : from; };
            for (Mark& m : marks) m.start = map(m.start), m.end = map(m.end);
        } else if (what == 8 || marks.empty()) {
            add();
        } else {
            const auto k = static_cast<std::size_t>(below(static_cast<long>(marks.size())));
            doc.Bookmarks().Item(marks[k].name).Delete();
            marks.erase(marks.begin() + static_cast<std::ptrdiff_t>(k));
        }
        if (step % 10 != 0) continue;
        for (const Mark& m : marks) {
            Bookmark got = doc.Bookmarks().Item(m.name);
            ASSERT_EQ(std::make_pair(got.Start(), got.End()), std::make_pair(m.start, m.end)) << m.name;
        }
        // Those starting in a range, by location (ties: the longer first, then the older).
        long from = below(doc.Content().End()), to = from + below(20);
        sel.SetRange(from, to);
        to = sel.End();
        std::vector<const Mark*> expected;
        for (const Mark& m : marks)
            if (from < to ? m.start >= from && m.start < to : m.start == from) expected.push_back(&m);
        std::stable_sort(expected.begin(), expected.end(), [](const Mark* x, const Mark* y) {
            return x->start != y->start ? x->start < y->start : x->end > y->end;
        });
        Bookmarks within = sel.Bookmarks();
        ASSERT_EQ(within.Count(), static_cast<long>(expected.size()));
        for (std::size_t k = 0; k < expected.size(); ++k)
            EXPECT_EQ(within.Item(static_cast<long>(k + 1)).Name(), expected[k]->name);
    }
}

TEST_F(SelectionTest, TaggingABookmarkNestsProperly) {
    // Two bookmarks starting together: tags typed at a start go before the bookmark.
    DocumentBuilder b;
    b.paragraph().bookmarkStart("A").bookmarkStart("B").text("Hello").bookmarkEnd("B").text(" World").bookmarkEnd("A");
    Document doc = b.build(app, "t");
    Selection sel = app.Selection();
    // A has to come first in the collection. Its opening tag goes in at 0 and pushes both
    // bookmarks to 3, and B's then goes in at 3, behind it. In the other order the two opening
    // tags would be swapped.
    for (long i = 1; i <= doc.Bookmarks().Count(); ++i) {
        std::string name = doc.Bookmarks().Item(i).Name();
        sel.GoTo(wdGoToBookmark, 0, 0, name);
        // GoTo selects the bookmark's text, so one step left only collapses to its start.
        sel.MoveLeft(wdCharacter, 1);
        sel.TypeText("<" + name + ">");
        // Typing has shifted the bookmark and left an insertion point, so it is selected again
        // before collapsing to its end.
        sel.GoTo(wdGoToBookmark, 0, 0, name);
        sel.MoveRight(wdCharacter, 1);
        sel.TypeText("</" + name + ">");
    }
    EXPECT_EQ(show(doc.Content().Text()), "<A><B>Hello</B> World</A>|");
}

TEST_F(SelectionTest, NullHandlesRaiseError91) {
    // Default-constructed handles refer to no object, and a call through one must raise an error
    // that errorOf can report.
    Selection none;
    Find find;
    Document doc;
    EXPECT_EQ(errorOf([&] { none.Text(); }), component::kErrObjectNotSet);
    EXPECT_EQ(errorOf([&] { find.Execute(); }), component::kErrObjectNotSet);
    EXPECT_EQ(errorOf([&] { doc.Styles(); }), component::kErrObjectNotSet);
    EXPECT_EQ(errorOf([&] { Application().Selection(); }), component::kErrObjectNotSet);
}

}  // namespace
}  // namespace wordproc
