// The command line: options, the catalogue, a run of every entry, and the output formats.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <iterator>
#include <sstream>

#include "benchmill/cli.h"
#include "benchmill/data_file.h"
#include "benchmill/numeric.h"
#include "benchmill/tests/fixtures.h"

namespace benchmill {
namespace {

using testing::DataFolder;
using testing::sourceData;

// This order is the contract: the listing test joins these names and compares the whole output,
// and the run test passes each one to --run exactly as spelled. An entry added to, renamed in or
// moved within the real settings needs the same change here.
const std::vector<std::string> kCatalogue = {
    "Create xml string",
    "Create xml object",
    "Create xml string in script",
    "Create xml object in script",
    "Load document with/without validation",
    "Parse with SAX or DOM",
    "Access element by ID",
    "General XPath vs. specific XPath",
    "Updates in DOMDocument vs. DOMFreeThreadedDocument",
    "Load documents with internal/external DTD validating",
    "Load documents with internal/external DTD non-validating",
};

// The words of each line of a table.
std::vector<std::vector<std::string>> words(const std::string& text) {
    // Splitting at white space drops empty cells. The header row of a table, whose first cell is
    // empty, therefore gives the two words A and B rather than three.
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        lines.emplace_back(std::istream_iterator<std::string>(words), std::istream_iterator<std::string>());
    }
    return lines;
}

// What one command line produced. A code of -1 means that the arguments were refused: err then
// holds the bare parse message and nothing was run.
struct Result {
    int code;
    std::string out, err;
};

// Takes the arguments through the same two steps for each test, parseOptions and then runHeadless,
// with both streams captured as strings. The paths come from the parameter, not from dataPathsFor,
// so a --data-dir among the arguments has no effect on them here.
Result headless(const std::vector<std::string>& args, const DataPaths& paths = sourceData()) {
    auto parsed = parseOptions(args);
    if (auto* message = std::get_if<std::string>(&parsed)) return {-1, "", *message};
    std::ostringstream out, err;
    int code = runHeadless(std::get<Options>(parsed), paths, out, err);
    return {code, out.str(), err.str()};
}

TEST(OptionsTest, BadArgumentsGiveOneLineMessages) {
    struct Row {
        std::vector<std::string> args;
        const char* message;
    };
    const Row rows[] = {
        {{"--run"}, "--run needs a value"},
        {{"--iterations", "many"}, "--iterations needs a whole number, not \"many\""},
        {{"--format", "xml"}, "unknown format \"xml\" (table, csv, json or markdown)"},
        {{"--frobnicate"}, "unknown argument \"--frobnicate\" (see --help)"},
        {{"--list", "--run", "x"}, "--list and --run cannot be combined"},
        {{"--passes", "4"}, "--passes needs a whole number from 5 to 1000, not \"4\""},
        {{"--passes", "5.5"}, "--passes needs a whole number from 5 to 1000, not \"5.5\""},
        {{"--passes", "1001"}, "--passes needs a whole number from 5 to 1000, not \"1001\""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.message);
        auto parsed = parseOptions(row.args);
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
        EXPECT_EQ(std::get<std::string>(parsed), row.message);
    }
    auto options = std::get<Options>(
        parseOptions({"--run", "Create xml string", "--iterations", "5", "--format", "json", "--data-dir", "/d"}));
    EXPECT_EQ(options.run, "Create xml string");
    EXPECT_EQ(options.iterations, "5");
    EXPECT_EQ(options.format, Format::Json);
    EXPECT_EQ(options.passes, 5);
    EXPECT_FALSE(options.interleave);
    auto more = std::get<Options>(parseOptions({"--passes", "12", "--interleave"}));
    EXPECT_EQ(more.passes, 12);
    EXPECT_TRUE(more.interleave);
    EXPECT_TRUE(options.headless());
    EXPECT_EQ(dataPathsFor(options, "/prog/bin").settingsFile, "/d/settings.xml");
    EXPECT_EQ(dataPathsFor(Options{}, "/prog/bin").source("macbeth.xml"), "/prog/bin/../XMLsources/macbeth.xml");
    EXPECT_FALSE(std::get<Options>(parseOptions({})).headless());  // no options: the window
}

TEST(HeadlessTest, ListPrintsTheCatalogueInOrder) {
    auto result = headless({"--list"});
    EXPECT_EQ(result.code, kExitOk);
    std::string expected;
    // Each name ends with a newline, the last one included, and the exact comparison leaves no
    // room for a heading or numbering.
    for (const auto& name : kCatalogue) expected += name + "\n";
    EXPECT_EQ(result.out, expected);
}

TEST(HeadlessTest, EveryCatalogueEntryRunsWithOneIteration) {
    for (const auto& name : kCatalogue) {
        SCOPED_TRACE(name);
        auto result = headless({"--run", name, "--iterations", "1"});
        EXPECT_EQ(result.code, kExitOk) << result.err;
        auto lines = words(result.out);
        ASSERT_GE(lines.size(), 8u) << result.out;
        EXPECT_EQ(lines[0], (std::vector<std::string>{"A", "B"}));
        for (std::size_t pass = 1; pass <= 5; ++pass) {
            ASSERT_EQ(lines[pass].size(), 3u) << result.out;
            EXPECT_EQ(lines[pass][0], std::to_string(pass));
            EXPECT_TRUE(isNumeric(lines[pass][1]) && isNumeric(lines[pass][2])) << result.out;
        }
        ASSERT_EQ(lines[6].size(), 3u);
        EXPECT_EQ(lines[6][0], "Total");
        EXPECT_TRUE(isNumeric(lines[6][1]) && isNumeric(lines[6][2])) << result.out;
        EXPECT_EQ(lines[7][0], "Relative");
        EXPECT_EQ(lines[7][1], "100%");
        // Under the grid, the statistics end with the verdict.
        EXPECT_NE(result.out.find("\nVerdict: "), std::string::npos) << result.out;
    }
}

TEST(HeadlessTest, UnknownTestOrMissingSettingsFail) {
    auto unknown = headless({"--run", "Create XML string"});  // names are case-sensitive
    EXPECT_EQ(unknown.code, kExitTestFailed);
    EXPECT_EQ(unknown.err, "benchmill: no test named \"Create XML string\" (see --list)\n");
    EXPECT_EQ(unknown.out, "");

    DataFolder empty;
    auto missing = headless({"--list"}, empty.paths());
    EXPECT_EQ(missing.code, kExitUsage);
    // Listing reads no script file, so the missing one is not reported.
    EXPECT_EQ(missing.err, "benchmill: cannot read the settings file " + empty.paths().settingsFile.string() +
                               ": it does not exist\n");
}

TEST(HeadlessTest, AMissingDataFolderOrASettingsFileOfAnotherRootIsAnError) {
    DataFolder data;
    const std::string missing = (data.dir() / "nowhere").string();
    const struct {
        std::vector<std::string> args;
        int code;
        std::string err;
    } rows[] = {
        {{"--list", "--data-dir", missing}, kExitUsage, "benchmill: the data folder " + missing + " does not exist\n"},
        {{"--run", "Create xml string", "--data-dir", missing},
         kExitUsage,
         "benchmill: the data folder " + missing + " does not exist\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args[0]);
        auto parsed = parseOptions(row.args);
        ASSERT_TRUE(std::holds_alternative<Options>(parsed));
        const Options& options = std::get<Options>(parsed);
        std::ostringstream out, err;
        EXPECT_EQ(runHeadless(options, dataPathsFor(options, data.dir()), out, err), row.code);
        EXPECT_EQ(err.str(), row.err);
        EXPECT_EQ(out.str(), "");
    }
    data.write("file", "");
    auto parsed = parseOptions({"--list", "--data-dir", (data.dir() / "file").string()});
    EXPECT_EQ(dataDirProblem(std::get<Options>(parsed)),
              "the data folder " + (data.dir() / "file").string() + " is not a folder");

    data.copyReal("scriptcode.vbs");
    data.write("settings.xml", "<catalogue><tests><test name='x'/></tests></catalogue>");
    auto wrongRoot = headless({"--list"}, data.paths());
    EXPECT_EQ(wrongRoot.code, kExitTestFailed);
    EXPECT_EQ(wrongRoot.err, "benchmill: the settings file " + data.paths().settingsFile.string() +
                                 " has the root element catalogue, not settings\n");
    EXPECT_EQ(wrongRoot.out, "");
}

// Listing reads the settings alone: a script whose module-level code does not even compile
// says nothing. A settings file that is no plain file is named for what it is, unopened.
TEST(HeadlessTest, ListReadsOnlyTheSettingsAndNamesWhatIsNoFile) {
    DataFolder data;
    data.copyReal("settings.xml");
    data.write("scriptcode.vbs", "Sub\n");
    auto listed = headless({"--list"}, data.paths());
    EXPECT_EQ(listed.code, kExitOk);
    EXPECT_EQ(listed.err, "");
    EXPECT_EQ(listed.out.substr(0, 18), "Create xml string\n");

    const auto settings = data.paths().settingsFile;
    const struct {
        const char* name;
        std::function<void()> make;
        std::string reason;
    } rows[] = {
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0); }, "it is a FIFO (a named pipe), not a file"},
        {"link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", settings); },
         "it is a character device, not a file"},
        {"folder", [&] { std::filesystem::create_directory(settings); }, "it is a folder, not a file"},
        {"too large",
         [&] {
             data.write("settings.xml", "<settings/>");
             std::filesystem::resize_file(settings, kDataFileLimit + 1);
         },
         "it is larger than 8 MB"},
        {"missing", [] {}, "it does not exist"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove_all(settings);
        row.make();
        for (const char* mode : {"--list", "--run"}) {
            std::vector<std::string> args{mode};
            if (args[0] == "--run") args.push_back("Create xml string");
            auto result = headless(args, data.paths());
            EXPECT_EQ(result.code, kExitUsage);
            EXPECT_NE(result.err.find("benchmill: cannot read the settings file " + settings.string() + ": " +
                                      row.reason + "\n"),
                      std::string::npos)
                << result.err;
        }
    }
}

TEST(HeadlessTest, PassesAndInterleaveReachTheRun) {
    auto result = headless(
        {"--run", "Create xml string", "--iterations", "1", "--passes", "9", "--interleave", "--format", "json"});
    EXPECT_EQ(result.code, kExitOk) << result.err;
    EXPECT_NE(result.out.find("{\"pass\": 9, \"A\": {\"text\": \"\", \"milliseconds\": "), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("\"interleaved\": true"), std::string::npos);
    EXPECT_NE(result.out.find("\"A\": {\"passes\": 9, "), std::string::npos);
}

TEST(HeadlessTest, FixedIterationsIgnoreTheOption) {
    DataFolder folder;
    folder.copyAllReal();
    // An ignored count is a remark on the error stream and not a failure. The notice of the SAX
    // test, a message box in the window, goes to the same stream, so each text is searched for
    // separately.
    auto result = headless({"--run", "Parse with SAX or DOM", "--iterations", "50"}, folder.paths());
    EXPECT_EQ(result.code, kExitOk);
    EXPECT_NE(result.err.find("benchmill: the iterations of this test are fixed at 1; --iterations ignored\n"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find(std::string("[benchmill] ") + kSaxNotice), std::string::npos);
}

RunRecord sampleRun() {
    RunRecord run;
    run.testName = "Say \"hi\"";
    run.iterations = 10;
    auto& g = run.grid;
    const char* cells[10][3] = {{"", "A", "B"},
                                {"", "", ""},
                                {"1", "100", "50"},
                                {"2", "110", "60"},
                                {"3", "120", "70"},
                                {"4", "130", "80"},
                                {"5", "500", "timeout"},
                                {"Total", "360", "210"},
                                {"Relative", "100%", "58.3%"},
                                {"", "", ""}};
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 3; ++c) {
            g.setRow(r);
            g.setCol(c);
            g.setText(cells[r][c]);
        }
    const std::int32_t a[] = {100, 110, 120, 130, 500}, b[] = {50, 60, 70, 80};
    run.times.resize(5);
    for (int p = 0; p < 5; ++p) {
        run.times[p][0].ticks = a[p];
        if (p < 4) run.times[p][1].ticks = b[p];
    }
    run.times[0][0].nanoseconds = 100000001;  // the steady clock's figure stands before the ticks
    run.times[0][1].nanoseconds = 50000000;
    run.machine = {0.5, 4};
    return run;
}

// The grid's texts as ever, then the raw passes and the statistics: A's passes 100 to 500 ms,
// B's 50 to 80 ms with one that never reported, so B's median 65 ms against A's 120 ms, and the
// interval of five and four passes runs from the second smallest ratio (60/500) to the second
// largest (80/110).
TEST(FormatTest, EveryFormatShowsTheGridThenThePassesAndTheStatistics) {
    const auto run = sampleRun();
    const std::string verdict = "B is 1.8 times faster than A (95%: 1.4\u20138.3)";
    const std::string warning =
        "B's passes spread by 15% of their median (median absolute deviation): the times are not steady";
    EXPECT_EQ(formatRun(run, Format::Table),
              "             A        B\n"
              "1          100       50\n"
              "2          110       60\n"
              "3          120       70\n"
              "4          130       80\n"
              "5          500  timeout\n"
              "Total      360      210\n"
              "Relative  100%    58.3%\n"
              "\n"
              "                     A        B\n"
              "passes               5        4\n"
              "median          120 ms  65.0 ms\n"
              "lowest          100 ms  50.0 ms\n"
              "highest         500 ms  80.0 ms\n"
              "MAD            10.0 ms  10.0 ms\n"
              "per iteration  12.0 ms  6.50 ms\n"
              "\n"
              "Ratio B/A of the medians: 0.542 (95%: 0.120\u20130.727)\n"
              "Verdict: " +
                  verdict +
                  "\n"
                  "Warning: " +
                  warning + "\n");
    EXPECT_EQ(formatRun(run, Format::Csv),
              ",A,B\r\n1,100,50\r\n2,110,60\r\n3,120,70\r\n4,130,80\r\n5,500,timeout\r\nTotal,360,210\r\n"
              "Relative,100%,58.3%\r\n"
              "\r\npass,A ms,B ms,A ns,B ns\r\n1,100.000001,50,100000001,50000000\r\n2,110,60,,\r\n3,120,70,,\r\n"
              "4,130,80,,\r\n5,500,,,\r\n"
              "\r\nstatistic,A ms,B ms\r\npasses,5,4\r\nmedian,120,65\r\nlowest,100.000001,50\r\nhighest,500,80\r\n"
              "MAD,10,10\r\nper iteration,12,6.5\r\n"
              "\r\nratio B/A,0.541667\r\n95% low,0.12\r\n95% high,0.727273\r\ncoverage,0.968254\r\n"
              "verdict," +
                  verdict + "\r\nwarning," + warning + "\r\n");
    EXPECT_EQ(formatRun(run, Format::Markdown),
              "|  | A | B |\n|---|---:|---:|\n| 1 | 100 | 50 |\n| 2 | 110 | 60 |\n| 3 | 120 | 70 |\n"
              "| 4 | 130 | 80 |\n| 5 | 500 | timeout |\n| Total | 360 | 210 |\n| Relative | 100% | 58.3% |\n"
              "\n| Pass | A | B |\n|---|---:|---:|\n| 1 | 100.000001 ms | 50 ms |\n| 2 | 110 ms | 60 ms |\n"
              "| 3 | 120 ms | 70 ms |\n| 4 | 130 ms | 80 ms |\n| 5 | 500 ms | n/a |\n"
              "\n|  | A | B |\n|---|---:|---:|\n| passes | 5 | 4 |\n| median | 120 ms | 65.0 ms |\n"
              "| lowest | 100 ms | 50.0 ms |\n| highest | 500 ms | 80.0 ms |\n| MAD | 10.0 ms | 10.0 ms |\n"
              "| per iteration | 12.0 ms | 6.50 ms |\n"
              "\nRatio B/A of the medians: 0.542 (95%: 0.120\u20130.727)\n\n**Verdict:** " +
                  verdict +
                  "\n"
                  "\n- Warning: " +
                  warning + "\n");
}

TEST(FormatTest, JsonCarriesRawTimesAndTheWholeGrid) {
    std::string json = formatRun(sampleRun(), Format::Json);
    for (const char* part : {
             "\"test\": \"Say \\\"hi\\\"\"",
             "\"iterations\": 10",
             "{\"pass\": 1, \"A\": {\"text\": \"100\", \"milliseconds\": 100, \"nanoseconds\": 100000001}, "
             "\"B\": {\"text\": \"50\", \"milliseconds\": 50, \"nanoseconds\": 50000000}}",
             "\"B\": {\"text\": \"timeout\", \"milliseconds\": null, \"nanoseconds\": null}",
             "\"total\": {\"A\": \"360\", \"B\": \"210\"}",
             "\"relative\": {\"A\": \"100%\", \"B\": \"58.3%\"}",
             "\"A\": {\"passes\": 5, \"median\": 120, \"lowest\": 100.000001, \"highest\": 500, \"mad\": 10, "
             "\"perIteration\": 12}",
             "\"ratio\": {\"value\": 0.541667, \"low\": 0.12, \"high\": 0.727273, \"coverage\": 0.968254}",
             "\"verdict\": \"B is 1.8 times faster than A (95%: 1.4\u20138.3)\"",
             "\"warnings\": [\"B's passes spread by 15%",
             "\"loadAverage\": 0.5,\n    \"processors\": 4",
             "\"interleaved\": false,\n  \"stopped\": false",
             "[\"Relative\", \"100%\", \"58.3%\"],\n    [\"\", \"\", \"\"]\n  ]\n}\n",
         })
        EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
}

}  // namespace
}  // namespace benchmill
