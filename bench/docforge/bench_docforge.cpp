// Conversion time of generated documents of about 100 KB and 1 MB of text (a style change
// every paragraph, a bold run every 200 characters, 10 tables and 100 bookmarks) and its
// growth, from interleaved runs of the two sizes; then the program beside pandoc (-t html),
// by processor time, on two generated .docx files, in interleaved pairs: one of
// the shape of a large real document (several MB of text, thousands of defined styles of
// which a few hundred are used, tables with merged cells, notes, page and section breaks)
// and a plain one of 5 MB of text; and one of 2,000 hyperlinks and 2,000 footnotes. Growth of
// the program's time from 200 to 2,000 hyperlinks and footnotes, from 2,000 to 20,000
// bookmarks, and from 3,000 to 30,000 defined styles.
#include <malloc.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/common/process.h"
#include "bench/common/report.h"
#include "docforge/convert.h"
#include "platform/component/runtime.h"
#include "platform/wordproc/builder.h"
#include "platform/wordproc/testkit/docx_writer.h"


namespace {

namespace fs = std::filesystem;
namespace report = domkit::bench;
using namespace wordproc;

constexpr long kParagraphLength = 400;
constexpr long kBoldEvery = 200;
constexpr int kTables = 10;
constexpr int kBookmarks = 100;
const char* const kStyles[] = {"Body Text", "Quote", "Heading 2", "List Bullet"};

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
                for (int c = 0; c < 3; ++c)
                    b.cell("cell " + std::to_string(r) + std::to_string(c), {.background = r + c});
                b.endRow();
            }
            b.endTable();
            ++tables;
        }
    }
    return b.build(app, "bench.docx");
}

// Seconds of one conversion of a document of about `characters` characters; building the
// document beforehand is not counted.
double convertOnce(long characters) {
    Application app = Application::create();
    Document doc = buildDocument(app, characters);
    auto convert = component::create<docforge::_Convert>(docforge::kConvertClassId);
    const auto start = std::chrono::steady_clock::now();
    const bool ok = convert->AssignDocument(app, "bench.docx") && convert->ConvertToXML();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ok || doc.Tables().Count() != 0) {
        std::fprintf(stderr, "bench_docforge: the conversion of %ld characters failed\n", characters);
        std::exit(1);
    }
    return seconds;
}

// ---- beside pandoc ----

// The shape of a large real document: 2,600 defined styles, 300 of them carried by text, runs
// of bold and italic, 21 tables with merged cells, 6 footnotes and 22 page or section breaks.
void writeShapedDocument(const std::string& path, long characters) {
    Application app = Application::create();
    DocumentBuilder b;
    constexpr int kDefined = 2600, kUsed = 300;
    for (int s = 0; s < kDefined; ++s) b.defineStyle({.name = "Style " + std::to_string(s) + (s % 7 ? "" : ", Alt")});
    std::string filler;
    while (filler.size() < static_cast<std::size_t>(kBoldEvery))
        filler += "lorem ipsum dolor sit amet, consectetur & adipiscing < elit > sed do eiusmod ";
    const long paragraphs = characters / kParagraphLength;
    const long tableEvery = paragraphs / 22, breakEvery = paragraphs / 23, noteEvery = paragraphs / 7;
    for (long p = 0; p < paragraphs; ++p) {
        // Styles come in groups of three paragraphs, so that paragraphs of one style merge.
        const int style = static_cast<int>((p / 3) % kUsed) * (kDefined / kUsed);
        b.paragraph("Style " + std::to_string(style) + (style % 7 ? "" : ", Alt"));
        for (long written = 0; written < kParagraphLength; written += kBoldEvery) {
            b.text("strong", {.bold = true}).text(" ");
            b.text("slanted", {.italic = p % 5 == 0}).text(" ");
            b.text(filler.substr(0, static_cast<std::size_t>(kBoldEvery - 16)));
        }
        if (noteEvery > 0 && p % noteEvery == noteEvery / 2) b.beginNote().text("A note on this.").endNote();
        if (breakEvery > 0 && p % breakEvery == breakEvery - 1) {
            if (p % 2) b.pageBreak();
            else b.sectionBreak();
        }
        if (tableEvery > 0 && p % tableEvery == tableEvery / 2) {
            b.beginTable();
            b.beginRow().cell("wide", {.background = wdGray25, .gridSpan = 2}).cell("tall").endRow();
            for (int r = 0; r < 4; ++r)
                b.beginRow().cell("a" + std::to_string(r)).cell("b").cell("", {.vMergeContinue = true}).endRow();
            b.endTable();
        }
    }
    testkit::writeDocx(b.build(app, "shaped.docx"), path);
}

void writePlainDocument(const std::string& path, long characters) {
    Application app = Application::create();
    DocumentBuilder b;
    const std::string sentence = "The quick brown fox jumps over the lazy dog, and then it rests a while. ";
    for (long written = 0; written < characters; written += kParagraphLength) {
        b.paragraph();
        std::string text;
        while (static_cast<long>(text.size()) < kParagraphLength) text += sentence;
        b.text(text.substr(0, static_cast<std::size_t>(kParagraphLength)));
    }
    testkit::writeDocx(b.build(app, "plain.docx"), path);
}

// A document of `count` paragraphs, each with a hyperlink, a footnote and a bold word.
void writeLinksAndNotesDocument(const std::string& path, int count) {
    Application app = Application::create();
    DocumentBuilder b;
    for (int i = 0; i < count; ++i) {
        b.paragraph().text("Paragraph " + std::to_string(i) + " says something and points to ");
        b.beginHyperlink("http://example.org/page" + std::to_string(i)).text("a page").endHyperlink();
        b.text(" with a ").text("bold", {.bold = true}).text(" word and a note");
        b.beginNote().text("The note of paragraph " + std::to_string(i) + ".").endNote().text(" after it.");
    }
    testkit::writeDocx(b.build(app, "links.docx"), path);
}

// A document of `count` bookmarks, one or two a paragraph, in the shapes real documents hold:
// around a phrase, empty at a place, one nested in another, and across two paragraphs.
void writeBookmarksDocument(const std::string& path, int count) {
    Application app = Application::create();
    DocumentBuilder b;
    int made = 0;
    for (int p = 0; made < count; ++p) {
        const std::string name = "mark" + std::to_string(made++);
        b.paragraph().text("Paragraph " + std::to_string(p) + " holds ");
        const int shape = made < count ? p % 4 : 0;  // the nested shape takes two
        switch (shape) {
        case 0: b.bookmarkStart(name).text("a marked phrase").bookmarkEnd(name); break;
        case 1: b.text("a place").bookmarkStart(name).bookmarkEnd(name).text(" marked"); break;
        case 2: {
            const std::string inner = "mark" + std::to_string(made++);
            b.bookmarkStart(name).text("an outer ").bookmarkStart(inner).text("inner", {.bold = true});
            b.bookmarkEnd(inner).text(" phrase").bookmarkEnd(name);
            break;
        }
        default: b.bookmarkStart(name).text("the end of a paragraph"); break;
        }
        b.text(" and some more words after it.");
        if (shape == 3) b.paragraph().text("The next one ").bookmarkEnd(name).text("goes on.");
    }
    testkit::writeDocx(b.build(app, "bookmarks.docx"), path);
}

// A document that defines `count` styles and uses a few of them.
void writeManyStylesDocument(const std::string& path, int count) {
    Application app = Application::create();
    DocumentBuilder b;
    for (int s = 0; s < count; ++s) b.defineStyle({.name = "Style " + std::to_string(s)});
    for (int p = 0; p < 200; ++p) b.paragraph("Style " + std::to_string(p * (count / 200))).text("Some text here.");
    testkit::writeDocx(b.build(app, "styles.docx"), path);
}

// Runs a program with its output to /dev/null; false when it cannot start or fails. Its peak
// resident memory goes to *peakKb and its processor time (user and system) to *seconds, when
// asked for.
bool run(const std::vector<std::string>& argv, long* peakKb = nullptr, double* seconds = nullptr) {
    const report::ProcessUsage usage = report::runProcess(argv);
    if (peakKb) *peakKb = std::max(*peakKb, usage.peakKb);
    if (seconds && usage.ok()) *seconds = usage.seconds;
    return usage.ok();
}

bool havePandoc() { return run({"pandoc", "--version"}); }

// The program's processor time on the larger document over that on the smaller one.
void growthOfProgram(const std::string& name, const fs::path& program, const std::string& small,
                     const std::string& large, const fs::path& dir) {
    const std::string out = (dir / (name + ".xml")).string();
    bool failed = false;
    const report::Comparison c = report::compareTimed(
        [&] {
            double seconds = 0;
            failed |= !run({program.string(), large, "-o", out}, nullptr, &seconds);
            return seconds;
        },
        [&] {
            double seconds = 0;
            failed |= !run({program.string(), small, "-o", out}, nullptr, &seconds);
            return seconds;
        },
        5);
    if (failed) {
        std::printf("%s: a conversion failed\n", name.c_str());
        return;
    }
    report::printRatio(name, c);
}

void besidePandoc(const std::string& name, const std::string& docx, const fs::path& dir, const fs::path& program) {
    const std::string xml = (dir / (name + ".xml")).string(), html = (dir / (name + ".html")).string();
    bool failed = false;
    long peakKb = 0;
    // Processor time rather than wall time, as for the service's fresh loads: both run in one
    // thread, and the wall time of a run of seconds swings with the other processes of a
    // shared machine.
    const report::Comparison c = report::compareTimed(
        [&] {
            double seconds = 0;
            failed |= !run({program.string(), docx, "-o", xml}, &peakKb, &seconds);
            return seconds;
        },
        [&] {
            double seconds = 0;
            failed |= !run({"pandoc", "-f", "docx", "-t", "html", docx, "-o", html}, nullptr, &seconds);
            return seconds;
        },
        5);
    if (failed) {
        std::printf("%s: a conversion failed\n", name.c_str());
        return;
    }
    report::printRatio("docforge_over_pandoc_" + name, c);
    report::printFigure("docforge_" + name, c.oursSeconds, "s");
    report::printFigure("pandoc_" + name, c.peerSeconds, "s");
    // Memory against the size of the rendering, which holds the text and its markup.
    report::printFigure("docforge_peak_memory_" + name, static_cast<double>(peakKb) / 1024.0, "MiB");
    std::error_code ec;
    const auto text = fs::file_size(xml, ec);
    if (!ec && text > 0)
        report::printFigure("docforge_memory_per_rendering_byte_" + name, static_cast<double>(peakKb) * 1024.0 / text,
                            "bytes");
}

}  // namespace

int main() {
    // The larger size plays "ours": the growth is large over small, from interleaved pairs.
    const report::Comparison growth = report::compareTimed([] { return convertOnce(1'000'000); },
                                                           [] { return convertOnce(100'000); });
    report::printFigure("convert_100k", growth.peerSeconds, "s");
    report::printFigure("convert_1m", growth.oursSeconds, "s");
    report::printRatio("convert_growth_1m_over_100k", growth);

    const fs::path program = fs::canonical("/proc/self/exe").parent_path() / "docforge";
    const fs::path dir = fs::temp_directory_path() / ("bench-docforge-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string shaped = (dir / "shaped.docx").string(), plain = (dir / "plain.docx").string();
    const std::string links200 = (dir / "links200.docx").string(), links2000 = (dir / "links2000.docx").string();
    const std::string marks2000 = (dir / "bookmarks2000.docx").string(),
                      marks20000 = (dir / "bookmarks20000.docx").string();
    const std::string stylesSmall = (dir / "styles3000.docx").string(),
                      stylesLarge = (dir / "styles30000.docx").string();
    const bool pandoc = havePandoc();
    // A spawned child's peak memory counts the parent's until it runs the program, so the
    // documents are made in a child of their own and this process is kept small.
    if (const pid_t maker = fork(); maker == 0) {
        writeLinksAndNotesDocument(links200, 200);
        writeLinksAndNotesDocument(links2000, 2000);
        writeBookmarksDocument(marks2000, 2000);
        writeBookmarksDocument(marks20000, 20000);
        writeManyStylesDocument(stylesSmall, 3000);
        writeManyStylesDocument(stylesLarge, 30000);
        if (pandoc) {
            writeShapedDocument(shaped, 4'000'000);
            writePlainDocument(plain, 5'000'000);
        }
        _exit(0);
    } else {
        int status = 0;
        waitpid(maker, &status, 0);
    }
    malloc_trim(0);
    // Each hyperlink and each note costs the same however many there are.
    growthOfProgram("links_notes_growth_2000_over_200", program, links200, links2000, dir);
    // And each bookmark, however many others the edits must keep in place.
    growthOfProgram("bookmarks_growth_20000_over_2000", program, marks2000, marks20000, dir);
    // So does each defined style (as many as the 16-bit style index reaches).
    growthOfProgram("styles_growth_30000_over_3000", program, stylesSmall, stylesLarge, dir);
    if (!pandoc) {
        std::printf("pandoc is not installed: no comparison (./dev bench docforge installs it)\n");
        std::error_code ec;
        fs::remove_all(dir, ec);
        return 0;
    }
    besidePandoc("links_notes_2000", links2000, dir, program);
    besidePandoc("shaped", shaped, dir, program);
    besidePandoc("plain_5mb", plain, dir, program);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
