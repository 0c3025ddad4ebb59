// The lexer: one member function per kind of token, as the first character tells it.

#include "platform/script/detail/lexer.h"

#include <charconv>
#include <cmath>
#include <unordered_map>

#include "platform/script/detail/compile_error.h"
#include "platform/script/detail/convert.h"
#include "platform/script/engine.h"

namespace script::detail {

namespace {

const std::unordered_map<std::string_view, Kw>& keywords() {
    static const std::unordered_map<std::string_view, Kw> table = {
        {"and", Kw::And},
        {"byref", Kw::ByRef},
        {"byval", Kw::ByVal},
        {"call", Kw::Call},
        {"case", Kw::Case},
        {"class", Kw::Class},
        {"const", Kw::Const},
        {"dim", Kw::Dim},
        {"do", Kw::Do},
        {"each", Kw::Each},
        {"else", Kw::Else},
        {"elseif", Kw::ElseIf},
        {"empty", Kw::Empty},
        {"end", Kw::End},
        {"eqv", Kw::Eqv},
        {"erase", Kw::Erase},
        {"error", Kw::Error},
        {"exit", Kw::Exit},
        {"explicit", Kw::Explicit},
        {"false", Kw::False},
        {"for", Kw::For},
        {"function", Kw::Function},
        {"get", Kw::Get},
        {"goto", Kw::GoTo},
        {"if", Kw::If},
        {"imp", Kw::Imp},
        {"in", Kw::In},
        {"is", Kw::Is},
        {"let", Kw::Let},
        {"loop", Kw::Loop},
        {"me", Kw::Me},
        {"mod", Kw::Mod},
        {"new", Kw::New},
        {"next", Kw::Next},
        {"not", Kw::Not},
        {"nothing", Kw::Nothing},
        {"null", Kw::Null},
        {"on", Kw::On},
        {"option", Kw::Option},
        {"or", Kw::Or},
        {"preserve", Kw::Preserve},
        {"private", Kw::Private},
        {"property", Kw::Property},
        {"public", Kw::Public},
        {"redim", Kw::ReDim},
        {"resume", Kw::Resume},
        {"select", Kw::Select},
        {"set", Kw::Set},
        {"step", Kw::Step},
        {"stop", Kw::Stop},
        {"sub", Kw::Sub},
        {"then", Kw::Then},
        {"to", Kw::To},
        {"true", Kw::True},
        {"until", Kw::Until},
        {"wend", Kw::Wend},
        {"while", Kw::While},
        {"with", Kw::With},
        {"xor", Kw::Xor},
    };
    return table;
}

// ASCII letters only. The underscore is left out, which lets lex read one between tokens as a line
// continuation.
bool identStart(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool identChar(unsigned char c) { return identStart(c) || (c >= '0' && c <= '9') || c == '_'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

bool blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == 0xA0; }
bool lineBreak(char c) { return c == '\r' || c == '\n'; }

constexpr std::size_t kMaxIdentifier = 255;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

class Lexer {
public:
    explicit Lexer(std::string_view src) : src_(src) { toks_.source = src; }
    Tokens run();

private:
    void token();
    // Each of these starts at the token's first character and leaves i_ after the token.
    void lineEnd();
    void comment();
    void continuation();
    void identifier();
    void bracketedName();
    void number();
    bool radixNumber();  // false when no digit follows &H or &O: the & is the operator then
    void string();
    void date();
    void punctuation();

    char at(std::size_t pos) const { return pos < src_.size() ? src_[pos] : '\0'; }
    int column(std::size_t pos) const { return static_cast<int>(pos - lineStart_) + 1; }
    [[noreturn]] void fail(CompileError error, std::size_t pos) const { compileError(error, line_, column(pos)); }
    // Steps over one line break (CR, LF or CR LF) at pos and starts the next line after it.
    void breakLine(std::size_t pos);
    Token& push(Tok kind, std::size_t pos);
    std::uint32_t nameOf(std::string lower);

    std::string_view src_;
    std::size_t i_ = 0;
    int line_ = 1;
    std::size_t lineStart_ = 0;
    bool space_ = false;  // whitespace stood before the next token
    Tokens toks_;
    // Names are kept once each: a large script names few things many times.
    std::unordered_map<std::string_view, std::uint32_t> nameIndex_;
};

}  // namespace

bool isReserved(Kw kw) {
    switch (kw) {
    case Kw::None:
    case Kw::Error:
    case Kw::Explicit:
    case Kw::Step:
    case Kw::Preserve:
    case Kw::Resume:
    case Kw::Property:
    case Kw::Get:
    case Kw::Let:
    case Kw::Erase:
    case Kw::Stop: return false;
    default: return true;
    }
}

Tokens lex(std::string_view src) {
    if (src.size() > UINT32_MAX) compileError(CompileError::SyntaxError, 1, 1);  // positions are 32-bit
    return Lexer(src).run();
}

namespace {

Tokens Lexer::run() {
    while (i_ < src_.size()) token();
    lineEnd();
    push(Tok::End, i_);
    return std::move(toks_);
}

void Lexer::token() {
    const auto c = static_cast<unsigned char>(src_[i_]);
    if (blank(c)) {
        ++i_;
        space_ = true;
    } else if (c == 0xC2 && static_cast<unsigned char>(at(i_ + 1)) == 0xA0) {  // a no-break space in UTF-8
        i_ += 2;
        space_ = true;
    } else if (i_ == 0 && src_.starts_with(kByteOrderMark)) {
        i_ = kByteOrderMark.size();
    } else if (lineBreak(static_cast<char>(c))) {
        lineEnd();
        breakLine(i_);
    } else if (c == '\'') {
        comment();
    } else if (c == '_') {
        continuation();
    } else if (identStart(c)) {
        identifier();
    } else if (c == '[') {
        bracketedName();
    } else if (digit(static_cast<char>(c)) || (c == '.' && digit(at(i_ + 1)))) {
        number();
    } else if (c == '&' && radixNumber()) {
        // the number is read; an & without digits after it is the operator, below
    } else if (c == '"') {
        string();
    } else if (c == '#') {
        date();
    } else {
        punctuation();
    }
}

// The end of a statement: one Newline token however many lines end there.
void Lexer::lineEnd() {
    if (toks_.list.empty() || toks_.list.back().kind != Tok::Newline) push(Tok::Newline, i_);
}

void Lexer::breakLine(std::size_t pos) {
    if (src_[pos] == '\r' && at(pos + 1) == '\n') ++pos;
    i_ = pos + 1;
    ++line_;
    lineStart_ = i_;
}

// ' or Rem, up to the end of the line.
void Lexer::comment() {
    while (i_ < src_.size() && !lineBreak(src_[i_])) ++i_;
}

// An underscore, then only spaces up to the end of the line: the statement goes on.
void Lexer::continuation() {
    std::size_t k = i_ + 1;
    while (k < src_.size() && (src_[k] == ' ' || src_[k] == '\t')) ++k;
    if (k < src_.size() && !lineBreak(src_[k])) fail(CompileError::InvalidCharacter, i_);
    if (k < src_.size()) breakLine(k);
    else i_ = k;
    space_ = true;
}

void Lexer::identifier() {
    const std::size_t start = i_;
    while (i_ < src_.size() && identChar(static_cast<unsigned char>(src_[i_]))) ++i_;
    if (i_ - start > kMaxIdentifier) fail(CompileError::IdentifierTooLong, start);
    std::string lower = toLowerAscii(src_.substr(start, i_ - start));
    if (lower == "rem") {
        comment();
        return;
    }
    auto kw = keywords().find(lower);
    Token& t = push(Tok::Ident, start);
    t.kw = kw == keywords().end() ? Kw::None : kw->second;
    t.pos = static_cast<std::uint32_t>(start);
    t.len = static_cast<std::uint32_t>(i_ - start);
    t.value = nameOf(std::move(lower));
}

// [like this one]: any characters but ] and line ends.
void Lexer::bracketedName() {
    const std::size_t start = i_++;
    while (i_ < src_.size() && src_[i_] != ']' && !lineBreak(src_[i_])) ++i_;
    if (at(i_) != ']') fail(CompileError::InvalidCharacter, start);
    Token& t = push(Tok::Ident, start);
    t.pos = static_cast<std::uint32_t>(start + 1);
    t.len = static_cast<std::uint32_t>(i_ - start - 1);
    t.value = nameOf(toLowerAscii(src_.substr(start + 1, i_ - start - 1)));
    ++i_;
}

// Decimal: digits, a point and an exponent; a whole number up to 2147483647 is an Integer or a
// Long, anything else a Double.
void Lexer::number() {
    const std::size_t start = i_;
    bool isFloat = false;
    while (digit(at(i_))) ++i_;
    if (at(i_) == '.') {
        isFloat = true;
        ++i_;
        while (digit(at(i_))) ++i_;
    }
    if (at(i_) == 'e' || at(i_) == 'E') {
        std::size_t k = i_ + 1;
        if (at(k) == '+' || at(k) == '-') ++k;
        if (digit(at(k))) {
            isFloat = true;
            i_ = k;
            while (digit(at(i_))) ++i_;
        }
    }
    const std::string text(src_.substr(start, i_ - start));
    const double d = std::strtod(text.c_str(), nullptr);
    if (std::isinf(d)) fail(CompileError::SyntaxError, start);
    Token& t = push(Tok::Number, start);
    t.value = static_cast<std::uint32_t>(toks_.numbers.size());
    if (!isFloat && d <= 2147483647.0) toks_.numbers.push_back(Value::number(static_cast<long long>(d)));
    else toks_.numbers.emplace_back(d);
}

// &H hex or &O octal, 32 bits at most, with an optional & (Long) after it.
bool Lexer::radixNumber() {
    const std::size_t start = i_;
    const char radix = lowerAscii(at(i_ + 1));
    if (radix != 'h' && radix != 'o') return false;
    const bool hex = radix == 'h';
    const char* first = src_.data() + start + 2;
    std::uint32_t v = 0;
    const auto [last, error] = std::from_chars(first, src_.data() + src_.size(), v, hex ? 16 : 8);
    if (last == first) return false;
    if (error == std::errc::result_out_of_range) fail(CompileError::SyntaxError, start);
    i_ = static_cast<std::size_t>(last - src_.data());
    if (at(i_) == '&') ++i_;  // the Long suffix
    Token& t = push(Tok::Number, start);
    t.value = static_cast<std::uint32_t>(toks_.numbers.size());
    // Four hex digits or fewer make an Integer: &HFFFF is -1.
    if (v <= 0xFFFF && (hex ? (i_ - start) <= 6 : v <= 0177777))
        toks_.numbers.emplace_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(v)));
    else toks_.numbers.emplace_back(static_cast<std::int32_t>(v));
    return true;
}

// "text", with "" for a quote inside; on one line.
void Lexer::string() {
    const std::size_t start = i_++;
    std::string s;
    for (;;) {
        if (i_ >= src_.size() || lineBreak(src_[i_])) fail(CompileError::UnterminatedString, start);
        if (src_[i_] == '"') {
            if (at(i_ + 1) != '"') break;
            ++i_;
        }
        s += src_[i_++];
    }
    ++i_;
    Token& t = push(Tok::String, start);
    t.value = static_cast<std::uint32_t>(toks_.strings.size());
    toks_.strings.push_back(std::move(s));
}

// #date#, in the forms parseDate reads.
void Lexer::date() {
    const std::size_t start = i_;
    std::size_t k = i_ + 1;
    while (k < src_.size() && src_[k] != '#' && !lineBreak(src_[k])) ++k;
    if (at(k) != '#') fail(CompileError::InvalidCharacter, start);
    double serial;
    if (!parseDate(src_.substr(start + 1, k - start - 1), serial)) fail(CompileError::ExpectedLiteral, start);
    Token& t = push(Tok::DateLit, start);
    t.value = static_cast<std::uint32_t>(toks_.numbers.size());
    toks_.numbers.push_back(Value::date(serial));
    i_ = k + 1;
}

// Operators and separators, of one character or two (<>, <=, >=).
void Lexer::punctuation() {
    Tok kind;
    std::size_t len = 1;
    switch (src_[i_]) {
    case ':': kind = Tok::Colon; break;
    case ',': kind = Tok::Comma; break;
    case '.': kind = Tok::Dot; break;
    case '(': kind = Tok::LParen; break;
    case ')': kind = Tok::RParen; break;
    case '+': kind = Tok::Plus; break;
    case '-': kind = Tok::Minus; break;
    case '*': kind = Tok::Star; break;
    case '/': kind = Tok::Slash; break;
    case '\\': kind = Tok::Backslash; break;
    case '^': kind = Tok::Caret; break;
    case '&': kind = Tok::Amp; break;
    case '=': kind = Tok::Eq; break;
    case '<':
        if (at(i_ + 1) == '>') {
            kind = Tok::Ne;
            len = 2;
        } else if (at(i_ + 1) == '=') {
            kind = Tok::Le;
            len = 2;
        } else kind = Tok::Lt;
        break;
    case '>':
        if (at(i_ + 1) == '=') {
            kind = Tok::Ge;
            len = 2;
        } else kind = Tok::Gt;
        break;
    default: fail(CompileError::InvalidCharacter, i_);
    }
    push(kind, i_);
    i_ += len;
}

Token& Lexer::push(Tok kind, std::size_t pos) {
    Token t;
    t.kind = kind;
    t.line = line_;
    t.column = column(pos);
    t.spaceBefore = space_;
    space_ = false;
    toks_.list.push_back(t);
    return toks_.list.back();
}

std::uint32_t Lexer::nameOf(std::string lower) {
    auto it = nameIndex_.find(lower);
    if (it != nameIndex_.end()) return it->second;
    auto index = static_cast<std::uint32_t>(toks_.names.size());
    toks_.names.push_back(std::move(lower));
    nameIndex_.emplace(std::string_view(toks_.names.back()), index);
    return index;
}

}  // namespace

}  // namespace script::detail
