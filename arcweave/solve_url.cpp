#include "arcweave/solve_url.h"

#include <uriparser/Uri.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "arcweave/errors.h"
#include "xmlservice/url.h"

namespace arcweave {
namespace {

// Owns the members of a parsed UriUriA.
struct ParsedUri {
    UriUriA uri{};
    bool parsed = false;
    ParsedUri() = default;
    ParsedUri(const ParsedUri&) = delete;
    ParsedUri& operator=(const ParsedUri&) = delete;
    ~ParsedUri() {
        if (parsed) uriFreeUriMembersA(&uri);
    }
    bool parse(const std::string& text) {
        const char* error = nullptr;
        parsed = uriParseSingleUriExA(&uri, text.data(), text.data() + text.size(), &error) == URI_SUCCESS;
        return parsed;
    }
};

[[noreturn]] void failSolving(const std::string& base, const std::string& relative) {
    throw component::Error(kErrSolveURL, textErrorSolvingURL(base, relative), kSourceSolveURL);
}

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Percent-encodes the bytes that may not stand in a URI reference (spaces, controls,
// non-ASCII bytes, stray "%", brackets outside the authority), as a browser does before
// resolving what a document wrote.
std::string escapeForUri(const std::string& text) {
    static constexpr const char* kAllowed = "-._~:/?#@!$&'()*+,;=";
    static constexpr const char* kHex = "0123456789ABCDEF";
    // Brackets belong only to an IP literal in the authority ("//host:port").
    std::size_t authority = std::string::npos;
    if (text.starts_with("//")) authority = 2;
    else if (xmlservice::hasScheme(text) && text.compare(text.find(':') + 1, 2, "//") == 0)
        authority = text.find(':') + 3;
    const std::size_t authorityEnd = authority == std::string::npos ? authority : text.find_first_of("/?#", authority);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool validPercent = c == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2]);
        const bool bracketInHost = (c == '[' || c == ']') && authority != std::string::npos && i >= authority &&
                                   i < authorityEnd;
        if (std::isalnum(c) || (c != 0 && std::strchr(kAllowed, c) != nullptr) || validPercent || bracketInHost) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::string fileUriFromPath(const std::string& path) {
    std::string absolute = std::filesystem::absolute(std::filesystem::path(path)).string();
    std::vector<char> buffer(8 + 3 * absolute.size() + 1);
    if (uriUnixFilenameToUriStringA(absolute.c_str(), buffer.data()) != URI_SUCCESS) return {};
    return buffer.data();
}

// A base URL and its parse, kept together since the parse points into the text.
class ParsedBase {
public:
    // The parsed base, or null when it is not a URL.
    const UriUriA* get(const std::string& base, bool isPath) {
        if (!uri_ || base != base_) {
            uri_.reset();
            base_ = base;
            text_ = isPath ? fileUriFromPath(base) : escapeForUri(base);
            auto parsed = std::make_unique<ParsedUri>();
            if (text_.empty() || !parsed->parse(text_)) {
                base_.clear();
                return nullptr;
            }
            uri_ = std::move(parsed);
        }
        return &uri_->uri;
    }

private:
    std::string base_;
    std::string text_;
    std::unique_ptr<ParsedUri> uri_;
};

std::string textOf(const UriTextRangeA& range) {
    return range.first ? std::string(range.first, range.afterLast) : std::string();
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The path of a local file: URI; empty when the URI is not one (another host, a query).
std::string localPathOf(const UriUriA& uri, const std::string& text) {
    if (lower(textOf(uri.scheme)) != "file" || uri.query.first) return {};
    const std::string host = lower(textOf(uri.hostText));
    if (!host.empty() && host != "localhost") return {};
    std::string uriText = text;
    if (!host.empty()) {
        const std::size_t slash = text.find('/', std::strlen("file://"));
        uriText = "file://" + (slash == std::string::npos ? std::string("/") : text.substr(slash));
    }
    std::vector<char> buffer(uriText.size() + 1);
    if (uriUriStringToUnixFilenameA(uriText.c_str(), buffer.data()) != URI_SUCCESS) return {};
    return buffer.data();
}

}  // namespace

std::string SolveURL(const std::string& base, const std::string& relative) {
    const std::size_t hash = relative.find('#');
    const std::string reference = relative.substr(0, hash);
    const std::string fragment = hash == std::string::npos ? std::string() : relative.substr(hash);
    if (base.empty()) return relative;

    const bool baseIsPath = !xmlservice::hasScheme(base);
    if (reference.empty()) {
        // RFC 3986 5.2.2: an empty reference is the base without its fragment.
        return (baseIsPath ? base : base.substr(0, base.find('#'))) + fragment;
    }

    // One document resolves all its links against one base: keep the last base parsed, unless
    // it is a relative path, whose meaning follows the working directory.
    thread_local ParsedBase cached;
    ParsedBase uncached;
    ParsedBase& parser = baseIsPath && base.front() != '/' ? uncached : cached;
    const UriUriA* baseUri = parser.get(base, baseIsPath);
    // The parsed reference points into this text, which must outlive it.
    const std::string referenceText = escapeForUri(reference);
    ParsedUri referenceUri, resolved;
    if (!baseUri || !referenceUri.parse(referenceText)) failSolving(base, relative);
    if (uriAddBaseUriExA(&resolved.uri, &referenceUri.uri, baseUri, URI_RESOLVE_STRICTLY) != URI_SUCCESS)
        failSolving(base, relative);
    resolved.parsed = true;

    int length = 0;
    if (uriToStringCharsRequiredA(&resolved.uri, &length) != URI_SUCCESS) failSolving(base, relative);
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
    if (uriToStringA(buffer.data(), &resolved.uri, length + 1, nullptr) != URI_SUCCESS) failSolving(base, relative);
    std::string result(buffer.data());

    if (baseIsPath) {
        std::string path = localPathOf(resolved.uri, result);
        if (!path.empty()) result = std::move(path);
    }
    return result + fragment;
}

std::string NodeID(const xmlservice::Node& node) {
    if (node.isNull()) return {};
    return "node" + std::to_string(node.identity());
}

}  // namespace arcweave
