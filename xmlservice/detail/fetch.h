#pragma once
// Private: the context of one load (its deadline, its limits, where its resources may come
// from, what it has requested) and the downloads that the parser pulls from as it reads.

#include <libxml/parser.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/owners/fd.h"
#include "xmlservice/detail/parse_errors.h"
#include "xmlservice/limits.h"

namespace xmlservice::detail {

using Clock = std::chrono::steady_clock;

// "2 s", "300 ms": a limit of time as the service's messages give it.
std::string durationText(std::chrono::milliseconds ms);

// An external resource that could not be had (or was not allowed, which reads the same).
struct ResourceFailure {
    long code = 0;
    std::string url;
    std::string reason;
};

// The context of the load running on this thread; parses made while it lives use it.
class LoadScope {
public:
    // remote: the document came over http(s), so its resources may only be http(s) too.
    // validating: a DTD that cannot be read fails the load (otherwise only entities do).
    // abandoned: true once nobody waits for the load any more (its downloads stop).
    LoadScope(bool remote, bool validating, std::function<bool()> abandoned = {});
    ~LoadScope();
    LoadScope(const LoadScope&) = delete;
    LoadScope& operator=(const LoadScope&) = delete;

    static LoadScope* current();  // null outside a load

    bool remote() const { return remote_; }
    bool validating() const { return validating_; }
    Clock::time_point deadline() const { return deadline_; }
    const LoadLimits& limits() const { return limits_; }
    bool abandoned() const;

    // Told of the first failure that fails the load, as it happens (so that the load's error
    // can be its first one).
    std::function<void(const ResourceFailure&)> onFailure;
    // The first failure that fails the load, if any.
    const std::optional<ResourceFailure>& failure() const { return failure_; }

    // Records a failure; it fails the load when fatal is true.
    void fail(const ResourceFailure& failure, bool fatal);

    // Resources already requested by this load: bodies kept (small ones) and failures, so that
    // none is requested twice.
    struct Outcome {
        bool ok = false;
        std::string body;
        ResourceFailure failure;
    };
    std::map<std::string, Outcome> requested;
    std::size_t downloaded = 0;   // bytes of all bodies downloaded so far
    bool refusedForSize = false;  // a download passed the size limit

private:
    bool remote_;
    bool validating_;
    std::function<bool()> abandoned_;
    LoadLimits limits_;
    Clock::time_point deadline_;
    std::optional<ResourceFailure> failure_;
    LoadScope* previous_;
    bool budgetBound_ = false;  // the size limit is what is left of a LoadBudget
};

// A download read as the parser asks for more: the body is never held whole.
class HttpStream {
public:
    explicit HttpStream(std::string url);  // takes deadline and limits of the current load
    ~HttpStream();
    HttpStream(const HttpStream&) = delete;
    HttpStream& operator=(const HttpStream&) = delete;

    // Waits for the first bytes of the body (or its end); false with failure() set when the
    // server cannot be reached, answers with an error status, or nothing comes in time.
    bool open();
    // Whether a failure of this download fails the load (the default) or is only noted.
    void setFatal(bool fatal) { fatal_ = fatal; }
    // The next bytes of the body: their count, 0 at the end, -1 on failure.
    int read(char* out, int capacity);

    const ResourceFailure& failure() const { return failure_; }
    bool failed() const { return failed_; }
    bool finished() const { return finished_ && !failed_; }  // the whole body was read
    std::size_t received() const { return received_; }
    const std::string& head() const { return head_; }  // the first bytes of the body
    // The text of line n (from 1) while it is among the last lines read, else "".
    std::string line(long n) const;
    // The whole body, when it was small enough to keep a copy of.
    const std::optional<std::string>& copy() const { return copy_; }

private:
    struct Handles;
    bool pump();  // one round of the transfer; false once it is over
    void finish();
    void failWith(const std::string& reason);
    static std::size_t onData(char* data, std::size_t size, std::size_t count, void* self);

    std::string url_;
    LoadScope* scope_ = nullptr;  // the load this download belongs to (it outlives the stream)
    std::unique_ptr<Handles> handles_;
    Clock::time_point deadline_;
    std::size_t maxBody_;
    std::string pending_;
    std::size_t pendingAt_ = 0;
    std::size_t received_ = 0;
    long status_ = 0;
    bool tooLarge_ = false;
    bool loadTooLarge_ = false;  // the load's downloads together passed the limit
    bool finished_ = false;
    bool failed_ = false;
    bool fatal_ = true;
    ResourceFailure failure_;
    std::string head_;
    std::string recent_;        // the last lines read, for the source text of an error
    long recentFirstLine_ = 1;  // the number of the first line in recent_
    std::optional<std::string> copy_;
};

// A local file that is no regular file (a pipe, a FIFO, a device), read as it comes with the
// limits of a download: the load's deadline and the size limit of bodies. Its bytes are read
// once, so nothing else may read them before the parser (no probe, no second opening).
class DeviceStream {
public:
    DeviceStream(std::string path, std::string url);  // takes deadline and limits of the current load
    ~DeviceStream();
    DeviceStream(const DeviceStream&) = delete;
    DeviceStream& operator=(const DeviceStream&) = delete;

    // Opens the file and waits for its first bytes (or its end); false with failure() set
    // when it cannot be opened or nothing comes in time. A FIFO without a writer is waited for.
    bool open();
    void setFatal(bool fatal) { fatal_ = fatal; }
    // The next bytes: their count, 0 at the end, -1 on failure.
    int read(char* out, int capacity);

    const ResourceFailure& failure() const { return failure_; }
    std::size_t received() const { return received_; }
    const std::string& head() const { return head_; }
    // The text of line n (from 1) while it is among the last lines read, else "".
    std::string line(long n) const;

private:
    bool fill();  // waits for more bytes into pending_; false at the end or on failure
    void failWith(long code, const std::string& reason);

    std::string path_;
    LoadScope* scope_ = nullptr;
    owners::UniqueFd fd_;
    Clock::time_point deadline_;
    std::size_t maxBody_;
    std::string pending_;
    std::size_t pendingAt_ = 0;
    std::size_t received_ = 0;
    bool ended_ = false;
    bool failed_ = false;
    bool fatal_ = true;
    ResourceFailure failure_;
    std::string head_;
    std::string recent_;
    long recentFirstLine_ = 1;
};

// True for a path that names something other than a regular file or a folder.
bool isDevice(const std::string& path);
// A parser input that reads the device stream as the parser goes (the stream stays the
// caller's and must outlive the parse).
xmlParserInputPtr deviceInput(xmlParserCtxtPtr ctxt, DeviceStream& stream, const std::string& url);

// A parser input that reads the stream as the parser goes (the stream stays the caller's and
// must outlive the parse).
xmlParserInputPtr streamInput(xmlParserCtxtPtr ctxt, HttpStream& stream, const std::string& url);
// A parser input over bytes in memory (they must outlive the parse), named url when one is given.
xmlParserInputPtr memoryInput(xmlParserCtxtPtr ctxt, const std::string& bytes, const char* url);

void installEntityLoader();
// Stops every download now and from now on: the process is ending.
void cancelAllDownloads();

}  // namespace xmlservice::detail
