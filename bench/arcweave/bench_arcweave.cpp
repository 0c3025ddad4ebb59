// Linking documents with many simple links: 1,000 and 10,000 internal links by bare name,
// and 1,000 links to ten other documents; chains of 10 and 100 documents each embedding
// the next on load; and 900 and 9,000 simple links each nested in the one before. Ends with the figures and the growth ratios, from interleaved runs of the
// two sizes.

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/valid.h>
#include <libxml/xpath.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>
#include <unistd.h>

#include "arcweave/arcweave.h"
#include "platform/heap/heap.h"
#include "bench/common/report.h"

namespace {

namespace fs = std::filesystem;

const fs::path& workDir() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("bench_arcweave." + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

void write(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A document of `count` targets and `count` links to them (or to ten other documents).
std::string linkedDocument(int count, bool external) {
    std::string text = "<?xml version=\"1.0\"?>\n<doc xmlns:xlink=\"http://www.w3.org/1999/xlink\">\n";
    for (int i = 0; i < count; ++i) text += "<t xml:id=\"t" + std::to_string(i) + "\">target</t>\n";
    for (int i = 0; i < count; ++i) {
        const std::string href = external ? "other" + std::to_string(i % 10) + ".xml#t" + std::to_string(i)
                                          : "#t" + std::to_string(i);
        text += "<a xlink:type=\"simple\" xlink:href=\"" + href + "\" xlink:title=\"link\">text</a>\n";
    }
    return text + "</doc>\n";
}

std::string documentPath(int count, bool external) {
    const fs::path path = workDir() / ((external ? "external" : "internal") + std::to_string(count) + ".xml");
    if (!fs::exists(path)) {
        write(path, linkedDocument(count, external));
        if (external)
            for (int i = 0; i < 10; ++i)
                write(workDir() / ("other" + std::to_string(i) + ".xml"), "<doc><t xml:id=\"t0\"/></doc>\n");
    }
    return path.string();
}

// Links the document once; false when the resource was not found.
bool linkOnce(const std::string& path) {
    auto linked = std::make_shared<arcweave::XLinkedDocument>();
    linked->oLocation()->sComplexURL = path;
    xmlservice::Document result = linked->makeLinked();
    return result.documentElement().nodeName() == "doc";
}

// The first of a chain of documents, each embedding the next on load (last is the deepest).
std::string chainPath(int last) {
    const std::string prefix = "chain" + std::to_string(last) + "_";
    for (int k = 0; k <= last; ++k) {
        std::string text = "<d xmlns:xlink=\"http://www.w3.org/1999/xlink\"><p>" + std::to_string(k) + "</p>";
        if (k < last)
            text += "<inc xlink:type=\"simple\" xlink:href=\"" + prefix + std::to_string(k + 1) +
                    ".xml\" xlink:show=\"embed\" xlink:actuate=\"onLoad\"/>";
        write(workDir() / (prefix + std::to_string(k) + ".xml"),
              text + "<r xlink:type=\"simple\" xlink:href=\"#xpointer(/d/p)\"/></d>\n");
    }
    return (workDir() / (prefix + "0.xml")).string();
}

// A document of `depth` simple links, each inside the one before, each to another document.
std::string nestedPath(int depth) {
    const fs::path path = workDir() / ("nested" + std::to_string(depth) + ".xml");
    std::string text = "<?xml version=\"1.0\"?>\n<doc xmlns:xlink=\"http://www.w3.org/1999/xlink\">\n";
    for (int i = 0; i < depth; ++i)
        text += "<a xlink:type=\"simple\" xlink:href=\"other.xml#n" + std::to_string(i) + "\" xlink:title=\"level\">\n";
    text += "text";
    for (int i = 0; i < depth; ++i) text += "</a>";
    write(path, text + "\n</doc>\n");
    return path.string();
}

// The peer of the growth: loading and dropping the same document through the service,
// nothing linked.
void loadOnly(const std::string& path) {
    xmlservice::Document document = xmlservice::Document::create();
    document.setAsync(false);
    if (!document.load(path)) std::fprintf(stderr, "bench_arcweave: %s did not load\n", path.c_str());
}

// The floor of the same work: libxml2 alone loads the document as the service does (blanks
// dropped, short texts in their nodes), finds the simple links with the same expression,
// marks both ends of each internal link and puts the target element first in the start,
// hands the root to a new document and frees both. What grows faster than the links here is
// the machine's (the caches), not the program's.
void linkDirect(const std::string& path) {
    const int options = XML_PARSE_NONET | XML_PARSE_BIG_LINES | XML_PARSE_COMPACT | XML_PARSE_DTDLOAD |
                        XML_PARSE_DTDATTR | XML_PARSE_NOBLANKS;
    xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, options);
    if (!doc) {
        std::fprintf(stderr, "bench_arcweave: %s did not load\n", path.c_str());
        return;
    }
    auto bx = [](const char* s) { return reinterpret_cast<const xmlChar*>(s); };
    const xmlChar* xlink = bx(arcweave::XLinkRecommendationNamespace);
    const xmlChar* sl = bx(arcweave::SimpleLinkNamespace);
    auto typed = [](const char* type) {
        return std::string("/descendant::*[attribute::*[local-name() = 'type' and (namespace-uri() = '") +
               arcweave::XLinkNamespace + "' or namespace-uri() = '" + arcweave::XLinkRecommendationNamespace +
               "')] = '" + type + "']";
    };
    const std::string linkset =
        std::string("/descendant::*[contains(attribute::*[local-name() = 'role' and (namespace-uri() = '") +
        arcweave::XLinkNamespace + "' or namespace-uri() = '" + arcweave::XLinkRecommendationNamespace +
        "')], 'external-linkset')]";
    xmlXPathContextPtr context = xmlXPathNewContext(doc);
    xmlXPathObjectPtr simple = xmlXPathEvalExpression(bx(typed("simple").c_str()), context);
    xmlXPathFreeObject(xmlXPathEvalExpression(bx(typed("extended").c_str()), context));
    xmlXPathFreeObject(xmlXPathEvalExpression(bx(linkset.c_str()), context));
    auto mark = [&](xmlNodePtr element) {
        xmlNsPtr ns = xmlSearchNsByHref(doc, element, sl);
        if (!ns) ns = xmlNewNs(element, sl, bx("sl"));
        const std::string id = "node" + std::to_string(reinterpret_cast<std::uintptr_t>(element));
        xmlSetNsProp(element, ns, bx("id"), bx(id.c_str()));
        return std::make_pair(ns, id);
    };
    const int count = simple && simple->nodesetval ? simple->nodesetval->nodeNr : 0;
    for (int i = 0; i < count; ++i) {
        xmlNodePtr start = simple->nodesetval->nodeTab[i];
        xmlChar* href = xmlGetNsProp(start, bx("href"), xlink);
        xmlChar* title = xmlGetNsProp(start, bx("title"), xlink);
        xmlAttrPtr target = href && href[0] == '#' ? xmlGetID(doc, href + 1) : nullptr;
        if (target && target->parent) {
            const std::string targetId = mark(target->parent).second;
            xmlNsPtr ns = mark(start).first;
            xmlNodePtr note = xmlNewDocNode(doc, ns, bx("int-target"), nullptr);
            xmlAddChild(note, xmlNewDocText(doc, bx(targetId.c_str())));
            if (start->children) xmlAddPrevSibling(start->children, note);
            else xmlAddChild(start, note);
        }
        xmlFree(href);
        xmlFree(title);
    }
    xmlXPathFreeObject(simple);
    xmlXPathFreeContext(context);
    xmlDocPtr result = xmlNewDoc(bx("1.0"));
    result->dict = doc->dict;  // the names stay in the dictionary they were read into
    xmlDictReference(result->dict);
    xmlNodePtr root = xmlDocGetRootElement(doc);
    xmlUnlinkNode(root);
    xmlDocSetRootElement(result, root);
    xmlFreeDoc(doc);
    xmlFreeDoc(result);
}

// libxml2's parse with the namespaces of prefixed attributes found in a stack of the
// declarations in scope, kept by the handler, instead of by libxml2's search up through every
// ancestor: what a parse can cost on the deep documents when nothing walks the levels above.
// (Enough for these documents: no validation, no undefined prefixes.)
struct DeclarationScope {
    std::vector<std::pair<const xmlChar*, xmlNsPtr>> declarations;
    std::vector<std::size_t> marks;  // the declarations' count at each open element
};

void scopedStart(void* user, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri, int namespaces,
                 const xmlChar** declared, int attributes, int defaulted, const xmlChar** values) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(user);
    auto& scope = *static_cast<DeclarationScope*>(ctxt->_private);
    std::vector<const xmlChar*> unprefixed(values, values + 5 * attributes);
    std::vector<const xmlChar*> prefixes(static_cast<std::size_t>(attributes), nullptr);
    for (int i = 0; i < attributes; ++i) {
        const xmlChar* p = unprefixed[5 * i + 1];
        if (!p || !unprefixed[5 * i + 2] || xmlStrEqual(p, reinterpret_cast<const xmlChar*>("xml"))) continue;
        prefixes[i] = p;
        unprefixed[5 * i + 1] = nullptr;
    }
    xmlSAX2StartElementNs(user, localname, prefix, uri, namespaces, declared, attributes, defaulted, unprefixed.data());
    xmlNodePtr element = ctxt->node;
    scope.marks.push_back(scope.declarations.size());
    for (xmlNsPtr d = element->nsDef; d; d = d->next) scope.declarations.emplace_back(d->prefix, d);
    int i = 0;
    for (xmlAttrPtr a = element->properties; a && i < attributes; a = a->next, ++i) {
        if (!prefixes[i]) continue;
        for (std::size_t k = scope.declarations.size(); k-- > 0;)
            if (scope.declarations[k].first && xmlStrEqual(scope.declarations[k].first, prefixes[i])) {
                a->ns = scope.declarations[k].second;
                break;
            }
    }
}

void scopedEnd(void* user, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri) {
    xmlSAX2EndElementNs(user, localname, prefix, uri);
    auto& scope = *static_cast<DeclarationScope*>(static_cast<xmlParserCtxtPtr>(user)->_private);
    scope.declarations.resize(scope.marks.back());
    scope.marks.pop_back();
}

void parseScoped(const std::string& path) {
    DeclarationScope scope;
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    ctxt->_private = &scope;
    ctxt->sax->startElementNs = scopedStart;
    ctxt->sax->endElementNs = scopedEnd;
    xmlFreeDoc(xmlCtxtReadFile(ctxt, path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOBLANKS));
    xmlFreeParserCtxt(ctxt);
}

}  // namespace

int main() {
    namespace report = domkit::bench;
    heap::tuneForLargeTrees();  // as the arcweave program sets it at start
    const std::string internalSmall = documentPath(1000, false), internalLarge = documentPath(10000, false);
    const std::string external = documentPath(1000, true);
    if (!linkOnce(internalSmall) || !linkOnce(external)) {
        std::fprintf(stderr, "bench_arcweave: the resource was not found\n");
        return 1;
    }
    auto link = [](const std::string& path) { return [&path] { linkOnce(path); }; };
    auto load = [](const std::string& path) { return [&path] { loadOnly(path); }; };

    // Each growth runs the two sizes in interleaved pairs; the figures are the medians.
    const report::Comparison links = report::growth(link(internalSmall), link(internalLarge));
    const report::Comparison loads = report::growth(load(internalSmall), load(internalLarge));
    auto direct = [](const std::string& path) { return [&path] { linkDirect(path); }; };
    const report::Comparison directLinks = report::growth(direct(internalSmall), direct(internalLarge));
    const report::Comparison overDirectSmall = report::compare(link(internalSmall), direct(internalSmall));
    const report::Comparison overDirectLarge = report::compare(link(internalLarge), direct(internalLarge));
    const double externalLinks = report::medianSeconds(link(external));
    // Embedding: each level loads one document; the work should grow with the documents.
    const std::string chainShort = chainPath(10), chainLong = chainPath(100);
    auto embed = [](const std::string& path) {
        return [&path] {
            auto linked = std::make_shared<arcweave::XLinkedDocument>();
            linked->oLocation()->sComplexURL = path;
            (void)linked->makeLinked().xml();
        };
    };
    const report::Comparison chains = report::growth(embed(chainShort), embed(chainLong));
    // Nested links: each level's marks are written inside all the levels above it.
    const std::string nestedShort = nestedPath(900), nestedLong = nestedPath(9000);
    const report::Comparison nested = report::growth(embed(nestedShort), embed(nestedLong), 3);
    // The floor of that growth: libxml2 alone reading the two documents. Each prefixed
    // attribute's namespace is looked up through every level above it as the parser builds
    // the tree, so the parse itself grows with the square of the depth.
    auto parseOnly = [](const std::string& path) {
        return [&path] {
            xmlFreeDoc(xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOBLANKS));
        };
    };
    const report::Comparison nestedParse = report::growth(parseOnly(nestedShort), parseOnly(nestedLong), 3);
    auto scoped = [](const std::string& path) { return [&path] { parseScoped(path); }; };
    const report::Comparison nestedScoped = report::growth(scoped(nestedShort), scoped(nestedLong), 3);
    // The service's load of the same documents: the parse above with what the service adds.
    const report::Comparison nestedLoad = report::growth(load(nestedShort), load(nestedLong), 3);
    std::error_code ignored;
    fs::remove_all(workDir(), ignored);

    report::printFigure("internal_links_1000", links.peerSeconds * 1000, "ms");
    report::printFigure("internal_links_10000", links.oursSeconds * 1000, "ms");
    report::printFigure("external_links_1000", externalLinks * 1000, "ms");
    report::printFigure("load_only_1000", loads.peerSeconds * 1000, "ms");
    report::printFigure("load_only_10000", loads.oursSeconds * 1000, "ms");
    report::printFigure("load_growth_10000_over_1000", loads.ratio, "x");
    report::printFigure("direct_links_1000", directLinks.peerSeconds * 1000, "ms");
    report::printFigure("direct_links_10000", directLinks.oursSeconds * 1000, "ms");
    report::printFigure("direct_growth_10000_over_1000", directLinks.ratio, "x");
    report::printFigure("direct_growth_10000_over_1000_spread_low", directLinks.lowest, "x");
    report::printFigure("direct_growth_10000_over_1000_spread_high", directLinks.highest, "x");
    report::printFigure("embed_chain_10", chains.peerSeconds * 1000, "ms");
    report::printFigure("embed_chain_100", chains.oursSeconds * 1000, "ms");
    report::printFigure("nested_links_900", nested.peerSeconds * 1000, "ms");
    report::printFigure("nested_links_9000", nested.oursSeconds * 1000, "ms");
    report::printRatio("growth_10000_over_1000", links);
    // 10 when linking nested links grows as their number does, 100 as its square.
    report::printRatio("nested_growth_9000_over_900", nested);
    report::printFigure("nested_parse_direct_9000", nestedParse.oursSeconds * 1000, "ms");
    report::printFigure("nested_parse_direct_growth_9000_over_900", nestedParse.ratio, "x");
    report::printFigure("nested_parse_scoped_9000", nestedScoped.oursSeconds * 1000, "ms");
    report::printFigure("nested_parse_scoped_growth_9000_over_900", nestedScoped.ratio, "x");
    report::printFigure("nested_load_only_900", nestedLoad.peerSeconds * 1000, "ms");
    report::printFigure("nested_load_only_9000", nestedLoad.oursSeconds * 1000, "ms");
    report::printFigure("nested_load_growth_9000_over_900", nestedLoad.ratio, "x");
    // What linking adds to the load, and how that part grows: 10 when linear.
    const double linkingShort = nested.peerSeconds - nestedLoad.peerSeconds;
    const double linkingLong = nested.oursSeconds - nestedLoad.oursSeconds;
    report::printFigure("nested_linking_only_9000", linkingLong * 1000, "ms");
    report::printFigure("nested_linking_growth_9000_over_900", linkingShort > 0 ? linkingLong / linkingShort : 0, "x");
    report::printRatio("embed_growth_100_over_10", chains);
    // Ours over the libxml2 floor at each size: a constant factor means the work grows as the
    // floor's does.
    report::printRatio("internal_links_1000_over_direct", overDirectSmall);
    report::printRatio("internal_links_10000_over_direct", overDirectLarge);
    // Our growth over the floor's, from the two measurements above: 1 when ours grows exactly
    // as libxml2's own does.
    report::printFigure("growth_over_direct_growth", overDirectLarge.ratio / overDirectSmall.ratio, "x");
    return 0;
}
