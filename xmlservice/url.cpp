// Paths and file: URLs.

#include "xmlservice/url.h"

#include <unistd.h>

#include <cctype>
#include <climits>
#include <string>

namespace xmlservice {

namespace {
bool startsWithNoCase(const std::string& text, const char* prefix) {
    for (std::size_t i = 0; prefix[i]; ++i) {
        if (i >= text.size()) return false;
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

bool keepsAsIs(unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/' || c == '!' || c == '$' ||
           c == '&' || c == '\'' || c == '(' || c == ')' || c == '*' || c == '+' || c == ',' || c == ';' ||
           c == '=' || c == ':' || c == '@';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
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
        if (rest[i] == '%' && i + 2 < rest.size() + 0 && i + 2 <= rest.size() - 1 + 0) {
            int hi = hexValue(rest[i + 1]), lo = hexValue(rest[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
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

bool mayReach(const std::string& origin, const std::string& target) { return !isHttpUrl(origin) || isHttpUrl(target); }

}  // namespace xmlservice
