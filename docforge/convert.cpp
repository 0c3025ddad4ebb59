// The conversion driver, the output envelope and the common find set-up.
#include <algorithm>
#include <exception>
#include <stdexcept>

#include "docforge/converter.h"
#include "docforge/markup.h"
#include "platform/events/events.h"

namespace docforge {

using component::VBool;
using component::VFalse;
using component::VTrue;
using namespace wordproc;

namespace {
constexpr const char* kXmlDeclOpen = "<?xml version='";
constexpr const char* kXmlVersion = "1.0";
constexpr const char* kXmlDeclClose = "' ?>";
constexpr const char* kRootOpen = "<WordDoc>";
constexpr const char* kRootClose = "</WordDoc>";
constexpr const char* kMetaBuiltin = "builtin";
constexpr const char* kMetaCustom = "custom";
}  // namespace

VBool Convert::AssignDocument(const Application& wdNewApp, const std::string& sNewDoc) {
    if (converting_) return VFalse;  // a caller re-entered through processed events
    wdApp = wdNewApp;
    try {
        wdApp.Windows().Item(sNewDoc).Activate();
        Document active = wdApp.ActiveDocument();
        wdDoc = active;
        bDocAssigned = true;
        return VTrue;
    } catch (...) {
        bDocAssigned = false;
        return VFalse;
    }
}

VBool Convert::ConvertToXML() {
    if (!bDocAssigned || converting_) return VFalse;
    converting_ = true;
    bool result = false;
    try {
        result = runConversion();
    } catch (...) {
        // Any error no pass handled: the document keeps what was done so far.
        ReleaseDocument();
        result = false;
    }
    converting_ = false;
    return result ? VTrue : VFalse;
}

// Returns False without releasing when the preparation fails; raises for any other error.
bool Convert::runConversion() {
    Document doc = activeDocument();
    styleRoom_ = static_cast<std::size_t>(doc.Styles().Count()) + 1;
    doc.ActiveWindow().View().setType(wdNormalView);

    if (!PrepareDocument()) return false;

    const std::vector<std::string> styles = CollectUsedStyles();
    runsTagged_.clear();
    EscapeMarkup();
    for (const std::string& style : styles) TagStyleRuns(style);
    TagBoldRuns();
    TagItalicRuns();
    TagUnderlinedRuns();
    for (const std::string& style : styles) {
        events::processPending();
        selection().HomeKey(wdStory);
        const std::string element = elementName(style);
        // Two elements of the name must have been tagged for a merge to find anything (the
        // run passes' own tags aside): a style no text carries costs no search.
        const bool mayMerge = runsTagged_[element] >= 2 || element == "b" || element == "i" || element == "u";
        if (!isListStyle(element) && mayMerge) MergeStyleParagraphs(element);
    }
    MarkLineBreaks();
    TagNotesAndLinks();
    TagBookmarks();
    // Tables go before the envelope, so that a document starting with a table still has
    // the declaration and the root element first.
    ConvertTables();
    selection().HomeKey(wdStory);
    WriteEnvelope();
    MakeWellFormed();
    ReleaseDocument();
    return true;
}

bool Convert::PrepareDocument() {
    using Pass = bool (Convert::*)();
    static constexpr Pass kPasses[] = {&Convert::MarkGraphics, &Convert::SeparatePageBreaks,
                                       &Convert::RemoveParagraphBorders, &Convert::SeparateSectionBreaks,
                                       &Convert::NormalizeEmptyParagraphs};
    for (Pass pass : kPasses) {
        if (!(this->*pass)()) return false;
        events::processPending();
    }
    return true;
}

void Convert::ReleaseDocument() {
    wdApp = Application();
    wdDoc = Document();
    bDocAssigned = false;
}

bool Convert::WriteEnvelope() {
    std::string head = std::string(kXmlDeclOpen) + kXmlVersion + kXmlDeclClose + "\n" + kRootOpen + "\n";
    head += BuiltinMetaXML();
    head += CustomMetaXML();
    Selection sel = selection();
    sel.InsertBefore(head);
    sel.Collapse(wdCollapseEnd);
    sel.EndKey(wdStory);
    sel.InsertAfter(kRootClose);
    sel.Collapse(wdCollapseEnd);
    return true;
}

std::string Convert::BuiltinMetaXML() { return metaXML(activeDocument().BuiltInDocumentProperties(), kMetaBuiltin); }

std::string Convert::CustomMetaXML() { return metaXML(activeDocument().CustomDocumentProperties(), kMetaCustom); }

// Names and values are escaped, so that a property such as "Q&A" leaves the rendering well formed.
std::string Convert::metaXML(const DocumentProperties& properties, const char* typeWord) {
    const std::int16_t count = component::toInt16(properties.Count());
    std::string out;
    for (int i = 1; i <= count; ++i) {
        std::string name;
        if (i == 1) {
            name = properties.Item(i).Name();  // an error here goes to the conversion
        } else {
            try {
                name = properties.Item(i).Name();
            } catch (const std::exception&) {
                continue;  // a property without a readable name is left out
            }
        }
        std::string value;
        try {
            value = toText(properties.Item(i).Value());
        } catch (const std::exception&) {
            value.clear();
        }
        if (value.empty()) continue;
        out += "<meta type='";
        out += typeWord;
        out += "' name='" + escapeMetaText(name) + "' value='" + escapeMetaText(value) + "' />\r\n";
    }
    return out;
}

void Convert::MakeWellFormed() {
    Document doc = activeDocument();
    // Nesting the tags of many overlapping elements can multiply them: within the
    // document's limit, or not at all.
    const long limit = doc.GrowthLimit();
    std::vector<MarkupEdit> edits;
    try {
        edits = wellFormedEdits(doc.Content().Text(), limit > 0 ? std::max(0L, limit - doc.Content().End()) : -1);
    } catch (const std::length_error& e) {
        doc.setGrowthLimitReached();
        throw component::Error(kErrCommandFailed, e.what(), kErrorSource);
    }
    // From the end, so that the positions of the edits still to make stay where they were.
    for (auto it = edits.rbegin(); it != edits.rend(); ++it) doc.Range(it->start, it->end).setText(it->text);
}

Find Convert::PrepareFind(const std::string& searchText, const std::string& replacementText, long wrap,
                          Formatting formatting, const FindCriteria& criteria) {
    Find find = selection().Find();
    find.ClearFormatting();
    find.Replacement().ClearFormatting();
    if (criteria) criteria(find);
    find.setText(searchText);
    find.Replacement().setText(replacementText);
    find.setForward(true);
    find.setWrap(wrap);
    find.setFormat(formatting == Formatting::Matched);
    find.setMatchCase(false);
    find.setMatchWholeWord(false);
    find.setMatchWildcards(false);
    find.setMatchSoundsLike(false);
    find.setMatchAllWordForms(false);
    return find;
}

}  // namespace docforge
