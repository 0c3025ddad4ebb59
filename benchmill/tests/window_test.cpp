// The window, offscreen: its controls, a selection and a short run.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QMessageBox>
#include <QLabel>
#include <QTest>

#include "platform/ui/qt_test_application.h"
#include "platform/ui/test_program.h"
#include "benchmill/cli.h"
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

// On screen and with the focus in the list, the window has no test selected until the user
// picks one, and "Hit it!" does nothing until then.
TEST_F(WindowTest, StartsWithNoTestSelected) {
    window.show();
    window.activateWindow();
    child<QListWidget>("List1")->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(window.core().oCurrentTest.isNull());
    EXPECT_EQ(child<QLineEdit>("Text3")->text(), "10");
    EXPECT_TRUE(child<QPlainTextEdit>("Text1")->toPlainText().isEmpty());
    const ResultGrid before = window.core().MSFlexGrid1();
    child<QPushButton>("Command1")->click();
    EXPECT_EQ(window.core().MSFlexGrid1(), before);
    EXPECT_TRUE(scriptRuns.empty());

    // Choosing the row the focus made current selects it; the arrow keys choose as a click does.
    window.selectRow(0);
    EXPECT_EQ(child<QPlainTextEdit>("Text1")->toPlainText().section('\n', 0, 0), "String concatenation");
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(child<QListWidget>("List1"), &down);
    EXPECT_EQ(child<QPlainTextEdit>("Text1")->toPlainText().section('\n', 0, 0), "Parse a built string");
}

// What the window shows while a run works, seen from inside the techniques: the grid of the
// previous run is gone at once, and the status bar names the technique and pass.
TEST(WindowRunTest, TheGridIsClearedAndTheStatusBarFollowsThePasses) {
    ui::testing::application();
    struct Seen {
        QString status;
        QStringList passCells;  // rows 2 to 6, columns 1 and 2
    };
    std::vector<Seen> seen;
    Form1* shown = nullptr;
    struct Recorder : ScriptHost {
        std::function<void()> onRun;
        void addCode(const std::string&) override {}
        void run(const std::string&) override { onRun(); }
    };
    auto script = std::make_unique<Recorder>();
    Recorder* recorder = script.get();
    ui::ScriptedPrompter prompter;
    Form1 window{testing::sourceData(), &prompter, std::move(script)};
    shown = &window;
    recorder->onRun = [&] {
        auto* grid = shown->findChild<QTableWidget*>("MSFlexGrid1");
        Seen s{shown->statusBar()->currentMessage(), {}};
        for (int row = 2; row <= 6; ++row)
            for (int col = 1; col <= 2; ++col) s.passCells << grid->item(row, col)->text();
        seen.push_back(s);
    };
    window.show();
    window.selectRow(2);  // "Create xml string in script"
    window.findChild<QLineEdit*>("Text3")->setText("1");
    window.findChild<QPushButton*>("Command1")->click();
    seen.clear();
    window.findChild<QPushButton*>("Command1")->click();  // a second run, over the first one's figures

    ASSERT_EQ(seen.size(), 10u);  // one iteration of each technique in each pass
    for (const QString& cell : seen[0].passCells) EXPECT_TRUE(cell.isEmpty()) << cell.toStdString();
    for (int pass = 1; pass <= 5; ++pass) {
        EXPECT_EQ(seen[2 * pass - 2].status.toStdString(), progressText('A', pass));
        EXPECT_EQ(seen[2 * pass - 1].status.toStdString(), progressText('B', pass));
    }
    EXPECT_EQ(progressText('A', 3), "Technique A, pass 3 of 5");
    // Before B of pass 3 the grid already shows A's time of that pass, and nothing of B's.
    const Seen& b3 = seen[5];
    EXPECT_TRUE(isNumeric(b3.passCells[4].toStdString()));
    EXPECT_TRUE(b3.passCells[5].isEmpty());
    // Passes of one fake iteration are far too short to compare, and the status bar says so.
    EXPECT_TRUE(window.statusBar()->currentMessage().startsWith("Warning: "))
        << window.statusBar()->currentMessage().toStdString();
    EXPECT_TRUE(window.statusBar()->currentMessage().contains("raise the iterations"));
    EXPECT_EQ(window.verdictLine()->text().toStdString(), window.core().lastRun().comparison().verdict);
}

// A script engine whose procedures call back into the test.
struct CallingScript : ScriptHost {
    std::function<void(int run)> onRun;
    int runs = 0;
    void addCode(const std::string&) override {}
    void run(const std::string&) override {
        ++runs;
        if (onRun) onRun(runs);
    }
};

// A run on the window with a script test of one iteration a pass; what happens in its n-th
// procedure call is up to the test.
struct ScriptedRun {
    ScriptedRun() {
        ui::testing::application();
        auto owned = std::make_unique<CallingScript>();
        script = owned.get();
        window = std::make_unique<Form1>(testing::sourceData(), &prompter, std::move(owned));
        window->show();
        window->selectRow(2);  // "Create xml string in script"
        window->findChild<QLineEdit*>("Text3")->setText("1");
    }
    QString status() const { return window->statusBar()->currentMessage(); }
    QString cell(int row, int col) const {
        return window->findChild<QTableWidget*>("MSFlexGrid1")->item(row, col)->text();
    }
    ui::ScriptedPrompter prompter;
    CallingScript* script = nullptr;
    std::unique_ptr<Form1> window;
};

// Escape pressed during a run is taken between the passes: the technique that would come
// next does not run, what did not run shows "n/a", and the status bar says "Stopped".
TEST(WindowStopTest, EscapeStopsTheRunBetweenPasses) {
    ScriptedRun run;
    run.script->onRun = [&](int n) {
        // Queued as a key press is, while A of pass 2 runs.
        if (n == 3)
            QCoreApplication::postEvent(run.window.get(),
                                        new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    };
    run.window->findChild<QPushButton*>("Command1")->click();
    EXPECT_EQ(run.script->runs, 3);
    EXPECT_TRUE(run.window->lastOutcome().stopped);
    EXPECT_EQ(run.status().toStdString(), kStoppedText);
    EXPECT_TRUE(isNumeric(run.cell(3, 1).toStdString()));
    EXPECT_EQ(run.cell(3, 2), "n/a");
    EXPECT_EQ(run.cell(7, 1), "n/a");
    EXPECT_EQ(run.cell(8, 1), "n/a");
    EXPECT_TRUE(run.window->findChild<QPushButton*>("Command1")->isEnabled());

    // Escape outside a run does nothing; the next run goes to its end.
    QTest::keyClick(run.window.get(), Qt::Key_Escape);
    run.script->onRun = nullptr;
    run.window->findChild<QPushButton*>("Command1")->click();
    EXPECT_EQ(run.script->runs, 3 + 10);
    EXPECT_FALSE(run.window->lastOutcome().stopped);
}

// Closing the window during a run stops the run, and the window closes once it has ended.
TEST(WindowStopTest, ClosingTheWindowStopsTheRunAndThenCloses) {
    ScriptedRun run;
    bool closedAtOnce = true;
    run.script->onRun = [&](int n) {
        if (n == 2) closedAtOnce = run.window->close();
    };
    run.window->findChild<QPushButton*>("Command1")->click();
    EXPECT_FALSE(closedAtOnce);
    EXPECT_EQ(run.script->runs, 2);
    EXPECT_FALSE(run.window->isVisible());
}

// Enter in the iterations box or in the test list runs the test, as "Hit it!" does.
TEST(WindowKeysTest, EnterRunsTheTestFromTheBoxAndTheList) {
    ScriptedRun run;
    QTest::keyClick(run.window->findChild<QLineEdit*>("Text3"), Qt::Key_Return);
    EXPECT_EQ(run.script->runs, 10);
    auto* list = run.window->findChild<QListWidget*>("List1");
    QTest::keyClick(list, Qt::Key_Enter);
    EXPECT_EQ(run.script->runs, 20);
    EXPECT_EQ(run.window->core().lIterations, 1);  // the selected test keeps the typed iterations
}

// The read-only description boxes take no Tab stop: Tab goes from the list to the iterations box.
TEST(WindowKeysTest, TabPassesTheDescriptionBoxesBy) {
    ScriptedRun run;
    run.window->activateWindow();
    auto* list = run.window->findChild<QListWidget*>("List1");
    list->setFocus();
    QApplication::processEvents();
    for (const char* box : {"Text1", "Text2"})
        EXPECT_FALSE(run.window->findChild<QPlainTextEdit*>(box)->focusPolicy() & Qt::TabFocus) << box;
    QTest::keyClick(list, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), run.window->findChild<QLineEdit*>("Text3"));
}

TEST_F(WindowTest, TheTotalSaysWhatItSumsAndTheVerdictStandsUnderTheChart) {
    auto* grid = child<QTableWidget>("MSFlexGrid1");
    for (int col = 0; col <= 2; ++col) EXPECT_TRUE(grid->item(7, col)->toolTip().contains("the three middle passes"));
    window.show();
    window.selectRow(0);
    child<QLineEdit>("Text3")->setText("1");
    child<QPushButton>("Command1")->click();
    QApplication::processEvents();
    EXPECT_FALSE(window.verdictLine()->text().isEmpty());
    EXPECT_GE(window.verdictLine()->geometry().top(), window.chart()->geometry().bottom());
}

// Each value label of the chart has the room it needs, also where a label is wider than the
// top one ("0.5" against "1").
TEST(PassChartTest, TheAxisIsAsWideAsItsWidestLabel) {
    ui::testing::application();
    PassChart chart;
    chart.resize(360, 220);
    const struct {
        double highest;
        QStringList labels;
    } rows[] = {
        {0.9, {"0", "0.5", "1"}}, {0.3, {"0", "0.1", "0.2", "0.3"}}, {3800, {"0", "1000", "2000", "3000", "4000"}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.highest);
        chart.setPasses({row.highest, std::nullopt, 0.0, std::nullopt, std::nullopt}, {});
        EXPECT_EQ(chart.axisLabels(), row.labels);
        for (const QString& label : chart.axisLabels())
            EXPECT_LE(chart.fontMetrics().horizontalAdvance(label), chart.axisWidth()) << label.toStdString();
    }
}

// At the size it opens with, every test name is whole, no description needs scrolling, and
// the whole grid and the chart are in view; a larger window gives the room to grid and chart.
TEST_F(WindowTest, OpensLargeEnoughForItsContentsAndGrowsTheGridAndChart) {
    window.show();
    QApplication::processEvents();
    auto* list = child<QListWidget>("List1");
    EXPECT_GE(list->viewport()->width(), list->sizeHintForColumn(0));
    EXPECT_GE(list->viewport()->height(), list->sizeHintForRow(0) * list->count());
    for (int row = 0; row < list->count(); ++row) {
        SCOPED_TRACE(list->item(row)->text().toStdString());
        window.selectRow(row);
        QApplication::processEvents();
        for (const char* box : {"Text1", "Text2"})
            EXPECT_EQ(child<QPlainTextEdit>(box)->verticalScrollBar()->maximum(), 0) << box;
    }
    auto* grid = child<QTableWidget>("MSFlexGrid1");
    const int gridBottom = grid->rowViewportPosition(ResultGrid::kRows - 1) + grid->rowHeight(ResultGrid::kRows - 1);
    EXPECT_LE(gridBottom, grid->viewport()->height());
    EXPECT_GE(window.chart()->height(), window.chart()->minimumSizeHint().height());

    const QSize gridBefore = grid->size(), chartBefore = window.chart()->size();
    window.resize(window.size() + QSize(300, 200));
    QApplication::processEvents();
    EXPECT_GT(grid->width(), gridBefore.width());
    EXPECT_GT(window.chart()->width(), chartBefore.width());
    EXPECT_GT(window.chart()->height(), chartBefore.height());
}

// A settings file that is a FIFO is never opened (the window would wait for a writer): the
// list stays empty and the status bar says what the file is.
TEST(WindowStartTest, ASettingsFileThatIsAFifoIsNamedInTheStatusBar) {
    ui::testing::application();
    testing::DataFolder folder;
    folder.copyReal("scriptcode.vbs");
    ASSERT_EQ(::mkfifo(folder.paths().settingsFile.c_str(), 0600), 0);
    ui::ScriptedPrompter prompter;
    Form1 window{folder.paths(), &prompter, std::make_unique<FakeScript>(nullptr)};
    EXPECT_EQ(window.findChild<QListWidget*>("List1")->count(), 0);
    EXPECT_EQ(window.statusBar()->currentMessage().toStdString(), "Cannot read the settings file " +
                                                                      folder.paths().settingsFile.string() +
                                                                      ": it is a FIFO (a named pipe), not a file");
    EXPECT_TRUE(prompter.messageBoxes().empty());
}

// A script file that cannot be read is reported once the window is on screen, in a box over
// the window that has the focus.
TEST(WindowStartTest, TheScriptFileErrorAppearsOverTheShownWindow) {
    ui::testing::application();
    DataPaths paths = testing::sourceData();
    paths.scriptFile = "/nonexistent/scriptcode.vbs";
    Form1 window{paths, nullptr, std::make_unique<FakeScript>(nullptr)};
    window.setGeometry(200, 150, 960, 600);
    QRect box;
    bool active = false, windowVisible = false;
    QString text;
    QTimer poll;
    int polls = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!shown) return;
        active = shown->isActiveWindow();
        if (!active && ++polls < 100) return;
        box = shown->frameGeometry();
        text = shown->text();
        windowVisible = window.isVisible();
        shown->accept();
        poll.stop();
    });
    poll.start(10);
    QApplication::processEvents();
    EXPECT_TRUE(text.isEmpty());  // nothing yet: the window is not on screen
    window.show();
    for (int i = 0; i < 200 && text.isEmpty(); ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(text.toStdString(), "Cannot open the script file /nonexistent/scriptcode.vbs");
    EXPECT_TRUE(windowVisible);
    EXPECT_TRUE(active);
    EXPECT_TRUE(window.frameGeometry().contains(box.center()));
}

}  // namespace
}  // namespace benchmill


namespace benchmill {
namespace {

// The screenshot mode answers the boxes a run shows at once, with their text on standard
// error, and still saves the picture: after the SAX test's notice, and after a missing data file.
TEST(ScreenshotProgramTest, BoxesAreAnsweredAtOnceAndThePictureIsSaved) {
    testing::DataFolder missingData;
    missingData.copyReal("settings.xml");
    missingData.copyReal("scriptcode.vbs");
    struct Row {
        std::vector<std::string> extra;
        std::string line;
        int status;  // a run that failed ends as it does without the window
    };
    const Row rows[] = {
        {{}, "[benchmill] " + std::string(kSaxNotice) + "\n", kExitOk},
        {{"--data-dir", missingData.dir().string()},
         "[benchmill] The data file " + (missingData.dir() / "XMLsources" / "macbeth.xml").string() + " is missing\n",
         kExitTestFailed},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        const std::string picture = (missingData.dir() / "window.png").string();
        std::vector<std::string> args{"--screenshot", picture, "--run", "Parse with SAX or DOM"};
        args.insert(args.end(), row.extra.begin(), row.extra.end());
        auto outcome = ui::testing::runProgram(DOMKIT_BINARY_DIR "/bin/benchmill", args);
        // It ends by itself, never by the time limit, with the run's status.
        EXPECT_EQ(outcome.status, row.status) << outcome.err;
        EXPECT_NE(outcome.err.find(row.line), std::string::npos) << outcome.err;
        QImage image(QString::fromStdString(picture));
        EXPECT_FALSE(image.isNull());
        EXPECT_GE(image.width(), 960);
        std::filesystem::remove(picture);
    }
}

}  // namespace
}  // namespace benchmill
