// The word-processor model on generated documents of 100,000 and 1,000,000 characters:
// loading the .docx, find-next over every bold run, replace-all of "&" and of "^p", and
// 10,000 cut/type/paste edits. Ends with a "figure" line per time and a "ratio" line per
// operation: its time for 1,000,000 characters divided by its time for 100,000 (the goal is
// at most about 15, n log n growth), the median over interleaved runs of the two sizes.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/common/report.h"
#include "platform/wordproc/builder.h"
#include "platform/wordproc/testkit/docx_writer.h"

namespace {

using namespace wordproc;

constexpr long kSizes[] = {100000, 1000000};
constexpr int kEdits = 10000;

std::string fileFor(long size) {
    return (std::filesystem::temp_directory_path() /
            ("bench_wordproc_" + std::to_string(::getpid()) + "_" + std::to_string(size) + ".docx"))
        .string();
}

// Paragraphs of ten to fourteen words; every seventh word bold (the others plain, so that
// they share runs as in a document typed by hand), every eleventh followed by " & ",
// every twentieth paragraph a heading.
void generate(long size) {
    static const char* words[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"};
    Application app = Application::create();
    DocumentBuilder b;
    b.defineStyle({.name = "Heading 1", .bold = true});
    long written = 0, word = 0, paragraph = 0;
    while (written < size) {
        b.paragraph(paragraph++ % 20 == 0 ? "Heading 1" : "Normal");
        long count = 10 + paragraph % 5;
        for (long w = 0; w < count && written < size; ++w, ++word) {
            std::string text = words[word % 8];
            CharSpec format;
            if (word % 7 == 0) format.bold = true;
            b.text(text, format);
            std::string gap = word % 11 == 0 ? " & " : " ";
            b.text(gap);
            written += static_cast<long>(text.size() + gap.size());
        }
        ++written;
    }
    testkit::writeDocx(b.build(app, "generated"), fileFor(size));
}

Document open(Application& app, long size) { return app.Documents().Open(fileFor(size)); }

using Clock = std::chrono::steady_clock;
double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Each operation returns the seconds of its timed part; opening the document for an edit
// that changes it is not counted.
double load(long size) {
    auto start = Clock::now();
    Application app = Application::create();
    Document doc = open(app, size);
    return since(start);
}

double findBoldRuns(long size) {
    Application app = Application::create();
    open(app, size);
    Selection sel = app.Selection();
    auto start = Clock::now();
    sel.HomeKey(wdStory);
    Find f = sel.Find();
    f.ClearFormatting();
    f.setText("");
    f.setFormat(true);
    f.setWrap(wdFindStop);
    f.Font().setBold(wdTrue);
    long runs = 0;
    while (f.Execute()) ++runs;
    double seconds = since(start);
    if (runs == 0) std::fprintf(stderr, "bench_wordproc: no bold runs found\n");
    return seconds;
}

double replaceAll(long size, const char* find, const char* replacement) {
    Application app = Application::create();
    open(app, size);
    Selection sel = app.Selection();
    sel.HomeKey(wdStory);
    Find f = sel.Find();
    f.setText(find);
    f.Replacement().setText(replacement);
    f.setWrap(wdFindContinue);
    auto start = Clock::now();
    f.Execute({.Replace = wdReplaceAll});
    return since(start);
}
double replaceAmpersand(long size) { return replaceAll(size, "&", "&amp;"); }
double replaceParagraphMarks(long size) { return replaceAll(size, "^p", "<br/>^p"); }

double cutTypePaste(long size) {
    Application app = Application::create();
    Document doc = open(app, size);
    Selection sel = app.Selection();
    auto start = Clock::now();
    long length = doc.Content().End();
    for (int i = 0; i < kEdits; ++i) {
        long p = static_cast<long>((static_cast<unsigned long long>(i) * 2654435761ull) %
                                   static_cast<unsigned long long>(length - 40));
        sel.SetRange(p, p + 5);
        sel.Cut();
        sel.TypeText("<b>");
        sel.Paste();
        sel.TypeText("</b>");
    }
    return since(start);
}

}  // namespace

int main() {
    namespace report = domkit::bench;
    for (long size : kSizes) generate(size);
    struct Op {
        const char* name;
        double (*fn)(long);
    };
    const Op ops[] = {{"load", load},
                      {"find_bold_runs", findBoldRuns},
                      {"replace_ampersand", replaceAmpersand},
                      {"replace_paragraph_marks", replaceParagraphMarks},
                      {"cut_type_paste", cutTypePaste}};
    for (const Op& op : ops) {
        // The larger size plays "ours": the ratio is large over small, from interleaved pairs.
        report::Comparison c = report::compareTimed([&] { return op.fn(kSizes[1]); }, [&] { return op.fn(kSizes[0]); });
        report::printFigure(std::string(op.name) + "_100000", c.peerSeconds * 1000, "ms");
        report::printFigure(std::string(op.name) + "_1000000", c.oursSeconds * 1000, "ms");
        report::printRatio(std::string(op.name) + "_growth", c);
    }
    for (long size : kSizes) std::remove(fileFor(size).c_str());
    return 0;
}
