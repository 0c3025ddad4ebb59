// The XML document service against libxml2 used directly, side by side in one process:
// loading generated documents of about 1, 10 and 100 MB (validation off), the "//" selection
// and its length against an XPath "//node()" count, and building a 100,000-element document.
// Ends with one "ratio NAME VALUE" line per comparison (ours divided by libxml2's).

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "xmlservice/document.h"

namespace {

struct Size {
    const char* name;
    long items;  // about 90 bytes each
};
const Size kSizes[] = {{"1MB", 11000}, {"10MB", 110000}, {"100MB", 1100000}};

std::string fileName(const Size& size) {
    return "/tmp/bench_xmlservice_" + std::to_string(::getpid()) + "_" + size.name + ".xml";
}

void writeDocument(const Size& size);

// The generated document of a size, written on first use.
std::string pathFor(const Size& size) {
    static std::map<const Size*, bool> written;
    if (!written[&size]) {
        writeDocument(size);
        written[&size] = true;
    }
    return fileName(size);
}

void writeDocument(const Size& size) {
    std::ofstream out(fileName(size), std::ios::binary);
    out << "<?xml version=\"1.0\"?>\n<catalogue>\n";
    for (long i = 0; i < size.items; ++i)
        out << "  <item id=\"i" << i << "\" kind=\"k" << i % 7 << "\"><name>Item " << i << "</name><!-- note -->"
            << "<price>" << (i * 37) % 1000 << "</price></item>\n";
    out << "</catalogue>\n";
    out.close();
    // Written out and read once before timing: the first contender must not pay for the
    // write-back or a cold page cache.
    if (std::FILE* f = std::fopen(fileName(size).c_str(), "rb")) {
        ::fsync(::fileno(f));
        char buffer[1 << 16];
        while (std::fread(buffer, 1, sizeof buffer, f) > 0) {}
        std::fclose(f);
    }
}

// Both contenders start from the same heap: what one left in malloc's free lists must not
// cost the other a consolidation.
void settleHeap() { malloc_trim(0); }

xmlservice::Document loadOurs(const std::string& path) {
    xmlservice::Document doc = xmlservice::Document::create();
    doc.setAsync(false);
    doc.setValidateOnParse(false);
    doc.setPreserveWhiteSpace(true);  // the same tree as libxml2's defaults build
    if (!doc.load(path)) std::fprintf(stderr, "load failed: %s\n", doc.parseError().reason.c_str());
    return doc;
}

void BM_LoadOurs(benchmark::State& state, const Size* size) {
    settleHeap();
    for (auto _ : state) {
        xmlservice::Document doc = loadOurs(pathFor(*size));
        benchmark::DoNotOptimize(doc);
    }
}

void BM_LoadLibxml2(benchmark::State& state, const Size* size) {
    settleHeap();
    for (auto _ : state) {
        xmlDocPtr doc = xmlReadFile(pathFor(*size).c_str(), nullptr, 0);
        benchmark::DoNotOptimize(doc);
        xmlFreeDoc(doc);
    }
}

void BM_AllNodesOurs(benchmark::State& state, const Size* size) {
    settleHeap();
    xmlservice::Document doc = loadOurs(pathFor(*size));
    xmlservice::Node root = doc.documentElement();
    long n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        root.setAttribute("pass", std::to_string(++n));  // a change: the selection is made afresh
        state.ResumeTiming();
        benchmark::DoNotOptimize(doc.selectNodes("//").length());
    }
}

void BM_AllNodesLibxml2(benchmark::State& state, const Size* size) {
    settleHeap();
    xmlDocPtr doc = xmlReadFile(pathFor(*size).c_str(), nullptr, 0);
    for (auto _ : state) {
        xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
        xmlXPathObjectPtr result = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>("//node()"), ctx);
        benchmark::DoNotOptimize(result->nodesetval ? result->nodesetval->nodeNr : 0);
        xmlXPathFreeObject(result);
        xmlXPathFreeContext(ctx);
    }
    xmlFreeDoc(doc);
}

// The selection of an unchanged document, as index checks repeat it.
void BM_AllNodesCached(benchmark::State& state, const Size* size) {
    xmlservice::Document doc = loadOurs(pathFor(*size));
    doc.selectNodes("//");
    for (auto _ : state) benchmark::DoNotOptimize(doc.selectNodes("//").length());
}

constexpr int kBuildElements = 100000;

void BM_BuildOurs(benchmark::State& state) {
    settleHeap();
    for (auto _ : state) {
        xmlservice::Document doc = xmlservice::Document::create();
        xmlservice::Node root = doc.createElement("items");
        doc.appendChild(root);
        for (int i = 0; i < kBuildElements; ++i) {
            xmlservice::Node item = doc.createElement("item");
            root.appendChild(item);
            item.setAttribute("n", std::to_string(i));
            item.setText("text");
        }
        benchmark::DoNotOptimize(doc);
    }
}

void BM_BuildLibxml2(benchmark::State& state) {
    settleHeap();
    for (auto _ : state) {
        xmlDocPtr doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
        xmlNodePtr root = xmlNewDocNode(doc, nullptr, reinterpret_cast<const xmlChar*>("items"), nullptr);
        xmlDocSetRootElement(doc, root);
        for (int i = 0; i < kBuildElements; ++i) {
            xmlNodePtr item = xmlNewDocNode(doc, nullptr, reinterpret_cast<const xmlChar*>("item"), nullptr);
            xmlAddChild(root, item);
            xmlNewProp(item, reinterpret_cast<const xmlChar*>("n"),
                       reinterpret_cast<const xmlChar*>(std::to_string(i).c_str()));
            xmlAddChild(item, xmlNewDocText(doc, reinterpret_cast<const xmlChar*>("text")));
        }
        benchmark::DoNotOptimize(doc);
        xmlFreeDoc(doc);
    }
}

// Collects the time of each benchmark by name while the console reporter prints: the median
// of repeated runs where there is one, else the single run's time (in the run's unit).
class Collector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                seconds[name] = run.GetAdjustedRealTime();
                medians.insert(name);
            } else if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !medians.count(name)) {
                seconds[name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

private:
    std::set<std::string> medians;
};

std::size_t inUseBytes() { return mallinfo2().uordblks + mallinfo2().hblkhd; }

// Memory the loaded tree holds (bytes in use after the load, less those before).
double memoryRatio(const Size& size) {
    std::size_t before = inUseBytes();
    double ours, theirs;
    {
        xmlservice::Document doc = loadOurs(pathFor(size));
        ours = static_cast<double>(inUseBytes() - before);
    }
    before = inUseBytes();
    xmlDocPtr doc = xmlReadFile(pathFor(size).c_str(), nullptr, 0);
    theirs = static_cast<double>(inUseBytes() - before);
    xmlFreeDoc(doc);
    return ours / theirs;
}

}  // namespace

int main(int argc, char** argv) {
    xmlInitParser();
    for (const Size& size : kSizes) {
        std::string s = size.name;
        long iterations = size.items > 500000 ? 3 : 0;
        auto* a = benchmark::RegisterBenchmark(("load/" + s + "/xmlservice").c_str(), BM_LoadOurs, &size);
        auto* b = benchmark::RegisterBenchmark(("load/" + s + "/libxml2").c_str(), BM_LoadLibxml2, &size);
        auto* c = benchmark::RegisterBenchmark(("all_nodes/" + s + "/xmlservice").c_str(), BM_AllNodesOurs, &size);
        auto* d = benchmark::RegisterBenchmark(("all_nodes/" + s + "/libxml2").c_str(), BM_AllNodesLibxml2, &size);
        for (auto* bm : {a, b, c, d}) {
            bm->Unit(benchmark::kMillisecond);
            if (iterations) bm->Iterations(iterations);
            else bm->Repetitions(5)->ReportAggregatesOnly(true);
        }
    }
    benchmark::RegisterBenchmark("all_nodes_cached/1MB/xmlservice", BM_AllNodesCached, &kSizes[0]);
    for (auto* bm : {benchmark::RegisterBenchmark("build/100000/xmlservice", BM_BuildOurs),
                     benchmark::RegisterBenchmark("build/100000/libxml2", BM_BuildLibxml2)})
        bm->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);

    auto ratio = [&](const std::string& name, const std::string& ours, const std::string& theirs) {
        auto a = collector.seconds.find(ours), b = collector.seconds.find(theirs);
        if (a != collector.seconds.end() && b != collector.seconds.end() && b->second > 0)
            std::printf("ratio %s %.3f\n", name.c_str(), a->second / b->second);
    };
    for (const Size& size : kSizes) {
        std::string s = size.name;
        ratio("load_" + s, "load/" + s + "/xmlservice", "load/" + s + "/libxml2");
        ratio("all_nodes_" + s, "all_nodes/" + s + "/xmlservice", "all_nodes/" + s + "/libxml2");
    }
    ratio("build_100000", "build/100000/xmlservice", "build/100000/libxml2");
    for (const Size& size : kSizes)
        if (collector.seconds.count(std::string("load/") + size.name + "/xmlservice"))
            std::printf("ratio load_memory_%s %.3f\n", size.name, memoryRatio(size));
    if (auto it = collector.seconds.find("all_nodes_cached/1MB/xmlservice"); it != collector.seconds.end())
        std::printf("figure all_nodes_cached_1MB %.3f us\n", it->second / 1000.0);  // reported in ns
    // Index checks select "//" on an unchanged document again and again: 1,000 calls on a
    // document of 30,000 nodes, the mean time of one call.
    {
        xmlservice::Document doc = xmlservice::Document::create();
        xmlservice::Node root = doc.createElement("r");
        doc.appendChild(root);
        for (int i = 0; i < 15000; ++i) root.appendChild(doc.createElement("e")).setText("t");
        long length = doc.selectNodes("//").length();
        auto start = std::chrono::steady_clock::now();
        long total = 0;
        for (int i = 0; i < 1000; ++i) total += doc.selectNodes("//").length();
        double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(total);
        std::printf("figure all_nodes_repeated_%ld_nodes %.3f us\n", length + 0, us / 1000.0);
    }
    for (const Size& size : kSizes) std::remove(fileName(size).c_str());
    return 0;
}
