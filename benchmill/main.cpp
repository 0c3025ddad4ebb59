// benchmill: the window, or with --list / --run a headless run of the same core.

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <algorithm>
#include <filesystem>
#include <iostream>

#include "benchmill/cli.h"
#include "benchmill/form1.h"
#include "platform/component/output.h"
#include "platform/ui/screenshot.h"

namespace {

std::filesystem::path programDir(const char* argv0) {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) self = std::filesystem::absolute(argv0, ec);
    return self.parent_path();
}

// Opens the window, runs the test of --run in it, and saves a picture of the window.
int screenshot(benchmill::Form1& window, const benchmill::Options& options) {
    // The picture is not bounded by a screen.
    window.resize(window.openingSize());
    window.show();
    window.releaseStartBoxes();
    QApplication::processEvents();
    if (options.run) {
        const auto& names = window.core().List1();
        auto found = std::find(names.begin(), names.end(), *options.run);
        if (found == names.end()) {
            std::cerr << "benchmill: no test named \"" << *options.run << "\" (see --list)\n";
            return benchmill::kExitTestFailed;
        }
        window.selectRow(static_cast<int>(found - names.begin()));
        if (options.iterations)
            window.findChild<QLineEdit*>("Text3")->setText(QString::fromStdString(*options.iterations));
        window.findChild<QPushButton*>("Command1")->click();
        QApplication::processEvents();
    }
    if (!ui::saveScreenshot(window, options.screenshot->string(), "benchmill")) return benchmill::kExitUsage;
    // A run that failed (its box went to standard error) ends as it does without the window.
    return options.run && window.lastOutcome().error ? benchmill::kExitTestFailed : benchmill::kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    component::checkOutputsAtExit("benchmill");
    auto parsed = benchmill::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (auto* message = std::get_if<std::string>(&parsed)) {
        std::cerr << "benchmill: " << *message << "\n";
        return benchmill::kExitUsage;
    }
    const auto& options = std::get<benchmill::Options>(parsed);
    if (options.help) {
        std::cout << benchmill::usageText();
        return benchmill::kExitOk;
    }
    if (options.version) {
        std::cout << benchmill::versionText();
        return benchmill::kExitOk;
    }
    if (auto problem = benchmill::dataDirProblem(options)) {
        std::cerr << "benchmill: " << *problem << "\n";
        return benchmill::kExitUsage;
    }
    const auto paths = benchmill::dataPathsFor(options, programDir(argv[0]));
    if (options.headless()) return benchmill::runHeadless(options, paths, std::cout, std::cerr);

    QApplication app(argc, argv);
    QApplication::setApplicationName(benchmill::kProgramTitle);
    ui::installQtEventLoop();
    if (options.screenshot) {
        // Nobody is there to answer a box: its text goes to standard error instead.
        ui::ScreenshotPrompter prompter;
        benchmill::Form1 window(paths, &prompter);
        window.core().setPasses(options.passes);
        window.core().setInterleave(options.interleave);
        return screenshot(window, options);
    }
    benchmill::Form1 window(paths);
    window.core().setPasses(options.passes);
    window.core().setInterleave(options.interleave);
    window.show();
    return app.exec();
}
