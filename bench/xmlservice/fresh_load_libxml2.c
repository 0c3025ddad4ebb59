/* One load of a file with libxml2 and its release, as a whole process: the peer of the
   fresh-process comparison in bench_xmlservice. */
#include <libxml/parser.h>
#include <stdio.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    xmlDocPtr doc = xmlReadFile(argv[1], NULL, 0);
    if (!doc) return 1;
    xmlFreeDoc(doc);
    return 0;
}
