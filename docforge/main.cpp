// docforge FILE.docx [-o OUT]: converts a document into its XML rendering and writes it.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "docforge/convert.h"
#include "docforge/markup.h"
#include "platform/component/output.h"
#include "platform/component/runtime.h"
#include "platform/events/events.h"
#include "platform/version/version.h"

namespace {

constexpr const char* kUsage = "usage: docforge FILE.docx [-o OUT]";
constexpr const char* kHelp =
    "usage: docforge FILE.docx [-o OUT]\n"
    "Converts a .docx document into its XML rendering: styles, bold, italic and underlined\n"
    "runs, bookmarks, tables, pictures, breaks and document properties become markup.\n"
    "The rendering is written as UTF-8 with LF line ends to OUT, or to standard output.\n"
    "\n"
    "  -o, --output OUT  write the rendering to OUT instead of standard output\n"
    "  -h, --help        show this help and exit\n"
    "  -V, --version     show the version and exit\n";

// The conversion lets the caller's events run now and then: this loop uses those moments
// to show that a long conversion is still working, when standard error is a terminal.
class ProgressLoop : public events::Loop {
public:
    explicit ProgressLoop(std::string file) : file_(std::move(file)), show_(isatty(STDERR_FILENO) == 1) {}
    ~ProgressLoop() override {
        if (shown_) std::fprintf(stderr, "\r\033[K");
    }
    void post(events::Task task) override { tasks_.push_back(std::move(task)); }
    void processPending() override {
        while (!tasks_.empty()) {
            events::Task task = std::move(tasks_.front());
            tasks_.pop_front();
            task();
        }
        if (!show_) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - started_ < std::chrono::seconds(1) || now - lastShown_ < std::chrono::milliseconds(250)) return;
        lastShown_ = now;
        shown_ = true;
        const double seconds = std::chrono::duration<double>(now - started_).count();
        std::fprintf(stderr, "\rdocforge: converting %s (%.0f s)", file_.c_str(), seconds);
        std::fflush(stderr);
    }

private:
    std::string file_;
    bool show_;
    bool shown_ = false;
    std::deque<events::Task> tasks_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastShown_{};
};

int fail(const std::string& message) {
    std::cerr << "docforge: " << message << "\n";
    return 1;
}

// Writes the rendering to path without harm to the input or to what path is: a link is
// written through, a FIFO or device directly, a regular file replaced keeping its mode, and
// the input itself (by any name) is refused.
bool writeOutput(const std::string& path, const std::string& text, const std::string& input, std::string& error) {
    const std::string why = component::writeFileSafely(path, text, input);
    if (why.empty()) return true;
    error = "cannot write " + path + ": " + why;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    component::checkOutputsAtExit("docforge");
    std::string input, output;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::cout << kHelp;
            return 0;
        }
        if (arg == "-V" || arg == "--version") {
            std::cout << domkit::versionLine("docforge");
            return 0;
        }
        if (arg == "-o" || arg == "--output") {
            if (i + 1 >= argc || !output.empty()) {
                std::cerr << "docforge: " << (output.empty() ? "-o needs a file name" : "only one -o allowed")
                          << "\n" << kUsage << "\n";
                return 2;
            }
            output = argv[++i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::cerr << "docforge: unknown option " << arg << "\n" << kUsage << "\n";
            return 2;
        } else if (input.empty()) {
            input = arg;
        } else {
            std::cerr << "docforge: only one input file allowed\n" << kUsage << "\n";
            return 2;
        }
    }
    if (input.empty()) {
        std::cerr << "docforge: no input file\n" << kUsage << "\n";
        return 2;
    }

    // Refused before the conversion: the rendering would replace the document it comes from.
    if (!output.empty() && component::sameFile(input, output))
        return fail("cannot write " + output + ": input and output are the same file");

    std::string text;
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

        ProgressLoop progress(input);
        events::installLoop(&progress);
        const bool converted = convert->AssignDocument(app, window) != component::VFalse &&
                               convert->ConvertToXML() != component::VFalse;
        events::installLoop(nullptr);
        if (!converted) return fail("cannot convert " + input);

        wordproc::Selection sel = app.Selection();
        sel.WholeStory();
        text = docforge::toLfLineEnds(sel.Text());
    } catch (const component::Error& e) {
        events::installLoop(nullptr);
        return fail(e.description);
    }

    if (output.empty()) {
        std::cout << text;  // checked, with its reason, when the program ends
        return 0;
    }
    std::string error;
    if (!writeOutput(output, text, input, error)) return fail(error);
    return 0;
}
