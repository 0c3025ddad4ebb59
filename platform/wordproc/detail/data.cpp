#include "platform/wordproc/detail/data.h"

#include <algorithm>
#include <cctype>
#include <mutex>

namespace wordproc::detail {

void raise(long number, const std::string& description) { throw component::Error(number, description, kErrorSource); }
void raiseNull() { component::throwObjectNotSet(kErrorSource); }
void requireIndex(long index, long count, std::string_view what) {
    if (index < 1 || index > count)
        raise(kErrNoSuchMember, "The requested member of the collection does not exist: " + std::string(what) + " " +
                                    std::to_string(index) + " of " + std::to_string(count));
}

// A bad sequence yields one U+FFFD and skips only its first byte, so decoding resumes at the next
// one. The cut-off bytes E2 82, for instance, read as two U+FFFD: the first lacks its third byte
// and the second cannot start a character.
std::u32string decodeUtf8(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The high bits of the lead byte give the length; 0 marks a byte that cannot lead, such as
        // a stray continuation byte.
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > s.size()) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        bool ok = true;
        for (int k = 1; k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) ok = false;
            // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes (3 << 6) | 0x29
            // = 0xE9.
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += len;
    }
    return out;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// A cell or row end is one position in the story but two characters here, so offsets in the
// resulting string are not story positions once a table comes before them.
void appendText(std::string& out, char32_t c) {
    switch (c) {
    case kCellEnd:
    case kRowEnd: out += kCellEndText; break;
    case kSectionBreak: out.push_back(kPageBreak); break;
    case kPicture: out.push_back(kPictureChar); break;
    default: appendUtf8(out, c);
    }
}

long TableInfo::columns() const {
    long widest = 0;
    for (const auto& row : rows) {
        long w = 0;
        // A span below 1 counts as one column; a row with spans 2 and 1 is 3 wide.
        for (const auto& cell : row.cells) w += std::max<long>(1, cell.props.gridSpan);
        widest = std::max(widest, w);
    }
    return widest;
}

// The order matters: normalStyle is 0 and dpfStyle is 1, so Normal has to be pushed first.
// Interning the two default values gives them id 0, which makes an element with fmt 0 and para 0
// valid from the start.
DocData::DocData() {
    StyleData normal;
    normal.name = "Normal";
    normal.builtIn = true;
    styles.push_back(normal);
    StyleData dpf;
    dpf.name = "Default Paragraph Font";
    dpf.type = wdStyleTypeCharacter;
    dpf.builtIn = true;
    styles.push_back(dpf);
    intern(CharFormat{});
    intern(ParaProps{});
}

// Equal formats share one id, which is an index into fmts, so entries must never be moved or
// removed while elements refer to them. Adding one may reallocate the vector: copy a format before
// changing and interning it, rather than holding a reference across the call.
std::uint32_t DocData::intern(const CharFormat& f) {
    auto it = fmtIndex.find(f);
    if (it != fmtIndex.end()) return it->second;
    auto id = static_cast<std::uint32_t>(fmts.size());
    fmts.push_back(f);
    fmtIndex.emplace(f, id);
    return id;
}

std::uint32_t DocData::intern(const ParaProps& p) {
    auto it = paraIndex.find(p);
    if (it != paraIndex.end()) return it->second;
    auto id = static_cast<std::uint32_t>(paras.size());
    paras.push_back(p);
    paraIndex.emplace(p, id);
    return id;
}

// Returning false from the callback ends the scan, so only the requested stretch is visited.
std::string DocData::text(long from, long to) const {
    std::string out;
    if (from >= to) return out;
    story.scan(static_cast<std::size_t>(from), [&](std::size_t pos, const Elem& e) {
        if (static_cast<long>(pos) >= to) return false;
        appendText(out, e.ch);
        return true;
    });
    return out;
}

namespace {
bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string foldedName(std::string_view name) {
    std::string out(name);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}
}  // namespace

void DocData::indexStyleNames(int id) const {
    const StyleData& style = styles[static_cast<std::size_t>(id)];
    auto note = [&](std::unordered_map<std::string, int>& table, std::string key) {
        auto [it, fresh] = table.emplace(std::move(key), id);
        if (!fresh && it->second > id) it->second = id;  // the first style of a name wins
    };
    note(styleNames, style.name);
    note(styleNames, style.nameLocal());
    note(foldedStyleNames, foldedName(style.name));
}

int DocData::findStyle(std::string_view name) const {
    // By name or NameLocal first, then by name without case; the first style that matches.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (styleNamesFor > styles.size() || styleNamesFor == 0) {
            styleNames.clear();
            foldedStyleNames.clear();
            styleNamesFor = 0;
        }
        for (std::size_t i = styleNamesFor; i < styles.size(); ++i) indexStyleNames(static_cast<int>(i));
        styleNamesFor = styles.size();
        const std::string key(name);
        if (auto it = styleNames.find(key); it != styleNames.end()) {
            const StyleData& s = styles[static_cast<std::size_t>(it->second)];
            if (s.name == name || s.nameLocal() == name) return it->second;
            styleNamesFor = 0;  // a NameLocal a style no longer has: made afresh, then again
            continue;
        }
        if (auto it = foldedStyleNames.find(foldedName(name)); it != foldedStyleNames.end()) return it->second;
        return -1;
    }
    return -1;
}

// The first call collects style ids from the chunk summaries instead of visiting every character;
// later calls read the flags. Styles added since start as false, and applyStyle sets the flag when
// it uses one.
bool DocData::styleCarried(int id) const {
    if (carriedValid && carried.size() < styles.size()) carried.resize(styles.size(), false);  // new styles
    if (!carriedValid) {
        carried.assign(styles.size(), false);
        for (std::size_t c = 0; c < story.chunkCount(); ++c) {
            const ChunkSummary& s = story.summary(c);
            for (std::uint32_t para : s.marks) carried[static_cast<std::size_t>(paras[para].style)] = true;
            for (std::uint32_t fmt : s.fmts)
                if (fmts[fmt].charStyle >= 0) carried[static_cast<std::size_t>(fmts[fmt].charStyle)] = true;
        }
        carriedValid = true;
    }
    return id >= 0 && static_cast<std::size_t>(id) < carried.size() && carried[static_cast<std::size_t>(id)];
}

int DocData::addStyle(StyleData s) {
    styles.push_back(std::move(s));
    // The cached flags were worked out with the old style list, where a basedOn beyond its end
    // stopped the search for a value.
    effective.clear();
    touched();
    return static_cast<int>(styles.size() - 1);
}

// Gives the exact answer for the present text by scanning until the first hit, unlike the flags of
// styleCarried. Paragraph styles are looked for on end characters only, since the para of other
// elements carries no properties. The id must be a valid index.
bool DocData::styleApplied(int id) const {
    bool found = false;
    bool paragraphStyle = styles[id].type == wdStyleTypeParagraph;
    story.scan(0, [&](std::size_t, const Elem& e) {
        if (paragraphStyle ? (isParagraphEnd(e.ch) && paras[e.para].style == id) : fmts[e.fmt].charStyle == id)
            found = true;
        return !found;
    });
    return found;
}

// Combines document defaults, paragraph style, character style and direct formatting, in that
// order, and caches the result. Code that changes a style's attributes or the defaults must clear
// effective, or old flags keep being returned.
std::uint16_t DocData::effectiveFlags(int ps, std::uint32_t f) const {
    // The style takes the upper 32 bits and the format the lower: style 2 with format 5 gives
    // 0x0000000200000005.
    std::uint64_t key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(ps)) << 32) | f;
    auto it = effective.find(key);
    if (it != effective.end()) return it->second;
    // The value a style sets for an attribute, its own or the nearest of its bases.
    auto styleValue = [&](int id, int attr) -> int {
        // The depth limit ends the walk if basedOn links form a loop.
        for (int depth = 0; id >= 0 && id < static_cast<int>(styles.size()) && depth < 64; ++depth) {
            const StyleData& s = styles[id];
            int v = attr == 0 ? s.bold : attr == 1 ? s.italic : s.underline;
            if (v != -1) return v;
            id = s.basedOn;
        }
        return -1;
    };
    const CharFormat& cf = fmts[f];
    int cs = cf.charStyle;
    bool flag[2];
    for (int attr = 0; attr < 2; ++attr) {
        bool on = (attr == 0 ? defaults.bold : defaults.italic) == 1;
        // Bold and italic toggle from level to level of the style hierarchy.
        if (styleValue(ps, attr) == 1) on = !on;
        // With both styles bold, the flag goes off, on, off, and the text is not bold. Only a
        // value of 1 toggles; a style that sets 0 leaves the flag as it was.
        if (cs >= 0 && styleValue(cs, attr) == 1) on = !on;
        Tri direct = attr == 0 ? cf.bold : cf.italic;
        // Direct formatting does not toggle; it replaces whatever the styles produced.
        if (direct != -1) on = direct == 1;
        flag[attr] = on;
    }
    // Underline does not toggle either: each level that sets a kind replaces the one before.
    long u = defaults.underline > 0 ? defaults.underline : 0;
    if (int v = styleValue(ps, 2); v != -1) u = v;
    if (cs >= 0)
        if (int v = styleValue(cs, 2); v != -1) u = v;
    if (cf.underline != -1) u = cf.underline;
    // The kind has eight bits in the result. Bold text with underline 3 gives 1 | (3 << 8) = 769.
    u = std::clamp<long>(u, 0, 255);
    auto flags = static_cast<std::uint16_t>((flag[0] ? 1 : 0) | (flag[1] ? 2 : 0) | (u << 8));
    effective.emplace(key, flags);
    return flags;
}

// A position past the end gives the last position, where the final mark stands; a negative one
// counts as 0.
long DocData::paragraphEnd(long pos) const {
    long n = length();
    if (pos >= n) return n - 1;
    if (pos < 0) pos = 0;
    long found = n - 1;
    story.scan(static_cast<std::size_t>(pos), [&](std::size_t p, const Elem& e) {
        if (isParagraphEnd(e.ch)) {
            found = static_cast<long>(p);
            return false;
        }
        return true;
    });
    return found;
}

// Works like paragraphStart but also stops after a page break: in "ab\fcd\r", position 4 gives 3,
// and lineEnd of position 0 gives 2.
long DocData::lineStart(long pos) const {
    if (pos <= 0) return 0;
    long found = 0;
    story.scanBack(static_cast<std::size_t>(pos - 1), [&](std::size_t p, const Elem& e) {
        if (isParagraphEnd(e.ch) || e.ch == U'\f') {
            found = static_cast<long>(p) + 1;
            return false;
        }
        return true;
    });
    return found;
}

long DocData::lineEnd(long pos) const {
    long n = length();
    if (pos >= n) return n - 1;
    long found = n - 1;
    story.scan(static_cast<std::size_t>(std::max(0L, pos)), [&](std::size_t p, const Elem& e) {
        if (isParagraphEnd(e.ch) || e.ch == U'\f') {
            found = static_cast<long>(p);
            return false;
        }
        return true;
    });
    return found;
}

void DocData::checkGrowth(long added) {
    if (growthLimit <= 0 || added <= 0 || length() + added <= growthLimit) return;
    growthLimitReached = true;
    raise(kErrCommandFailed,
          "The document would grow past " + std::to_string(growthLimit) + " characters, the most it may hold");
}

void DocData::insertElems(long pos, std::vector<Elem> elems) {
    if (elems.empty()) return;
    checkGrowth(static_cast<long>(elems.size()));
    pos = std::clamp(pos, 0L, length());
    auto n = static_cast<long>(elems.size());
    story.insert(static_cast<std::size_t>(pos), elems.data(), elems.size());
    if (!bookmarks.empty()) {
        // Text inserted at a bookmark's start goes before it; inside it, the bookmark grows.
        // Ends after pos move; of those at pos, starts move and so do the ends of empty
        // bookmarks, but for an empty bookmark held before the text that comes back.
        makeBookmarkEnds();
        std::vector<PlaceTree::Id> moving;
        bool staying = false;
        bookmarkEnds.forEachIn(pos, pos, [&](PlaceTree::Id id, long) {
            const auto& b = bookmarks[id / 2];
            const bool empty = id % 2 == 0 ? bookmarkEnds.position(id + 1) == pos
                                           : bookmarkEnds.position(id - 1) == pos;
            const bool moves = !(b.holdsBefore && empty) && (id % 2 == 0 || empty);
            if (moves) moving.push_back(id);
            else staying = true;
        });
        for (int i : holding) bookmarks[static_cast<std::size_t>(i)].holdsBefore = false;
        holding.clear();
        if (!staying || moving.empty()) {
            bookmarkEnds.shiftFrom(pos, n, !staying);
        } else {
            for (PlaceTree::Id id : moving) bookmarkEnds.erase(id);
            bookmarkEnds.shiftFrom(pos, n, false);
            for (PlaceTree::Id id : moving) bookmarkEnds.insert(id, pos + n);
        }
    }
    if (auto w = window.lock()) {
        if (w->anchor > pos) w->anchor += n;
        if (w->active > pos) w->active += n;
    }
    const long before = length() - n;
    touched();
    noteTableEdit(pos, 0, before);
}

void DocData::noteTableEdit(long pos, long removed, long lengthBefore) {
    // Only a chain of insertions and removals that follows the cache directly is noted.
    const bool chained = tablesVersion + 1 == version ||
                         (tablesEditsVersion + 1 == version && tablesEditsVersion != ~0ull);
    if (!chained || tablesVersion == ~0ull) return;
    if (tablesVersion + 1 == version) {
        tablesDirtyFrom = pos;
        tablesSameTail = lengthBefore - (pos + removed);
    } else {
        tablesDirtyFrom = std::min(tablesDirtyFrom, pos);
        tablesSameTail = std::min(tablesSameTail, lengthBefore - (pos + removed));
    }
    tablesEditsVersion = version;
}

void DocData::eraseRange(long from, long to) {
    from = std::max(0L, from);
    to = std::min(to, length() - 1);  // the final paragraph mark stays
    if (from >= to) return;
    story.erase(static_cast<std::size_t>(from), static_cast<std::size_t>(to));
    long n = to - from;
    auto map = [&](long x) { return x <= from ? x : x >= to ? x - n : from; };
    if (!bookmarks.empty()) {
        // Ends inside the removed text come together at its place; those after it move back.
        makeBookmarkEnds();
        std::vector<PlaceTree::Id> inside;
        bookmarkEnds.forEachIn(from + 1, to - 1, [&](PlaceTree::Id id, long) { inside.push_back(id); });
        for (PlaceTree::Id id : inside) bookmarkEnds.erase(id);
        bookmarkEnds.shiftFrom(to, -n, true);
        for (PlaceTree::Id id : inside) bookmarkEnds.insert(id, from);
    }
    if (auto w = window.lock()) {
        w->anchor = map(w->anchor);
        w->active = map(w->active);
    }
    touched();
    noteTableEdit(from, n, length() + n);
}

// Takes the format of the character before, except at the start of a paragraph, where the
// character at pos decides. The story must not be empty.
std::uint32_t DocData::typingFormat(long pos) const {
    pos = std::clamp(pos, 0L, length() - 1);
    if (pos > 0) {
        const Elem& before = story.at(static_cast<std::size_t>(pos - 1));
        if (!isParagraphEnd(before.ch)) return before.fmt;
    }
    return story.at(static_cast<std::size_t>(pos)).fmt;
}

// The paragraph may end in a cell end, so the cell fields are reset; style, borders and inTable
// carry over to the new mark.
std::uint32_t DocData::newMarkProps(long pos) const {
    ParaProps p = paras[story.at(static_cast<std::size_t>(paragraphEnd(pos))).para];
    p.gridSpan = 1;
    p.vMergeContinue = false;
    p.background = p.foreground = 0;
    // Interning only adds to the tables and leaves existing ids as they are, so the text reads the
    // same afterwards.
    return const_cast<DocData*>(this)->intern(p);
}

// Call it before inserting, since the formats come from the surroundings of pos as they stand.
// Only '\r' becomes a paragraph mark with properties, and all marks of one call share the same
// ones.
std::vector<Elem> DocData::typedElems(long pos, std::string_view utf8) const {
    std::vector<Elem> out;
    std::u32string chars = decodeUtf8(utf8);
    if (chars.empty()) return out;
    std::uint32_t fmt = typingFormat(pos);
    std::uint32_t mark = 0;
    bool haveMark = false;
    out.reserve(chars.size());
    for (char32_t c : chars) {
        if (c == U'\r') {
            if (!haveMark) {
                mark = newMarkProps(pos);
                haveMark = true;
            }
            out.push_back({c, fmt, mark});
        } else {
            out.push_back({c, fmt, 0});
        }
    }
    return out;
}

void DocData::requireNoTableMarker(long from, long to) const {
    if (story.tableMarkers() == 0 || from >= to) return;
    bool marker = false;
    story.scan(static_cast<std::size_t>(from), [&](std::size_t pos, const Elem& e) {
        if (static_cast<long>(pos) >= to) return false;
        marker = isTableMarker(e.ch);
        return !marker;
    });
    if (marker) raise(kErrCommandFailed, "The selection holds the end of a table cell or row, which cannot be removed");
}

// Returns wdUndefined as soon as two characters differ in their effective value. Paragraph marks
// within the range count like other characters.
long DocData::getFont(long from, long to, int attr) const {
    auto value = [&](int ps, std::uint32_t f) -> long {
        if (attr == 0) return effBold(ps, f) ? wdTrue : wdFalse;
        if (attr == 1) return effItalic(ps, f) ? wdTrue : wdFalse;
        return effUnderline(ps, f);
    };
    // An empty range answers for the text that would be typed there.
    if (from >= to) return value(paragraphStyleAt(from), typingFormat(from));
    std::optional<long> result;
    bool mixed = false;
    forEachStyled(from, to, [&](long, const Elem& e, int ps) {
        long v = value(ps, e.fmt);
        if (result && *result != v) mixed = true;
        result = v;
        return !mixed;
    });
    return mixed || !result ? wdUndefined : *result;
}

void DocData::setFont(long from, long to, int attr, long value) {
    if (from >= to) return;
    if (value == wdToggle) {
        long now = getFont(from, to, attr);
        if (attr == 2) value = (now != wdUndefined && now != wdUnderlineNone) ? wdUnderlineNone : wdUnderlineSingle;
        else value = now == wdTrue ? wdFalse : wdTrue;
    }
    if (attr < 2 && value != wdTrue && value != wdFalse && value != 1)
        raise(kErrBadParameter, "Bad parameter: a font attribute takes True, False or wdToggle");
    if (attr == 2 && (value < -1 || value > 255)) raise(kErrBadParameter, "Bad parameter: an unknown underline kind");
    std::map<std::uint32_t, std::uint32_t> memo;
    story.modify(static_cast<std::size_t>(from), static_cast<std::size_t>(to), [&](Elem& e) {
        auto it = memo.find(e.fmt);
        if (it == memo.end()) {
            CharFormat f = fmts[e.fmt];
            if (attr == 0) f.bold = value != wdFalse ? 1 : 0;
            else if (attr == 1) f.italic = value != wdFalse ? 1 : 0;
            else f.underline = static_cast<std::int16_t>(value == wdTrue ? wdUnderlineSingle : value);
            it = memo.emplace(e.fmt, intern(f)).first;
        }
        e.fmt = it->second;
    });
    touched();
}

void DocData::applyStyle(long from, long to, int style) {
    // An id outside the list makes at() throw before anything changes.
    const StyleData& s = styles.at(static_cast<std::size_t>(style));
    if (carriedValid) {
        if (carried.size() < styles.size()) carried.resize(styles.size(), false);
        // Without this, styleCarried would go on denying a style that the text now has.
        carried[static_cast<std::size_t>(style)] = true;
    }
    if (s.type == wdStyleTypeParagraph) {
        // Every paragraph holding a character of [from, to); for an insertion point, its own.
        long p = from;
        // The body runs before the test so that an empty range still reaches its paragraph. For 1
        // to 4 in "ab\rcd\r", the marks at 2 and 5 are restyled and p ends at 6.
        do {
            long e = paragraphEnd(p);
            Elem& mark = story.mut(static_cast<std::size_t>(e));
            ParaProps props = paras[mark.para];
            props.style = style;
            mark.para = intern(props);
            // The mark takes the style's own formatting: its direct formatting goes.
            mark.fmt = intern(CharFormat{});
            p = e + 1;
        } while (p < to);
    } else if (s.type == wdStyleTypeCharacter) {
        // Default Paragraph Font is stored as no character style, so applying it removes the
        // present one. Direct bold, italic and underline stay.
        int cs = style == dpfStyle ? -1 : style;
        std::map<std::uint32_t, std::uint32_t> memo;
        story.modify(static_cast<std::size_t>(from), static_cast<std::size_t>(to), [&](Elem& e) {
            auto it = memo.find(e.fmt);
            if (it == memo.end()) {
                CharFormat f = fmts[e.fmt];
                f.charStyle = cs;
                it = memo.emplace(e.fmt, intern(f)).first;
            }
            e.fmt = it->second;
        });
    } else {
        raise(kErrCommandFailed, "The style \"" + s.nameLocal() + "\" cannot be applied to text");
    }
    touched();
}

namespace {
// Reads tables from the story's markers, from a place outside any table; chunks without a
// table's marks or paragraphs are passed over but for where their last paragraph ends.
class TableScanner {
public:
    TableScanner(const DocData& d, std::vector<TableInfo>& out, long from)
        : d_(d), out_(out), rowStart_(from), cellStart_(from) {}

    void element(long pos, const Elem& e) {
        if (e.ch == kCellEnd) {
            cells_.push_back({cellStart_, pos, d_.paras[e.para]});
            cellStart_ = pos + 1;
        } else if (e.ch == kRowEnd) {
            RowInfo row{rowStart_, pos, std::move(cells_)};
            cells_.clear();
            if (!out_.empty() && out_.back().end == rowStart_) {
                out_.back().rows.push_back(std::move(row));
                out_.back().end = pos + 1;
            } else {
                out_.push_back({rowStart_, pos + 1, {}});
                out_.back().rows.push_back(std::move(row));
            }
            rowStart_ = cellStart_ = pos + 1;
        } else if (isParagraphEnd(e.ch) && !d_.paras[e.para].inTable) {
            cells_.clear();
            rowStart_ = cellStart_ = pos + 1;
        }
    }
    void paragraphEndsAt(long pos) {
        cells_.clear();
        rowStart_ = cellStart_ = pos + 1;
    }

private:
    const DocData& d_;
    std::vector<TableInfo>& out_;
    long rowStart_, cellStart_;
    std::vector<CellInfo> cells_;
};
}  // namespace

const std::vector<TableInfo>& DocData::tables() const {
    if (tablesVersion == version) return tablesCache;
    if (tablesEditsVersion == version && tablesVersion != ~0ull && mendTables()) {
        tablesVersion = version;
        tablesLength = length();
        return tablesCache;
    }
    tablesCache.clear();
    tablesVersion = version;
    tablesLength = length();
    if (story.tableMarkers() == 0) return tablesCache;
    TableScanner scanner(*this, tablesCache, 0);
    std::size_t start = 0;
    for (std::size_t c = 0; c < story.chunkCount(); ++c) {
        const auto& chunk = story.chunk(c);
        const ChunkSummary& sum = story.summary(c);
        const bool table = sum.tableMarker || std::any_of(sum.marks.begin(), sum.marks.end(),
                                                          [&](std::uint32_t para) { return paras[para].inTable; });
        if (!table) {
            if (sum.lastMark >= 0) scanner.paragraphEndsAt(static_cast<long>(start) + sum.lastMark);
        } else {
            for (std::size_t i = 0; i < chunk.size(); ++i) scanner.element(static_cast<long>(start + i), chunk[i]);
        }
        start += chunk.size();
    }
    return tablesCache;
}

bool DocData::mendTables() const {
    // The tables wholly before the first edit stay; those wholly in the tail no edit touched
    // move by the change of length; the story between is read again. Where a table read again
    // touches a kept one (they would be one table), the whole story is read instead.
    const long delta = length() - tablesLength;
    const long tailStart = tablesLength - tablesSameTail;  // in the old positions
    std::size_t prefix = 0;
    while (prefix < tablesCache.size() && tablesCache[prefix].end < tablesDirtyFrom) ++prefix;
    std::size_t suffix = tablesCache.size();
    while (suffix > prefix && tablesCache[suffix - 1].start >= tailStart) --suffix;
    long from = prefix < tablesCache.size() ? std::min(tablesDirtyFrom, tablesCache[prefix].start) : tablesDirtyFrom;
    if (prefix > 0) from = std::max(from, tablesCache[prefix - 1].end);
    long to = suffix < tablesCache.size() ? tablesCache[suffix].start + delta : length();
    if (from > to || to > length()) return false;
    if (suffix < tablesCache.size() && to > 0) {
        // The kept table after the part read again must follow a paragraph outside any table.
        const Elem& before = story.at(static_cast<std::size_t>(to - 1));
        if (isTableMarker(before.ch) || !isParagraphEnd(before.ch) || paras[before.para].inTable) return false;
    }
    std::vector<TableInfo> middle;
    {
        TableScanner scanner(*this, middle, from);
        story.scan(static_cast<std::size_t>(from), [&](std::size_t pos, const Elem& e) {
            if (static_cast<long>(pos) >= to) return false;
            scanner.element(static_cast<long>(pos), e);
            return true;
        });
    }
    if (!middle.empty()) {
        if (prefix > 0 && middle.front().start == tablesCache[prefix - 1].end) return false;
        if (suffix < tablesCache.size() && middle.back().end == to) return false;
    }
    if (prefix > 0 && suffix < tablesCache.size() && middle.empty() && tablesCache[prefix - 1].end == to) return false;
    std::vector<TableInfo> tail(std::make_move_iterator(tablesCache.begin() + static_cast<std::ptrdiff_t>(suffix)),
                                std::make_move_iterator(tablesCache.end()));
    for (TableInfo& t : tail) {
        t.start += delta;
        t.end += delta;
        for (RowInfo& r : t.rows) {
            r.start += delta;
            r.mark += delta;
            for (CellInfo& c : r.cells) {
                c.start += delta;
                c.mark += delta;
            }
        }
    }
    tablesCache.resize(prefix);
    for (TableInfo& t : middle) tablesCache.push_back(std::move(t));
    for (TableInfo& t : tail) tablesCache.push_back(std::move(t));
    return true;
}

int DocData::findBookmark(std::string_view name) const {
    if (bookmarkIndexFor > bookmarks.size() || bookmarkIndexFor == 0) {
        bookmarkIndex.clear();
        bookmarkIndexFor = 0;
    }
    for (std::size_t i = bookmarkIndexFor; i < bookmarks.size(); ++i)
        bookmarkIndex.emplace(foldedName(bookmarks[i].name), static_cast<int>(i));
    bookmarkIndexFor = bookmarks.size();
    auto it = bookmarkIndex.find(foldedName(name));
    if (it == bookmarkIndex.end()) return -1;
    if (equalsNoCase(bookmarks[static_cast<std::size_t>(it->second)].name, name)) return it->second;
    // A bookmark changed under the index: the slow way, and the index made afresh next time.
    bookmarkIndexFor = 0;
    for (std::size_t i = 0; i < bookmarks.size(); ++i)
        if (equalsNoCase(bookmarks[i].name, name)) return static_cast<int>(i);
    return -1;
}

void DocData::addBookmark(BookmarkData b) {
    if (int i = findBookmark(b.name); i >= 0) removeBookmark(i);
    const long start = b.start, end = b.end;
    bookmarks.push_back(std::move(b));
    if (endsMade) {
        const auto id = static_cast<PlaceTree::Id>(2 * (bookmarks.size() - 1));
        bookmarkEnds.insert(id, start);
        bookmarkEnds.insert(id + 1, end);
    }
    ++bookmarkSet;
}

void DocData::removeBookmark(int i) {
    // The ends of those after it are numbered from the bookmark's index: made afresh.
    bookmarksToFields();
    bookmarks.erase(bookmarks.begin() + i);
    std::erase(holding, i);
    for (int& h : holding)
        if (h > i) --h;
    bookmarkIndexFor = 0;  // the indexes after it have moved
    ++bookmarkSet;
}

void DocData::makeBookmarkEnds() const {
    if (endsMade) return;
    std::vector<std::pair<long, PlaceTree::Id>> places;
    places.reserve(2 * bookmarks.size());
    for (std::size_t i = 0; i < bookmarks.size(); ++i) {
        places.emplace_back(bookmarks[i].start, static_cast<PlaceTree::Id>(2 * i));
        places.emplace_back(bookmarks[i].end, static_cast<PlaceTree::Id>(2 * i + 1));
    }
    bookmarkEnds.assign(std::move(places));
    endsMade = true;
}

void DocData::bookmarksToFields() {
    if (!endsMade) return;
    for (std::size_t i = 0; i < bookmarks.size(); ++i) {
        bookmarks[i].start = bookmarkEnds.position(static_cast<PlaceTree::Id>(2 * i));
        bookmarks[i].end = bookmarkEnds.position(static_cast<PlaceTree::Id>(2 * i + 1));
    }
    bookmarkEnds.clear();
    endsMade = false;
}

std::pair<long, long> DocData::bookmarkSpan(int i) const {
    if (!endsMade) {
        const BookmarkData& b = bookmarks[static_cast<std::size_t>(i)];
        return {b.start, b.end};
    }
    const auto id = static_cast<PlaceTree::Id>(2 * i);
    return {bookmarkEnds.position(id), bookmarkEnds.position(id + 1)};
}

void DocData::setBookmarkSpan(int i, long start, long end) {
    if (!endsMade) {
        bookmarks[static_cast<std::size_t>(i)].start = start;
        bookmarks[static_cast<std::size_t>(i)].end = end;
        return;
    }
    const auto id = static_cast<PlaceTree::Id>(2 * i);
    bookmarkEnds.insert(id, start);
    bookmarkEnds.insert(id + 1, end);
}

std::vector<int> DocData::bookmarksReaching(long from, long to, bool startsOnly) const {
    std::vector<int> found;
    if (bookmarks.empty() || from > to) return found;
    makeBookmarkEnds();
    bookmarkEnds.forEachIn(from, to, [&](PlaceTree::Id id, long) {
        if (!startsOnly || id % 2 == 0) found.push_back(static_cast<int>(id / 2));
    });
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

const std::vector<std::size_t>& DocData::anchorsInOrder(long kind) const {
    const auto k = static_cast<std::size_t>(kind);
    const std::pair<std::uint64_t, std::uint64_t> stamp{version, bookmarkSet};
    if (anchorOrderStamp[k] == stamp) return anchorOrder[k];
    std::vector<std::pair<long, std::size_t>> found;
    for (std::size_t i = 0; i < anchors.size(); ++i) {
        if (anchors[i].kind != kind) continue;
        const int b = findBookmark(anchors[i].bookmark);
        if (b >= 0) found.emplace_back(bookmarkSpan(b).first, i);
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    anchorOrder[k].clear();
    for (const auto& f : found) anchorOrder[k].push_back(f.second);
    anchorOrderStamp[k] = stamp;
    return anchorOrder[k];
}

const std::vector<int>& DocData::bookmarkOrder(std::optional<std::pair<long, long>> within) const {
    // Sorting by name depends only on the set of bookmarks: keep it while the set stays.
    std::uint64_t stamp = bookmarkSet * 2 + (showHidden ? 1 : 0);
    bool byName = !within && bookmarkSorting == wdSortByName;
    if (byName && nameOrderStamp == stamp) return nameOrder;
    std::vector<int>& order = byName ? nameOrder : otherOrder;
    order.clear();
    auto shown = [&](int i) {
        const std::string& name = bookmarks[static_cast<std::size_t>(i)].name;
        return showHidden || name.empty() || name[0] != '_';
    };
    if (within) {
        // Those starting within the range: found through the ends, not by a look at each.
        auto [from, to] = *within;
        for (int i : bookmarksReaching(from, from < to ? to - 1 : from, true))
            if (shown(i)) order.push_back(i);
    } else {
        for (std::size_t i = 0; i < bookmarks.size(); ++i)
            if (shown(static_cast<int>(i))) order.push_back(static_cast<int>(i));
    }
    if (byName) {
        std::vector<std::string> keys(bookmarks.size());
        for (int i : order) {
            keys[static_cast<std::size_t>(i)] = bookmarks[static_cast<std::size_t>(i)].name;
            for (auto& c : keys[static_cast<std::size_t>(i)])
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return keys[static_cast<std::size_t>(a)] < keys[static_cast<std::size_t>(b)];
        });
        nameOrderStamp = stamp;
    } else {
        std::vector<std::pair<std::pair<long, long>, int>> placed;
        placed.reserve(order.size());
        for (int i : order) placed.emplace_back(bookmarkSpan(i), i);
        std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) {
            const auto &x = a.first, &y = b.first;
            return x.first != y.first ? x.first < y.first : x.second > y.second;
        });
        for (std::size_t k = 0; k < placed.size(); ++k) order[k] = placed[k].second;
    }
    return order;
}

// Must run after positions are set directly. A selection of the whole story may still end at n;
// without a document both ends become 0.
void WindowData::clamp() {
    long n = doc ? doc->length() : 1;
    anchor = std::clamp(anchor, 0L, n);
    active = std::clamp(active, 0L, n);
    // An insertion point never stands after the final paragraph mark.
    if (anchor == active && anchor == n) anchor = active = n - 1;
}

void WindowData::setIP(long pos) {
    anchor = active = pos;
    clamp();
}

// When the active window is gone, the one opened last stands in; null means there are no windows.
std::shared_ptr<WindowData> AppData::activeWindow() const {
    if (auto w = active.lock()) return w;
    return windows.empty() ? nullptr : windows.back();
}

// The application owns the window and the window owns the document, while the links back are weak,
// so they do not keep each other alive.
std::shared_ptr<WindowData> AppData::openDocument(std::shared_ptr<DocData> doc) {
    auto w = std::make_shared<WindowData>();
    w->app = weak_from_this();
    w->doc = doc;
    w->caption = doc->name;
    doc->app = weak_from_this();
    doc->window = w;
    windows.push_back(w);
    activate(w);
    return w;
}

// Also makes this the running application. The AppData must be held by a shared_ptr, or
// shared_from_this throws.
void AppData::activate(const std::shared_ptr<WindowData>& w) {
    active = w;
    setRunningApplication(shared_from_this());
}

namespace {
std::mutex runningLock;
// Hands out a bare reference, so runningLock must be held while it is used. The slot is weak and
// does not keep the application alive; once that is gone, runningApplication returns null.
std::weak_ptr<AppData>& runningSlot() {
    static std::weak_ptr<AppData> slot;
    return slot;
}
}  // namespace

// With {2, false} two calls pass, the third raises and the entry is removed; with {2, true} the
// third and all later calls raise.
void checkFault(const std::weak_ptr<AppData>& app, std::string_view member) {
    auto a = app.lock();
    if (!a || a->faults.empty()) return;
    auto it = a->faults.find(member);
    if (it == a->faults.end()) return;
    if (it->second.first > 0) {
        --it->second.first;
        return;
    }
    // Removal has to come before the raise, which does not return.
    if (!it->second.second) a->faults.erase(it);
    raise(kErrCommandFailed, "Injected failure of " + std::string(member));
}

void setRunningApplication(const std::shared_ptr<AppData>& app) {
    std::lock_guard<std::mutex> lock(runningLock);
    runningSlot() = app;
}

std::shared_ptr<AppData> runningApplication() {
    std::lock_guard<std::mutex> lock(runningLock);
    return runningSlot().lock();
}

}  // namespace wordproc::detail

namespace wordproc::detail {
std::shared_ptr<DocData> newDocument(std::string name, std::string fullName) {
    auto d = std::make_shared<DocData>();
    d->name = std::move(name);
    // Falls back on d->name because the parameter name has already been moved from.
    d->fullName = fullName.empty() ? d->name : std::move(fullName);
    // The ids 0 refer to the defaults interned by the constructor, giving a plain mark in style
    // Normal. Functions that read length() - 1 need this element to exist.
    d->story.assign({Elem{U'\r', 0, 0}});
    return d;
}
}  // namespace wordproc::detail
