// Parse errors as the service's users read them: the parser's messages with limits named as
// the service sets them (not as parser options they cannot reach) and plain words for
// internal phrasing; the failures that are not the parser's own; the error's source line.

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <string>

#include "xmlservice/detail/parse_errors.h"

namespace xmlservice::detail {

// Turns parser codes, parser messages and file failures into the text and ParseError values that
// users see. trimmedMessage strips a raw message's line end, readableReason rewords it, and
// failure packs a reason with its code and URL; unreadableFile builds on failure. lineOf and
// lineOfFile fetch the source line of an error, from memory or from disk. The functions share only
// constants and keep nothing between calls.
const char* const kLeadingNulReason =
    "The document starts with NUL bytes, which no XML text holds: it is not an XML document, or it is damaged.";

namespace {
constexpr const char* kDepthMessage = "Excessive depth in document";
constexpr const char* kMarkupMessage = "xmlParseInternalSubset: error detected in Markup declaration";
constexpr const char* kHugeOption = "use XML_PARSE_HUGE option";

unsigned char byteAt(const std::string& s, std::size_t i) { return static_cast<unsigned char>(s[i]); }
}  // namespace

bool startsWithNulBytes(const std::string& head) {
    if (head.empty() || head[0] != '\0') return false;
    const std::size_t n = head.size();
    // UTF-16 big-endian text starts 00 xx 00 yy.
    if (n >= 2 && head[1] != '\0') return n >= 3 && head[2] != '\0';
    // UCS-4 starts 00 00 00 3C, 00 00 3C 00 or with its mark 00 00 FE FF.
    if (n >= 4 && head[2] == '\0' && head[3] != '\0')
        return n >= 8 && !(head[4] == '\0' && head[5] == '\0' && head[6] == '\0');
    if (n >= 4 && byteAt(head, 2) == 0x3C && head[3] == '\0') return false;
    if (n >= 4 && byteAt(head, 2) == 0xFE && byteAt(head, 3) == 0xFF) return false;
    return true;
}

std::string depthLimitReason(const std::string& what) {
    return "The " + what + " nests elements deeper than the limit of " + std::to_string(xmlParserMaxDepth) + " levels.";
}

std::string readableReason(int code, const std::string& message, bool inEntity) {
    if (code == XML_ERR_NAME_TOO_LONG)
        return "A name is longer than the limit of " + std::to_string(XML_MAX_NAME_LENGTH) + " characters.";
    if (message.rfind(kDepthMessage, 0) == 0) return depthLimitReason("document");
    if (message.find(kMarkupMessage) != std::string::npos)
        return inEntity ? "An external parameter entity of the DTD holds text that is not a markup declaration."
                        : "The DTD holds text that is not a markup declaration.";
    std::string out = message;
    if (auto at = out.find(kHugeOption); at != std::string::npos) {
        std::size_t from = at;
        while (from > 0 && (out[from - 1] == ' ' || out[from - 1] == ',' || out[from - 1] == ':')) --from;
        out.erase(from, at + std::char_traits<char>::length(kHugeOption) - from);
    }
    return out;
}

std::string otherHostReason(const std::string& url) { return "The resource " + url + " is on another host"; }

ParseError failure(long code, const std::string& reason, const std::string& url) {
    ParseError e;
    e.errorCode = code;
    e.reason = reason;
    e.url = url;
    return e;
}

// Both outcomes carry kCodeNotFound, so only the reason tells them apart. An errorNumber of 0
// means no system error is known, and none is appended.
ParseError unreadableFile(const std::string& path, const std::string& url, bool isFolder, int errorNumber) {
    if (isFolder) return failure(kCodeNotFound, "The path " + path + " is a folder, not a file", url);
    std::string reason = "The file " + path + " could not be opened";
    if (errorNumber != 0) reason += std::string(": ") + std::strerror(errorNumber);
    return failure(kCodeNotFound, reason, url);
}

std::string trimmedMessage(const char* message) {
    std::string s = message ? message : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

bool isNameStartError(int libxmlCode) { return libxmlCode == XML_ERR_NAME_REQUIRED; }

std::string lineOf(const std::string& text, long line) {
    if (line < 1) return "";
    std::size_t start = 0;
    for (long i = 1; i < line; ++i) {
        start = text.find('\n', start);
        if (start == std::string::npos) return "";
        ++start;
    }
    std::size_t end = text.find('\n', start);
    std::string s = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!s.empty() && s.back() == '\r') s.pop_back();
    return s;
}

std::string lineOfFile(const std::string& path, long line) {
    // A pipe or a device cannot be read again: what the parser read of it is gone.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return "";
    std::ifstream in(path, std::ios::binary);
    if (!in || line < 1) return "";
    std::string s;
    for (long i = 0; i < line; ++i)
        if (!std::getline(in, s)) return "";
    if (!s.empty() && s.back() == '\r') s.pop_back();
    return s;
}

}  // namespace xmlservice::detail
