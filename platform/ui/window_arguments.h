#pragma once
// The command line of a window program: --help, --version, --screenshot PNG and one FILE.

#include <optional>
#include <string>

namespace ui {

struct WindowArguments {
    std::string file;                // empty when none was given
    std::string screenshot;          // empty unless --screenshot PNG was given
    std::optional<int> exitStatus;   // set when the program is to exit at once
};

// Parses the arguments; answers --help and --version on standard output, and a bad argument
// with one line on standard error (exit status 2).
WindowArguments parseWindowArguments(int argc, char** argv, const std::string& name, const std::string& usage);

}  // namespace ui
