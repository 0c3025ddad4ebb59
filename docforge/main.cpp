// docforge FILE.docx [-o OUT]: converts a document into its XML rendering and writes it;
// docforge FILE.docx... -d OUTDIR converts many, in parallel (docforge/batch.h).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include "docforge/batch.h"
#include "docforge/convert.h"
#include "docforge/markup.h"
#include "docforge/report.h"
#include "platform/cli/command_line.h"
#include "platform/component/output.h"
#include "platform/component/runtime.h"
#include "platform/events/events.h"
#include "platform/version/version.h"

namespace {

constexpr const char* kUsage = "usage: docforge FILE.docx [-o OUT]";
constexpr const char* kHelp =
    "usage: docforge FILE.docx [-o OUT]\n"
    "   or: docforge FILE.docx... -d OUTDIR [-j N]\n"
    "   or: docforge --from-list LIST -d OUTDIR [-j N]\n"
    "Converts a .docx document into its XML rendering: styles, bold, italic and underlined\n"
    "runs, bookmarks, tables (merged cells as COLSPAN and ROWSPAN), pictures, footnotes and\n"
    "endnotes (FOOTNOTE, ENDNOTE), text boxes (TEXTBOX), hyperlinks (A HREF), page, line and column breaks\n"
    "(PAGEBREAK, LINEBREAK, COLUMNBREAK) and document properties become markup.\n"
    "The rendering is written as UTF-8 with LF line ends to OUT, or to standard output.\n"
    "\n"
    "With -d, converts every FILE.docx (and every file named in LIST) into OUTDIR/NAME.xml,\n"
    "N documents at a time (each in a worker process of its own), each written through a\n"
    "temporary file. A progress bar is shown on a terminal; a document that fails gets one\n"
    "line on standard error and stops no other; a closing line counts the converted and the\n"
    "failed documents.\n"
    "\n"
    "  -o, --output OUT         write the rendering to OUT instead of standard output\n"
    "  -d, --output-dir OUTDIR  write each rendering to OUTDIR/NAME.xml (made when missing)\n"
    "      --from-list LIST     convert the files named in LIST, one per line (- reads\n"
    "                           standard input)\n"
    "  -j, --jobs N             convert N documents at a time (default: one per processor)\n"
    "      --report             report what the rendering leaves out or changes (comments,\n"
    "                           headers and footers, equations, hidden text, pictures, fields,\n"
    "                           renamed styles, tables left as text), one line a finding with\n"
    "                           its first place: on standard error, or with -d in\n"
    "                           OUTDIR/NAME.report beside each rendering\n"
    "  -h, --help               show this help and exit\n"
    "  -V, --version            show the version and exit\n"
    "\n"
    "Exit status: 0; 1 when a document cannot be read, converted or written (with -d, when\n"
    "any of them failed); 2 for bad arguments.\n";

// The conversion lets the caller's events run now and then: this loop uses those moments
// to show that a long conversion is still working, when standard error is a terminal.
class ProgressLoop : public events::Loop {
public:
    // The terminal test is made once, so an error stream sent to a file or pipe gets no progress
    // text or control sequences.
    explicit ProgressLoop(std::string file) : file_(std::move(file)), show_(isatty(STDERR_FILENO) == 1) {}
    // Returns to the start of the line and erases it, but only if a progress line was ever drawn.
    ~ProgressLoop() override {
        if (shown_) std::fprintf(stderr, "\r\033[K");
    }
    // Tasks are only queued here; they run at the next processPending, in the order they were
    // posted.
    void post(events::Task task) override { tasks_.push_back(std::move(task)); }
    void processPending() override {
        while (!tasks_.empty()) {
            // The task is taken out of the queue before it runs, so it may post further tasks or
            // call processPending itself without being run twice. Tasks posted meanwhile run in
            // this same loop.
            events::Task task = std::move(tasks_.front());
            tasks_.pop_front();
            task();
        }
        if (!show_) return;
        const auto now = std::chrono::steady_clock::now();
        // Nothing is drawn in the first second, and then at most once in 250 ms. Calls at 0.4,
        // 1.1, 1.2 and 1.4 seconds draw at 1.1 and 1.4 only.
        if (now - started_ < std::chrono::seconds(1) || now - lastShown_ < std::chrono::milliseconds(250)) return;
        lastShown_ = now;
        shown_ = true;
        const double seconds = std::chrono::duration<double>(now - started_).count();
        // Written without a line end, so the next one overwrites it. The file name stays the same
        // and the seconds only grow, so a new line is never shorter than the old and leaves no
        // remains.
        std::fprintf(stderr, "\rdocforge: converting %s (%.0f s)", file_.c_str(), seconds);
        std::fflush(stderr);
    }

private:
    std::string file_;
    bool show_;
    bool shown_ = false;
    std::deque<events::Task> tasks_;
    // Counts from the construction of the loop, which main does after the document is open, so the
    // time shown leaves out the opening.
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastShown_{};
};

// Returns the exit status, so that main can report and leave in one statement.
int fail(const std::string& message) {
    std::cerr << "docforge: " << message << "\n";
    return 1;
}

// Writes the rendering to path without harm to the input or to what path is: a link is
// written through, a FIFO or device directly, a regular file replaced keeping its mode, and
// the input itself (by any name) is refused.
bool writeOutput(const std::string& path, const std::string& text, const std::string& input, std::string& error) {
    const std::string why = docforge::writeRendering(path, text, input);
    if (why.empty()) return true;
    error = "cannot write " + path + ": " + why;
    return false;
}

// Status 2 sets a wrong command line apart from a document that failed, which gives 1.
int badArguments(const std::string& message) {
    std::cerr << "docforge: " << message << "\n" << kUsage << "\n";
    return 2;
}

// A count of jobs: a whole number from 1 to 4096.
bool parseJobs(const std::string& text, unsigned& jobs) {
    // Checking for digits alone and at most four of them first means std::stoul can neither throw
    // nor overflow. "0" and "5000" pass this test and are refused by the range below, while "0008"
    // counts as 8.
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    jobs = static_cast<unsigned>(std::stoul(text));
    return jobs >= 1 && jobs <= 4096;
}

}  // namespace

int main(int argc, char** argv) {
    component::checkOutputsAtExit("docforge");
    std::string input, output;
    std::vector<std::string> inputs;
    std::string outputDir, fromList;
    unsigned jobs = 0;
    bool report = false;
    enum OptionId {
        kHelpOption,
        kVersionOption,
        kReportOption,
        kOutputOption,
        kOutputDirOption,
        kFromListOption,
        kJobsOption
    };
    cli::Parser parser(argc, argv,
                       {{.id = kHelpOption, .longName = "help", .shortName = 'h'},
                        {.id = kVersionOption, .longName = "version", .shortName = 'V'},
                        {.id = kReportOption, .longName = "report"},
                        {.id = kOutputOption, .longName = "output", .shortName = 'o', .values = 1},
                        {.id = kOutputDirOption, .longName = "output-dir", .shortName = 'd', .values = 1},
                        {.id = kFromListOption, .longName = "from-list", .values = 1},
                        {.id = kJobsOption, .longName = "jobs", .shortName = 'j', .values = 1, .attached = true}});
    while (auto arg = parser.next()) {
        if (arg->kind == cli::Argument::Kind::Operand) {
            inputs.push_back(arg->text);
            continue;
        }
        if (arg->kind == cli::Argument::Kind::Unknown) {
            std::cerr << "docforge: unknown option " << arg->text << "\n" << kUsage << "\n";
            return 2;
        }
        switch (arg->id) {
        case kHelpOption: std::cout << kHelp; return 0;
        case kVersionOption: std::cout << domkit::versionLine("docforge"); return 0;
        case kReportOption: report = true; break;
        case kOutputOption:
            if (!arg->complete || !output.empty()) {
                std::cerr << "docforge: " << (output.empty() ? "-o needs a file name" : "only one -o allowed") << "\n"
                          << kUsage << "\n";
                return 2;
            }
            output = arg->values[0];
            break;
        case kOutputDirOption:
            if (!arg->complete || !outputDir.empty())
                return badArguments(outputDir.empty() ? arg->text + " needs a folder name" : "only one -d allowed");
            outputDir = arg->values[0];
            if (outputDir.empty()) return badArguments(arg->text + " needs a folder name");
            break;
        case kFromListOption:
            if (!arg->complete || !fromList.empty())
                return badArguments(fromList.empty() ? "--from-list needs a file name"
                                                     : "only one --from-list allowed");
            fromList = arg->values[0];
            break;
        case kJobsOption:
            if (!arg->complete) return badArguments(arg->text + " needs a number");
            if (!parseJobs(arg->values[0], jobs))
                return badArguments("-j needs a whole number from 1 to 4096, not \"" + arg->values[0] + "\"");
            break;
        }
    }

    if (!outputDir.empty() || !fromList.empty()) {
        if (outputDir.empty()) return badArguments("--from-list needs -d OUTDIR");
        if (!output.empty()) return badArguments("-o and -d cannot be combined");
        if (!fromList.empty()) {
            std::string error;
            auto listed = docforge::readFileList(fromList, error);
            if (!listed) {
                std::cerr << "docforge: " << error << "\n";
                return 2;
            }
            inputs.insert(inputs.end(), listed->begin(), listed->end());
        } else if (inputs.empty()) {
            return badArguments("no input file");
        }
        docforge::BatchOptions batch;
        batch.inputs = std::move(inputs);
        batch.outputDir = outputDir;
        batch.jobs = jobs ? jobs : docforge::availableCores();
        batch.progress = isatty(STDERR_FILENO) == 1;
        batch.report = report;
        return docforge::runBatch(batch, std::cerr);
    }
    if (jobs) return badArguments("-j works with -d OUTDIR");
    if (inputs.size() > 1) return badArguments("only one input file allowed without -d OUTDIR");
    if (inputs.empty()) {
        std::cerr << "docforge: no input file\n" << kUsage << "\n";
        return 2;
    }
    input = inputs.front();

    // Refused before the conversion: the rendering would replace the document it comes from.
    if (!output.empty() && component::sameFile(input, output))
        return fail("cannot write " + output + ": input and output are the same file");

    std::string text, reportText;
    try {
        wordproc::Application app = wordproc::Application::create();
        wordproc::Document doc;
        try {
            doc = app.Documents().Open(input);
        } catch (const component::Error& e) {
            return fail(e.description);  // the reader's message names the file and the cause
        }
        auto convert = component::create<docforge::_Convert>(docforge::kConvertClassId);
        const std::string window = doc.ActiveWindow().Caption();

        std::optional<docforge::LossReport> losses;
        if (report) losses.emplace(doc);
        ProgressLoop progress(input);
        events::installLoop(&progress);
        const bool converted = convert->AssignDocument(app, window) != component::VFalse &&
                               convert->ConvertToXML() != component::VFalse;
        events::installLoop(nullptr);
        if (!converted) return fail(docforge::conversionFailure(input, doc));
        if (losses) {
            losses->converted(doc);
            reportText = losses->text();
        }

        wordproc::Selection sel = app.Selection();
        sel.WholeStory();
        text = docforge::renderingText(sel.Text());
    } catch (const component::Error& e) {
        events::installLoop(nullptr);
        return fail(e.description);
    }

    if (output.empty()) {
        std::cout << text;  // checked, with its reason, when the program ends
    } else {
        std::string error;
        if (!writeOutput(output, text, input, error)) return fail(error);
    }
    std::cerr << reportText;
    return 0;
}
