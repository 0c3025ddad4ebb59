#include "arcweave/location.h"

#include "arcweave/errors.h"
#include "arcweave/solve_url.h"

namespace arcweave {
namespace {

constexpr std::string_view kXPointerScheme = "xpointer(";

// The text of `count` characters at the 1-based position `pos`, shorter at the end.
std::string_view at(const std::string& text, std::size_t pos, std::size_t count) {
    // A position past the end gives an empty view, so the scan can look ahead without its own
    // bounds tests.
    if (pos < 1 || pos > text.size()) return {};
    return std::string_view(text).substr(pos - 1, count);
}

}  // namespace

void Location::SplitURL() {
    SplitFragment();
    BuildXPaths();
}

void Location::CombineURLs() {
    if (sBaseURL.empty()) throw component::Error(kErrLink, kTextNoBaseURL, kSourceLinkedDocument);
    sComplexURL = SolveURL(sBaseURL, sRelURL);
}

void Location::SplitFragment() {
    const std::size_t hash = sComplexURL.find('#');
    if (hash == std::string::npos) {
        sURLPart = sComplexURL;
        sFragment.clear();
    } else {
        sURLPart = sComplexURL.substr(0, hash);
        sFragment = sComplexURL.substr(hash + 1);
    }
}

void Location::BuildXPaths() {
    collXPaths = std::make_shared<XPathList>();
    const std::string& f = sFragment;

    if (f.starts_with(kXPointerScheme)) {
        // Positions count from 1, as the scan is defined.
        std::size_t pos = kXPointerScheme.size() + 1;
        std::size_t start = pos;
        long depth = 1;
        while (pos <= f.size()) {
            if (f[pos - 1] == ')') --depth;
            else if (f[pos - 1] == '(') ++depth;
            // A circumflex before "(", ")" or "^" escapes it: the pair is one unit.
            if (at(f, pos, 2) == "^)") ++pos;
            if (at(f, pos, 2) == "^(") ++pos;
            if (at(f, pos, 2) == "^^") ++pos;
            if (depth == 0) {
                collXPaths->push_back(f.substr(start - 1, pos - start));
                if (at(f, pos + 1, kXPointerScheme.size()) == kXPointerScheme) {
                    pos += kXPointerScheme.size();
                    depth = 1;
                    start = pos + 1;
                } else if (f.find_first_not_of(' ', pos) != std::string::npos) {
                    throw component::Error(kErrLink, kTextUnrecognizedScheme, kSourceSolver);
                } else {
                    break;
                }
            }
            ++pos;
        }
        if (depth > 0) throw component::Error(kErrLink, kTextSyntaxError, kSourceSolver);
        return;
    }

    // Bare name and child sequence: name/1/2 selects id('name')/*[1]/*[2].
    const std::size_t slash = f.find('/');
    const std::string name = f.substr(0, slash);
    const std::string sequence = slash == std::string::npos ? std::string() : f.substr(slash);
    std::string expression;
    if (!name.empty()) expression = "id('" + name + "')";
    std::size_t step = 1;
    while (step < sequence.size()) {
        const std::size_t next = sequence.find('/', step);
        expression += "/*[" + sequence.substr(step, next - step) + "]";
        if (next == std::string::npos) break;
        step = next + 1;
    }
    if (!expression.empty()) collXPaths->push_back(expression);
}

XlinkSimple::XlinkSimple() : FromLocation(std::make_shared<Location>()), ToLocation(std::make_shared<Location>()) {}

}  // namespace arcweave
