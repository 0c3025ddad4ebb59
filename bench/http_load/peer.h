#pragma once
// The peer of the http benchmarks: the whole body downloaded into memory with libcurl, then
// parsed by libxml2 from there.

#include <curl/curl.h>
#include <libxml/parser.h>

#include <string>

namespace http_load {

inline std::size_t append(char* data, std::size_t size, std::size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

// Downloads url whole and parses it; false when either fails.
inline bool bufferedLoad(const std::string& url) {
    std::string body;
    CURL* curl = curl_easy_init();
    if (!curl) return false;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) return false;
    xmlDocPtr doc = xmlReadMemory(body.data(), static_cast<int>(body.size()), url.c_str(), nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOBLANKS);
    if (!doc) return false;
    xmlFreeDoc(doc);
    return true;
}

}  // namespace http_load
