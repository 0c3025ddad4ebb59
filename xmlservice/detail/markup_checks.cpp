// Checks on the raw text of a document, for the rules the parser underneath leaves out.

#include "xmlservice/detail/markup_checks.h"

#include <libxml/entities.h>

#include <cstring>

namespace xmlservice::detail {

namespace {

// Scans raw markup by hand for details a parsed tree no longer shows: how a start tag was written,
// where character references stood, and which byte order mark came first. For start tags,
// startTagEndingAt cuts the tag out of the buffer, forEachWrittenAttribute walks it, and a value
// found there can go through cdataNormalised and then tokenNormalisationChanges. Tags and written
// values are views into the caller's buffer, so they must be used before that buffer changes or
// moves. No function keeps state between calls.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Entity replacement texts nest at most this deep in one attribute value, and the value is
// made no longer than this (loops and expansion are the parser's and the load's to refuse;
// this only bounds the walk, which goes through each reference again).
constexpr int kMaxEntityDepth = 16;
constexpr std::size_t kMaxNormalisedBytes = std::size_t{1} << 20;

// Encodes one code point as one to four UTF-8 bytes: the lead byte carries the top bits, and each
// following byte carries six more. For 0xE9, the two-byte branch gives 0xC0 | 3 = 0xC3 and 0x80 |
// 0x29 = 0xA9. The caller must keep c at or below 0x10FFFF.
void appendUtf8(std::string& out, unsigned long c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void normaliseInto(std::string& out, std::string_view text, xmlDocPtr doc, int depth) {
    for (std::size_t i = 0; i < text.size() && out.size() < kMaxNormalisedBytes; ++i) {
        char c = text[i];
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += ' ';
            continue;
        }
        if (c == '\t' || c == '\n') {
            out += ' ';
            continue;
        }
        if (c != '&') {
            out += c;
            continue;
        }
        std::size_t end = text.find(';', i);
        if (end == std::string_view::npos) {
            out += text.substr(i);
            return;
        }
        std::string_view ref = text.substr(i + 1, end - i - 1);
        if (!ref.empty() && ref[0] == '#') {
            bool hex = ref.size() > 1 && ref[1] == 'x';
            std::string digits(ref.substr(hex ? 2 : 1));
            char* stop = nullptr;
            unsigned long value = digits.empty() ? 0 : std::strtoul(digits.c_str(), &stop, hex ? 16 : 10);
            if (digits.empty() || *stop != 0 || value > 0x10FFFF) out += text.substr(i, end - i + 1);
            else appendUtf8(out, value);
        } else if (ref == "lt") {
            out += '<';
        } else if (ref == "gt") {
            out += '>';
        } else if (ref == "amp") {
            out += '&';
        } else if (ref == "apos") {
            out += '\'';
        } else if (ref == "quot") {
            out += '"';
        } else {
            std::string name(ref);
            xmlEntityPtr entity = doc ? xmlGetDocEntity(doc, reinterpret_cast<const xmlChar*>(name.c_str())) : nullptr;
            if (entity && entity->content && depth < kMaxEntityDepth)
                normaliseInto(out, reinterpret_cast<const char*>(entity->content), doc, depth + 1);
            else out += text.substr(i, end - i + 1);
        }
        i = end;
    }
}

struct WrittenAttribute {
    std::string_view name;
    std::string_view value;
};

// Calls visit for each attribute of a start tag as written, until it returns true.
template <typename Visit>
bool forEachWrittenAttribute(std::string_view tag, Visit visit) {
    // Starts after the "<" and skips the element name.
    std::size_t i = 1;
    while (i < tag.size() && !isSpace(tag[i]) && tag[i] != '/' && tag[i] != '>') ++i;
    while (i < tag.size()) {
        while (i < tag.size() && isSpace(tag[i])) ++i;
        if (i >= tag.size() || tag[i] == '/' || tag[i] == '>') return false;
        std::size_t nameStart = i;
        while (i < tag.size() && !isSpace(tag[i]) && tag[i] != '=') ++i;
        std::string_view name = tag.substr(nameStart, i - nameStart);
        while (i < tag.size() && isSpace(tag[i])) ++i;
        // A name without "=" or a value without quotes ends the walk, so attributes after
        // malformed text are not visited.
        if (i >= tag.size() || tag[i] != '=') return false;
        ++i;
        while (i < tag.size() && isSpace(tag[i])) ++i;
        if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) return false;
        char quote = tag[i++];
        std::size_t close = tag.find(quote, i);
        if (close == std::string_view::npos) return false;
        if (visit(WrittenAttribute{name, tag.substr(i, close - i)})) return true;
        // Resuming after the closing quote keeps a "/", ">" or "=" inside a value from being taken
        // for markup.
        i = close + 1;
    }
    return false;
}

}  // namespace

std::string_view startTagEndingAt(const xmlChar* base, const xmlChar* cur) {
    if (!base || !cur || cur <= base) return {};
    // No "<" stands inside a start tag: its attribute values cannot hold one.
    const void* open = memrchr(base, '<', static_cast<std::size_t>(cur - base));
    if (!open) return {};
    const char* start = static_cast<const char*>(open);
    return {start, static_cast<std::size_t>(reinterpret_cast<const char*>(cur) - start)};
}

// An absent attribute gives nullopt, an empty one gives an empty view. The name is compared as
// written, prefix included, and the first match wins.
std::optional<std::string_view> writtenAttributeValue(std::string_view tag, std::string_view qname) {
    std::optional<std::string_view> found;
    forEachWrittenAttribute(tag, [&](const WrittenAttribute& a) {
        if (a.name != qname) return false;
        found = a.value;
        return true;
    });
    return found;
}

bool writesAttribute(std::string_view tag, std::string_view qname) {
    return forEachWrittenAttribute(tag, [&](const WrittenAttribute& a) { return a.name == qname; });
}

std::string cdataNormalised(std::string_view written, xmlDocPtr doc) {
    std::string out;
    out.reserve(written.size());
    normaliseInto(out, written, doc, 0);
    return out;
}

// Looks at spaces only, so it expects a value that cdataNormalised has already treated; a raw tab
// or line feed would go unnoticed.
bool tokenNormalisationChanges(std::string_view value) {
    if (value.empty()) return false;
    return value.front() == ' ' || value.back() == ' ' || value.find("  ") != std::string_view::npos;
}

bool endsWithCharacterReference(const xmlChar* base, const xmlChar* cur) {
    // The shortest reference, "&#1;", takes four bytes.
    if (!base || !cur || cur - base < 4 || cur[-1] != ';') return false;
    const xmlChar* p = cur - 2;
    // Walks backwards from the ";". In "&#xE9;" p passes 9 and E, stops on x, steps to "#" and
    // finds "&" before it. The *p test in the loop is needed because strchr also matches the
    // terminating NUL.
    const xmlChar* lastDigit = p;
    while (p > base && *p && std::strchr("0123456789abcdefABCDEF", *p)) --p;
    if (p == lastDigit) return false;  // no digit
    if (*p == 'x' && p > base) --p;
    return *p == '#' && p > base && p[-1] == '&';
}

bool holdsCharacterReference(const xmlChar* replacement) {
    if (!replacement) return false;
    const std::string_view text(reinterpret_cast<const char*>(replacement));
    int depth = 0;  // of the elements the text opens
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size() && text[i + 1] == '#' && depth == 0) return true;
        if (text[i] != '<') continue;
        std::string_view rest = text.substr(i);
        std::string_view close = rest.rfind("<!--", 0) == 0        ? "-->"
                                 : rest.rfind("<![CDATA[", 0) == 0 ? "]]>"
                                 : rest.rfind("<?", 0) == 0        ? "?>"
                                                                   : ">";
        std::size_t end = text.find(close, i + 1);
        if (end == std::string_view::npos) return false;
        if (close == ">") {
            if (rest.size() > 1 && rest[1] == '/') --depth;
            else if (text[end - 1] != '/') ++depth;
        }
        i = end + close.size() - 1;
    }
    return false;
}

bool allBlank(const xmlChar* text, int len) {
    for (int i = 0; i < len; ++i)
        if (!isSpace(static_cast<char>(text[i]))) return false;
    // An empty run does not count as blank.
    return len > 0;
}

std::string byteOrderMarkConflict(std::string_view head, const xmlChar* declared) {
    if (!declared || !*declared) return "";
    auto byte = [&](std::size_t i) { return i < head.size() ? static_cast<unsigned char>(head[i]) : 0x100u; };
    const bool utf8 = byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF;
    // FF FE 00 00 is the mark of UCS-4, not of UTF-16.
    const bool utf16 = (byte(0) == 0xFE && byte(1) == 0xFF) ||
                       (byte(0) == 0xFF && byte(1) == 0xFE && !(byte(2) == 0 && byte(3) == 0));
    if (!utf8 && !utf16) return "";
    const char* mark = utf8 ? "UTF-8" : "UTF-16";
    std::string name;  // upper case, without '-' and '_'
    for (const xmlChar* p = declared; *p; ++p)
        if (*p != '-' && *p != '_') name += static_cast<char>(*p >= 'a' && *p <= 'z' ? *p - 'a' + 'A' : *p);
    bool agrees = utf8 ? name == "UTF8" : name.rfind("UTF16", 0) == 0 || name == "UCS2" || name == "ISO10646UCS2";
    if (agrees) return "";
    return std::string("The document starts with the byte order mark of ") + mark +
           ", which contradicts the encoding its XML declaration names (" + reinterpret_cast<const char*>(declared) +
           ").";
}

}  // namespace xmlservice::detail
