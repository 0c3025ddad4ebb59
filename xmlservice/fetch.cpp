// http(s) through libcurl, pulled by the parser as it reads; pipes and devices read the same
// way; the context of a load (one deadline, size limits, where its resources may come from);
// the external entity loader.

#include <curl/curl.h>
#include <fcntl.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlIO.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/owners/curl.h"
#include "xmlservice/detail/fetch.h"
#include "xmlservice/detail/strings.h"
#include "xmlservice/url.h"

namespace xmlservice::detail {

namespace {
constexpr auto kConnectTimeout = std::chrono::milliseconds(15000);
// How long one wait for data lasts before the load checks whether it is still wanted.
constexpr auto kWaitSlice = std::chrono::milliseconds(50);
constexpr auto kBackupMargin = std::chrono::milliseconds(2000);
// Bodies up to this size are kept for the rest of the load, so that none is requested twice.
constexpr std::size_t kKeptBody = std::size_t{1} << 20;
constexpr std::size_t kHeadSize = 16;
constexpr std::size_t kRecentSize = 256 * 1024;

std::atomic<bool> ending{false};
thread_local LoadScope* currentScope = nullptr;

void initCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// "256 MB", "64 KB", else the bytes.
std::string sizeText(std::size_t bytes) {
    constexpr std::size_t kb = 1024, mb = kb * kb;
    if (bytes >= mb && bytes % mb == 0) return std::to_string(bytes / mb) + " MB";
    if (bytes >= kb && bytes % kb == 0) return std::to_string(bytes / kb) + " KB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace

std::string durationText(std::chrono::milliseconds ms) {
    if (ms.count() % 1000 == 0) return std::to_string(ms.count() / 1000) + " s";
    return std::to_string(ms.count()) + " ms";
}

// --- the load's context ------------------------------------------------------------------------

LoadScope::LoadScope(bool remote, bool validating, std::function<bool()> abandoned)
    : remote_(remote),
      validating_(validating),
      abandoned_(std::move(abandoned)),
      limits_(loadLimits()),
      deadline_(Clock::now() + limits_.timeout),
      previous_(currentScope) {
    if (LoadBudget* budget = LoadBudget::current()) {
        deadline_ = std::min(deadline_, budget->deadline());
        budgetBound_ = budget->bytesLeft() < limits_.maxBody;
        limits_.maxBody = std::min(limits_.maxBody, budget->bytesLeft());
    }
    currentScope = this;
}

LoadScope::~LoadScope() {
    currentScope = previous_;
    if (LoadBudget* budget = LoadBudget::current()) {
        budget->spend(downloaded);
        // A download cut at what was left of the budget has used it up.
        if (refusedForSize && budgetBound_) budget->spend(budget->bytesLeft());
    }
}

LoadScope* LoadScope::current() { return currentScope; }

bool LoadScope::abandoned() const { return ending.load() || (abandoned_ && abandoned_()); }

void LoadScope::fail(const ResourceFailure& failure, bool fatal) {
    if (!fatal || failure_) return;
    failure_ = failure;
    if (onFailure) onFailure(failure);
}

void cancelAllDownloads() { ending = true; }

// --- downloads ---------------------------------------------------------------------------------

struct HttpStream::Handles {
    owners::CurlMultiPtr multi;
    owners::CurlEasyPtr easy;
    owners::CurlMultiEntry entry;  // after both: taken out of multi before either goes
    char message[CURL_ERROR_SIZE] = {0};
};

HttpStream::HttpStream(std::string url) : url_(std::move(url)), handles_(std::make_unique<Handles>()) {
    initCurl();
    scope_ = LoadScope::current();
    LoadLimits limits = scope_ ? scope_->limits() : loadLimits();
    deadline_ = scope_ ? scope_->deadline() : Clock::now() + limits.timeout;
    maxBody_ = limits.maxBody;
    failure_.code = kCodeDownload;
    failure_.url = url_;
    copy_.emplace();

    handles_->easy.reset(curl_easy_init());
    handles_->multi.reset(curl_multi_init());
    if (!handles_->easy || !handles_->multi) {
        failWith("the network library could not be started");
        return;
    }
    CURL* c = handles_->easy.get();
    // The load's deadline is watched here (pump); libcurl's own limits only back it up, a
    // little later, so that the load's deadline is the one that ends a wait.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()) + kBackupMargin;
    long leftMs = std::max<long>(1, static_cast<long>(left.count()));
    curl_easy_setopt(c, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, std::min<long>(kConnectTimeout.count(), leftMs));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, leftMs);
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBody_));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onData);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, handles_->message);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "domkit-xmlservice");
    handles_->entry = owners::CurlMultiEntry(handles_->multi.get(), c);
}

HttpStream::~HttpStream() = default;

std::size_t HttpStream::onData(char* data, std::size_t size, std::size_t count, void* user) {
    auto* self = static_cast<HttpStream*>(user);
    std::size_t bytes = size * count;
    if (self->status_ == 0) curl_easy_getinfo(self->handles_->easy.get(), CURLINFO_RESPONSE_CODE, &self->status_);
    if (self->status_ >= 400) return 0;  // an error page is no document
    // The limit holds for each body and for all downloads of a load together, so that many
    // resources cannot add up to what one may not be.
    if (bytes > self->maxBody_ - std::min(self->maxBody_, self->received_)) {
        self->tooLarge_ = true;
        return 0;
    }
    if (self->scope_ && bytes > self->maxBody_ - std::min(self->maxBody_, self->scope_->downloaded)) {
        self->tooLarge_ = self->loadTooLarge_ = true;
        return 0;
    }
    if (self->scope_) self->scope_->downloaded += bytes;
    if (self->pendingAt_ == self->pending_.size()) {
        self->pending_.clear();
        self->pendingAt_ = 0;
    }
    self->pending_.append(data, bytes);
    self->received_ += bytes;
    if (self->head_.size() < kHeadSize) self->head_.append(data, std::min(bytes, kHeadSize - self->head_.size()));
    if (self->copy_) {
        if (self->copy_->size() + bytes <= kKeptBody) self->copy_->append(data, bytes);
        else self->copy_.reset();
    }
    self->recent_.append(data, bytes);
    if (self->recent_.size() > 2 * kRecentSize) {
        std::size_t cut = self->recent_.find('\n', self->recent_.size() - kRecentSize);
        if (cut != std::string::npos) {
            self->recentFirstLine_ += static_cast<long>(
                std::count(self->recent_.begin(), self->recent_.begin() + cut + 1, '\n'));
            self->recent_.erase(0, cut + 1);
        }
    }
    return bytes;
}

void HttpStream::failWith(const std::string& reason) {
    if (failed_) return;
    failed_ = true;
    finished_ = true;
    failure_.reason = reason;
    if (scope_) {
        scope_->requested[url_] = {false, {}, failure_};
        scope_->fail(failure_, fatal_);
    }
}

void HttpStream::finish() {
    CURLcode rc = CURLE_OK;
    int queued = 0;
    while (CURLMsg* m = curl_multi_info_read(handles_->multi.get(), &queued))
        if (m->msg == CURLMSG_DONE) rc = m->data.result;
    if (status_ == 0) curl_easy_getinfo(handles_->easy.get(), CURLINFO_RESPONSE_CODE, &status_);
    const std::string prefix = "The resource " + url_;
    if ((loadTooLarge_ || tooLarge_ || rc == CURLE_FILESIZE_EXCEEDED) && scope_) scope_->refusedForSize = true;
    if (loadTooLarge_)
        failWith(prefix + " is too large: the downloads of this load together exceed the limit of " +
                 sizeText(maxBody_));
    else if (tooLarge_ || rc == CURLE_FILESIZE_EXCEEDED)
        failWith(prefix + " is too large: its body exceeds the limit of " + sizeText(maxBody_));
    else if (status_ >= 400) failWith(prefix + " could not be downloaded: HTTP status " + std::to_string(status_));
    else if (rc != CURLE_OK)
        failWith(prefix +
                 " could not be downloaded: " + (handles_->message[0] ? handles_->message : curl_easy_strerror(rc)));
    finished_ = true;
}

bool HttpStream::pump() {
    if (finished_) return false;
    if (ending.load() || (scope_ && scope_->abandoned())) {
        failWith("The download of " + url_ + " was cancelled");
        return false;
    }
    auto now = Clock::now();
    if (now >= deadline_) {
        LoadLimits limits = scope_ ? scope_->limits() : loadLimits();
        failWith("The resource " + url_ + " could not be downloaded: the load timed out (its limit is " +
                 durationText(limits.timeout) + ")");
        return false;
    }
    int running = 0;
    CURLMcode mc = curl_multi_perform(handles_->multi.get(), &running);
    if (mc != CURLM_OK) {
        failWith("The resource " + url_ + " could not be downloaded: " + curl_multi_strerror(mc));
        return false;
    }
    if (running == 0) {
        finish();
        return false;
    }
    if (pendingAt_ < pending_.size()) return true;
    auto wait = std::min<Clock::duration>(kWaitSlice, deadline_ - now);
    int waitMs = std::max(1, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count()));
    curl_multi_poll(handles_->multi.get(), nullptr, 0, waitMs, nullptr);
    return true;
}

bool HttpStream::open() {
    while (!failed_ && pendingAt_ == pending_.size() && pump()) {
    }
    return !failed_;
}

int HttpStream::read(char* out, int capacity) {
    if (capacity <= 0) return 0;
    while (!failed_ && pendingAt_ == pending_.size() && pump()) {
    }
    if (failed_) return -1;
    std::size_t n = std::min(static_cast<std::size_t>(capacity), pending_.size() - pendingAt_);
    std::copy_n(pending_.data() + pendingAt_, n, out);
    pendingAt_ += n;
    return static_cast<int>(n);
}

std::string HttpStream::line(long n) const {
    // recent_ starts at line recentFirstLine_.
    return n < recentFirstLine_ ? std::string() : lineOf(recent_, n - recentFirstLine_ + 1);
}

namespace {
int readStream(void* stream, char* out, int capacity) { return static_cast<HttpStream*>(stream)->read(out, capacity); }

int keepStream(void*) { return 0; }

// An input that reads a stream (a download, a pipe or device) through read; closeStream
// decides what becomes of it when libxml2 is done.
xmlParserInputPtr ioInput(xmlParserCtxtPtr ctxt, xmlInputReadCallback read, void* stream,
                          xmlInputCloseCallback closeStream, const std::string& url) {
    xmlParserInputBufferPtr buffer = xmlParserInputBufferCreateIO(read, closeStream, stream, XML_CHAR_ENCODING_NONE);
    if (!buffer) {
        closeStream(stream);
        return nullptr;
    }
    xmlParserInputPtr input = xmlNewIOInputStream(ctxt, buffer, XML_CHAR_ENCODING_NONE);
    if (!input) {
        xmlFreeParserInputBuffer(buffer);  // closes the stream
        return nullptr;
    }
    input->filename = reinterpret_cast<const char*>(xmlStrdup(xs(url)));
    return input;
}
}  // namespace

xmlParserInputPtr streamInput(xmlParserCtxtPtr ctxt, HttpStream& stream, const std::string& url) {
    return ioInput(ctxt, readStream, &stream, keepStream, url);
}

// --- pipes, FIFOs and devices ----------------------------------------------------------------

DeviceStream::DeviceStream(std::string path, std::string url) : path_(std::move(path)) {
    scope_ = LoadScope::current();
    LoadLimits limits = scope_ ? scope_->limits() : loadLimits();
    deadline_ = scope_ ? scope_->deadline() : Clock::now() + limits.timeout;
    maxBody_ = limits.maxBody;
    failure_.code = kCodeDownload;
    failure_.url = std::move(url);
}

DeviceStream::~DeviceStream() = default;

void DeviceStream::failWith(long code, const std::string& reason) {
    if (failed_) return;
    failed_ = true;
    failure_.code = code;
    failure_.reason = reason;
    if (scope_) {
        scope_->requested[failure_.url] = {false, {}, failure_};
        scope_->fail(failure_, fatal_);
    }
}

bool DeviceStream::open() {
    // Not blocking: a FIFO opens at once without a writer, and reads wait for one below.
    fd_.reset(::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd_) {
        failWith(kCodeNotFound, unreadableFile(path_, failure_.url, false, errno).reason);
        return false;
    }
    fill();
    return !failed_;
}

bool DeviceStream::fill() {
    char buffer[65536];
    while (!failed_ && !ended_) {
        if (ending.load() || (scope_ && scope_->abandoned())) {
            failWith(kCodeDownload, "The reading of " + path_ + " was cancelled");
            return false;
        }
        auto now = Clock::now();
        if (now >= deadline_) {
            LoadLimits limits = scope_ ? scope_->limits() : loadLimits();
            failWith(kCodeDownload, "The file " + path_ + " could not be read: the load timed out (its limit is " +
                                        durationText(limits.timeout) + ")");
            return false;
        }
        auto wait = std::min<Clock::duration>(kWaitSlice, deadline_ - now);
        pollfd p{fd_.get(), POLLIN, 0};
        const auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(wait).count();
        if (::poll(&p, 1, std::max(1, static_cast<int>(waitMs))) == 0) continue;
        const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n < 0) {
            failWith(kCodeNotFound, unreadableFile(path_, failure_.url, false, errno).reason);
            return false;
        }
        if (n == 0) {
            ended_ = true;
            return false;
        }
        const std::size_t bytes = static_cast<std::size_t>(n);
        const std::size_t loadTotal = scope_ ? scope_->downloaded : received_;
        if (bytes > maxBody_ - std::min(maxBody_, received_) || bytes > maxBody_ - std::min(maxBody_, loadTotal)) {
            failWith(kCodeDownload,
                     "The file " + path_ + " is too large: it exceeds the limit of " + sizeText(maxBody_));
            return false;
        }
        if (scope_) scope_->downloaded += bytes;
        received_ += bytes;
        if (pendingAt_ == pending_.size()) {
            pending_.clear();
            pendingAt_ = 0;
        }
        pending_.append(buffer, bytes);
        if (head_.size() < kHeadSize) {
            head_.append(buffer, std::min(bytes, kHeadSize - head_.size()));
            // NUL bytes that no encoding explains: no XML text follows, however much comes.
            if (head_.size() == kHeadSize && startsWithNulBytes(head_)) ended_ = true;
        }
        recent_.append(buffer, bytes);
        if (recent_.size() > 2 * kRecentSize) {
            std::size_t cut = recent_.find('\n', recent_.size() - kRecentSize);
            if (cut != std::string::npos) {
                recentFirstLine_ += static_cast<long>(std::count(recent_.begin(), recent_.begin() + cut + 1, '\n'));
                recent_.erase(0, cut + 1);
            }
        }
        return true;
    }
    return false;
}

int DeviceStream::read(char* out, int capacity) {
    if (capacity <= 0) return 0;
    if (pendingAt_ == pending_.size()) fill();
    if (failed_) return -1;
    std::size_t n = std::min(static_cast<std::size_t>(capacity), pending_.size() - pendingAt_);
    std::copy_n(pending_.data() + pendingAt_, n, out);
    pendingAt_ += n;
    return static_cast<int>(n);
}

std::string DeviceStream::line(long n) const {
    return n < recentFirstLine_ ? std::string() : lineOf(recent_, n - recentFirstLine_ + 1);
}

namespace {
int readDevice(void* stream, char* out, int capacity) {
    return static_cast<DeviceStream*>(stream)->read(out, capacity);
}

int closeDevice(void* stream) {
    delete static_cast<DeviceStream*>(stream);
    return 0;
}

}  // namespace

xmlParserInputPtr deviceInput(xmlParserCtxtPtr ctxt, DeviceStream& stream, const std::string& url) {
    return ioInput(ctxt, readDevice, &stream, keepStream, url);
}

bool isDevice(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

// --- the external entity loader ----------------------------------------------------------------

namespace {
// Whether the resource being read when url is asked for came over the network: then url
// must be http(s) too, whatever the document's own origin.
bool readingRemote(xmlParserCtxtPtr ctxt) {
    if (!ctxt) return false;
    for (int i = 0; i < ctxt->inputNr; ++i) {
        xmlParserInputPtr in = ctxt->inputTab[i];
        if (in && in->filename && isHttpUrl(in->filename)) return true;
    }
    return false;
}

// The external subset itself (not a parameter entity inside a DTD) is being asked for.
bool loadingExternalSubset(xmlParserCtxtPtr ctxt) { return ctxt && ctxt->inSubset == 2 && ctxt->inputNr <= 1; }

}  // namespace

xmlParserInputPtr memoryInput(xmlParserCtxtPtr ctxt, const std::string& bytes, const char* url) {
    // Read through callbacks, as a file is: libxml2's buffer over memory, when it cannot grow
    // under memory pressure, leaves the parser reading a buffer that is gone.
    struct Reader {
        const std::string& bytes;
        std::size_t at = 0;
        static int read(void* self, char* out, int capacity) {
            auto* r = static_cast<Reader*>(self);
            const std::size_t n = std::min(static_cast<std::size_t>(std::max(capacity, 0)), r->bytes.size() - r->at);
            std::copy_n(r->bytes.data() + r->at, n, out);
            r->at += n;
            return static_cast<int>(n);
        }
        static int close(void* self) {
            delete static_cast<Reader*>(self);
            return 0;
        }
    };
    auto* reader = new Reader{bytes};
    xmlParserInputBufferPtr buffer = xmlParserInputBufferCreateIO(Reader::read, Reader::close, reader,
                                                                  XML_CHAR_ENCODING_NONE);
    if (!buffer) {
        delete reader;
        return nullptr;
    }
    xmlParserInputPtr input = xmlNewIOInputStream(ctxt, buffer, XML_CHAR_ENCODING_NONE);
    if (!input) {
        xmlFreeParserInputBuffer(buffer);
        return nullptr;
    }
    if (url) input->filename = reinterpret_cast<const char*>(xmlStrdup(xs(url)));
    return input;
}

namespace {

// Closing an entity's input: its body is kept for the rest of the load when it was small.
int closeEntity(void* user) {
    auto* stream = static_cast<HttpStream*>(user);
    LoadScope* scope = LoadScope::current();
    if (scope && stream->finished() && stream->copy())
        scope->requested[stream->failure().url] = {true, *stream->copy(), {}};
    delete stream;
    return 0;
}

ResourceFailure unreadable(const std::string& url) {
    return {kCodeNotFound, url, "The resource " + url + " could not be read"};
}

xmlParserInputPtr entityLoader(const char* url, const char*, xmlParserCtxtPtr ctxt) {
    if (!url) return nullptr;
    const std::string target = url;
    LoadScope* scope = LoadScope::current();
    // Without a DTD to validate against, a missing external subset leaves the document as it
    // is; every other resource the parse asks for is part of the document.
    const bool fatal = !loadingExternalSubset(ctxt) || !scope || scope->validating();
    auto refuse = [&](const ResourceFailure& f) -> xmlParserInputPtr {
        if (scope) {
            scope->requested[target] = {false, {}, f};
            scope->fail(f, fatal);
        }
        return nullptr;
    };
    if (scope) {
        auto it = scope->requested.find(target);
        if (it != scope->requested.end()) {
            if (!it->second.ok) return refuse(it->second.failure);
            return memoryInput(ctxt, it->second.body, target.c_str());
        }
    }
    if (isHttpUrl(target)) {
        auto stream = std::make_unique<HttpStream>(target);
        stream->setFatal(fatal);
        if (!stream->open()) return nullptr;                                      // the stream has told the load
        return ioInput(ctxt, readStream, stream.release(), closeEntity, target);  // the input closes it
    }
    // A document from the network reads nothing local; no other scheme is read at all. Both
    // fail as a file that is not there does.
    bool remote = (scope && scope->remote()) || readingRemote(ctxt);
    // A one-letter scheme is read as a path ("C:" style).
    const bool otherScheme = !isFileUrl(target) && hasScheme(target) && target.find(':') >= 2;
    if (remote || otherScheme) return refuse(unreadable(target));
    if (isRemoteFileUrl(target)) return refuse({kCodeNotFound, target, otherHostReason(target)});
    std::string path = isFileUrl(target) ? pathFromFileUrl(target) : target;
    if (isDevice(path)) {
        auto stream = std::make_unique<DeviceStream>(path, target);
        stream->setFatal(fatal);
        if (!stream->open()) return nullptr;                                      // the stream has told the load
        return ioInput(ctxt, readDevice, stream.release(), closeDevice, target);  // the input closes it
    }
    // Tried first, so that the load's error is ours and not the parser's complaint after it.
    std::FILE* probe = std::fopen(path.c_str(), "rb");
    if (!probe) return refuse(unreadable(target));
    std::fclose(probe);
    xmlParserInputPtr input = xmlNewInputFromFile(ctxt, path.c_str());
    if (!input) return refuse(unreadable(target));
    return input;
}
}  // namespace

void installEntityLoader() { xmlSetExternalEntityLoader(entityLoader); }

}  // namespace xmlservice::detail
