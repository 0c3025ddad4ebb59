#include "platform/ui/window_arguments.h"

#include <iostream>

#include "platform/cli/command_line.h"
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
    enum OptionId { kHelp = -1, kVersion = -2, kScreenshot = -3 };  // the program's own count from 0
    std::vector<cli::Option> options = {{.id = kHelp, .longName = "help", .shortName = 'h'},
                                        {.id = kVersion, .longName = "version"},
                                        {.id = kScreenshot, .longName = "screenshot", .values = 1}};
    std::vector<std::string> ownNames;
    for (const auto& [own, values] : ownOptions) {
        const bool isLong = own.starts_with("--");
        options.push_back({.id = static_cast<int>(ownNames.size()),
                           .longName = isLong ? std::string_view(own).substr(2) : std::string_view(),
                           .shortName = !isLong && own.size() == 2 && own[0] == '-' ? own[1] : '\0',
                           .values = values});
        ownNames.push_back(own);
    }
    cli::Parser parser(argc, argv, std::move(options));
    while (auto arg = parser.next()) {
        // "-" is no file here: the viewers open files by name only.
        if (arg->kind == cli::Argument::Kind::Unknown || arg->text == "-") return fail("unknown option " + arg->text);
        if (arg->kind == cli::Argument::Kind::Operand) {
            if (!parsed.file.empty()) return fail("more than one file given");
            parsed.file = arg->text;
            continue;
        }
        switch (arg->id) {
        case kHelp:
            std::cout << usage;
            parsed.exitStatus = 0;
            return parsed;
        case kVersion:
            std::cout << domkit::versionLine(name);
            parsed.exitStatus = 0;
            return parsed;
        case kScreenshot:
            if (!arg->complete) return fail("--screenshot needs a file name");
            parsed.screenshot = arg->values[0];
            break;
        default: {
            const std::string& own = ownNames[static_cast<std::size_t>(arg->id)];
            const int count = ownOptions.at(own);
            if (!arg->complete)
                return fail(own + " needs " + std::to_string(count) + (count == 1 ? " value" : " values"));
            parsed.options[own] = arg->values;
        }
        }
    }
    return parsed;
}

}  // namespace ui
