// Documents written by others: every file of the XML conformance suite gets an answer, and
// the suite's XML 1.0 valid, invalid and not-wf tests get the verdicts the suite expects
// from a validating processor. Skipped when the suite is not beside the project.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "xmlservice/document.h"

namespace xmlservice {
namespace {

namespace fs = std::filesystem;

// Loads the suite's files twice over: one test asks that a refused file carry a reason, the other
// compares load results with the verdicts in the suite's list. Both hand their loads to
// inParallel, and loadFile gives each call a Document of its own, so the workers share none. The
// first test collects failures under a mutex, while the second fills one slot per test and judges
// them afterwards on the test's thread. There a difference fails the run unless its id stands in
// kKnownDisagreements, whose size must also account exactly for the tests that disagree.
fs::path suiteRoot() { return fs::path(DOMKIT_SOURCE_DIR) / ".." / "shared" / "xmlconf"; }

// Runs work(i) for i in [0, count) on a few threads.
template <typename F>
void inParallel(std::size_t count, F work) {
    // hardware_concurrency() may return 0 when the count is unknown, and the clamp turns that into
    // one thread. With 8 hardware threads 4 are used, with 32 the cap of 6 applies.
    unsigned threads = std::clamp(std::thread::hardware_concurrency() / 2, 1u, 6u);
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            // The atomic increment hands each index to one thread, so a slow file holds up only
            // the thread that has it. An exception leaving work would end the process, as nothing
            // catches it here.
            for (std::size_t i = next++; i < count; i = next++) work(i);
        });
    // The threads refer to next, count and work in this frame, so they must end before it returns.
    // The joins also make the results visible to the caller.
    for (auto& th : pool) th.join();
}

struct Verdict {
    bool loaded = false;
    std::string reason;
};

Verdict loadFile(const std::string& path) {
    Document doc = Document::create();
    // An asynchronous load returns true once it has started, which would make an ill-formed file
    // look loaded.
    doc.setAsync(false);
    Verdict v;
    v.loaded = doc.load(path);
    v.reason = doc.parseError().reason;
    return v;
}

TEST(Conformance, EveryFileOfTheSuiteGetsAnAnswer) {
    fs::path root = suiteRoot() / "xmlconf";
    if (!fs::is_directory(root)) GTEST_SKIP() << "skipped: ../shared/xmlconf absent (" << root << ")";
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    ASSERT_GT(files.size(), 3000u);
    std::mutex mutex;
    std::vector<std::string> silent;
    inParallel(files.size(), [&](std::size_t i) {
        Verdict v = loadFile(files[i]);
        if (!v.loaded && v.reason.empty()) {
            std::lock_guard lock(mutex);
            silent.push_back(files[i]);
        }
    });
    EXPECT_TRUE(silent.empty()) << silent.size() << " files refused without a reason, first " << silent.front();
}

// One test of the suite's list.
struct SuiteTest {
    std::string id;
    std::string type;  // valid, invalid, not-wf
    std::string path;
};

// An absent attribute and an empty one both read as "", which the filters below rely on.
std::string attribute(const Node& node, const char* name) { return node.getAttribute(name).value_or(""); }

// The XML 1.0 (fifth edition) tests of the three verdict types, from the suite's one-file list.
std::vector<SuiteTest> xml10Tests() {
    Document list = Document::create();
    list.setAsync(false);
    list.setValidateOnParse(false);
    list.setResolveExternals(false);
    if (!list.load((suiteRoot() / "xmlconf-flattened.xml").string())) {
        ADD_FAILURE() << list.parseError().reason;
        return {};
    }
    std::vector<SuiteTest> tests;
    for (Node test : list.getElementsByTagName("TEST")) {
        std::string type = attribute(test, "TYPE");
        if (type != "valid" && type != "invalid" && type != "not-wf") continue;
        std::string recommendation = attribute(test, "RECOMMENDATION");
        if (recommendation == "XML1.1" || recommendation == "NS1.1" || attribute(test, "VERSION") == "1.1") continue;
        std::string edition = " " + attribute(test, "EDITION") + " ";
        if (edition != "  " && edition.find(" 5 ") == std::string::npos) continue;
        std::string base;
        for (Node up = test.parentNode(); up && up.nodeType() == node_type::element; up = up.parentNode())
            if (auto b = up.getAttribute("xml:base")) {
                base = *b;
                break;
            }
        tests.push_back(
            {attribute(test, "ID"), type, (suiteRoot() / "xmlconf" / base / attribute(test, "URI")).string()});
    }
    return tests;
}

// Why a verdict differs from the suite's: the service's own rules.
constexpr const char* kNoDtd =
    "a document without a DTD loads when well formed: validation applies to those that have one";
constexpr const char* kNamesAsWritten =
    "a colon at the start or the end of a name, or in a PI target, entity or notation name, is kept as written: "
    "valid documents of the suite use such names";
constexpr const char* kUndeclaredPrefix = "an undeclared prefix stays part of the name";

// The tests whose verdict differs from the suite's, each with its reason.
const std::map<std::string, const char*> kKnownDisagreements = {
    {"utf16b", kNoDtd},
    {"utf16l", kNoDtd},
    {"o-p01pass1", kNoDtd},
    {"o-p01pass3", kNoDtd},
    {"o-p03pass1", kNoDtd},
    {"o-p04pass1", kNoDtd},
    {"o-p05pass1", kNoDtd},
    {"o-p10pass1", kNoDtd},
    {"o-p14pass1", kNoDtd},
    {"o-p15pass1", kNoDtd},
    {"o-p16pass1", kNoDtd},
    {"o-p16pass2", kNoDtd},
    {"o-p16pass3", kNoDtd},
    {"o-p18pass1", kNoDtd},
    {"o-p22pass1", kNoDtd},
    {"o-p22pass2", kNoDtd},
    {"o-p22pass3", kNoDtd},
    {"o-p23pass1", kNoDtd},
    {"o-p23pass2", kNoDtd},
    {"o-p23pass3", kNoDtd},
    {"o-p23pass4", kNoDtd},
    {"o-p24pass1", kNoDtd},
    {"o-p24pass2", kNoDtd},
    {"o-p24pass3", kNoDtd},
    {"o-p24pass4", kNoDtd},
    {"o-p25pass1", kNoDtd},
    {"o-p25pass2", kNoDtd},
    {"o-p26pass1", kNoDtd},
    {"o-p27pass1", kNoDtd},
    {"o-p27pass2", kNoDtd},
    {"o-p27pass3", kNoDtd},
    {"o-p27pass4", kNoDtd},
    {"o-p32pass1", kNoDtd},
    {"o-p32pass2", kNoDtd},
    {"o-p39pass1", kNoDtd},
    {"o-p39pass2", kNoDtd},
    {"o-p40pass1", kNoDtd},
    {"o-p40pass2", kNoDtd},
    {"o-p40pass3", kNoDtd},
    {"o-p40pass4", kNoDtd},
    {"o-p41pass1", kNoDtd},
    {"o-p41pass2", kNoDtd},
    {"o-p42pass1", kNoDtd},
    {"o-p42pass2", kNoDtd},
    {"o-p44pass1", kNoDtd},
    {"o-p44pass2", kNoDtd},
    {"o-p44pass3", kNoDtd},
    {"o-p44pass4", kNoDtd},
    {"o-p44pass5", kNoDtd},
    {"o-p66pass1", kNoDtd},
    {"rmt-ns10-014", kNamesAsWritten},
    {"rmt-ns10-015", kNamesAsWritten},
    {"rmt-ns10-017", kNoDtd},
    {"rmt-ns10-018", kNoDtd},
    {"rmt-ns10-019", kNoDtd},
    {"rmt-ns10-020", kNoDtd},
    {"rmt-ns10-021", kNoDtd},
    {"rmt-ns10-022", kNoDtd},
    {"rmt-ns10-024", kNoDtd},
    {"rmt-ns10-025", kUndeclaredPrefix},
    {"rmt-ns10-026", kUndeclaredPrefix},
    {"rmt-ns10-027", kNoDtd},
    {"rmt-ns10-028", kNoDtd},
    {"rmt-ns10-034", kNoDtd},
    {"rmt-ns10-037", kNoDtd},
    {"rmt-ns10-038", kNoDtd},
    {"rmt-ns10-039", kNoDtd},
    {"rmt-ns10-040", kNoDtd},
    {"rmt-ns10-041", kNoDtd},
    {"rmt-ns10-042", kNamesAsWritten},
    {"rmt-ns10-043", kNamesAsWritten},
    {"rmt-ns10-044", kNamesAsWritten},
    {"x-rmt5-014", kNoDtd},
    {"x-rmt5-016", kNoDtd},
    {"x-rmt5-019", kNoDtd},
    {"ibm-invalid-P89-ibm89n06.xml", kNoDtd},
    {"ibm-invalid-P89-ibm89n07.xml", kNoDtd},
    {"ibm-invalid-P89-ibm89n08.xml", kNoDtd},
    {"ibm-invalid-P89-ibm89n09.xml", kNoDtd},
    {"ibm-invalid-P89-ibm89n10.xml", kNoDtd},
    {"ibm-invalid-P89-ibm89n11.xml", kNoDtd},
    {"ibm-invalid-P89-ibm89n12.xml", kNoDtd},
};

// True when the file's prolog holds a document type declaration (UTF-16 read as its ASCII
// bytes; comments and processing instructions before it skipped).
bool hasDoctype(const std::string& path) {
    // A file that cannot be opened gives an empty text and so the answer false.
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // In UTF-16 an ASCII character is its own byte and a zero byte, so dropping the zeros leaves
    // plain ASCII in either byte order. Byte order mark bytes stay in front, where the search for
    // '<' passes over them.
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    std::size_t at = text.find('<');
    while (at != std::string::npos) {
        if (text.compare(at, 9, "<!DOCTYPE") == 0) return true;
        // Markup other than a comment or processing instruction is taken as the root element,
        // after which no DOCTYPE can follow.
        const char* close = text.compare(at, 4, "<!--") == 0 ? "-->" : text.compare(at, 2, "<?") == 0 ? "?>" : nullptr;
        if (!close) return false;
        std::size_t end = text.find(close, at + 2);
        // An unterminated comment or instruction sets at to npos, which ends the loop with false.
        at = end == std::string::npos ? end : text.find('<', end);
    }
    return false;
}

TEST(Conformance, Xml10VerdictsAgreeWithTheSuite) {
    if (!fs::is_directory(suiteRoot() / "xmlconf"))
        GTEST_SKIP() << "skipped: ../shared/xmlconf absent (" << suiteRoot() << ")";
    std::vector<SuiteTest> tests = xml10Tests();
    ASSERT_GT(tests.size(), 1900u);
    std::vector<Verdict> verdicts(tests.size());
    inParallel(tests.size(), [&](std::size_t i) { verdicts[i] = loadFile(tests[i].path); });
    std::size_t agree = 0;
    std::size_t withDoctype = 0;
    std::size_t agreeWithDoctype = 0;
    std::set<std::string> unexpected;
    std::string report;
    for (std::size_t i = 0; i < tests.size(); ++i) {
        bool expected = tests[i].type == "valid";
        bool doctype = hasDoctype(tests[i].path);
        withDoctype += doctype;
        if (verdicts[i].loaded == expected) {
            ++agree;
            agreeWithDoctype += doctype;
            continue;
        }
        report += tests[i].id + " (" + tests[i].type + ", " + tests[i].path +
                  "): " + (verdicts[i].loaded ? "loaded" : verdicts[i].reason) + "\n";
        if (!kKnownDisagreements.count(tests[i].id)) unexpected.insert(tests[i].id);
    }
    std::cout << "agreement " << agree << " of " << tests.size() << "\n"
              << "agreement among documents with a DOCTYPE " << agreeWithDoctype << " of " << withDoctype << "\n"
              << "disagreements:\n"
              << report;
    EXPECT_TRUE(unexpected.empty()) << unexpected.size() << " verdicts differ from the suite's:\n" << report;
    EXPECT_EQ(agree + kKnownDisagreements.size(), tests.size());
}

}  // namespace
}  // namespace xmlservice
