/*
 * Converts class identities between text and 16 bytes, with the hex digit pairs stored in the
 * order they are written.
 */
#include "platform/component/classid.h"

#include "platform/component/error.h"

namespace component {
namespace {
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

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
        // Reading i + 1 stays in range: between the dashes stand groups of 8, 4, 4, 4 and 12
        // characters, all even, so a pair never straddles a dash or the end. The 32 digits fill
        // exactly 16 bytes.
        int hi = hexValue(text[i]), lo = hexValue(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        id.bytes_[byte++] = static_cast<std::uint8_t>(hi * 16 + lo);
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
