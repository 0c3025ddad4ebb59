// One buffered download and parse of a URL as a whole process; prints its peak resident
// memory in kB (the peer of the peak-memory comparison).
#include <sys/resource.h>

#include <cstdio>

#include "peer.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s URL\n", argv[0]);
        return 2;
    }
    if (!http_load::bufferedLoad(argv[1])) return 1;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%ld\n", usage.ru_maxrss);
    return 0;
}
