#include "platform/component/classid.h"

#include <charconv>

#include "platform/component/error.h"

namespace component {

std::optional<ClassId> ClassId::parse(std::string_view text) {
    if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
    if (text.size() != 36) return std::nullopt;
    ClassId id;
    std::size_t byte = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        // Two hex digits a byte; from_chars takes no sign, space or "0x" into an unsigned value.
        const char* first = text.data() + i;
        const auto [end, error] = std::from_chars(first, first + 2, id.bytes_[byte++], 16);
        if (error != std::errc() || end != first + 2) return std::nullopt;
        i += 2;
    }
    return id;
}

ClassId ClassId::fromString(std::string_view text) {
    if (auto id = parse(text)) return *id;
    throw Error(5, "Invalid class identity: " + std::string(text), "component");
}

std::string ClassId::toString() const {
    static const char* digits = "0123456789ABCDEF";
    std::string out = "{";
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        // The groups hold 4, 2, 2, 2 and 6 bytes, so a dash precedes bytes 4, 6, 8 and 10.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += digits[bytes_[i] >> 4];
        out += digits[bytes_[i] & 15];
    }
    return out + "}";
}

bool ClassId::isNull() const {
    for (auto b : bytes_)
        if (b) return false;
    return true;
}

}  // namespace component
