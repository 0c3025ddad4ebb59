// vbsrun FILE.vbs [PROCEDURE [ARG...]]: adds a script file's code and runs one procedure,
// so that a script can be tried before a host runs it.

#include <fstream>
#include <iostream>
#include <optional>

#include "platform/cli/command_line.h"
#include "platform/component/output.h"
#include "platform/script/engine.h"
#include "platform/version/version.h"
#include "xmlservice/scripting/bindings.h"
#include "vbsrun/result_print.h"

namespace {

constexpr const char* kUsage =
    "usage: vbsrun FILE.vbs [PROCEDURE [ARG...]]\n"
    "Adds the code of FILE.vbs (its module-level statements run at once), then runs\n"
    "PROCEDURE with the arguments and prints a Function's result.\n"
    "Arguments that read as numbers are passed as numbers, the others as strings.\n"
    "CreateObject knows \"xmlservice.DOMDocument\" and \"xmlservice.FreeThreadedDOMDocument\".\n"
    "Errors print as 'error NUMBER: DESCRIPTION (line N)'.\n"
    "\n"
    "  --help     show this help\n"
    "  --version  show the version\n"
    "\n"
    "Exit status: 0; 1 for an error of the script; 2 when FILE.vbs is missing or cannot be\n"
    "read.\n";

script::Value argument(const std::string& text) {
    double d;
    if (!text.empty() && text.find_first_not_of("+-0123456789.eE") == std::string::npos &&
        script::parseNumber(text, d)) {
        if (text.find_first_of(".eE") == std::string::npos && d >= -2147483648.0 && d <= 2147483647.0)
            return script::Value::number(static_cast<long long>(d));
        return script::Value(d);
    }
    return script::Value(text);
}

int runScript(std::ifstream& in, int argc, char** argv);

}  // namespace

int main(int argc, char** argv) {
    component::checkOutputsAtExit("vbsrun");
    component::bufferStandardOutput();
    // Only the first argument may be an option: after FILE.vbs come the procedure and its
    // arguments, which may look like options ("-1"). Anything else that starts with a dash
    // is taken for the file's name, as it always was.
    enum Option { kHelp, kVersion };
    cli::Parser parser(argc, argv,
                       {{.id = kHelp, .longName = "help", .shortName = 'h'}, {.id = kVersion, .longName = "version"}});
    const std::optional<cli::Argument> first = parser.next();
    if (!first) {
        std::cerr << "vbsrun: missing FILE.vbs (try --help)\n";
        return 2;
    }
    if (first->kind == cli::Argument::Kind::Option && first->id == kHelp) {
        std::cout << kUsage;
        return 0;
    }
    if (first->kind == cli::Argument::Kind::Option && first->id == kVersion) {
        std::cout << domkit::versionLine("vbsrun");
        return 0;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "vbsrun: cannot read " << argv[1] << "\n";
        return 2;
    }
    // A failed allocation outside the engine (reading a huge file) is the script's error 7.
    try {
        return runScript(in, argc, argv);
    } catch (const std::bad_alloc&) {
        std::cerr << "error 7: Out of memory\n";
        return 1;
    }
}

namespace {

// Reads the file into one string (without the second copy a string stream would make), adds
// its code and runs the procedure the arguments name.
int runScript(std::ifstream& in, int argc, char** argv) {
    std::string text;
    in.seekg(0, std::ios::end);
    if (std::streamoff size = in.tellg(); size > 0) text.reserve(static_cast<std::size_t>(size));
    in.clear();
    in.seekg(0, std::ios::beg);
    char buffer[1 << 16];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (in.bad()) {
        std::cerr << "vbsrun: cannot read " << argv[1] << "\n";
        return 2;
    }
    script::Engine engine;
    xmlscript::registerBindings(engine);
    try {
        engine.addCode(text);
        if (argc >= 3) {
            std::vector<script::Value> args;
            for (int i = 3; i < argc; ++i) args.push_back(argument(argv[i]));
            xmlscript::printResult(engine.run(argv[2], std::move(args)), std::cout);
        }
    } catch (const script::ScriptError& e) {
        std::cerr << "error " << e.number << ": " << e.description;
        if (e.isCompileError()) std::cerr << " (line " << e.line << ", column " << e.column << ")";
        else if (e.line > 0) std::cerr << " (line " << e.line << ")";
        std::cerr << "\n";
        return 1;
    } catch (const component::Error& e) {
        std::cerr << "error " << e.number << ": " << e.description << "\n";
        return 1;
    }
    // What the script made (its documents above all) goes with the process.
    component::endWithoutRelease(0, "vbsrun");
    return 0;
}

}  // namespace
