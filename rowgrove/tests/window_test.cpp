#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <functional>
#include <fstream>

#include "platform/ui/qt_test_application.h"
#include "platform/ui/test_program.h"
#include "rowgrove/form1.h"

namespace fs = std::filesystem;

namespace {

// Qt widgets may only be made once a QApplication exists, so each test that builds a Form1 calls
// this first.
QApplication& application() { return ui::testing::application(); }

std::string temporaryFile(const std::string& name, const std::string& text) {
    fs::path path = fs::temp_directory_path() / (std::to_string(::getpid()) + "-" + name);
    std::ofstream(path) << text;
    return path.string();
}

// The file box shows a common path whole; the tool tip shows any path whole.
TEST(RowgroveWindowTest, TheFileBoxShowsAPathWholeAndItsToolTipAnyPath) {
    application();
    ui::ScriptedPrompter prompter;
    rowgrove::Form1 window(prompter);
    // Compared before any edit, so the tool tip must already be right for the initial path and not
    // only after a change of text.
    EXPECT_EQ(window.Text1->toolTip(), window.Text1->text());
    window.show();
    // Lets the pending layout events run, so that the widths measured below are those of the
    // window as shown.
    QApplication::processEvents();
    const QString common = "/home/someone/examples/recordset.xml";
    window.Text1->setText(common);
    EXPECT_EQ(window.Text1->toolTip(), common);
    // The box must be wider than the text alone, because its frame and margins take part of the
    // width.
    EXPECT_GT(window.Text1->width(), window.Text1->fontMetrics().horizontalAdvance(common) + 10);
    EXPECT_GE(window.Text1->width(), window.width() / 4);
}

// The screenshot mode shows what a user sees after Load and Display in tree: the load's box
// answered (its text on standard error) and the top item collapsed, so that below its row
// the tree is empty.
TEST(RowgroveProgramTest, TheScreenshotShowsTheTreeCollapsedAsAUserSeesIt) {
    const auto picture = fs::temp_directory_path() / ("rowgrove-picture-" + std::to_string(::getpid()) + ".png");
    auto outcome = ui::testing::runProgram(DOMKIT_BINARY_DIR "/bin/rowgrove",
                                           {RECORDSET_EXAMPLE, "--screenshot", picture.string()});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.err.find("[rowgrove] Succeeded\n"), std::string::npos) << outcome.err;
    QImage image(QString::fromStdString(picture.string()));
    fs::remove(picture);
    ASSERT_FALSE(image.isNull());
    const QRgb blank = image.pixel(image.width() / 4, image.height() / 2);
    int marked = 0;
    for (int y = 40; y < image.height() - 20; ++y)
        for (int x = 30; x < image.width() / 2; ++x) marked += image.pixel(x, y) != blank;
    EXPECT_EQ(marked, 0);
}

// A file that does not load still gives its picture and its box, and exit status 1.
TEST(RowgroveProgramTest, TheScreenshotOfAFileThatDoesNotLoadEndsWithStatusOne) {
    const auto picture = fs::temp_directory_path() / ("rowgrove-missing-" + std::to_string(::getpid()) + ".png");
    auto outcome = ui::testing::runProgram(DOMKIT_BINARY_DIR "/bin/rowgrove",
                                           {"/nonexistent/recordset.xml", "--screenshot", picture.string()});
    EXPECT_EQ(outcome.status, 1) << outcome.err;
    // Only the box's title is matched, so the wording of the load error may change freely.
    EXPECT_NE(outcome.err.find("[rowgrove] "), std::string::npos) << outcome.err;
    EXPECT_TRUE(fs::exists(picture));
    fs::remove(picture);
}

TEST(RowgroveWindowTest, DisplayFillsTheTreeWithEveryItemCollapsed) {
    application();
    ui::ScriptedPrompter prompter;
    rowgrove::Form1 window(prompter);
    EXPECT_EQ(window.windowTitle(), "Form1");
    EXPECT_EQ(window.Command1->text(), "Load");
    EXPECT_EQ(window.Command2->text(), "Display in tree");
    window.Text1->setText(RECORDSET_EXAMPLE);
    window.Command1->click();
    window.Command2->click();
    // A second Display must replace the tree; if it appended, there would be two top-level items
    // below.
    window.Command2->click();
    ASSERT_EQ(window.TreeView->topLevelItemCount(), 1);
    QTreeWidgetItem* top = window.TreeView->topLevelItem(0);
    EXPECT_EQ(top->text(0), "recordset");
    EXPECT_FALSE(top->isExpanded());
    EXPECT_GT(top->childCount(), 0);
    // The widget holds the viewer's items, in the same order.
    std::string shown;
    // A std::function, because the lambda has to call itself by name. It writes the same format as
    // outline(), two spaces a level and one name a line, so a child of the top item starts with
    // two spaces and the texts can be compared whole.
    std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
        EXPECT_FALSE(item->isExpanded());
        shown += std::string(2 * depth, ' ') + item->text(0).toStdString() + "\n";
        for (int i = 0; i < item->childCount(); ++i) walk(item->child(i), depth + 1);
    };
    walk(top, 0);
    EXPECT_EQ(shown, window.viewer().TreeView.outline());
}

TEST(RowgroveWindowTest, EnterInTheFileBoxLoads) {
    application();
    ui::ScriptedPrompter prompter;
    rowgrove::Form1 window(prompter);
    window.Text1->setText(QString::fromStdString(temporaryFile("enter.xml", "<r/>")));
    window.show();
    QTest::keyClick(window.Text1, Qt::Key_Return);
    ASSERT_EQ(prompter.messageBoxes().size(), 1u);
    EXPECT_EQ(prompter.messageBoxes()[0].text, "Succeeded");
    EXPECT_FALSE(window.viewer().oDocument.documentElement().isNull());
}

TEST(RowgroveWindowTest, TenThousandNestedLevelsDisplayAndRebuild) {
    application();
    ui::ScriptedPrompter prompter;
    rowgrove::Form1 window(prompter);
    const int depth = 10000;
    std::string xml;
    // Each element becomes the only child of the one before it, which gives a single chain without
    // text nodes.
    for (int i = 0; i < depth; ++i) xml += "<a>";
    for (int i = 0; i < depth; ++i) xml += "</a>";
    window.Text1->setText(QString::fromStdString(temporaryFile("deep.xml", xml)));
    // Shown before the clicks, so that the visible tree view has to cope with the deep tree as
    // well, not only the items in memory.
    window.show();
    window.Command1->click();
    window.Command2->click();
    window.Command2->click();  // the second Display removes the first tree
    QApplication::processEvents();
    int levels = 0;
    // Follows the first child in a loop instead of recursing, so the check itself uses no stack
    // per level; child(0) is null at the innermost item, which ends it.
    for (QTreeWidgetItem* item = window.TreeView->topLevelItem(0); item; item = item->child(0)) ++levels;
    EXPECT_EQ(levels, depth);
}

}  // namespace
