#pragma once
// The bench's core: catalogue, selection, iterations, the timed passes, the grid, the totals
// and every test. The window Form1 only shows its state and forwards its events here.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "benchmill/grid.h"
#include "benchmill/saxtester.h"
#include "benchmill/script_host.h"
#include "benchmill/statistics.h"
#include "benchmill/ticks.h"
#include "platform/ui/prompter.h"
#include "xmlservice/document.h"

namespace benchmill {

// Literal texts of the bench.
inline constexpr const char* kProgramTitle = "benchmill";
inline constexpr const char* kSaxNotice =
    "Because of the asynchronous architecture of SAX parsing, the iterations are ignored in this case "
    "(purely for conveniance).";
inline constexpr const char* kDefaultIterationsText = "10";
inline constexpr std::int32_t kDefaultIterations = 10;
inline constexpr const char* kTimeoutText = "timeout";  // a parse that never reported
inline constexpr const char* kNotAvailable = "n/a";     // a total or relative figure without numbers

inline constexpr const char* kStoppedText = "Stopped";  // the status of a run stopped by its user
inline constexpr int kGridPasses = 5;                   // the passes the grid has rows for
inline constexpr int kMaxPasses = 1000;

// "Technique A, pass 3 of 5": what a run is doing. technique is 'A' or 'B', pass from 1.
std::string progressText(char technique, int pass, int passes = kGridPasses);

// Where the bench finds its files.
struct DataPaths {
    std::filesystem::path settingsFile;
    std::filesystem::path scriptFile;
    std::filesystem::path sourcesDir;  // the folder XMLsources

    // The layout of a build or an installation: the files beside the program, the data
    // files in ../XMLsources.
    static DataPaths besideProgram(const std::filesystem::path& programDir);
    // One folder holding settings.xml, scriptcode.vbs and XMLsources/.
    static DataPaths inFolder(const std::filesystem::path& dir);

    std::filesystem::path source(const std::string& fileName) const { return sourcesDir / fileName; }
};

// What one press of "Hit it!" did.
struct RunOutcome {
    bool started = false;              // false when no test was selected (or a run was in progress)
    std::string testName;              // the selected entry's name
    bool matched = false;              // a catalogue test has that name
    bool stopped = false;              // its user stopped it before its end
    std::optional<std::string> error;  // the message shown when the test failed
};

// One measured pass of one technique: the tick count's milliseconds, as the grid shows them,
// and the steady clock's nanoseconds behind them.
struct PassTime {
    std::optional<std::int32_t> ticks;
    std::optional<std::int64_t> nanoseconds;
};

// The last run: the grid's texts, the raw times of every pass (the grid shows the first five)
// and what the machine was doing.
struct RunRecord {
    std::string testName;
    std::int32_t iterations = 0;
    bool interleaved = false;  // the technique that opens a pass alternated
    bool stopped = false;
    ResultGrid grid;
    // [pass 0..passes-1][technique A = 0, B = 1]; empty where nothing was measured.
    std::vector<std::array<PassTime, 2>> times;
    stats::Machine machine;

    // The measured passes of technique 0 (A) or 1 (B) in milliseconds, in pass order: from
    // the nanoseconds where they are known, else from the ticks.
    std::vector<double> milliseconds(int technique) const;
    stats::Comparison comparison() const;
};

using Operation = std::function<void()>;

class Bench {
public:
    Bench(DataPaths paths, ui::Prompter& prompter, std::unique_ptr<ScriptHost> script);
    ~Bench();
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    // The window's events.
    void Form1Load();                // start-up: settings, list, grid, script code
    void LoadSettings();             // the settings and the list only (what --list needs)
    void List1Click(int listIndex);  // a test is selected
    RunOutcome Command1Click();      // "Hit it!": the selected test runs

    // What the window shows.
    const std::vector<std::string>& List1() const { return list_; }
    const std::string& Text1() const { return text1_; }  // description of technique A
    const std::string& Text2() const { return text2_; }  // description of technique B
    std::string Text3 = kDefaultIterationsText;          // the iterations box
    bool Text3Enabled = true;
    ResultGrid& MSFlexGrid1() { return grid_; }
    const ResultGrid& MSFlexGrid1() const { return grid_; }
    const DataPaths& paths() const { return paths_; }
    bool running() const { return running_; }
    // Asks the run in progress to stop before the next technique's timed loop; nothing when
    // no run is in progress.
    void requestStop() {
        if (running_) stopRequested_ = true;
    }
    bool stopRequested() const { return stopRequested_; }
    // How many passes a run makes (the grid shows the first five), and whether the technique
    // that opens a pass alternates (A then B, B then A, ...), so that both meet the same spells
    // of the machine's load. The SAX test always makes five.
    void setPasses(int passes) { passes_ = passes; }
    int passes() const { return passes_; }
    void setInterleave(bool interleave) { interleave_ = interleave; }
    // Why the settings file could not be loaded ("it is a FIFO (a named pipe), not a file",
    // a parse error's reason), or empty.
    const std::string& settingsError() const { return settingsError_; }
    // The message of the script file's failure to load, or empty.
    const std::string& scriptError() const { return scriptError_; }
    RunRecord lastRun() const;

    // Called whenever the grid changed while events were processed (the parse reports).
    std::function<void()> gridChanged;
    // Called as a run goes on, never inside a timed loop: with "" once the grid has been
    // reset, then before each pass of a technique with its progressText. A stop asked for
    // here is honoured before the technique runs.
    std::function<void(const std::string& status)> progressChanged;

    // The timing harness.
    void RunTimedPasses(const Operation& techniqueA, const Operation& techniqueB, const Operation& prepareA = {},
                        const Operation& prepareB = {});
    void ComputeTotals();
    void ResetResultGrid();
    void LoadScriptCode();
    void ParseReady(std::int32_t lTime, std::int32_t& parseType);

    // The catalogue's tests.
    void TestCreateXmlString();
    void TestCreateXmlObject();
    void TestCreateXmlStringInScript();
    void TestCreateXmlObjectInScript();
    void TestLoadValidation();
    void TestSaxVersusDom();
    void TestAccessById();
    void TestGeneralVersusSpecificXPath();
    void TestFreeThreadedUpdates();
    void TestDtdLoading(bool bValidate);

    // Techniques that stand on their own.
    void LoadMacbethValidating();
    void LoadMacbethNonValidating();

    // How long a pass of the SAX test waits for its parse to report.
    void setParseTimeout(std::chrono::milliseconds timeout) { parseTimeout_ = timeout; }

    // The window's fields.
    xmlservice::Document oSettings;
    xmlservice::Node oCurrentTest;  // null until the first selection
    std::int32_t lIterations = 0;
    std::int32_t lCounter = 0;
    std::shared_ptr<SAXtester> oEventTester;

private:
    void runScriptProcedure(const std::string& procedure);
    void runParsePass(int column, void (SAXtester::*start)());
    std::filesystem::path requireSource(const std::string& fileName) const;
    void loadSource(xmlservice::Document& document, const std::string& fileName) const;
    std::optional<double> totalOfColumn(int col);
    void notifyGridChanged();
    void notifyProgress(const std::string& status);
    // Before a technique's pass: reports it, then tells whether the run goes on.
    bool carryOn(char technique, int pass, int passes);
    void recordPass(int pass, int technique, Clock::time_point t0, Clock::time_point t1);
    void markWhatDidNotRun();

    DataPaths paths_;
    ui::Prompter& prompter_;
    std::unique_ptr<ScriptHost> script_;
    std::string scriptError_;
    std::string settingsError_;
    std::vector<std::string> list_;
    std::string text1_;
    std::string text2_;
    ResultGrid grid_;
    std::vector<std::array<PassTime, 2>> times_;
    stats::Machine machine_;
    int passes_ = kGridPasses;
    bool interleave_ = false;
    bool stopRequested_ = false;
    bool stopped_ = false;
    std::string lastTestName_;
    bool running_ = false;
    int parseReports_ = 0;
    std::chrono::milliseconds parseTimeout_{10000};
};

}  // namespace benchmill
