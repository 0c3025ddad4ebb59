// component-register: registers server libraries in the component registry, or lists it.
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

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
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") { usage(std::cout); return 0; }
        if (arg == "--version") { std::cout << domkit::versionLine("component-register"); return 0; }
        if (arg == "--list") list = true;
        else if (arg == "--registry" && i + 1 < argc) registry = argv[++i];
        else if (!arg.empty() && arg[0] == '-') { std::cerr << "component-register: unknown option " << arg << "\n"; return 2; }
        else libraries.push_back(arg);
    }
    if (!list && libraries.empty()) { usage(std::cerr); return 2; }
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
