// Paths and file: URLs.

#include "xmlservice/url.h"

#include <unistd.h>

#include <cctype>
#include <charconv>
#include <climits>
#include <string>
#include <system_error>

namespace xmlservice {

namespace {
// Converts between paths and file: URLs and classifies text by its scheme. Encoding makes the path
// absolute, then escapes it byte by byte; decoding drops scheme and host, cuts query and fragment,
// then unescapes. The http and file tests share this case-insensitive prefix match, and the reach
// rule builds on the http test.
bool startsWithNoCase(const std::string& text, const char* prefix) {
    for (std::size_t i = 0; prefix[i]; ++i) {
        if (i >= text.size()) return false;
        // Only text is lowered, so prefix must be given in lower case.
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

bool keepsAsIs(unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/' || c == '!' || c == '$' ||
           c == '&' || c == '\'' || c == '(' || c == ')' || c == '*' || c == '+' || c == ',' || c == ';' || c == '=' ||
           c == ':' || c == '@';
}

// The byte that the two hex digits at text[at] stand for, or -1 when they are not two digits.
int hexByte(const std::string& text, std::size_t at) {
    unsigned value = 0;
    const char* first = text.data() + at;
    const auto [end, error] = std::from_chars(first, first + 2, value, 16);
    return error == std::errc() && end == first + 2 ? static_cast<int>(value) : -1;
}
}  // namespace

std::string fileUrlFromPath(const std::string& path) {
    std::string absolute = path;
    if (absolute.empty() || absolute[0] != '/') {
        char cwd[PATH_MAX];
        std::string base = ::getcwd(cwd, sizeof cwd) ? cwd : "/";
        if (base.empty() || base.back() != '/') base += '/';
        absolute = base + path;
    }
    static const char* hex = "0123456789ABCDEF";
    std::string out = "file://";
    // The unsigned type keeps bytes above 127 from giving a negative index into hex.
    for (unsigned char c : absolute) {
        if (keepsAsIs(c)) out += static_cast<char>(c);
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string pathFromFileUrl(const std::string& url) {
    if (!isFileUrl(url)) return url;
    std::string rest = url.substr(5);
    if (rest.rfind("//", 0) == 0) {
        // file://host/path: only the local host is meaningful here.
        auto slash = rest.find('/', 2);
        rest = slash == std::string::npos ? std::string("/") : rest.substr(slash);
    }
    auto cut = rest.find_first_of("?#");
    if (cut != std::string::npos) rest.erase(cut);
    std::string out;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%' && i + 2 < rest.size()) {
            if (const int byte = hexByte(rest, i + 1); byte >= 0) {
                out += static_cast<char>(byte);
                i += 2;
                continue;
            }
        }
        out += rest[i];
    }
    return out;
}

std::string fileUrlHost(const std::string& url) {
    if (!isFileUrl(url) || url.compare(5, 2, "//") != 0) return "";
    const std::size_t end = url.find_first_of("/?#", 7);
    return url.substr(7, end == std::string::npos ? std::string::npos : end - 7);
}

bool isRemoteFileUrl(const std::string& url) {
    const std::string host = fileUrlHost(url);
    return !host.empty() && !(host.size() == 9 && startsWithNoCase(host, "localhost"));
}

bool isHttpUrl(const std::string& text) { return startsWithNoCase(text, "http:") || startsWithNoCase(text, "https:"); }

bool isFileUrl(const std::string& text) { return startsWithNoCase(text, "file:"); }

bool hasScheme(const std::string& text) {
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    for (char c : text) {
        if (c == ':') return true;
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    }
    return false;
}

// A relative target is not an http URL, so an http origin gets false for it.
bool mayReach(const std::string& origin, const std::string& target) { return !isHttpUrl(origin) || isHttpUrl(target); }

}  // namespace xmlservice
