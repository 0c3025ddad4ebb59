// Pictures, breaks, borders and bookmarks: four preparation passes and the bookmark tags.
#include <exception>
#include <functional>
#include <vector>

#include "docforge/converter.h"
#include "docforge/markup.h"
#include "platform/events/events.h"

namespace docforge {

using namespace wordproc;

namespace {
// Built-in paragraph style given to the paragraphs that the break passes create or split off.
constexpr const char* kNormalStyle = "Normal";
// In a Word search "^g" matches a picture and "^m" a manual page break.
constexpr const char* kGraphicCode = "^g";
constexpr const char* kGraphicPlaceholder = "GRAFIX";
constexpr const char* kPageBreakCode = "^m";
constexpr const char* kSectionLineEnd = "\r\n";
}  // namespace

bool Convert::MarkGraphics() {
    try {
        selection().HomeKey(wdStory);
        replaceAll(PrepareFind(kGraphicCode, kGraphicPlaceholder, wdFindContinue, Formatting::Ignored));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool Convert::SeparatePageBreaks() {
    try {
        Selection sel = selection();
        sel.HomeKey(wdStory);
        Find find = PrepareFind(kPageBreakCode, "", wdFindStop, Formatting::Ignored);
        // The line moves after a split may bring the insertion point back before the break
        // just handled; such a break is passed over, never split twice.
        long lastHandled = -1;
        while (find.Execute()) {
            if (sel.Start() <= lastHandled) {
                sel.Collapse(wdCollapseEnd);
                continue;
            }
            lastHandled = sel.Start();
            SplitAfterPageBreak();
            StepDownOneLine();
            events::processPending();
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Expects the page break to be selected: the first move leaves the insertion point just behind it,
// where the new paragraph is typed. The moves up then reach back to the break's line for the
// Normal style. Errors are caught in SeparatePageBreaks.
bool Convert::SplitAfterPageBreak() {
    Selection sel = selection();
    sel.MoveRight(wdCharacter, 1);
    sel.TypeParagraph();
    sel.MoveUp(wdLine, 2);
    sel.setStyle(activeDocument().Styles().Item(kNormalStyle));
    return true;
}

void Convert::StepDownOneLine() { selection().MoveDown(wdLine, 1); }

bool Convert::RemoveParagraphBorders() {
    try {
        Selection sel = selection();
        // The borders are reached through the selection, so the whole text must be selected first.
        sel.WholeStory();
        Borders borders = sel.ParagraphFormat().Borders();
        for (long which : {wdBorderLeft, wdBorderRight, wdBorderTop, wdBorderBottom, wdBorderHorizontal})
            borders.Item(which).setLineStyle(wdLineStyleNone);
        borders.setDistanceFromTop(1);
        borders.setDistanceFromLeft(4);
        borders.setDistanceFromBottom(1);
        borders.setDistanceFromRight(4);
        borders.setShadow(false);
        // These defaults are set on the application, not on the document.
        Options options = wdApp.Options();
        options.setDefaultBorderLineStyle(wdLineStyleSingle);
        options.setDefaultBorderLineWidth(wdLineWidth150pt);
        options.setDefaultBorderColor(0);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Has no catch of its own: an error passes through PrepareDocument to ConvertToXML, which releases
// the document and answers False.
bool Convert::SeparateSectionBreaks() {
    Selection sel = selection();
    sel.HomeKey(wdStory);
    const std::int16_t sections = component::toInt16(activeDocument().Sections().Count());
    // The breaks lie between sections, so three sections need two rounds and a single section
    // none.
    for (int i = 1; i <= sections - 1; ++i) {
        sel.GoTo(wdGoToSection, wdGoToNext);
        events::processPending();
        // GoTo lands at the start of the next section. One step left stands before the break, and
        // the extended step selects the character in front of it for the test.
        sel.MoveLeft(wdCharacter, 1);
        sel.MoveLeft(wdCharacter, 1, wdExtend);
        if (sel.Text() != std::string(1, kParagraphMark)) {
            // Text stands before the break in its paragraph: end that paragraph first.
            sel.MoveRight(wdCharacter, 1);
            sel.InsertAfter(kSectionLineEnd);
            sel.MoveRight(wdCharacter, 1);
            sel.setStyle(kNormalStyle);
        } else {
            sel.MoveRight(wdCharacter, 1);
        }
        sel.setStyle(kNormalStyle);
        // Steps over the break into the next section; from in front of it, the next GoTo would
        // reach the same section again.
        sel.MoveRight(wdCharacter, 1);
        events::processPending();
    }
    return true;
}

void Convert::TagNotesAndLinks() {
    Document doc = activeDocument();
    Selection sel = selection();
    // Types the tags around a range that follows the edits, as a bookmark does.
    auto tag = [&](const std::function<Range()>& range, const std::string& open, const std::string& close) {
        range().Select();
        sel.Collapse(wdCollapseStart);
        sel.TypeText(open);
        range().Select();
        sel.Collapse(wdCollapseEnd);
        sel.TypeText(close);
    };
    // Every note and link is taken before the first tag is typed: each keeps its range
    // through the edits, and the collections are read once rather than once per item.
    std::vector<Note> footnotes, endnotes, boxes;
    std::vector<Hyperlink> links;
    for (long i = 1, n = doc.Footnotes().Count(); i <= n; ++i) footnotes.push_back(doc.Footnotes().Item(i));
    for (long i = 1, n = doc.Endnotes().Count(); i <= n; ++i) endnotes.push_back(doc.Endnotes().Item(i));
    for (long i = 1, n = doc.TextBoxes().Count(); i <= n; ++i) boxes.push_back(doc.TextBoxes().Item(i));
    for (long i = 1, n = doc.Hyperlinks().Count(); i <= n; ++i) links.push_back(doc.Hyperlinks().Item(i));
    for (const Note& note : footnotes) tag([&] { return note.Range(); }, "<FOOTNOTE>", "</FOOTNOTE>");
    for (const Note& note : endnotes) tag([&] { return note.Range(); }, "<ENDNOTE>", "</ENDNOTE>");
    for (const Note& box : boxes) tag([&] { return box.Range(); }, "<TEXTBOX>", "</TEXTBOX>");
    for (const Hyperlink& link : links)
        tag([&] { return link.Range(); }, "<A HREF='" + escapeMetaText(link.Address()) + "'>", "</A>");
}

void Convert::TagBookmarks() {
    Document doc = activeDocument();
    Selection sel = selection();
    Bookmarks marks = doc.Bookmarks();
    const std::int16_t count = component::toInt16(marks.Count());
    auto sortByName = [&] {
        Bookmarks all = activeDocument().Bookmarks();
        all.setDefaultSorting(wdSortByName);
        all.setShowHidden(false);
    };
    for (int b = 1; b <= count; ++b) {
        const std::string name = marks.Item(b).Name();
        const std::string element = xmlName(name);
        sortByName();
        sel.GoTo(wdGoToBookmark, wdGoToNext, 1, name);
        if (sel.Start() == sel.End()) {
            // An empty bookmark is an empty element at its place: moving left from it would
            // step into the tag before it.
            sel.TypeText("<" + element + "/>");
            continue;
        }
        sel.MoveLeft(wdCharacter, 1);
        sel.TypeText("<" + element + ">");
        sel.GoTo(wdGoToBookmark, wdGoToNext, 1, name);
        sortByName();
        sel.MoveRight(wdCharacter, 1);
        sel.TypeText("</" + element + ">");
    }
}

}  // namespace docforge
