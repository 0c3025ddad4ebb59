#include "docforge/markup.h"

namespace docforge {

std::string elementName(std::string_view styleName) {
    std::string name(styleName);
    for (char& c : name)
        if (c == ' ') c = '-';
    return name;
}

bool isListStyle(std::string_view element) {
    return element.find("Bullet") != std::string_view::npos || element.find("List") != std::string_view::npos;
}

bool isExcludedStyle(std::string_view styleName) {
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
        "White",  "Black",  "Blue",  "Turquoise", "32CD32", "BC8F8F", "Red",    "Yellow", "White",
        "6B238E", "Teal",   "Green", "Violet",    "8E236B", "B87333", "C0C0C0", "A8A8A8",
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

}  // namespace docforge
