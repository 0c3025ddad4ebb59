#pragma once
// The module WinInetFunctions: resolving a relative URL against a base, and the identity
// text of a node. It has no state.

#include <string>

#include "arcweave/export.h"
#include "xmlservice/document.h"

namespace arcweave {

// Resolves `relative` against `base` (RFC 3986, section 5.2). The reference is split at its
// first "#": only the part before it is resolved, the fragment is appended unchanged. A base
// without a scheme is a file path (relative paths count from the working directory), and the
// result is then a path again unless the reference names another scheme. An empty base gives
// the reference unchanged. Throws Error 11 when either text is not a URL reference.
ARCWEAVE_EXPORT std::string SolveURL(const std::string& base, const std::string& relative);

// "" for a null node, else "node" followed by the node's identity number.
ARCWEAVE_EXPORT std::string NodeID(const xmlservice::Node& node);

}  // namespace arcweave
