// docforge over many files: the same 200 generated documents converted by the program with
// -j equal to the processors and with -j 1, run alternately as child processes.
//
// The goal is a speed-up of at least 0.7 x processors, so the ratio line is
//   (seconds with -j cores / seconds with -j 1) x 0.7 x cores
// and below 1 means the goal is met.

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "bench/common/report.h"
#include "platform/wordproc/builder.h"
#include "platform/wordproc/testkit/docx_writer.h"

namespace fs = std::filesystem;
using namespace wordproc;

namespace {

constexpr int kDocuments = 200;
constexpr int kParagraphs = 150;
const char* const kStyles[] = {"Body Text", "Quote", "Heading 2", "List Bullet"};

// A document of about 30,000 characters (some ten pages): styled paragraphs with bold, italic and underlined
// runs and escapes, bookmarks, and two small shaded tables; n varies the text.
void writeDocument(const fs::path& path, int n) {
    Application app = Application::create();
    DocumentBuilder b;
    for (const char* style : kStyles) b.defineStyle({.name = style});
    for (int p = 0; p < kParagraphs; ++p) {
        b.paragraph(kStyles[(p + n) % 4]);
        const std::string mark = "mark" + std::to_string(p);
        if (p % 10 == 0) b.bookmarkStart(mark);
        b.text("Paragraph " + std::to_string(p) + " of document " + std::to_string(n) + ": ");
        b.text("bold words", {.bold = true});
        b.text(" then plain text with < and > and & in it, ");
        b.text("italic", {.italic = true});
        b.text(" and ");
        b.text("underlined", {.underline = 1});
        b.text(" words, and some more ordinary text to fill the line out to a paragraph's length.");
        if (p % 10 == 0) b.bookmarkEnd(mark);
        if (p % 30 == 15) {
            b.beginTable();
            for (int r = 0; r < 3; ++r) {
                b.beginRow();
                for (int c = 0; c < 3; ++c)
                    b.cell("cell " + std::to_string(r) + std::to_string(c), {.background = r + c});
                b.endRow();
            }
            b.endTable();
        }
    }
    testkit::writeDocx(b.build(app, "bench.docx"), path.string());
}

fs::path programDir() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : self.parent_path();
}

// Wall-clock seconds of one run of docforge over the list into a fresh folder.
double convertAll(const fs::path& docforge, const fs::path& work, unsigned jobs) {
    const fs::path out = work / ("out-" + std::to_string(jobs));
    fs::remove_all(out);
    const std::string command = "'" + docforge.string() + "' --from-list '" + (work / "list").string() + "' -d '" +
                                out.string() + "' -j " + std::to_string(jobs) + " 2>/dev/null";
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (status != 0) {
        std::fprintf(stderr, "bench_docforge_batch: docforge failed (%d): %s\n", status, command.c_str());
        std::exit(1);
    }
    return seconds;
}

unsigned processors() {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

int main() {
    const fs::path docforge = programDir() / "docforge";
    if (!fs::exists(docforge)) {
        std::fprintf(stderr, "bench_docforge_batch: no docforge beside the benchmark at %s\n", docforge.c_str());
        return 1;
    }
    const fs::path work = fs::temp_directory_path() / ("docforge-batch-bench-" + std::to_string(getpid()));
    fs::create_directories(work / "in");
    {
        std::FILE* list = std::fopen((work / "list").c_str(), "w");
        for (int n = 0; n < kDocuments; ++n) {
            const fs::path path = work / "in" / ("doc" + std::to_string(n) + ".docx");
            writeDocument(path, n);
            std::fprintf(list, "%s\n", path.c_str());
        }
        std::fclose(list);
    }

    // Other work on the machine takes processors from -j cores, not from -j 1: say how much.
    double load[1] = {0};
    getloadavg(load, 1);
    const unsigned cores = processors();
    const domkit::bench::Comparison c = domkit::bench::compareTimed([&] { return convertAll(docforge, work, cores); },
                                                                    [&] { return convertAll(docforge, work, 1); }, 7);
    fs::remove_all(work);

    // Against the goal: -j cores should take at most 1 / (0.7 x cores) of -j 1.
    const double goal = 0.7 * cores;
    domkit::bench::Comparison scaled = c;
    scaled.ratio *= goal;
    scaled.lowest *= goal;
    scaled.highest *= goal;
    domkit::bench::printFigure("batch_cores", cores, "processors");
    domkit::bench::printFigure("batch_load_average_before", load[0], "runnable");
    domkit::bench::printFigure("batch_j1_200_documents", c.peerSeconds, "s");
    domkit::bench::printFigure("batch_jcores_200_documents", c.oursSeconds, "s");
    domkit::bench::printFigure("batch_speedup", c.ratio > 0 ? 1 / c.ratio : 0, "times");
    domkit::bench::printRatio("batch_jcores_over_goal", scaled);
    return 0;
}
