// One load of a URL through the service as a whole process; prints its peak resident memory
// in kB (ours in the peak-memory comparison).
#include <sys/resource.h>

#include <cstdio>

#include "xmlservice/document.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s URL\n", argv[0]);
        return 2;
    }
    {
        xmlservice::Document doc = xmlservice::Document::create();
        doc.setAsync(false);
        doc.setValidateOnParse(false);
        if (!doc.load(argv[1])) {
            std::fprintf(stderr, "%s: %s\n", argv[1], doc.parseError().reason.c_str());
            return 1;
        }
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%ld\n", usage.ru_maxrss);
    return 0;
}
