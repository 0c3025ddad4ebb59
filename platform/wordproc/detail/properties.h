#pragma once
// The built-in document properties, in the word processor's order.

#include <string_view>
#include <vector>

#include "platform/wordproc/detail/data.h"

namespace wordproc::detail {

// The names of the built-in properties, in order.
const std::vector<std::string_view>& builtinPropertyNames();
// The built-in properties, all empty.
std::vector<PropertyData> builtinProperties();

}  // namespace wordproc::detail
