// arcweave URL-OR-PATH [--xlink-namespace URI]...: prints the linked document.

#include <filesystem>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "arcweave/arcweave.h"
#include "platform/cli/command_line.h"
#include "platform/heap/heap.h"
#include "platform/component/output.h"
#include "platform/version/version.h"
#include "xmlservice/url.h"

namespace {

// Holds no newline, because badArguments prints it inside a single error line.
constexpr const char* kUsage = "usage: arcweave URL-OR-PATH [--xlink-namespace URI]...";
constexpr const char* kHelp =
    "Loads an XML resource (a path, a file: or http(s): URL, with an optional #fragment),\n"
    "embeds the XLink links that ask to be embedded on load, marks every other link in the\n"
    "simple-link vocabulary and prints the resulting document.\n"
    "\n"
    "  --xlink-namespace URI  match XLink attributes in URI (repeatable; replaces the defaults\n"
    "                         http://www.w3.org/1999/xlink/namespaces/ and http://www.w3.org/1999/xlink)\n"
    "  --help                 show this help\n"
    "  --version              show the version\n"
    "\n"
    "Exit status: 0; 1 when the resource cannot be loaded or linked, or the output cannot be\n"
    "written; 2 for bad arguments.\n";

// A relative path becomes absolute, so that every link the document writes to itself,
// however it names it, resolves to the same URL part as the document.
std::string resourceFromArgument(const std::string& argument) {
    if (xmlservice::hasScheme(argument)) return argument;
    // The fragment is set aside first, so that slashes and dots in it are not normalised as path:
    // in /data, "x/../a.xml#s/1" becomes "/data/a.xml#s/1".
    const std::size_t hash = argument.find('#');
    const std::string path = argument.substr(0, hash);
    const std::string fragment = hash == std::string::npos ? std::string() : argument.substr(hash);
    // An argument such as "#s1" names no file to make absolute, so it goes on as it stands.
    if (path.empty()) return argument;
    return std::filesystem::absolute(path).lexically_normal().string() + fragment;
}

int badArguments(const std::string& message) {
    std::cerr << "arcweave: " << message << " (" << kUsage << ")\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    heap::tuneForLargeTrees();
    component::checkOutputsAtExit("arcweave");
    component::bufferStandardOutput();
    std::string resource;
    std::vector<std::string> namespaces;
    enum OptionId { kHelpOption, kVersionOption, kNamespaceOption };
    cli::Parser parser(argc, argv,
                       {{.id = kHelpOption, .longName = "help", .shortName = 'h'},
                        {.id = kVersionOption, .longName = "version"},
                        {.id = kNamespaceOption, .longName = "xlink-namespace", .values = 1, .attached = true}});
    while (auto arg = parser.next()) {
        if (arg->kind == cli::Argument::Kind::Unknown) return badArguments("unknown option " + arg->text);
        if (arg->kind == cli::Argument::Kind::Operand) {
            if (!resource.empty()) return badArguments("only one resource may be given");
            if (arg->text.empty()) return badArguments("the resource is empty");
            resource = arg->text;
            continue;
        }
        switch (arg->id) {
        case kHelpOption: std::cout << kUsage << "\n\n" << kHelp; return 0;
        case kVersionOption: std::cout << domkit::versionLine("arcweave"); return 0;
        case kNamespaceOption:
            if (!arg->complete || arg->values[0].empty()) return badArguments("--xlink-namespace needs a URI");
            namespaces.push_back(arg->values[0]);
            break;
        }
    }
    if (resource.empty()) return badArguments("no resource given");

    try {
        auto linked = std::make_shared<arcweave::XLinkedDocument>();
        if (!namespaces.empty()) linked->setXLinkNamespaces(namespaces);
        linked->oLocation()->sComplexURL = resourceFromArgument(resource);
        // Written as it is made: a large result is never held twice.
        char last = '\n';
        bool any = false;
        linked->writeLinked([&](std::string_view piece) {
            if (piece.empty()) return;
            std::cout.write(piece.data(), static_cast<std::streamsize>(piece.size()));
            last = piece.back();
            any = true;
        });
        // Where the component would hand back its "dummy" resource for a document it could
        // not load, the command line fails, with the reason.
        if (!linked->resourceLoadFailure().empty()) {
            std::cerr << "arcweave: " << linked->resourceLoadFailure() << "\n";
            return 1;
        }
        if (!any || last != '\n') std::cout << '\n';
        std::cout << std::flush;
        // The documents go with the process: nothing is saved or closed after the output.
        component::endWithoutRelease(std::cout ? 0 : 1, "arcweave");
        return std::cout ? 0 : 1;
    } catch (const component::Error& error) {
        std::cerr << "error " << error.number << " (" << error.source << "): " << error.description << "\n";
        return 1;
    } catch (const std::bad_alloc&) {
        std::cerr << "arcweave: out of memory\n";
        return 1;
    } catch (const std::exception& error) {
        std::cerr << "error 0 (arcweave): " << error.what() << "\n";
        return 1;
    }
}
