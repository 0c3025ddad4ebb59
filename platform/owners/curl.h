#pragma once
// Owners of libcurl's handles: one per kind, so that no path cleans one up by hand. Apart from
// xml.h and zip.h, so that a user of one library need not see the others' headers.

#include <curl/curl.h>

#include <memory>
#include <utility>

#include "platform/owners/deleter.h"

namespace owners {

// An easy handle: one transfer and its options.
using CurlEasyPtr = std::unique_ptr<CURL, detail::Deleter<curl_easy_cleanup>>;
// A multi handle, which runs the transfers added to it.
using CurlMultiPtr = std::unique_ptr<CURLM, detail::Deleter<curl_multi_cleanup>>;

// An easy handle added to a multi handle, and removed from it when the owner goes. Neither
// handle is owned: declare it after the owners of both, so that it goes first, as libcurl
// wants a transfer taken out of its multi handle before either is cleaned up.
class CurlMultiEntry {
public:
    CurlMultiEntry() = default;
    // Adds easy to multi; holds nothing when libcurl refuses (see added()).
    CurlMultiEntry(CURLM* multi, CURL* easy) {
        if (curl_multi_add_handle(multi, easy) == CURLM_OK) {
            multi_ = multi;
            easy_ = easy;
        }
    }
    CurlMultiEntry(CurlMultiEntry&& other) noexcept
        : multi_(std::exchange(other.multi_, nullptr)), easy_(std::exchange(other.easy_, nullptr)) {}
    CurlMultiEntry& operator=(CurlMultiEntry&& other) noexcept {
        if (this != &other) {
            reset();
            multi_ = std::exchange(other.multi_, nullptr);
            easy_ = std::exchange(other.easy_, nullptr);
        }
        return *this;
    }
    CurlMultiEntry(const CurlMultiEntry&) = delete;
    CurlMultiEntry& operator=(const CurlMultiEntry&) = delete;
    ~CurlMultiEntry() { reset(); }

    bool added() const { return multi_ != nullptr; }
    // Takes the transfer out of its multi handle now, if it is in one.
    void reset() {
        if (multi_) curl_multi_remove_handle(multi_, easy_);
        multi_ = easy_ = nullptr;
    }

private:
    CURLM* multi_ = nullptr;
    CURL* easy_ = nullptr;
};

}  // namespace owners
