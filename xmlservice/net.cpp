// http(s) through libcurl, and the external entity loader: local files, http(s), nothing else.

#include <curl/curl.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlIO.h>

#include <algorithm>
#include <cstdlib>

#include "xmlservice/internal.h"
#include "xmlservice/loading.h"
#include "xmlservice/url.h"

namespace xmlservice::detail {

namespace {
constexpr long kConnectTimeoutMs = 15000;
constexpr long kTotalTimeoutMs = 60000;

// The time limit of one download: DOMKIT_HTTP_TIMEOUT_MS when set (tests shorten it).
long totalTimeoutMs() {
    if (const char* env = std::getenv("DOMKIT_HTTP_TIMEOUT_MS")) {
        char* end = nullptr;
        long ms = std::strtol(env, &end, 10);
        if (end != env && ms > 0) return ms;
    }
    return kTotalTimeoutMs;
}
constexpr std::size_t kMaxBody = std::size_t{1} << 30;  // 1 GiB: a larger download is refused

struct Sink {
    std::string* body;
    bool tooLarge = false;
};

std::size_t write(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    std::size_t bytes = size * count;
    if (sink->body->size() + bytes > kMaxBody) {
        sink->tooLarge = true;
        return 0;
    }
    sink->body->append(data, bytes);
    return bytes;
}

struct CurlFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

void initCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}
}  // namespace

bool fetchUrl(const std::string& url, std::string& body, std::string& error) {
    initCurl();
    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    if (!curl) {
        error = "The network library could not be started";
        return false;
    }
    Sink sink{&body};
    char message[CURL_ERROR_SIZE] = {0};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    long total = totalTimeoutMs();
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, std::min(kConnectTimeoutMs, total));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, total);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, message);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "domkit-xmlservice");
    CURLcode rc = curl_easy_perform(c);
    if (sink.tooLarge) {
        error = "The resource " + url + " is too large";
        return false;
    }
    if (rc != CURLE_OK) {
        error = "The resource " + url + " could not be downloaded: " + (message[0] ? message : curl_easy_strerror(rc));
        return false;
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400) {
        error = "The resource " + url + " could not be downloaded: HTTP status " + std::to_string(status);
        return false;
    }
    return true;
}

namespace {
bool hasScheme(const std::string& s) {
    auto colon = s.find(':');
    if (colon == std::string::npos || colon < 2) return false;  // "C:" style or none
    for (std::size_t i = 0; i < colon; ++i) {
        char ch = s[i];
        if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '+' || ch == '-' || ch == '.')) return false;
    }
    return true;
}

xmlParserInputPtr entityLoader(const char* url, const char* id, xmlParserCtxtPtr ctxt) {
    if (!url) return nullptr;
    std::string target = url;
    if (isHttpUrl(target)) {
        std::string body, error;
        if (!fetchUrl(target, body, error)) {
            return nullptr;
        }
        xmlParserInputBufferPtr buffer =
            xmlParserInputBufferCreateMem(body.data(), static_cast<int>(body.size()), XML_CHAR_ENCODING_NONE);
        if (!buffer) return nullptr;
        xmlParserInputPtr input = xmlNewIOInputStream(ctxt, buffer, XML_CHAR_ENCODING_NONE);
        if (!input) {
            xmlFreeParserInputBuffer(buffer);
            return nullptr;
        }
        input->filename = reinterpret_cast<const char*>(xmlStrdup(xs(target)));
        return input;
    }
    if (isFileUrl(target)) target = pathFromFileUrl(target);
    else if (hasScheme(target)) {
        return nullptr;  // no other scheme reaches the network or anything else
    }
    return xmlNewInputFromFile(ctxt, target.c_str());
}
}  // namespace

void installEntityLoader() { xmlSetExternalEntityLoader(entityLoader); }

}  // namespace xmlservice::detail
