/*
 * Reads a window program's command line from left to right into one result. Help, version and the
 * first bad argument end the reading at once and set an exit status; otherwise exitStatus stays
 * empty and the caller can open its window.
 */
#include "platform/ui/window_arguments.h"

#include <iostream>

#include "platform/version/version.h"

namespace ui {

WindowArguments parseWindowArguments(int argc, char** argv, const std::string& name, const std::string& usage,
                                     const std::map<std::string, int>& ownOptions) {
    WindowArguments parsed;
    auto fail = [&](const std::string& why) {
        std::cerr << name << ": " << why << " (try --help)\n";
        parsed.exitStatus = 2;
        return parsed;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << usage;
            parsed.exitStatus = 0;
            return parsed;
        }
        if (arg == "--version") {
            std::cout << domkit::versionLine(name);
            parsed.exitStatus = 0;
            return parsed;
        }
        if (arg == "--screenshot") {
            if (i + 1 >= argc) return fail("--screenshot needs a file name");
            // The next argument is taken as it stands, even one that begins with a dash.
            parsed.screenshot = argv[++i];
        } else if (auto own = ownOptions.find(arg); own != ownOptions.end()) {
            // With argc 4, an option at 2 that takes two values fails, since 2 + 2 reaches argc.
            if (i + own->second >= argc)
                return fail(arg + " needs " + std::to_string(own->second) + (own->second == 1 ? " value" : " values"));
            std::vector<std::string>& values = parsed.options[arg];
            // An option given twice keeps the values of its last use.
            values.clear();
            for (int n = 0; n < own->second; ++n) values.push_back(argv[++i]);
        } else if (!arg.empty() && arg[0] == '-') {
            return fail("unknown option " + arg);
        } else if (!parsed.file.empty()) {
            return fail("more than one file given");
        } else {
            parsed.file = arg;
        }
    }
    return parsed;
}

}  // namespace ui
