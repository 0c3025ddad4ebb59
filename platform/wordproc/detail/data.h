#pragma once
// The state behind the model's handles: application, windows, documents.

#include <algorithm>
#include <array>
#include <compare>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/wordproc/detail/place_tree.h"
#include "platform/wordproc/detail/story.h"
#include "platform/wordproc/model.h"

namespace wordproc::detail {

[[noreturn]] void raise(long number, const std::string& description);
[[noreturn]] void raiseNull();
void requireIndex(long index, long count, std::string_view what);

// UTF-8 to characters and back (invalid bytes read as U+FFFD).
std::u32string decodeUtf8(std::string_view text);
void appendUtf8(std::string& out, char32_t c);
// How a story character reads in Text.
void appendText(std::string& out, char32_t c);

// Three-valued flag: -1 unset, 0 false, 1 true.
using Tri = std::int8_t;

// Direct character formatting of a character.
struct CharFormat {
    std::int32_t charStyle = -1;  // -1: none (Default Paragraph Font)
    Tri bold = -1;
    Tri italic = -1;
    std::int16_t underline = -1;  // -1 unset, else a wdUnderline kind
    auto operator<=>(const CharFormat&) const = default;
};

struct BorderProps {
    bool set = false;  // given directly (else the style's, if any)
    long lineStyle = 0;
    long lineWidth = wdLineWidth050pt;
    long color = wdColorAutomatic;
    double distance = 0;
    bool shadow = false;
    auto operator<=>(const BorderProps&) const = default;
};

// Border sides in storage order.
enum Side { kTop = 0, kLeft = 1, kBottom = 2, kRight = 3, kBetween = 4 };

// Properties of a paragraph, kept on its end character; cell fields only on cell ends.
struct ParaProps {
    std::int32_t style = 0;
    std::array<BorderProps, 5> borders{};
    bool inTable = false;
    std::int16_t gridSpan = 1;
    bool vMergeContinue = false;
    std::int16_t background = 0;
    std::int16_t foreground = 0;
    auto operator<=>(const ParaProps&) const = default;
};

struct StyleData {
    std::string name;
    std::string aliases;
    long type = wdStyleTypeParagraph;
    int basedOn = -1;
    Tri bold = -1, italic = -1;
    std::int16_t underline = -1;
    std::array<BorderProps, 5> borders{};
    bool latent = false;
    bool builtIn = false;
    std::string nameLocal() const { return aliases.empty() ? name : name + "," + aliases; }
};

struct BookmarkData {
    std::string name;
    // The place, while the document's bookmark ends are not made (bookmarkSpan has it always).
    long start = 0, end = 0;
    // An empty bookmark that stood at the start of text just cut: the next text inserted at
    // its place goes after it, so that it keeps its place before the text that comes back.
    bool holdsBefore = false;
};

// A footnote, an endnote or a hyperlink: its text is held by a hidden bookmark of the story.
struct AnchorData {
    long kind = 0;  // kAnchorFootnote, kAnchorEndnote, kAnchorHyperlink, kAnchorTextBox
    std::string bookmark;
    std::string address;
};
inline constexpr long kAnchorFootnote = 0, kAnchorEndnote = 1, kAnchorHyperlink = 2, kAnchorTextBox = 3;

struct PropertyData {
    std::string name;
    PropertyValue value;
    bool unreadable = false;
};

// The search settings of a window's Find and Replacement.
struct FindState {
    std::string text;
    std::string replacement;
    bool forward = true;
    long wrap = wdFindStop;
    bool format = false;
    bool matchCase = false, matchWholeWord = false, matchWildcards = false, matchSoundsLike = false,
         matchAllWordForms = false;
    int style = -1;                               // criterion style id
    std::optional<long> bold, italic, underline;  // criteria
};

struct WindowData;
struct AppData;

// One cell of a table as the story holds it.
struct CellInfo {
    long start = 0;
    long mark = 0;  // the cell end character
    ParaProps props;
};
struct RowInfo {
    long start = 0;
    long mark = 0;  // the row end character
    std::vector<CellInfo> cells;
};
struct TableInfo {
    long start = 0, end = 0;
    std::vector<RowInfo> rows;
    long columns() const;
};

struct DocData : std::enable_shared_from_this<DocData> {
    std::weak_ptr<AppData> app;
    std::weak_ptr<WindowData> window;
    std::string name, fullName;
    Story story;
    std::vector<CharFormat> fmts;
    std::map<CharFormat, std::uint32_t> fmtIndex;
    std::vector<ParaProps> paras;
    std::map<ParaProps, std::uint32_t> paraIndex;
    std::vector<StyleData> styles;
    int normalStyle = 0;
    int dpfStyle = 1;
    CharFormat defaults;  // document defaults (bold, italic, underline)
    std::vector<BookmarkData> bookmarks;
    // The ends of the bookmarks in order of position (2i the start of bookmark i, 2i + 1 its
    // end), made at the first edit or look-up, so that an edit moves the bookmarks after it in
    // one step. While they are made, the places in bookmarks are out of date.
    mutable PlaceTree bookmarkEnds;
    mutable bool endsMade = false;
    std::vector<int> holding;  // the bookmarks with holdsBefore set
    // Bookmark lookup by name without case: lower-case name -> first index. It holds the
    // first bookmarkIndexFor bookmarks; a removal sets that to 0, so that it is made afresh.
    mutable std::unordered_map<std::string, int> bookmarkIndex;
    mutable std::size_t bookmarkIndexFor = 0;
    std::vector<AnchorData> anchors;
    // The anchors of each kind in story order (indexes into anchors), kept while neither the
    // story nor the set of bookmarks changes.
    mutable std::array<std::vector<std::size_t>, 4> anchorOrder;
    mutable std::array<std::pair<std::uint64_t, std::uint64_t>, 4> anchorOrderStamp{
        {{~0ull, ~0ull}, {~0ull, ~0ull}, {~0ull, ~0ull}, {~0ull, ~0ull}}};
    long bookmarkSorting = wdSortByName;
    bool showHidden = false;
    std::uint64_t bookmarkSet = 0;  // bumped when a bookmark is added or removed
    mutable std::uint64_t nameOrderStamp = ~0ull;
    mutable std::vector<int> nameOrder;   // the collection sorted by name, while the set is unchanged
    mutable std::vector<int> otherOrder;  // the last order that is not kept
    std::vector<PropertyData> builtin, custom;
    std::uint64_t version = 0;
    std::vector<ReadFinding> findings;  // what the reading of its file left out or changed
    long growthLimit = 0;               // the most characters the story may hold, 0 for no limit
    bool growthLimitReached = false;
    // Raises, and notes that the limit was reached, when added characters would pass it.
    void checkGrowth(long added);
    mutable std::uint64_t tablesVersion = ~0ull;
    mutable std::vector<TableInfo> tablesCache;
    // Insertions and removals since the cache was made, when nothing else changed the story:
    // the cache is then mended around them instead of made again (a conversion that turns
    // each table into text in its place would otherwise scan the story once a table).
    mutable std::uint64_t tablesEditsVersion = ~0ull;  // the version after the last edit noted
    mutable long tablesLength = 0;                     // the story's length when the cache was made
    mutable long tablesDirtyFrom = 0;                  // no edit before this position
    mutable long tablesSameTail = 0;                   // characters at the end no edit touched
    void noteTableEdit(long pos, long removed, long lengthBefore);
    mutable std::unordered_map<std::uint64_t, std::uint16_t> effective;  // (para style, fmt) -> flags
    // Styles the story carries: found once, then marked as styles are applied; a style can
    // leave the text unnoticed, so true means "maybe", false means "no".
    mutable bool carriedValid = false;
    mutable std::vector<bool> carried;
    // Style lookup tables, kept up as styles are added (styles are never removed): name and
    // NameLocal -> first id, lower-case name -> first id. styleNamesFor counts the styles they
    // hold; a style changed in place sets it to 0, so that they are made afresh.
    mutable std::unordered_map<std::string, int> styleNames;
    mutable std::unordered_map<std::string, int> foldedStyleNames;
    mutable std::size_t styleNamesFor = 0;

    DocData();
    std::uint32_t intern(const CharFormat& f);
    std::uint32_t intern(const ParaProps& p);
    long length() const { return static_cast<long>(story.size()); }
    std::string text(long from, long to) const;

    // Styles.
    int findStyle(std::string_view name) const;  // -1 when none
    // Enters a style's names into the lookup tables (after it was added or redefined).
    void indexStyleNames(int id) const;
    // True when a paragraph end or a character of the story is in the style.
    bool styleCarried(int id) const;
    int addStyle(StyleData s);
    bool styleApplied(int id) const;

    // Effective formatting of a character in a paragraph of style paraStyle.
    // Bits: 1 bold, 2 italic; the underline kind in the high byte.
    std::uint16_t effectiveFlags(int paraStyle, std::uint32_t fmt) const;
    bool effBold(int ps, std::uint32_t f) const { return effectiveFlags(ps, f) & 1; }
    bool effItalic(int ps, std::uint32_t f) const { return effectiveFlags(ps, f) & 2; }
    long effUnderline(int ps, std::uint32_t f) const { return effectiveFlags(ps, f) >> 8; }
    // Calls f(pos, elem, paragraph style) for each character of [from, to).
    template <class F>
    void forEachStyled(long from, long to, F&& f) const {
        long p = from;
        while (p < to) {
            long e = paragraphEnd(p);
            int ps = paras[story.at(e).para].style;
            long stop = std::min(e + 1, to);
            bool go = true;
            story.scan(p, [&](std::size_t pos, const Elem& el) {
                if (static_cast<long>(pos) >= stop) return false;
                go = f(static_cast<long>(pos), el, ps);
                return go;
            });
            if (!go) return;
            p = stop;
        }
    }

    // Paragraphs: the end character at or after pos.
    long paragraphEnd(long pos) const;
    int paragraphStyleAt(long pos) const { return paras[story.at(paragraphEnd(pos)).para].style; }
    // Lines: a paragraph, with a manual page break also ending its line.
    long lineStart(long pos) const;
    long lineEnd(long pos) const;  // position of the line's last character

    // Edits. Positions of bookmarks and of the window's selection follow them.
    void insertElems(long pos, std::vector<Elem> elems);
    void eraseRange(long from, long to);  // never removes the final paragraph mark
    void touched() { ++version; }
    // Characters of UTF-8 text to insert at pos, formatted as typing there would be.
    std::vector<Elem> typedElems(long pos, std::string_view utf8) const;
    std::uint32_t typingFormat(long pos) const;
    std::uint32_t newMarkProps(long pos) const;  // paragraph properties for a mark typed at pos
    void requireNoTableMarker(long from, long to) const;

    // Formatting changes.
    void setFont(long from, long to, int attribute, long value);  // 0 bold, 1 italic, 2 underline
    long getFont(long from, long to, int attribute) const;
    void applyStyle(long from, long to, int style);

    // Tables, rebuilt from the story's markers when it changed.
    const std::vector<TableInfo>& tables() const;
    bool mendTables() const;  // false when the cache must be made again

    // Bookmarks in the collection's order (filter: only those starting within [from, to]).
    // The reference stays valid until the next call.
    const std::vector<int>& bookmarkOrder(std::optional<std::pair<long, long>> within) const;
    int findBookmark(std::string_view name) const;
    std::pair<long, long> bookmarkSpan(int i) const;
    void setBookmarkSpan(int i, long start, long end);
    // Writes the places into bookmarks and lets the ends go (for a change of every place).
    void bookmarksToFields();
    void makeBookmarkEnds() const;
    // The bookmarks with an end within [from, to], in the collection's storage order; only
    // those whose start is there, when startsOnly.
    std::vector<int> bookmarksReaching(long from, long to, bool startsOnly = false) const;
    // Adds a bookmark, in place of one of the same name; removes the bookmark at index i.
    void addBookmark(BookmarkData b);
    void removeBookmark(int i);
    // The anchors of a kind in story order.
    const std::vector<std::size_t>& anchorsInOrder(long kind) const;
};

// The clipboard: characters with their formatting, and the bookmarks that went with them.
struct Clipboard {
    std::vector<Elem> elems;
    std::weak_ptr<DocData> source;
    // The source's formats, paragraph properties and style names the text refers to, for
    // pasting into another document.
    std::unordered_map<std::uint32_t, CharFormat> fmts;
    std::unordered_map<std::uint32_t, ParaProps> paras;
    std::unordered_map<std::int32_t, std::string> styleNames;
    std::vector<BookmarkData> bookmarks;  // relative to the clipboard's start
    bool empty() const { return elems.empty(); }
};

struct WindowData : std::enable_shared_from_this<WindowData> {
    std::weak_ptr<AppData> app;
    std::shared_ptr<DocData> doc;
    std::string caption;
    long anchor = 0, active = 0;
    long viewType = wdPrintView;
    FindState find;
    long start() const { return std::min(anchor, active); }
    long end() const { return std::max(anchor, active); }
    void setIP(long pos);
    void select(long from, long to) {
        anchor = from;
        active = to;
        clamp();
    }
    void clamp();
};

struct AppData : std::enable_shared_from_this<AppData> {
    std::vector<std::shared_ptr<WindowData>> windows;
    std::weak_ptr<WindowData> active;
    long borderLineStyle = wdLineStyleSingle;
    long borderLineWidth = wdLineWidth050pt;
    long borderColor = wdColorAutomatic;
    Clipboard clipboard;
    int newDocuments = 0;
    // Injected failures for tests: member -> {calls that still succeed, keeps failing}.
    std::map<std::string, std::pair<long, bool>, std::less<>> faults;
    std::shared_ptr<WindowData> activeWindow() const;
    std::shared_ptr<WindowData> openDocument(std::shared_ptr<DocData> doc);
    void activate(const std::shared_ptr<WindowData>& w);
};

// Raises the injected failure of a member when its turn has come (tests only).
void checkFault(const std::weak_ptr<AppData>& app, std::string_view member);

// The application that Global reaches.
void setRunningApplication(const std::shared_ptr<AppData>& app);
std::shared_ptr<AppData> runningApplication();

// Searching and replacing (find.cpp).
bool executeFind(WindowData& w, const FindArgs& args);

// A new document holding one empty paragraph.
std::shared_ptr<DocData> newDocument(std::string name, std::string fullName);

// Handle access for the implementation.
struct Access {
    template <class T, class... A>
    static T make(A&&... a) {
        return T(std::forward<A>(a)...);
    }
    static const std::shared_ptr<DocData>& doc(const Document& d) { return d.d_; }
    static const std::shared_ptr<DocData>& doc(const Style& s) { return s.d_; }
    static int id(const Style& s) { return s.id_; }
    static const std::shared_ptr<AppData>& app(const Application& a) { return a.a_; }
    static std::pair<long, long> span(const Range& r) { return {r.start_, r.end_}; }
    static const std::shared_ptr<DocData>& doc(const Range& r) { return r.d_; }
};

}  // namespace wordproc::detail
