// rowgrove: shows the node names of an XML document, by default a recordset file, as a tree.
#include <QApplication>
#include <QLineEdit>
#include <QTreeWidget>

#include "platform/component/output.h"
#include "platform/ui/qt_prompter.h"
#include "platform/ui/window_arguments.h"
#include "rowgrove/form1.h"

int main(int argc, char** argv) {
    component::checkOutputsAtExit("rowgrove");
    const ui::WindowArguments args = ui::parseWindowArguments(
        argc, argv, "rowgrove",
        "usage: rowgrove [FILE] [--screenshot PNG]\n"
        "Opens the recordset tree viewer; FILE replaces the default recordset.xml of the working directory.\n"
        "\n"
        "  --screenshot PNG  load and display the file, save a picture of the window and exit\n"
        "  --help            show this help\n"
        "  --version         show the version\n"
        "\n"
        "Exit status: 0; 1 when the picture cannot be saved with --screenshot; 2 for bad\n"
        "arguments.\n");
    if (args.exitStatus) return *args.exitStatus;
    QApplication app(argc, argv);
    ui::QtPrompter prompter;
    rowgrove::Form1 window(prompter);
    prompter.setParent(&window);
    if (!args.file.empty()) window.Text1->setText(QString::fromStdString(args.file));
    window.show();
    if (!args.screenshot.empty()) {
        // Load and display without the message box, with the top item opened for the picture.
        window.viewer().Text1 = window.Text1->text().toStdString();
        window.viewer().oDocument = branchpad::loadTypedPath(window.viewer().Text1, true, false);
        window.viewer().command2Click();
        window.refreshTree();
        if (auto* top = window.TreeView->topLevelItem(0)) top->setExpanded(true);
        app.processEvents();
        return window.grab().save(QString::fromStdString(args.screenshot)) ? 0 : 1;
    }
    return app.exec();
}
