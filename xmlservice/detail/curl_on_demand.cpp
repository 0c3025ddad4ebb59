// libcurl, loaded at the first download instead of at every program's start.
//
// libcurl and the libraries it needs (TLS, Kerberos, LDAP, …) cost a process about 6 MB of
// memory and thousands of symbol lookups before main, though most runs read local files
// only. The service therefore does not link libcurl: it defines the few libcurl functions its
// downloads call, here, and each of them reaches the real one through a table filled once,
// by dlopen, when the first of them is called. The definitions are local to the service's
// library (its version script exports C++ names only), so a program that links libcurl
// itself keeps its own.
//
// When libcurl cannot be loaded, the functions fail as libcurl's own would when out of
// resources (null handles, CURLE_FAILED_INIT), which the downloads report already.

#define CURL_DISABLE_TYPECHECK  // curl_easy_setopt is defined below, not called through a macro
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <mutex>

namespace {

struct Curl {
    CURLcode (*globalInit)(long) = nullptr;
    CURL* (*easyInit)() = nullptr;
    CURLcode (*easySetopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...) = nullptr;
    CURLcode (*easyPerform)(CURL*) = nullptr;
    void (*easyCleanup)(CURL*) = nullptr;
    const char* (*easyStrerror)(CURLcode) = nullptr;
    CURLM* (*multiInit)() = nullptr;
    CURLMcode (*multiAddHandle)(CURLM*, CURL*) = nullptr;
    CURLMcode (*multiRemoveHandle)(CURLM*, CURL*) = nullptr;
    CURLMcode (*multiPerform)(CURLM*, int*) = nullptr;
    CURLMcode (*multiPoll)(CURLM*, curl_waitfd*, unsigned int, int, int*) = nullptr;
    CURLMsg* (*multiInfoRead)(CURLM*, int*) = nullptr;
    CURLMcode (*multiCleanup)(CURLM*) = nullptr;
    const char* (*multiStrerror)(CURLMcode) = nullptr;
    bool loaded = false;
};

template <typename F>
bool find(void* library, const char* name, F& function) {
    function = reinterpret_cast<F>(dlsym(library, name));
    return function != nullptr;
}

const Curl& curl() {
    static Curl table;
    static std::once_flag once;
    std::call_once(once, [] {
        // Never closed: handles and callbacks may live until the process ends.
        void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!library) return;
        Curl t;
        t.loaded = find(library, "curl_global_init", t.globalInit) && find(library, "curl_easy_init", t.easyInit) &&
                   find(library, "curl_easy_setopt", t.easySetopt) &&
                   find(library, "curl_easy_getinfo", t.easyGetinfo) &&
                   find(library, "curl_easy_perform", t.easyPerform) &&
                   find(library, "curl_easy_cleanup", t.easyCleanup) &&
                   find(library, "curl_easy_strerror", t.easyStrerror) &&
                   find(library, "curl_multi_init", t.multiInit) &&
                   find(library, "curl_multi_add_handle", t.multiAddHandle) &&
                   find(library, "curl_multi_remove_handle", t.multiRemoveHandle) &&
                   find(library, "curl_multi_perform", t.multiPerform) &&
                   find(library, "curl_multi_poll", t.multiPoll) &&
                   find(library, "curl_multi_info_read", t.multiInfoRead) &&
                   find(library, "curl_multi_cleanup", t.multiCleanup) &&
                   find(library, "curl_multi_strerror", t.multiStrerror);
        if (t.loaded) table = t;
    });
    return table;
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
    const Curl& c = curl();
    return c.loaded ? c.globalInit(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
    const Curl& c = curl();
    return c.loaded ? c.easyInit() : nullptr;
}

// One argument follows the option; its type is told by the option's range, as libcurl reads it.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    const Curl& c = curl();
    if (!c.loaded) return CURLE_FAILED_INIT;
    va_list arguments;
    va_start(arguments, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        result = c.easySetopt(handle, option, va_arg(arguments, long));
    } else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) {
        result = c.easySetopt(handle, option, va_arg(arguments, curl_off_t));
    } else {
        // Objects, strings, blobs and function pointers all pass as one pointer.
        result = c.easySetopt(handle, option, va_arg(arguments, void*));
    }
    va_end(arguments);
    return result;
}

// Every piece of information is written through the one pointer that follows.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    const Curl& c = curl();
    if (!c.loaded) return CURLE_FAILED_INIT;
    va_list arguments;
    va_start(arguments, info);
    const CURLcode result = c.easyGetinfo(handle, info, va_arg(arguments, void*));
    va_end(arguments);
    return result;
}

CURLcode curl_easy_perform(CURL* handle) {
    const Curl& c = curl();
    return c.loaded ? c.easyPerform(handle) : CURLE_FAILED_INIT;
}

void curl_easy_cleanup(CURL* handle) {
    const Curl& c = curl();
    if (c.loaded) c.easyCleanup(handle);
}

const char* curl_easy_strerror(CURLcode code) {
    const Curl& c = curl();
    return c.loaded ? c.easyStrerror(code) : "the network library (libcurl.so.4) could not be loaded";
}

CURLM* curl_multi_init() {
    const Curl& c = curl();
    return c.loaded ? c.multiInit() : nullptr;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* easy) {
    const Curl& c = curl();
    return c.loaded ? c.multiAddHandle(multi, easy) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* easy) {
    const Curl& c = curl();
    return c.loaded ? c.multiRemoveHandle(multi, easy) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
    const Curl& c = curl();
    return c.loaded ? c.multiPerform(multi, running) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd* extra, unsigned int count, int timeoutMs, int* ready) {
    const Curl& c = curl();
    return c.loaded ? c.multiPoll(multi, extra, count, timeoutMs, ready) : CURLM_INTERNAL_ERROR;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* queued) {
    const Curl& c = curl();
    return c.loaded ? c.multiInfoRead(multi, queued) : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
    const Curl& c = curl();
    return c.loaded ? c.multiCleanup(multi) : CURLM_INTERNAL_ERROR;
}

const char* curl_multi_strerror(CURLMcode code) {
    const Curl& c = curl();
    return c.loaded ? c.multiStrerror(code) : "the network library (libcurl.so.4) could not be loaded";
}

}  // extern "C"
