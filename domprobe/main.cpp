// domprobe: the DOM explorer. Without commands it opens its window; with commands it runs
// them on a file without a window and prints what they show.
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "domprobe/command_line.h"
#include "platform/component/output.h"
#include "platform/version/version.h"

#ifdef DOMPROBE_WITH_WINDOW
#include <QApplication>

#include "domprobe/frm_main.h"
#include "platform/ui/qt_prompter.h"
#endif

namespace {

#ifdef DOMPROBE_WITH_WINDOW
bool displayAvailable() {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* value = std::getenv(name); value && *value) return true;
    return false;
}

// commands run in the window after FILE loaded, for the screenshot mode.
int runWindow(int argc, char** argv, const std::string* file, const std::string* screenshot,
              const std::function<void(domprobe::Explorer&)>& commands = {}) {
    QApplication app(argc, argv);
    ui::installQtEventLoop();
    ui::WindowPrompter prompter(screenshot != nullptr);
    try {
        domprobe::FrmMain window(prompter);
        prompter.setWindow(&window);
        window.show();
        if (file) window.openAtStart(*file);
        if (screenshot) {
            const bool loaded = !file || !window.explorer().sCurrentFile.empty();
            if (loaded && commands) commands(window.explorer());
            app.processEvents();
            const bool saved = window.grab().save(QString::fromStdString(*screenshot));
            domprobe::leaveToExit(window.explorer().oDocument);
            return saved && loaded ? 0 : 1;
        }
        const int status = app.exec();
        domprobe::leaveToExit(window.explorer().oDocument);
        return status;
    } catch (const component::Error& e) {
        prompter.messageBox(e.description, ui::Icon::Critical, domprobe::kWindowCaption);
        std::cerr << "domprobe: " << e.description << '\n';
        return 1;
    }
}
#endif

}  // namespace

int main(int argc, char** argv) {
    component::checkOutputsAtExit("domprobe");
    std::vector<std::string> args(argv + 1, argv + argc);
    // Help and version are found at any position and win over every later check, so "f.xml --bogus
    // --help" prints the usage and succeeds.
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            std::cout << domprobe::usageText();
            return domprobe::kExitOk;
        }
        if (arg == "--version") {
            std::cout << domkit::versionLine("domprobe");
            return domprobe::kExitOk;
        }
    }
    if (!args.empty() && !args[0].empty() && args[0][0] == '-') {
        std::cerr << "domprobe: the first argument is the file to open (see --help)\n";
        return domprobe::kExitBadArguments;
    }
    // FILE [COMMAND...] --screenshot PNG: the commands run in the window before the picture.
    bool screenshot = args.size() >= 3 && args[args.size() - 2] == "--screenshot";
    std::function<void(domprobe::Explorer&)> commands;
    if (screenshot) {
        // With "f.xml --list-nodes --screenshot p.png" the option is second to last, so the
        // command parser gets "f.xml --list-nodes". In any other position the option is left in
        // the arguments and goes to runCommands().
        auto parsed = domprobe::commandsFor(std::vector<std::string>(args.begin(), args.end() - 2));
        // The result holds either an error text or, as its first alternative, the function that
        // runs the commands.
        if (auto* bad = std::get_if<std::string>(&parsed)) {
            std::cerr << "domprobe: " << *bad << " (see --help)\n";
            return domprobe::kExitBadArguments;
        }
        commands = std::get<0>(parsed);
    }
    if (args.size() <= 1 || screenshot) {
#ifdef DOMPROBE_WITH_WINDOW
        if (!displayAvailable()) {
            std::cerr << "domprobe: no display for the window; give commands to run without one (see --help)\n";
            return domprobe::kExitLoadFailed;
        }
        // Both pointers lead into args, which outlives the call. Without a screenshot, commands is
        // empty and runWindow() does not call it.
        return runWindow(argc, argv, args.empty() ? nullptr : &args[0], screenshot ? &args.back() : nullptr, commands);
#else
        std::cerr << "domprobe: built without its window; give commands to run (see --help)\n";
        return domprobe::kExitBadArguments;
#endif
    }
    return domprobe::runCommands(args, std::cout, std::cerr);
}
