// Document's loads, synchronous and asynchronous, its load options and its ready state.

#include <atomic>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

#include "platform/events/events.h"
#include "xmlservice/detail/access.h"
#include "xmlservice/detail/document_state.h"
#include "xmlservice/detail/fetch.h"
#include "xmlservice/detail/loading.h"
#include "xmlservice/detail/parse_errors.h"
#include "xmlservice/detail/tree_groups.h"
#include "xmlservice/limits.h"
#include "xmlservice/url.h"

namespace xmlservice {

using namespace detail;

namespace {
constexpr long kDefaultAsyncLoads = 4;
constexpr long kMostAsyncLoads = 64;

class LoadPool;
std::atomic<LoadPool*> madePool{nullptr};  // once the first asynchronous load made it

std::atomic<long>& asyncLimit() {
    static std::atomic<long> limit = [] {
        const char* env = std::getenv("DOMKIT_ASYNC_LOADS");
        char* end = nullptr;
        long value = env ? std::strtol(env, &end, 10) : 0;
        return env && end != env && *end == '\0' && value > 0 ? std::min(value, kMostAsyncLoads) : kDefaultAsyncLoads;
    }();
    return limit;
}

// The workers of the asynchronous loads: at most the limit of them, each taking the loads
// in the order they came while any wait, and ending when none does. A load whose document
// let go of it (dropped, or loading again) leaves the queue at once, and one that runs
// stops its parse at its next check. At exit the pool stops the loads and waits (a little)
// for its workers, so that none is left parsing while the process tears down libxml2 and
// the event queue.
class LoadPool {
public:
    // Queues a load; the reason when it cannot run (no worker runs and none could be started).
    std::optional<std::string> submit(std::weak_ptr<LoadJob> job, std::function<void()> run) {
        std::unique_lock lock(mutex_);
        std::erase_if(queue_, [](const Task& t) { return t.job.expired(); });
        queue_.push_back({std::move(job), std::move(run)});
        if (workers_ >= asyncLimit().load()) return std::nullopt;
        try {
            std::thread([this] { work(); }).detach();
            ++workers_;
        } catch (const std::exception& e) {  // std::system_error, or no memory for the thread
            if (workers_ == 0) {
                queue_.pop_back();
                return std::string(e.what());
            }
        }
        return std::nullopt;
    }

    AsyncLoadCounts counts() {
        std::lock_guard lock(mutex_);
        AsyncLoadCounts c;
        c.running = running_;
        for (const Task& t : queue_) c.waiting += t.job.expired() ? 0 : 1;
        return c;
    }

    ~LoadPool() {
        madePool = nullptr;
        std::deque<Task> left;
        {
            std::lock_guard lock(mutex_);
            ending_ = true;
            left.swap(queue_);
        }
        cancelAllDownloads();  // and every parse, at its next check
        // Whoever waits for a load that will not run now learns that it failed.
        for (Task& t : left)
            if (auto job = t.job.lock()) {
                {
                    std::lock_guard lock(job->mutex);
                    job->result = ParseResult();
                    job->result.error.errorCode = kServiceFailure;
                    try {
                        job->result.error.reason = "The load was stopped: the program is ending";
                    } catch (...) {  // no memory for the reason: the code tells
                    }
                    job->done = true;
                }
                job->finished.notify_all();
            }
        std::unique_lock lock(mutex_);
        idle_.wait_for(lock, std::chrono::seconds(10), [&] { return workers_ == 0; });
    }

private:
    struct Task {
        std::weak_ptr<LoadJob> job;
        std::function<void()> run;
    };

    void work() {
        std::unique_lock lock(mutex_);
        while (!queue_.empty() && !ending_) {
            Task task = std::move(queue_.front());
            queue_.pop_front();
            if (task.job.expired()) continue;
            ++running_;
            lock.unlock();
            task.run();  // catches what it throws: nothing leaves a worker
            task = Task();
            lock.lock();
            --running_;
        }
        --workers_;
        idle_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable idle_;
    std::deque<Task> queue_;
    long workers_ = 0;  // started and not yet ended
    long running_ = 0;  // loads parsing
    bool ending_ = false;
};

// Made by the first asynchronous load, after the event queue, so that it goes before it.
LoadPool& loadPool() {
    static LoadPool pool;
    madePool = &pool;
    return pool;
}

// The outcome of a load that threw instead of ending (no memory, most likely).
ParseResult failedLoad(const ParseRequest& request, const std::string& why) {
    ParseResult result;
    result.url = request.kind == ParseRequest::Kind::location ? request.source : "";
    result.error = failure(kServiceFailure, why, result.url);
    return result;
}

ParseResult parseCaught(const ParseRequest& request) {
    try {
        return parseSource(request);
    } catch (const std::bad_alloc&) {
        return failedLoad(request, kReasonOutOfMemory);
    } catch (const std::exception& e) {
        return failedLoad(request, std::string("The document could not be loaded: ") + e.what());
    }
}

// False for sources that are known to fail without parsing: a local file that cannot be
// opened, a scheme the service does not load.
bool canStartLoad(const std::string& where) {
    if (isHttpUrl(where)) return true;
    if ((!isFileUrl(where) && where.find("://") != std::string::npos) || isRemoteFileUrl(where)) return false;
    std::string path = isFileUrl(where) ? pathFromFileUrl(where) : where;
    // Opening a FIFO would let its writer in and closing it again break its pipe.
    if (isDevice(path)) return ::access(path.c_str(), R_OK) == 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// A new load replaces an unfinished asynchronous one: the old one is dropped, not waited for,
// and its worker, which holds it only weakly, stops its downloads.
void abandonPendingLoad(DocData* data) {
    auto lock = lockDocument(data);
    data->pending.reset();
}

// Runs the handler for a change of readyState, on the loop's thread (not under the
// document's lock: the handler may call the document from elsewhere).
void notify(DocData* data) {
    std::function<void()> handler;  // a copy: the handler may replace itself
    {
        auto lock = lockDocument(data);
        handler = data->onReadyStateChange;
    }
    if (handler) handler();
}
}  // namespace

bool Document::load(const std::string& pathOrUrl) {
    DocData* data = dataOf(*this);
    abandonPendingLoad(data);
    ParseRequest request;
    request.kind = ParseRequest::Kind::location;
    request.source = pathOrUrl;
    {
        Access a(data);
        request.validate = data->validateOnParse;
        request.resolveExternals = data->resolveExternals;
        request.preserveWhiteSpace = data->preserveWhiteSpace;
        ++data->loadGeneration;
        // A local file that cannot be opened fails at once, also when asynchronous: callers
        // that look at the result learn of it right away.
        if (!data->async || !canStartLoad(pathOrUrl)) {
            ParseResult result = parseCaught(request);
            bool ok = result.doc != nullptr;
            installResult(data, result);
            return ok;
        }
    }
    // Asynchronous: parse on a worker; the document takes the result in when the completion
    // event runs on this thread, or earlier when a call needs the document.
    auto job = std::make_shared<LoadJob>();
    job->request = request;
    // The document holds the job; once it lets go (a new load, the document gone) the load is
    // abandoned.
    std::weak_ptr<LoadJob> weakJob = job;
    request.abandoned = [weakJob] { return weakJob.expired(); };
    std::weak_ptr<TreeGroup> weak = tree_;
    std::uint64_t generation;
    {
        Access a(data);
        data->pending = job;
        data->readyState = 1;
        generation = data->loadGeneration;
        data->parseError = ParseError();
        data->url = pathOrUrl;
    }
    events::post([weak, data, generation] {
        auto keep = weak.lock();
        if (!keep) return;
        {
            auto lock = lockDocument(data);
            if (data->loadGeneration != generation || data->readyState != 1) return;
        }
        notify(data);
    });
    auto run = [weakJob, request, weak, data, generation] {
        try {
            ParseResult result = parseCaught(request);
            std::shared_ptr<LoadJob> job = weakJob.lock();
            if (!job) return;  // nobody takes the document in: it goes with result
            {
                std::lock_guard lock(job->mutex);
                job->result = std::move(result);
                job->done = true;
            }
            job->finished.notify_all();
            events::post([job, weak, data, generation] {
                auto keep = weak.lock();
                if (!keep) return;
                {
                    auto lock = lockDocument(data);
                    if (data->loadGeneration != generation) return;
                    if (data->pending == job) completePendingLoad(data);
                }
                notify(data);
            });
        } catch (...) {
            // Out of memory for the result or for its event. A result not kept yet fails as
            // out of memory (a text short enough to need no memory); one kept is taken in by
            // the first call that needs the document.
            if (std::shared_ptr<LoadJob> job = weakJob.lock()) {
                {
                    std::lock_guard lock(job->mutex);
                    if (!job->done) {
                        job->result = ParseResult();
                        job->result.error.errorCode = kServiceFailure;
                        job->result.error.reason = kReasonOutOfMemory;
                        job->done = true;
                    }
                }
                job->finished.notify_all();
            }
        }
    };
    if (std::optional<std::string> refused = loadPool().submit(weakJob, std::move(run))) {
        auto lock = lockDocument(data);  // not an Access: that would wait for the job
        if (data->pending != job) return false;
        data->pending.reset();
        ParseResult result;
        result.url = pathOrUrl;
        result.error = failure(kServiceFailure, "The load could not be started: " + *refused, pathOrUrl);
        installResult(data, result);
        return false;
    }
    return true;
}

bool Document::loadXML(const std::string& text) {
    DocData* data = dataOf(*this);
    abandonPendingLoad(data);
    Access a(data);
    ParseRequest request;
    request.kind = ParseRequest::Kind::text;
    request.source = text;
    request.validate = data->validateOnParse;
    request.resolveExternals = data->resolveExternals;
    request.preserveWhiteSpace = data->preserveWhiteSpace;
    ++data->loadGeneration;
    ParseResult result = parseCaught(request);
    bool ok = result.doc != nullptr;
    installResult(data, result);
    return ok;
}

ParseError Document::parseError() const {
    DocData* data = dataOf(*this);
    Access a(data);
    return data->parseError;
}

std::string Document::url() const {
    DocData* data = dataOf(*this);
    Access a(data);
    return data->url;
}

// The options are read and written under the document's lock like every other call, but
// without waiting for a running load.
struct OptionsLock {
    explicit OptionsLock(DocData* data) : lock(lockDocument(data)) {}
    std::unique_lock<std::recursive_mutex> lock;
};

bool Document::async() const {
    DocData* data = dataOf(*this);
    OptionsLock a(data);
    return data->async;
}
void Document::setAsync(bool value) {
    DocData* data = dataOf(*this);
    OptionsLock a(data);
    data->async = value;
}
bool Document::validateOnParse() const {
    DocData* data = dataOf(*this);
    OptionsLock a(data);
    return data->validateOnParse;
}
void Document::setValidateOnParse(bool value) {
    DocData* data = dataOf(*this);
    OptionsLock a(data);
    data->validateOnParse = value;
}
bool Document::resolveExternals() const {
    DocData* data = dataOf(*this);
    OptionsLock a(data);
    return data->resolveExternals;
}
void Document::setResolveExternals(bool value) {
    DocData* data = dataOf(*this);
    OptionsLock a(data);
    data->resolveExternals = value;
}
bool Document::preserveWhiteSpace() const {
    DocData* data = dataOf(*this);
    OptionsLock a(data);
    return data->preserveWhiteSpace;
}
void Document::setPreserveWhiteSpace(bool value) {
    DocData* data = dataOf(*this);
    OptionsLock a(data);
    data->preserveWhiteSpace = value;
}

// Not waited for: callers poll it while the load runs.
long Document::readyState() const { return dataOf(*this)->readyState; }

void Document::setOnReadyStateChange(std::function<void()> handler) {
    DocData* data = dataOf(*this);
    auto lock = lockDocument(data);
    data->onReadyStateChange = std::move(handler);
}

long asyncLoadLimit() { return asyncLimit().load(); }

void setAsyncLoadLimit(long limit) {
    if (limit >= 1) asyncLimit() = std::min(limit, kMostAsyncLoads);
}

AsyncLoadCounts asyncLoadCounts() {
    LoadPool* pool = madePool.load();
    return pool ? pool->counts() : AsyncLoadCounts();
}

}  // namespace xmlservice
