// branchpad: shows an XML document as a tree and moves nodes by drag and drop.
#include <QApplication>
#include <QLineEdit>

#include "branchpad/form1.h"
#include "platform/component/output.h"
#include "platform/ui/qt_prompter.h"
#include "platform/ui/window_arguments.h"

int main(int argc, char** argv) {
    component::checkOutputsAtExit("branchpad");
    const ui::WindowArguments args = ui::parseWindowArguments(
        argc, argv, "branchpad",
        "usage: branchpad [FILE] [--screenshot PNG]\n"
        "Opens the tree viewer; with FILE, loads it without validation and displays it.\n"
        "--screenshot PNG saves a picture of the window, every item open, and exits.\n");
    if (args.exitStatus) return *args.exitStatus;
    QApplication app(argc, argv);
    ui::QtPrompter prompter;
    branchpad::Form1 window(prompter);
    prompter.setParent(&window);
    if (!args.file.empty()) {
        window.txtFile->setText(QString::fromStdString(args.file));
        branchpad::Viewer& viewer = window.viewer();
        viewer.txtFile = args.file;
        viewer.oDocument = branchpad::loadTypedPath(viewer.txtFile, viewer.bValidation, true);
        viewer.btnDisplayClick();
        window.tvwNodeTree->refresh();
    }
    window.show();
    if (!args.screenshot.empty()) {
        window.tvwNodeTree->expandAll();
        app.processEvents();
        return window.grab().save(QString::fromStdString(args.screenshot)) ? 0 : 1;
    }
    return app.exec();
}
