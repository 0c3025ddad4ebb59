// branchpad: shows an XML document as a tree and moves nodes by drag and drop.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>

#include "branchpad/form1.h"
#include "platform/component/output.h"
#include "platform/ui/qt_prompter.h"
#include "platform/ui/screenshot.h"
#include "platform/ui/window_arguments.h"

int main(int argc, char** argv) {
    component::checkOutputsAtExit("branchpad");
    const ui::WindowArguments args = ui::parseWindowArguments(
        argc, argv, "branchpad",
        "usage: branchpad [FILE] [--screenshot PNG]\n"
        "Opens the tree viewer; with FILE, loads it without validation and displays it.\n"
        "\n"
        "  --screenshot PNG  save a picture of the window, every item open, and exit\n"
        "  --help            show this help\n"
        "  --version         show the version\n"
        "\n"
        "Exit status: 0; 1 when FILE fails to load or the picture cannot be saved with\n"
        "--screenshot; 2 for bad arguments.\n");
    if (args.exitStatus) return *args.exitStatus;
    QApplication app(argc, argv);
    // A picture is taken without anyone to answer a box: boxes go to standard error at once.
    ui::QtPrompter qtPrompter;
    ui::ScreenshotPrompter screenshotPrompter;
    ui::Prompter& prompter = args.screenshot.empty() ? static_cast<ui::Prompter&>(qtPrompter) : screenshotPrompter;
    branchpad::Form1 window(prompter);
    qtPrompter.setParent(&window);
    window.show();
    bool loaded = true;
    if (!args.file.empty()) {
        window.txtFile->setText(QString::fromStdString(args.file));
        branchpad::Viewer& viewer = window.viewer();
        window.tvwNodeTree->refresh();
        loaded = viewer.openAtStart(args.file);
        window.tvwNodeTree->refresh();
        window.stbStatus->setText(QString::fromStdString(viewer.statusText));
    }
    if (!args.screenshot.empty()) {
        window.tvwNodeTree->expandAll();
        return ui::saveScreenshot(window, args.screenshot, "branchpad") && loaded ? 0 : 1;
    }
    return app.exec();
}
