#pragma once
// 128-bit class, interface and type-library identities.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace component {

// An identity printed as {386BA98A-C8D3-11D2-89BF-444553540000}.
class ClassId {
public:
    constexpr ClassId() = default;
    // Parses the braced form (braces optional, hex digits in either case); nullopt when malformed.
    static std::optional<ClassId> parse(std::string_view text);
    // Parses or throws component::Error naming the bad text.
    static ClassId fromString(std::string_view text);
    // The braced upper-case form.
    std::string toString() const;
    bool isNull() const;

    friend bool operator==(const ClassId&, const ClassId&) = default;
    friend auto operator<=>(const ClassId&, const ClassId&) = default;
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

private:
    std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace component

template <>
struct std::hash<component::ClassId> {
    std::size_t operator()(const component::ClassId& id) const noexcept {
        std::size_t h = 1469598103934665603ull;
        for (auto b : id.bytes()) h = (h ^ b) * 1099511628211ull;
        return h;
    }
};
