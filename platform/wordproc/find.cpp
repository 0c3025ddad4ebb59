// Find and replace: text with the special codes, formatting criteria, wrap modes.
#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

#include "platform/wordproc/detail/data.h"

namespace wordproc::detail {

namespace {

// Every token stands for exactly one story character, so the length of a match equals the number
// of tokens. Searcher::nextText counts on this; a token matching two characters or none would
// break its arithmetic.
enum class Tok { Char, Para, PageBreak, AnyBreak, Picture, Section, AnyChar, Digit, Letter };

struct Pat {
    Tok kind;
    char32_t ch = 0;
};

// A replacement needs no wildcard kinds. Breaks and tabs are plain Char tokens, while FoundText
// can expand to any number of elements.
enum class RTok { Char, Para, FoundText };

struct RPat {
    RTok kind;
    char32_t ch = 0;
};

// Case folding for searches without MatchCase: ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic.
char32_t fold(char32_t c) {
    if (c >= U'A' && c <= U'Z') return c + 32;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) {
        // Within these two spans the capital has the odd code, as in 0x139 and 0x13A; elsewhere in
        // the block it has the even one, as in 0x100 and 0x101. The parity test therefore has to
        // flip.
        bool pairedFromEven = !(c >= 0x139 && c <= 0x148) && !(c >= 0x179 && c <= 0x17E);
        if (pairedFromEven) return (c % 2 == 0) ? c + 1 : c;
        return (c % 2 == 1) ? c + 1 : c;
    }
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    return c;
}

// Codes from 0x110000 up lie beyond Unicode and are never part of a word. Below 0x80 letters,
// digits and the underscore count; from 0x80 to 0xBF nothing does.
bool isWordChar(char32_t c) {
    if (c >= 0x110000) return false;
    if (c < 0x80) return std::isalnum(static_cast<int>(c)) || c == U'_';
    return c >= 0xC0 && c != 0xD7 && c != 0xF7;
}

// Reads a caret code at s[i] == '^'; returns the code's character count consumed (0: not a code).
std::size_t caretCode(const std::u32string& s, std::size_t i, char32_t& code) {
    // A caret at the very end of the text is no code. Both compilers then fall through and keep it
    // as a literal character.
    if (i + 1 >= s.size()) return 0;
    char32_t n = s[i + 1];
    if (n >= U'0' && n <= U'9') {
        // At most four digits are read, so "^13" gives 13 and consumes 3 characters, while
        // "^00135" gives 13 and leaves the 5 as ordinary text.
        std::size_t j = i + 1;
        unsigned value = 0;
        while (j < s.size() && j < i + 5 && s[j] >= U'0' && s[j] <= U'9') value = value * 10 + (s[j++] - U'0');
        // The offset lifts numeric codes above the Unicode range, which lets the callers tell
        // "^112" from "^p" although the letter p has the code 112. They subtract it again to get
        // the value.
        code = 0x200000 + value;  // a numeric character code
        return j - i;
    }
    code = n;
    return 2;
}

std::vector<Pat> compileFind(std::string_view text) {
    std::u32string s = decodeUtf8(text);
    std::vector<Pat> out;
    for (std::size_t i = 0; i < s.size();) {
        char32_t c = s[i];
        if (c == U'^') {
            char32_t code;
            std::size_t used = caretCode(s, i, code);
            if (used) {
                i += used;
                if (code >= 0x200000) {
                    char32_t v = code - 0x200000;
                    // Code 13 becomes the paragraph token. Code 12 accepts a page break or a
                    // section break, which is wider than "^m", as that takes the page break alone.
                    if (v == 13) out.push_back({Tok::Para});
                    else if (v == 12) out.push_back({Tok::AnyBreak});
                    else out.push_back({Tok::Char, v});
                    continue;
                }
                switch (code) {
                case U'p': out.push_back({Tok::Para}); break;
                case U'm': out.push_back({Tok::PageBreak}); break;
                case U'g': out.push_back({Tok::Picture}); break;
                case U'b': out.push_back({Tok::Section}); break;
                case U't': out.push_back({Tok::Char, U'\t'}); break;
                case U'l': out.push_back({Tok::Char, U'\v'}); break;
                case U'?': out.push_back({Tok::AnyChar}); break;
                case U'#': out.push_back({Tok::Digit}); break;
                case U'$': out.push_back({Tok::Letter}); break;
                case U'^': out.push_back({Tok::Char, U'^'}); break;
                default:  // not a code of ours: the two characters as they stand
                    out.push_back({Tok::Char, U'^'});
                    out.push_back({Tok::Char, code});
                }
                continue;
            }
        }
        // Raw control characters in the search text get the same tokens as their numeric codes
        // "^13" and "^12".
        if (c == U'\r') out.push_back({Tok::Para});
        else if (c == U'\f') out.push_back({Tok::AnyBreak});
        else out.push_back({Tok::Char, c});
        ++i;
    }
    return out;
}

std::vector<RPat> compileReplacement(std::string_view text) {
    std::u32string s = decodeUtf8(text);
    std::vector<RPat> out;
    for (std::size_t i = 0; i < s.size();) {
        char32_t c = s[i];
        if (c == U'^') {
            char32_t code;
            std::size_t used = caretCode(s, i, code);
            if (used) {
                i += used;
                if (code >= 0x200000) {
                    char32_t v = code - 0x200000;
                    out.push_back(v == 13 ? RPat{RTok::Para} : RPat{RTok::Char, v});
                    continue;
                }
                switch (code) {
                case U'p': out.push_back({RTok::Para}); break;
                case U'm': out.push_back({RTok::Char, U'\f'}); break;
                case U't': out.push_back({RTok::Char, U'\t'}); break;
                case U'l': out.push_back({RTok::Char, U'\v'}); break;
                case U'&': out.push_back({RTok::FoundText}); break;
                case U'^': out.push_back({RTok::Char, U'^'}); break;
                default: out.push_back({RTok::Char, U'^'}); out.push_back({RTok::Char, code});
                }
                continue;
            }
        }
        out.push_back(c == U'\r' ? RPat{RTok::Para} : RPat{RTok::Char, c});
        ++i;
    }
    return out;
}

// Half-open range of story positions: start is the first character, end is one past the last.
struct Match {
    long start, end;
};

class Searcher {
public:
    Searcher(const DocData& d, const FindState& f) : d_(d), f_(f), pat_(compileFind(f.text)) {
        criteria_ = f.format && (f.style >= 0 || f.bold || f.italic || f.underline);
        // The style index is used without a range check, so the caller must first have dropped an
        // index past the end of the style list, as executeFind does.
        paragraphStyle_ = f.style >= 0 && d.styles[static_cast<std::size_t>(f.style)].type == wdStyleTypeParagraph;
        // The pairs of neighbouring pattern characters that a chunk holding a match must hold.
        auto key = [](const Pat& p) -> std::optional<std::uint32_t> {
            // Only literals and paragraph marks give a key. A pair with another token is left out,
            // which makes the chunk filter weaker but never makes it lose a match. The filter also
            // relies on bigramKey giving one key to characters that matches() treats as equal when
            // case is ignored.
            if (p.kind == Tok::Char && p.ch < 0x110000) return bigramKey(p.ch);
            if (p.kind == Tok::Para) return bigramKey(U'\r');
            return std::nullopt;
        };
        // Writing the bound as i + 1 < size keeps an empty pattern from underflowing. The pattern
        // "abab" has the pairs ab, ba and ab, and the repeated one is stored once.
        for (std::size_t i = 0; i + 1 < pat_.size(); ++i)
            if (auto a = key(pat_[i]), b = key(pat_[i + 1]); a && b) {
                const std::uint32_t h = bigramHash(*a, *b);
                if (std::find(bigrams_.begin(), bigrams_.end(), h) == bigrams_.end()) bigrams_.push_back(h);
            }
    }

    bool usable() const { return !pat_.empty() || criteria_; }
    // False when the criteria name a style that no text of the document carries.
    bool styleMayMatch() const {
        // The dpfStyle index may always match, because meetsFormat also accepts it for characters
        // with no character style, which a lookup of carried styles need not report.
        if (!f_.format || f_.style < 0 || f_.style == d_.dpfStyle) return true;
        return d_.styleCarried(f_.style);
    }

    // The first match starting in [from, limit).
    std::optional<Match> next(long from, long limit) const {
        // With no text to find, a match is a run of characters meeting the criteria. With text,
        // the criteria are an extra test on each candidate.
        return pat_.empty() ? nextRun(from, limit) : nextText(from, limit);
    }
    // The last match ending at or before `before`.
    std::optional<Match> previous(long before) const {
        // Walks forward from the start of the story and keeps the last match that fits, so the
        // cost grows with `before`. Matches are taken without overlap from the left: searching
        // "aaa" for "aa" backwards from 3 gives [0, 2), not [1, 3).
        std::optional<Match> last;
        long p = 0;
        while (auto m = next(p, before)) {
            // next() limits only where a match starts, so one may still run past `before`; later
            // ones would end further on, so the walk stops.
            if (m->end > before) break;
            last = m;
            p = m->end > m->start ? m->end : m->start + 1;
        }
        return last;
    }

private:
    // A table marker fails whatever its format, so it ends a run and rejects a text match that
    // spans it when criteria are set.
    bool meets(const Elem& e, int ps) const { return !isTableMarker(e.ch) && meetsFormat(e.fmt, ps); }

    // The criteria, for a character of the format in a paragraph of the style.
    bool meetsFormat(std::uint32_t fmt, int ps) const {
        if (f_.style >= 0) {
            const StyleData& s = d_.styles[static_cast<std::size_t>(f_.style)];
            if (s.type == wdStyleTypeParagraph) {
                if (ps != f_.style) return false;
            } else if (s.type == wdStyleTypeCharacter) {
                int cs = d_.fmts[fmt].charStyle;
                // A negative charStyle means the character has none, and that counts as carrying
                // the dpfStyle style.
                if (!(cs == f_.style || (f_.style == d_.dpfStyle && cs < 0))) return false;
            } else {
                return false;
            }
        }
        if (f_.bold && d_.effBold(ps, fmt) != (*f_.bold != wdFalse)) return false;
        if (f_.italic && d_.effItalic(ps, fmt) != (*f_.italic != wdFalse)) return false;
        if (f_.underline) {
            long u = d_.effUnderline(ps, fmt);
            long want = *f_.underline;
            // wdTrue asks for any underline at all. Another value must equal the effective
            // underline exactly, so wdUnderlineNone finds text without one.
            if (want == wdTrue ? u == wdUnderlineNone : u != want) return false;
        }
        return true;
    }

    bool matches(const Pat& p, char32_t c) const {
        switch (p.kind) {
        // The bound keeps special story codes from matching a literal, such as one written as a
        // numeric code.
        case Tok::Char: return c < 0x110000 && (c == p.ch || (!f_.matchCase && fold(c) == fold(p.ch)));
        case Tok::Para: return c == U'\r';
        case Tok::PageBreak: return c == U'\f';
        case Tok::AnyBreak: return c == U'\f' || c == kSectionBreak;
        case Tok::Picture: return c == kPicture;
        case Tok::Section: return c == kSectionBreak;
        case Tok::AnyChar: return !isTableMarker(c);
        case Tok::Digit: return c >= U'0' && c <= U'9';
        case Tok::Letter: return c < 0x110000 && isWordChar(c) && !(c >= U'0' && c <= U'9') && c != U'_';
        }
        return false;
    }

    // Looks only at the characters just outside [s, e); the edges of the story count as word
    // boundaries. "cat" is refused in "cats" because the character at e is a word character.
    bool wholeWordAt(long s, long e) const {
        if (!f_.matchWholeWord) return true;
        if (s > 0 && isWordChar(d_.story.at(static_cast<std::size_t>(s - 1)).ch)) return false;
        if (e < d_.length() && isWordChar(d_.story.at(static_cast<std::size_t>(e)).ch)) return false;
        return true;
    }

    bool criteriaAt(long s, long e) const {
        if (!criteria_) return true;
        bool ok = true;
        // Every character of the match must meet the criteria. The callback returns false at the
        // first failure to stop the walk, which leaves ok false.
        d_.forEachStyled(s, e, [&](long, const Elem& el, int ps) {
            ok = meets(el, ps);
            return ok;
        });
        return ok;
    }

    // Whether chunk c may hold a run meeting the criteria: some format of it in some paragraph
    // style its characters stand in (its own paragraph ends' and the one running on past it).
    bool runMayStartIn(std::size_t c) const {
        // A paragraph's style is reached through the mark at its end, so the styles are collected
        // from marks. Each format is tried with each style even if the two never occur together in
        // the chunk: a true result only means the chunk has to be scanned.
        const Story& story = d_.story;
        const ChunkSummary& sum = story.summary(c);
        styles_.clear();
        for (std::uint32_t para : sum.marks) styles_.push_back(d_.paras[para].style);
        const auto& chunk = story.chunk(c);
        // If the chunk does not end in a paragraph end, its tail belongs to a paragraph whose mark
        // lies in a later chunk. The first later chunk with a mark supplies that style; without
        // it, matches in the tail would be skipped.
        if (!chunk.empty() && !isParagraphEnd(chunk.back().ch))
            for (std::size_t k = c + 1; k < story.chunkCount(); ++k)
                if (const ChunkSummary& next = story.summary(k); next.hasMark) {
                    styles_.push_back(d_.paras[next.firstMark].style);
                    break;
                }
        for (int ps : styles_)
            for (std::uint32_t fmt : sum.fmts)
                if (meetsFormat(fmt, ps)) return true;
        return false;
    }

    // Whether a match of the text may start in chunk c: the chunks it may reach hold every
    // pair of neighbouring pattern characters.
    bool textMayStartIn(std::size_t c) const {
        if (bigrams_.empty()) return true;
        const Story& story = d_.story;
        std::array<std::uint64_t, 16> all = story.bigramSummary(c).bigrams;
        const std::size_t reach = story.chunk(c).size() + pat_.size() - 1;
        std::size_t held = story.chunk(c).size();
        for (std::size_t k = c; held < reach && k + 1 < story.chunkCount(); ++k) {
            const std::uint32_t h = bigramHash(bigramKey(story.chunk(k).back().ch),
                                               bigramKey(story.chunk(k + 1).front().ch));
            all[(h >> 6) & 15] |= 1ull << (h & 63);
            const auto& next = story.bigramSummary(k + 1).bigrams;
            for (std::size_t w = 0; w < all.size(); ++w) all[w] |= next[w];
            held += story.chunk(k + 1).size();
        }
        for (std::uint32_t h : bigrams_)
            if (!((all[(h >> 6) & 15] >> (h & 63)) & 1)) return false;
        return true;
    }

    std::optional<Match> nextText(long from, long limit) const {
        const long n = d_.length();
        const long m = static_cast<long>(pat_.size());
        limit = std::min(limit, n);
        // Returning here also keeps chunkOf from being asked for a position outside the story.
        if (from >= limit) return std::nullopt;
        const Story& story = d_.story;
        auto [c, off] = story.chunkOf(static_cast<std::size_t>(from));
        long chunkStart = from - static_cast<long>(off);
        for (; c < story.chunkCount() && chunkStart < limit; ++c, off = 0) {
            const auto& chunk = story.chunk(c);
            const long size = static_cast<long>(chunk.size());
            if (textMayStartIn(c)) {
                for (long i = static_cast<long>(off); i < size; ++i) {
                    const long s = chunkStart + i;
                    // Once the pattern no longer fits before the end of the story, no later start
                    // can fit either, so the whole search ends. The limit applies to the start
                    // alone; the match may end beyond it.
                    if (s >= limit || s + m > n) return std::nullopt;
                    if (!matches(pat_[0], chunk[static_cast<std::size_t>(i)].ch)) continue;
                    long k = 1;
                    for (; k < m; ++k) {
                        // Characters inside the current chunk are read directly; the slower lookup
                        // by story position serves only a match that crosses into the next chunk.
                        const char32_t ch = i + k < size ? chunk[static_cast<std::size_t>(i + k)].ch
                                                         : story.at(static_cast<std::size_t>(s + k)).ch;
                        if (!matches(pat_[static_cast<std::size_t>(k)], ch)) break;
                    }
                    // A candidate that fails any test is retried one character further on, not
                    // after its end, so overlapping candidates are not lost.
                    if (k < m || !wholeWordAt(s, s + m) || !criteriaAt(s, s + m)) continue;
                    return Match{s, s + m};
                }
            }
            chunkStart += size;
        }
        return std::nullopt;
    }

    // A run of characters meeting the criteria: from the first at or after `from`; found by
    // a paragraph style it ends with its paragraph, else it is maximal. Chunks that cannot
    // hold a character meeting the criteria are passed over whole.
    std::optional<Match> nextRun(long from, long limit) const {
        if (!criteria_) return std::nullopt;
        const long n = d_.length();
        long start = -1, end = -1;
        // Looks for a run starting before startLimit and, once found, reads on to its end.
        auto scan = [&](long origin, long startLimit) {
            d_.forEachStyled(origin, n, [&](long pos, const Elem& e, int ps) {
                const bool ok = meets(e, ps);
                if (start < 0) {
                    // Until a run has started, reading stops after the last position before
                    // startLimit, which hands control back to the chunk loop and its filter.
                    if (!ok) return pos + 1 < startLimit;
                    if (pos >= limit) return false;
                    start = pos;
                } else if (!ok) {
                    end = pos;
                    return false;
                }
                // The paragraph end itself belongs to the run, hence pos + 1. Two neighbouring
                // paragraphs of the wanted style therefore give two matches.
                if (paragraphStyle_ && isParagraphEnd(e.ch)) {
                    end = pos + 1;
                    return false;
                }
                return true;
            });
        };
        if (from < std::min(limit, n)) {
            auto [c, off] = d_.story.chunkOf(static_cast<std::size_t>(from));
            long pos = from;
            // The chunk the search starts in is read as it is: a match is most often near.
            for (bool first = true; c < d_.story.chunkCount() && pos < std::min(limit, n) && start < 0;
                 ++c, off = 0, first = false) {
                // Subtracting off gives the chunk's first position: with pos 130, off 30 and a
                // size of 100, the chunk ends at 200. After the first round off is 0 and pos is
                // already a chunk start.
                const long chunkEnd = pos - static_cast<long>(off) + static_cast<long>(d_.story.chunk(c).size());
                if (first || runMayStartIn(c)) scan(pos, chunkEnd);
                pos = chunkEnd;
            }
        }
        if (start < 0 || start >= limit) return std::nullopt;
        // A run that lasts to the end of the story never meets a failing character, so its end is
        // set here.
        if (end < 0) end = n;
        return Match{start, end};
    }

    const DocData& d_;
    const FindState& f_;
    std::vector<Pat> pat_;
    std::vector<std::uint32_t> bigrams_;  // hashes of neighbouring pattern characters
    mutable std::vector<int> styles_;     // scratch of runMayStartIn
    bool criteria_ = false;
    bool paragraphStyle_ = false;
};

// Where each replaced match went in the rebuilt story, to carry positions over.
// The replaced text and its replacement share `prefix` characters at their start and
// `suffix` at their end: positions there keep their place among those characters.
struct Moved {
    // The old range is in positions before any replacement, the new one in positions after all of
    // them. prefix + suffix never exceeds the shorter of the two lengths.
    long start, end, newStart, newEnd;
    long prefix = 0, suffix = 0;
};

// Which end of a span a position is: the two move differently in replaced text.
enum class Edge { Start, End };

long mapPosition(const std::vector<Moved>& moved, long x, Edge edge) {
    const bool isEnd = edge == Edge::End;
    auto it = std::upper_bound(moved.begin(), moved.end(), x, [](long v, const Moved& m) { return v < m.start; });
    if (it == moved.begin()) return x;
    const Moved& m = *(it - 1);
    if (x >= m.end) return x - m.end + m.newEnd;
    long k = x - m.start, len = m.end - m.start, newLen = m.newEnd - m.newStart;
    // A start prefers its place in the shared end, an end its place in the shared start.
    if (!isEnd && k >= len - m.suffix) return m.newEnd - (len - k);
    if (k <= m.prefix) return m.newStart + k;
    if (k >= len - m.suffix) return m.newEnd - (len - k);
    // In the changed middle: a start goes after the new text, an end before it.
    return isEnd ? m.newStart + m.prefix : m.newStart + (newLen - m.suffix);
}

// Replaces the matches (sorted, disjoint, none empty): each replacement is built first, then
// the story takes them all in one pass that leaves the chunks without a match as they are.
std::vector<Moved> replaceMatches(DocData& d, const std::vector<Match>& matches, const std::vector<RPat>& repl) {
    std::vector<std::vector<Elem>> texts;
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    std::vector<Moved> moved;
    texts.reserve(matches.size());
    spans.reserve(matches.size());
    moved.reserve(matches.size());
    long cachedFrom = -1, cachedEnd = -1;
    // Properties for a new paragraph mark: those of the paragraph the match ends in.
    auto markAfter = [&](long pos) -> std::uint32_t {
        if (!(cachedFrom >= 0 && pos >= cachedFrom && pos <= cachedEnd)) {
            cachedFrom = pos;
            cachedEnd = d.paragraphEnd(pos);
        }
        ParaProps p = d.paras[d.story.at(static_cast<std::size_t>(cachedEnd)).para];
        p.gridSpan = 1;
        p.vMergeContinue = false;
        p.background = p.foreground = 0;
        return d.intern(p);
    };
    const Elem last = d.story.at(d.story.size() - 1);
    long delta = 0;
    std::vector<Elem> marks;
    for (const Match& m : matches) {
        const std::vector<Elem> found = d.story.copy(static_cast<std::size_t>(m.start),
                                                     static_cast<std::size_t>(m.end));
        marks.clear();
        for (const Elem& f : found)
            if (isParagraphEnd(f.ch)) marks.push_back(f);
        std::size_t nextMark = 0;
        const std::uint32_t fmt = found.front().fmt;
        std::vector<Elem> text;
        for (const RPat& r : repl) {
            switch (r.kind) {
            case RTok::Char: text.push_back({r.ch, fmt, 0}); break;
            case RTok::FoundText: text.insert(text.end(), found.begin(), found.end()); break;
            case RTok::Para:
                if (nextMark < marks.size()) {
                    // A replaced mark comes back with its paragraph's properties.
                    Elem mark = marks[nextMark++];
                    mark.ch = U'\r';
                    text.push_back(mark);
                } else {
                    text.push_back({U'\r', fmt, markAfter(m.end)});
                }
                break;
            }
        }
        const long newStart = m.start + delta, n = static_cast<long>(text.size());
        Moved mv{m.start, m.end, newStart, newStart + n};
        // Characters the replacement shares with the found text at its start and end.
        const long len = static_cast<long>(found.size());
        while (mv.prefix < std::min(len, n) &&
               found[static_cast<std::size_t>(mv.prefix)].ch == text[static_cast<std::size_t>(mv.prefix)].ch)
            ++mv.prefix;
        while (mv.suffix < std::min(len, n) - mv.prefix && found[static_cast<std::size_t>(len - 1 - mv.suffix)].ch ==
                                                               text[static_cast<std::size_t>(n - 1 - mv.suffix)].ch)
            ++mv.suffix;
        delta += n - len;
        d.checkGrowth(delta);  // before the new text is put together past the limit
        moved.push_back(mv);
        spans.emplace_back(static_cast<std::size_t>(m.start), static_cast<std::size_t>(m.end));
        texts.push_back(std::move(text));
    }
    d.story.replaceSpans(spans, texts);
    // The story keeps its final paragraph mark.
    if (d.story.size() == 0 || d.story.at(d.story.size() - 1).ch != U'\r') d.story.insert(d.story.size(), &last, 1);
    const long len = d.length();
    d.bookmarksToFields();  // every place may move: mapped one by one, the ends made afresh
    for (auto& b : d.bookmarks) {
        b.start = std::min(mapPosition(moved, b.start, Edge::Start), len);
        b.end = std::max(b.start, std::min(mapPosition(moved, b.end, Edge::End), len));
    }
    d.touched();
    return moved;
}

}  // namespace

bool executeFind(WindowData& w, const FindArgs& args) {
    FindState& f = w.find;
    if (args.FindText) f.text = *args.FindText;
    if (args.MatchCase) f.matchCase = *args.MatchCase;
    if (args.MatchWholeWord) f.matchWholeWord = *args.MatchWholeWord;
    if (args.MatchWildcards) f.matchWildcards = *args.MatchWildcards;
    if (args.MatchSoundsLike) f.matchSoundsLike = *args.MatchSoundsLike;
    if (args.MatchAllWordForms) f.matchAllWordForms = *args.MatchAllWordForms;
    if (args.Forward) f.forward = *args.Forward;
    if (args.Wrap) f.wrap = *args.Wrap;
    if (args.Format) f.format = *args.Format;
    if (args.ReplaceWith) f.replacement = *args.ReplaceWith;
    long replace = args.Replace.value_or(wdReplaceNone);
    if (replace < wdReplaceNone || replace > wdReplaceAll) raise(kErrBadParameter, "Bad parameter: Replace");
    if (f.matchWildcards || f.matchSoundsLike || f.matchAllWordForms)
        raise(kErrCommandFailed, "Searching with wildcards, by sound or by word forms is not supported");
    if (f.style >= static_cast<int>(w.doc->styles.size())) f.style = -1;

    DocData& d = *w.doc;
    w.clamp();
    Searcher searcher(d, f);
    if (!searcher.usable() || !searcher.styleMayMatch()) return false;
    const long n = d.length();
    const bool wrap = f.wrap == wdFindContinue;

    if (replace == wdReplaceAll) {
        long from = 0, to = n;
        if (!wrap) {
            from = w.start();
            if (w.anchor != w.active) to = w.end();
        }
        std::vector<Match> matches;
        long p = from;
        while (p < to) {
            auto m = searcher.next(p, to);
            if (!m || m->end > to) break;
            matches.push_back(*m);
            p = m->end > m->start ? m->end : m->start + 1;
        }
        if (matches.empty()) return false;
        auto moved = replaceMatches(d, matches, compileReplacement(f.replacement));
        // The later of anchor and active is the selection's end.
        long anchor = mapPosition(moved, w.anchor, w.anchor > w.active ? Edge::End : Edge::Start);
        long active = mapPosition(moved, w.active, w.active > w.anchor ? Edge::End : Edge::Start);
        w.select(anchor, active);
        return true;
    }

    std::optional<Match> m;
    if (f.forward) {
        m = searcher.next(w.end(), n);
        if (!m && wrap) m = searcher.next(0, n);
    } else {
        m = searcher.previous(w.start());
        if (!m && wrap) m = searcher.previous(n);
    }
    if (!m) return false;
    if (replace == wdReplaceOne) {
        auto moved = replaceMatches(d, {*m}, compileReplacement(f.replacement));
        w.select(moved[0].newStart, moved[0].newEnd);
        return true;
    }
    w.select(m->start, m->end);
    return true;
}

}  // namespace wordproc::detail
