// The lexer.

#include "platform/script/detail/lexer.h"

#include <array>
#include <cmath>
#include <unordered_map>

#include "platform/script/detail/compile_error.h"
#include "platform/script/detail/convert.h"
#include "platform/script/engine.h"

namespace script::detail {

namespace {

const std::unordered_map<std::string_view, Kw>& keywords() {
    static const std::unordered_map<std::string_view, Kw> table = {
        {"and", Kw::And}, {"byref", Kw::ByRef}, {"byval", Kw::ByVal}, {"call", Kw::Call},
        {"case", Kw::Case}, {"class", Kw::Class}, {"const", Kw::Const}, {"dim", Kw::Dim},
        {"do", Kw::Do}, {"each", Kw::Each}, {"else", Kw::Else}, {"elseif", Kw::ElseIf},
        {"empty", Kw::Empty}, {"end", Kw::End}, {"eqv", Kw::Eqv}, {"erase", Kw::Erase},
        {"error", Kw::Error}, {"exit", Kw::Exit}, {"explicit", Kw::Explicit}, {"false", Kw::False},
        {"for", Kw::For}, {"function", Kw::Function}, {"get", Kw::Get}, {"goto", Kw::GoTo},
        {"if", Kw::If}, {"imp", Kw::Imp}, {"in", Kw::In}, {"is", Kw::Is}, {"let", Kw::Let},
        {"loop", Kw::Loop}, {"me", Kw::Me}, {"mod", Kw::Mod}, {"new", Kw::New}, {"next", Kw::Next},
        {"not", Kw::Not}, {"nothing", Kw::Nothing}, {"null", Kw::Null}, {"on", Kw::On},
        {"option", Kw::Option}, {"or", Kw::Or}, {"preserve", Kw::Preserve}, {"private", Kw::Private},
        {"property", Kw::Property}, {"public", Kw::Public}, {"redim", Kw::ReDim},
        {"resume", Kw::Resume}, {"select", Kw::Select}, {"set", Kw::Set}, {"step", Kw::Step},
        {"stop", Kw::Stop}, {"sub", Kw::Sub}, {"then", Kw::Then}, {"to", Kw::To}, {"true", Kw::True},
        {"until", Kw::Until}, {"wend", Kw::Wend}, {"while", Kw::While}, {"with", Kw::With},
        {"xor", Kw::Xor},
    };
    return table;
}

bool identStart(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool identChar(unsigned char c) { return identStart(c) || (c >= '0' && c <= '9') || c == '_'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

constexpr std::size_t kMaxIdentifier = 255;

}  // namespace

bool isReserved(Kw kw) {
    switch (kw) {
    case Kw::None: case Kw::Error: case Kw::Explicit: case Kw::Step: case Kw::Preserve:
    case Kw::Resume: case Kw::Property: case Kw::Get: case Kw::Let: case Kw::Erase: case Kw::Stop:
        return false;
    default:
        return true;
    }
}

Tokens lex(std::string_view src) {
    if (src.size() > UINT32_MAX) compileError(1002, "Syntax error", 1, 1);  // positions are 32-bit
    Tokens toks;
    toks.source = src;
    std::deque<Token>& out = toks.list;
    std::unordered_map<std::string_view, std::uint32_t> nameIndex;
    // Names are kept once each: a large script names few things many times.
    auto nameOf = [&](std::string lower) {
        auto it = nameIndex.find(lower);
        if (it != nameIndex.end()) return it->second;
        auto index = static_cast<std::uint32_t>(toks.names.size());
        toks.names.push_back(std::move(lower));
        nameIndex.emplace(std::string_view(toks.names.back()), index);
        return index;
    };
    std::size_t i = 0;
    int line = 1;
    std::size_t lineStart = 0;
    bool space = false;
    auto col = [&](std::size_t pos) { return static_cast<int>(pos - lineStart) + 1; };
    auto push = [&](Tok kind, std::size_t pos) -> Token& {
        Token t;
        t.kind = kind;
        t.line = line;
        t.column = col(pos);
        t.spaceBefore = space;
        space = false;
        out.push_back(std::move(t));
        return out.back();
    };
    auto newline = [&](std::size_t pos) {
        if (out.empty() || out.back().kind != Tok::Newline) push(Tok::Newline, pos);
    };
    while (i < src.size()) {
        unsigned char c = static_cast<unsigned char>(src[i]);
        std::size_t start = i;
        if (c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == 0xA0) { ++i; space = true; continue; }
        if (c == 0xC2 && i + 1 < src.size() && static_cast<unsigned char>(src[i + 1]) == 0xA0) { i += 2; space = true; continue; }
        if (c == 0xEF && i == 0 && src.substr(0, 3) == "\xEF\xBB\xBF") { i = 3; continue; }  // byte-order mark
        if (c == '\r' || c == '\n') {
            newline(i);
            if (c == '\r' && i + 1 < src.size() && src[i + 1] == '\n') ++i;
            ++i;
            ++line;
            lineStart = i;
            continue;
        }
        if (c == '\'') {
            while (i < src.size() && src[i] != '\r' && src[i] != '\n') ++i;
            continue;
        }
        if (c == '_') {
            // A continuation: an underscore, then only spaces up to the end of the line.
            std::size_t k = i + 1;
            while (k < src.size() && (src[k] == ' ' || src[k] == '\t')) ++k;
            if (k == src.size() || src[k] == '\r' || src[k] == '\n') {
                if (k < src.size()) {
                    if (src[k] == '\r' && k + 1 < src.size() && src[k + 1] == '\n') ++k;
                    ++k;
                    ++line;
                    lineStart = k;
                }
                i = k;
                space = true;
                continue;
            }
            compileError(1032, "Invalid character", line, col(i));
        }
        if (identStart(c)) {
            while (i < src.size() && identChar(static_cast<unsigned char>(src[i]))) ++i;
            if (i - start > kMaxIdentifier) compileError(1030, "Identifier too long", line, col(start));
            std::string lower = toLowerAscii(src.substr(start, i - start));
            auto kw = keywords().find(lower);
            if (lower == "rem") {
                while (i < src.size() && src[i] != '\r' && src[i] != '\n') ++i;
                continue;
            }
            Token& t = push(Tok::Ident, start);
            t.kw = kw == keywords().end() ? Kw::None : kw->second;
            t.pos = static_cast<std::uint32_t>(start);
            t.len = static_cast<std::uint32_t>(i - start);
            t.value = nameOf(std::move(lower));
            continue;
        }
        if (c == '[') {
            // A bracketed name, [like this one]: any characters but ] and line ends.
            ++i;
            while (i < src.size() && src[i] != ']' && src[i] != '\r' && src[i] != '\n') ++i;
            if (i >= src.size() || src[i] != ']') compileError(1032, "Invalid character", line, col(start));
            Token& t = push(Tok::Ident, start);
            t.pos = static_cast<std::uint32_t>(start + 1);
            t.len = static_cast<std::uint32_t>(i - start - 1);
            t.value = nameOf(toLowerAscii(src.substr(start + 1, i - start - 1)));
            ++i;
            continue;
        }
        if (digit(c) || (c == '.' && i + 1 < src.size() && digit(src[i + 1]))) {
            bool isFloat = false;
            while (i < src.size() && digit(src[i])) ++i;
            if (i < src.size() && src[i] == '.') {
                isFloat = true;
                ++i;
                while (i < src.size() && digit(src[i])) ++i;
            }
            if (i < src.size() && (src[i] == 'e' || src[i] == 'E')) {
                std::size_t k = i + 1;
                if (k < src.size() && (src[k] == '+' || src[k] == '-')) ++k;
                if (k < src.size() && digit(src[k])) {
                    isFloat = true;
                    i = k;
                    while (i < src.size() && digit(src[i])) ++i;
                }
            }
            std::string text(src.substr(start, i - start));
            double d = std::strtod(text.c_str(), nullptr);
            if (std::isinf(d)) compileError(1002, "Syntax error", line, col(start));
            Token& t = push(Tok::Number, start);
            t.value = static_cast<std::uint32_t>(toks.numbers.size());
            if (!isFloat && d <= 2147483647.0) toks.numbers.push_back(Value::number(static_cast<long long>(d)));
            else toks.numbers.emplace_back(d);
            continue;
        }
        if (c == '&' && i + 1 < src.size() && (src[i + 1] == 'h' || src[i + 1] == 'H' || src[i + 1] == 'o' || src[i + 1] == 'O')) {
            bool hex = src[i + 1] == 'h' || src[i + 1] == 'H';
            std::size_t k = i + 2;
            unsigned long long v = 0;
            bool any = false;
            while (k < src.size()) {
                char ch = src[k];
                int dgt = digit(ch) ? ch - '0' : (hex && ch >= 'a' && ch <= 'f') ? ch - 'a' + 10
                        : (hex && ch >= 'A' && ch <= 'F') ? ch - 'A' + 10 : -1;
                if (dgt < 0 || (!hex && dgt > 7)) break;
                v = v * (hex ? 16 : 8) + dgt;
                if (v > 0xFFFFFFFFull) compileError(1002, "Syntax error", line, col(start));
                any = true;
                ++k;
            }
            if (any) {
                if (k < src.size() && src[k] == '&') ++k;  // the Long suffix
                i = k;
                Token& t = push(Tok::Number, start);
                t.value = static_cast<std::uint32_t>(toks.numbers.size());
                // Four hex digits or fewer make an Integer: &HFFFF is -1.
                if (v <= 0xFFFF && (hex ? (k - start) <= 6 : v <= 0177777))
                    toks.numbers.emplace_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(v)));
                else
                    toks.numbers.emplace_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(v)));
                continue;
            }
        }
        if (c == '"') {
            std::string s;
            ++i;
            for (;;) {
                if (i >= src.size() || src[i] == '\r' || src[i] == '\n')
                    compileError(1033, "Unterminated string constant", line, col(start));
                if (src[i] == '"') {
                    if (i + 1 < src.size() && src[i + 1] == '"') { s += '"'; i += 2; continue; }
                    ++i;
                    break;
                }
                s += src[i++];
            }
            Token& t = push(Tok::String, start);
            t.value = static_cast<std::uint32_t>(toks.strings.size());
            toks.strings.push_back(std::move(s));
            continue;
        }
        if (c == '#') {
            std::size_t k = i + 1;
            while (k < src.size() && src[k] != '#' && src[k] != '\r' && src[k] != '\n') ++k;
            if (k >= src.size() || src[k] != '#') compileError(1032, "Invalid character", line, col(start));
            Value text(std::string(src.substr(i + 1, k - i - 1)));
            double serial;
            if (!parseDate(text.str(), serial)) compileError(1045, "Expected literal constant", line, col(start));
            Token& t = push(Tok::DateLit, start);
            t.value = static_cast<std::uint32_t>(toks.numbers.size());
            toks.numbers.push_back(Value::date(serial));
            i = k + 1;
            continue;
        }
        Tok kind;
        std::size_t len = 1;
        switch (c) {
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
            if (i + 1 < src.size() && src[i + 1] == '>') { kind = Tok::Ne; len = 2; }
            else if (i + 1 < src.size() && src[i + 1] == '=') { kind = Tok::Le; len = 2; }
            else kind = Tok::Lt;
            break;
        case '>':
            if (i + 1 < src.size() && src[i + 1] == '=') { kind = Tok::Ge; len = 2; }
            else kind = Tok::Gt;
            break;
        default:
            compileError(1032, "Invalid character", line, col(start));
        }
        push(kind, start);
        i += len;
    }
    newline(i);
    push(Tok::End, i);
    return toks;
}

}  // namespace script::detail
