// CDomFunctions beside the same work done directly with libxml2, in one process:
// 1,000 IsNodeIndexOK calls on a 30,000-node document (the direct way walks every node of
// the document per call, as the "//" selection does), and SearchAndReplace of text nodes
// over a 10 MB document (the direct way is a recursive walk over the libxml2 tree).
// Ends with one ratio or figure line per goal.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "nodesmith/cdomfunctions.h"
#include "platform/component/runtime.h"
#include "xmlservice/document.h"

namespace {

using component::VTrue;

constexpr int kIndexCalls = 1000;

struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

// Elements with one text child each: 2 nodes per item, about 30,000 nodes in all.
std::string indexDocumentText() {
    std::string xml = "<root>";
    for (int i = 0; i < 14999; ++i) xml += "<item>" + std::to_string(i) + "</item>";
    xml += "</root>";
    return xml;
}

// About 10 MB of records, each with a name that holds the searched word and a longer text,
// in groups of 1,000 (child counts are 16-bit in CDomFunctions).
std::string searchDocumentText() {
    std::string xml = "<catalogue><group>";
    for (int i = 0; xml.size() < 10'000'000; ++i) {
        if (i > 0 && i % 1000 == 0) xml += "</group><group>";
        const std::string n = std::to_string(i);
        xml += "<record id='" + n + "'><name>alpha item " + n +
               "</name><text>a longer description of the record that does not hold the word</text>"
               "<note>plain</note></record>";
    }
    xml += "</group></catalogue>";
    return xml;
}

xmlservice::Document serviceDocument(const std::string& text) {
    xmlservice::Document document = xmlservice::Document::create();
    document.setAsync(false);
    if (!document.loadXML(text)) std::fprintf(stderr, "bench_nodesmith: the service did not load the document\n");
    return document;
}

DocPtr libxmlDocument(const std::string& text) {
    return DocPtr(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, XML_PARSE_NOBLANKS));
}

// What "//" selects: every node below the document node, without attributes or the DTD.
long countDescendants(xmlNode* node) {
    long count = 0;
    for (xmlNode* child = node->children; child; child = child->next) {
        if (child->type == XML_DTD_NODE) continue;
        count += 1 + countDescendants(child);
    }
    return count;
}

bool directIndexOK(xmlDoc* doc, int index) {
    return index >= 0 && index <= countDescendants(reinterpret_cast<xmlNode*>(doc)) - 1;
}

// Replaces every occurrence of oldText in the text nodes below node; true when any was found.
bool directReplace(xmlNode* node, const char* oldText, const char* newText) {
    bool found = false;
    const std::size_t oldLength = std::strlen(oldText);
    for (xmlNode* child = node->children; child; child = child->next) {
        if (child->type == XML_TEXT_NODE) {
            const char* content = reinterpret_cast<const char*>(child->content);
            if (!content || !std::strstr(content, oldText)) continue;
            std::string text = content, result;
            std::size_t from = 0, at;
            while ((at = text.find(oldText, from)) != std::string::npos) {
                result.append(text, from, at - from);
                result += newText;
                from = at + oldLength;
            }
            result.append(text, from, std::string::npos);
            xmlNodeSetContent(child, reinterpret_cast<const xmlChar*>(result.c_str()));
            found = true;
        } else if (child->children && child->type != XML_ENTITY_REF_NODE) {
            found = directReplace(child, oldText, newText) || found;
        }
    }
    return found;
}

void BM_IsNodeIndexOK_Ours(benchmark::State& state) {
    auto functions = component::create<nodesmith::_CDomFunctions>(nodesmith::kCDomFunctionsClassId);
    xmlservice::Document document = serviceDocument(indexDocumentText());
    for (auto _ : state) {
        for (int i = 0; i < kIndexCalls; ++i)
            benchmark::DoNotOptimize(functions->IsNodeIndexOK(document, static_cast<std::int16_t>(i * 29)));
    }
}

void BM_IsNodeIndexOK_Direct(benchmark::State& state) {
    DocPtr doc = libxmlDocument(indexDocumentText());
    for (auto _ : state) {
        for (int i = 0; i < kIndexCalls; ++i) benchmark::DoNotOptimize(directIndexOK(doc.get(), i * 29));
    }
}

// Each pass swaps the word back, so every pass replaces in every record.
void BM_SearchAndReplace_Ours(benchmark::State& state) {
    auto functions = component::create<nodesmith::_CDomFunctions>(nodesmith::kCDomFunctionsClassId);
    xmlservice::Document document = serviceDocument(searchDocumentText());
    bool forward = true;
    for (auto _ : state) {
        if (functions->SearchAndReplace(document, nodesmith::NODE_TEXT, forward ? "alpha" : "omega",
                                        forward ? "omega" : "alpha") != VTrue) {
            static std::string failure;  // outlives the run that reports it
            failure = functions->GetErrorInfoXML();
            state.SkipWithError(failure.c_str());
            break;
        }
        forward = !forward;
    }
}

void BM_SearchAndReplace_Direct(benchmark::State& state) {
    DocPtr doc = libxmlDocument(searchDocumentText());
    bool forward = true;
    for (auto _ : state) {
        benchmark::DoNotOptimize(directReplace(reinterpret_cast<xmlNode*>(doc.get()), forward ? "alpha" : "omega",
                                               forward ? "omega" : "alpha"));
        forward = !forward;
    }
}

BENCHMARK(BM_IsNodeIndexOK_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IsNodeIndexOK_Direct)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchAndReplace_Ours)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SearchAndReplace_Direct)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Keeps the real time per iteration of each run, in nanoseconds.
class Recorder : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> nanoseconds;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            nanoseconds[run.benchmark_name().substr(0, run.benchmark_name().find('/'))] = run.real_accumulated_time * 1e9 / static_cast<double>(run.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Recorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    benchmark::Shutdown();

    const auto time = [&](const char* name) {
        auto it = recorder.nanoseconds.find(name);
        return it == recorder.nanoseconds.end() ? 0.0 : it->second;
    };
    const double indexOurs = time("BM_IsNodeIndexOK_Ours"), indexDirect = time("BM_IsNodeIndexOK_Direct");
    const double replaceOurs = time("BM_SearchAndReplace_Ours"), replaceDirect = time("BM_SearchAndReplace_Direct");
    if (indexOurs > 0) std::printf("figure is_node_index_ok_per_call %.3f us\n", indexOurs / kIndexCalls / 1000.0);
    if (indexOurs > 0 && indexDirect > 0) std::printf("ratio is_node_index_ok %.4f\n", indexOurs / indexDirect);
    if (replaceOurs > 0) std::printf("figure search_and_replace_10mb %.1f ms\n", replaceOurs / 1e6);
    if (replaceOurs > 0 && replaceDirect > 0) std::printf("ratio search_and_replace %.3f\n", replaceOurs / replaceDirect);
    return 0;
}
