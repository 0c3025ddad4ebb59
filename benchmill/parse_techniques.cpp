// The parsing tests: validation on and off, internal against external DTDs, SAX against DOM.

#include "benchmill/bench.h"
#include "benchmill/failure.h"
#include "platform/events/events.h"

namespace benchmill {
namespace {
constexpr const char* kPlayFile = "macbeth.xml";
}

void Bench::LoadMacbethValidating() {
    auto document = xmlservice::Document::create();
    document.setAsync(false);
    document.setValidateOnParse(true);
    (void)document.load(paths_.source(kPlayFile).string());  // its success is not looked at
}

void Bench::LoadMacbethNonValidating() {
    auto document = xmlservice::Document::create();
    document.setAsync(false);
    document.setValidateOnParse(false);
    (void)document.load(paths_.source(kPlayFile).string());
}

void Bench::TestLoadValidation() {
    requireSource(kPlayFile);
    RunTimedPasses([this] { LoadMacbethValidating(); }, [this] { LoadMacbethNonValidating(); });
}

void Bench::TestDtdLoading(bool bValidate) {
    const std::string internal = requireSource("family.xml").string();
    const std::string external = requireSource("family_ext.xml").string();
    // Every load of both techniques goes into this one document.
    auto document = xmlservice::Document::create();
    document.setAsync(false);
    document.setValidateOnParse(bValidate);
    document.setResolveExternals(bValidate);
    RunTimedPasses([&] { (void)document.load(internal); }, [&] { (void)document.load(external); });
}

// One pass of the SAX test: a new tester starts its parse, and the pass waits, processing
// events, until that parse has reported; a parse that never reports leaves "timeout" and
// its tester is released, so a late report cannot land in another row.
void Bench::runParsePass(int column, void (SAXtester::*start)()) {
    oEventTester = std::make_shared<SAXtester>(
        paths_.source(kPlayFile),
        [this](std::int32_t lTime, std::int32_t& parseType) { ParseReady(lTime, parseType); });
    const int before = parseReports_;
    if (!carryOn(column == 1 ? 'A' : 'B', lCounter, kGridPasses)) return;
    ((*oEventTester).*start)();
    // A stop asked for while the parse runs ends the wait; its late report is dropped.
    if (!events::waitFor([&] { return parseReports_ != before || stopRequested(); }, parseTimeout_) ||
        parseReports_ == before) {
        oEventTester.reset();
        if (stopRequested()) return;
        grid_.setRow(lCounter + 1);
        grid_.setCol(column);
        grid_.setText(kTimeoutText);
        notifyGridChanged();
    }
}

void Bench::TestSaxVersusDom() {
    requireSource(kPlayFile);
    prompter_.messageBox(kSaxNotice, ui::Icon::None, kProgramTitle);
    for (lCounter = 1; lCounter <= 5 && !stopRequested(); ++lCounter) runParsePass(1, &SAXtester::StartSax);
    for (lCounter = 1; lCounter <= 5 && !stopRequested(); ++lCounter) runParsePass(2, &SAXtester::StartDOM);
}

}  // namespace benchmill
