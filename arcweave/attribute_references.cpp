#include "arcweave/attribute_references.h"

#include <cstdio>
#include <cstring>

namespace arcweave::detail {
namespace {

// Bytes of the character a lead byte starts, as the writer counts them; 1 for a byte that
// starts none.
std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0xC0) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    if (lead < 0xF8) return 4;
    return 1;
}

bool isXmlChar(unsigned long c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

}  // namespace

void AttributeReferences::escapeCharacter(const unsigned char* bytes, std::size_t length) {
    static constexpr unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    unsigned long value = bytes[0] & kLeadMask[length];
    for (std::size_t i = 1; i < length; ++i) value = (value << 6) | (bytes[i] & 0x3F);
    char reference[16];
    // A byte that starts no character, or a sequence that is none, is written byte by byte.
    if (length == 1 || !isXmlChar(value)) {
        for (std::size_t i = 0; i < length; ++i) {
            const int n = std::snprintf(reference, sizeof reference, "&#x%X;", bytes[i]);
            sink_(std::string_view(reference, static_cast<std::size_t>(n)));
        }
        return;
    }
    const int n = std::snprintf(reference, sizeof reference, "&#x%lX;", value);
    sink_(std::string_view(reference, static_cast<std::size_t>(n)));
}

void AttributeReferences::write(std::string_view piece) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(piece.data());
    const std::size_t size = piece.size();
    std::size_t i = 0, passed = 0;  // bytes [passed, i) go on as they are
    auto flush = [&] {
        if (i > passed) sink_(piece.substr(passed, i - passed));
    };
    // The rest of a character the last piece began.
    while (pendingLength_ > 0 && i < size) {
        pending_[pendingLength_++] = bytes[i++];
        if (pendingLength_ == pendingNeeded_) {
            escapeCharacter(pending_, pendingLength_);
            pendingLength_ = 0;
        }
    }
    passed = i;
    while (i < size) {
        const unsigned char c = bytes[i];
        switch (state_) {
        case State::text: {
            const void* lt = std::memchr(bytes + i, '<', size - i);
            if (!lt) {
                i = size;
                continue;
            }
            i = static_cast<std::size_t>(static_cast<const unsigned char*>(lt) - bytes) + 1;
            state_ = State::markup;
            continue;
        }
        case State::markup:
            state_ = c == '!' ? State::bang : c == '?' ? State::instruction : c == '/' ? State::endTag : State::tag;
            ends_ = 0;
            name_.clear();
            break;
        case State::bang:
            state_ = c == '[' ? State::cdata : State::comment;
            break;
        case State::comment:  // ends at "-->"
            ends_ = c == '-' ? ends_ + 1 : (c == '>' && ends_ >= 2) ? 3 : 0;
            if (ends_ == 3) state_ = State::text;
            break;
        case State::cdata:  // ends at "]]>"
            ends_ = c == ']' ? ends_ + 1 : (c == '>' && ends_ >= 2) ? 3 : 0;
            if (ends_ == 3) state_ = State::text;
            break;
        case State::instruction:  // ends at "?>"
            ends_ = c == '?' ? 1 : (c == '>' && ends_ == 1) ? 2 : 0;
            if (ends_ == 2) state_ = State::text;
            break;
        case State::endTag:
            if (c == '>') state_ = State::text;
            break;
        case State::tag:
            if (c == '>') {
                state_ = State::text;
            } else if (c == ' ') {
                name_.clear();
            } else if (c == '=') {
                declaration_ = name_ == "xmlns" || name_ == "xmlns:";
                state_ = State::afterEquals;
            } else if (name_.size() < 6) {
                name_ += static_cast<char>(c);
            }
            break;
        case State::afterEquals:
            quote_ = static_cast<char>(c);
            state_ = State::value;
            break;
        case State::value:
            if (c == static_cast<unsigned char>(quote_)) {
                state_ = State::tag;
                name_.clear();
            } else if (c >= 0x80 && !declaration_) {
                flush();
                const std::size_t length = sequenceLength(c);
                if (i + length > size) {
                    pendingNeeded_ = length;
                    pendingLength_ = size - i;
                    std::memcpy(pending_, bytes + i, pendingLength_);
                    passed = i = size;
                    return;
                }
                escapeCharacter(bytes + i, length);
                i += length;
                passed = i;
                continue;
            }
            break;
        }
        ++i;
    }
    flush();
}

}  // namespace arcweave::detail
