// Loading a document over http: the service, which streams the body into the parser, against
// a buffered download parsed by libxml2 from memory, side by side against one loopback
// server. Ends with a time ratio and a peak-memory ratio (each load in a process of its own).

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/common/report.h"
#include "peer.h"
#include "xmlservice/document.h"
#include "xmlservice/tests/http_server.h"

namespace {

// About 40 MB of records.
std::string document() {
    std::string text = "<?xml version=\"1.0\"?>\n<catalogue>\n";
    for (long i = 0; i < 400000; ++i)
        text += "  <item id=\"i" + std::to_string(i) + "\" kind=\"book\"><title>Title number " + std::to_string(i) +
                "</title><price>" + std::to_string(i % 97) + ".50</price></item>\n";
    return text + "</catalogue>\n";
}

std::string folderOfProgram() {
    char path[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    std::string s(path, static_cast<std::size_t>(n));
    return s.substr(0, s.rfind('/'));
}

// The peak memory (kB) a helper program reports for one load of url; 0 when it fails.
double peakOf(const std::string& helper, const std::string& url) {
    std::string command = folderOfProgram() + "/" + helper + " '" + url + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return 0;
    long kb = 0;
    if (std::fscanf(pipe, "%ld", &kb) != 1) kb = 0;
    ::pclose(pipe);
    return static_cast<double>(kb);
}

}  // namespace

int main() {
    using namespace domkit::bench;
    const std::string body = document();
    xmlservice::testing::HttpServer server({{"/catalogue.xml", body}});
    const std::string url = server.url("/catalogue.xml");
    std::printf("document: %.1f MB over %s\n", body.size() / 1e6, url.c_str());

    Comparison time = compare(
        [&] {
            xmlservice::Document doc = xmlservice::Document::create();
            doc.setAsync(false);
            doc.setValidateOnParse(false);
            if (!doc.load(url)) std::fprintf(stderr, "load failed: %s\n", doc.parseError().reason.c_str());
        },
        [&] {
            if (!http_load::bufferedLoad(url)) std::fprintf(stderr, "buffered load failed\n");
        },
        9);

    std::vector<double> ours, peer, pairs;
    for (int i = 0; i < 5; ++i) {
        ours.push_back(peakOf("http_load_service", url));
        peer.push_back(peakOf("http_load_buffered", url));
        if (ours.back() > 0 && peer.back() > 0) pairs.push_back(ours.back() / peer.back());
    }
    printFigure("http_load_40MB_peak_memory_ours", median(ours) / 1024, "MB");
    printFigure("http_load_40MB_peak_memory_buffered", median(peer) / 1024, "MB");
    printRatio("http_load_40MB_time", time);
    printRatio("http_load_40MB_peak_memory", median(pairs));
    return 0;
}
