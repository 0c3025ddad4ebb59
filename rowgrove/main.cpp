// rowgrove: shows the node names of an XML document, by default a recordset file, as a tree.
#include <QApplication>
#include <QLineEdit>
#include <QTreeWidget>
#include <cstring>
#include <iostream>

#include "platform/ui/qt_prompter.h"
#include "rowgrove/form1.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::cout << "usage: rowgrove [FILE] [--screenshot PNG]\n"
                         "Opens the recordset tree viewer; FILE replaces the default recordset.xml.\n";
            return 0;
        }
        if (!std::strcmp(argv[i], "--version")) {
            std::cout << "rowgrove 0.1.0\n";
            return 0;
        }
    }
    QApplication app(argc, argv);
    ui::QtPrompter prompter;
    rowgrove::Form1 window(prompter);
    prompter.setParent(&window);
    QString screenshot;
    QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--screenshot" && i + 1 < args.size()) screenshot = args[++i];
        else if (args[i].startsWith("-")) {
            std::cerr << "rowgrove: unknown option " << args[i].toStdString() << "\n";
            return 2;
        } else window.Text1->setText(args[i]);
    }
    window.show();
    if (!screenshot.isEmpty()) {
        // Load and display without the message box, with the top item opened for the picture.
        window.viewer().Text1 = window.Text1->text().toStdString();
        window.viewer().oDocument = branchpad::loadTypedPath(window.viewer().Text1, true, false);
        window.viewer().command2Click();
        window.refreshTree();
        if (auto* top = window.TreeView->topLevelItem(0)) top->setExpanded(true);
        app.processEvents();
        return window.grab().save(screenshot) ? 0 : 1;
    }
    return app.exec();
}
