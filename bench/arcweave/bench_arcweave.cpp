// Linking documents with many simple links: 1,000 and 10,000 internal links by bare name,
// and 1,000 links to ten other documents. Ends with the figures and the growth ratio.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

#include "arcweave/arcweave.h"

namespace {

namespace fs = std::filesystem;

const fs::path& workDir() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("bench_arcweave." + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

void write(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A document of `count` targets and `count` links to them (or to ten other documents).
std::string linkedDocument(int count, bool external) {
    std::string text = "<?xml version=\"1.0\"?>\n<doc xmlns:xlink=\"http://www.w3.org/1999/xlink\">\n";
    for (int i = 0; i < count; ++i) text += "<t xml:id=\"t" + std::to_string(i) + "\">target</t>\n";
    for (int i = 0; i < count; ++i) {
        const std::string href = external ? "other" + std::to_string(i % 10) + ".xml#t" + std::to_string(i)
                                          : "#t" + std::to_string(i);
        text += "<a xlink:type=\"simple\" xlink:href=\"" + href + "\" xlink:title=\"link\">text</a>\n";
    }
    return text + "</doc>\n";
}

std::string documentPath(int count, bool external) {
    const fs::path path = workDir() / ((external ? "external" : "internal") + std::to_string(count) + ".xml");
    if (!fs::exists(path)) {
        write(path, linkedDocument(count, external));
        if (external)
            for (int i = 0; i < 10; ++i)
                write(workDir() / ("other" + std::to_string(i) + ".xml"), "<doc><t xml:id=\"t0\"/></doc>\n");
    }
    return path.string();
}

void linkOnce(const std::string& path, benchmark::State& state) {
    auto linked = std::make_shared<arcweave::XLinkedDocument>();
    linked->oLocation()->sComplexURL = path;
    xmlservice::Document result = linked->makeLinked();
    benchmark::DoNotOptimize(result);
    if (result.documentElement().nodeName() != "doc") state.SkipWithError("resource not found");
}

void BM_InternalLinks(benchmark::State& state) {
    const std::string path = documentPath(static_cast<int>(state.range(0)), false);
    for (auto _ : state) linkOnce(path, state);
}
void BM_ExternalLinks(benchmark::State& state) {
    const std::string path = documentPath(static_cast<int>(state.range(0)), true);
    for (auto _ : state) linkOnce(path, state);
}
// The peer: loading and dropping the same document through the service, nothing linked.
void BM_LoadOnly(benchmark::State& state) {
    const std::string path = documentPath(static_cast<int>(state.range(0)), false);
    for (auto _ : state) {
        xmlservice::Document document = xmlservice::Document::create();
        document.setAsync(false);
        if (!document.load(path)) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(document);
    }
}
BENCHMARK(BM_LoadOnly)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_InternalLinks)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_ExternalLinks)->Arg(1000)->Unit(benchmark::kMillisecond)->MinTime(0.5);

// Keeps the mean real time of each run, in milliseconds, by benchmark name.
class Recorder : public benchmark::ConsoleReporter {
public:
    Recorder() : ConsoleReporter(OO_Tabular) {}  // no colour codes before the goal lines
    std::map<std::string, double> ms;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (!run.error_occurred) ms[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Recorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(workDir(), ignored);

    // Runs are named "BM_InternalLinks/1000/min_time:0.500" and the like.
    const auto figure = [&](const char* name, const std::string& run) {
        for (const auto& [runName, ms] : recorder.ms) {
            if (runName == run || runName.starts_with(run + "/")) {
                std::printf("figure %s %.3f ms\n", name, ms);
                return ms;
            }
        }
        return 0.0;
    };
    const double small = figure("internal_links_1000", "BM_InternalLinks/1000");
    const double large = figure("internal_links_10000", "BM_InternalLinks/10000");
    figure("external_links_1000", "BM_ExternalLinks/1000");
    const double loadSmall = figure("load_only_1000", "BM_LoadOnly/1000");
    const double loadLarge = figure("load_only_10000", "BM_LoadOnly/10000");
    if (loadSmall > 0 && loadLarge > 0) std::printf("figure load_growth_10000_over_1000 %.2f x\n", loadLarge / loadSmall);
    if (small > 0 && large > 0) std::printf("ratio growth_10000_over_1000 %.2f\n", large / small);
    return 0;
}
