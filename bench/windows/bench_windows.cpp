// The window programs on large documents, beside their own command lines: domprobe's window
// (its screenshot mode, offscreen) against the command line doing the same commands on the
// same 50 MB catalogue, as whole processes, for the load and for List nodes; the window's
// peak memory against the document plus twice the text it shows; the time of one scroll step
// or key press on the listing's pane; and the command line's `--root` against
// `xmllint --noout` on a 30 MB catalogue.
//
//   bench_windows [BOOKS]   BOOKS books in the large catalogue (385,000)
//
// Lines:
//   ratio windows_load_over_command_line            goal at most 1.5
//   ratio windows_list_nodes_over_command_line      goal at most 2
//   ratio windows_peak_over_dom_plus_twice_text     goal at most 1
//   figure windows_scroll_step_worst_ms ...         goal under 20 ms
//   ratio domprobe_root_over_xmllint[_prose|_deep]  goal at most 1.10, and its peak memory
//                                                   (..._peak) at most 1.0

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QKeyEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <tuple>
#include <vector>

#include "bench/common/process.h"
#include "bench/common/report.h"
#include "branchpad/form1.h"
#include "domprobe/frm_main.h"
#include "rowgrove/form1.h"
#include "platform/ui/prompter.h"

namespace {

namespace fs = std::filesystem;
namespace report = domkit::bench;

const fs::path& workDir() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("bench_windows." + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// A catalogue of books, one record a line, as a shop's export gives it.
std::string writeCatalogue(const std::string& name, long books) {
    const fs::path path = workDir() / name;
    std::ofstream out(path, std::ios::binary);
    static const char* genres[] = {"Computer", "Fantasy", "Romance", "Horror", "Science Fiction"};
    out << "<?xml version=\"1.0\"?>\n<catalog>\n";
    char line[256];
    for (long i = 0; i < books; ++i) {
        const int n = std::snprintf(line, sizeof line,
                                    "<book id=\"bk%ld\"><author>Author %ld</author><title>Title %ld</title>"
                                    "<genre>%s</genre><price>%ld.95</price></book>\n",
                                    i, i % 9973, i, genres[i % 5], 5 + i % 40);
        out.write(line, n);
    }
    out << "</catalog>\n";
    return path.string();
}

// Prose of about `megabytes` MB: sections of paragraphs with inline markup.
std::string writeProse(const std::string& name, long megabytes) {
    const fs::path path = workDir() / name;
    std::ofstream out(path, std::ios::binary);
    out << "<article>\n";
    const std::string paragraph =
        "<p>The <em>quick</em> brown fox jumps over the <b>lazy</b> dog, and then it runs along the "
        "<a href=\"#river\">river</a> until the evening, when the light falls &amp; the birds sing.</p>\n";
    const long count = megabytes * 1000000 / static_cast<long>(paragraph.size());
    for (long i = 0; i < count; ++i) {
        if (i % 20 == 0) out << (i ? "</section>\n" : "") << "<section><h2>Part " << i / 20 << "</h2>\n";
        out << paragraph;
    }
    out << "</section>\n</article>\n";
    return path.string();
}

// About `megabytes` MB of chains 2,000 elements deep, each level with a little text.
std::string writeDeep(const std::string& name, long megabytes) {
    const fs::path path = workDir() / name;
    std::ofstream out(path, std::ios::binary);
    std::string chain;
    for (int i = 0; i < 2000; ++i) chain += "<d>x";
    for (int i = 0; i < 2000; ++i) chain += "</d>";
    out << "<deep>";
    for (long size = 0; size < megabytes * 1000000; size += static_cast<long>(chain.size())) out << chain;
    out << "</deep>";
    return path.string();
}

std::string binDir() { return fs::canonical("/proc/self/exe").parent_path().string(); }

// Times two processes in interleaved pairs; a run that fails ends the benchmark.
report::Comparison compareProcesses(const std::vector<std::string>& ours, const std::vector<std::string>& peer,
                                    int pairs = 5) {
    // Wall time, as a user of the window waits it: the window's own threads would add to its
    // processor time what they do beside the main one.
    auto timed = [](const std::vector<std::string>& argv) {
        return [argv] {
            const report::ProcessUsage run = report::runProcess(argv);
            if (!run.ok()) {
                std::fprintf(stderr, "bench_windows: %s failed\n", argv[0].c_str());
                std::exit(1);
            }
            return run.wallSeconds;
        };
    };
    return report::compareTimed(timed(ours), timed(peer), pairs);
}

// Scroll steps on the listing's pane in the window, each drawn before the next.
void scrollSteps(const std::string& catalogue) {
    int argc = 1;
    char name[] = "bench_windows";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    ui::ScriptedPrompter prompter;
    domprobe::FrmMain window(prompter);
    window.show();
    window.openAtStart(catalogue);
    window.mnuListNodes->trigger();
    QApplication::processEvents();
    domprobe::TextPane* pane = window.txtMessages;
    pane->setFocus();
    report::printFigure("windows_listing_rows", static_cast<double>(pane->rowCount()), "rows");

    struct Step {
        const char* name;
        std::function<void()> send;
    };
    auto key = [pane](int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        return [pane, k, modifiers] {
            QKeyEvent press(QEvent::KeyPress, k, modifiers);
            QApplication::sendEvent(pane, &press);
        };
    };
    auto wheel = [pane](int delta) {
        return [pane, delta] {
            const QPointF at(pane->viewport()->width() / 2.0, pane->viewport()->height() / 2.0);
            QWheelEvent event(at, pane->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(pane->viewport(), &event);
        };
    };
    const Step steps[] = {
        {"down", key(Qt::Key_Down)},      {"page_down", key(Qt::Key_PageDown)},
        {"wheel", wheel(-120)},           {"ctrl_end", key(Qt::Key_End, Qt::ControlModifier)},
        {"page_up", key(Qt::Key_PageUp)}, {"ctrl_home", key(Qt::Key_Home, Qt::ControlModifier)},
    };
    double worst = 0;
    for (const Step& step : steps) {
        std::vector<double> times;
        for (int i = 0; i < 15; ++i) {
            // From the middle of the text, where the rows are furthest from the top.
            if (std::string(step.name).rfind("ctrl_", 0) != 0 && i == 0)
                pane->verticalScrollBar()->setValue(pane->verticalScrollBar()->maximum() / 2);
            QElapsedTimer timer;
            timer.start();
            step.send();
            pane->viewport()->repaint();
            times.push_back(timer.nsecsElapsed() / 1e6);
        }
        const double slowest = *std::max_element(times.begin(), times.end());
        worst = std::max(worst, slowest);
        report::printFigure(std::string("windows_scroll_") + step.name + "_ms", report::median(times), "ms");
    }
    const bool atEnd = pane->verticalScrollBar()->value() == 0;
    report::printFigure("windows_scroll_step_worst_ms", worst, "ms");
    if (!atEnd) std::fprintf(stderr, "bench_windows: Ctrl+Home did not reach the top\n");
    window.explorer().askToSave = nullptr;
}

// The memory a viewer holds after a large tree is replaced by a small one: in a child of its
// own, Load and Display the large file, then the small one; its resident megabytes then.
template <typename Show>
double residentAfterReplacing(const std::string& large, const std::string& small, Show&& show) {
    int fds[2];
    if (::pipe(fds) != 0) return 0;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        nodeview::tuneHeapForLargeTrees();
        int argc = 1;
        char name[] = "bench_windows";
        char* argv[] = {name, nullptr};
        QApplication app(argc, argv);
        ui::ConsolePrompter prompter;
        show(large);
        show(small);
        std::ifstream status("/proc/self/status");
        long kb = 0;
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmRSS:", 0) == 0) kb = std::atol(line.c_str() + 6);
        const std::string text = std::to_string(kb);
        [[maybe_unused]] auto written = ::write(fds[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    char buffer[64] = {};
    [[maybe_unused]] auto got = ::read(fds[0], buffer, sizeof buffer - 1);
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    return std::atol(buffer) / 1024.0;
}

void viewerMemory() {
    // A million nodes: 333,333 records of an element holding an element with a text.
    const fs::path largePath = workDir() / "million.xml";
    {
        std::ofstream out(largePath, std::ios::binary);
        out << "<rows>";
        for (long i = 0; i < 333333; ++i) out << "<row><v>" << i << "</v></row>";
        out << "</rows>";
    }
    const std::string large = largePath.string();
    const std::string small = writeCatalogue("small.xml", 10);
    const double branchpad = residentAfterReplacing(large, small, [](const std::string& path) {
        static ui::ConsolePrompter prompter(std::cerr);
        static branchpad::Form1* window = [] {
            auto* w = new branchpad::Form1(prompter);
            w->show();
            return w;
        }();
        window->txtFile->setText(QString::fromStdString(path));
        window->btnLoad->click();
        window->btnDisplay->click();
        QApplication::processEvents();
    });
    const double rowgrove = residentAfterReplacing(large, small, [](const std::string& path) {
        static ui::ConsolePrompter prompter(std::cerr);
        static rowgrove::Form1* window = [] {
            auto* w = new rowgrove::Form1(prompter);
            w->show();
            return w;
        }();
        window->Text1->setText(QString::fromStdString(path));
        window->loadAndDisplay();
        QApplication::processEvents();
    });
    report::printFigure("branchpad_resident_after_replacing", branchpad, "MB");
    report::printFigure("rowgrove_resident_after_replacing", rowgrove, "MB");
    report::printRatio("branchpad_resident_after_replacing_over_rowgrove", branchpad / rowgrove);
}

}  // namespace

int main(int argc, char** argv) {
    long books = 385000;
    if (argc > 1) books = std::atol(argv[1]);
    const std::string bin = binDir();
    const std::string domprobe = bin + "/domprobe";
    const std::string catalogue = writeCatalogue("catalogue.xml", books);
    const std::string png = (workDir() / "window.png").string();
    report::printFigure("windows_catalogue_size", static_cast<double>(fs::file_size(catalogue)) / 1e6, "MB");
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

    if (argc > 2 && std::string(argv[2]) == "viewers") {
        viewerMemory();
        fs::remove_all(workDir());
        return 0;
    }
    // The processes first: a child starts with the high-water mark of memory its parent had.
    using report::Output;
    using report::runProcess;
    const report::ProcessUsage root = runProcess({domprobe, catalogue, "--root"});
    const report::ProcessUsage xml = runProcess({domprobe, catalogue, "--xml"}, Output::Count);
    const report::ProcessUsage listing = runProcess({domprobe, catalogue, "--list-nodes"}, Output::Count);
    const report::ProcessUsage windowListing = runProcess({domprobe, catalogue, "--list-nodes", "--screenshot", png});
    if (!root.ok() || !xml.ok() || !listing.ok() || !windowListing.ok()) {
        std::fprintf(stderr, "bench_windows: domprobe failed on the catalogue\n");
        return 1;
    }
    report::printFigure("windows_command_line_root_peak", root.peakKb / 1024.0, "MB");
    report::printFigure("windows_list_nodes_peak", windowListing.peakKb / 1024.0, "MB");
    report::printFigure("windows_command_line_list_nodes_peak", listing.peakKb / 1024.0, "MB");
    report::printFigure("windows_listing_size", listing.outputBytes / 1e6, "MB");
    // The text the window shows: the document's markup and the listing.
    const double shownKb = static_cast<double>(xml.outputBytes + listing.outputBytes) / 1024.0;

    report::printRatio(
        "windows_load_over_command_line",
        compareProcesses({domprobe, catalogue, "--root", "--screenshot", png}, {domprobe, catalogue, "--root"}));
    report::printRatio("windows_list_nodes_over_command_line",
                       compareProcesses({domprobe, catalogue, "--list-nodes", "--screenshot", png},
                                        {domprobe, catalogue, "--list-nodes"}, 3));
    report::printRatio("windows_peak_over_dom_plus_twice_text", windowListing.peakKb / (root.peakKb + 2 * shownKb));

    // The command line's root against the library's own tool, on 30 MB of three shapes.
    if (const report::ProcessUsage probe = runProcess({"/usr/bin/xmllint", "--version"}); probe.ok()) {
        // xmllint refuses documents deeper than 256 levels unless told they may be huge.
        const std::tuple<const char*, std::string, std::vector<std::string>> shapes[] = {
            {"domprobe_root_over_xmllint", writeCatalogue("catalogue30.xml", books * 30 / 50), {"--noout"}},
            {"domprobe_root_over_xmllint_prose", writeProse("prose30.xml", 30), {"--noout"}},
            {"domprobe_root_over_xmllint_deep", writeDeep("deep30.xml", 30), {"--huge", "--noout"}},
        };
        for (const auto& [line, file, options] : shapes) {
            std::vector<std::string> peer{"/usr/bin/xmllint"};
            peer.insert(peer.end(), options.begin(), options.end());
            peer.push_back(file);
            report::printRatio(line, compareProcesses({domprobe, file, "--root"}, peer, 9));
            const report::ProcessUsage ours = runProcess({domprobe, file, "--root"}), theirs = runProcess(peer);
            report::printRatio(std::string(line) + "_peak", static_cast<double>(ours.peakKb) / theirs.peakKb);
            fs::remove(file);
        }
    } else {
        std::fprintf(stderr, "bench_windows: no /usr/bin/xmllint (libxml2-utils): its lines are left out\n");
    }

    scrollSteps(catalogue);
    viewerMemory();
    fs::remove_all(workDir());
    return 0;
}
