// Paragraph styles and lists: empty paragraphs, the collected styles, style runs and merging.
#include "docforge/converter.h"
#include "docforge/markup.h"
#include "platform/events/events.h"

namespace docforge {

using namespace wordproc;

namespace {
constexpr const char* kNormalStyle = "Normal";
constexpr const char* kDefaultParagraphFont = "Default Paragraph Font";
constexpr const char* kParagraphCode = "^p";
constexpr const char* kParagraphSeparator = "<P/>";

bool endsWithMark(const std::string& text) { return !text.empty() && text.back() == kParagraphMark; }
}  // namespace

bool Convert::NormalizeEmptyParagraphs() {
    Selection sel = selection();
    sel.EndKey(wdStory);
    const long end = sel.End();
    sel.HomeKey(wdStory);
    Find find = PrepareFind(kParagraphCode, "", wdFindContinue, Formatting::Matched);
    SearchProgress progress;
    for (;;) {
        progress.starting(sel.End());
        if (!find.Execute()) return false;
        // Back at a mark already handled: every mark has been seen.
        if (progress.seenBefore(sel.Start())) break;
        // The empty paragraph is the one whose mark was found; the test below moves the
        // selection onto the mark before it, so keep the found mark's range to restyle.
        Range mark = sel.Range();
        if (IsEmptyParagraph()) mark.setStyle(activeDocument().Styles().Item(kNormalStyle));
        const long p = sel.Start();
        sel.MoveRight(wdCharacter, 2);
        if (p + 1 == end) break;
    }
    find.Execute();
    if (IsEmptyParagraph()) {
        sel.MoveRight(wdCharacter, 1);
        sel.setStyle(kNormalStyle);
    }
    return true;
}

bool Convert::IsEmptyParagraph() {
    Selection sel = selection();
    sel.MoveLeft(wdCharacter, 1);
    sel.MoveLeft(wdCharacter, 1, wdExtend);
    return sel.Text() == std::string(1, kParagraphMark);
}

std::vector<std::string> Convert::CollectUsedStyles() {
    Styles styles = activeDocument().Styles();
    const std::int16_t count = component::toInt16(styles.Count());
    std::vector<std::string> names;
    names.reserve(styleRoom_);
    for (int i = 1; i <= count; ++i) {
        Style style = styles.Item(i);
        std::string name = style.NameLocal();
        if (style.InUse() && !isExcludedStyle(name)) names.push_back(std::move(name));
    }
    return names;
}

void Convert::TagStyleRuns(const std::string& styleName) {
    events::processPending();
    Selection sel = selection();
    sel.HomeKey(wdStory);
    Document doc = activeDocument();
    const Style style = doc.Styles().Item(styleName);
    Find find = PrepareFind("", "", wdFindContinue, Formatting::Matched, [&](Find& f) { f.setStyle(style); });
    const std::string element = elementName(styleName);
    SearchProgress progress;
    for (;;) {
        events::processPending();
        progress.starting(sel.End());
        if (!find.Execute()) break;
        if (progress.seenBefore(sel.Start())) break;  // back at a run already handled

        Range run = sel.Range();
        run.setStyle(doc.Styles().Item(kDefaultParagraphFont));
        run.setStyle(doc.Styles().Item(wdStyleNormal));

        // Take the paragraph marks off the run's end, until none is left or nothing changes.
        while (endsWithMark(sel.Text())) {
            const long start = sel.Start(), stop = sel.End();
            sel.MoveLeft(wdCharacter, 1, wdExtend);
            events::processPending();
            if (sel.Start() == start && sel.End() == stop) break;
        }
        // A run of marks alone reads as nothing once its marks are off.
        const std::string text = sel.Text();
        if (text.empty() || text == std::string(1, kParagraphMark) || text == std::string(1, kPageBreak)) continue;

        sel.Cut();
        sel.TypeText("<" + element + ">");
        sel.Paste();
        sel.TypeText("</" + element + ">");
        ++runsTagged_[element];
    }
}

void Convert::MergeStyleParagraphs(const std::string& element) {
    Find find = PrepareFind("</" + element + ">" + kParagraphCode + "<" + element + ">", kParagraphSeparator,
                            wdFindContinue, Formatting::Ignored);
    replaceAll(find);
}

}  // namespace docforge
