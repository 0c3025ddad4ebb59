#include "docforge/batch.h"

#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <libxml/parser.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

#include "docforge/convert.h"
#include "docforge/markup.h"
#include "platform/component/output.h"
#include "platform/component/runtime.h"

namespace docforge {
namespace fs = std::filesystem;
namespace {

using Clock = std::chrono::steady_clock;

std::string errnoText(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// "1:05" or "1:02:05".
std::string clockText(double seconds) {
    const long total = static_cast<long>(seconds + 0.5);
    char buf[32];
    if (total >= 3600)
        std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(buf, sizeof buf, "%ld:%02ld", total / 60, total % 60);
    return buf;
}

int terminalColumns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 20) return size.ws_col;
    return 80;
}

// The progress of a batch, shared by the workers (who report) and the main thread (who
// draws). Failure lines and the bar go to one stream, under one lock, so they never mix.
class Progress {
public:
    Progress(std::ostream& err, std::size_t total, bool bar) : err_(err), total_(total), bar_(bar) {}

    void succeeded() {
        std::lock_guard lock(mutex_);
        ++done_;
        changed_.notify_all();
    }
    void failed(const std::string& file, const std::string& cause) {
        std::lock_guard lock(mutex_);
        ++done_;
        ++failed_;
        clearBar();
        err_ << "docforge: " << file << ": " << cause << '\n' << std::flush;
        drawBar();
        changed_.notify_all();
    }
    // Redraws the bar now and then until every file is done.
    void waitUntilDone() {
        std::unique_lock lock(mutex_);
        while (done_ < total_) {
            drawBar();
            changed_.wait_for(lock, std::chrono::milliseconds(200));
        }
        clearBar();
    }
    void summarize() {
        std::lock_guard lock(mutex_);
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f", elapsed());
        err_ << "docforge: " << done_ - failed_ << " converted, " << failed_ << " failed, " << seconds << " s\n"
             << std::flush;
    }
    std::size_t failures() const {
        std::lock_guard lock(mutex_);
        return failed_;
    }

private:
    double elapsed() const { return std::chrono::duration<double>(Clock::now() - started_).count(); }

    // [#####.....] 120/200  2 failed  0:12 elapsed  ~0:08 left
    void drawBar() {
        if (!bar_) return;
        const double seconds = elapsed();
        std::ostringstream tail;
        tail << ' ' << done_ << '/' << total_ << "  " << failed_ << " failed  " << clockText(seconds) << " elapsed";
        if (done_ > 0 && done_ < total_)
            tail << "  ~" << clockText(seconds / static_cast<double>(done_) * static_cast<double>(total_ - done_))
                 << " left";
        const std::string text = tail.str();
        const int width = std::max(10, terminalColumns() - static_cast<int>(text.size()) - 3);
        const int filled = total_ ? static_cast<int>(width * done_ / total_) : width;
        err_ << "\r[" << std::string(filled, '#') << std::string(width - filled, '.') << ']' << text << "\033[K"
             << std::flush;
        shown_ = true;
    }
    void clearBar() {
        if (!shown_) return;
        err_ << "\r\033[K" << std::flush;
        shown_ = false;
    }

    std::ostream& err_;
    const std::size_t total_;
    const bool bar_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t done_ = 0, failed_ = 0;
    bool shown_ = false;
    const Clock::time_point started_ = Clock::now();
};

}  // namespace

Conversion convertFile(const std::string& path) {
    Conversion result;
    try {
        wordproc::Application app = wordproc::Application::create();
        wordproc::Document doc;
        try {
            doc = app.Documents().Open(path);
        } catch (const component::Error& e) {
            result.error = e.description;  // the reader says what is wrong with the file
            return result;
        }
        auto convert = component::create<_Convert>(kConvertClassId);
        const std::string window = doc.ActiveWindow().Caption();
        if (convert->AssignDocument(app, window) == component::VFalse || convert->ConvertToXML() == component::VFalse) {
            result.error = "cannot convert " + path;
            return result;
        }
        wordproc::Selection sel = app.Selection();
        sel.WholeStory();
        result.text = toLfLineEnds(sel.Text());
        result.ok = true;
    } catch (const component::Error& e) {
        result.error = e.description;
    } catch (const std::exception& e) {
        result.error = e.what();
    } catch (...) {
        result.error = "cannot convert " + path;
    }
    return result;
}

std::string outputPathFor(const std::string& input, const std::string& outputDir) {
    return (fs::path(outputDir) / fs::path(input).filename().replace_extension(".xml")).string();
}

std::optional<std::vector<std::string>> readFileList(const std::string& list, std::string& error) {
    std::ifstream file;
    std::istream* in = &std::cin;
    if (list != "-") {
        file.open(list, std::ios::binary);
        if (!file) {
            error = errnoText("cannot read the list " + list, errno);
            return std::nullopt;
        }
        in = &file;
    }
    std::vector<std::string> files;
    std::string line;
    while (std::getline(*in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) files.push_back(line);
    }
    if (in->bad()) {
        error = "cannot read the list " + list;
        return std::nullopt;
    }
    return files;
}

unsigned availableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 0 ? hardware : 1;
}

int runBatch(const BatchOptions& options, std::ostream& err) {
    // The XML parser's globals are set up once, here, before any worker parses.
    xmlInitParser();

    Progress progress(err, options.inputs.size(), options.progress);
    std::error_code ec;
    fs::create_directories(options.outputDir, ec);
    if (ec || !fs::is_directory(options.outputDir, ec)) {
        err << "docforge: cannot make the output folder " << options.outputDir
            << (ec ? ": " + ec.message() : std::string()) << '\n';
        return 1;
    }

    // Two inputs of one name would write one output: the later ones fail instead.
    std::vector<std::string> outputs(options.inputs.size());
    std::vector<std::string> clashes(options.inputs.size());
    std::map<std::string, std::size_t> claimed;
    for (std::size_t i = 0; i < options.inputs.size(); ++i) {
        outputs[i] = outputPathFor(options.inputs[i], options.outputDir);
        const auto [it, fresh] = claimed.emplace(outputs[i], i);
        if (!fresh)
            clashes[i] = "has the same output " + outputs[i] + " as " + options.inputs[it->second] + ", not converted";
    }

    std::atomic<std::size_t> next{0};
    auto work = [&] {
        std::error_code ec;
        for (std::size_t i = next.fetch_add(1); i < options.inputs.size(); i = next.fetch_add(1)) {
            const std::string& input = options.inputs[i];
            if (!clashes[i].empty()) {
                progress.failed(input, clashes[i]);
                continue;
            }
            if (fs::path(input).filename().empty() || fs::is_directory(input, ec)) {
                progress.failed(input, "not a document file");
                continue;
            }
            if (component::sameFile(input, outputs[i])) {
                progress.failed(input, "cannot write " + outputs[i] + ": input and output are the same file");
                continue;
            }
            const Conversion conversion = convertFile(input);
            if (!conversion.ok) {
                progress.failed(input, conversion.error);
                continue;
            }
            const std::string why = component::writeFileSafely(outputs[i], conversion.text, input);
            if (why.empty()) progress.succeeded();
            else progress.failed(input, "cannot write " + outputs[i] + ": " + why);
        }
    };

    const std::size_t threads = std::max<std::size_t>(1, std::min<std::size_t>(options.jobs, options.inputs.size()));
    std::vector<std::thread> workers;
    workers.reserve(threads);
    for (std::size_t t = 0; t < threads; ++t) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // out of threads: those started do the work, or this one alone
        }
    }
    if (workers.empty()) work();
    progress.waitUntilDone();
    for (auto& worker : workers) worker.join();
    progress.summarize();
    return progress.failures() == 0 ? 0 : 1;
}

}  // namespace docforge
