#pragma once
// Private: the vocabulary of parse errors that a document's load and the SAX reader share:
// their codes, their reasons, and the source line an error stands on.

#include <cstdint>
#include <string>

#include "xmlservice/document.h"

namespace xmlservice::detail {

// Error codes of failures that are not the parser's own.
inline constexpr long kCodeNotFound = static_cast<std::int32_t>(0x800C0006u);  // no such file or resource
inline constexpr long kCodeDownload = static_cast<std::int32_t>(0x800C0005u);  // download failed
inline constexpr long kCodeOutOfMemory = 7;  // an allocation failed, as the run time numbers it
inline constexpr long kCodeBadUrl = static_cast<std::int32_t>(0x800C000Du);  // scheme not supported

// The error code of a libxml2 parser error.
inline long parserCode(int libxmlCode) { return static_cast<std::int32_t>(0xC00CE000u | (libxmlCode & 0xFFF)); }

inline constexpr const char* kReasonInvalidNameStart = "A name was started with an invalid character.";
inline constexpr const char* kReasonEmpty = "The document is empty.";
inline constexpr const char* kReasonNotWellFormed = "The document is not well formed.";
inline constexpr const char* kReasonOutOfMemory = "Out of memory";
// The reason given for a document that starts with NUL bytes.
extern const char* const kLeadingNulReason;

// Why a tree that nests elements deeper than the parser accepts is refused; what names it
// ("document", "node").
std::string depthLimitReason(const std::string& what);
// Why a file: URL naming another host is refused (the service reads local files only).
std::string otherHostReason(const std::string& url);
// A parse error of code and reason, at url, with no position.
ParseError failure(long code, const std::string& reason, const std::string& url);
// The error of a local file that cannot be read: a folder, or one that fopen refused with
// errorNumber (0: no cause known).
ParseError unreadableFile(const std::string& path, const std::string& url, bool isFolder, int errorNumber);

// A parser message without the line end and blanks it comes with.
std::string trimmedMessage(const char* message);
// True for the parser's error of a name that starts with a character no name starts with.
bool isNameStartError(int libxmlCode);
// The reason to show for a parser message: the limits named as the service sets them, and
// plain words for the parser's internal phrasing. inEntity: the error lies in an external
// entity, not in the document.
std::string readableReason(int code, const std::string& message, bool inEntity);
// The first bytes of a document start with NUL bytes that no encoding explains.
bool startsWithNulBytes(const std::string& head);

// The text of one line of a source (from 1), without its line end; "" when there is none.
std::string lineOf(const std::string& text, long line);
// The same, read from a file.
std::string lineOfFile(const std::string& path, long line);

}  // namespace xmlservice::detail
