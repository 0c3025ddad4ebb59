#pragma once
// The version of domkit, as every program prints it for --version.

#include <string>
#include <string_view>

#ifndef DOMKIT_PROJECT_VERSION
#error "link domkit::version, which defines DOMKIT_PROJECT_VERSION"
#endif

namespace domkit {

// The project's version, "MAJOR.MINOR.PATCH".
inline constexpr const char* kVersion = DOMKIT_PROJECT_VERSION;

// The one line a program prints for --version: its name, a space and the version, then LF.
inline std::string versionLine(std::string_view program) { return std::string(program) + " " + kVersion + "\n"; }

}  // namespace domkit
