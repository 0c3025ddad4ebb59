#include "docforge/markup.h"

#include <stdexcept>

namespace docforge {

namespace {

// Reads the UTF-8 character at text[i], moving i past it; an invalid byte reads as 0xFFFD.
char32_t nextChar(std::string_view text, std::size_t& i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The lead byte's top bits give the length: 0xE2 >> 4 is 14, so three bytes; a stray
    // continuation byte such as 0x80 gives 0. The caller must keep i below text.size().
    const int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // A bad or cut-off sequence uses up one byte, so a call moves i forward whatever the input and
    // the callers' loops end.
    if (len == 0 || i + len > text.size()) {
        ++i;
        return 0xFFFD;
    }
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k < len; ++k) {
        const auto cc = static_cast<unsigned char>(text[i + k]);
        if ((cc & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (cc & 0x3F);
    }
    i += len;
    return cp;
}

// The characters that may start an XML name, and those that may follow; the colon is left
// out, since a name with a prefix nobody declares trips namespace-aware readers.
bool isNameStart(char32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 0xC0 && c <= 0xD6) ||
           (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
           (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
           (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}
bool isNameChar(char32_t c) {
    return isNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

}  // namespace

std::string elementName(std::string_view styleName) {
    std::string name(styleName);
    // Replacing bytes is enough, as no byte of a longer UTF-8 character equals a space. Done
    // before xmlName, which would make it "_": "Heading 1" gives "Heading-1".
    for (char& c : name)
        if (c == ' ') c = '-';
    return xmlName(name);
}

std::string xmlName(std::string_view name) {
    if (name.empty()) return "_";  // every character below gives at least one of the name
    std::string out;
    out.reserve(name.size() + 1);
    bool first = true;
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t at = i;
        const char32_t c = nextChar(name, i);
        const bool valid = c != 0xFFFD || name.substr(at, i - at) == "\xEF\xBF\xBD";
        if (first && valid && !isNameStart(c) && isNameChar(c)) out += '_';
        if (valid && isNameChar(c)) out.append(name.substr(at, i - at));
        else out += '_';
        first = false;
    }
    return out;
}

std::string escapeQuotedValue(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

bool isListStyle(std::string_view element) {
    return element.find("Bullet") != std::string_view::npos || element.find("List") != std::string_view::npos;
}

bool isExcludedStyle(std::string_view styleName) {
    // Compares whole names, with their spaces, so pass the style's name and not its elementName
    // form.
    return styleName == "Normal,Normal.dot" || styleName == "Normal" || styleName == "Default Paragraph Font";
}

std::string escapeMetaText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

void fillColorNames(std::map<std::int32_t, std::string>& names) {
    static const char* const kNames[] = {
        "White",  "Black", "Blue",  "Turquoise", "32CD32", "BC8F8F", "Red",    "Yellow", "White",
        "6B238E", "Teal",  "Green", "Violet",    "8E236B", "B87333", "C0C0C0", "A8A8A8",
    };
    for (std::int32_t i = 0; i < 17; ++i) names[i] = kNames[i];
}

std::string colorName(const std::map<std::int32_t, std::string>& names, std::int32_t index) {
    auto it = names.find(index);
    return it == names.end() ? std::string() : it->second;
}

std::string toLfLineEnds(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string renderingText(std::string_view story) {
    std::string out;
    out.reserve(story.size());
    for (std::size_t i = 0; i < story.size(); ++i) {
        if (story[i] == '\r') {
            out += '\n';
            if (i + 1 < story.size() && (story[i + 1] == '\n' || story[i + 1] == '\a')) ++i;
        } else {
            out += story[i];
        }
    }
    return out;
}

}  // namespace docforge

namespace docforge {

namespace {

constexpr const char* kPageBreakElement = "<PAGEBREAK/>";
constexpr const char* kLineBreakElement = "<LINEBREAK/>";
constexpr const char* kColumnBreakElement = "<COLUMNBREAK/>";

// What a control character of the story becomes; nullptr keeps it (tab, LF, CR).
const char* controlReplacement(char32_t c) {
    switch (c) {
    case '\t':
    case '\n':
    case '\r': return nullptr;
    case '\f': return kPageBreakElement;  // page and section breaks
    case '\v': return kLineBreakElement;
    case 0x0E: return kColumnBreakElement;
    case 0x1E: return "\u2011";  // the non-breaking hyphen
    // Empty text deletes the character, unlike nullptr; below 0x20, the range this is called for,
    // XML 1.0 allows just tab, LF and CR.
    default: return "";
    }
}

// An element open at some point of the story: its name, and its start tag as typed, so that
// one closed at an outer element's end opens again with its attributes.
struct OpenElement {
    std::string name;
    std::string startTag;
};

class Nesting {
public:
    explicit Nesting(long maxAdded) : budget_(maxAdded) {}
    std::vector<MarkupEdit> edits;

    void openTag(long at, std::string name, std::string_view startTag) {
        emitPending(at);
        stack_.push_back({std::move(name), std::string(startTag)});
    }

    void closeTag(long start, long end, const std::string& name) {
        for (std::size_t k = pending_.size(); k-- > 0;) {
            if (pending_[k].name != name) continue;
            // Reopened but nothing came inside it yet: it is simply not reopened.
            pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(k));
            replace(start, end, "");
            return;
        }
        std::size_t k = stack_.size();
        while (k > 0 && stack_[k - 1].name != name) --k;
        if (k == 0) {
            replace(start, end, "");  // nothing of that name is open
            return;
        }
        if (k == stack_.size()) {
            stack_.pop_back();
        } else {
            // The element ends inside others opened after it: close them first, reopen later.
            std::string text;
            for (std::size_t i = stack_.size(); i-- > k;) text += "</" + stack_[i].name + ">";
            text += "</" + name + ">";
            replace(start, end, text);
            pending_.insert(pending_.begin(), stack_.begin() + static_cast<std::ptrdiff_t>(k), stack_.end());
            stack_.resize(k - 1);
        }
        if (stack_.empty()) pending_.clear();  // the root is closed: nothing may follow it
    }

    // Call before recording an edit for anything that shows, so the reopened tags come ahead of
    // it.
    void content(long at) { emitPending(at); }

    void finish(long at) {
        std::string text;
        for (std::size_t i = stack_.size(); i-- > 0;) text += "</" + stack_[i].name + ">";
        if (!text.empty()) insert(at, text);
    }

    void replace(long start, long end, std::string text) {
        // Characters added (the text is UTF-8 of markup and breaks, counted by bytes: at
        // least its characters).
        added_ += static_cast<long>(text.size()) - (end - start);
        if (budget_ >= 0 && added_ > budget_)
            throw std::length_error("the rendering would be more than " + std::to_string(budget_) +
                                    " characters longer than the text");
        if (!edits.empty() && edits.back().end == start && start == end) {
            edits.back().text += text;
            return;
        }
        edits.push_back({start, end, std::move(text)});
    }
    void insert(long at, const std::string& text) { replace(at, at, text); }

private:
    void emitPending(long at) {
        if (pending_.empty()) return;
        std::string text;
        for (const OpenElement& element : pending_) text += element.startTag;
        insert(at, text);
        stack_.insert(stack_.end(), pending_.begin(), pending_.end());
        pending_.clear();
    }

    std::vector<OpenElement> stack_;
    std::vector<OpenElement> pending_;  // closed at an outer element's end, not yet reopened
    long budget_;
    long added_ = 0;
};

long countChars(std::string_view text) {
    long n = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace

std::vector<MarkupEdit> wellFormedEdits(std::string_view story, long maxAdded) {
    Nesting nest(maxAdded);
    long pos = 0;
    std::size_t i = 0;
    long lastMark = -1;
    while (i < story.size()) {
        const char c = story[i];
        if (c == '<') {
            // A tag runs to its ">", quotes held; one that never ends is text.
            std::size_t j = i + 1;
            char quote = 0;
            bool ended = false;
            if (j < story.size() && story[j] == '?') {
                const std::size_t close = story.find("?>", j);
                if (close != std::string_view::npos) {
                    j = close + 1;
                    ended = true;
                }
            } else {
                for (; j < story.size(); ++j) {
                    const char t = story[j];
                    if (quote) {
                        if (t == quote) quote = 0;
                    } else if (t == '"' || t == '\'') {
                        quote = t;
                    } else if (t == '>') {
                        ended = true;
                        break;
                    } else if (t == '<' || t == '\r' || t == '\n') {
                        break;
                    }
                }
            }
            if (!ended) {
                nest.content(pos);
                nest.replace(pos, pos + 1, "&lt;");
                ++i;
                ++pos;
                continue;
            }
            const std::string_view tag = story.substr(i, j + 1 - i);
            const long end = pos + countChars(tag);
            if (tag[1] != '?' && tag[1] != '!') {
                const bool closing = tag[1] == '/';
                std::size_t k = closing ? 2 : 1, nameEnd = k;
                while (nameEnd < tag.size() && tag[nameEnd] != ' ' && tag[nameEnd] != '\t' && tag[nameEnd] != '/' &&
                       tag[nameEnd] != '>')
                    ++nameEnd;
                std::string name(tag.substr(k, nameEnd - k));
                if (name.empty()) {  // "<" with no name after it is text
                    nest.content(pos);
                    nest.replace(pos, pos + 1, "&lt;");
                    ++i;
                    ++pos;
                    continue;
                }
                std::size_t last = tag.size() - 2;
                while (last > 0 && (tag[last] == ' ' || tag[last] == '\t')) --last;
                const bool empty = !closing && tag[last] == '/';
                if (closing) nest.closeTag(pos, end, name);
                else if (!empty) nest.openTag(pos, std::move(name), tag);
            }
            pos = end;
            i = j + 1;
            continue;
        }
        if (c == '\r' && i + 1 < story.size() && story[i + 1] == '\a') {
            // The end of a table cell: one character of the story.
            nest.content(pos);
            i += 2;
            ++pos;
            continue;
        }
        const char32_t ch = nextChar(story, i);
        if (ch == '\r') lastMark = pos;
        if (ch < 0x20) {
            if (const char* replacement = controlReplacement(ch)) {
                if (*replacement) nest.content(pos);
                nest.replace(pos, pos + 1, replacement);
            }
        } else if (ch == 0xFFFE || ch == 0xFFFF) {
            nest.replace(pos, pos + 1, "");
        } else if (ch != ' ') {
            nest.content(pos);
        }
        ++pos;
    }
    // Whatever is still open closes before the story's final mark.
    nest.finish(lastMark == pos - 1 && lastMark >= 0 ? lastMark : pos);
    return nest.edits;
}

}  // namespace docforge
