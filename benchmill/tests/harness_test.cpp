// The catalogue, the selection, the iterations rules, the timed passes, the grid and the totals.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "benchmill/bench.h"
#include "benchmill/numeric.h"
#include "benchmill/tests/fixtures.h"

namespace benchmill {
namespace {

using testing::DataFolder;
using testing::FakeScript;
using testing::settingsWith;

// A bench on a data folder, with a scripted prompter and a fake script engine.
struct BenchOn {
    explicit BenchOn(const DataPaths& paths, std::string compileError = {})
        : bench(paths, prompter, std::make_unique<FakeScript>(&scriptRuns, std::move(compileError))) {}
    ui::ScriptedPrompter prompter;
    std::vector<std::string> scriptRuns;
    // Declared last so that the prompter and the vector, which its constructor is given, already
    // exist, and so that it is destroyed before them. FakeScript keeps a pointer to scriptRuns.
    Bench bench;
};

// Writes pass 1 to row 2 and so on up to pass 5 in row 6. The grid's current cell is left on row 6
// of the column.
void fillColumn(ResultGrid& grid, int col, const std::array<const char*, 5>& texts) {
    grid.setCol(col);
    for (int pass = 1; pass <= 5; ++pass) {
        grid.setRow(pass + 1);
        grid.setText(texts[pass - 1]);
    }
}

TEST(GridTest, ResetLaysOutTheHeadersAndNothingElse) {
    DataFolder folder;
    BenchOn b(folder.paths());
    b.bench.MSFlexGrid1().setRow(4);
    b.bench.MSFlexGrid1().setText("stale");
    b.bench.ResetResultGrid();
    const char* expected[10][3] = {{"", "A", "B"},       {"", "", ""},  {"1", "", ""}, {"2", "", ""},
                                   {"3", "", ""},        {"4", "", ""}, {"5", "", ""}, {"Total", "", ""},
                                   {"Relative", "", ""}, {"", "", ""}};
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(b.bench.MSFlexGrid1().cell(r, c), expected[r][c]) << r << "," << c;
    EXPECT_THROW(b.bench.MSFlexGrid1().setRow(10), component::Error);
    EXPECT_THROW(b.bench.MSFlexGrid1().setCol(-1), component::Error);
}

TEST(TotalsTest, TrimmedTotalsAndRelativeFigure) {
    struct Row {
        const char* name;
        std::array<const char*, 5> a, b;
        const char *totalA, *totalB, *relative;
    };
    const Row rows[] = {
        {"one outlier each",
         {"100", "110", "120", "130", "500"},
         {"50", "60", "70", "80", "90"},
         "360",
         "210",
         "58.3%"},
        {"equal passes", {"5", "5", "5", "5", "5"}, {"5", "5", "5", "5", "5"}, "15", "15", "100%"},
        {"whole percentage",
         {"100", "110", "120", "130", "500"},
         {"200", "220", "240", "260", "1000"},
         "360",
         "720",
         "200%"},
        {"ties drop one copy each", {"1", "1", "9", "9", "5"}, {"3", "3", "3", "3", "3"}, "15", "9", "60%"},
        {"a third rounds to one place", {"3", "3", "3", "3", "3"}, {"1", "1", "1", "1", "1"}, "9", "3", "33.3%"},
        {"A of zero", {"0", "0", "0", "0", "0"}, {"1", "2", "3", "4", "5"}, "0", "9", "n/a"},
        {"empty columns", {"", "", "", "", ""}, {"", "", "", "", ""}, "n/a", "n/a", "n/a"},
        {"a cell that never reported",
         {"10", "timeout", "20", "30", "40"},
         {"5", "5", "5", "5", "5"},
         "50",
         "15",
         "30%"},
        {"two numbers are not trimmed", {"7", "", "", "3", ""}, {"", "", "", "", ""}, "10", "n/a", "n/a"},
    };
    DataFolder folder;
    BenchOn b(folder.paths());
    auto& grid = b.bench.MSFlexGrid1();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        b.bench.ResetResultGrid();
        fillColumn(grid, 1, row.a);
        fillColumn(grid, 2, row.b);
        b.bench.ComputeTotals();
        EXPECT_EQ(grid.cell(7, 1), row.totalA);
        EXPECT_EQ(grid.cell(7, 2), row.totalB);
        // A without a total has no 100% either.
        EXPECT_EQ(grid.cell(8, 1), std::string(row.totalA) == "n/a" ? "n/a" : "100%");
        EXPECT_EQ(grid.cell(8, 2), row.relative);
        EXPECT_EQ(grid.cell(4, 1), row.a[2]);  // the pass cells stay as they were
    }
}

TEST(TimedPassesTest, EachPassPreparesAndRunsATheBTheIterationCount) {
    DataFolder folder;
    BenchOn b(folder.paths());
    b.bench.ResetResultGrid();
    b.bench.lIterations = 3;
    std::string calls;
    b.bench.RunTimedPasses([&] { calls += 'a'; }, [&] { calls += 'b'; }, [&] { calls += 'P'; }, [&] { calls += 'Q'; });
    std::string pass = "PaaaQbbb";
    EXPECT_EQ(calls, pass + pass + pass + pass + pass);
    for (int row = 2; row <= 6; ++row)
        for (int col = 1; col <= 2; ++col) EXPECT_TRUE(isdigit(b.bench.MSFlexGrid1().cell(row, col)[0])) << row;
    auto run = b.bench.lastRun();
    ASSERT_EQ(run.times.size(), 5u);
    for (const auto& timings : run.times) {
        EXPECT_TRUE(timings[0].nanoseconds && timings[0].ticks);
        EXPECT_TRUE(timings[1].nanoseconds && timings[1].ticks);
    }
}

// More passes than the grid has rows: the grid shows the first five, the record keeps all.
// Interleaved, the even passes open with B.
TEST(TimedPassesTest, MorePassesAndInterleavedOrder) {
    DataFolder folder;
    BenchOn b(folder.paths());
    b.bench.ResetResultGrid();
    b.bench.lIterations = 1;
    b.bench.setPasses(7);
    b.bench.setInterleave(true);
    std::vector<std::string> statuses;
    b.bench.progressChanged = [&](const std::string& status) { statuses.push_back(status); };
    std::string calls;
    b.bench.RunTimedPasses([&] { calls += 'a'; }, [&] { calls += 'b'; }, [&] { calls += 'P'; }, [&] { calls += 'Q'; });
    EXPECT_EQ(calls,
              "PaQb"
              "QbPa"
              "PaQb"
              "QbPa"
              "PaQb"
              "QbPa"
              "PaQb");
    ASSERT_EQ(statuses.size(), 14u);
    EXPECT_EQ(statuses[2], progressText('B', 2, 7));
    EXPECT_EQ(statuses[2], "Technique B, pass 2 of 7");
    EXPECT_EQ(b.bench.MSFlexGrid1().cell(7, 1), "");  // the totals row is not a pass row
    auto run = b.bench.lastRun();
    ASSERT_EQ(run.times.size(), 7u);
    EXPECT_TRUE(run.times[6][1].nanoseconds);
    EXPECT_EQ(run.milliseconds(0).size(), 7u);
}

// A stop asked for between passes (as the window does on Escape) ends the run before the next
// technique: what did not run shows "n/a", and so do the totals of the passes cut short.
TEST(RunTest, AStopBetweenPassesLeavesNotAvailableForWhatDidNotRun) {
    DataFolder folder;
    folder.copyReal("settings.xml");
    folder.write("scriptcode.vbs", "' any code\n");
    BenchOn b(folder.paths());
    b.bench.Form1Load();
    b.bench.requestStop();  // outside a run: nothing
    EXPECT_FALSE(b.bench.stopRequested());
    b.bench.List1Click(2);  // "Create xml string in script"
    b.bench.Text3 = "1";
    b.bench.progressChanged = [&](const std::string& status) {
        if (status == progressText('B', 2)) b.bench.requestStop();
    };
    auto outcome = b.bench.Command1Click();
    EXPECT_TRUE(outcome.stopped);
    EXPECT_EQ(b.scriptRuns, (std::vector<std::string>{"CheckBuildDocumentStringVarA", "CheckBuildDocumentStringVarB",
                                                      "CheckBuildDocumentStringVarA"}));
    const auto& grid = b.bench.MSFlexGrid1();
    EXPECT_TRUE(isNumeric(grid.cell(2, 1)) && isNumeric(grid.cell(2, 2)) && isNumeric(grid.cell(3, 1)));
    EXPECT_EQ(grid.cell(3, 2), "n/a");
    for (int row = 4; row <= 8; ++row)
        for (int col = 1; col <= 2; ++col) EXPECT_EQ(grid.cell(row, col), "n/a") << row << "," << col;
    EXPECT_TRUE(b.bench.lastRun().stopped);

    // The next run is whole again.
    b.bench.progressChanged = nullptr;
    EXPECT_FALSE(b.bench.Command1Click().stopped);
    EXPECT_EQ(b.bench.MSFlexGrid1().cell(8, 1), "100%");
}

TEST(TimedPassesTest, ZeroOrNegativeIterationsRunNothingAndShowZero) {
    DataFolder folder;
    BenchOn b(folder.paths());
    for (std::int32_t iterations : {0, -5}) {
        b.bench.ResetResultGrid();
        b.bench.lIterations = iterations;
        int calls = 0;
        // The two preparing calls are left out here, so the counter sees the techniques alone.
        b.bench.RunTimedPasses([&] { ++calls; }, [&] { ++calls; });
        EXPECT_EQ(calls, 0);
        for (int row = 2; row <= 6; ++row) {
            // A loop that ran zero times still reports, so the cell reads "0" and not the empty
            // text of a pass without a result.
            EXPECT_EQ(b.bench.MSFlexGrid1().cell(row, 1), "0");
            EXPECT_EQ(b.bench.MSFlexGrid1().cell(row, 2), "0");
        }
    }
}

// Five entries that exercise the selection rules; none of their names is a catalogue test.
const char* kRuleTests =
    "<test name='plain' defaultIterations='250'>"
    "<technique name='A' title='Title A'>Description A</technique>"
    "<technique name='B' title='Title B'>Description B</technique></test>"
    "<test name='wordy' defaultIterations='lots'><technique name='A' title='Only A'>Text</technique></test>"
    "<test name='bare'/>"
    "<test name='fixed' defaultIterations='7' iterationsFixed='true'/>"
    "<test name='shouting' iterationsFixed='TRUE'/>";

TEST(SelectionTest, ListRowsFollowDocumentOrder) {
    DataFolder folder;
    folder.write("settings.xml", settingsWith(kRuleTests));
    BenchOn b(folder.paths());
    b.bench.Form1Load();
    EXPECT_EQ(b.bench.List1(), (std::vector<std::string>{"plain", "wordy", "bare", "fixed", "shouting"}));
    // Loading the settings selects nothing; a test becomes current only by a click, with rows
    // counted from 0.
    EXPECT_TRUE(b.bench.oCurrentTest.isNull());
    b.bench.List1Click(0);
    EXPECT_EQ(b.bench.oCurrentTest.getAttribute("name"), "plain");
    b.bench.List1Click(1);
    EXPECT_EQ(b.bench.oCurrentTest.getAttribute("name"), "wordy");
    b.bench.List1Click(4);
    EXPECT_EQ(b.bench.oCurrentTest.getAttribute("name"), "shouting");
    b.bench.List1Click(5);  // past the list: the selection stays
    EXPECT_EQ(b.bench.oCurrentTest.getAttribute("name"), "shouting");
}

TEST(SelectionTest, DescriptionsAreTitleLineBreakAndText) {
    DataFolder folder;
    folder.write("settings.xml", settingsWith(kRuleTests));
    BenchOn b(folder.paths());
    b.bench.Form1Load();
    b.bench.List1Click(0);
    EXPECT_EQ(b.bench.Text1(), "Title A\r\nDescription A");
    EXPECT_EQ(b.bench.Text2(), "Title B\r\nDescription B");
    b.bench.List1Click(1);  // no technique B
    EXPECT_EQ(b.bench.Text1(), "Only A\r\nText");
    // With no technique B both title and text are empty, but the line break between them is still
    // written.
    EXPECT_EQ(b.bench.Text2(), "\r\n");
}

TEST(SelectionTest, IterationsBoxFollowsDefaultAndFixedAttributes) {
    DataFolder folder;
    folder.write("settings.xml", settingsWith(kRuleTests));
    BenchOn b(folder.paths());
    b.bench.Form1Load();
    struct Step {
        int row;
        const char* text;
        bool enabled;
    };
    const Step steps[] = {
        {0, "250", true},  // numeric default replaces the text
        {1, "250", true},  // a default of letters keeps the previous text
        {2, "250", true},  // so does no default
        {3, "7", false},   // exactly "true" locks the box
        {4, "7", true},    // "TRUE" does not
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.row);
        b.bench.List1Click(step.row);
        EXPECT_EQ(b.bench.Text3, step.text);
        EXPECT_EQ(b.bench.Text3Enabled, step.enabled);
    }
    // A locked box's text is still the one a run uses.
    b.bench.List1Click(3);
    b.bench.Command1Click();
    EXPECT_EQ(b.bench.lIterations, 7);
}

TEST(RunTest, IterationsTextBecomesTheCountOrTen) {
    DataFolder folder;
    folder.write("settings.xml", settingsWith("<test name='Nothing to run'/>"));
    BenchOn b(folder.paths());
    b.bench.Form1Load();
    b.bench.List1Click(0);
    struct Row {
        const char* typed;
        std::int32_t iterations;
        const char* shown;
    };
    const Row rows[] = {
        {"25", 25, "25"}, {"2.5", 3, "2.5"}, {"abc", 10, "10"}, {"", 10, "10"}, {"99999999999", 10, "10"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed);
        b.bench.Text3 = row.typed;
        auto outcome = b.bench.Command1Click();
        EXPECT_TRUE(outcome.started);
        EXPECT_FALSE(outcome.matched);
        EXPECT_EQ(b.bench.lIterations, row.iterations);
        EXPECT_EQ(b.bench.Text3, row.shown);
    }
    // No test ran: the totals still ran, over empty passes.
    EXPECT_EQ(b.bench.MSFlexGrid1().cell(7, 1), "n/a");
    EXPECT_EQ(b.bench.MSFlexGrid1().cell(8, 1), "n/a");
    EXPECT_EQ(b.bench.MSFlexGrid1().cell(8, 2), "n/a");
}

TEST(RunTest, HitItBeforeAnySelectionLeavesTheGridAlone) {
    DataFolder folder;
    folder.write("settings.xml", settingsWith(kRuleTests));
    BenchOn b(folder.paths());
    b.bench.Form1Load();
    b.bench.MSFlexGrid1().setRow(3);
    b.bench.MSFlexGrid1().setCol(1);
    b.bench.MSFlexGrid1().setText("42");
    // A copy taken before the click, so the comparison covers all cells and not just the one
    // holding 42.
    ResultGrid before = b.bench.MSFlexGrid1();
    b.bench.Text3 = "abc";
    EXPECT_FALSE(b.bench.Command1Click().started);
    EXPECT_EQ(b.bench.MSFlexGrid1(), before);
    // An accepted run would have replaced these letters with 10, so the unchanged text shows that
    // the click stopped before reading the box.
    EXPECT_EQ(b.bench.Text3, "abc");
}

TEST(StartUpTest, MissingSettingsLeaveAnEmptyListAndADeadButton) {
    DataFolder folder;  // no settings.xml
    folder.write("scriptcode.vbs", "' nothing\n");
    BenchOn b(folder.paths());
    b.bench.Form1Load();
    EXPECT_TRUE(b.bench.List1().empty());
    b.bench.List1Click(0);
    EXPECT_TRUE(b.bench.oCurrentTest.isNull());
    EXPECT_FALSE(b.bench.Command1Click().started);
    EXPECT_EQ(b.bench.MSFlexGrid1().cell(7, 0), "Total");  // the grid was still laid out
    EXPECT_TRUE(b.prompter.messageBoxes().empty());        // and no message of its own
}

TEST(StartUpTest, ATestWithoutNameKeepsItsRow) {
    DataFolder folder;
    folder.write("settings.xml", settingsWith("<test defaultIterations='3'/><test name='second'/>"));
    BenchOn b(folder.paths());
    b.bench.Form1Load();
    // The nameless test is listed as an empty string. Leaving it out would move "second" to row 0,
    // and list rows would no longer point at the matching test elements.
    EXPECT_EQ(b.bench.List1(), (std::vector<std::string>{"", "second"}));
    b.bench.List1Click(1);
    EXPECT_EQ(b.bench.oCurrentTest.getAttribute("name"), "second");
    b.bench.List1Click(0);
    EXPECT_FALSE(b.bench.Command1Click().matched);
}

TEST(ScriptTest, ProceduresRunByNameInEachTimedLoop) {
    DataFolder folder;
    folder.copyReal("settings.xml");
    // The file has to exist to be loaded, but FakeScript compiles nothing, so its content is free.
    folder.write("scriptcode.vbs", "' any code\n");
    BenchOn b(folder.paths());
    b.bench.Form1Load();
    // The row number relies on the order of tests in the real settings file; the testName check
    // below catches a change there.
    b.bench.List1Click(3);  // "Create xml object in script"
    b.bench.Text3 = "2";
    auto outcome = b.bench.Command1Click();
    EXPECT_EQ(outcome.testName, "Create xml object in script");
    EXPECT_FALSE(outcome.error);
    // Five passes of two techniques, each run twice, make 20 calls. ASSERT ends the test here on a
    // mismatch, so the indexing below stays in range.
    ASSERT_EQ(b.scriptRuns.size(), 20u);
    EXPECT_EQ(b.scriptRuns[0], "CheckBuildDocumentObjectVarA");
    EXPECT_EQ(b.scriptRuns[1], "CheckBuildDocumentObjectVarA");
    EXPECT_EQ(b.scriptRuns[2], "CheckBuildDocumentObjectVarB");
    EXPECT_EQ(b.scriptRuns[3], "CheckBuildDocumentObjectVarB");
    EXPECT_TRUE(b.prompter.messageBoxes().empty());
}

TEST(ScriptTest, AScriptThatCannotLoadIsShownAtStartAndAgainWhenItsTestRuns) {
    struct Row {
        const char* name;
        bool writeScript;
        const char* compileError;
        std::string message;
    };
    DataFolder missing, broken, fifo;
    missing.copyReal("settings.xml");
    broken.copyReal("settings.xml");
    broken.write("scriptcode.vbs", "Sub\n");
    fifo.copyReal("settings.xml");
    ASSERT_EQ(::mkfifo(fifo.paths().scriptFile.c_str(), 0600), 0);
    const Row rows[] = {
        {"missing file", false, "", "Cannot open the script file " + missing.paths().scriptFile.string()},
        {"FIFO", false, "",
         "Cannot open the script file " + fifo.paths().scriptFile.string() +
             ": it is a FIFO (a named pipe), not a file"},
        {"compile error", true, "Expected identifier at line 1, column 4",
         "Error 1002: Expected identifier at line 1, column 4 (script compilation error)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        BenchOn b(row.writeScript                   ? broken.paths()
                  : std::string(row.name) == "FIFO" ? fifo.paths()
                                                    : missing.paths(),
                  row.compileError);
        b.bench.Form1Load();
        auto boxes = b.prompter.messageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, row.message);
        EXPECT_EQ(boxes[0].title, kProgramTitle);
        EXPECT_EQ(boxes[0].icon, ui::Icon::Critical);
        EXPECT_EQ(b.bench.scriptError(), row.message);

        b.bench.List1Click(2);  // "Create xml string in script"
        auto outcome = b.bench.Command1Click();
        EXPECT_EQ(outcome.error, row.message);
        boxes = b.prompter.messageBoxes();
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[1].text, row.message);
        EXPECT_TRUE(b.scriptRuns.empty());
        EXPECT_EQ(b.bench.MSFlexGrid1().cell(2, 1), "");
        EXPECT_EQ(b.bench.MSFlexGrid1().cell(7, 1), "n/a");
        EXPECT_EQ(b.bench.MSFlexGrid1().cell(8, 1), "n/a");
    }
}

TEST(ParseReadyTest, LandsInTheRowOfTheCounterAndTheColumnOfItsType) {
    DataFolder folder;
    BenchOn b(folder.paths());
    b.bench.ResetResultGrid();
    struct Row {
        std::int32_t counter, parseType, time;
        int row, col;
    };
    // The row is the counter plus one and type 1 goes to column 1. Type 2 goes to column 2, and so
    // does the unknown type 7. Counter 6 is past the five passes but still inside the grid, so its
    // time lands in row 7, where the totals stand.
    const Row rows[] = {{1, 1, 11, 2, 1}, {5, 2, 55, 6, 2}, {6, 2, 66, 7, 2}, {3, 7, 33, 4, 2}};
    for (const auto& row : rows) {
        b.bench.lCounter = row.counter;
        std::int32_t type = row.parseType;
        b.bench.ParseReady(row.time, type);
        EXPECT_EQ(b.bench.MSFlexGrid1().cell(row.row, row.col), std::to_string(row.time));
    }
    // A report past the grid's last row is dropped, not a crash.
    ResultGrid before = b.bench.MSFlexGrid1();
    // Counter 9 would mean row 10, one past the last row, for which setRow throws; ParseReady must
    // leave the grid as it was.
    b.bench.lCounter = 9;
    std::int32_t type = 1;
    b.bench.ParseReady(99, type);
    EXPECT_EQ(b.bench.MSFlexGrid1(), before);
}

}  // namespace
}  // namespace benchmill
