// The lookup and update tests, on documents loaded once before the passes.

#include "benchmill/bench.h"
#include "benchmill/failure.h"
#include "benchmill/lookups.h"

namespace benchmill {
namespace {

constexpr const char* kIdFile = "idholding.xml";

// A lookup test on a document without the element would only time error handling.
xmlservice::Node requirePersona(const xmlservice::Document& document, const std::string& path) {
    auto persona = document.nodeFromID(kPersonaId);
    if (persona.isNull()) throw TestFailure("No element with the ID \"" + std::string(kPersonaId) + "\" in " + path);
    return persona;
}

volatile long sink;

}  // namespace

std::string FindPersonaByXPath(const xmlservice::Document& document) {
    return document.selectSingleNode("//PERSONA[@persid='p8']").text();
}

std::string FindPersonaById(const xmlservice::Document& document) { return document.nodeFromID(kPersonaId).text(); }

long CountSpeakersGeneral(const xmlservice::Document& document) {
    // Tests elements of every name at every depth, whereas the specific path names each level and
    // so narrows the search. The text must equal MACBETH exactly, capitals included.
    return document.selectNodes("//*[text()='MACBETH']").length();
}

long CountSpeakersSpecific(const xmlservice::Document& document) {
    return document.selectNodes("/PLAY/ACT/SCENE/SPEECH/SPEAKER[text()='MACBETH']").length();
}

// Writing back the value the element was found by leaves the ID unchanged, so the next nodeFromID
// call can find it again.
void UpdatePersonaA(xmlservice::Node& element) { element.setAttribute("persid", kPersonaId); }

void UpdatePersonaB(xmlservice::Node& element) { element.setAttribute("persid", kPersonaId); }

void Bench::TestAccessById() {
    auto document = xmlservice::Document::create();
    loadSource(document, kIdFile);
    requirePersona(document, paths_.source(kIdFile).string());
    // The XPath lookup gets its own check, since finding the element by ID does not prove that a
    // PERSONA has this persid. Either failure ends the test before any pass is timed.
    if (document.selectSingleNode("//PERSONA[@persid='p8']").isNull())
        throw TestFailure("No PERSONA with the persid \"p8\" in " + paths_.source(kIdFile).string());
    RunTimedPasses([&] { sink = static_cast<long>(FindPersonaByXPath(document).size()); },
                   [&] { sink = static_cast<long>(FindPersonaById(document).size()); });
}

void Bench::TestGeneralVersusSpecificXPath() {
    auto document = xmlservice::Document::create();
    loadSource(document, "macbeth.xml");
    // No match is required beforehand: a document without such speakers simply gives two counts of
    // 0.
    RunTimedPasses([&] { sink = CountSpeakersGeneral(document); }, [&] { sink = CountSpeakersSpecific(document); });
}

void Bench::TestFreeThreadedUpdates() {
    const std::string path = paths_.source(kIdFile).string();
    auto ordinary = xmlservice::Document::create();
    loadSource(ordinary, kIdFile);
    // The same file is loaded into both kinds of document, so the kind is what differs between the
    // two identical updates.
    auto freeThreaded = xmlservice::Document::createFreeThreaded();
    loadSource(freeThreaded, kIdFile);
    requirePersona(ordinary, path);
    requirePersona(freeThreaded, path);
    // The last two callbacks assign these and the first two update them, all by reference. Each
    // fetch therefore has to run before its update, which would otherwise get an element not yet
    // fetched.
    xmlservice::Node elementA, elementB;
    RunTimedPasses([&] { UpdatePersonaA(elementA); }, [&] { UpdatePersonaB(elementB); },
                   [&] { elementA = ordinary.nodeFromID(kPersonaId); },
                   [&] { elementB = freeThreaded.nodeFromID(kPersonaId); });
}

}  // namespace benchmill
