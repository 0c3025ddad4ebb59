// component-register: registers server libraries in the component registry, or lists it.
#include <iostream>
#include <string>
#include <vector>

#include "platform/cli/command_line.h"
#include "platform/component/output.h"
#include "platform/component/runtime.h"
#include "platform/version/version.h"

namespace {
void usage(std::ostream& out) {
    out << "usage: component-register [--registry FILE] LIBRARY...\n"
           "       component-register [--registry FILE] --list\n"
           "Registers the classes that each server LIBRARY serves, or prints the registry.\n"
           "The registry is $DOMKIT_COMPONENTS, else components.reg beside the runtime library.\n"
           "Lines of the registry that cannot be read are reported and kept as they are.\n"
           "A registry that is a symbolic link is written through it; one that is not a\n"
           "regular file (a folder, a FIFO, a device) or is larger than 64 MB is refused.\n"
           "\n"
           "  --registry FILE  the registry to change or list\n"
           "  --list           print the registry: class id, name and library per line\n"
           "  --help           show this help\n"
           "  --version        show the version\n"
           "\n"
           "Exit status: 0; 1 when a library cannot be registered or the registry cannot be\n"
           "read or written; 2 for bad arguments.\n";
}
}  // namespace

int main(int argc, char** argv) {
    component::checkOutputsAtExit("component-register");
    std::string registry = component::Registry::defaultPath();
    std::vector<std::string> libraries;
    bool list = false;
    enum OptionId { kHelpOption, kVersionOption, kListOption, kRegistryOption };
    cli::Parser parser(argc, argv,
                       {{.id = kHelpOption, .longName = "help", .shortName = 'h'},
                        {.id = kVersionOption, .longName = "version"},
                        {.id = kListOption, .longName = "list"},
                        {.id = kRegistryOption, .longName = "registry", .values = 1}});
    while (auto arg = parser.next()) {
        // A lone "-" is refused as an option: no library is read from standard input.
        const bool unknown = arg->kind == cli::Argument::Kind::Unknown || !arg->complete ||
                             (arg->kind == cli::Argument::Kind::Operand && arg->text == "-");
        if (unknown) {
            std::cerr << "component-register: unknown option " << arg->text << "\n";
            return 2;
        }
        if (arg->kind == cli::Argument::Kind::Operand) {
            libraries.push_back(arg->text);
            continue;
        }
        switch (arg->id) {
        case kHelpOption: usage(std::cout); return 0;
        case kVersionOption: std::cout << domkit::versionLine("component-register"); return 0;
        case kListOption: list = true; break;
        case kRegistryOption: registry = arg->values.front(); break;
        }
    }
    if (!list && libraries.empty()) {
        usage(std::cerr);
        return 2;
    }
    try {
        // Lines the registry holds but this program cannot read stay in it, unchanged; said
        // once, so that a damaged registry does not pass unnoticed.
        const component::Registry before = component::Registry::read(registry);
        for (const auto& unread : before.unreadLines())
            std::cerr << "component-register: " << registry << ":" << unread.number
                      << ": cannot read this line; it is kept as it is\n";
        for (const auto& library : libraries)
            for (const auto& entry : component::registerServer(library, registry))
                std::cout << "registered " << entry.classId.toString() << " " << entry.name << "\n";
        if (list) {
            // Read again only when this run changed it.
            const component::Registry current = libraries.empty() ? before : component::Registry::read(registry);
            for (const auto& entry : current.entries())
                std::cout << entry.classId.toString() << '\t' << entry.name << '\t' << entry.library << "\n";
        }
    } catch (const component::Error& e) {
        std::cerr << "component-register: " << e.description << "\n";
        return 1;
    }
    return 0;
}
