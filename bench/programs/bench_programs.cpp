// The programs timed as a user runs them: whole processes of the installed release build,
// from start to exit, beside small C programs on libxml2 (built with this benchmark) and
// xmllint doing the same parse. Processor time (user and system) of each process, less the
// same program's time on a one-element document (its start-up), from interleaved pairs;
// peak memory from the kernel's account of each process (its largest resident set).
//
// Lines: "ratio PROGRAM_SHAPE_over_PEER" for the same work; "figure" lines for the tree
// viewers (whose window fill has no C peer) beside the parse alone, and for validation.
// DOMKIT_BENCH_PROGRAMS_MB sets the documents' size (default 30).
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/process.h"
#include "bench/common/report.h"

namespace fs = std::filesystem;
namespace report = domkit::bench;

namespace {

long documentBytes() {
    const char* mb = std::getenv("DOMKIT_BENCH_PROGRAMS_MB");
    const long value = mb ? std::atol(mb) : 30;
    return (value > 0 ? value : 30) * 1024 * 1024;
}

using report::ProcessUsage;

// A process's peak resident set counts the memory of the process it was started from (the
// kernel carries the high-water mark across exec), and this benchmark holds large documents:
// the programs are therefore started by a small launcher forked before any of them.
struct Launcher {
    int requests = -1, replies = -1;

    void start() {
        int down[2], up[2];
        if (pipe(down) != 0 || pipe(up) != 0) std::exit(1);
        if (fork() == 0) {
            close(down[1]);
            close(up[0]);
            for (;;) {
                std::uint32_t count = 0;
                if (!readAll(down[0], &count, sizeof count)) _exit(0);
                std::vector<std::string> args(count);
                for (std::string& a : args) {
                    std::uint32_t length = 0;
                    if (!readAll(down[0], &length, sizeof length)) _exit(0);
                    a.resize(length);
                    if (length && !readAll(down[0], a.data(), length)) _exit(0);
                }
                const ProcessUsage u = report::runProcess(args);
                if (write(up[1], &u, sizeof u) != static_cast<ssize_t>(sizeof u)) _exit(0);
            }
        }
        close(down[0]);
        close(up[1]);
        requests = down[1];
        replies = up[0];
    }

    ProcessUsage run(const std::vector<std::string>& args) const {
        const std::uint32_t count = static_cast<std::uint32_t>(args.size());
        writeAll(&count, sizeof count);
        for (const std::string& a : args) {
            const std::uint32_t length = static_cast<std::uint32_t>(a.size());
            writeAll(&length, sizeof length);
            writeAll(a.data(), length);
        }
        ProcessUsage u;
        if (!readAll(replies, &u, sizeof u)) std::exit(1);
        return u;
    }

    static bool readAll(int fd, void* data, std::size_t size) {
        char* p = static_cast<char*>(data);
        while (size > 0) {
            const ssize_t n = read(fd, p, size);
            if (n <= 0) return false;
            p += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }
    void writeAll(const void* data, std::size_t size) const {
        const char* p = static_cast<const char*>(data);
        while (size > 0) {
            const ssize_t n = write(requests, p, size);
            if (n <= 0) std::exit(1);
            p += n;
            size -= static_cast<std::size_t>(n);
        }
    }
};

Launcher launcher;

ProcessUsage launched(const std::vector<std::string>& args) { return launcher.run(args); }

// A command line with FILE standing for the document.
struct Command {
    std::string name;
    std::vector<std::string> args;

    std::vector<std::string> on(const std::string& file) const {
        std::vector<std::string> out = args;
        for (std::string& a : out)
            if (a == "FILE") a = file;
        return out;
    }
};

// A contender's processor time on a document less its start-up; its peak memory.
class Contender {
public:
    Contender(Command command, const std::string& tiny) : command_(std::move(command)) {
        std::vector<double> runs;
        for (int i = 0; i < 5; ++i) runs.push_back(launched(command_.on(tiny)).seconds);
        startup_ = std::max(0.0, report::median(runs));
    }
    double operator()(const std::string& file) {
        const ProcessUsage u = launched(command_.on(file));
        if (u.seconds < 0) {
            failed_ = true;
            return 1e-9;
        }
        peaks_.push_back(static_cast<double>(u.peakKb));
        return std::max(1e-6, u.seconds - startup_);
    }
    bool works(const std::string& file) { return launched(command_.on(file)).seconds >= 0; }
    double peakKb() const { return report::median(peaks_); }
    void forgetPeaks() { peaks_.clear(); }  // before the runs on another document
    bool failed() const { return failed_; }
    const std::string& name() const { return command_.name; }

private:
    Command command_;
    double startup_ = 0;
    std::vector<double> peaks_;
    bool failed_ = false;
};

// Writes `bytes` of one generated shape.
void writeCatalogue(std::ostream& out, long bytes, bool withDtd) {
    out << "<?xml version=\"1.0\"?>\n";
    if (withDtd)
        out << "<!DOCTYPE catalogue [\n<!ELEMENT catalogue (book*)>\n<!ELEMENT book (title, author+, price, note?)>\n"
               "<!ATTLIST book id ID #REQUIRED kind (paper|cloth|ebook) \"paper\" shelf CDATA #IMPLIED>\n"
               "<!ELEMENT title (#PCDATA)>\n<!ELEMENT author (#PCDATA)>\n<!ELEMENT price (#PCDATA)>\n"
               "<!ATTLIST price currency NMTOKEN \"EUR\">\n<!ELEMENT note (#PCDATA)>\n]>\n";
    out << "<catalogue>\n";
    static const char* kinds[] = {"paper", "cloth", "ebook"};
    long written = 0;
    for (long i = 0; written < bytes; ++i) {
        std::string b = "<book id=\"b" + std::to_string(i) + "\" kind=\"" + kinds[i % 3] + "\" shelf=\"s" +
                        std::to_string(i % 97) + "\"><title>The Book of Item " + std::to_string(i) +
                        "</title><author>A. Writer</author><author>B. Editor</author><price>" +
                        std::to_string((i * 37) % 1000) + ".50</price><note>kept in the north room</note></book>\n";
        out << b;
        written += static_cast<long>(b.size());
    }
    out << "</catalogue>\n";
}

void writeProse(std::ostream& out, long bytes) {
    out << "<?xml version=\"1.0\"?>\n<book>\n";
    long written = 0;
    for (long c = 0; written < bytes; ++c) {
        std::string chapter = "<chapter n=\"" + std::to_string(c) + "\"><title>Chapter " + std::to_string(c) +
                              "</title>\n";
        for (int p = 0; p < 8; ++p)
            chapter +=
                "<para>The accounts of the traders for the year were kept in the <em>second</em> edition "
                "of the ledger, and each entry names the clerk who <b>wrote</b> it, the day and the sum.</para>\n";
        chapter += "</chapter>\n";
        out << chapter;
        written += static_cast<long>(chapter.size());
    }
    out << "</book>\n";
}

void writeDeep(std::ostream& out, long bytes) {
    constexpr int kDepth = 2000;
    out << "<?xml version=\"1.0\"?>\n<doc>";
    long written = 0;
    while (written < bytes) {
        std::string chain;
        for (int d = 0; d < kDepth; ++d) chain += "<s d=\"" + std::to_string(d) + "\"><t>level</t>";
        for (int d = 0; d < kDepth; ++d) chain += "</s>";
        chain += "\n";
        out << chain;
        written += static_cast<long>(chain.size());
    }
    out << "</doc>\n";
}

// The root elements of the W3C suite's documents, again and again, under one root: real
// markup of many makers. False when the suite is absent.
bool writeSuite(const std::string& path, long bytes) {
    const fs::path suite = fs::path(DOMKIT_SOURCE_DIR) / ".." / "shared" / "xmlconf";
    if (!fs::is_directory(suite)) return false;
    // Each document's root element as text, kept when it stands alone (no entity of its
    // DTD left unexpanded, no name its parser refuses without that DTD).
    std::vector<std::string> parts;
    for (const auto& entry : fs::recursive_directory_iterator(suite)) {
        if (entry.path().extension() != ".xml" || !entry.is_regular_file()) continue;
        xmlDocPtr doc = xmlReadFile(entry.path().c_str(), nullptr,
                                    XML_PARSE_NOENT | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        if (doc && xmlDocGetRootElement(doc)) {
            xmlBufferPtr buffer = xmlBufferCreate();
            if (xmlNodeDump(buffer, doc, xmlDocGetRootElement(doc), 0, 0) > 0) {
                std::string text(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                                 static_cast<std::size_t>(xmlBufferLength(buffer)));
                // Kept when the parser has nothing at all to say of it, warnings included.
                int complaints = 0;
                xmlSetStructuredErrorFunc(&complaints, [](void* count, xmlErrorPtr) { ++*static_cast<int*>(count); });
                xmlDocPtr alone = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
                                                XML_PARSE_NONET);
                xmlSetStructuredErrorFunc(nullptr, nullptr);
                if (alone && complaints == 0 && text.find("xmlns") == std::string::npos)
                    parts.push_back(std::move(text));
                xmlFreeDoc(alone);
            }
            xmlBufferFree(buffer);
        }
        xmlFreeDoc(doc);
    }
    if (parts.empty()) return false;
    std::ofstream out(path, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<suite>\n";
    long written = 0;
    for (std::size_t i = 0; written < bytes; i = (i + 1) % parts.size()) {
        out << parts[i] << "\n";
        written += static_cast<long>(parts[i].size()) + 1;
    }
    out << "</suite>\n";
    return static_cast<bool>(out);
}

// Installs the release build into a fresh prefix: the programs are measured as installed.
fs::path install(const fs::path& work) {
    const fs::path prefix = work / "prefix";
    const std::string command = std::string("\"") + DOMKIT_CMAKE_COMMAND + "\" --install \"" + DOMKIT_BINARY_DIR +
                                "\" --prefix \"" + prefix.string() + "\" >/dev/null";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "bench_programs: cannot install the build into %s\n", prefix.c_str());
        std::exit(1);
    }
    return prefix;
}

// Ours against the peer on a file: the ratio of processor times and of peak memory.
void compare(const std::string& line, Contender& ours, Contender& peer, const std::string& file) {
    if (!ours.works(file) || !peer.works(file)) {
        std::fprintf(stderr, "bench_programs: %s or %s fails on %s\n", ours.name().c_str(), peer.name().c_str(),
                     file.c_str());
        return;
    }
    ours.forgetPeaks();
    peer.forgetPeaks();
    const report::Comparison c = report::compareTimed([&] { return ours(file); }, [&] { return peer(file); }, 7, false);
    report::printFigure(line + "_cpu", c.oursSeconds * 1000, "ms");
    report::printFigure(line + "_peer_cpu", c.peerSeconds * 1000, "ms");
    report::printRatio(line, c);
    report::printRatio(line + "_peak_memory", ours.peakKb() / std::max(1.0, peer.peakKb()));
}

// The other DOM parsers users pick, built or found by this benchmark when their packages are
// installed (./dev bench installs them): a whole process that parses the file and prints the
// root's name. Empty when that parser is not at hand.
std::vector<std::string> peerCommand(const std::string& name, const fs::path& work) {
    const std::string source = (work / (name + ".cpp")).string(), binary = (work / name).string();
    if (name == "pugixml") {
        if (!fs::exists("/usr/include/pugixml.hpp")) return {};
        std::ofstream(source) << "#include <pugixml.hpp>\n#include <cstdio>\n"
                                 "int main(int, char** argv) {\n    pugi::xml_document doc;\n"
                                 "    if (!doc.load_file(argv[1])) return 1;\n"
                                 "    std::printf(\"%s\\n\", doc.document_element().name());\n    return 0;\n}\n";
        if (std::system(("g++ -O2 -o " + binary + " " + source + " -lpugixml 2>/dev/null").c_str()) != 0) return {};
        return {binary, "FILE"};
    }
    if (name == "xerces") {
        if (!fs::exists("/usr/include/xercesc/parsers/XercesDOMParser.hpp")) return {};
        std::ofstream(source)
            << "#include <xercesc/dom/DOM.hpp>\n#include <xercesc/parsers/XercesDOMParser.hpp>\n"
               "#include <xercesc/util/PlatformUtils.hpp>\n#include <cstdio>\nusing namespace xercesc;\n"
               "int main(int, char** argv) {\n    XMLPlatformUtils::Initialize();\n    int status = 1;\n"
               "    {\n        XercesDOMParser parser;\n        parser.setDoNamespaces(true);\n"
               "        parser.parse(argv[1]);\n"
               "        if (parser.getErrorCount() == 0 && parser.getDocument()->getDocumentElement()) {\n"
               "            char* name = XMLString::transcode(parser.getDocument()->getDocumentElement()->getTagName());\n"
               "            std::printf(\"%s\\n\", name);\n            XMLString::release(&name);\n"
               "            status = 0;\n        }\n    }\n    XMLPlatformUtils::Terminate();\n"
               "    return status;\n}\n";
        if (std::system(("g++ -O2 -o " + binary + " " + source + " -lxerces-c 2>/dev/null").c_str()) != 0) return {};
        return {binary, "FILE"};
    }
    if (name == "lxml") {
        const std::string script = (work / "lxml_root.py").string();
        std::ofstream(script) << "import sys\nfrom lxml import etree\n"
                                 "tree = etree.parse(sys.argv[1], etree.XMLParser(huge_tree=True))\n"
                                 "print(tree.getroot().tag)\n";
        // Debian's interpreter first (python3-lxml is its package), else the first on the path.
        if (std::system("/usr/bin/python3 -c 'import lxml.etree' 2>/dev/null") == 0)
            return {"/usr/bin/python3", script, "FILE"};
        if (std::system("python3 -c 'import lxml.etree' 2>/dev/null") == 0)
            return {"/usr/bin/env", "python3", script, "FILE"};
        return {};
    }
    return {};
}

}  // namespace

void quiet(void*, const char*, ...) {}

int main() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    unsetenv("DOMKIT_COMPONENTS");
    launcher.start();
    xmlSetGenericErrorFunc(nullptr, quiet);
    const fs::path work = fs::temp_directory_path() / ("bench_programs." + std::to_string(getpid()));
    fs::create_directories(work);
    const fs::path prefix = install(work);
    const std::string bin = (prefix / "bin").string();
    const std::string peerProgram = (fs::path(DOMKIT_BINARY_DIR) / "bin" / "libxml2_program").string();

    const std::string tiny = (work / "tiny.xml").string();
    std::ofstream(tiny) << "<a/>\n";
    const std::string script = (work / "load.vbs").string();
    std::ofstream(script) << "Function Root(path, validate)\n"
                             "    Dim d\n    Set d = CreateObject(\"xmlservice.DOMDocument\")\n"
                             "    d.async = False\n    d.validateOnParse = (validate = \"yes\")\n"
                             "    If Not d.load(path) Then Err.Raise 5, \"load\", d.parseError.reason\n"
                             "    Root = d.documentElement.nodeName\nEnd Function\n";

    const long bytes = documentBytes();
    struct Shape {
        std::string name;
        std::string file;
    };
    std::vector<Shape> shapes = {{"catalogue", (work / "catalogue.xml").string()},
                                 {"prose", (work / "prose.xml").string()},
                                 {"deep", (work / "deep.xml").string()},
                                 {"suite", (work / "suite.xml").string()}};
    {
        std::ofstream out(shapes[0].file);
        writeCatalogue(out, bytes, false);
    }
    {
        std::ofstream out(shapes[1].file);
        writeProse(out, bytes);
    }
    {
        std::ofstream out(shapes[2].file);
        writeDeep(out, bytes);
    }
    if (!writeSuite(shapes[3].file, bytes)) {
        std::fprintf(stderr, "bench_programs: no W3C suite beside the project; the suite shape is left out\n");
        shapes.pop_back();
    }

    Contender vbsrun({"vbsrun", {bin + "/vbsrun", script, "Root", "FILE", "no"}}, tiny);
    Contender domprobe({"domprobe", {bin + "/domprobe", "FILE", "--root"}}, tiny);
    Contender arcweave({"arcweave", {bin + "/arcweave", "FILE"}}, tiny);
    Contender branchpad({"branchpad", {bin + "/branchpad", "FILE", "--screenshot", (work / "b.png").string()}}, tiny);
    Contender rowgrove({"rowgrove", {bin + "/rowgrove", "FILE", "--screenshot", (work / "r.png").string()}}, tiny);
    Contender libxml2Root({"libxml2", {peerProgram, "service", "root", "FILE"}}, tiny);
    Contender libxml2Dump({"libxml2 dump", {peerProgram, "service", "dump", "FILE"}}, tiny);
    Contender xmllint({"xmllint", {"/usr/bin/xmllint", "--noout", "--huge", "FILE"}}, tiny);

    // The other DOMs, beside the same parse of libxml2: how far each line stands from them.
    std::vector<std::unique_ptr<Contender>> others;
    for (const char* name : {"pugixml", "xerces", "lxml"}) {
        std::vector<std::string> command = peerCommand(name, work);
        if (command.empty()) {
            std::fprintf(stderr, "bench_programs: %s is not installed; left out\n", name);
            continue;
        }
        others.push_back(std::make_unique<Contender>(Command{name, command}, tiny));
    }

    for (const Shape& shape : shapes) {
        for (auto& other : others) {
            if (!other->works(shape.file)) {
                std::fprintf(stderr, "bench_programs: %s fails on %s\n", other->name().c_str(), shape.file.c_str());
                continue;
            }
            const report::Comparison c = report::compareTimed([&] { return libxml2Root(shape.file); },
                                                              [&] { return (*other)(shape.file); }, 5, false);
            report::printFigure(other->name() + "_" + shape.name + "_cpu", c.peerSeconds * 1000, "ms");
            report::printFigure("libxml2_" + shape.name + "_over_" + other->name(), c.ratio, "times");
        }
        compare("vbsrun_load_" + shape.name + "_over_libxml2", vbsrun, libxml2Root, shape.file);
        compare("domprobe_root_" + shape.name + "_over_xmllint", domprobe, xmllint, shape.file);
        compare("arcweave_" + shape.name + "_over_libxml2", arcweave, libxml2Dump, shape.file);
        for (Contender* viewer : {&branchpad, &rowgrove}) {
            if (!viewer->works(shape.file)) {
                std::fprintf(stderr, "bench_programs: %s fails on %s\n", viewer->name().c_str(), shape.file.c_str());
                continue;
            }
            const report::Comparison c = report::compareTimed([&] { return (*viewer)(shape.file); },
                                                              [&] { return libxml2Root(shape.file); }, 5, false);
            report::printFigure(viewer->name() + "_" + shape.name + "_cpu", c.oursSeconds * 1000, "ms");
            report::printFigure(viewer->name() + "_" + shape.name + "_over_libxml2_parse", c.ratio, "times");
        }
    }

    // Validation: a catalogue with a DTD of element and attribute declarations.
    const std::string valid = (work / "valid.xml").string();
    {
        std::ofstream out(valid);
        writeCatalogue(out, bytes, true);
    }
    Contender vbsrunValid({"vbsrun validating", {bin + "/vbsrun", script, "Root", "FILE", "yes"}}, tiny);
    Contender libxml2Valid({"libxml2 validating", {peerProgram, "validate", "root", "FILE"}}, tiny);
    Contender xmllintValid({"xmllint --valid", {"/usr/bin/xmllint", "--valid", "--noout", "FILE"}}, tiny);
    compare("vbsrun_validating_load_over_xmllint_valid", vbsrunValid, xmllintValid, valid);
    compare("vbsrun_validating_load_over_libxml2", vbsrunValid, libxml2Valid, valid);
    // What the service's checks add to libxml2's validation, over that validation's own cost:
    // each from the medians of interleaved runs of the validating and the plain load.
    std::vector<double> oursValid, oursPlain, peerValid, peerPlain;
    for (int i = 0; i < 9; ++i) {
        oursValid.push_back(vbsrunValid(valid));
        oursPlain.push_back(vbsrun(valid));
        peerValid.push_back(libxml2Valid(valid));
        peerPlain.push_back(libxml2Root(valid));
    }
    const double own = report::median(peerValid) - report::median(peerPlain);
    const double added = (report::median(oursValid) - report::median(oursPlain)) - own;
    report::printFigure("validation_libxml2_own_cpu", own * 1000, "ms");
    report::printFigure("validation_service_added_cpu", added * 1000, "ms");
    if (own > 0.005) report::printRatio("validation_service_added_over_libxml2_validation", added / own);

    std::error_code ignored;
    if (!std::getenv("DOMKIT_BENCH_KEEP")) fs::remove_all(work, ignored);
    return 0;
}
