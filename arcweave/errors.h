#pragma once
// The numbers, sources and texts of the errors arcweave raises, quoted once for code and tests.

#include <cstddef>
#include <string>

namespace arcweave {

inline constexpr long kErrLink = 9999;    // every designed failure of the resolver
inline constexpr long kErrSolveURL = 11;  // URL resolution failed

inline constexpr const char* kSourceLinkedDocument = "arcweave::XLinkedDocument";
inline constexpr const char* kSourceSolver = "TARVELSample:XLinkSolver";
inline constexpr const char* kSourceSolveURL = "XLinkedDocument";

inline constexpr const char* kTextNoBaseURL = "No base URL specified";
inline constexpr const char* kTextUnrecognizedScheme = "Syntax error: unrecognized scheme";
inline constexpr const char* kTextSyntaxError = "Syntax error";
inline constexpr const char* kTextUnknownURL = "Cannot retrieve resource with unknown URL";
inline constexpr const char* kTextLinksetWithoutHref = "Linkset element has no href attribute";
inline constexpr const char* kTextEmbedWithoutStart = "Link to embed on load has no start element";
inline constexpr const char* kTextResourceWithoutRoleOrTitle = "Resource element lacks its role or title attribute";
inline constexpr const char* kTextEndNotElement = "Link end is not an element";
inline constexpr const char* kTextResourceIsDocument = "Resource is a document and has no containing document";

// "Node type processinginstruction not supported"
inline std::string textNodeTypeNotSupported(const std::string& typeString) {
    return "Node type " + typeString + " not supported";
}
// "Error solving URL from BASE to RELATIVE"
inline std::string textErrorSolvingURL(const std::string& base, const std::string& relative) {
    return "Error solving URL from " + base + " to " + relative;
}
// Bounds on embedding on load: how many documents deep, and how many in all for one call.
inline constexpr int kMaxEmbeddingDepth = 100;
inline constexpr long kMaxEmbeddedDocuments = 10000;
// "Embedding deeper than 100 levels at URL"
inline std::string textEmbeddingTooDeep(int depth, const std::string& url) {
    return "Embedding deeper than " + std::to_string(depth) + " levels at " + url;
}
// "Embedding of more than 10000 documents at URL"
inline std::string textTooManyEmbedded(long count, const std::string& url) {
    return "Embedding of more than " + std::to_string(count) + " documents at " + url;
}
// Bounds on what the result's entity references may add when replaced by their content.
inline constexpr std::size_t kMaxInlinedNodes = 1000000;
inline constexpr std::size_t kMaxInlinedText = std::size_t{64} << 20;
// "Entity references of URL stand for more than 1000000 nodes or 64 MB of text"
inline std::string textEntitiesTooLarge(const std::string& url) {
    return "Entity references of " + url + " stand for more than " + std::to_string(kMaxInlinedNodes) + " nodes or " +
           std::to_string(kMaxInlinedText >> 20) + " MB of text";
}
// Bounds on one whole makeLinked with all it loads: "Linking took longer than 15 s at URL",
// "Linking loads more than 256 MB at URL".
inline std::string textLinkingTooLong(long milliseconds, const std::string& url) {
    const std::string time = milliseconds % 1000 == 0 ? std::to_string(milliseconds / 1000) + " s"
                                                      : std::to_string(milliseconds) + " ms";
    return "Linking took longer than " + time + " at " + url;
}
inline std::string textLinkingTooLarge(std::size_t bytes, const std::string& url) {
    const std::string size = bytes % (std::size_t{1} << 20) == 0 ? std::to_string(bytes >> 20) + " MB"
                                                                 : std::to_string(bytes) + " bytes";
    return "Linking loads more than " + size + " at " + url;
}
// "Cyclic embedding of URL"
inline std::string textCyclicEmbedding(const std::string& url) { return "Cyclic embedding of " + url; }

}  // namespace arcweave
