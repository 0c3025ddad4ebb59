#pragma once
// The Convert class and its passes. Each pass is a member named as the conversion calls it;
// the passes work on the application's active document and its selection.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "docforge/convert.h"

namespace docforge {

// Runs a prepared request as replace-all; its result is not used.
inline void replaceAll(wordproc::Find find) {
    wordproc::FindArgs args;
    args.Replace = wordproc::wdReplaceAll;
    find.Execute(args);
}

// Tells a search that found something new from one that came back to a match already
// handled: by wrapping round past the end, or by finding the same place again.
class SearchProgress {
public:
    // Call before each search with the selection's end, the point the search starts from.
    void starting(long from) { from_ = from; }
    // True when the match starting at start was handled before; otherwise notes it.
    bool seenBefore(long start) {
        if (start < from_ || start <= last_) return true;
        last_ = start;
        return false;
    }

private:
    long from_ = 0;
    long last_ = -1;
};

class Convert final : public _Convert {
public:
    component::VBool AssignDocument(const wordproc::Application& wdNewApp, const std::string& sNewDoc) override;
    component::VBool ConvertToXML() override;

private:
    using FindCriteria = std::function<void(wordproc::Find&)>;
    // Whether a search matches the formatting its criteria set (Find.Format).
    enum class Formatting { Ignored, Matched };

    wordproc::Document activeDocument() const { return wdApp.ActiveDocument(); }
    wordproc::Selection selection() const { return wdApp.Selection(); }
    bool runConversion();

    // Driver and envelope.
    bool PrepareDocument();
    void ReleaseDocument();
    bool WriteEnvelope();
    // Breaks as elements, no other control characters, every element nested in the next.
    void MakeWellFormed();
    std::string BuiltinMetaXML();
    std::string CustomMetaXML();
    std::string metaXML(const wordproc::DocumentProperties& properties, const char* typeWord);
    wordproc::Find PrepareFind(const std::string& searchText, const std::string& replacementText, long wrap,
                               Formatting formatting, const FindCriteria& criteria = {});

    // Paragraph styles and lists.
    bool NormalizeEmptyParagraphs();
    bool IsEmptyParagraph();
    std::vector<std::string> CollectUsedStyles();
    void TagStyleRuns(const std::string& styleName);
    void MergeStyleParagraphs(const std::string& elementName);

    // Inline formatting and escaping.
    void EscapeMarkup();
    void TagBoldRuns();
    void TagItalicRuns();
    void TagUnderlinedRuns();
    void tagFontRuns(const FindCriteria& criteria, const std::function<void(wordproc::Font)>& clear,
                     const std::string& openTag, const std::string& closeTag);
    void MarkLineBreaks();
    void RemoveBreaksAfterTags();

    // Tables and colours.
    void FillColorNames();
    bool ConvertTables();
    bool ConvertTable(std::int16_t& index);
    // A table with merged cells, walked cell by cell: COLSPAN and ROWSPAN where a cell spans.
    bool ConvertMergedTable(std::int16_t& index);

    // Pictures, breaks, borders and bookmarks.
    bool MarkGraphics();
    bool SeparatePageBreaks();
    bool SplitAfterPageBreak();
    void StepDownOneLine();
    bool RemoveParagraphBorders();
    bool SeparateSectionBreaks();
    void TagBookmarks();
    // Footnotes, endnotes and text boxes at their place, hyperlinks with their target.
    void TagNotesAndLinks();

    wordproc::Application wdApp;
    wordproc::Document wdDoc;
    bool bDocAssigned = false;
    std::map<std::int32_t, std::string> oColorNames;
    bool converting_ = false;                 // guards against re-entry from processed events
    std::size_t styleRoom_ = 0;               // room of the collected style list
    std::map<std::string, long> runsTagged_;  // runs tagged per element name, this conversion
};

}  // namespace docforge
