#include "docforge/batch.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <libxml/parser.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

#include "docforge/convert.h"
#include "docforge/markup.h"
#include "docforge/report.h"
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
    if (total >= 3600) std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    else std::snprintf(buf, sizeof buf, "%ld:%02ld", total / 60, total % 60);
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

constexpr const char* kAbnormalEnd = "the conversion ended abnormally";

// A worker process; its reports arrive on fd, one line each.
struct Worker {
    pid_t pid;
    int fd;
    std::string pending;             // a line not yet whole
    std::size_t current = SIZE_MAX;  // the input it works on
};

// Writes one report of a worker: "B i" before input i, then "S i" or "F i CAUSE".
void report(int fd, char kind, std::size_t i, const std::string& cause) {
    std::string line = kind + std::to_string(i);
    if (!cause.empty()) {
        line += ' ';
        for (char c : cause) line += (c == '\n' || c == '\r') ? ' ' : c;
    }
    line += '\n';
    for (std::size_t put = 0; put < line.size();) {
        const ssize_t n = ::write(fd, line.data() + put, line.size() - put);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) _exit(1);
        put += static_cast<std::size_t>(n);
    }
}

// Starts up to count worker processes, each taking inputs from next until none are left and
// reporting what convertOne made of each; fewer when the system refuses more.
std::vector<Worker> startWorkers(std::size_t count, std::size_t total, std::atomic<std::size_t>& next,
                                 const std::function<std::string(std::size_t)>& convertOne) {
    std::vector<Worker> workers;
    for (std::size_t t = 0; t < count; ++t) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) break;
        const pid_t pid = fork();
        if (pid < 0) {
            ::close(fds[0]);
            ::close(fds[1]);
            break;
        }
        if (pid == 0) {
            ::close(fds[0]);
            for (const Worker& w : workers) ::close(w.fd);
            for (std::size_t i = next.fetch_add(1); i < total; i = next.fetch_add(1)) {
                report(fds[1], 'B', i, "");
                const std::string cause = convertOne(i);
                report(fds[1], cause.empty() ? 'S' : 'F', i, cause);
            }
            _exit(0);
        }
        ::close(fds[1]);
        workers.push_back({pid, fds[0], {}, SIZE_MAX});
    }
    return workers;
}

// Takes in one whole report line of w.
void takeReport(Worker& w, const std::string& line, std::vector<bool>& reported,
                const std::function<void(std::size_t, const std::string&)>& record) {
    if (line.size() < 2) return;
    const std::size_t i = std::strtoul(line.c_str() + 1, nullptr, 10);
    if (i >= reported.size()) return;
    if (line[0] == 'B') {
        w.current = i;
        return;
    }
    w.current = SIZE_MAX;
    reported[i] = true;
    const std::size_t space = line.find(' ');
    record(i, line[0] == 'S' ? std::string() : space == std::string::npos ? "cannot convert" : line.substr(space + 1));
}

// Reads the workers' reports until every one has ended; the input a worker was converting
// when it ended fails with how it ended.
void collectReports(std::vector<Worker>& workers, std::vector<bool>& reported,
                    const std::function<void(std::size_t, const std::string&)>& record) {
    std::size_t open = workers.size();
    std::vector<pollfd> polls;
    std::vector<Worker*> polled;
    while (open > 0) {
        polls.clear();
        polled.clear();
        for (Worker& w : workers)
            if (w.fd >= 0) {
                polls.push_back({w.fd, POLLIN, 0});
                polled.push_back(&w);
            }
        if (::poll(polls.data(), polls.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (std::size_t k = 0; k < polls.size(); ++k) {
            if (polls[k].revents == 0) continue;
            Worker& w = *polled[k];
            char buf[4096];
            const ssize_t n = ::read(w.fd, buf, sizeof buf);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n > 0) {
                w.pending.append(buf, static_cast<std::size_t>(n));
                for (std::size_t eol; (eol = w.pending.find('\n')) != std::string::npos;) {
                    takeReport(w, w.pending.substr(0, eol), reported, record);
                    w.pending.erase(0, eol + 1);
                }
                continue;
            }
            ::close(w.fd);
            w.fd = -1;
            --open;
            int status = 0;
            while (::waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
            }
            if (w.current != SIZE_MAX) {
                reported[w.current] = true;
                record(w.current, WIFSIGNALED(status)
                                      ? std::string(kAbnormalEnd) + " (" + strsignal(WTERMSIG(status)) + ")"
                                      : std::string(kAbnormalEnd));
                w.current = SIZE_MAX;
            }
        }
    }
}

}  // namespace

Conversion convertFile(const std::string& path, bool report) {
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
        std::optional<LossReport> losses;
        if (report) losses.emplace(doc);
        if (convert->AssignDocument(app, window) == component::VFalse || convert->ConvertToXML() == component::VFalse) {
            result.error = conversionFailure(path, doc);
            return result;
        }
        if (losses) {
            losses->converted(doc);
            result.report = losses->text();
        }
        wordproc::Selection sel = app.Selection();
        sel.WholeStory();
        result.text = renderingText(sel.Text());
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

std::string writeRendering(const std::string& path, const std::string& text, const std::string& input) {
    // The replacing rename needs only the folder's permission: the file's own is checked here,
    // through links, as a write into it would check it.
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
        (::access(path.c_str(), W_OK) != 0 || (existing.st_mode & 0222) == 0))
        return std::strerror(EACCES);
    return component::writeFileSafely(path, text, input);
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

    // Converts input i; empty when its output was written, else the cause.
    auto convertOne = [&](std::size_t i) -> std::string {
        std::error_code ec;
        const std::string& input = options.inputs[i];
        if (!clashes[i].empty()) return clashes[i];
        if (fs::path(input).filename().empty() || fs::is_directory(input, ec)) return "not a document file";
        if (component::sameFile(input, outputs[i]))
            return "cannot write " + outputs[i] + ": input and output are the same file";
        const Conversion conversion = convertFile(input, options.report);
        if (!conversion.ok) return conversion.error;
        const std::string why = writeRendering(outputs[i], conversion.text, input);
        if (!why.empty()) return "cannot write " + outputs[i] + ": " + why;
        if (!options.report) return std::string();
        const std::string reportPath = fs::path(outputs[i]).replace_extension(".report").string();
        const std::string reportWhy = writeRendering(reportPath, conversion.report, input);
        return reportWhy.empty() ? std::string() : "cannot write " + reportPath + ": " + reportWhy;
    };
    auto record = [&](std::size_t i, const std::string& cause) {
        if (cause.empty()) progress.succeeded();
        else progress.failed(options.inputs[i], cause);
    };

    const std::size_t total = options.inputs.size();
    const std::size_t wanted = std::max<std::size_t>(1, std::min<std::size_t>(options.jobs, total));
    std::thread runner;
    if (wanted > 1) {
        // Workers are processes, not threads: the parser's and the C library's process-wide
        // locks (the XML name dictionaries, the time zone) serialise threads that each convert
        // a small document, where processes run side by side; and a conversion that crashes
        // takes only its own worker down. The next input is taken from a counter they share.
        static_assert(std::atomic<std::size_t>::is_always_lock_free);
        void* shared = mmap(nullptr, sizeof(std::atomic<std::size_t>), PROT_READ | PROT_WRITE,
                            MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared != MAP_FAILED) {
            auto* next = new (shared) std::atomic<std::size_t>(0);
            std::vector<Worker> workers = startWorkers(wanted, total, *next, convertOne);
            if (workers.empty()) {
                munmap(shared, sizeof(std::atomic<std::size_t>));
            } else {
                runner = std::thread([&, workers = std::move(workers), next, shared]() mutable {
                    std::vector<bool> reported(total, false);
                    collectReports(workers, reported, record);
                    // An input a worker took but ended before reporting failed with it; inputs
                    // no worker reached (every worker gone) are converted here.
                    const std::size_t taken = std::min(next->load(), total);
                    for (std::size_t i = 0; i < taken; ++i)
                        if (!reported[i]) record(i, kAbnormalEnd);
                    for (std::size_t i = next->fetch_add(1); i < total; i = next->fetch_add(1))
                        record(i, convertOne(i));
                    munmap(shared, sizeof(std::atomic<std::size_t>));
                });
            }
        }
    }
    if (!runner.joinable()) {
        // One worker, or no process could be started: the conversions run in one thread of
        // this process (here, when not even that can be started) while the bar is drawn.
        auto all = [&] {
            for (std::size_t i = 0; i < total; ++i) record(i, convertOne(i));
        };
        try {
            runner = std::thread(all);
        } catch (const std::system_error&) {
            all();
        }
    }
    progress.waitUntilDone();
    if (runner.joinable()) runner.join();
    progress.summarize();
    return progress.failures() == 0 ? 0 : 1;
}

}  // namespace docforge
