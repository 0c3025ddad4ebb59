#pragma once
// The word-processor document model: application, documents, windows, the selection and
// find-and-replace, styles, tables, sections, bookmarks and document properties.
//
// Every class here is a cheap handle onto state owned by its application or document, in
// the manner of automation objects: copies denote the same object, a default-constructed
// handle is null, and every member called on a null handle raises component::Error 91.
// Failures raise component::Error with a number (constants.h), a description and the
// source "wordproc".
//
// Positions count characters of the main story from 0. Special characters: paragraph
// mark CR (13); manual page break and section break FF (12); line break VT (11); tab (9);
// inline picture (1); the end of a table cell or row reads as the two characters CR BEL
// but is one position. The story always ends with a paragraph mark.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/component/error.h"
#include "platform/component/object.h"
#include "platform/wordproc/constants.h"

namespace wordproc {

namespace detail {
struct AppData;
struct DocData;
struct WindowData;
struct FontTarget;
struct Access;
}  // namespace detail

class Application;
class Document;
class Range;
class Selection;
class Style;
class Window;

// A calendar date and time of a document property (UTC when the file says so).
struct Date {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    friend bool operator==(const Date&, const Date&) = default;
};

// The value of a document property; std::monostate for an empty one.
using PropertyValue = std::variant<std::monostate, std::string, long long, double, bool, Date>;

// The automation runtime's default conversion of a value to text: numbers in the C locale,
// dates as ISO 8601 ("2024-05-01T10:30:00Z"), Booleans "True"/"False", empty as "".
std::string toText(const PropertyValue& value);

// A style of a document.
class Style {
public:
    Style() = default;
    std::string NameLocal() const;  // the name shown to the user, aliases after commas
    long Type() const;              // wdStyleTypeParagraph, ...Character, ...Table, ...List
    // True when the document defines the style itself (its style sheet, Styles.Add or the
    // builder) or when the style is applied to any text; false for a latent built-in style.
    bool InUse() const;
    bool BuiltIn() const;
    std::string BaseStyle() const;  // the name of the style it is based on, or ""
    explicit operator bool() const { return d_ != nullptr; }
    friend bool operator==(const Style& a, const Style& b) { return a.d_ == b.d_ && a.id_ == b.id_; }

private:
    friend struct detail::Access;
    Style(std::shared_ptr<detail::DocData> d, int id) : d_(std::move(d)), id_(id) {}
    std::shared_ptr<detail::DocData> d_;
    int id_ = -1;
};

// The styles of a document in document order, indexes 1 to Count.
class Styles {
public:
    Styles() = default;
    long Count() const;
    // By 16-bit index (1-based) or by built-in identity (wdStyleNormal, ...DefaultParagraphFont).
    wordproc::Style Item(long index) const;
    // By name (the full NameLocal or its first name before an alias).
    wordproc::Style Item(std::string_view name) const;
    // A new style based on "Normal"; raises an Error when a style of that name exists.
    wordproc::Style Add(std::string_view name, long type = wdStyleTypeParagraph);

private:
    friend struct detail::Access;
    explicit Styles(std::shared_ptr<detail::DocData> d) : d_(std::move(d)) {}
    std::shared_ptr<detail::DocData> d_;
};

// A bookmark: a named range that follows edits.
class Bookmark {
public:
    Bookmark() = default;
    std::string Name() const;
    long Start() const;
    long End() const;
    wordproc::Range Range() const;
    void Select();  // selects the bookmark in the document's window
    void Delete();

private:
    friend struct detail::Access;
    Bookmark(std::shared_ptr<detail::DocData> d, std::string name) : d_(std::move(d)), name_(std::move(name)) {}
    std::shared_ptr<detail::DocData> d_;
    std::string name_;
};

// A footnote or an endnote. Its text stands in the main story where its reference mark is,
// with the note's own character formatting (paragraphs of a note joined by a space).
class Note {
public:
    Note() = default;
    wordproc::Range Range() const;  // the note's text in the story

private:
    friend struct detail::Access;
    Note(std::shared_ptr<detail::DocData> d, std::string bookmark) : d_(std::move(d)), bookmark_(std::move(bookmark)) {}
    std::shared_ptr<detail::DocData> d_;
    std::string bookmark_;
};

// The footnotes, the endnotes or the text boxes of a document, in story order.
class Notes {
public:
    Notes() = default;
    long Count() const;
    wordproc::Note Item(long index) const;  // 1-based

private:
    friend struct detail::Access;
    Notes(std::shared_ptr<detail::DocData> d, long kind) : d_(std::move(d)), kind_(kind) {}
    std::shared_ptr<detail::DocData> d_;
    long kind_ = 0;
};

// A hyperlink: its text in the story and its target.
class Hyperlink {
public:
    Hyperlink() = default;
    std::string Address() const;  // the target's URL, or "#name" for a place in the document
    wordproc::Range Range() const;

private:
    friend struct detail::Access;
    Hyperlink(std::shared_ptr<detail::DocData> d, std::string bookmark, std::string address)
        : d_(std::move(d)), bookmark_(std::move(bookmark)), address_(std::move(address)) {}
    std::shared_ptr<detail::DocData> d_;
    std::string bookmark_, address_;
};

// The hyperlinks of a document, in story order.
class Hyperlinks {
public:
    Hyperlinks() = default;
    long Count() const;
    wordproc::Hyperlink Item(long index) const;  // 1-based

private:
    friend struct detail::Access;
    explicit Hyperlinks(std::shared_ptr<detail::DocData> d) : d_(std::move(d)) {}
    std::shared_ptr<detail::DocData> d_;
};

// The bookmarks of a document, or those starting inside a selection or range (then in order
// of location). Text inserted at a bookmark's start goes before it, at its end after it;
// text inserted inside it, or replacing part of it, stays in it.
class Bookmarks {
public:
    Bookmarks() = default;
    long Count() const;
    wordproc::Bookmark Item(long index) const;  // 16-bit, 1-based, in DefaultSorting order
    wordproc::Bookmark Item(std::string_view name) const;
    bool Exists(std::string_view name) const;
    wordproc::Bookmark Add(std::string_view name, const wordproc::Range& range);
    long DefaultSorting() const;  // wdSortByName (default) or wdSortByLocation
    void setDefaultSorting(long sorting);
    bool ShowHidden() const;  // False (default) leaves out names starting with "_"
    void setShowHidden(bool show);

private:
    friend struct detail::Access;
    Bookmarks(std::shared_ptr<detail::DocData> d, std::optional<std::pair<long, long>> within)
        : d_(std::move(d)), within_(within) {}
    std::vector<std::string> names() const;
    std::shared_ptr<detail::DocData> d_;
    std::optional<std::pair<long, long>> within_;
};

// Character formatting of a selection or range, or the font criteria of a search.
// Bold, Italic: True (-1), False (0), wdUndefined when mixed; set True, False or wdToggle.
// Underline: a wdUnderline kind, wdUndefined when mixed; set a kind (True means single),
// or wdToggle.
class Font {
public:
    Font() = default;
    long Bold() const;
    void setBold(long value);
    long Italic() const;
    void setItalic(long value);
    long Underline() const;
    void setUnderline(long value);

private:
    friend struct detail::Access;
    explicit Font(std::shared_ptr<detail::FontTarget> t) : t_(std::move(t)) {}
    std::shared_ptr<detail::FontTarget> t_;
};

// One paragraph border of a selection's paragraphs.
class Border {
public:
    Border() = default;
    long LineStyle() const;  // wdLineStyleNone when absent; wdUndefined when mixed
    void setLineStyle(long style);
    long LineWidth() const;  // eighths of a point
    void setLineWidth(long width);
    long Color() const;
    void setColor(long color);

private:
    friend struct detail::Access;
    Border(std::shared_ptr<detail::DocData> d, long start, long end, int side)
        : d_(std::move(d)), start_(start), end_(end), side_(side) {}
    std::shared_ptr<detail::DocData> d_;
    long start_ = 0, end_ = 0;
    int side_ = 0;
};

// The paragraph borders of a selection's paragraphs, with their spacing and shadow.
class Borders {
public:
    Borders() = default;
    // wdBorderTop, wdBorderLeft, wdBorderBottom, wdBorderRight, wdBorderHorizontal.
    wordproc::Border Item(long which) const;
    long Count() const;              // 5
    double DistanceFromTop() const;  // points
    void setDistanceFromTop(double points);
    double DistanceFromLeft() const;
    void setDistanceFromLeft(double points);
    double DistanceFromBottom() const;
    void setDistanceFromBottom(double points);
    double DistanceFromRight() const;
    void setDistanceFromRight(double points);
    bool Shadow() const;
    void setShadow(bool shadow);
    bool Enable() const;  // True when any of the five borders has a line

private:
    friend struct detail::Access;
    Borders(std::shared_ptr<detail::DocData> d, long start, long end) : d_(std::move(d)), start_(start), end_(end) {}
    double distance(int side) const;
    void setDistance(int side, double points);
    std::shared_ptr<detail::DocData> d_;
    long start_ = 0, end_ = 0;
};

// Paragraph formatting of the paragraphs a selection or range touches.
class ParagraphFormat {
public:
    ParagraphFormat() = default;
    wordproc::Borders Borders() const;

private:
    friend struct detail::Access;
    ParagraphFormat(std::shared_ptr<detail::DocData> d, long start, long end)
        : d_(std::move(d)), start_(start), end_(end) {}
    std::shared_ptr<detail::DocData> d_;
    long start_ = 0, end_ = 0;
};

// A span of the story: [Start, End). Its positions are those at the time it was taken.
class Range {
public:
    Range() = default;
    long Start() const;
    long End() const;
    std::string Text() const;
    // Replaces the range's text (as typing would; the range then covers the new text).
    void setText(std::string_view text);
    wordproc::Style Style() const;  // the paragraph style at Start
    void setStyle(const wordproc::Style& style);
    void setStyle(std::string_view name);
    wordproc::Font Font() const;
    wordproc::ParagraphFormat ParagraphFormat() const;
    wordproc::Bookmarks Bookmarks() const;
    void Select();  // makes this range the selection of the document's window

private:
    friend struct detail::Access;
    Range(std::shared_ptr<detail::DocData> d, long start, long end) : d_(std::move(d)), start_(start), end_(end) {}
    std::shared_ptr<detail::DocData> d_;
    long start_ = 0, end_ = 0;
};

// The shading of a table cell, as colour indexes 0 to 16.
class Shading {
public:
    Shading() = default;
    long BackgroundPatternColorIndex() const;
    long ForegroundPatternColorIndex() const;

private:
    friend struct detail::Access;
    Shading(long background, long foreground) : bg_(background), fg_(foreground), set_(true) {}
    long bg_ = 0, fg_ = 0;
    bool set_ = false;
};

// A table cell.
class Cell {
public:
    Cell() = default;
    wordproc::Range Range() const;  // its text followed by the end-of-cell mark (CR BEL)
    wordproc::Shading Shading() const;
    long RowIndex() const;     // 1-based
    long ColumnIndex() const;  // 1-based, the cell's place in its row
    long ColumnSpan() const;   // grid columns it covers (more than 1 when merged across)
    long RowSpan() const;      // rows it covers (more than 1 when merged with cells below)

private:
    friend struct detail::Access;
    Cell(std::shared_ptr<detail::DocData> d, long start, long end, long row, long column, long bg, long fg,
         long columnSpan = 1, long rowSpan = 1)
        : d_(std::move(d)),
          start_(start),
          end_(end),
          row_(row),
          column_(column),
          bg_(bg),
          fg_(fg),
          columnSpan_(columnSpan),
          rowSpan_(rowSpan) {}
    std::shared_ptr<detail::DocData> d_;
    long start_ = 0, end_ = 0, row_ = 0, column_ = 0, bg_ = 0, fg_ = 0, columnSpan_ = 1, rowSpan_ = 1;
};

// The cells of a table that can be addressed, row by row and left to right: a cell covered
// by a vertical merge is not among them (the cell above it spans it).
class Cells {
public:
    Cells() = default;
    long Count() const;
    wordproc::Cell Item(long index) const;  // 1-based

private:
    friend struct detail::Access;
    Cells(std::shared_ptr<detail::DocData> d, long table) : d_(std::move(d)), table_(table) {}
    std::shared_ptr<detail::DocData> d_;
    long table_ = 0;
};

// The rows or columns of a table (only their count is modelled).
class Rows {
public:
    long Count() const { return count_; }

private:
    friend struct detail::Access;
    explicit Rows(long count) : count_(count) {}
    long count_ = 0;
};
class Columns {
public:
    long Count() const { return count_; }

private:
    friend struct detail::Access;
    explicit Columns(long count) : count_(count) {}
    long count_ = 0;
};

// A table of the story: consecutive rows of cells.
class Table {
public:
    Table() = default;
    wordproc::Rows Rows() const;
    wordproc::Columns Columns() const;  // the widest row, counting spanned grid columns
    // The cell at a 1-based row and column; raises an Error for a cell that does not exist
    // or cannot be addressed alone (covered by a horizontal or vertical merge).
    wordproc::Cell Cell(long row, long column) const;
    wordproc::Cells Cells() const;
    // True when every row has the same number of cells and no cell is merged with another.
    bool Uniform() const;
    wordproc::Range Range() const;
    void Select();  // selects the whole table
    void Delete();  // removes it; the selection becomes an insertion point where it stood

private:
    friend struct detail::Access;
    Table(std::shared_ptr<detail::DocData> d, long index) : d_(std::move(d)), index_(index) {}
    std::shared_ptr<detail::DocData> d_;
    long index_ = 0;  // 0-based, resolved afresh on each call
};

// The tables of a document in story order.
class Tables {
public:
    Tables() = default;
    long Count() const;
    wordproc::Table Item(long index) const;  // 1-based

private:
    friend struct detail::Access;
    explicit Tables(std::shared_ptr<detail::DocData> d) : d_(std::move(d)) {}
    std::shared_ptr<detail::DocData> d_;
};

// The sections of a document: one more than its section breaks.
class Sections {
public:
    Sections() = default;
    long Count() const;

private:
    friend struct detail::Access;
    explicit Sections(std::shared_ptr<detail::DocData> d) : d_(std::move(d)) {}
    std::shared_ptr<detail::DocData> d_;
};

// One document property.
class DocumentProperty {
public:
    DocumentProperty() = default;
    std::string Name() const;
    // The value; raises an Error when the property's value cannot be read.
    PropertyValue Value() const;
    long Type() const;  // msoPropertyType*

private:
    friend struct detail::Access;
    DocumentProperty(std::shared_ptr<detail::DocData> d, bool custom, long index)
        : d_(std::move(d)), custom_(custom), index_(index) {}
    std::shared_ptr<detail::DocData> d_;
    bool custom_ = false;
    long index_ = 0;
};

// The built-in or the custom properties of a document.
class DocumentProperties {
public:
    DocumentProperties() = default;
    long Count() const;
    wordproc::DocumentProperty Item(long index) const;  // 1-based
    wordproc::DocumentProperty Item(std::string_view name) const;
    // Adds or replaces a custom property (custom collection only).
    void Add(std::string_view name, PropertyValue value);

private:
    friend struct detail::Access;
    DocumentProperties(std::shared_ptr<detail::DocData> d, bool custom) : d_(std::move(d)), custom_(custom) {}
    std::shared_ptr<detail::DocData> d_;
    bool custom_ = false;
};

// The replacement side of a search.
class Replacement {
public:
    Replacement() = default;
    void ClearFormatting();
    std::string Text() const;
    void setText(std::string_view text);  // "^p" stands for a paragraph mark, "^^" for "^"

private:
    friend struct detail::Access;
    explicit Replacement(std::shared_ptr<detail::WindowData> w) : w_(std::move(w)) {}
    std::shared_ptr<detail::WindowData> w_;
};

// The optional arguments of Find.Execute; those given override the Find's settings.
struct FindArgs {
    std::optional<std::string> FindText{};
    std::optional<bool> MatchCase{};
    std::optional<bool> MatchWholeWord{};
    std::optional<bool> MatchWildcards{};
    std::optional<bool> MatchSoundsLike{};
    std::optional<bool> MatchAllWordForms{};
    std::optional<bool> Forward{};
    std::optional<long> Wrap{};
    std::optional<bool> Format{};
    std::optional<std::string> ReplaceWith{};
    std::optional<long> Replace{};  // wdReplaceNone, wdReplaceOne, wdReplaceAll
};

// Find and replace on the selection's document. Search codes: "^p" paragraph mark,
// "^m" manual page break, "^g" picture, "^t" tab, "^l" line break, "^b" section break,
// "^^" a caret.
class Find {
public:
    Find() = default;
    void ClearFormatting();  // no style or font criteria remain
    std::string Text() const;
    void setText(std::string_view text);
    bool Forward() const;
    void setForward(bool forward);
    long Wrap() const;
    void setWrap(long wrap);
    bool Format() const;
    void setFormat(bool format);
    bool MatchCase() const;
    void setMatchCase(bool value);
    bool MatchWholeWord() const;
    void setMatchWholeWord(bool value);
    bool MatchWildcards() const;  // searching with it True raises an Error: not modelled
    void setMatchWildcards(bool value);
    bool MatchSoundsLike() const;  // likewise
    void setMatchSoundsLike(bool value);
    bool MatchAllWordForms() const;  // likewise
    void setMatchAllWordForms(bool value);
    wordproc::Style Style() const;  // null when there is no style criterion
    void setStyle(const wordproc::Style& style);
    void setStyle(std::string_view name);
    wordproc::Font Font() const;  // the font criteria
    wordproc::Replacement Replacement() const;
    // Without Replace (or wdReplaceNone): finds the next match from the selection's end,
    // selects it and returns True, or returns False leaving the selection as it was.
    // With wdReplaceAll: replaces every match (of the whole story with wdFindContinue),
    // leaves the selection where it was and returns True when anything was replaced.
    bool Execute(const FindArgs& args = {});

private:
    friend struct detail::Access;
    explicit Find(std::shared_ptr<detail::WindowData> w) : w_(std::move(w)) {}
    std::shared_ptr<detail::WindowData> w_;
};

// The selection of a window: an anchor and an active end in its document's story.
class Selection {
public:
    Selection() = default;
    std::string Text() const;  // "" for an insertion point
    long Start() const;
    long End() const;
    void SetRange(long start, long end);  // anchor at start, active end at end
    bool StartIsActive() const;
    wordproc::Font Font() const;
    wordproc::Style Style() const;  // the paragraph style at Start
    // A paragraph style goes to every paragraph holding a selected character (for an
    // insertion point, the paragraph holding it); a character style to the selected characters.
    void setStyle(const wordproc::Style& style);
    void setStyle(std::string_view name);
    wordproc::Range Range() const;
    wordproc::ParagraphFormat ParagraphFormat() const;
    wordproc::Bookmarks Bookmarks() const;  // those starting inside the selection, by location
    wordproc::Find Find() const;
    wordproc::Document Document() const;

    long HomeKey(long unit = wdLine, long extend = wdMove);  // wdStory or wdLine
    long EndKey(long unit = wdLine, long extend = wdMove);   // wdStory: before the final mark
    long MoveLeft(long unit = wdCharacter, long count = 1, long extend = wdMove);
    long MoveRight(long unit = wdCharacter, long count = 1, long extend = wdMove);
    long MoveUp(long unit = wdLine, long count = 1, long extend = wdMove);
    long MoveDown(long unit = wdLine, long count = 1, long extend = wdMove);
    // wdGoToSection with wdGoToNext/Previous/First/Last (count for First: the section
    // number); wdGoToBookmark with a name selects the bookmark.
    void GoTo(long what, long which = wdGoToNext, long count = 1, std::string_view name = {});
    void Collapse(long direction = wdCollapseStart);
    void WholeStory();

    void Cut();                            // to the application's clipboard; raises an Error for an insertion point
    void Copy();                           // likewise, leaving the text in place
    void Paste();                          // replaces the selection by the clipboard; the insertion point follows it
    void TypeText(std::string_view text);  // replaces the selection; CR starts a paragraph
    void TypeParagraph();
    void TypeBackspace();
    void Delete();                             // the selection, or the character after an insertion point
    void InsertBefore(std::string_view text);  // the selection grows to include the text
    void InsertAfter(std::string_view text);

private:
    friend struct detail::Access;
    explicit Selection(std::shared_ptr<detail::WindowData> w) : w_(std::move(w)) {}
    std::shared_ptr<detail::WindowData> w_;
};

// A window's view.
class View {
public:
    View() = default;
    long Type() const;  // wdPrintView until set
    void setType(long type);

private:
    friend struct detail::Access;
    explicit View(std::shared_ptr<detail::WindowData> w) : w_(std::move(w)) {}
    std::shared_ptr<detail::WindowData> w_;
};

// The one window of a document, named after its file.
class Window {
public:
    Window() = default;
    std::string Caption() const;
    void Activate();  // its document becomes the application's active document
    wordproc::View View() const;
    wordproc::Selection Selection() const;
    wordproc::Document Document() const;
    explicit operator bool() const { return w_ != nullptr; }

private:
    friend struct detail::Access;
    explicit Window(std::shared_ptr<detail::WindowData> w) : w_(std::move(w)) {}
    std::shared_ptr<detail::WindowData> w_;
};

// The windows of an application, in opening order.
class Windows {
public:
    Windows() = default;
    long Count() const;
    wordproc::Window Item(long index) const;             // 1-based
    wordproc::Window Item(std::string_view name) const;  // raises an Error for an unknown name

private:
    friend struct detail::Access;
    explicit Windows(std::shared_ptr<detail::AppData> a) : a_(std::move(a)) {}
    std::shared_ptr<detail::AppData> a_;
};

// An open document.
// What the reading of a file left out of the story or changed, of one kind (and detail, such
// as a style's name): how often, and the story position of its first place.
struct ReadFinding {
    std::string kind;
    std::string detail;
    long count = 0;
    long position = 0;
};

class Document {
public:
    Document() = default;
    std::string Name() const;      // the file name, or "DocumentN" for a new one
    std::string FullName() const;  // the path it was opened from, or the name
    wordproc::Window ActiveWindow() const;
    wordproc::Styles Styles() const;
    wordproc::Tables Tables() const;
    wordproc::Sections Sections() const;
    wordproc::Bookmarks Bookmarks() const;
    wordproc::Notes Footnotes() const;
    wordproc::Notes Endnotes() const;
    wordproc::Notes TextBoxes() const;  // the text boxes, each at its anchor
    wordproc::Hyperlinks Hyperlinks() const;
    wordproc::DocumentProperties BuiltInDocumentProperties() const;
    wordproc::DocumentProperties CustomDocumentProperties() const;
    wordproc::Range Content() const;  // the whole story
    wordproc::Range Range(long start, long end) const;
    long ParagraphCount() const;
    void Activate();
    void Close();  // closes the document and its window
    // The most characters the story may hold; 0 (the default) for no limit. A document read
    // from a file gets ten times the package's unpacked size, at least 64 Mi characters. An
    // edit that would pass it raises an Error and leaves the story as it was.
    long GrowthLimit() const;
    void setGrowthLimit(long characters);
    // True once an edit was refused for the limit (or a caller reported work it refused for it).
    bool GrowthLimitReached() const;
    void setGrowthLimitReached();
    // What its reading left out or changed, in the order first met (empty for a built one).
    std::vector<ReadFinding> ReadFindings() const;
    explicit operator bool() const { return d_ != nullptr; }
    friend bool operator==(const Document& a, const Document& b) { return a.d_ == b.d_; }

private:
    friend struct detail::Access;
    explicit Document(std::shared_ptr<detail::DocData> d) : d_(std::move(d)) {}
    std::shared_ptr<detail::DocData> d_;
};

// The open documents of an application.
class Documents {
public:
    Documents() = default;
    long Count() const;
    wordproc::Document Item(long index) const;  // 1-based
    wordproc::Document Item(std::string_view name) const;
    // Reads a .docx file into a new document with its own window, which becomes active.
    // Raises an Error naming the cause for a missing or unreadable file.
    wordproc::Document Open(const std::string& path);
    wordproc::Document Add();  // a new empty document ("Document1", ...), made active

private:
    friend struct detail::Access;
    explicit Documents(std::shared_ptr<detail::AppData> a) : a_(std::move(a)) {}
    std::shared_ptr<detail::AppData> a_;
};

// Application options: the defaults for new borders.
class Options {
public:
    Options() = default;
    long DefaultBorderLineStyle() const;  // wdLineStyleSingle until set
    void setDefaultBorderLineStyle(long style);
    long DefaultBorderLineWidth() const;  // wdLineWidth050pt until set
    void setDefaultBorderLineWidth(long width);
    long DefaultBorderColor() const;  // wdColorAutomatic until set
    void setDefaultBorderColor(long color);

private:
    friend struct detail::Access;
    explicit Options(std::shared_ptr<detail::AppData> a) : a_(std::move(a)) {}
    std::shared_ptr<detail::AppData> a_;
};

// The word processor: documents, windows, the active document and selection, options and
// a clipboard that keeps text with its formatting.
class Application {
public:
    Application() = default;      // null
    static Application create();  // a new running instance
    wordproc::Documents Documents() const;
    wordproc::Windows Windows() const;
    wordproc::Document ActiveDocument() const;  // raises an Error when no document is open
    wordproc::Window ActiveWindow() const;
    wordproc::Selection Selection() const;  // of the active window
    wordproc::Options Options() const;
    // The clipboard's text as Text reads it ("" when empty).
    std::string ClipboardText() const;
    explicit operator bool() const { return a_ != nullptr; }
    friend bool operator==(const Application& a, const Application& b) { return a.a_ == b.a_; }

private:
    friend struct detail::Access;
    explicit Application(std::shared_ptr<detail::AppData> a) : a_(std::move(a)) {}
    std::shared_ptr<detail::AppData> a_;
};

// The application-level object: reaches the running application, the one most recently
// created or whose window was most recently activated, while it lives. Raises an Error
// when no application is running. Served by the component runtime under kGlobalClassId.
class Global : public component::Object {
public:
    wordproc::Application Application() const;
    wordproc::Documents Documents() const;
    wordproc::Windows Windows() const;
    wordproc::Document ActiveDocument() const;
    wordproc::Window ActiveWindow() const;
    wordproc::Selection Selection() const;
    wordproc::Options Options() const;
    ~Global() override;
};

// The class identity under which the component runtime creates Global.
inline constexpr const char* kGlobalClassId = "{000209F0-0000-0000-C000-000000000046}";

}  // namespace wordproc
