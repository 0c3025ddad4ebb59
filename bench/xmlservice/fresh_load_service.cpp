// One load of a file through the service and its release, as a whole process: the service's
// contender of the fresh-process comparison in bench_xmlservice.
#include <cstdio>

#include "xmlservice/document.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    xmlservice::Document doc = xmlservice::Document::create();
    doc.setAsync(false);
    doc.setValidateOnParse(false);
    doc.setPreserveWhiteSpace(true);  // the tree libxml2 builds with its defaults
    if (!doc.load(argv[1])) {
        std::fprintf(stderr, "%s: %s\n", argv[1], doc.parseError().reason.c_str());
        return 1;
    }
    return 0;
}
