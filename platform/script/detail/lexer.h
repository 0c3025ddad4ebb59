#pragma once
// The lexer: source text to tokens, with line and column of each.

#include <string>
#include <string_view>
#include <vector>

#include "platform/script/value.h"

namespace script::detail {

enum class Tok : std::uint8_t {
    Ident, Number, String, DateLit, Newline, Colon, Comma, Dot, LParen, RParen,
    Plus, Minus, Star, Slash, Backslash, Caret, Amp, Eq, Ne, Lt, Gt, Le, Ge, End
};

// Keywords; Ident tokens carry one (or None). Some are reserved, others only mean
// something where the grammar expects them (Error, Explicit, Step, Preserve, ...).
enum class Kw : std::uint8_t {
    None, And, ByRef, ByVal, Call, Case, Class, Const, Dim, Do, Each, Else, ElseIf, Empty, End,
    Eqv, Erase, Error, Exit, Explicit, False, For, Function, Get, GoTo, If, Imp, In, Is, Let,
    Loop, Me, Mod, New, Next, Not, Nothing, Null, On, Option, Or, Preserve, Private, Property,
    Public, ReDim, Resume, Select, Set, Step, Stop, Sub, Then, To, True, Until, Wend, While,
    With, Xor
};

struct Token {
    Tok kind = Tok::End;
    Kw kw = Kw::None;
    std::string text;  // identifiers: lower case; strings: the value
    std::string spelling;  // identifiers: as written
    Value number;      // numbers and dates
    int line = 0;
    int column = 0;
    bool spaceBefore = false;  // whitespace stood just before this token
};

// Reserved keywords cannot name variables or procedures.
bool isReserved(Kw kw);

// Splits text into tokens ending with Tok::End; raises ScriptError (compile) on bad input.
std::vector<Token> lex(std::string_view text);

}  // namespace script::detail
