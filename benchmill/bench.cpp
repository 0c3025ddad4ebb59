#include "benchmill/bench.h"

#include <cmath>
#include <cstdlib>
#include <thread>

#include "benchmill/data_file.h"
#include "benchmill/failure.h"
#include "benchmill/numeric.h"
#include "benchmill/ticks.h"
#include "platform/events/events.h"

namespace benchmill {
namespace {

// The catalogue: a selected entry's name picks its test by exact, case-sensitive equality.
struct CatalogueEntry {
    const char* name;
    void (*run)(Bench&);
};
// These names have to equal the name attributes in the settings file. A test renamed on one side
// alone still shows in the list, but running it finds no entry. The lambdas capture nothing, which
// lets them convert to plain function pointers.
const CatalogueEntry kCatalogue[] = {
    {"Create xml string", [](Bench& b) { b.TestCreateXmlString(); }},
    {"Create xml object", [](Bench& b) { b.TestCreateXmlObject(); }},
    {"Create xml string in script", [](Bench& b) { b.TestCreateXmlStringInScript(); }},
    {"Create xml object in script", [](Bench& b) { b.TestCreateXmlObjectInScript(); }},
    {"Load document with/without validation", [](Bench& b) { b.TestLoadValidation(); }},
    {"Parse with SAX or DOM", [](Bench& b) { b.TestSaxVersusDom(); }},
    {"Access element by ID", [](Bench& b) { b.TestAccessById(); }},
    {"General XPath vs. specific XPath", [](Bench& b) { b.TestGeneralVersusSpecificXPath(); }},
    {"Updates in DOMDocument vs. DOMFreeThreadedDocument", [](Bench& b) { b.TestFreeThreadedUpdates(); }},
    {"Load documents with internal/external DTD validating", [](Bench& b) { b.TestDtdLoading(true); }},
    {"Load documents with internal/external DTD non-validating", [](Bench& b) { b.TestDtdLoading(false); }},
};

const CatalogueEntry* findTest(const std::string& name) {
    for (const auto& entry : kCatalogue)
        if (name == entry.name) return &entry;
    return nullptr;
}

// The value of an attribute or text node, "" when there is none.
std::string valueOf(const xmlservice::Node& node) {
    if (node.isNull()) return {};
    return node.nodeValue().value_or(std::string());
}

// Title, CR LF and description of one technique of a test element.
std::string describeTechnique(const xmlservice::Node& test, const std::string& name) {
    // The name goes between the quotes as it stands, so it must hold no single quote. When no
    // technique matches, both lookups give "" and the result is a lone CR LF.
    const std::string technique = "technique[@name='" + name + "']";
    return valueOf(test.selectSingleNode(technique + "/@title")) + "\r\n" +
           valueOf(test.selectSingleNode(technique + "/text()"));
}

// The machine's one-minute load average, when the system tells it.
std::optional<double> loadAverage() {
    double load[1];
    if (::getloadavg(load, 1) != 1) return std::nullopt;
    return load[0];
}

std::int64_t nanosecondsBetween(Clock::time_point t0, Clock::time_point t1) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count();
}

}  // namespace

std::string describe(const component::Error& error) {
    std::string text = "Error " + std::to_string(error.number) + ": " + error.description;
    if (!error.source.empty()) text += " (" + error.source + ")";
    return text;
}

std::string progressText(char technique, int pass, int passes) {
    return std::string("Technique ") + technique + ", pass " + std::to_string(pass) + " of " + std::to_string(passes);
}

std::vector<double> RunRecord::milliseconds(int technique) const {
    std::vector<double> out;
    for (const auto& pass : times) {
        const PassTime& t = pass[technique];
        if (t.nanoseconds) out.push_back(static_cast<double>(*t.nanoseconds) / 1e6);
        else if (t.ticks) out.push_back(*t.ticks);
    }
    return out;
}

stats::Comparison RunRecord::comparison() const {
    return stats::compare(milliseconds(0), milliseconds(1), iterations, machine);
}

DataPaths DataPaths::besideProgram(const std::filesystem::path& programDir) {
    return {programDir / "settings.xml", programDir / "scriptcode.vbs", programDir / ".." / "XMLsources"};
}

DataPaths DataPaths::inFolder(const std::filesystem::path& dir) {
    return {dir / "settings.xml", dir / "scriptcode.vbs", dir / "XMLsources"};
}

// The prompter is kept by reference and must outlive the bench. The script host may be null;
// LoadScriptCode turns that into an error text.
Bench::Bench(DataPaths paths, ui::Prompter& prompter, std::unique_ptr<ScriptHost> script)
    : paths_(std::move(paths)), prompter_(prompter), script_(std::move(script)) {}

Bench::~Bench() = default;

void Bench::Form1Load() {
    LoadSettings();
    ResetResultGrid();
    LoadScriptCode();
}

void Bench::LoadSettings() {
    oSettings = xmlservice::Document::create();
    // The list is filled as soon as the load returns, so the load must be complete by then.
    oSettings.setAsync(false);
    list_.clear();
    // What is not a plain file of a sane size is not loaded: a FIFO would hold the start-up,
    // a device would be read without end.
    settingsError_ = dataFileProblem(paths_.settingsFile);
    if (!settingsError_.empty()) return;
    if (!oSettings.load(paths_.settingsFile.string())) {
        settingsError_ = oSettings.parseError().reason;
    } else {
        auto tests = oSettings.selectNodes("/settings/tests/test");
        for (lCounter = 0; lCounter < tests.length(); ++lCounter) {
            // A test without a name still takes its row, so rows keep matching document order.
            auto name = tests.item(lCounter).attributes().getNamedItem("name");
            list_.push_back(valueOf(name));
        }
    }
}

void Bench::LoadScriptCode() {
    scriptError_.clear();
    auto read = readDataFile(paths_.scriptFile);
    if (!read.problem.empty()) {
        scriptError_ = "Cannot open the script file " + paths_.scriptFile.string();
        // A missing file says enough by its name; anything else says what it is.
        if (read.problem != kMissingFile) scriptError_ += ": " + read.problem;
    } else if (!script_) {
        scriptError_ = "No script engine is available";
    } else {
        try {
            script_->addCode(read.text);
        } catch (const component::Error& e) {
            scriptError_ = describe(e);
        }
    }
    if (!scriptError_.empty()) prompter_.messageBox(scriptError_, ui::Icon::Critical, kProgramTitle);
}

void Bench::List1Click(int listIndex) {
    // A click that arrives while a run processes events is dropped, so the running test keeps its
    // element.
    if (running_ || listIndex < 0 || listIndex >= static_cast<int>(list_.size())) return;
    auto test = oSettings.selectSingleNode("/settings/tests/test[" + std::to_string(listIndex) + "]");
    if (test.isNull()) return;
    oCurrentTest = test;
    auto defaultIterations = oCurrentTest.getAttribute("defaultIterations");
    // Without a numeric default the box keeps what it held, which may be the number of the test
    // selected before.
    if (defaultIterations && isNumeric(*defaultIterations)) Text3 = *defaultIterations;
    // Only the exact text "true" locks the box: a missing attribute is an empty optional, which
    // differs from it, and so does "True".
    Text3Enabled = oCurrentTest.getAttribute("iterationsFixed") != std::optional<std::string>("true");
    text1_ = describeTechnique(oCurrentTest, "A");
    text2_ = describeTechnique(oCurrentTest, "B");
}

RunOutcome Bench::Command1Click() {
    RunOutcome outcome;
    if (oCurrentTest.isNull() || running_) return outcome;
    running_ = true;
    struct Finish {
        bool& flag;
        ~Finish() { flag = false; }
    } finish{running_};
    outcome.started = true;

    ResetResultGrid();
    times_.assign(static_cast<std::size_t>(passes_), {});
    stopRequested_ = stopped_ = false;
    machine_ = {};
    if (auto iterations = toIterations(Text3)) {
        lIterations = *iterations;
    } else {
        lIterations = kDefaultIterations;
        Text3 = kDefaultIterationsText;
    }
    // The window shows the cleared grid before the one round of pending messages.
    notifyProgress("");
    events::processPending();

    outcome.testName = oCurrentTest.getAttribute("name").value_or(std::string());
    lastTestName_ = outcome.testName;
    const auto loadBefore = loadAverage();
    if (const auto* entry = findTest(outcome.testName)) {
        outcome.matched = true;
        try {
            entry->run(*this);
        } catch (const TestFailure& e) {
            outcome.error = e.what();
        } catch (const component::Error& e) {
            outcome.error = describe(e);
        } catch (const std::exception& e) {
            outcome.error = e.what();
        }
        if (outcome.error) prompter_.messageBox(*outcome.error, ui::Icon::Critical, kProgramTitle);
    }
    // The one-minute load average lags: the higher of its readings at the start and the end.
    machine_.loadAverage = loadBefore;
    if (auto after = loadAverage(); after && (!loadBefore || *after > *loadBefore)) machine_.loadAverage = after;
    machine_.processors = std::thread::hardware_concurrency();
    stopped_ = stopRequested_;
    outcome.stopped = stopped_;
    if (stopped_) markWhatDidNotRun();
    ComputeTotals();
    return outcome;
}

// Lays out the rows the rest of the code counts on: 0 for the headings, 2 to 6 for passes 1 to 5,
// 7 for the total and 8 for the relative figure. Row 1 gets no label.
void Bench::ResetResultGrid() {
    grid_.clear();
    grid_.setCol(0);
    for (int pass = 1; pass <= 5; ++pass) {
        grid_.setRow(pass + 1);
        grid_.setText(std::to_string(pass));
    }
    grid_.setRow(7);
    grid_.setText("Total");
    grid_.setRow(8);
    grid_.setText("Relative");
    grid_.setRow(0);
    grid_.setCol(1);
    grid_.setText("A");
    grid_.setCol(2);
    grid_.setText("B");
}

void Bench::RunTimedPasses(const Operation& techniqueA, const Operation& techniqueB, const Operation& prepareA,
                           const Operation& prepareB) {
    times_.assign(static_cast<std::size_t>(passes_), {});
    const int passes = passes_;
    for (int pass = 1; pass <= passes; ++pass) {
        // Passes past the grid's rows are kept for the statistics only.
        const bool shown = pass <= kGridPasses;
        if (shown) grid_.setRow(pass + 1);
        // Interleaved, the even passes open with B.
        const bool bFirst = interleave_ && pass % 2 == 0;
        for (int turn = 0; turn < 2; ++turn) {
            const int technique = (turn == 0) == !bFirst ? 0 : 1;
            if (!carryOn(technique == 0 ? 'A' : 'B', pass, passes)) return;
            const Operation& prepare = technique == 0 ? prepareA : prepareB;
            const Operation& operation = technique == 0 ? techniqueA : techniqueB;
            if (prepare) prepare();
            const auto t0 = Clock::now();
            for (std::int32_t i = 0; i < lIterations; ++i) operation();
            if (shown) grid_.setCol(technique + 1);
            const auto t1 = Clock::now();
            recordPass(pass, technique, t0, t1);
        }
    }
}

bool Bench::carryOn(char technique, int pass, int passes) {
    notifyProgress(progressText(technique, pass, passes));
    return !stopRequested_;
}

void Bench::recordPass(int pass, int technique, Clock::time_point t0, Clock::time_point t1) {
    const std::int32_t ticks = elapsedTicks(tickCount(t0), tickCount(t1));
    if (pass <= kGridPasses) grid_.setText(std::to_string(ticks));
    auto& time = times_[static_cast<std::size_t>(pass - 1)][static_cast<std::size_t>(technique)];
    time.ticks = ticks;
    time.nanoseconds = nanosecondsBetween(t0, t1);
}

// A stopped run's pass cells that were never written say so; their totals are "n/a" too.
void Bench::markWhatDidNotRun() {
    for (int pass = 1; pass <= kGridPasses; ++pass)
        for (int col = 1; col <= 2; ++col) {
            grid_.setRow(pass + 1);
            grid_.setCol(col);
            if (grid_.text().empty()) grid_.setText(kNotAvailable);
        }
}

// Writes the trimmed total of a column into row 7: the sum of its pass cells less one copy
// of the highest and one of the lowest. Cells that are empty or not numbers are left out;
// with fewer than three numbers nothing is trimmed, and with none the total is "n/a", as it
// is for a stopped run's column that lacks a pass (its total would not be of three passes).
std::optional<double> Bench::totalOfColumn(int col) {
    grid_.setCol(col);
    double total = 0;
    std::optional<double> highest, lowest;
    int counted = 0;
    for (int pass = 1; pass <= 5; ++pass) {
        grid_.setRow(pass + 1);
        auto v = parseNumber(grid_.text());
        if (!v) continue;
        ++counted;
        total += *v;
        if (!highest || *v > *highest) highest = v;
        if (!lowest || *lowest > *v) lowest = v;
    }
    grid_.setRow(7);
    if (counted == 0 || (stopped_ && counted < kGridPasses)) {
        grid_.setText(kNotAvailable);
        return std::nullopt;
    }
    double trimmed = counted >= 3 ? total - *highest - *lowest : total;
    grid_.setText(shortestDecimal(trimmed));
    return trimmed;
}

void Bench::ComputeTotals() {
    auto totalA = totalOfColumn(1);
    grid_.setRow(8);
    // A's own figure is 100% of something only when A has a total.
    grid_.setText(totalA ? "100%" : kNotAvailable);
    auto totalB = totalOfColumn(2);
    grid_.setRow(8);
    if (!totalA || !totalB || *totalA == 0) {
        grid_.setText(kNotAvailable);
    } else {
        double relative = std::round(*totalB / *totalA * 100 * 10) / 10;
        grid_.setText(shortestDecimal(relative) + "%");
    }
}

void Bench::ParseReady(std::int32_t lTime, std::int32_t& parseType) {
    int row = lCounter + 1;
    // A report can only land in the grid; one for a row past its end is dropped.
    if (row < 0 || row >= ResultGrid::kRows) return;
    int col = parseType == 1 ? 1 : 2;
    grid_.setRow(row);
    grid_.setCol(col);
    grid_.setText(std::to_string(lTime));
    if (row >= 2 && row <= 6 && static_cast<std::size_t>(row - 2) < times_.size()) {
        auto& time = times_[static_cast<std::size_t>(row - 2)][static_cast<std::size_t>(col - 1)];
        time.ticks = lTime;
        time.nanoseconds = oEventTester ? oEventTester->lastNanoseconds() : std::nullopt;
    }
    ++parseReports_;
    notifyGridChanged();
}

void Bench::notifyGridChanged() {
    if (gridChanged) gridChanged();
}

void Bench::notifyProgress(const std::string& status) {
    if (progressChanged) progressChanged(status);
}

RunRecord Bench::lastRun() const {
    RunRecord record;
    record.testName = lastTestName_;
    record.iterations = lIterations;
    record.grid = grid_;
    record.interleaved = interleave_;
    record.stopped = stopped_;
    record.times = times_;
    record.machine = machine_;
    return record;
}

std::filesystem::path Bench::requireSource(const std::string& fileName) const {
    auto path = paths_.source(fileName);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        throw TestFailure("The data file " + path.string() + " is missing");
    return path;
}

void Bench::loadSource(xmlservice::Document& document, const std::string& fileName) const {
    auto path = requireSource(fileName);
    // Used as soon as the load returns, so the load must be complete by then.
    document.setAsync(false);
    if (!document.load(path.string()))
        throw TestFailure("Cannot load " + path.string() + ": " + document.parseError().reason);
}

}  // namespace benchmill
