#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QMimeData>
#include <QWindow>
#include <QImage>
#include <QScrollBar>
#include <QWheelEvent>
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
    EXPECT_EQ(window.stbStatus->text(), "MouseDown");
    EXPECT_FALSE(tree->dropOnto(x, x));                      // onto itself: nothing moves
    EXPECT_FALSE(tree->dropOnto(x->child(0), x->child(1)));  // an element onto a text item
}

TEST(BranchpadProgramTest, ADropAskedForOnTheCommandLineIsInThePicture) {
    const auto picture = std::filesystem::temp_directory_path() /
                         ("branchpad-picture-" + std::to_string(::getpid()) + ".png");
    auto moved = ui::testing::runProgram(DOMKIT_BINARY_DIR "/bin/branchpad",
                                         {RECORDSET_EXAMPLE, "--drop", "1", "7", "--screenshot", picture.string()});
    EXPECT_EQ(moved.status, 0) << moved.err;
    EXPECT_TRUE(std::filesystem::exists(picture));
    std::filesystem::remove(picture);
    auto missing = ui::testing::runProgram(
        DOMKIT_BINARY_DIR "/bin/branchpad",
        {RECORDSET_EXAMPLE, "--drop", "1", "9999", "--screenshot", picture.string()});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("branchpad: --drop 1 9999: no such item"), std::string::npos) << missing.err;
    auto nothing = ui::testing::runProgram(DOMKIT_BINARY_DIR "/bin/branchpad",
                                           {RECORDSET_EXAMPLE, "--drop", "0", "0", "--screenshot", picture.string()});
    EXPECT_EQ(nothing.status, 1);
    std::filesystem::remove(picture);
    auto incomplete = ui::testing::runProgram(DOMKIT_BINARY_DIR "/bin/branchpad", {RECORDSET_EXAMPLE, "--drop", "1"});
    EXPECT_EQ(incomplete.status, 2);
    EXPECT_NE(incomplete.err.find("--drop needs 2 values"), std::string::npos) << incomplete.err;
}

}  // namespace

namespace {

// A window with a tree of `children` items under the root, all in view but for the rows past
// the tree's height; the tree holds 10 rows or so.
struct LongTree {
    explicit LongTree(int children) : window(prompter) {
        path = std::filesystem::temp_directory_path() / ("branchpad-long-" + std::to_string(::getpid()) + ".xml");
        std::string text = "<root>";
        for (int i = 0; i < children; ++i) text += "<e" + std::to_string(i) + "/>";
        std::ofstream(path) << text + "</root>";
        window.txtFile->setText(QString::fromStdString(path.string()));
        window.resize(400, 300);
        window.show();
        window.btnLoad->click();
        window.btnDisplay->click();
        std::filesystem::remove(path);
        QApplication::processEvents();
    }
    ui::ScriptedPrompter prompter;
    branchpad::Form1 window;
    std::filesystem::path path;
};

// A drag held at the tree's bottom edge scrolls it, the highlight following the rows that
// come into view; away from the edge the scrolling stops.
TEST(Form1Test, ADragHeldAtAnEdgeScrollsTheTree) {
    application();
    LongTree t(200);
    auto* tree = t.window.tvwNodeTree;
    QWidget* viewport = tree->viewport();
    QScrollBar* bar = tree->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 50);
    ASSERT_EQ(bar->value(), 0);
    tree->dropOnto(tree->topLevelItem(0)->child(0), nullptr);  // press and start the drag
    t.window.viewer().bDragging = true;

    QMimeData mime;
    mime.setData(branchpad::kItemMime, QByteArray());
    const QPoint bottom(viewport->width() / 2, viewport->height() - 2);
    QDragEnterEvent enter(bottom, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QDragMoveEvent over(bottom, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &over);
    const std::string firstHighlight = t.window.viewer().dropHighlight->text;
    QTest::qWait(400);
    EXPECT_GT(bar->value(), 2);
    ASSERT_NE(t.window.viewer().dropHighlight, nullptr);
    EXPECT_NE(t.window.viewer().dropHighlight->text, firstHighlight);
    EXPECT_EQ(t.window.viewer().dropHighlight, tree->itemOf(tree->itemAt(bottom)));

    const QPoint middle(viewport->width() / 2, viewport->height() / 2);
    QDragMoveEvent away(middle, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &away);
    const int stopped = bar->value();
    QTest::qWait(200);
    EXPECT_EQ(bar->value(), stopped);
    QDropEvent drop(QPointF(middle), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
}

// The desktop's drag loop keeps the wheel from the windows while it runs; the tree takes it
// first and scrolls.
TEST(Form1Test, TheWheelScrollsTheTreeDuringADrag) {
    application();
    LongTree t(200);
    auto* tree = t.window.tvwNodeTree;
    QWidget* viewport = tree->viewport();
    struct SwallowWheel : QObject {
        bool eventFilter(QObject*, QEvent* e) override { return e->type() == QEvent::Wheel; }
    } dragLoop;
    qApp->installEventFilter(&dragLoop);
    t.window.viewer().bDragging = true;
    tree->beginDragScrolling();
    const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
    QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::LeftButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
    EXPECT_EQ(tree->verticalScrollBar()->value(), QApplication::wheelScrollLines());
    ASSERT_NE(t.window.viewer().dropHighlight, nullptr);
    EXPECT_EQ(t.window.viewer().dropHighlight, tree->itemOf(tree->itemAt(at.toPoint())));
    tree->endDragScrolling();
    qApp->removeEventFilter(&dragLoop);
}

TEST(Form1Test, EnterInTheFileBoxLoadsAndTabReachesTheCheckedOption) {
    application();
    ui::ScriptedPrompter prompter;
    branchpad::Form1 window(prompter);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto path = std::filesystem::temp_directory_path() / ("branchpad-enter-" + std::to_string(::getpid()) + ".xml");
    std::ofstream(path) << "<r/>";
    window.txtFile->setText(QString::fromStdString(path.string()));
    window.txtFile->setFocus();
    QTest::keyClick(window.txtFile, Qt::Key_Return);
    std::filesystem::remove(path);
    ASSERT_EQ(prompter.messageBoxes().size(), 1u);
    EXPECT_EQ(prompter.messageBoxes()[0].text, "Succeeded");

    window.btnDisplay->setFocus();
    QTest::keyClick(window.btnDisplay, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), window.optValidOff);
    window.optValidOn->click();
    window.btnDisplay->setFocus();
    QTest::keyClick(window.btnDisplay, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), window.optValidOn);
    // The arrow keys still move between the two.
    QTest::keyClick(window.optValidOn, Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), window.optValidOff);
    EXPECT_TRUE(window.optValidOff->isChecked());
}

// On a 1600 x 1000 screen at twice the scale the window opens whole, its status bar in view.
TEST(BranchpadProgramTest, FitsAScreenOf1600By1000AtTwiceTheScale) {
    const auto dir = std::filesystem::temp_directory_path() / ("branchpad-scale-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "screen.json")
        << R"({"screens": [{"name": "s", "x": 0, "y": 0, "width": 1600, "height": 1000, "logicalDpi": 96}]})";
    const std::string picture = (dir / "window.png").string();
    auto run = ui::testing::runProgram(
        "/usr/bin/env", {"QT_SCALE_FACTOR=2", "QT_QPA_PLATFORM=offscreen:configfile=" + (dir / "screen.json").string(),
                         DOMKIT_BINARY_DIR "/bin/branchpad", RECORDSET_EXAMPLE, "--screenshot", picture});
    EXPECT_EQ(run.status, 0) << run.err;
    const QImage image(QString::fromStdString(picture));
    std::filesystem::remove_all(dir);
    ASSERT_FALSE(image.isNull());
    EXPECT_LE(image.width(), 1600);
    EXPECT_LE(image.height(), 1000 - 2 * 24);  // room for a title bar
    EXPECT_GE(image.height(), 600);
}

}  // namespace
