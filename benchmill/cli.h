#pragma once
// The command line: options, and the headless runs that need no window.

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "benchmill/report.h"

namespace benchmill {

// Exit codes of the headless runs.
inline constexpr int kExitOk = 0;
inline constexpr int kExitTestFailed = 1;  // an unknown test name, a test that could not run, or a
                                           // settings file that is not a catalogue
inline constexpr int kExitUsage = 2;       // bad arguments, a missing data folder or settings file

struct Options {
    bool help = false;
    bool version = false;
    bool list = false;
    std::optional<std::string> run;         // the catalogue name of the test to run
    std::optional<std::string> iterations;  // typed into the iterations box
    Format format = Format::Table;
    int passes = kGridPasses;  // passes per technique; the grid shows the first five
    bool interleave = false;   // the technique that opens a pass alternates
    std::optional<std::filesystem::path> dataDir;
    std::optional<std::filesystem::path> screenshot;  // window: run, grab the window, save, quit

    // A headless run: --list or --run without --screenshot.
    bool headless() const { return !screenshot && (list || run); }
};

// The options of the arguments (without the program name), or the one-line error message.
std::variant<Options, std::string> parseOptions(const std::vector<std::string>& args);

std::string usageText();
std::string versionText();

// Where the files are: --data-dir, or beside the program.
DataPaths dataPathsFor(const Options& options, const std::filesystem::path& programDir);

// Why the --data-dir folder cannot serve ("the data folder DIR does not exist", ...), or
// nothing when it can or none was given.
std::optional<std::string> dataDirProblem(const Options& options);

// --list or --run without a window: the catalogue, or the grid of one run, on out; message
// boxes and errors on err. Returns the exit code.
int runHeadless(const Options& options, const DataPaths& paths, std::ostream& out, std::ostream& err);

}  // namespace benchmill
