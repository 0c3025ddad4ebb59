#pragma once
// Builds documents in memory, without files: for tests, benchmarks and the .docx reader.
//
//   DocumentBuilder b;
//   b.defineStyle({.name = "Heading 1", .type = wdStyleTypeParagraph, .bold = true});
//   b.paragraph("Heading 1").text("Title");
//   b.paragraph().text("plain ").text("bold", {.bold = true}).bookmarkStart("B").text("x");
//   b.bookmarkEnd("B");
//   Document doc = b.build(app, "test.docx");

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/wordproc/model.h"

namespace wordproc {

namespace detail {
struct BuildState;
}

// A style to define: its formatting values are what the style itself sets (unset inherits).
struct StyleSpec {
    std::string name{};
    long type = wdStyleTypeParagraph;
    std::string basedOn{};       // "" for none
    std::optional<bool> bold{};  // toggled against the inherited value, as style toggles are
    std::optional<bool> italic{};
    std::optional<long> underline{};  // a wdUnderline kind
    bool latent = false;              // a built-in style the document does not define itself
    std::string aliases{};            // "H1,Top" for NameLocal "Heading 1,H1,Top"
};

// Direct character formatting of a run (unset: the styles decide).
struct CharSpec {
    std::optional<bool> bold{};
    std::optional<bool> italic{};
    std::optional<long> underline{};
    std::string style{};  // a character style, "" for none
};

// One paragraph border.
struct BorderSpec {
    long lineStyle = wdLineStyleSingle;
    long lineWidth = wdLineWidth050pt;  // eighths of a point
    long color = wdColorAutomatic;
    double distance = 0;  // points from the text
    bool shadow = false;
};

// Paragraph properties given directly (unset: the paragraph style decides).
struct ParaSpec {
    std::optional<BorderSpec> top{}, left{}, bottom{}, right{}, between{};
    CharSpec mark{};  // the formatting of the paragraph mark itself
};

// A table cell's properties.
struct CellSpec {
    long background = wdAuto;  // colour indexes 0 to 16
    long foreground = wdAuto;
    long gridSpan = 1;            // grid columns the cell spans
    bool vMergeContinue = false;  // covered by the cell above (a vertical merge)
};

class DocumentBuilder {
public:
    DocumentBuilder();
    ~DocumentBuilder();
    DocumentBuilder(DocumentBuilder&&) noexcept;
    DocumentBuilder& operator=(DocumentBuilder&&) noexcept;

    // Defines or redefines a style; "Normal" and "Default Paragraph Font" exist already.
    DocumentBuilder& defineStyle(const StyleSpec& wanted);
    // Document defaults for bold, italic and underline (below every style).
    DocumentBuilder& defaults(const CharSpec& wanted);

    // Starts a new paragraph (ending the current one with its mark).
    DocumentBuilder& paragraph(std::string_view style = "Normal", const ParaSpec& props = {});
    // Ends the current paragraph with its mark; what follows starts a new one (a bookmark
    // given now stands after the mark).
    DocumentBuilder& endParagraph();
    // Appends text to the current paragraph; "\r" in it starts a paragraph of the same style,
    // "\t", "\v" and "\f" are a tab, a line break and a manual page break.
    DocumentBuilder& text(std::string_view utf8, const CharSpec& format = {});
    DocumentBuilder& picture(const CharSpec& format = {});
    DocumentBuilder& pageBreak(const CharSpec& format = {});
    // Ends the current paragraph with a section break instead of a paragraph mark.
    DocumentBuilder& sectionBreak();
    DocumentBuilder& bookmarkStart(std::string_view name);
    DocumentBuilder& bookmarkEnd(std::string_view name);
    // A footnote (or endnote) at this place: its text is what is given until endNote.
    DocumentBuilder& beginNote(bool endnote = false);
    DocumentBuilder& endNote();
    // A text box anchored at this place: its text is what is given until endTextBox (a line
    // break between its paragraphs).
    DocumentBuilder& beginTextBox();
    DocumentBuilder& endTextBox();
    // A hyperlink over the text given until endHyperlink.
    DocumentBuilder& beginHyperlink(std::string_view address);
    DocumentBuilder& endHyperlink();

    // Tables: beginTable, then per row beginRow, cells, endRow; endTable. A cell holds
    // paragraphs given between beginCell and endCell, or the text of cell(text) ("\r" splits).
    DocumentBuilder& beginTable();
    DocumentBuilder& beginRow();
    DocumentBuilder& beginCell(const CellSpec& wanted = {}, std::string_view style = "Normal");
    DocumentBuilder& endCell();
    DocumentBuilder& cell(std::string_view text, const CellSpec& wanted = {});
    DocumentBuilder& endRow();
    DocumentBuilder& endTable();

    // Document properties. A built-in name must be one of the model's; an unreadable
    // property raises an Error when its Value is read.
    DocumentBuilder& builtinProperty(std::string_view name, PropertyValue value);
    DocumentBuilder& customProperty(std::string_view name, PropertyValue value);
    DocumentBuilder& unreadableProperty(std::string_view name, bool custom);

    // Notes, at the position reached, something the story leaves out or changes (a comment,
    // a picture, a style in use, ...): counted by kind and detail, with the first place kept.
    // (At a position given, when not -1.)
    DocumentBuilder& finding(std::string_view kind, std::string_view detail = {}, long at = -1);

    // Number of characters built so far (the position of the next character).
    long position() const;

    // Finishes the story (closing open paragraphs, ending it with a paragraph mark) and opens
    // the document in the application under the window name, as the active document.
    // Raises an Error for an unbalanced table or an unknown style name. The builder is
    // empty afterwards.
    Document build(const Application& app, std::string_view name, std::string_view fullName = {});

private:
    std::unique_ptr<detail::BuildState> s_;
};

}  // namespace wordproc
