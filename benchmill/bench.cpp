#include "benchmill/bench.h"

#include <cmath>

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
    const std::string technique = "technique[@name='" + name + "']";
    return valueOf(test.selectSingleNode(technique + "/@title")) + "\r\n" +
           valueOf(test.selectSingleNode(technique + "/text()"));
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

std::string progressText(char technique, int pass) {
    return std::string("Technique ") + technique + ", pass " + std::to_string(pass) + " of 5";
}

DataPaths DataPaths::besideProgram(const std::filesystem::path& programDir) {
    return {programDir / "settings.xml", programDir / "scriptcode.vbs", programDir / ".." / "XMLsources"};
}

DataPaths DataPaths::inFolder(const std::filesystem::path& dir) {
    return {dir / "settings.xml", dir / "scriptcode.vbs", dir / "XMLsources"};
}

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
    if (running_ || listIndex < 0 || listIndex >= static_cast<int>(list_.size())) return;
    auto test = oSettings.selectSingleNode("/settings/tests/test[" + std::to_string(listIndex) + "]");
    if (test.isNull()) return;
    oCurrentTest = test;
    auto defaultIterations = oCurrentTest.getAttribute("defaultIterations");
    if (defaultIterations && isNumeric(*defaultIterations)) Text3 = *defaultIterations;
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
    nanoseconds_ = {};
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
    ComputeTotals();
    return outcome;
}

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
    for (int pass = 1; pass <= 5; ++pass) {
        grid_.setRow(pass + 1);

        notifyProgress(progressText('A', pass));
        if (prepareA) prepareA();
        auto t0 = Clock::now();
        for (std::int32_t i = 0; i < lIterations; ++i) techniqueA();
        grid_.setCol(1);
        auto t1 = Clock::now();
        grid_.setText(std::to_string(elapsedTicks(tickCount(t0), tickCount(t1))));
        nanoseconds_[pass - 1][0] = nanosecondsBetween(t0, t1);

        notifyProgress(progressText('B', pass));
        if (prepareB) prepareB();
        t0 = Clock::now();
        for (std::int32_t i = 0; i < lIterations; ++i) techniqueB();
        grid_.setCol(2);
        t1 = Clock::now();
        grid_.setText(std::to_string(elapsedTicks(tickCount(t0), tickCount(t1))));
        nanoseconds_[pass - 1][1] = nanosecondsBetween(t0, t1);
    }
}

// Writes the trimmed total of a column into row 7: the sum of its pass cells less one copy
// of the highest and one of the lowest. Cells that are empty or not numbers are left out;
// with fewer than three numbers nothing is trimmed, and with none the total is "n/a".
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
    if (counted == 0) {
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
    grid_.setText("100%");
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
    if (row >= 2 && row <= 6 && oEventTester) nanoseconds_[row - 2][col - 1] = oEventTester->lastNanoseconds();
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
    record.nanoseconds = nanoseconds_;
    return record;
}

std::filesystem::path Bench::requireSource(const std::string& fileName) const {
    auto path = paths_.source(fileName);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) throw TestFailure("The data file " + path.string() + " is missing");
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
