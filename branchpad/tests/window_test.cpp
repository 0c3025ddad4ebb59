/*
 * Drives a real branchpad window through Qt and checks that its widget tree, its XML document and
 * the viewer behind it stay in step. The window tests put a small XML file in the temporary
 * folder, load it, display it, and then move items by drag and drop. Load must come before
 * Display, since loading leaves the tree alone, and the window must be shown before item positions
 * mean anything. Prompts are answered by a scripted prompter, so no dialog waits for a user. The
 * last test runs the built program instead and judges it by exit status, error text and the
 * picture it writes.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QMimeData>
#include <QWindow>
#include <filesystem>
#include <fstream>
#include <functional>

#include "branchpad/form1.h"
#include "platform/ui/qt_test_application.h"
#include "platform/ui/test_program.h"

namespace {

QApplication& application() { return ui::testing::application(); }

// The widget's items in the form of the viewer's outline ("+" before expanded items).
std::string widgetOutline(QTreeWidget* tree) {
    std::string out;
    // A std::function, because the lambda calls itself and a plain auto variable could not be
    // named inside its own initialiser.
    std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
        // Two spaces per level, then the mark: an expanded x at depth 1 gives "  +x". Children are
        // listed even under a closed item, so the outline shows the whole tree and not just the
        // visible rows.
        out += std::string(2 * depth, ' ') + (item->isExpanded() ? "+" : "") + item->text(0).toStdString() + "\n";
        for (int i = 0; i < item->childCount(); ++i) walk(item->child(i), depth + 1);
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i) walk(tree->topLevelItem(i), 0);
    return out;
}

// Drags one item onto another as the desktop would: the press and the move through the
// window system, then the drag events of the desktop's drag loop sent to the view.
void dragOnto(branchpad::Form1& window, QTreeWidgetItem* source, QTreeWidgetItem* target) {
    auto* tree = window.tvwNodeTree;
    // Both points are taken before the press, while the rows still stand where they were. Both
    // items must be visible, with every ancestor expanded, or their rectangles are empty.
    QPoint from = tree->visualItemRect(source).center();
    QPoint to = tree->visualItemRect(target).center();
    QWindow* handle = window.windowHandle();
    QWidget* viewport = tree->viewport();
    // Item rectangles are in viewport coordinates, but events sent to the QWindow need window
    // coordinates.
    auto inWindow = [&](QPoint p) { return viewport->mapTo(&window, p); };
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, inWindow(from));
    // The left button is still down from the press. Viewer::mouseMove starts a drag only when the
    // left button alone is held.
    QTest::mouseMove(handle, inWindow(from + QPoint(0, 5)));
    QMimeData mime;
    // The payload is empty: what moves is Viewer::selectedItem, set by the press, not anything
    // carried in the data.
    mime.setData(branchpad::kItemMime, QByteArray());
    QDragEnterEvent enter(to, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // The enter has to come first: QApplication passes later drag moves and drops to the widget
    // that accepted it.
    QApplication::sendEvent(viewport, &enter);
    // This sets Viewer::dropHighlight, which the drop takes as its target; without it nothing
    // would move.
    QDragMoveEvent over(to, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &over);
    QDropEvent drop(QPointF(to), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    // Leaves no button held, so a second drag in the same test starts afresh.
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, inWindow(to));
}

// The file box takes the free width of its row, which shows a common path whole; the tool
// tip shows any path whole.
TEST(Form1Test, TheFileBoxShowsAPathWholeAndItsToolTipAnyPath) {
    application();
    ui::ScriptedPrompter prompter;
    branchpad::Form1 window(prompter);
    window.show();
    QApplication::processEvents();
    const QString common = "/home/someone/examples/recordset.xml";
    window.txtFile->setText(common);
    EXPECT_EQ(window.txtFile->toolTip(), common);
    // The 10 extra pixels leave room for the box's frame and margins around the text.
    EXPECT_GT(window.txtFile->width(), window.txtFile->fontMetrics().horizontalAdvance(common) + 10);
    EXPECT_LE(window.btnFileChoose->x() - window.txtFile->geometry().right(), 12);
    EXPECT_GE(window.txtFile->width(), window.width() / 4);
    // The scripted answer takes the place of the file dialog, so the tool tip is also checked for
    // a path that was chosen and not set directly on the box.
    prompter.fileAnswers = {std::string("/srv/data/exports/2026/december/a-long-file-name-of-records.xml")};
    window.btnFileChoose->click();
    EXPECT_EQ(window.txtFile->toolTip(), "/srv/data/exports/2026/december/a-long-file-name-of-records.xml");
}

TEST(Form1Test, ADropMovesTheItemWithItsOpenSubItemsAndLeavesTheRestInPlace) {
    application();
    ui::ScriptedPrompter prompter;
    branchpad::Form1 window(prompter);
    // The process id in the name keeps test runs going on at the same time from sharing a file.
    auto path = std::filesystem::temp_directory_path() / ("branchpad-drop-" + std::to_string(::getpid()) + ".xml");
    std::ofstream(path) << "<root><x>t</x><y><z><w/></z><u/></y><v/></root>";
    window.txtFile->setText(QString::fromStdString(path.string()));
    window.show();
    // Item rectangles and window-system events need a window that is laid out and on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.btnLoad->click();
    window.btnDisplay->click();
    std::filesystem::remove(path);

    auto* tree = window.tvwNodeTree;
    QTreeWidgetItem* root = tree->topLevelItem(0);
    QTreeWidgetItem* y = root->child(1);
    // y and z are opened so that the outline can show whether the move keeps their expanded state.
    y->setExpanded(true);
    y->child(0)->setExpanded(true);
    dragOnto(window, y, root->child(0));

    // y was inserted before x's first child, the text t, so it precedes t rather than following
    // it.
    EXPECT_EQ(window.viewer().oDocument.documentElement().xml(), "<root><x><y><z><w/></z><u/></y>t</x><v/></root>");
    // The moved item stays the current one, which opens its new parent to show it.
    EXPECT_EQ(widgetOutline(tree), "+root\n  +x\n    +y\n      +z\n        w\n      u\n    #text\n  v\n");
    EXPECT_EQ(widgetOutline(tree), window.viewer().tvwNodeTree.outline());
    EXPECT_EQ(tree->currentItem(), y);  // the same widget item, moved

    // The moved item is found again for the next drag: v goes first into y.
    dragOnto(window, root->child(1), y);
    // With y gone from the root, x is child 0 and v is child 1. v lands before z, which was y's
    // first child.
    EXPECT_EQ(window.viewer().oDocument.documentElement().xml(), "<root><x><y><v/><z><w/></z><u/></y>t</x></root>");
    EXPECT_EQ(widgetOutline(tree), window.viewer().tvwNodeTree.outline());
}

// Takes the steps of dragOnto one at a time, so that the viewer's state can be checked between
// them.
TEST(Form1Test, StartsWithItsControlsAndMovesANodeByARealDragAndDrop) {
    application();
    ui::ScriptedPrompter prompter;
    branchpad::Form1 window(prompter);
    EXPECT_EQ(window.windowTitle(), "Form1");
    EXPECT_EQ(window.btnFileChoose->text(), "...");
    EXPECT_EQ(window.btnLoad->text(), "Load");
    EXPECT_EQ(window.btnDisplay->text(), "Display in tree");
    EXPECT_TRUE(window.optValidOff->isChecked());
    EXPECT_EQ(window.stbStatus->text(), "Status: normal");

    auto path = std::filesystem::temp_directory_path() / ("branchpad-window-" + std::to_string(::getpid()) + ".xml");
    std::ofstream(path) << "<root><x>t</x><y/></root>";
    window.txtFile->setText(QString::fromStdString(path.string()));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.btnLoad->click();
    window.btnDisplay->click();
    std::filesystem::remove(path);

    auto* tree = window.tvwNodeTree;
    // The root is opened by Display and x is not, yet x's text is listed because the outline
    // ignores closed items.
    EXPECT_EQ(widgetOutline(tree), "+root\n  x\n    #text\n  y\n");
    QTreeWidgetItem* root = tree->topLevelItem(0);
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->isExpanded());
    QTreeWidgetItem* y = root->child(1);
    QTreeWidgetItem* x = root->child(0);
    ASSERT_EQ(y->text(0), "y");
    QPoint from = tree->visualItemRect(y).center();
    QPoint to = tree->visualItemRect(x).center();

    // The press and the move go through the window system, as a user's do. The offscreen
    // platform's drag returns at once, so the drag events that a desktop's drag loop would
    // deliver to the view are sent to it here.
    QWindow* handle = window.windowHandle();
    QWidget* viewport = tree->viewport();
    auto inWindow = [&](QPoint p) { return viewport->mapTo(&window, p); };
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, inWindow(from));
    EXPECT_EQ(window.stbStatus->text(), "MouseDown");
    QTest::mouseMove(handle, inWindow(from + QPoint(0, 5)));
    // Set by the move and not by the press; Viewer::dragOver ignores the pointer until it is true.
    EXPECT_TRUE(window.viewer().bDragging);

    QMimeData mime;
    mime.setData(branchpad::kItemMime, QByteArray());
    QDragEnterEvent enter(to, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QDragMoveEvent over(to, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &over);
    EXPECT_TRUE(over.isAccepted());
    EXPECT_EQ(window.viewer().dropHighlight->text, "x");
    QDropEvent drop(QPointF(to), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, inWindow(to));

    EXPECT_EQ(window.viewer().oDocument.documentElement().xml(), "<root><x><y/>t</x></root>");
    // An assertion that stops the test, since the next line reaches through these children.
    ASSERT_EQ(tree->topLevelItem(0)->childCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0)->child(0)->child(0)->text(0), "y");
    EXPECT_EQ(widgetOutline(tree), window.viewer().tvwNodeTree.outline());
    EXPECT_FALSE(window.viewer().bDragging);
}

// The screenshot mode's drop goes through the same press, move and drop as the mouse's.
TEST(Form1Test, DropOntoMovesANodeAsTheMouseDoes) {
    application();
    ui::ScriptedPrompter prompter;
    branchpad::Form1 window(prompter);
    auto path = std::filesystem::temp_directory_path() / ("branchpad-drop-onto-" + std::to_string(::getpid()) + ".xml");
    std::ofstream(path) << "<root><x>t</x><y/></root>";
    window.txtFile->setText(QString::fromStdString(path.string()));
    window.show();
    window.btnLoad->click();
    window.btnDisplay->click();
    std::filesystem::remove(path);
    auto* tree = window.tvwNodeTree;
    QTreeWidgetItem* root = tree->topLevelItem(0);
    QTreeWidgetItem* x = root->child(0);
    EXPECT_TRUE(tree->dropOnto(root->child(1), x));
    EXPECT_EQ(window.viewer().oDocument.documentElement().xml(), "<root><x><y/>t</x></root>");
    EXPECT_EQ(widgetOutline(tree), window.viewer().tvwNodeTree.outline());
    // The status text comes from Viewer::mouseDown, which shows that dropOnto went through the
    // press.
    EXPECT_EQ(window.stbStatus->text(), "MouseDown");
    EXPECT_FALSE(tree->dropOnto(x, x));  // onto itself: nothing moves
    // After the first move x holds y at 0 and its text at 1. Viewer::dragDrop accepts only an
    // element as target.
    EXPECT_FALSE(tree->dropOnto(x->child(0), x->child(1)));  // an element onto a text item
}

TEST(BranchpadProgramTest, ADropAskedForOnTheCommandLineIsInThePicture) {
    const auto picture = std::filesystem::temp_directory_path() / ("branchpad-picture-" + std::to_string(::getpid()) + ".png");
    auto moved = ui::testing::runProgram(DOMKIT_BINARY_DIR "/bin/branchpad",
                                         {RECORDSET_EXAMPLE, "--drop", "1", "7", "--screenshot", picture.string()});
    EXPECT_EQ(moved.status, 0) << moved.err;
    EXPECT_TRUE(std::filesystem::exists(picture));
    std::filesystem::remove(picture);
    auto missing = ui::testing::runProgram(DOMKIT_BINARY_DIR "/bin/branchpad",
                                           {RECORDSET_EXAMPLE, "--drop", "1", "9999", "--screenshot", picture.string()});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("branchpad: --drop 1 9999: no such item"), std::string::npos) << missing.err;
    // Item 0 dropped on itself is a valid request that moves nothing, so it ends with 1, while a
    // missing item or value ends with 2.
    auto nothing = ui::testing::runProgram(DOMKIT_BINARY_DIR "/bin/branchpad",
                                           {RECORDSET_EXAMPLE, "--drop", "0", "0", "--screenshot", picture.string()});
    EXPECT_EQ(nothing.status, 1);
    // remove() does not fail on an absent file, so this works whether or not a picture was
    // written.
    std::filesystem::remove(picture);
    auto incomplete = ui::testing::runProgram(DOMKIT_BINARY_DIR "/bin/branchpad", {RECORDSET_EXAMPLE, "--drop", "1"});
    EXPECT_EQ(incomplete.status, 2);
    EXPECT_NE(incomplete.err.find("--drop needs 2 values"), std::string::npos) << incomplete.err;
}

}  // namespace
