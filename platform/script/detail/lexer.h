#pragma once
// The lexer: source text to tokens, with line and column of each.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/script/value.h"

namespace script::detail {

enum class Tok : std::uint8_t {
    Ident,
    Number,
    String,
    DateLit,
    Newline,
    Colon,
    Comma,
    Dot,
    LParen,
    RParen,
    Plus,
    Minus,
    Star,
    Slash,
    Backslash,
    Caret,
    Amp,
    Eq,
    Ne,
    Lt,
    Gt,
    Le,
    Ge,
    End
};

// Keywords; Ident tokens carry one (or None). Some are reserved, others only mean
// something where the grammar expects them (Error, Explicit, Step, Preserve, ...).
enum class Kw : std::uint8_t {
    None,
    And,
    ByRef,
    ByVal,
    Call,
    Case,
    Class,
    Const,
    Dim,
    Do,
    Each,
    Else,
    ElseIf,
    Empty,
    End,
    Eqv,
    Erase,
    Error,
    Exit,
    Explicit,
    False,
    For,
    Function,
    Get,
    GoTo,
    If,
    Imp,
    In,
    Is,
    Let,
    Loop,
    Me,
    Mod,
    New,
    Next,
    Not,
    Nothing,
    Null,
    On,
    Option,
    Or,
    Preserve,
    Private,
    Property,
    Public,
    ReDim,
    Resume,
    Select,
    Set,
    Step,
    Stop,
    Sub,
    Then,
    To,
    True,
    Until,
    Wend,
    While,
    With,
    Xor
};

// 24 bytes, since a large script has millions: texts and numbers stand in the Tokens' tables.
struct Token {
    Tok kind = Tok::End;
    Kw kw = Kw::None;
    bool spaceBefore = false;  // whitespace stood just before this token
    int line = 0;
    int column = 0;
    std::uint32_t pos = 0;    // identifiers: where the name stands in the source
    std::uint32_t len = 0;    // and its length
    std::uint32_t value = 0;  // identifiers: the name's index; strings: the text's; numbers and dates: the value's
};

// The tokens of one text and what they refer to. The text must outlive them.
struct Tokens {
    std::deque<Token> list;  // ends with Tok::End; a deque, which grows without copying
    std::string_view source;
    std::deque<std::string> names;     // identifiers in lower case, each once (they stay put)
    std::vector<std::string> strings;  // the values of string literals
    std::vector<Value> numbers;        // numbers and dates

    // Identifiers: the lower-case name; strings: the value.
    const std::string& text(const Token& t) const { return t.kind == Tok::Ident ? names[t.value] : strings[t.value]; }
    // Identifiers: the name as written.
    std::string spelling(const Token& t) const { return std::string(source.substr(t.pos, t.len)); }
    const Value& number(const Token& t) const { return numbers[t.value]; }
};

// Reserved keywords cannot name variables or procedures.
bool isReserved(Kw kw);

// Splits text into tokens ending with Tok::End; raises ScriptError (compile) on bad input.
Tokens lex(std::string_view text);

}  // namespace script::detail
