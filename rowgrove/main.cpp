// rowgrove: shows the node names of an XML document, by default a recordset file, as a tree.
#include <QApplication>
#include <QLineEdit>

#include "platform/component/output.h"
#include "platform/ui/qt_prompter.h"
#include "platform/ui/screenshot.h"
#include "platform/ui/window_arguments.h"
#include "rowgrove/form1.h"

// Everything that can end the run early is settled before any widget exists; after that either the
// screenshot branch or the event loop decides the exit status.
int main(int argc, char** argv) {
    // Set up before the arguments are read, so that the early return for --help is covered too:
    // usage text that cannot be written ends in status 1.
    component::checkOutputsAtExit("rowgrove");
    nodeview::tuneHeapForLargeTrees();
    const ui::WindowArguments args = ui::parseWindowArguments(
        argc, argv, "rowgrove",
        "usage: rowgrove [FILE] [--screenshot PNG]\n"
        "Opens the recordset tree viewer; FILE replaces the default recordset.xml of the working directory.\n"
        "\n"
        "  --screenshot PNG  press Load and Display in tree, save a picture of the window as it\n"
        "                    shows then and exit; message boxes go to standard error\n"
        "  --help            show this help\n"
        "  --version         show the version\n"
        "\n"
        "Exit status: 0; 1 when the picture cannot be saved with --screenshot or the file\n"
        "did not load; 2 for bad arguments.\n");
    if (args.exitStatus) return *args.exitStatus;
    QApplication app(argc, argv);
    ui::WindowPrompter prompter(!args.screenshot.empty());
    rowgrove::Form1 window(prompter);
    // Form1's constructor needs the prompter, so the prompter learns of its window only
    // afterwards; being declared first, it also outlives the window.
    prompter.setWindow(&window);
    if (!args.file.empty()) window.Text1->setText(QString::fromStdString(args.file));
    window.show();
    if (!args.screenshot.empty()) {
        // The window as a user sees it after pressing both buttons: every item collapsed.
        window.loadAndDisplay();
        const xmlservice::Document& document = window.viewer().oDocument;
        const bool loaded = !document.isNull() && !document.documentElement().isNull();
        // The save stands first in the condition, so the picture is written even when the load
        // failed; status 0 needs both.
        return ui::saveScreenshot(window, args.screenshot, "rowgrove") && loaded ? 0 : 1;
    }
    return app.exec();
}
