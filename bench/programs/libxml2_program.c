/* The peer of the whole-process comparisons in bench_programs: one parse of a file with
   libxml2 and the same options as the program it stands beside, its result, its release.
   usage: libxml2_program service|defaults|validate root|dump FILE
     service   the options the XML document service parses with (no network, compact text,
               blanks dropped, DTD loaded with its default attributes)
     defaults  libxml2's defaults, as xmllint --noout
     validate  the service's options with DTD validation
     root      prints the root element's name
     dump      writes the whole document to standard output */
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s service|defaults|validate root|dump FILE\n", argv[0]);
        return 2;
    }
    int options = 0;
    if (strcmp(argv[1], "defaults") != 0)
        options = XML_PARSE_NONET | XML_PARSE_BIG_LINES | XML_PARSE_COMPACT | XML_PARSE_DTDLOAD | XML_PARSE_DTDATTR |
                  XML_PARSE_NOBLANKS;
    if (strcmp(argv[1], "validate") == 0) options |= XML_PARSE_DTDVALID;
    xmlParserMaxDepth = 10000; /* as deep as the service lets documents nest */
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    xmlDocPtr doc = xmlCtxtReadFile(ctxt, argv[3], NULL, options);
    int status = doc && (!(options & XML_PARSE_DTDVALID) || ctxt->valid) ? 0 : 1;
    if (doc && strcmp(argv[2], "dump") == 0) xmlDocDump(stdout, doc);
    else if (doc) printf("%s\n", (const char*)xmlDocGetRootElement(doc)->name);
    xmlFreeDoc(doc);
    xmlFreeParserCtxt(ctxt);
    return status;
}
