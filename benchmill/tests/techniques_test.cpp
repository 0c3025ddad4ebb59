// The parsing, lookup and update tests on the real data files and on small fixtures.

#include <gtest/gtest.h>

#include <algorithm>

#include "benchmill/bench.h"
#include "benchmill/lookups.h"
#include "benchmill/numeric.h"
#include "benchmill/tests/fixtures.h"
#include "platform/events/events.h"

namespace benchmill {
namespace {

using testing::DataFolder;
using testing::sourceData;

// A failed load is recorded with EXPECT, because the ASSERT macros return without a value and
// cannot be used in a function that returns a document. The caller goes on with whatever the
// document then holds.
xmlservice::Document loaded(const std::string& path) {
    auto document = xmlservice::Document::create();
    document.setAsync(false);
    EXPECT_TRUE(document.load(path)) << path << ": " << document.parseError().reason;
    return document;
}

xmlservice::Document parsed(const std::string& text) {
    auto document = xmlservice::Document::create();
    document.setAsync(false);
    EXPECT_TRUE(document.loadXML(text)) << document.parseError().reason;
    return document;
}

// The index of a catalogue entry in the real settings.
int rowOf(const Bench& bench, const std::string& name) {
    const auto& names = bench.List1();
    auto at = std::find(names.begin(), names.end(), name);
    EXPECT_NE(at, names.end()) << name;
    // For an unknown name this is the index one past the last entry, after the failure has been
    // recorded.
    return static_cast<int>(at - names.begin());
}

// A bench without a window or a script host: the null pointer takes the host's place, and loading
// then shows one message box. Tests that count boxes must clear or allow for it.
struct RealBench {
    explicit RealBench(const DataPaths& paths = sourceData()) : bench(paths, prompter, nullptr) { bench.Form1Load(); }
    // Runs the named entry with the iterations given.
    RunOutcome run(const std::string& name, const std::string& iterations) {
        // The test must be selected first, since Command1Click runs the current selection with the
        // count in Text3.
        bench.List1Click(rowOf(bench, name));
        bench.Text3 = iterations;
        return bench.Command1Click();
    }
    // Declared before the bench, which is given it in the constructor, so that it is built first
    // and destroyed last.
    ui::ScriptedPrompter prompter;
    Bench bench;
};

// Tells a finished time from an empty cell or the timeout text, neither of which converts to a
// count.
bool isCount(const std::string& text) { return toIterations(text).has_value(); }

TEST(DataFilesTest, MeetWhatTheTestsRequire) {
    auto paths = sourceData();
    auto play = loaded(paths.source("macbeth.xml").string());
    EXPECT_EQ(play.documentElement().nodeName(), "PLAY");
    EXPECT_EQ(play.selectNodes("/PLAY/ACT").length(), 5);
    EXPECT_FALSE(play.doctype().isNull());
    EXPECT_GT(CountSpeakersSpecific(play), 0);

    auto cast = loaded(paths.source("idholding.xml").string());
    // nodeFromID finds only attributes declared as IDs, so this also shows that the file's
    // declarations are in effect.
    EXPECT_EQ(cast.nodeFromID("p8").nodeName(), "PERSONA");

    auto internal = loaded(paths.source("family.xml").string());
    auto external = loaded(paths.source("family_ext.xml").string());  // validates against family.dtd
    // The two files must differ only in where their DTD stands; otherwise the load tests would be
    // timing different contents.
    EXPECT_EQ(internal.documentElement().xml(), external.documentElement().xml());
}

TEST(LookupTest, BothWaysFindTheSamePersona) {
    auto cast = loaded(sourceData().source("idholding.xml").string());
    EXPECT_EQ(FindPersonaByXPath(cast), "Morag Haldane, who rows the ferry");
    EXPECT_EQ(FindPersonaById(cast), FindPersonaByXPath(cast));
}

TEST(LookupTest, OnlyTheGeneralSelectionCountsMacbethOutsideTheSpeakers) {
    auto play = parsed(
        "<PLAY><TITLE>MACBETH</TITLE>"
        "<ACT><SCENE><SPEECH><SPEAKER>MACBETH</SPEAKER><LINE>one</LINE></SPEECH>"
        "<SPEECH><SPEAKER>MORAG</SPEAKER><LINE>MACBETH</LINE></SPEECH></SCENE>"
        "<SCENE><SPEECH><SPEAKER>MACBETH</SPEAKER><LINE>two</LINE></SPEECH></SCENE></ACT></PLAY>");
    EXPECT_EQ(CountSpeakersSpecific(play), 2);
    // The general selection finds the title, the two speakers and the line spoken by MORAG, which
    // makes four; the specific one finds only the two speakers.
    EXPECT_EQ(CountSpeakersGeneral(play), 4);

    auto real = loaded(sourceData().source("macbeth.xml").string());
    EXPECT_EQ(CountSpeakersGeneral(real), CountSpeakersSpecific(real));  // MACBETH stands only in speakers
}

TEST(UpdateTest, PersidStaysP8InBothKindsOfDocument) {
    auto path = sourceData().source("idholding.xml").string();
    auto ordinary = loaded(path);
    auto freeThreaded = xmlservice::Document::createFreeThreaded();
    freeThreaded.setAsync(false);
    ASSERT_TRUE(freeThreaded.load(path));
    for (auto* document : {&ordinary, &freeThreaded}) {
        auto element = document->nodeFromID(kPersonaId);
        // The updates run as a pair, and the value is checked only after B. Three rounds show that
        // each pair leaves the element ready for the next.
        for (int i = 0; i < 3; ++i) {
            UpdatePersonaA(element);
            UpdatePersonaB(element);
        }
        EXPECT_EQ(element.getAttribute("persid"), "p8");
        EXPECT_EQ(document->nodeFromID(kPersonaId), element);  // the ID still finds it
    }
}

TEST(CatalogueRunTest, LookupAndLoadTestsFillEveryPass) {
    RealBench b;
    for (const char* name :
         {"Access element by ID", "General XPath vs. specific XPath",
          "Updates in DOMDocument vs. DOMFreeThreadedDocument", "Load document with/without validation",
          "Load documents with internal/external DTD validating",
          "Load documents with internal/external DTD non-validating", "Create xml string", "Create xml object"}) {
        SCOPED_TRACE(name);
        auto outcome = b.run(name, "2");
        EXPECT_TRUE(outcome.matched);
        EXPECT_FALSE(outcome.error) << *outcome.error;
        const auto& grid = b.bench.MSFlexGrid1();
        for (int row = 2; row <= 7; ++row) {
            EXPECT_TRUE(isCount(grid.cell(row, 1))) << row << ": " << grid.cell(row, 1);
            EXPECT_TRUE(isCount(grid.cell(row, 2))) << row << ": " << grid.cell(row, 2);
        }
    }
    EXPECT_TRUE(b.prompter.messageBoxes().size() == 1);  // only the missing script engine at start
}

TEST(SaxVersusDomTest, NoticeFirstThenTenParsesInTheirOwnRows) {
    RealBench b;
    b.prompter.shown.clear();
    int changes = 0;
    b.bench.gridChanged = [&] { ++changes; };
    auto outcome = b.run("Parse with SAX or DOM", "1000000");  // the count is ignored
    EXPECT_FALSE(outcome.error);
    auto boxes = b.prompter.messageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kSaxNotice);
    EXPECT_EQ(boxes[0].title, kProgramTitle);
    EXPECT_EQ(boxes[0].icon, ui::Icon::None);
    EXPECT_EQ(changes, 10);
    const auto& grid = b.bench.MSFlexGrid1();
    for (int row = 2; row <= 6; ++row) {
        EXPECT_TRUE(isCount(grid.cell(row, 1))) << row;
        EXPECT_TRUE(isCount(grid.cell(row, 2))) << row;
    }
    // The totals come after all ten reports, and nothing arrives later over them.
    std::string totalB = grid.cell(7, 2);
    EXPECT_TRUE(isCount(totalB));
    events::processPending();
    EXPECT_EQ(grid.cell(7, 2), totalB);
    EXPECT_EQ(b.bench.lCounter, 6);
    ASSERT_TRUE(b.bench.oEventTester);  // the tester of the fifth load stays
    EXPECT_TRUE(b.bench.oEventTester->lastNanoseconds().has_value());
    for (const auto& pass : b.bench.lastRun().times) {
        EXPECT_TRUE(pass[0].nanoseconds.has_value());
        EXPECT_TRUE(pass[1].nanoseconds.has_value());
    }
}

// A stop between the parse passes: the parses started so far stand, the rest say "n/a".
TEST(SaxVersusDomTest, AStopEndsTheParsesBetweenPasses) {
    RealBench b;
    b.bench.progressChanged = [&](const std::string& status) {
        if (status == progressText('A', 3)) b.bench.requestStop();
    };
    auto outcome = b.run("Parse with SAX or DOM", "1");
    EXPECT_TRUE(outcome.stopped);
    const auto& grid = b.bench.MSFlexGrid1();
    EXPECT_TRUE(isCount(grid.cell(2, 1)) && isCount(grid.cell(3, 1)));
    for (int row = 4; row <= 8; ++row) EXPECT_EQ(grid.cell(row, 1), "n/a") << row;
    for (int row = 2; row <= 8; ++row) EXPECT_EQ(grid.cell(row, 2), "n/a") << row;
}

TEST(SaxVersusDomTest, APassThatDoesNotReportInTimeShowsTimeoutAndNothingLandsLater) {
    RealBench b;
    // No time at all: a load running off this thread cannot report before its pass gives up.
    b.bench.setParseTimeout(std::chrono::milliseconds(0));
    auto outcome = b.run("Parse with SAX or DOM", "1");
    EXPECT_FALSE(outcome.error);
    // A copy of the whole grid, compared again after the wait at the end.
    ResultGrid after = b.bench.MSFlexGrid1();
    int timeouts = 0;
    for (int row = 2; row <= 6; ++row) {
        const std::string& cell = after.cell(row, 2);
        // Either result is accepted for a single pass, because timing decides it; at least one
        // timeout is required below.
        EXPECT_TRUE(cell == kTimeoutText || isCount(cell)) << row << ": " << cell;
        timeouts += cell == kTimeoutText;
    }
    EXPECT_GT(timeouts, 0);
    // The released testers' loads finish later and report nothing, over the totals or elsewhere.
    events::waitFor([] { return false; }, std::chrono::milliseconds(500));
    // The wait above has a condition that is never true, so it handles events for the full half
    // second and gives late reports the chance to arrive.
    EXPECT_EQ(b.bench.MSFlexGrid1(), after);
}

TEST(SaxVersusDomTest, ReleasedTesterReportsNothing) {
    RealBench b;
    int reports = 0;
    // The callback only counts. Both loads are started and the tester is released before events
    // are handled again, so a report arriving during the wait would come from a tester already
    // given up.
    auto tester = std::make_shared<SAXtester>(sourceData().source("macbeth.xml"),
                                              [&](std::int32_t, std::int32_t&) { ++reports; });
    tester->StartSax();
    tester->StartDOM();
    tester.reset();
    events::waitFor([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(reports, 0);
}

TEST(MissingDataTest, EachDataTestSaysWhichFileIsMissing) {
    DataFolder folder;
    // Only the settings are copied, so the catalogue loads but none of the XML sources exists.
    folder.copyReal("settings.xml");
    RealBench b(folder.paths());
    struct Row {
        const char* test;
        const char* file;
    };
    const Row rows[] = {{"Load document with/without validation", "macbeth.xml"},
                        {"Parse with SAX or DOM", "macbeth.xml"},
                        {"Access element by ID", "idholding.xml"},
                        {"General XPath vs. specific XPath", "macbeth.xml"},
                        {"Updates in DOMDocument vs. DOMFreeThreadedDocument", "idholding.xml"},
                        {"Load documents with internal/external DTD validating", "family.xml"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.test);
        // Cleared in each round, so that the box from loading or from the previous row is not
        // counted.
        b.prompter.shown.clear();
        auto outcome = b.run(row.test, "1");
        std::string message = "The data file " + folder.paths().source(row.file).string() + " is missing";
        EXPECT_EQ(outcome.error, message);
        auto boxes = b.prompter.messageBoxes();
        ASSERT_EQ(boxes.size(), 1u);  // the error only: the SAX notice comes after the check
        EXPECT_EQ(boxes[0].text, message);
        // The first pass stays empty: the missing file stops the run before a time is written.
        EXPECT_EQ(b.bench.MSFlexGrid1().cell(2, 1), "");
    }
}

TEST(MissingDataTest, ACastWithoutTheIdStopsTheLookupTests) {
    DataFolder folder;
    folder.copyReal("settings.xml");
    folder.write("XMLsources/idholding.xml", "<CAST><PERSONA persid='p8'>no declaration</PERSONA></CAST>");
    RealBench b(folder.paths());
    for (const char* test : {"Access element by ID", "Updates in DOMDocument vs. DOMFreeThreadedDocument"}) {
        SCOPED_TRACE(test);
        auto outcome = b.run(test, "1");
        EXPECT_EQ(outcome.error, "No element with the ID \"p8\" in " + folder.paths().source("idholding.xml").string());
    }
}

}  // namespace
}  // namespace benchmill
