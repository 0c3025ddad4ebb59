// The XML document service against libxml2 used directly. In one process: loading generated
// documents of about 1, 10 and 100 MB (validation off), the "//" selection and its length
// against an XPath "//node()" count, building a 100,000-element document, and loading
// documents of many xml:id attributes. As whole processes: one load and release of a 30 MB
// document of each of four shapes, by a small program of ours and the same for libxml2
// (their processor time).
// Every ratio (ours divided by libxml2's) comes from interleaved pairs (bench/common/report.h).

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/common/process.h"
#include "bench/common/report.h"
#include "xmlservice/document.h"
#include "xmlservice/sax.h"


namespace {

namespace report = domkit::bench;
namespace fs = std::filesystem;

std::string tempPath(const std::string& name) {
    return (fs::temp_directory_path() / ("bench_xmlservice_" + std::to_string(::getpid()) + "_" + name + ".xml"))
        .string();
}

// Files written for the run, removed at its end.
std::vector<std::string>& writtenFiles() {
    static std::vector<std::string> files;
    return files;
}

// Writes a generated document by calling `write` with the stream, flushes it to the disk and
// reads it once, so that the first contender meets neither write-back nor a cold page cache.
std::string writeFile(const std::string& name, const std::function<void(std::ostream&)>& write) {
    const std::string path = tempPath(name);
    {
        std::ofstream out(path, std::ios::binary);
        write(out);
    }
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        ::fsync(::fileno(f));
        char buffer[1 << 16];
        while (std::fread(buffer, 1, sizeof buffer, f) > 0) {
        }
        std::fclose(f);
    }
    writtenFiles().push_back(path);
    return path;
}

// --- in one process -----------------------------------------------------------------------

struct Size {
    const char* name;
    long items;  // about 90 bytes each
};
const Size kSizes[] = {{"1MB", 11000}, {"10MB", 110000}, {"100MB", 1100000}};

std::string catalogue(const Size& size) {
    return writeFile(size.name, [&](std::ostream& out) {
        out << "<?xml version=\"1.0\"?>\n<catalogue>\n";
        for (long i = 0; i < size.items; ++i)
            out << "  <item id=\"i" << i << "\" kind=\"k" << i % 7 << "\"><name>Item " << i
                << "</name><!-- note --><price>" << (i * 37) % 1000 << "</price></item>\n";
        out << "</catalogue>\n";
    });
}

// Both contenders start from the same heap: what one left in malloc's free lists must not
// cost the other a consolidation.
void settleHeap() { malloc_trim(0); }

// Interleaved pairs of work that each start from a settled heap (the settling untimed).
report::Comparison compareSettled(const report::Contender& ours, const report::Contender& peer, int pairs = 7) {
    return report::compareTimed(
        [&] {
            settleHeap();
            return report::timeOnce(ours);
        },
        [&] {
            settleHeap();
            return report::timeOnce(peer);
        },
        pairs);
}

xmlservice::Document loadOurs(const std::string& path) {
    xmlservice::Document doc = xmlservice::Document::create();
    doc.setAsync(false);
    doc.setValidateOnParse(false);
    doc.setPreserveWhiteSpace(true);  // the same tree as libxml2's defaults build
    if (!doc.load(path)) std::fprintf(stderr, "load failed: %s\n", doc.parseError().reason.c_str());
    return doc;
}

void loadAndReleaseOurs(const std::string& path) {
    xmlservice::Document doc = loadOurs(path);
    benchmark::DoNotOptimize(doc);
}

void loadAndReleaseLibxml2(const std::string& path) {
    xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, 0);
    benchmark::DoNotOptimize(doc);
    xmlFreeDoc(doc);
}

constexpr int kBuildElements = 100000;

void buildOurs() {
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

void buildLibxml2() {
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

std::size_t inUseBytes() { return mallinfo2().uordblks + mallinfo2().hblkhd; }

// Memory the loaded tree holds (bytes in use after the load, less those before).
double memoryRatio(const std::string& path) {
    std::size_t before = inUseBytes();
    double ours, theirs;
    {
        xmlservice::Document doc = loadOurs(path);
        ours = static_cast<double>(inUseBytes() - before);
    }
    before = inUseBytes();
    xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, 0);
    theirs = static_cast<double>(inUseBytes() - before);
    xmlFreeDoc(doc);
    return ours / theirs;
}

void inProcess() {
    for (const Size& size : kSizes) {
        const std::string path = catalogue(size);
        const std::string s = size.name;
        settleHeap();
        const int runs = size.items < 50000 ? 20 : 1;  // short loads are timed over several runs
        report::printRatio("load_" + s, compareSettled(
                                            [&] {
                                                for (int i = 0; i < runs; ++i) loadAndReleaseOurs(path);
                                            },
                                            [&] {
                                                for (int i = 0; i < runs; ++i) loadAndReleaseLibxml2(path);
                                            },
                                            size.items > 500000 ? 5 : 7));

        // "//" after a change of the document (so it is selected afresh), against an XPath count
        // over the same tree. Both walks are bound by the latency of the tree's memory, which
        // depends on where a load placed it: the same tree for both, loaded again for each
        // pair, so that neither side is measured on a placement of its own and the median
        // covers several placements.
        xmlservice::Document ours;
        xmlservice::Node root;
        xmlDocPtr theirs = nullptr;
        const auto loadBoth = [&] {
            root = xmlservice::Node();
            ours = xmlservice::Document();
            settleHeap();
            ours = loadOurs(path);
            root = ours.documentElement();
            theirs = reinterpret_cast<xmlNodePtr>(root.identity())->doc;
        };
        long pass = 0;
        // Short selections are timed over several runs per pair, the change between them untimed.
        const int selections = size.items < 50000 ? 20 : size.items < 500000 ? 3 : 1;
        const report::Comparison allNodes = report::compareTimed(
            [&] {
                double seconds = 0;
                for (int i = 0; i < selections; ++i) {
                    root.setAttribute("pass", std::to_string(++pass));
                    seconds += report::timeOnce([&] { benchmark::DoNotOptimize(ours.selectNodes("//").length()); });
                }
                return seconds / selections;
            },
            [&] {
                return report::timeOnce([&] {
                           for (int i = 0; i < selections; ++i) {
                               xmlXPathContextPtr ctx = xmlXPathNewContext(theirs);
                               xmlXPathObjectPtr result = xmlXPathEvalExpression(
                                   reinterpret_cast<const xmlChar*>("//node()"), ctx);
                               benchmark::DoNotOptimize(result->nodesetval ? result->nodesetval->nodeNr : 0);
                               xmlXPathFreeObject(result);
                               xmlXPathFreeContext(ctx);
                           }
                       }) /
                       selections;
            },
            size.items > 500000 ? 5 : 11, true, loadBoth, size.items > 500000 ? 3 : 1);
        report::printRatio("all_nodes_" + s, allNodes);
        root = xmlservice::Node();
        ours = xmlservice::Document();
        settleHeap();
        report::printRatio("load_memory_" + s, memoryRatio(path));
        if (&size == &kSizes[0]) {
            xmlservice::Document cached = loadOurs(path);
            cached.selectNodes("//");
            report::printFigure("all_nodes_cached_1MB", report::medianSeconds([&] {
                                                            benchmark::DoNotOptimize(cached.selectNodes("//").length());
                                                        }) * 1e6,
                                "us");
        }
        std::remove(path.c_str());
    }
    report::printRatio("build_100000", compareSettled(buildOurs, buildLibxml2));

    // Index checks select "//" on an unchanged document again and again: 1,000 calls on a
    // document of 30,000 nodes, the mean time of one call.
    xmlservice::Document doc = xmlservice::Document::create();
    xmlservice::Node root = doc.createElement("r");
    doc.appendChild(root);
    for (int i = 0; i < 15000; ++i) root.appendChild(doc.createElement("e")).setText("t");
    const long length = doc.selectNodes("//").length();
    const double seconds = report::medianSeconds([&] {
        long total = 0;
        for (int i = 0; i < 1000; ++i) total += doc.selectNodes("//").length();
        benchmark::DoNotOptimize(total);
    });
    report::printFigure("all_nodes_repeated_" + std::to_string(length) + "_nodes", seconds * 1e6 / 1000, "us");
}

// Documents of many IDs: the load of 1,000,000 xml:id attributes against 100,000 of them
// (growth), and against the same document with a plain attribute in their place.
void manyIds() {
    auto elements = [](long count, const char* attribute) {
        return [count, attribute](std::ostream& out) {
            out << "<root>\n";
            for (long i = 0; i < count; ++i) out << "<e " << attribute << "=\"t" << i << "\">x</e>\n";
            out << "</root>\n";
        };
    };
    const std::string small = writeFile("ids_100000", elements(100000, "xml:id"));
    const std::string large = writeFile("ids_1000000", elements(1000000, "xml:id"));
    const std::string plain = writeFile("plain_1000000", elements(1000000, "xml:di"));
    settleHeap();
    const report::Comparison growth = report::growth([&] { loadAndReleaseOurs(small); },
                                                     [&] { loadAndReleaseOurs(large); });
    report::printFigure("load_ids_100000", growth.peerSeconds * 1000, "ms");
    report::printFigure("load_ids_1000000", growth.oursSeconds * 1000, "ms");
    report::printRatio("load_ids_growth_1000000_over_100000", growth);
    settleHeap();
    report::printRatio("load_ids_over_plain_1000000",
                       report::compare([&] { loadAndReleaseOurs(large); }, [&] { loadAndReleaseOurs(plain); }, 5));
    for (const std::string& path : {small, large, plain}) std::remove(path.c_str());
}

// The SAX reader on one element of very many attributes, whose duplicate check libxml2 makes
// over every pair: ours from 10,000 attributes to 100,000 (10 when linear), and libxml2's own
// SAX parse of the larger once, for scale.
void saxAttributes() {
    auto element = [](long count) {
        return [count](std::ostream& out) {
            out << "<root><e";
            for (long i = 0; i < count; ++i) out << " a" << i << "=\"" << i << "\"";
            out << "/></root>\n";
        };
    };
    const std::string small = writeFile("sax_10000", element(10000));
    const std::string large = writeFile("sax_100000", element(100000));
    auto read = [](const std::string& path) {
        return [&path] {
            xmlservice::SaxHandler handler;
            xmlservice::SaxReader reader;
            reader.setHandler(&handler);
            if (!reader.parseFile(path))
                std::fprintf(stderr, "bench_xmlservice: SAX read of %s failed\n", path.c_str());
        };
    };
    const report::Comparison growth = report::growth(read(small), read(large), 3);
    xmlSAXHandler empty{};
    xmlSAXVersion(&empty, 2);
    empty.startElementNs = nullptr;
    const auto start = std::chrono::steady_clock::now();
    xmlSAXUserParseFile(&empty, nullptr, large.c_str());
    const double libxml2Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    report::printFigure("sax_attributes_10000", growth.peerSeconds * 1000, "ms");
    report::printFigure("sax_attributes_100000", growth.oursSeconds * 1000, "ms");
    report::printRatio("sax_attributes_growth_100000_over_10000", growth);
    report::printFigure("libxml2_sax_attributes_100000", libxml2Seconds * 1000, "ms");
    for (const std::string& path : {small, large}) std::remove(path.c_str());
}

// --- as whole processes -------------------------------------------------------------------

constexpr long kFreshBytes = 30'000'000;

// Attribute-heavy records on one line each, with an escaped ampersand.
void records(std::ostream& out) {
    out << "<?xml version=\"1.0\"?>\n<catalogue>\n";
    long written = 40;
    for (long i = 0; written < kFreshBytes; ++i) {
        std::string line = "<item id=\"i" + std::to_string(i) + "\" kind=\"k" + std::to_string(i % 7) +
                           "\"><name>Item " + std::to_string(i) + " &amp; sons, hardware</name><price>" +
                           std::to_string((i * 37) % 1000) +
                           ".00</price><note>in stock at the north warehouse</note></item>\n";
        out << line;
        written += static_cast<long>(line.size());
    }
    out << "</catalogue>\n";
}

// Indented prose with entity references and comments.
void prose(std::ostream& out) {
    out << "<?xml version=\"1.0\"?>\n<!DOCTYPE book [\n<!ENTITY co \"Northwind Traders\">\n"
           "<!ENTITY ed \"the second edition\">\n]>\n<book>\n";
    long written = 120;
    for (long c = 0; written < kFreshBytes; ++c) {
        std::string chapter = "  <chapter n=\"" + std::to_string(c) + "\">\n    <!-- chapter " + std::to_string(c) +
                              " -->\n    <title>Chapter " + std::to_string(c) + "</title>\n";
        for (int p = 0; p < 8; ++p)
            chapter +=
                "    <para>\n      The accounts of &co; for the year were kept in &ed; of the ledger,\n"
                "      and each entry names the clerk who <em>wrote</em> it.\n    </para>\n"
                "    <!-- checked -->\n";
        chapter += "  </chapter>\n";
        out << chapter;
        written += static_cast<long>(chapter.size());
    }
    out << "</book>\n";
}

// Sections nested 200 deep, again and again.
void deep(std::ostream& out) {
    constexpr int kDepth = 200;
    out << "<?xml version=\"1.0\"?>\n<doc>";
    long written = 30;
    for (long t = 0; written < kFreshBytes; ++t) {
        std::string chain;
        for (int d = 0; d < kDepth; ++d) chain += "<s d=\"" + std::to_string(d) + "\"><t>level</t>";
        for (int d = 0; d < kDepth; ++d) chain += "</s>";
        chain += "\n";
        out << chain;
        written += static_cast<long>(chain.size());
    }
    out << "</doc>\n";
}

// A play: acts, scenes, speeches of a few lines, stage directions, one element a line.
void play(std::ostream& out) {
    const char* speakers[] = {"HAMLET", "HORATIO", "MARCELLUS", "BERNARDO", "OPHELIA", "POLONIUS"};
    const char* lines[] = {"Who's there? Nay, answer me: stand, and unfold yourself.",
                           "Long live the king! He comes most carefully upon his hour.",
                           "'Tis now struck twelve; get thee to bed, Francisco.",
                           "For this relief much thanks: 'tis bitter cold, and I am sick at heart."};
    out << "<?xml version=\"1.0\"?>\n<PLAY>\n<TITLE>The Tragedy of the Generated Play</TITLE>\n<PERSONAE>\n"
           "<TITLE>Dramatis Personae</TITLE>\n";
    for (const char* s : speakers) out << "<PERSONA>" << s << ", a person of the play.</PERSONA>\n";
    out << "</PERSONAE>\n";
    long written = 400;
    for (long a = 0; written < kFreshBytes; ++a) {
        std::string act = "<ACT><TITLE>ACT " + std::to_string(a + 1) + "</TITLE>\n";
        for (int s = 0; s < 5; ++s) {
            act += "<SCENE><TITLE>SCENE " + std::to_string(s + 1) +
                   ". A platform before the castle.</TITLE>\n"
                   "<STAGEDIR>Enter two sentinels</STAGEDIR>\n";
            for (int p = 0; p < 20; ++p) {
                act += "<SPEECH>\n<SPEAKER>" + std::string(speakers[(a + s + p) % 6]) + "</SPEAKER>\n";
                for (int l = 0; l <= p % 4; ++l) act += "<LINE>" + std::string(lines[(p + l) % 4]) + "</LINE>\n";
                act += "</SPEECH>\n";
            }
            act += "</SCENE>\n";
        }
        act += "</ACT>\n";
        out << act;
        written += static_cast<long>(act.size());
    }
    out << "</PLAY>\n";
}

// Seconds of processor time (user and system) the program takes on the file, from its start
// to its end; negative when it failed.
double runProcess(const std::string& program, const std::string& file) {
    return report::runProcess({program, file}).seconds;
}

void freshProcesses(const fs::path& folder) {
    const std::string ours = (folder / "xmlservice_fresh_load").string();
    const std::string peer = (folder / "libxml2_fresh_load").string();
    struct Shape {
        const char* name;
        void (*write)(std::ostream&);
    };
    const Shape shapes[] = {{"records", records}, {"prose", prose}, {"deep", deep}, {"play", play}};
    for (const Shape& shape : shapes) {
        const std::string path = writeFile(std::string("fresh_") + shape.name, shape.write);
        if (runProcess(ours, path) < 0 || runProcess(peer, path) < 0) {
            std::fprintf(stderr, "bench_xmlservice: %s or %s failed on %s\n", ours.c_str(), peer.c_str(), path.c_str());
            continue;
        }
        const report::Comparison c = report::compareTimed([&] { return runProcess(ours, path); },
                                                          [&] { return runProcess(peer, path); }, 11);
        report::printFigure(std::string("fresh_load_") + shape.name + "_cpu", c.oursSeconds * 1000, "ms");
        report::printRatio(std::string("fresh_load_") + shape.name, c);
        std::remove(path.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    xmlInitParser();
    const fs::path folder = fs::canonical("/proc/self/exe").parent_path();
    const std::string only = argc > 1 ? argv[1] : "";
    if (only.empty() || only == "load") inProcess();
    if (only.empty() || only == "ids") manyIds();
    if (only.empty() || only == "sax") saxAttributes();
    if (only.empty() || only == "fresh") freshProcesses(folder);
    if (!only.empty() && only != "load" && only != "ids" && only != "sax" && only != "fresh") {
        std::fprintf(stderr, "usage: bench_xmlservice [load|ids|sax|fresh]\n");
        return 2;
    }
    for (const std::string& path : writtenFiles()) std::remove(path.c_str());
    return 0;
}
