// Conversion time of generated documents of about 100 KB and 1 MB of text: a style change
// every paragraph, a bold run every 200 characters, 10 tables and 100 bookmarks. Ends with
// the two times and the growth from the small document to the large one.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "docforge/convert.h"
#include "platform/component/runtime.h"
#include "platform/wordproc/builder.h"

namespace {

using namespace wordproc;

constexpr long kParagraphLength = 400;
constexpr long kBoldEvery = 200;
constexpr int kTables = 10;
constexpr int kBookmarks = 100;
const char* const kStyles[] = {"Body Text", "Quote", "Heading 2", "List Bullet"};

std::map<long, double> secondsBySize;

Document buildDocument(const Application& app, long characters) {
    DocumentBuilder b;
    for (const char* style : kStyles) b.defineStyle({.name = style});
    const long paragraphs = characters / kParagraphLength;
    const long tableEvery = paragraphs / (kTables + 1);
    const long bookmarkEvery = paragraphs / (kBookmarks + 1);
    const std::string filler = "lorem ipsum dolor sit amet & more < words > here ";
    int tables = 0, bookmarks = 0;
    for (long p = 0; p < paragraphs; ++p) {
        b.paragraph(kStyles[p % 4]);
        const bool marked = bookmarks < kBookmarks && bookmarkEvery > 0 && p % bookmarkEvery == 0;
        const std::string name = "mark" + std::to_string(bookmarks);
        if (marked) b.bookmarkStart(name);
        for (long written = 0; written < kParagraphLength; written += kBoldEvery) {
            b.text("bold", {.bold = true});
            b.text(filler.substr(0, 30) + filler.substr(0, 49) + filler.substr(0, 49) + filler.substr(0, 49) +
                   filler.substr(0, 19));
        }
        if (marked) {
            b.bookmarkEnd(name);
            ++bookmarks;
        }
        if (tables < kTables && tableEvery > 0 && p % tableEvery == tableEvery - 1) {
            b.beginTable();
            for (int r = 0; r < 3; ++r) {
                b.beginRow();
                for (int c = 0; c < 3; ++c) b.cell("cell " + std::to_string(r) + std::to_string(c), {.background = r + c});
                b.endRow();
            }
            b.endTable();
            ++tables;
        }
    }
    return b.build(app, "bench.docx");
}

void BM_Convert(benchmark::State& state) {
    const long size = state.range(0);
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Application app = Application::create();
        Document doc = buildDocument(app, size);
        auto convert = component::create<docforge::_Convert>(docforge::kConvertClassId);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const bool ok = convert->AssignDocument(app, "bench.docx") && convert->ConvertToXML();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!ok || doc.Tables().Count() != 0) state.SkipWithError("conversion failed");
    }
    secondsBySize[size] = total / static_cast<double>(state.iterations());
}

BENCHMARK(BM_Convert)->Arg(100'000)->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double small = secondsBySize[100'000], large = secondsBySize[1'000'000];
    std::printf("figure convert_100k %.3f s\n", small);
    std::printf("figure convert_1m %.3f s\n", large);
    if (small > 0) std::printf("ratio convert_growth_1m_over_100k %.2f\n", large / small);
    return 0;
}
