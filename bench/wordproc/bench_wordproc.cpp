// The word-processor model on generated documents of 100,000 and 1,000,000 characters:
// loading the .docx, find-next over every bold run, replace-all of "&" and of "^p", and
// 10,000 cut/type/paste edits. Ends with a "figure" line per time and a "ratio" line per
// operation: its time for 1,000,000 characters divided by its time for 100,000 (the goal is
// at most about 15, n log n growth).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>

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

void BM_Load(benchmark::State& state) {
    long size = state.range(0);
    for (auto _ : state) {
        Application app = Application::create();
        benchmark::DoNotOptimize(open(app, size));
    }
}

void BM_FindBoldRuns(benchmark::State& state) {
    Application app = Application::create();
    open(app, state.range(0));
    Selection sel = app.Selection();
    long runs = 0;
    for (auto _ : state) {
        sel.HomeKey(wdStory);
        Find f = sel.Find();
        f.ClearFormatting();
        f.setText("");
        f.setFormat(true);
        f.setWrap(wdFindStop);
        f.Font().setBold(wdTrue);
        runs = 0;
        while (f.Execute()) ++runs;
    }
    state.counters["runs"] = static_cast<double>(runs);
}

void replaceAll(benchmark::State& state, const char* find, const char* replacement) {
    for (auto _ : state) {
        state.PauseTiming();
        Application app = Application::create();
        open(app, state.range(0));
        Selection sel = app.Selection();
        sel.HomeKey(wdStory);
        Find f = sel.Find();
        f.setText(find);
        f.Replacement().setText(replacement);
        f.setWrap(wdFindContinue);
        state.ResumeTiming();
        f.Execute({.Replace = wdReplaceAll});
    }
}
void BM_ReplaceAmpersand(benchmark::State& state) { replaceAll(state, "&", "&amp;"); }
void BM_ReplaceParagraphMarks(benchmark::State& state) { replaceAll(state, "^p", "<br/>^p"); }

void BM_CutTypePaste(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Application app = Application::create();
        Document doc = open(app, state.range(0));
        Selection sel = app.Selection();
        state.ResumeTiming();
        long length = doc.Content().End();
        for (int i = 0; i < kEdits; ++i) {
            long p = static_cast<long>((static_cast<unsigned long long>(i) * 2654435761ull) % static_cast<unsigned long long>(length - 40));
            sel.SetRange(p, p + 5);
            sel.Cut();
            sel.TypeText("<b>");
            sel.Paste();
            sel.TypeText("</b>");
        }
    }
}

// Without colour, so that the closing figure and ratio lines stand alone on their lines.
class Collector : public benchmark::ConsoleReporter {
public:
    Collector() : ConsoleReporter(OO_Tabular) {}
    std::map<std::string, double> ms;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.iterations > 0 && run.run_type == Run::RT_Iteration)
                ms[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    for (long size : kSizes) generate(size);
    struct Op {
        const char* name;
        void (*fn)(benchmark::State&);
    };
    const Op ops[] = {{"load", BM_Load},
                      {"find_bold_runs", BM_FindBoldRuns},
                      {"replace_ampersand", BM_ReplaceAmpersand},
                      {"replace_paragraph_marks", BM_ReplaceParagraphMarks},
                      {"cut_type_paste", BM_CutTypePaste}};
    for (const Op& op : ops)
        benchmark::RegisterBenchmark(op.name, op.fn)
            ->Arg(kSizes[0])
            ->Arg(kSizes[1])
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    for (const Op& op : ops) {
        auto small = collector.ms.find(std::string(op.name) + "/" + std::to_string(kSizes[0]));
        auto large = collector.ms.find(std::string(op.name) + "/" + std::to_string(kSizes[1]));
        if (small != collector.ms.end()) std::printf("figure %s_100000 %.3f ms\n", op.name, small->second);
        if (large != collector.ms.end()) std::printf("figure %s_1000000 %.3f ms\n", op.name, large->second);
        if (small != collector.ms.end() && large != collector.ms.end() && small->second > 0)
            std::printf("ratio %s_growth %.3f\n", op.name, large->second / small->second);
    }
    for (long size : kSizes) std::remove(fileFor(size).c_str());
    return 0;
}
