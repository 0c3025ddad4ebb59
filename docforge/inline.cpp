// Inline formatting and escaping: entity references, bold, italic and underlined runs,
// and the line breaks at paragraph ends.
#include <exception>

#include "docforge/converter.h"
#include "platform/events/events.h"

namespace docforge {

using namespace wordproc;

namespace {
constexpr const char* kNormalStyle = "Normal";
constexpr const char* kFakeStyle = "FakeStyle";
constexpr int kMaxMarksOffBoldRun = 50;

bool endsWithMark(const std::string& text) { return !text.empty() && text.back() == kParagraphMark; }
}  // namespace

void Convert::EscapeMarkup() {
    static const std::pair<const char*, const char*> kEscapes[] = {{"&", "&amp;"}, {">", "&gt;"}, {"<", "&lt;"}};
    for (const auto& [text, entity] : kEscapes) {
        selection().HomeKey(wdStory);
        replaceAll(PrepareFind(text, entity, wdFindContinue, Formatting::Ignored));
    }
}

void Convert::TagBoldRuns() {
    Selection sel = selection();
    sel.HomeKey(wdStory);
    Find find = PrepareFind("", "", wdFindContinue, Formatting::Matched, [](Find& f) { f.Font().setBold(wdTrue); });

    // Until the pass first adds its paragraph style, errors go to the conversion; from then
    // on a failing step is skipped and the pass goes on with the next one.
    bool skipping = false;
    auto step = [&](const auto& action) {
        if (!skipping) return action();
        try {
            action();
        } catch (const std::exception&) {
        }
    };

    SearchProgress progress;
    for (;;) {
        events::processPending();
        bool found = false;
        bool handled = false;
        try {
            progress.starting(sel.End());
            found = find.Execute();
            handled = found && progress.seenBefore(sel.Start());
        } catch (const std::exception&) {
            if (!skipping) throw;
            break;  // a search that fails while skipping would fail for ever
        }
        if (!found || handled) break;  // no bold left, or back at a run already handled

        bool loneMark = false;
        step([&] { loneMark = sel.Text() == std::string(1, kParagraphMark); });
        if (loneMark) {
            step([&] { sel.setStyle(kNormalStyle); });
            step([&] { sel.Collapse(wdCollapseEnd); });
            continue;
        }
        step([&] { sel.Font().setBold(wdToggle); });
        for (int i = 0; i < kMaxMarksOffBoldRun; ++i) {
            bool more = false;
            step([&] { more = endsWithMark(sel.Text()); });
            if (!more) break;
            step([&] { sel.MoveLeft(wdCharacter, 1, wdExtend); });
            events::processPending();
        }
        // A run of paragraph marks alone has nothing left to tag, like a lone bold mark.
        bool nothingLeft = false;
        step([&] { nothingLeft = sel.Text().empty(); });
        if (nothingLeft) {
            step([&] { sel.Collapse(wdCollapseEnd); });
            continue;
        }
        step([&] { sel.Cut(); });
        step([&] { sel.TypeText("<b>"); });
        step([&] { sel.Paste(); });
        step([&] { sel.Collapse(wdCollapseEnd); });

        skipping = true;
        try {
            activeDocument().Styles().Add(kFakeStyle, wdStyleTypeParagraph);
        } catch (const std::exception&) {
            // The document has the style already: every time but the first.
        }
        step([&] { sel.setStyle(activeDocument().Styles().Item(kFakeStyle)); });
        step([&] { sel.TypeText("</b>"); });
    }
}

void Convert::tagFontRuns(const FindCriteria& criteria, const std::function<void(Font)>& clear,
                          const std::string& openTag, const std::string& closeTag) {
    Selection sel = selection();
    sel.HomeKey(wdStory);
    Find find = PrepareFind("", "", wdFindContinue, Formatting::Matched, criteria);
    SearchProgress progress;
    for (;;) {
        progress.starting(sel.End());
        if (!find.Execute()) break;
        if (progress.seenBefore(sel.Start())) break;  // back at a run already handled
        clear(sel.Font());
        sel.Cut();
        sel.TypeText(openTag);
        sel.Paste();
        sel.TypeText(closeTag);
    }
}

void Convert::TagItalicRuns() {
    tagFontRuns([](Find& f) { f.Font().setItalic(wdTrue); }, [](Font font) { font.setItalic(wdToggle); }, "<i>",
                "</i>");
}

void Convert::TagUnderlinedRuns() {
    tagFontRuns([](Find& f) { f.Font().setUnderline(wdTrue); }, [](Font font) { font.setUnderline(wdUnderlineNone); },
                "<u>", "</u>");
}

void Convert::MarkLineBreaks() {
    selection().HomeKey(wdStory);
    replaceAll(PrepareFind("^p", "<br/>^p", wdFindContinue, Formatting::Ignored));
    RemoveBreaksAfterTags();
}

void Convert::RemoveBreaksAfterTags() {
    selection().HomeKey(wdStory);
    replaceAll(PrepareFind("><br/>", ">", wdFindContinue, Formatting::Ignored));
}

}  // namespace docforge
