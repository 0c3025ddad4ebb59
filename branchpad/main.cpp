// branchpad: shows an XML document as a tree and moves nodes by drag and drop.
#include <QApplication>
#include <QTreeWidgetItemIterator>
#include <charconv>
#include <iostream>

#include "branchpad/form1.h"
#include "platform/component/output.h"
#include "platform/ui/qt_prompter.h"
#include "platform/ui/screenshot.h"
#include "platform/ui/window_arguments.h"

namespace {

// Counts closed branches too, as the iterator walks the items whether they are shown or not.
int itemCount(QTreeWidget* tree) {
    int count = 0;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) ++count;
    return count;
}

// The item of a number counted from 0 at the top item, each item before its sub-items.
QTreeWidgetItem* itemNumbered(QTreeWidget* tree, const std::string& number) {
    // The whole text must be a number from 0 up: "2x", "-1" and an empty text give null. The count
    // then runs down along the walk, so "2" passes two items and returns the third. A number past
    // the last item also gives null.
    int wanted = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), wanted);
    if (ec != std::errc() || end != number.data() + number.size() || wanted < 0) return nullptr;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if (wanted-- == 0) return *it;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    component::checkOutputsAtExit("branchpad");
    nodeview::tuneHeapForLargeTrees();
    const ui::WindowArguments args = ui::parseWindowArguments(
        argc, argv, "branchpad",
        "usage: branchpad [FILE] [--drop FROM TO] [--screenshot PNG]\n"
        "Opens the tree viewer; with FILE, loads it without validation and displays it.\n"
        "\n"
        "  --drop FROM TO    then drags item FROM onto item TO, as with the mouse (items are\n"
        "                    numbered from 0 at the top item, each before its sub-items)\n"
        "  --screenshot PNG  save a picture of the window as it shows then, and exit\n"
        "  --help            show this help\n"
        "  --version         show the version\n"
        "\n"
        "Exit status: 0; 1 when FILE fails to load or the picture cannot be saved with\n"
        "--screenshot or the drop moves nothing; 2 for bad arguments.\n",
        {{"--drop", 2}});
    // Set when the arguments alone settle the run; returning here comes before any QApplication
    // exists.
    if (args.exitStatus) return *args.exitStatus;
    QApplication app(argc, argv);
    ui::WindowPrompter prompter(!args.screenshot.empty());
    branchpad::Form1 window(prompter);
    // The window needs the prompter to be built, so the prompter learns of its window afterwards.
    prompter.setWindow(&window);
    window.show();
    bool loaded = true;
    bool moved = true;  // no drop asked for, or one that moved its item
    if (!args.file.empty()) {
        loaded = window.openAtStart(args.file);
    }
    // Skipped when the file failed to load. Without a file loaded stays true, so a drop then meets
    // an empty tree and ends with status 2.
    if (auto drop = args.options.find("--drop"); drop != args.options.end() && loaded) {
        auto* tree = window.tvwNodeTree;
        QTreeWidgetItem* from = itemNumbered(tree, drop->second[0]);
        QTreeWidgetItem* to = itemNumbered(tree, drop->second[1]);
        if (!from || !to) {
            std::cerr << "branchpad: --drop " << drop->second[0] << " " << drop->second[1]
                      << ": no such item (the tree has " << itemCount(tree) << ")\n";
            return 2;
        }
        // A user opens the items on the way to those two before dragging.
        tree->scrollToItem(from);
        tree->scrollToItem(to);
        moved = tree->dropOnto(from, to);
    }
    // The picture is saved first, so it is there even when the load or the drop failed and the
    // status is 1. Without a screenshot, the event loop gives the exit status.
    if (!args.screenshot.empty())
        return ui::saveScreenshot(window, args.screenshot, "branchpad") && loaded && moved ? 0 : 1;
    return app.exec();
}
