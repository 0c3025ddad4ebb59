// The filter that splits start tags of very many attributes (start_tags.h). It reads the
// markup only as far as it must to find start tags: text, comments, CDATA sections,
// processing instructions, end tags and the document type declaration pass unchanged, and so
// does every start tag of at most kAttributesPerTag attributes.

#include "xmlservice/detail/start_tags.h"

#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlIO.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace xmlservice::detail {

namespace {

constexpr std::size_t kChunk = 65536;
constexpr std::size_t kDeclarationLook = 1024;  // how far the XML declaration is looked for
// Fewer bytes than this from a start tag's '<' cannot hold more than kAttributesPerTag
// attributes (each takes at least five: a blank, a name, '=' and two quotes).
constexpr std::size_t kShortTag = 5 * kAttributesPerTag + 8;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The first '<' of p in [from, to), or to. Inline and sixteen bytes a step: the filter looks for
// the next '<' once per piece of markup, mostly a few dozen bytes on, where a call of memchr
// costs more than the search.
[[gnu::always_inline]] inline std::size_t findLt(const char* p, std::size_t from, std::size_t to) {
    std::size_t i = from;
#if defined(__SSE2__)
    const __m128i lt = _mm_set1_epi8('<');
    auto at = [&](std::size_t j) {
        return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j)), lt);
    };
    for (; i + 32 <= to; i += 32) {
        const __m128i low = at(i), high = at(i + 16);
        if (_mm_movemask_epi8(_mm_or_si128(low, high))) {
            const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(low)) |
                                  static_cast<unsigned>(_mm_movemask_epi8(high)) << 16;
            return i + static_cast<unsigned>(__builtin_ctz(mask));
        }
    }
    if (i + 16 <= to) {
        if (const int mask = _mm_movemask_epi8(at(i))) return i + static_cast<unsigned>(__builtin_ctz(mask));
        i += 16;
    }
#endif
    for (; i < to; ++i)
        if (p[i] == '<') return i;
    return to;
}

// The characters of a start tag (outside its values) that the filter acts on.
constexpr auto kInTag = [] {
    std::array<bool, 256> table{};
    for (unsigned char c : {'"', '\'', '=', '<', '>'}) table[c] = true;
    return table;
}();

// Encodings in which every byte below 0x80 is the ASCII character: markup reads the same in
// their bytes as in their text.
bool asciiCompatible(std::string name) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name == "utf-8" || name == "utf8" || name == "us-ascii" || name == "ascii" ||
           name.rfind("iso-8859-", 0) == 0 || name.rfind("iso8859-", 0) == 0 || name.rfind("iso-latin-", 0) == 0 ||
           name.rfind("latin", 0) == 0 || name.rfind("windows-125", 0) == 0 || name.rfind("cp125", 0) == 0;
}

class TagSplitter {
public:
    TagSplitter(xmlParserInputBufferPtr buffer, TagSplits& splits, bool utf8)
        : read_(buffer->readcallback),
          close_(buffer->closecallback),
          context_(buffer->context),
          splits_(splits),
          mode_(utf8 ? Mode::filtering : Mode::deciding) {}

    static int read(void* self, char* out, int capacity) {
        return static_cast<TagSplitter*>(self)->readSome(out, capacity);
    }
    static int close(void* self) {
        auto* splitter = static_cast<TagSplitter*>(self);
        const int rc = splitter->close_ ? splitter->close_(splitter->context_) : 0;
        delete splitter;
        return rc;
    }

private:
    enum class Mode { deciding, filtering, passing };
    enum class State { text, lt, bang, comment, cdata, pi, endTag, startTag, doctype, dtdLt, dtdBang };

    // The bytes read and not yet handed on, read into in place and filtered where they stand:
    // [at_, ready_) may be handed on, [ready_, scanned_) is markup that may still be
    // rewritten, [scanned_, size_) is not yet filtered.
    char* data() { return bytes_.get(); }
    void reserve(std::size_t size) {
        if (size <= capacity_) return;
        const std::size_t capacity = std::max(size, 2 * capacity_);
        std::unique_ptr<char[]> bigger(new char[capacity]);
        if (size_) std::memcpy(bigger.get(), bytes_.get(), size_);
        bytes_ = std::move(bigger);
        capacity_ = capacity;
    }

    int readSome(char* out, int capacity) {
        if (capacity <= 0) return 0;
        if (at_ == size_ && !ended_ && (mode_ == Mode::passing || (mode_ == Mode::filtering && state_ == State::text)))
            if (const int n = readDirect(out, capacity); n != 0 || ended_) return n;
        while (at_ == ready_ && !ended_) pump();
        if (failed_ && at_ == ready_) return -1;
        const std::size_t n = std::min(static_cast<std::size_t>(capacity), ready_ - at_);
        std::memcpy(out, data() + at_, n);
        at_ += n;
        // Emptied between constructs only: the states keep offsets into it.
        if (at_ == size_ && state_ == State::text) at_ = ready_ = scanned_ = size_ = 0;
        return static_cast<int>(n);
    }

    // With nothing held back, reads straight into the parser's buffer and filters the bytes
    // there: most leave as they came, without a copy. Markup still open at the end (or a tag
    // to split) is moved to the filter's own buffer and filtered again from its start there.
    // Returns the bytes handed on: 0 when none are yet.
    int readDirect(char* out, int capacity) {
        at_ = ready_ = scanned_ = size_ = 0;
        const int got = read_ ? read_(context_, out, capacity) : 0;
        if (got <= 0) {
            failed_ = got < 0;
            ended_ = true;
            return failed_ ? -1 : 0;
        }
        if (mode_ == Mode::passing) return got;
        const auto n = static_cast<std::size_t>(got);
        direct_ = true;
        for (std::size_t i = 0; i < n && !toBuffer_;) i = step(out, n, i);
        direct_ = false;
        if (toBuffer_ || state_ == State::lt || state_ == State::bang || state_ == State::startTag) {
            if (toBuffer_ || state_ == State::startTag) --splits_.startTags;  // counted again below
            toBuffer_ = false;
            state_ = State::text;
            const std::size_t keep = markupStart_;
            reserve(n - keep);
            std::memcpy(data(), out + keep, n - keep);
            size_ = n - keep;
            filter();
            return static_cast<int>(keep);
        }
        if (state_ != State::text) {
            // Inside a comment, a section, an instruction or the DTD: its end may look back.
            const std::size_t h = std::min(n, kHistory), shift = n - h;
            reserve(h);
            std::memcpy(data(), out + shift, h);
            size_ = at_ = ready_ = scanned_ = h;
            markupStart_ = markupStart_ >= shift ? markupStart_ - shift : 0;
            bodyStart_ = bodyStart_ >= shift ? bodyStart_ - shift : 0;
        }
        return got;
    }

    // Reads one chunk from the input below, in place, and filters it.
    void pump() {
        // What was handed on goes, but for the few bytes that the end of a comment looks back on.
        if (at_ > kHistory) {
            const std::size_t shift = at_ - kHistory;
            std::memmove(data(), data() + shift, size_ - shift);
            size_ -= shift;
            at_ -= shift;
            ready_ -= shift;
            scanned_ -= shift;
            markupStart_ = markupStart_ >= shift ? markupStart_ - shift : 0;
            bodyStart_ = bodyStart_ >= shift ? bodyStart_ - shift : 0;
        }
        reserve(size_ + kChunk);
        const int got = read_ ? read_(context_, data() + size_, static_cast<int>(kChunk)) : 0;
        if (got <= 0) {
            failed_ = got < 0;
            ended_ = true;
            if (mode_ == Mode::deciding) decide(true);
            ready_ = scanned_ = size_;  // an unfinished tag goes as it is: the parser tells what is wrong
            return;
        }
        size_ += static_cast<std::size_t>(got);
        if (mode_ == Mode::deciding) decide(false);
        else filter();
    }

    // Decides from the first bytes whether the filter can read the markup.
    void decide(bool atEnd) {
        const std::string_view h(data(), size_);
        std::size_t from = h.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
        if (h.size() < from + 5 && !atEnd) return;
        const std::size_t nul = h.find('\0');
        bool ok = nul == std::string_view::npos || nul >= 4;
        if (ok && h.substr(from, 5) == "<?xml") {
            const std::size_t end = h.find("?>", from);
            if (end == std::string_view::npos && h.size() < kDeclarationLook && !atEnd) return;
            const std::string_view declaration = h.substr(from, end == std::string_view::npos ? h.npos : end - from);
            const std::size_t at = declaration.find("encoding");
            if (at != std::string_view::npos) {
                const std::size_t q = declaration.find_first_of("'\"", at);
                const std::size_t close = q == std::string_view::npos ? q : declaration.find(declaration[q], q + 1);
                ok = close != std::string_view::npos &&
                     asciiCompatible(std::string(declaration.substr(q + 1, close - q - 1)));
            }
        } else if (!(h.size() > from && (h[from] == '<' || isBlank(h[from])))) {
            ok = false;  // no XML text in an encoding that the filter reads
        }
        mode_ = ok ? Mode::filtering : Mode::passing;
        filter();
    }

    void filter() {
        if (mode_ == Mode::passing) {
            ready_ = scanned_ = size_;
            return;
        }
        while (scanned_ < size_) scanned_ = step(data(), size_, scanned_);
        // Markup whose kind is not yet known, and a start tag, may still be rewritten.
        const bool open = state_ == State::lt || state_ == State::bang || state_ == State::startTag;
        ready_ = open ? markupStart_ : size_;
    }

    // Filters the bytes of p from i on in the current state; returns where it stopped.
    std::size_t step(const char* p, std::size_t n, std::size_t i) {
        switch (state_) {
        case State::text:
            // End tags and start tags, most of the markup, are gone through here without
            // leaving the loop; the rest goes by the states below.
            for (;;) {
                const std::size_t k = findLt(p, i, n);
                if (k == n) return n;
                markupStart_ = k;
                if (k + 1 < n && p[k + 1] == '/') {
                    i = k + 2;  // an end tag holds no '<': the next one is looked for from here
                    continue;
                }
                if (k + 1 < n && startsName(p[k + 1])) {
                    // No '<' stands in a tag: one that ends before the next '<' within kShortTag
                    // bytes holds too few attributes to split, and is gone past whole.
                    const std::size_t limit = std::min(n, k + 1 + kShortTag);
                    const std::size_t next = findLt(p, k + 2, limit);
                    if (next < limit) {
                        ++splits_.startTags;
                        i = next;
                        continue;
                    }
                    beginTag();
                    i = tag(p, n, k + 2);
                    // Open, moved by its rewriting, or to be rewritten in the filter's buffer.
                    if (state_ != State::text || rewritten_ || toBuffer_) {
                        rewritten_ = false;
                        return i;
                    }
                    continue;
                }
                state_ = State::lt;
                return k + 1;
            }
        case State::lt: {
            const char c = p[i];
            if (c == '!') {
                state_ = State::bang;
            } else if (c == '?') {
                state_ = State::pi;
                bodyStart_ = i + 1;
            } else if (c == '/') {
                state_ = State::endTag;
            } else if (startsName(c)) {
                beginTag();
            } else {
                state_ = State::text;
            }
            return i + 1;
        }
        case State::bang: {
            const std::string_view seen(p + markupStart_ + 2, i + 1 - markupStart_ - 2);
            if (seen == "--") {
                state_ = State::comment;
                bodyStart_ = i + 1;
            } else if (seen == "[CDATA[") {
                state_ = State::cdata;
                bodyStart_ = i + 1;
            } else if (seen == "DOCTYPE") {
                state_ = State::doctype;
                depth_ = 0;
                quote_ = 0;
            } else if (std::string_view("--").substr(0, seen.size()) != seen &&
                       std::string_view("[CDATA[").substr(0, seen.size()) != seen &&
                       std::string_view("DOCTYPE").substr(0, seen.size()) != seen) {
                state_ = State::text;  // not markup of content: the parser says what it is
            }
            return i + 1;
        }
        case State::comment: return until(p, n, i, "--", afterComment_);
        case State::cdata: return until(p, n, i, "]]", State::text);
        case State::pi: return until(p, n, i, "?", afterComment_);
        case State::endTag: {
            const void* gt = std::memchr(p + i, '>', n - i);
            if (!gt) return n;
            state_ = State::text;
            return static_cast<std::size_t>(static_cast<const char*>(gt) - p) + 1;
        }
        case State::startTag: {
            const std::size_t j = tag(p, n, i);
            rewritten_ = false;
            return j;
        }
        case State::doctype: {
            const char c = p[i];
            if (quote_) {
                if (c == quote_) quote_ = 0;
            } else if (c == '"' || c == '\'') {
                quote_ = c;
            } else if (c == '[') {
                ++depth_;
            } else if (c == ']') {
                if (depth_ > 0) --depth_;
            } else if (c == '>' && depth_ == 0) {
                state_ = State::text;
                afterComment_ = State::text;
            } else if (c == '<' && depth_ > 0) {
                state_ = State::dtdLt;
            }
            return i + 1;
        }
        case State::dtdLt: {
            const char c = p[i];
            afterComment_ = State::doctype;
            if (c == '?') {
                state_ = State::pi;
                bodyStart_ = i + 1;
            } else {
                state_ = c == '!' ? State::dtdBang : State::doctype;
            }
            return i + 1;
        }
        case State::dtdBang: {
            const char c = p[i];
            if (c != '-') {
                state_ = State::doctype;  // a declaration: its quotes are followed there
                if (c == '"' || c == '\'') quote_ = c;
            } else if (i >= 1 && p[i - 1] == '-') {
                state_ = State::comment;
                bodyStart_ = i + 1;
            }
            return i + 1;
        }
        }
        return n;
    }

    static bool startsName(char c) {
        return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == ':' ||
               static_cast<unsigned char>(c) >= 0x80;
    }

    // A start tag begins at markupStart_.
    void beginTag() {
        state_ = State::startTag;
        equals_ = 0;
        quote_ = 0;
        ordinal_ = ++splits_.startTags;
    }

    // Goes through a start tag from i to its end (or the chunk's): values skipped whole, the
    // equals signs outside them counted; a tag of too many attributes is split.
    std::size_t tag(const char* p, std::size_t n, std::size_t i) {
        std::size_t j = i;
        char quote = quote_;
        bool closed = false, broken = false;
        while (j < n) {
            if (quote) {
                while (j < n && p[j] != quote) ++j;
                if (j == n) break;
                ++j;
                quote = 0;
                continue;
            }
            while (j < n && !kInTag[static_cast<unsigned char>(p[j])]) ++j;
            if (j == n) break;
            const char c = p[j++];
            if (c == '"' || c == '\'') quote = c;
            else if (c == '=') ++equals_;
            else {
                closed = c == '>';
                broken = c == '<';  // not a tag after all: the parser says what it is
                break;
            }
        }
        quote_ = quote;
        if (closed || broken) state_ = State::text;
        if (closed && equals_ > kAttributesPerTag) {
            if (direct_) {  // the parser's buffer cannot grow: split where the filter's can
                toBuffer_ = true;
                return j;
            }
            return split(j);
        }
        return j;
    }

    // Goes past the '>' that follows closing at the end of a body (after bodyStart_), then
    // to next (and comments and instructions outside the DTD go back to text).
    std::size_t until(const char* p, std::size_t n, std::size_t i, const char* closing, State next) {
        const std::size_t k = std::strlen(closing);
        for (;;) {
            const void* gt = std::memchr(p + i, '>', n - i);
            if (!gt) return n;
            const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(gt) - p);
            i = at + 1;
            if (at >= bodyStart_ + k && std::memcmp(p + at - k, closing, k) == 0) {
                state_ = next;
                afterComment_ = State::text;
                return i;
            }
        }
    }

    // Rewrites the start tag [markupStart_, end) (more than kAttributesPerTag attributes) as
    // the tag with its namespace declarations, xml: attributes and first others, and
    // continuations;
    // returns where its rewriting ends.
    std::size_t split(std::size_t end) {
        const std::string tag(data() + markupStart_, end - markupStart_);
        std::size_t pos = 1;
        while (pos < tag.size() && !isBlank(tag[pos]) && tag[pos] != '/' && tag[pos] != '>') ++pos;
        const std::string name = tag.substr(1, pos - 1);
        struct Attribute {
            std::size_t from, to;  // its text with the blanks before it
            bool first;            // xmlns, xmlns:* or xml:* (xml:space rules the element's content)
        };
        std::vector<Attribute> attributes;
        std::size_t tail = std::string::npos;
        while (pos < tag.size()) {
            const std::size_t from = pos;
            while (pos < tag.size() && isBlank(tag[pos])) ++pos;
            if (pos < tag.size() && (tag[pos] == '/' || tag[pos] == '>')) {
                tail = from;
                break;
            }
            const std::size_t nameFrom = pos;
            if (nameFrom == from) return end;  // no blank before it: left for the parser
            while (pos < tag.size() && !isBlank(tag[pos]) && tag[pos] != '=') ++pos;
            const std::string attribute = tag.substr(nameFrom, pos - nameFrom);
            while (pos < tag.size() && isBlank(tag[pos])) ++pos;
            if (pos == nameFrom || pos >= tag.size() || tag[pos] != '=') return end;  // left for the parser
            ++pos;
            while (pos < tag.size() && isBlank(tag[pos])) ++pos;
            if (pos >= tag.size() || (tag[pos] != '"' && tag[pos] != '\'')) return end;
            const std::size_t close = tag.find(tag[pos], pos + 1);
            if (close == std::string::npos) return end;
            pos = close + 1;
            attributes.push_back(
                {from, pos,
                 attribute == "xmlns" || attribute.rfind("xmlns:", 0) == 0 || attribute.rfind("xml:", 0) == 0});
        }
        if (tail == std::string::npos || attributes.size() <= kAttributesPerTag) return end;
        const std::string ending = tag.substr(tail);  // blanks, then "/>" or ">"
        const bool empty = ending.size() >= 2 && ending[ending.size() - 2] == '/';
        const std::string blanks = ending.substr(0, ending.size() - (empty ? 2 : 1));

        std::string out = "<" + name;
        std::size_t kept = 0;
        std::vector<const Attribute*> rest;
        for (const Attribute& a : attributes)
            if (a.first) out.append(tag, a.from, a.to - a.from);
        for (const Attribute& a : attributes) {
            if (a.first) continue;
            if (kept < kAttributesPerTag) {
                out.append(tag, a.from, a.to - a.from);
                ++kept;
            } else {
                rest.push_back(&a);
            }
        }
        if (rest.empty()) return end;
        out += ">";
        std::size_t continuations = 0;
        for (std::size_t at = 0; at < rest.size(); at += kAttributesPerTag) {
            out += "<" + name;
            for (std::size_t j = at; j < std::min(rest.size(), at + kAttributesPerTag); ++j)
                out.append(tag, rest[j]->from, rest[j]->to - rest[j]->from);
            if (at + kAttributesPerTag >= rest.size()) out += blanks;  // its line ends stay in the tag
            out += "/>";
            ++continuations;
        }
        if (empty) out += "</" + name + ">";
        // In place of the tag, before the bytes after it that are still to be filtered.
        const std::size_t after = size_ - end;
        reserve(markupStart_ + out.size() + after);
        std::memmove(data() + markupStart_ + out.size(), data() + end, after);
        std::memcpy(data() + markupStart_, out.data(), out.size());
        size_ = markupStart_ + out.size() + after;
        splits_.pending.push_back({ordinal_, continuations, name});
        rewritten_ = true;
        return markupStart_ + out.size();
    }

    xmlInputReadCallback read_;
    xmlInputCloseCallback close_;
    void* context_;
    TagSplits& splits_;
    Mode mode_;
    State state_ = State::text;
    State afterComment_ = State::text;  // where a comment or an instruction returns to
    std::unique_ptr<char[]> bytes_;
    std::size_t capacity_ = 0, size_ = 0;
    std::size_t at_ = 0, ready_ = 0, scanned_ = 0;
    std::size_t markupStart_ = 0, bodyStart_ = 0;
    std::size_t equals_ = 0;
    std::uint64_t ordinal_ = 0;
    char quote_ = 0;
    int depth_ = 0;
    bool ended_ = false, failed_ = false;
    bool rewritten_ = false;  // the buffer changed under the step that split a tag
    bool direct_ = false;     // filtering the parser's buffer (readDirect)
    bool toBuffer_ = false;   // a tag there is to be split: readDirect moves it to the filter's buffer
    static constexpr std::size_t kHistory = 8;
};

}  // namespace

void splitLongStartTags(xmlParserInputPtr input, TagSplits& splits, bool utf8) {
    xmlParserInputBufferPtr buffer = input ? input->buf : nullptr;
    // Only under a reader that nothing has read from yet.
    if (!buffer || !buffer->readcallback || (buffer->buffer && xmlBufUse(buffer->buffer) > 0) ||
        (buffer->raw && xmlBufUse(buffer->raw) > 0))
        return;
    auto* splitter = new TagSplitter(buffer, splits, utf8);
    buffer->readcallback = TagSplitter::read;
    buffer->closecallback = TagSplitter::close;
    buffer->context = splitter;
}

}  // namespace xmlservice::detail
