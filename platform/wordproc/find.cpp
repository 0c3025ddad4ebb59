// Find and replace: text with the special codes, formatting criteria, wrap modes.
#include <algorithm>
#include <cctype>

#include "platform/wordproc/detail/data.h"

namespace wordproc::detail {

namespace {

enum class Tok { Char, Para, PageBreak, AnyBreak, Picture, Section, AnyChar, Digit, Letter };

struct Pat {
    Tok kind;
    char32_t ch = 0;
};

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
        bool pairedFromEven = !(c >= 0x139 && c <= 0x148) && !(c >= 0x179 && c <= 0x17E);
        if (pairedFromEven) return (c % 2 == 0) ? c + 1 : c;
        return (c % 2 == 1) ? c + 1 : c;
    }
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    return c;
}

bool isWordChar(char32_t c) {
    if (c >= 0x110000) return false;
    if (c < 0x80) return std::isalnum(static_cast<int>(c)) || c == U'_';
    return c >= 0xC0 && c != 0xD7 && c != 0xF7;
}

// Reads a caret code at s[i] == '^'; returns the code's character count consumed (0: not a code).
std::size_t caretCode(const std::u32string& s, std::size_t i, char32_t& code) {
    if (i + 1 >= s.size()) return 0;
    char32_t n = s[i + 1];
    if (n >= U'0' && n <= U'9') {
        std::size_t j = i + 1;
        unsigned value = 0;
        while (j < s.size() && j < i + 5 && s[j] >= U'0' && s[j] <= U'9') value = value * 10 + (s[j++] - U'0');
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
                default:
                    out.push_back({RTok::Char, U'^'});
                    out.push_back({RTok::Char, code});
                }
                continue;
            }
        }
        out.push_back(c == U'\r' ? RPat{RTok::Para} : RPat{RTok::Char, c});
        ++i;
    }
    return out;
}

struct Match {
    long start, end;
};

class Searcher {
public:
    Searcher(const DocData& d, const FindState& f) : d_(d), f_(f), pat_(compileFind(f.text)) {
        criteria_ = f.format && (f.style >= 0 || f.bold || f.italic || f.underline);
        paragraphStyle_ = f.style >= 0 && d.styles[static_cast<std::size_t>(f.style)].type == wdStyleTypeParagraph;
    }

    bool usable() const { return !pat_.empty() || criteria_; }

    // The first match starting in [from, limit).
    std::optional<Match> next(long from, long limit) const {
        return pat_.empty() ? nextRun(from, limit) : nextText(from, limit);
    }
    // The last match ending at or before `before`.
    std::optional<Match> previous(long before) const {
        std::optional<Match> last;
        long p = 0;
        while (auto m = next(p, before)) {
            if (m->end > before) break;
            last = m;
            p = m->end > m->start ? m->end : m->start + 1;
        }
        return last;
    }

private:
    bool meets(const Elem& e, int ps) const {
        if (isTableMarker(e.ch)) return false;
        if (f_.style >= 0) {
            const StyleData& s = d_.styles[static_cast<std::size_t>(f_.style)];
            if (s.type == wdStyleTypeParagraph) {
                if (ps != f_.style) return false;
            } else if (s.type == wdStyleTypeCharacter) {
                int cs = d_.fmts[e.fmt].charStyle;
                if (!(cs == f_.style || (f_.style == d_.dpfStyle && cs < 0))) return false;
            } else {
                return false;
            }
        }
        if (f_.bold && d_.effBold(ps, e.fmt) != (*f_.bold != wdFalse)) return false;
        if (f_.italic && d_.effItalic(ps, e.fmt) != (*f_.italic != wdFalse)) return false;
        if (f_.underline) {
            long u = d_.effUnderline(ps, e.fmt);
            long want = *f_.underline;
            if (want == wdTrue ? u == wdUnderlineNone : u != want) return false;
        }
        return true;
    }

    bool matches(const Pat& p, char32_t c) const {
        switch (p.kind) {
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

    bool wholeWordAt(long s, long e) const {
        if (!f_.matchWholeWord) return true;
        if (s > 0 && isWordChar(d_.story.at(static_cast<std::size_t>(s - 1)).ch)) return false;
        if (e < d_.length() && isWordChar(d_.story.at(static_cast<std::size_t>(e)).ch)) return false;
        return true;
    }

    bool criteriaAt(long s, long e) const {
        if (!criteria_) return true;
        bool ok = true;
        d_.forEachStyled(s, e, [&](long, const Elem& el, int ps) {
            ok = meets(el, ps);
            return ok;
        });
        return ok;
    }

    std::optional<Match> nextText(long from, long limit) const {
        const long n = d_.length();
        const long m = static_cast<long>(pat_.size());
        limit = std::min(limit, n);
        std::optional<Match> found;
        if (from >= limit) return found;
        d_.story.scan(static_cast<std::size_t>(from), [&](std::size_t p, const Elem& e) {
            long s = static_cast<long>(p);
            if (s >= limit || s + m > n) return false;
            if (!matches(pat_[0], e.ch)) return true;
            for (long k = 1; k < m; ++k)
                if (!matches(pat_[static_cast<std::size_t>(k)], d_.story.at(static_cast<std::size_t>(s + k)).ch))
                    return true;
            if (!wholeWordAt(s, s + m) || !criteriaAt(s, s + m)) return true;
            found = Match{s, s + m};
            return false;
        });
        return found;
    }

    // A run of characters meeting the criteria: from the first at or after `from`; found by
    // a paragraph style it ends with its paragraph, else it is maximal.
    std::optional<Match> nextRun(long from, long limit) const {
        if (!criteria_) return std::nullopt;
        const long n = d_.length();
        long start = -1, end = -1;
        d_.forEachStyled(from, n, [&](long pos, const Elem& e, int ps) {
            bool ok = meets(e, ps);
            if (start < 0) {
                if (!ok) return true;
                if (pos >= limit) return false;
                start = pos;
            } else if (!ok) {
                end = pos;
                return false;
            }
            if (paragraphStyle_ && isParagraphEnd(e.ch)) {
                end = pos + 1;
                return false;
            }
            return true;
        });
        if (start < 0) return std::nullopt;
        if (end < 0) end = n;
        return Match{start, end};
    }

    const DocData& d_;
    const FindState& f_;
    std::vector<Pat> pat_;
    bool criteria_ = false;
    bool paragraphStyle_ = false;
};

// Where each replaced match went in the rebuilt story, to carry positions over.
// The replaced text and its replacement share `prefix` characters at their start and
// `suffix` at their end: positions there keep their place among those characters.
struct Moved {
    long start, end, newStart, newEnd;
    long prefix = 0, suffix = 0;
};

long mapPosition(const std::vector<Moved>& moved, long x, bool isEnd) {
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

// Replaces the matches (sorted, disjoint, none empty) in one pass over the story, writing
// the new story's chunks as it goes.
std::vector<Moved> replaceMatches(DocData& d, const std::vector<Match>& matches, const std::vector<RPat>& repl) {
    std::vector<std::vector<Elem>> chunks(1);
    auto push = [&](const Elem& e) {
        if (chunks.back().size() == Story::kChunkSize) {
            chunks.emplace_back();
            chunks.back().reserve(Story::kChunkSize);
        }
        chunks.back().push_back(e);
    };
    chunks.back().reserve(Story::kChunkSize);
    long written = 0;
    std::vector<Moved> moved;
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
    std::size_t mi = 0;
    std::vector<Elem> found, marks;
    Elem last{};
    d.story.scan(0, [&](std::size_t p, const Elem& e) {
        long pos = static_cast<long>(p);
        last = e;
        if (mi >= matches.size() || pos < matches[mi].start) {
            push(e);
            ++written;
            return true;
        }
        const Match& m = matches[mi];
        found.push_back(e);
        if (pos + 1 < m.end) return true;
        // The whole match is read: write its replacement.
        marks.clear();
        std::size_t nextMark = 0;
        for (const Elem& f : found)
            if (isParagraphEnd(f.ch)) marks.push_back(f);
        std::uint32_t fmt = found.front().fmt;
        long newStart = written;
        for (const RPat& r : repl) {
            switch (r.kind) {
            case RTok::Char: push({r.ch, fmt, 0}), ++written; break;
            case RTok::FoundText:
                for (const Elem& f : found) push(f), ++written;
                break;
            case RTok::Para:
                if (nextMark < marks.size()) {
                    // A replaced mark comes back with its paragraph's properties.
                    Elem mark = marks[nextMark++];
                    mark.ch = U'\r';
                    push(mark);
                } else {
                    push({U'\r', fmt, markAfter(m.end)});
                }
                ++written;
                break;
            }
        }
        Moved mv{m.start, m.end, newStart, written};
        {
            // Characters the replacement shares with the found text at its start and end.
            long n = written - newStart;
            auto now = [&](long i) {
                long at = newStart + i;
                const auto& chunk = chunks[static_cast<std::size_t>(at / static_cast<long>(Story::kChunkSize))];
                return chunk[static_cast<std::size_t>(at % static_cast<long>(Story::kChunkSize))].ch;
            };
            long len = static_cast<long>(found.size());
            while (mv.prefix < std::min(len, n) && found[static_cast<std::size_t>(mv.prefix)].ch == now(mv.prefix))
                ++mv.prefix;
            while (mv.suffix < std::min(len, n) - mv.prefix &&
                   found[static_cast<std::size_t>(len - 1 - mv.suffix)].ch == now(n - 1 - mv.suffix))
                ++mv.suffix;
        }
        moved.push_back(mv);
        found.clear();
        ++mi;
        return true;
    });
    // The story keeps its final paragraph mark.
    if (written == 0 || chunks.back().empty() || chunks.back().back().ch != U'\r') push(last);
    d.story.assignChunks(std::move(chunks));
    const long len = d.length();
    for (auto& b : d.bookmarks) {
        b.start = std::min(mapPosition(moved, b.start, false), len);
        b.end = std::max(b.start, std::min(mapPosition(moved, b.end, true), len));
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
    if (!searcher.usable()) return false;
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
        long anchor = mapPosition(moved, w.anchor, w.anchor > w.active);
        long active = mapPosition(moved, w.active, w.active >= w.anchor && w.active != w.anchor);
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
