#include "benchmill/cli.h"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "benchmill/numeric.h"
#include "platform/cli/command_line.h"
#include "platform/ui/prompter.h"
#include "platform/version/version.h"

namespace benchmill {
namespace {

constexpr const char* kSettingsRoot = "settings";

}  // namespace

std::string usageText() {
    return "usage: benchmill [OPTIONS]\n"
           "Times two techniques of an XML task against each other over five passes (or --passes N).\n"
           "Without --list or --run it opens the window.\n"
           "\n"
           "  --list                 print the names of the tests in the catalogue\n"
           "  --run NAME             run the test NAME without a window and print its grid\n"
           "  --iterations N         iterations per pass (default: the test's own, or 10)\n"
           "  --passes N             passes per technique, 5 to 1000 (default 5); the grid shows\n"
           "                         the first five, the statistics and exports cover all\n"
           "                         (the SAX test always makes five)\n"
           "  --interleave           alternate the technique that opens a pass (A B, B A, ...),\n"
           "                         so that both meet the same spells of the machine's load\n"
           "  --format FORMAT        table (default), csv, json or markdown\n"
           "  --data-dir DIR         read settings.xml, scriptcode.vbs and XMLsources/ from DIR\n"
           "                         (default: beside the program, data files in ../XMLsources;\n"
           "                         installed: PREFIX/share/domkit)\n"
           "  --screenshot FILE      open the window, run --run NAME in it, save a picture, quit\n"
           "  --help                 show this help\n"
           "  --version              show the version\n"
           "\n"
           "Under the grid: each technique's median pass, spread and time per iteration, the\n"
           "ratio B/A of the medians with a 95% interval, a verdict, and warnings where the\n"
           "figures cannot be trusted.\n"
           "\n"
           "Exit status: 0; 1 for an unknown test name or a test that could not run; 2 for bad\n"
           "arguments, a settings file that cannot be read or a picture that cannot be saved.\n";
}

std::string versionText() { return domkit::versionLine("benchmill"); }

std::variant<Options, std::string> parseOptions(const std::vector<std::string>& args) {
    enum OptionId { kHelp, kVersion, kList, kInterleave, kRun, kIterations, kFormat, kDataDir, kScreenshot, kPasses };
    cli::Parser parser(args, {{.id = kHelp, .longName = "help", .shortName = 'h'},
                              {.id = kVersion, .longName = "version"},
                              {.id = kList, .longName = "list"},
                              {.id = kInterleave, .longName = "interleave"},
                              {.id = kRun, .longName = "run", .values = 1},
                              {.id = kIterations, .longName = "iterations", .values = 1},
                              {.id = kFormat, .longName = "format", .values = 1},
                              {.id = kDataDir, .longName = "data-dir", .values = 1},
                              {.id = kScreenshot, .longName = "screenshot", .values = 1},
                              {.id = kPasses, .longName = "passes", .values = 1}});
    Options options;
    while (auto arg = parser.next()) {
        if (arg->kind != cli::Argument::Kind::Option) return "unknown argument \"" + arg->text + "\" (see --help)";
        if (!arg->complete) return arg->text + " needs a value";
        const std::string* v = arg->values.empty() ? nullptr : &arg->values[0];
        switch (arg->id) {
        case kHelp: options.help = true; break;
        case kVersion: options.version = true; break;
        case kList: options.list = true; break;
        case kInterleave: options.interleave = true; break;
        case kRun: options.run = *v; break;
        case kIterations:
            if (!toIterations(*v)) return "--iterations needs a whole number, not \"" + *v + "\"";
            options.iterations = *v;
            break;
        case kFormat: {
            auto format = parseFormat(*v);
            if (!format) return "unknown format \"" + *v + "\" (table, csv, json or markdown)";
            options.format = *format;
            break;
        }
        case kPasses: {
            auto passes = parseNumber(*v);
            if (!passes || *passes != std::floor(*passes) || *passes < kGridPasses || *passes > kMaxPasses)
                return "--passes needs a whole number from " + std::to_string(kGridPasses) + " to " +
                       std::to_string(kMaxPasses) + ", not \"" + *v + "\"";
            options.passes = static_cast<int>(*passes);
            break;
        }
        case kDataDir: options.dataDir = *v; break;
        case kScreenshot: options.screenshot = *v; break;
        }
    }
    if (options.list && options.run) return "--list and --run cannot be combined";
    if (options.screenshot && options.list) return "--screenshot cannot be combined with --list";
    return options;
}

// Beside the program in a build; in an installed tree, the data stand in <prefix>/share/domkit.
DataPaths dataPathsFor(const Options& options, const std::filesystem::path& programDir) {
    if (options.dataDir) return DataPaths::inFolder(*options.dataDir);
    std::error_code ec;
    const std::filesystem::path installed = programDir / ".." / "share" / "domkit";
    if (!std::filesystem::exists(programDir / "settings.xml", ec) &&
        std::filesystem::exists(installed / "settings.xml", ec))
        return DataPaths::inFolder(installed.lexically_normal());
    return DataPaths::besideProgram(programDir);
}

std::optional<std::string> dataDirProblem(const Options& options) {
    if (!options.dataDir) return std::nullopt;
    std::error_code ec;
    const auto status = std::filesystem::status(*options.dataDir, ec);
    if (!std::filesystem::exists(status)) return "the data folder " + options.dataDir->string() + " does not exist";
    if (!std::filesystem::is_directory(status))
        return "the data folder " + options.dataDir->string() + " is not a folder";
    return std::nullopt;
}

int runHeadless(const Options& options, const DataPaths& paths, std::ostream& out, std::ostream& err) {
    // Told first: without the folder, every file in it is missing, and naming one misleads.
    if (auto problem = dataDirProblem(options)) {
        err << "benchmill: " << *problem << '\n';
        return kExitUsage;
    }
    ui::ConsolePrompter prompter(err);  // the run's message boxes, one line each
    Bench bench(paths, prompter, makeScriptHost());
    bench.setPasses(options.passes);
    bench.setInterleave(options.interleave);
    // Listing reads the catalogue only: the script file's code runs when a run needs it.
    if (options.list) bench.LoadSettings();
    else bench.Form1Load();
    const xmlservice::Node root = bench.oSettings.documentElement();
    if (root.isNull()) {
        err << "benchmill: cannot read the settings file " << paths.settingsFile.string() << ": "
            << bench.settingsError() << '\n';
        return kExitUsage;
    }
    if (root.nodeName() != kSettingsRoot) {
        err << "benchmill: the settings file " << paths.settingsFile.string() << " has the root element "
            << root.nodeName() << ", not " << kSettingsRoot << '\n';
        return kExitTestFailed;
    }
    const auto& names = bench.List1();
    if (options.list) {
        for (const auto& name : names) out << name << '\n';
        return kExitOk;
    }

    auto found = std::find(names.begin(), names.end(), *options.run);
    if (found == names.end()) {
        err << "benchmill: no test named \"" << *options.run << "\" (see --list)\n";
        return kExitTestFailed;
    }
    bench.List1Click(static_cast<int>(found - names.begin()));
    if (options.iterations) {
        // A disabled iterations box cannot be typed into.
        if (bench.Text3Enabled) bench.Text3 = *options.iterations;
        else if (toIterations(*options.iterations) != toIterations(bench.Text3))
            err << "benchmill: the iterations of this test are fixed at " << bench.Text3 << "; --iterations ignored\n";
    }
    auto outcome = bench.Command1Click();
    out << formatRun(bench.lastRun(), options.format);
    if (!outcome.matched) {
        err << "benchmill: \"" << outcome.testName << "\" is not a test this program knows\n";
        return kExitTestFailed;
    }
    return outcome.error ? kExitTestFailed : kExitOk;
}

}  // namespace benchmill
