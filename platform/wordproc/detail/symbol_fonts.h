#pragma once
// The characters of the symbol fonts (Symbol, Wingdings, Webdings) as Unicode characters.

#include <string_view>

namespace wordproc::detail {

// True for a font whose characters are not the Unicode characters of their codes.
bool isSymbolFont(std::string_view font);
// The Unicode character that a code of a symbol font shows: the code as the font's own
// (0x20 to 0xFF) or in the private-use range the package writes it in (U+F020 to U+F0FF).
// A code the font has no Unicode equivalent for, or a font that is no symbol font, gives c.
char32_t symbolFontChar(std::string_view font, char32_t c);

}  // namespace wordproc::detail
