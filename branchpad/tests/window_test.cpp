#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "branchpad/form1.h"

namespace {

QApplication& application() {
    static int argc = 1;
    static char name[] = "branchpad_tests";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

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
    QTreeWidgetItem* root = tree->topLevelItem(0);
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->isExpanded());
    QTreeWidgetItem* y = root->child(1);
    QTreeWidgetItem* x = root->child(0);
    ASSERT_EQ(y->text(0), "y");
    QPoint from = tree->visualItemRect(y).center();
    QPoint to = tree->visualItemRect(x).center();

    QWidget* viewport = tree->viewport();
    // The drag runs its own loop: feed it the moves and the release from timers.
    QTimer::singleShot(50, [&] { QTest::mouseMove(viewport, to); });
    QTimer::singleShot(100, [&] { QTest::mouseMove(viewport, to + QPoint(1, 0)); });
    QTimer::singleShot(150, [&] { QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, to); });
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from);
    EXPECT_EQ(window.stbStatus->text(), "MouseDown");
    QMouseEvent move(QEvent::MouseMove, from + QPoint(0, 5), viewport->mapToGlobal(from + QPoint(0, 5)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);

    EXPECT_EQ(window.viewer().oDocument.documentElement().xml(), "<root><x><y/>t</x></root>");
    ASSERT_EQ(tree->topLevelItem(0)->childCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0)->child(0)->child(0)->text(0), "y");
    EXPECT_FALSE(window.viewer().bDragging);
}

}  // namespace
