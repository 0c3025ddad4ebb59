// Document's loads, synchronous and asynchronous, its load options and its ready state.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/events/events.h"
#include "xmlservice/detail/fetch.h"
#include "xmlservice/detail/internal.h"
#include "xmlservice/detail/loading.h"
#include "xmlservice/url.h"

namespace xmlservice {

using namespace detail;

namespace {
// The load workers still running. At exit it waits (a little) for them, so that none is
// left parsing while the process tears down libxml2 and the event queue.
class Workers {
public:
    void started() {
        std::lock_guard lock(mutex_);
        ++running_;
    }
    void finished() {
        {
            std::lock_guard lock(mutex_);
            --running_;
        }
        idle_.notify_all();
    }
    ~Workers() {
        cancelAllDownloads();  // a download still running is not waited for
        std::unique_lock lock(mutex_);
        idle_.wait_for(lock, std::chrono::seconds(10), [&] { return running_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable idle_;
    int running_ = 0;
};

Workers& runningWorkers() {
    static Workers workers;
    return workers;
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
    std::unique_lock<std::recursive_mutex> lock;
    if (data->freeThreaded) lock = std::unique_lock(data->mutex);
    data->pending.reset();
}

// Runs the handler for a change of readyState, on the loop's thread.
void notify(DocData* data) {
    if (data->onReadyStateChange) {
        auto handler = data->onReadyStateChange;  // the handler may replace itself
        handler();
    }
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
            ParseResult result = parseSource(request);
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
        if (!keep || data->loadGeneration != generation || data->readyState != 1) return;
        notify(data);
    });
    Workers& workers = runningWorkers();  // made after the event queue, so it goes before it
    workers.started();
    std::thread([weakJob, request, weak, data, generation, &workers] {
        struct Done {
            Workers& w;
            ~Done() { w.finished(); }
        } done{workers};
        ParseResult result = parseSource(request);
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
                std::unique_lock<std::recursive_mutex> lock;
                if (data->freeThreaded) lock = std::unique_lock(data->mutex);
                if (data->loadGeneration != generation) return;
                if (data->pending == job) completePendingLoad(data);
            }
            notify(data);
        });
    }).detach();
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
    ParseResult result = parseSource(request);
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
    explicit OptionsLock(DocData* data) {
        if (data->freeThreaded) lock = std::unique_lock(data->mutex);
    }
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
    std::unique_lock<std::recursive_mutex> lock;
    if (data->freeThreaded) lock = std::unique_lock(data->mutex);
    data->onReadyStateChange = std::move(handler);
}

}  // namespace xmlservice
