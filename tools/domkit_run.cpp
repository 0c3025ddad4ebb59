// domkit-run: for each XML document in the examples folder, its root element and its node
// count (the length of the "//" selection), read through the XML document service.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/version/version.h"
#include "xmlservice/document.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage: domkit-run [--help] [--version] [FOLDER]\n"
    "Prints, for each .xml document in FOLDER (default: the examples folder, found from\n"
    "DOMKIT_EXAMPLES or beside the build), its root element and its node count.\n";

// The examples folder: DOMKIT_EXAMPLES, else <program>/../../../examples (build/<preset>/bin).
fs::path examplesFolder() {
    // An empty variable counts as unset. The value is not checked here; main tests whichever
    // folder comes out.
    if (const char* env = std::getenv("DOMKIT_EXAMPLES"); env && *env) return env;
    std::error_code ec;
    // The link names the running executable, so the result depends neither on the working
    // directory nor on how the program was called.
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return "examples";
    // For /src/build/release/bin/domkit-run the parent is /src/build/release/bin, three steps up
    // lead to /src, and the result is /src/examples. The path is shortened as text, without
    // looking at the disk.
    return (self.parent_path() / ".." / ".." / ".." / "examples").lexically_normal();
}

}  // namespace

int main(int argc, char** argv) {
    fs::path folder;
    // Arguments act in the order given: --help or --version ends the run at once, whatever follows
    // it, but an error before it wins.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::fputs(domkit::versionLine("domkit-run").c_str(), stdout);
            return 0;
        }
        if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "domkit-run: unknown option %s (try --help)\n", arg.c_str());
            return 2;
        }
        // An empty folder means that none was given yet, so an empty argument leaves the default
        // in force.
        if (!folder.empty()) {
            std::fprintf(stderr, "domkit-run: only one folder may be given (try --help)\n");
            return 2;
        }
        folder = arg;
    }
    if (folder.empty()) folder = examplesFolder();
    std::error_code ec;
    // With the error code passed, a missing or unreadable folder gives false here instead of an
    // exception.
    if (!fs::is_directory(folder, ec)) {
        std::fprintf(stderr, "domkit-run: no examples folder at %s\n", folder.string().c_str());
        return 1;
    }
    std::vector<fs::path> documents;
    // Subfolders are not entered, and the extension must be exactly .xml.
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.is_regular_file() && entry.path().extension() == ".xml") documents.push_back(entry.path());
    // A directory lists its entries in no fixed order; sorting keeps the output the same from run
    // to run.
    std::sort(documents.begin(), documents.end());
    if (documents.empty()) {
        std::fprintf(stderr, "domkit-run: no .xml documents in %s\n", folder.string().c_str());
        return 1;
    }
    int failures = 0;
    for (const fs::path& path : documents) {
        xmlservice::Document doc = xmlservice::Document::create();
        // Documents load asynchronously by default; switched off, load returns the final result
        // and parseError can be read straight after it.
        doc.setAsync(false);
        std::string name = path.filename().string();
        if (!doc.load(path.string())) {
            xmlservice::ParseError e = doc.parseError();
            std::printf("%s: not loaded (line %ld): %s\n", name.c_str(), e.line, e.reason.c_str());
            // One bad document does not stop the rest; it only turns the final status into 1.
            ++failures;
            continue;
        }
        xmlservice::Node root = doc.documentElement();
        long nodes = doc.selectNodes("//").length();
        std::printf("%s: root element %s, %ld nodes\n", name.c_str(), root.nodeName().c_str(), nodes);
    }
    return failures == 0 ? 0 : 1;
}
