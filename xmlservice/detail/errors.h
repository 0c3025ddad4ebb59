#pragma once
// Private: the errors the service raises.

#include <string>

#include "xmlservice/document.h"

namespace xmlservice {
using component::throwObjectNotSet;
}

namespace xmlservice::detail {

// The library's own: hidden, so that calls between its files are direct.
#pragma GCC visibility push(hidden)

[[noreturn]] void throwDom(int code, const std::string& description);
[[noreturn]] void throwFailure(const std::string& description);
// An allocation failed: error 7 "Out of memory", raised before the call changed anything.
[[noreturn]] void throwOutOfMemory();

#pragma GCC visibility pop

}  // namespace xmlservice::detail
