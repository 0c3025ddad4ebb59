// The window, offscreen: its controls, a selection and a short run.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

#include "platform/ui/qt_test_application.h"
#include "benchmill/form1.h"
#include "benchmill/numeric.h"
#include "benchmill/passchart.h"
#include "benchmill/tests/fixtures.h"

namespace benchmill {
namespace {

using testing::FakeScript;
using testing::sourceData;

class WindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ui::testing::application();
        ui::installQtEventLoop();
    }
    template <typename T>
    T* child(const char* name) {
        auto* found = window.findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    ui::ScriptedPrompter prompter;
    std::vector<std::string> scriptRuns;
    Form1 window{sourceData(), &prompter, std::make_unique<FakeScript>(&scriptRuns)};
};

TEST_F(WindowTest, ShowsTheControlsOfTheBench) {
    EXPECT_EQ(window.windowTitle(), "Form1");
    EXPECT_EQ(child<QGroupBox>("Frame1")->title(), "Available tests");
    EXPECT_EQ(child<QPushButton>("Command1")->text(), "Hit it!");
    EXPECT_EQ(child<QLineEdit>("Text3")->text(), "10");
    for (const char* box : {"Text1", "Text2"}) {
        auto* text = child<QPlainTextEdit>(box);
        EXPECT_TRUE(text->isReadOnly());
        EXPECT_EQ(text->font().family(), "Arial");
        EXPECT_EQ(text->font().pointSize(), 9);
    }
    auto* list = child<QListWidget>("List1");
    ASSERT_EQ(list->count(), 11);
    EXPECT_EQ(list->item(0)->text(), "Create xml string");
    auto* grid = child<QTableWidget>("MSFlexGrid1");
    EXPECT_EQ(grid->rowCount(), 10);
    EXPECT_EQ(grid->columnCount(), 3);
    EXPECT_EQ(grid->item(0, 1)->text(), "A");
    EXPECT_EQ(grid->item(8, 0)->text(), "Relative");
}

TEST_F(WindowTest, SelectingAndRunningATestFillsTheGridAndChart) {
    auto* list = child<QListWidget>("List1");
    list->setCurrentRow(5);  // the SAX test locks the iterations box
    EXPECT_FALSE(child<QLineEdit>("Text3")->isEnabled());
    list->setCurrentRow(1);  // "Create xml object"
    EXPECT_TRUE(child<QLineEdit>("Text3")->isEnabled());
    EXPECT_TRUE(child<QPlainTextEdit>("Text1")->toPlainText().startsWith("Parse a built string\n"));
    child<QLineEdit>("Text3")->clear();
    child<QLineEdit>("Text3")->insert("3");
    child<QPushButton>("Command1")->click();

    EXPECT_EQ(window.core().lIterations, 3);
    auto* grid = child<QTableWidget>("MSFlexGrid1");
    for (int row = 2; row <= 7; ++row)
        for (int col = 1; col <= 2; ++col)
            EXPECT_TRUE(isNumeric(grid->item(row, col)->text().toStdString())) << row << "," << col;
    EXPECT_EQ(grid->item(8, 1)->text(), "100%");
    for (const auto& v : window.chart()->passesA()) EXPECT_TRUE(v.has_value());
    EXPECT_TRUE(child<QPlainTextEdit>("Text1")->isEnabled());
}

TEST_F(WindowTest, ExportWritesTheLastRunAndReportsAFailure) {
    child<QListWidget>("List1")->setCurrentRow(0);
    child<QLineEdit>("Text3")->setText("1");
    child<QPushButton>("Command1")->click();
    QString path = QDir::temp().filePath("benchmill-window-test.csv");
    ASSERT_TRUE(window.exportTo(path, Format::Csv));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().startsWith(",A,B\r\n1,"));
    file.close();
    QFile::remove(path);

    EXPECT_FALSE(window.exportTo("/nonexistent-folder/out.csv", Format::Csv));
    ASSERT_EQ(prompter.messageBoxes().size(), 1u);
    EXPECT_EQ(prompter.messageBoxes()[0].text.rfind("Cannot write /nonexistent-folder/out.csv: ", 0), 0u);
}

}  // namespace
}  // namespace benchmill
