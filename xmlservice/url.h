#pragma once
// Paths and file: URLs: the one place that turns one into the other.

#include <string>

namespace xmlservice {

// A correct file: URL for a path (made absolute against the working directory, percent-encoded).
std::string fileUrlFromPath(const std::string& path);
// The path of a file: URL (decoded); the input itself when it is not a file: URL.
std::string pathFromFileUrl(const std::string& url);
// The host a file: URL names ("" for none, as in file:///path, and for anything else).
std::string fileUrlHost(const std::string& url);
// True for a file: URL whose host is another machine's (not empty, not "localhost"): the
// service reads and writes local files only.
bool isRemoteFileUrl(const std::string& url);
// True for "http:" and "https:" URLs (scheme case-insensitive).
bool isHttpUrl(const std::string& text);
// True for "file:" URLs.
bool isFileUrl(const std::string& text);
// True when text starts with a URL scheme and its colon: a letter, then letters, digits,
// "+", "-" or ".".
bool hasScheme(const std::string& text);
// Whether a document from origin may read target: a document from the network (http(s))
// reads only from the network; a local one (a path, a file: URL, none) reads both.
bool mayReach(const std::string& origin, const std::string& target);

}  // namespace xmlservice
