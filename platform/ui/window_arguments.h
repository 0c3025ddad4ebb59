#pragma once
// The command line of a window program: --help, --version, --screenshot PNG, one FILE, and
// the options of its own that a program names.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ui {

struct WindowArguments {
    std::string file;                                         // empty when none was given
    std::string screenshot;                                   // empty unless --screenshot PNG was given
    std::optional<int> exitStatus;                            // set when the program is to exit at once
    std::map<std::string, std::vector<std::string>> options;  // the program's own, with their values
};

// Parses the arguments; answers --help and --version on standard output, and a bad argument
// with one line on standard error (exit status 2).
// ownOptions names the program's own options with the number of values each takes.
WindowArguments parseWindowArguments(int argc, char** argv, const std::string& name, const std::string& usage,
                                     const std::map<std::string, int>& ownOptions = {});

}  // namespace ui
