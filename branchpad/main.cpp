// branchpad: shows an XML document as a tree and moves nodes by drag and drop.
#include <QApplication>
#include <QLineEdit>
#include <cstring>
#include <iostream>

#include "branchpad/form1.h"
#include "platform/ui/qt_prompter.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::cout << "usage: branchpad [FILE] [--screenshot PNG]\n"
                         "Opens the tree viewer; with FILE, loads and displays it.\n";
            return 0;
        }
        if (!std::strcmp(argv[i], "--version")) {
            std::cout << "branchpad 0.1.0\n";
            return 0;
        }
    }
    QApplication app(argc, argv);
    ui::QtPrompter prompter;
    branchpad::Form1 window(prompter);
    prompter.setParent(&window);
    QString screenshot;
    QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--screenshot" && i + 1 < args.size()) screenshot = args[++i];
        else if (args[i].startsWith("-")) {
            std::cerr << "branchpad: unknown option " << args[i].toStdString() << "\n";
            return 2;
        } else {
            window.txtFile->setText(args[i]);
            window.viewer().txtFile = args[i].toStdString();
            window.viewer().oDocument = branchpad::loadTypedPath(window.viewer().txtFile, false, true);
            window.viewer().btnDisplayClick();
            window.tvwNodeTree->refresh();
        }
    }
    window.show();
    if (!screenshot.isEmpty()) {
        window.tvwNodeTree->expandAll();
        app.processEvents();
        return window.grab().save(screenshot) ? 0 : 1;
    }
    return app.exec();
}
