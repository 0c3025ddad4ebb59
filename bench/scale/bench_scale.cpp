// Growth with the document: every operation runs on generated documents at two sizes ten
// times apart, in interleaved repetitions of the two sizes. Each operation prints a figure
// per size (milliseconds per run) and one ratio line: its time at the larger size over its
// time at the smaller one (about 10 for linear work, 100 for quadratic work).
//
// Where the cost at the larger size is mostly the memory the work must reach (a tree of
// 100,000 children is about 50 MB, beyond the caches; one of 10,000 fits in them), the same
// work is also done directly through libxml2 on the same tree: that floor's figures and
// growth (NAME_direct_growth), and ours over it at each size (NAME_over_direct_10000 and
// NAME_over_direct_100000, from interleaved pairs), which stays about the same at both sizes
// when our own cost per item does not grow.
//
//   bench_scale [WORD...]   runs only the operations whose names contain one of the words
//
// Deep documents are the one exception to the ten-times rule: a listing grows with depth
// times nodes, so the two depths are chosen to make listings ten times apart in size.

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "arcweave/xlink_extended.h"
#include "bench/common/report.h"
#include "branchpad/form1.h"
#include "domprobe/explorer.h"
#include "interfaces/cdomfunctions.h"
#include "nodeview/node_tree.h"
#include "platform/component/runtime.h"
#include "platform/ui/prompter.h"
#include "rowgrove/form1.h"
#include "xmlservice/document.h"

namespace {

namespace fs = std::filesystem;
namespace report = domkit::bench;
using xmlservice::Document;
using xmlservice::Node;
using xmlservice::NodeList;

std::vector<std::string> g_only;  // the words of the command line

bool wanted(const std::string& name) {
    if (g_only.empty()) return true;
    for (const std::string& word : g_only)
        if (name.find(word) != std::string::npos) return true;
    return false;
}

// True when any of the named operations is to run.
bool anyWanted(std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (wanted(name)) return true;
    return false;
}

// What the runs read, so that the reads are not optimised away.
volatile std::uintptr_t g_sink = 0;

const fs::path& workDir() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("bench_scale." + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

std::string writeFile(const std::string& name, const std::string& text) {
    fs::path path = workDir() / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

Document loaded(const std::string& text) {
    Document document = Document::create();
    document.setAsync(false);
    if (!document.loadXML(text)) {
        std::fprintf(stderr, "bench_scale: a generated document did not load: %s\n",
                     document.parseError().reason.c_str());
        std::exit(1);
    }
    return document;
}

// A root with `children` elements, each with an attribute and a text.
std::string flatText(long children) {
    std::string text = "<r>";
    text.reserve(static_cast<std::size_t>(children) * 24 + 8);
    for (long i = 0; i < children; ++i) text += "<c n=\"" + std::to_string(i) + "\">t</c>";
    return text + "</r>";
}

// `depth` nested elements with an attribute each and a text at the bottom.
std::string deepText(long depth) {
    std::string text;
    for (long i = 0; i < depth; ++i) text += "<e n=\"" + std::to_string(i) + "\">";
    text += "end";
    for (long i = 0; i < depth; ++i) text += "</e>";
    return text;
}

// One element with `count` attributes.
std::string attributesText(long count) {
    std::string text = "<r";
    for (long i = 0; i < count; ++i) text += " a" + std::to_string(i) + "=\"v\"";
    return text + "/>";
}

// `count` elements under the root, each with an xml:id or without.
std::string idText(long count, bool ids) {
    std::string text = "<?xml version=\"1.0\"?>\n<doc>\n";
    text.reserve(static_cast<std::size_t>(count) * 28 + 32);
    for (long i = 0; i < count; ++i) {
        text += ids ? "<t xml:id=\"t" + std::to_string(i) + "\">x</t>\n"
                    : "<t n=\"t" + std::to_string(i) + "\">x</t>\n";
    }
    return text + "</doc>\n";
}

// Records of text in groups of 1,000 (child counts are 16-bit in CDomFunctions), `bytes` long.
std::string recordsText(std::size_t bytes) {
    std::string xml = "<catalogue><group>";
    for (int i = 0; xml.size() < bytes; ++i) {
        if (i > 0 && i % 1000 == 0) xml += "</group><group>";
        const std::string n = std::to_string(i);
        xml += "<record id='" + n + "'><name>alpha item " + n +
               "</name><text>a longer description of the record that does not hold the word</text>"
               "<note>plain</note></record>";
    }
    return xml + "</group></catalogue>";
}

// Runs work, then hands the heap's free pages back to the system, so that the next run
// faults in whatever it writes, at every size alike.
void coldHeap(const std::function<void()>& work) {
    work();
    malloc_trim(0);
}

// One operation at two sizes: the figures and the growth line.
void measure(const std::string& name, const std::string& smallLabel, const std::string& largeLabel,
             const report::Contender& small, const report::Contender& large) {
    if (!wanted(name)) return;
    report::Comparison c = report::growth(small, large);
    report::printFigure(name + "_" + smallLabel, c.peerSeconds * 1000, "ms");
    report::printFigure(name + "_" + largeLabel, c.oursSeconds * 1000, "ms");
    report::printRatio(name + "_growth", c);
}

// Reads every item of a list in the given order of indexes.
void readAll(const NodeList& list, const std::vector<long>& order) {
    std::uintptr_t sum = 0;
    for (long i : order) sum += list.item(i).identity();
    g_sink = sum;
}

std::vector<long> backwardOrder(long n) {
    std::vector<long> order;
    for (long i = n - 1; i >= 0; --i) order.push_back(i);
    return order;
}

// Every index once, in a scrambled order (a fixed pseudo-random permutation).
std::vector<long> randomOrder(long n) {
    std::vector<long> order(static_cast<std::size_t>(n));
    for (long i = 0; i < n; ++i) order[static_cast<std::size_t>(i)] = i;
    std::uint64_t state = 88172645463325252ull;
    for (long i = n - 1; i > 0; --i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        std::swap(order[static_cast<std::size_t>(i)], order[state % static_cast<std::uint64_t>(i + 1)]);
    }
    return order;
}

// A flat document and the list reads over it, at one size.
struct ListCase {
    explicit ListCase(long n) : document(loaded(flatText(n))), backward(backwardOrder(n)), scrambled(randomOrder(n)) {}
    Document document;
    std::vector<long> backward, scrambled;
};

// The libxml2 node under a handle (its identity is the node's address).
xmlNodePtr rawNode(const Node& node) { return reinterpret_cast<xmlNodePtr>(node.identity()); }

// The floor of a list read: the same tree read directly through libxml2, from an array of the
// list's nodes that the direct caller makes as ours makes its list, in the same order of
// indexes, touching what a read of ours touches at the least (the node's type and _private).
using DirectSource = std::function<void(xmlNodePtr root, std::vector<xmlNodePtr>& nodes)>;

void directChildren(xmlNodePtr root, std::vector<xmlNodePtr>& nodes) {
    for (xmlNodePtr c = root->children; c; c = c->next) nodes.push_back(c);
}

// "/r/c" through libxml2's XPath, its node set copied out as a selection of ours copies it.
void directSelection(xmlNodePtr root, std::vector<xmlNodePtr>& nodes) {
    xmlXPathContextPtr context = xmlXPathNewContext(root->doc);
    xmlXPathObjectPtr result = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>("/r/c"), context);
    if (result && result->nodesetval) {
        nodes.reserve(static_cast<std::size_t>(result->nodesetval->nodeNr));
        for (int i = 0; i < result->nodesetval->nodeNr; ++i) nodes.push_back(result->nodesetval->nodeTab[i]);
    }
    xmlXPathFreeObject(result);
    xmlXPathFreeContext(context);
}

// The elements named "c" below root in document order.
void directElements(xmlNodePtr root, std::vector<xmlNodePtr>& nodes) {
    const auto* name = reinterpret_cast<const xmlChar*>("c");
    xmlNodePtr n = root->children;
    while (n) {
        if (n->type == XML_ELEMENT_NODE) {
            if (xmlStrEqual(n->name, name)) nodes.push_back(n);
            if (n->children) {
                n = n->children;
                continue;
            }
        }
        while (n != root && !n->next) n = n->parent;
        if (n == root) break;
        n = n->next;
    }
}

std::uintptr_t directRead(xmlNodePtr n) {
    return reinterpret_cast<std::uintptr_t>(n) + static_cast<std::uintptr_t>(n->type) +
           reinterpret_cast<std::uintptr_t>(n->_private);
}

void directReadAll(const Document& document, const DirectSource& source, const std::vector<long>& order) {
    std::vector<xmlNodePtr> nodes;
    source(rawNode(document.documentElement()), nodes);
    std::uintptr_t sum = 0;
    for (long i : order) sum += directRead(nodes[static_cast<std::size_t>(i)]);
    g_sink = sum;
}

// An operation at 10,000 and 100,000 items, ours and the same done directly through libxml2:
// the growth of each, and ours over the direct one at each size, so that a reader sees
// whether our cost stays a constant factor of the floor as the document outgrows the caches.
void measureWithDirect(const std::string& name, const report::Contender& small, const report::Contender& large,
                       const report::Contender& directSmall, const report::Contender& directLarge) {
    if (!wanted(name)) return;
    measure(name, "10000", "100000", small, large);
    report::Comparison direct = report::growth(directSmall, directLarge);
    report::printFigure(name + "_direct_10000", direct.peerSeconds * 1000, "ms");
    report::printFigure(name + "_direct_100000", direct.oursSeconds * 1000, "ms");
    report::printRatio(name + "_direct_growth", direct);
    report::printRatio(name + "_over_direct_10000", report::compare(small, directSmall));
    report::printRatio(name + "_over_direct_100000", report::compare(large, directLarge));
}

void listReads() {
    const long small = 10000, large = 100000;
    if (!anyWanted({"child_nodes_backward", "child_nodes_random", "selection_backward", "selection_random",
                    "elements_by_tag_name_backward", "elements_by_tag_name_random", "child_nodes_backward_with_edits",
                    "elements_by_tag_name_backward_with_edits", "elements_by_tag_name_backward_with_matching_edits",
                    "child_nodes_emptied_from_front", "child_nodes_every_other_removed"}))
        return;
    ListCase s(small), l(large);
    using Source = std::function<NodeList(const Document&)>;
    struct Sources {
        const char* name;
        Source ours;
        DirectSource direct;
    };
    const Sources sources[] = {
        {"child_nodes", [](const Document& d) { return d.documentElement().childNodes(); }, directChildren},
        {"selection", [](const Document& d) { return d.selectNodes("/r/c"); }, directSelection},
        {"elements_by_tag_name", [](const Document& d) { return d.getElementsByTagName("c"); }, directElements},
    };
    for (const Sources& source : sources) {
        // A fresh list each run, so that nothing a list keeps carries over from the last run.
        for (const auto& [order, member] :
             {std::pair{"_backward", &ListCase::backward}, {"_random", &ListCase::scrambled}}) {
            measureWithDirect(
                source.name + std::string(order), [&, member = member] { readAll(source.ours(s.document), s.*member); },
                [&, member = member] { readAll(source.ours(l.document), l.*member); },
                [&, member = member] { directReadAll(s.document, source.direct, s.*member); },
                [&, member = member] { directReadAll(l.document, source.direct, l.*member); });
        }
    }
    // Backward reads of a live list while the document changes: 100 edits in all, spread
    // over the reads (a child appended and removed again). The direct reads make the same
    // edits through libxml2; their array stays right, as the child comes and goes at the end.
    auto withEdits = [](ListCase& c, const Source& source) {
        Node root = c.document.documentElement();
        NodeList list = source(c.document);
        const std::size_t every = c.backward.size() / 100;
        std::uintptr_t sum = 0;
        for (std::size_t k = 0; k < c.backward.size(); ++k) {
            if (k % every == 0) root.removeChild(root.appendChild(c.document.createElement("x")));
            sum += list.item(c.backward[k]).identity();
        }
        g_sink = sum;
    };
    auto directWithEdits = [](ListCase& c, const DirectSource& source) {
        xmlNodePtr root = rawNode(c.document.documentElement());
        std::vector<xmlNodePtr> nodes;
        source(root, nodes);
        const std::size_t every = c.backward.size() / 100;
        std::uintptr_t sum = 0;
        for (std::size_t k = 0; k < c.backward.size(); ++k) {
            if (k % every == 0) {
                xmlNodePtr x = xmlNewDocNode(root->doc, nullptr, reinterpret_cast<const xmlChar*>("x"), nullptr);
                xmlAddChild(root, x);
                xmlUnlinkNode(x);
                xmlFreeNode(x);
            }
            sum += directRead(nodes[static_cast<std::size_t>(c.backward[k])]);
        }
        g_sink = sum;
    };
    for (const Sources& source : sources) {
        if (std::string(source.name) == "selection") continue;  // a selection is not live
        measureWithDirect(
            std::string(source.name) + "_backward_with_edits", [&] { withEdits(s, source.ours); },
            [&] { withEdits(l, source.ours); }, [&] { directWithEdits(s, source.direct); },
            [&] { directWithEdits(l, source.direct); });
    }
    // The same for an element list while elements of its own name come and go: 100 times an
    // element "c" appended, and taken out again half-way to the next, so that each read after
    // a change finds one change of the list to follow.
    auto withMatchingEdits = [](ListCase& c) {
        Node root = c.document.documentElement();
        NodeList list = c.document.getElementsByTagName("c");
        const std::size_t every = c.backward.size() / 100;
        Node added;
        std::uintptr_t sum = 0;
        for (std::size_t k = 0; k < c.backward.size(); ++k) {
            if (k % every == 0) added = root.appendChild(c.document.createElement("c"));
            if (k % every == every / 2) root.removeChild(added);
            sum += list.item(c.backward[k]).identity();
        }
        g_sink = sum;
    };
    auto directWithMatchingEdits = [](ListCase& c) {
        xmlNodePtr root = rawNode(c.document.documentElement());
        std::vector<xmlNodePtr> nodes;
        directElements(root, nodes);
        const std::size_t every = c.backward.size() / 100;
        xmlNodePtr added = nullptr;
        std::uintptr_t sum = 0;
        for (std::size_t k = 0; k < c.backward.size(); ++k) {
            if (k % every == 0) {
                added = xmlNewDocNode(root->doc, nullptr, reinterpret_cast<const xmlChar*>("c"), nullptr);
                xmlAddChild(root, added);
            }
            if (k % every == every / 2) {
                xmlUnlinkNode(added);
                xmlFreeNode(added);
            }
            sum += directRead(nodes[static_cast<std::size_t>(c.backward[k])]);
        }
        g_sink = sum;
    };
    measureWithDirect(
        "elements_by_tag_name_backward_with_matching_edits", [&] { withMatchingEdits(s); },
        [&] { withMatchingEdits(l); }, [&] { directWithMatchingEdits(s); }, [&] { directWithMatchingEdits(l); });
    // A child list read at its end (so that it is indexed), then emptied by taking out its
    // first item until none is left; the children are put back at the end after each run.
    auto emptied = [](ListCase& c) {
        Node root = c.document.documentElement();
        NodeList list = root.childNodes();
        std::uintptr_t sum = list.item(list.length() - 1).identity();
        std::vector<Node> removed;
        removed.reserve(c.backward.size());
        while (list.length() > 0) removed.push_back(root.removeChild(list.item(0)));
        for (const Node& child : removed) sum += root.appendChild(child).identity();
        g_sink = sum;
    };
    auto directEmptied = [](ListCase& c) {
        xmlNodePtr root = rawNode(c.document.documentElement());
        std::vector<xmlNodePtr> removed;
        removed.reserve(c.backward.size());
        while (xmlNodePtr first = root->children) {
            xmlUnlinkNode(first);
            removed.push_back(first);
        }
        std::uintptr_t sum = 0;
        for (xmlNodePtr child : removed) sum += directRead(xmlAddChild(root, child));
        g_sink = sum;
    };
    measureWithDirect(
        "child_nodes_emptied_from_front", [&] { emptied(s); }, [&] { emptied(l); }, [&] { directEmptied(s); },
        [&] { directEmptied(l); });
    // The same list with every other child taken out on the way forward (as a walk that drops
    // what it does not keep); after each run the list is dropped and each child put back
    // before the one that followed it, so that every run walks the children in memory order.
    auto thinned = [](ListCase& c) {
        Node root = c.document.documentElement();
        NodeList list = root.childNodes();
        std::uintptr_t sum = list.item(list.length() - 1).identity();
        std::vector<std::pair<Node, Node>> removed;  // a child and the one after it
        removed.reserve(c.backward.size() / 2 + 1);
        for (long i = 0; i < list.length(); ++i) {
            Node child = list.item(i);
            Node after = child.nextSibling();
            removed.emplace_back(root.removeChild(child), after);
        }
        list = NodeList();
        for (const auto& [child, after] : removed) sum += root.insertBefore(child, after).identity();
        g_sink = sum;
    };
    auto directThinned = [](ListCase& c) {
        xmlNodePtr root = rawNode(c.document.documentElement());
        std::vector<std::pair<xmlNodePtr, xmlNodePtr>> removed;
        removed.reserve(c.backward.size() / 2 + 1);
        for (xmlNodePtr child = root->children; child;) {
            xmlNodePtr after = child->next;
            xmlUnlinkNode(child);
            removed.emplace_back(child, after);
            child = after ? after->next : nullptr;
        }
        std::uintptr_t sum = 0;
        for (const auto& [child, after] : removed)
            sum += directRead(after ? xmlAddPrevSibling(after, child) : xmlAddChild(root, child));
        g_sink = sum;
    };
    measureWithDirect(
        "child_nodes_every_other_removed", [&] { thinned(s); }, [&] { thinned(l); }, [&] { directThinned(s); },
        [&] { directThinned(l); });
}

// A document type declaring `count` entities.
std::string entitiesText(long count) {
    std::string text = "<!DOCTYPE r [<!ELEMENT r EMPTY>";
    for (long i = 0; i < count; ++i) text += "<!ENTITY e" + std::to_string(i) + " 'v'>";
    return text + "]><r/>";
}

void declarationMaps() {
    if (!wanted("entity_map_reads")) return;
    const Document s = loaded(entitiesText(1000)), l = loaded(entitiesText(10000));
    // Every entity of the document type by index, from a map taken afresh each run.
    auto read = [](const Document& d) {
        return [&d] {
            const xmlservice::NamedNodeMap entities = d.doctype().entities();
            std::uintptr_t sum = 0;
            for (long i = 0, n = entities.length(); i < n; ++i) sum += entities.item(i).identity();
            g_sink = sum;
        };
    };
    measure("entity_map_reads", "1000", "10000", read(s), read(l));
}

// The explorer on a document opened from a file, as the program holds it.
struct Opened {
    explicit Opened(const std::string& name, const std::string& text) : explorer(prompter) {
        explorer.open(writeFile(name, text));
        if (explorer.sCurrentFile.empty()) {
            std::fprintf(stderr, "bench_scale: the explorer did not open %s\n", name.c_str());
            std::exit(1);
        }
    }
    ui::ScriptedPrompter prompter;
    domprobe::Explorer explorer;
};

// The floor of the root's report on the same tree, made directly through libxml2: the
// children counted, the text joined (xmlNodeGetContent) and the markup written (xmlNodeDump),
// put together in one string as ours puts its report. (The index check's selection of every
// node is not repeated: ours keeps it while the document is unchanged.)
void directInspectRoot(const Document& document) {
    xmlNodePtr root = rawNode(document.documentElement());
    long children = 0;
    for (xmlNodePtr c = root->children; c; c = c->next) ++children;
    std::string report = "Node index: \t0\r\nNode name: \t";
    report += reinterpret_cast<const char*>(root->name);
    report += "\r\nNumber of child nodes: \t" + std::to_string(children) + "\r\nNode typed value : \t";
    xmlChar* text = xmlNodeGetContent(root);
    if (text) report += reinterpret_cast<const char*>(text);
    xmlFree(text);
    report += "\r\nNode XML: \t";
    xmlBufferPtr buffer = xmlBufferCreate();
    xmlNodeDump(buffer, root->doc, root, 0, 0);
    report.append(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                  static_cast<std::size_t>(xmlBufferLength(buffer)));
    xmlBufferFree(buffer);
    report += "\r\n";
    g_sink = report.size();
}

// The floor of the map command on the same tree: "//*[@*]" through libxml2's XPath (with the
// object cache our selections use), and the same lines for every element and attribute.
void directMapNodes(const Document& document) {
    xmlDocPtr doc = rawNode(document.documentElement())->doc;
    xmlXPathContextPtr context = xmlXPathNewContext(doc);
    xmlXPathContextSetCache(context, 1, -1, 0);
    xmlXPathObjectPtr result = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>("//*[@*]"), context);
    std::string pane;
    if (result && result->nodesetval) {
        for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
            xmlNodePtr element = result->nodesetval->nodeTab[i];
            pane += "Name: ";
            pane += reinterpret_cast<const char*>(element->name);
            pane += "\tValue: \r\n";
            for (xmlAttrPtr a = element->properties; a; a = a->next) {
                pane += "\tAtt name: ";
                pane += reinterpret_cast<const char*>(a->name);
                pane += "\tValue: ";
                if (a->children && !a->children->next && a->children->content) {
                    pane += reinterpret_cast<const char*>(a->children->content);
                } else if (xmlChar* value = xmlNodeListGetString(doc, a->children, 1)) {
                    pane += reinterpret_cast<const char*>(value);
                    xmlFree(value);
                }
                pane += "\r\n";
            }
        }
    }
    xmlXPathFreeObject(result);
    xmlXPathFreeContext(context);
    g_sink = pane.size();
}

void explorerCommands() {
    if (!anyWanted({"list_nodes_flat", "inspect_root_flat", "map_nodes_flat", "list_elements_flat", "list_nodes_deep",
                    "inspect_root_deep", "list_nodes_attributes", "map_nodes_attributes", "replace_element_type_flat"}))
        return;
    {
        // Every attribute of one element, read by its position in the element's map.
        Opened s("attributes1000.xml", attributesText(1000)), l("attributes10000.xml", attributesText(10000));
        measure(
            "list_nodes_attributes", "1000", "10000", [&] { s.explorer.mnuListNodesClick(); },
            [&] { l.explorer.mnuListNodesClick(); });
        measure(
            "map_nodes_attributes", "1000", "10000", [&] { s.explorer.DisplayMapNodes(s.explorer.oDocument, "//"); },
            [&] { l.explorer.DisplayMapNodes(l.explorer.oDocument, "//"); });
    }
    {
        Opened s("flat10000.xml", flatText(10000)), l("flat100000.xml", flatText(100000));
        measure(
            "list_nodes_flat", "10000", "100000", [&] { s.explorer.mnuListNodesClick(); },
            [&] { l.explorer.mnuListNodesClick(); });
        // The report holds the whole document's markup, and the index check selects every node.
        measureWithDirect(
            "inspect_root_flat", [&] { s.explorer.InspectNode(0); }, [&] { l.explorer.InspectNode(0); },
            [&] { directInspectRoot(s.explorer.oDocument); }, [&] { directInspectRoot(l.explorer.oDocument); });
        measureWithDirect(
            "map_nodes_flat", [&] { s.explorer.DisplayMapNodes(s.explorer.oDocument, "//"); },
            [&] { l.explorer.DisplayMapNodes(l.explorer.oDocument, "//"); },
            [&] { directMapNodes(s.explorer.oDocument); }, [&] { directMapNodes(l.explorer.oDocument); });
        // Element indexes are 16-bit: the larger document lists up to the overflow, so only
        // the smaller sizes are compared here.
        Opened s3("flat3000.xml", flatText(3000)), l3("flat30000.xml", flatText(30000));
        measure(
            "list_elements_flat", "3000", "30000", [&] { s3.explorer.ListElements(s3.explorer.oDocument); },
            [&] { l3.explorer.ListElements(l3.explorer.oDocument); });
    }
    if (wanted("replace_element_type_flat")) {
        // Every child of the root renamed, one replacement after another while the walk reads
        // the root's children by index; each run renames them back. Child counts are 16-bit.
        Opened s("rename3000.xml", flatText(3000)), l("rename30000.xml", flatText(30000));
        bool smallForward = true, largeForward = true;
        auto rename = [](Opened& o, bool& forward) {
            o.explorer.ReplaceElementType(forward ? "c" : "d", forward ? "d" : "c");
            forward = !forward;
        };
        measure(
            "replace_element_type_flat", "3000", "30000", [&] { rename(s, smallForward); },
            [&] { rename(l, largeForward); });
    }
    {
        // Depths whose listings are ten times apart in size (the output grows with the square of
        // the depth); the larger is the 10,000 levels the service accepts.
        Opened s("deep3162.xml", deepText(3162)), l("deep10000.xml", deepText(10000));
        if (wanted("list_nodes_deep")) {
            s.explorer.mnuListNodesClick();
            const double smallBytes = static_cast<double>(s.explorer.txtMessages().size());
            l.explorer.mnuListNodesClick();
            const double largeBytes = static_cast<double>(l.explorer.txtMessages().size());
            // Both sizes from memory the process has to fault in, as a user's listing is: malloc
            // maps a block of the larger listing afresh for every run, while it would serve the
            // smaller one from pages the last run left warm.
            report::Comparison c = report::growth([&] { coldHeap([&] { s.explorer.mnuListNodesClick(); }); },
                                                  [&] { coldHeap([&] { l.explorer.mnuListNodesClick(); }); });
            report::printFigure("list_nodes_deep_3162", c.peerSeconds * 1000, "ms");
            report::printFigure("list_nodes_deep_10000", c.oursSeconds * 1000, "ms");
            report::printFigure("list_nodes_deep_3162_output", smallBytes / 1e6, "MB");
            report::printFigure("list_nodes_deep_10000_output", largeBytes / 1e6, "MB");
            report::printFigure("list_nodes_deep_10000_rate", largeBytes / 1e6 / c.oursSeconds, "MB/s");
            report::printRatio("list_nodes_deep_growth", c);
        }
        Opened s1("deep1000.xml", deepText(1000));
        measure(
            "inspect_root_deep", "1000", "10000", [&] { s1.explorer.InspectNode(0); },
            [&] { l.explorer.InspectNode(0); });
    }
}

void viewers() {
    if (!anyWanted({"tree_core_build", "tree_branchpad_display", "tree_rowgrove_display"})) return;
    nodeview::tuneHeapForLargeTrees();  // as both programs set it at start
    const std::string smallPath = writeFile("children10000.xml", flatText(10000));
    const std::string largePath = writeFile("children100000.xml", flatText(100000));
    const Document s = loaded(flatText(10000)), l = loaded(flatText(100000));
    measure(
        "tree_core_build", "10000", "100000",
        [&] {
            nodeview::NodeTree tree;
            nodeview::buildNodeTree(tree, s.documentElement(), true, true);
        },
        [&] {
            nodeview::NodeTree tree;
            nodeview::buildNodeTree(tree, l.documentElement(), true, true);
        });

    // The windows, shown offscreen: Display, then the events that lay out and paint the tree.
    ui::ScriptedPrompter prompter;
    auto branchpadWindow = [&](const std::string& path) {
        auto window = std::make_unique<branchpad::Form1>(prompter);
        window->txtFile->setText(QString::fromStdString(path));
        window->show();
        window->btnLoad->click();
        return window;
    };
    auto rowgroveWindow = [&](const std::string& path) {
        auto window = std::make_unique<rowgrove::Form1>(prompter);
        window->Text1->setText(QString::fromStdString(path));
        window->show();
        window->Command1->click();
        return window;
    };
    {
        auto ws = branchpadWindow(smallPath), wl = branchpadWindow(largePath);
        measure(
            "tree_branchpad_display", "10000", "100000",
            [&] {
                ws->btnDisplay->click();
                QApplication::processEvents();
            },
            [&] {
                wl->btnDisplay->click();
                QApplication::processEvents();
            });
    }
    {
        auto ws = rowgroveWindow(smallPath), wl = rowgroveWindow(largePath);
        measure(
            "tree_rowgrove_display", "10000", "100000",
            [&] {
                ws->Command2->click();
                QApplication::processEvents();
            },
            [&] {
                wl->Command2->click();
                QApplication::processEvents();
            });
    }
}

void loads() {
    if (!anyWanted({"load_ids", "load_plain"})) return;
    const std::string idsSmall = writeFile("ids100000.xml", idText(100000, true));
    const std::string idsLarge = writeFile("ids1000000.xml", idText(1000000, true));
    const std::string plainSmall = writeFile("plain100000.xml", idText(100000, false));
    const std::string plainLarge = writeFile("plain1000000.xml", idText(1000000, false));
    // From a cold heap at both sizes, as a program's first load is: after a run, malloc gives
    // the larger tree's memory back to the system but keeps the smaller one's for the next.
    auto load = [](const std::string& path) {
        return [path] {
            coldHeap([&path] {
                Document document = Document::create();
                document.setAsync(false);
                if (!document.load(path)) std::fprintf(stderr, "bench_scale: %s did not load\n", path.c_str());
            });
        };
    };
    std::optional<double> withIds, without;
    if (wanted("load_ids")) {
        report::Comparison c = report::growth(load(idsSmall), load(idsLarge));
        report::printFigure("load_ids_100000", c.peerSeconds * 1000, "ms");
        report::printFigure("load_ids_1000000", c.oursSeconds * 1000, "ms");
        report::printRatio("load_ids_growth", c);
        withIds = c.oursSeconds;
    }
    if (wanted("load_plain")) {
        report::Comparison c = report::growth(load(plainSmall), load(plainLarge));
        report::printFigure("load_plain_100000", c.peerSeconds * 1000, "ms");
        report::printFigure("load_plain_1000000", c.oursSeconds * 1000, "ms");
        report::printRatio("load_plain_growth", c);
        without = c.oursSeconds;
    }
    if (withIds && without && *without > 0)
        report::printFigure("load_1000000_ids_over_plain", *withIds / *without, "x");
}

// A start tag's attributes are checked for duplicates and put into the tree, both in time
// linear in their number.
void attributeLoads() {
    if (!wanted("load_attributes")) return;
    const std::string small = attributesText(10000), large = attributesText(100000);
    auto load = [](const std::string& text) {
        return [&text] {
            Document document = Document::create();
            document.setAsync(false);
            if (!document.loadXML(text)) std::fprintf(stderr, "bench_scale: the attributes did not load\n");
        };
    };
    measure("load_attributes", "10000", "100000", load(small), load(large));
}

void searchAndReplace() {
    if (!wanted("search_and_replace")) return;
    auto functions = component::create<nodesmith::_CDomFunctions>(nodesmith::kCDomFunctionsClassId);
    Document s = loaded(recordsText(1'000'000)), l = loaded(recordsText(10'000'000));
    // Each run swaps the word back, so every run replaces in every record.
    auto replace = [&functions](Document& d, bool& forward) {
        functions->SearchAndReplace(d, nodesmith::NODE_TEXT, forward ? "alpha" : "omega", forward ? "omega" : "alpha");
        forward = !forward;
    };
    bool smallForward = true, largeForward = true;
    measure(
        "search_and_replace", "1MB", "10MB", [&] { replace(s, smallForward); }, [&] { replace(l, largeForward); });
}

// One extended link of `count` locators, each with a role of its own, and `count` arcs that
// each join one role to the next.
std::string extendedText(long count) {
    std::string text = "<e xmlns:x=\"http://www.w3.org/1999/xlink\" x:type=\"extended\">";
    for (long i = 0; i < count; ++i)
        text += "<l x:type=\"locator\" x:href=\"#t" + std::to_string(i) + "\" x:role=\"r" + std::to_string(i) + "\"/>";
    for (long i = 0; i < count; ++i)
        text += "<a x:type=\"arc\" x:from=\"r" + std::to_string(i) + "\" x:to=\"r" + std::to_string((i + 1) % count) +
                "\"/>";
    return text + "</e>";
}

void extendedLinks() {
    if (!wanted("extended_link_arcs")) return;
    const Document s = loaded(extendedText(1000)), l = loaded(extendedText(10000));
    auto build = [](const Document& d) {
        return [&d] {
            arcweave::XLinkExtended extended;
            extended.sBaseURL = "http://bench.invalid/doc.xml";
            extended.buildLinkset(d.documentElement(), "x");
            g_sink = extended.collSimpleLinks()->size();
        };
    };
    measure("extended_link_arcs", "1000", "10000", build(s), build(l));
}

// Runs of one edit on one node, n times over, each on a fresh document, beside the same edits
// made directly through libxml2 without the DOM's checks (the floor of that work): each run of
// ours should cost a constant times the floor at both sizes, and grow about ten times.
void edits() {
    if (!anyWanted({"edit_set_attribute", "edit_append_data", "edit_child_nodes_length", "edit_deep_chain"})) return;
    auto directDoc = [] {
        xmlDocPtr doc = xmlReadMemory("<r/>", 4, nullptr, nullptr, 0);  // with a dictionary, as ours
        return std::pair{doc, xmlDocGetRootElement(doc)};
    };
    // New attributes, each by its own name, on one element.
    auto setAttributes = [](long n) {
        return [n] {
            Document d = loaded("<r/>");
            Node r = d.documentElement();
            for (long i = 0; i < n; ++i) r.setAttribute("a" + std::to_string(i), "v");
            g_sink = r.identity();
        };
    };
    auto directAttributes = [directDoc](long n) {
        return [n, directDoc] {
            auto [doc, r] = directDoc();
            xmlAttrPtr last = nullptr;
            for (long i = 0; i < n; ++i) {
                const std::string name = "a" + std::to_string(i);
                xmlAttrPtr a = xmlNewDocProp(doc, reinterpret_cast<const xmlChar*>(name.c_str()),
                                             reinterpret_cast<const xmlChar*>("v"));
                a->parent = r;
                a->prev = last;
                if (last) last->next = a;
                else r->properties = a;
                last = a;
            }
            g_sink = reinterpret_cast<std::uintptr_t>(last);
            xmlFreeDoc(doc);
        };
    };
    measureWithDirect("edit_set_attribute", setAttributes(10000), setAttributes(100000), directAttributes(10000),
                      directAttributes(100000));
    // One character appended to one text, n times.
    auto appendData = [](long n) {
        return [n] {
            Document d = loaded("<r>x</r>");
            Node text = d.documentElement().firstChild();
            for (long i = 0; i < n; ++i) text.appendData("y");
            g_sink = static_cast<std::uintptr_t>(text.length());
        };
    };
    auto directAppend = [directDoc](long n) {
        return [n, directDoc] {
            auto [doc, r] = directDoc();
            xmlNodePtr text = xmlNewDocText(doc, reinterpret_cast<const xmlChar*>("x"));
            xmlAddChild(r, text);
            for (long i = 0; i < n; ++i) xmlNodeAddContentLen(text, reinterpret_cast<const xmlChar*>("y"), 1);
            g_sink = reinterpret_cast<std::uintptr_t>(text->content);
            xmlFreeDoc(doc);
        };
    };
    measureWithDirect("edit_append_data", appendData(10000), appendData(100000), directAppend(10000),
                      directAppend(100000));
    // A child appended and the length of a fresh child list read, n times (the direct caller
    // keeps its count).
    auto appendAndCount = [](long n) {
        return [n] {
            Document d = loaded("<r/>");
            Node r = d.documentElement();
            long sum = 0;
            for (long i = 0; i < n; ++i) {
                r.appendChild(d.createElement("c"));
                sum += r.childNodes().length();
            }
            g_sink = static_cast<std::uintptr_t>(sum);
        };
    };
    auto directAppendAndCount = [directDoc](long n) {
        return [n, directDoc] {
            auto [doc, r] = directDoc();
            long sum = 0, count = 0;
            for (long i = 0; i < n; ++i) {
                xmlAddChild(r, xmlNewDocNode(doc, nullptr, reinterpret_cast<const xmlChar*>("c"), nullptr));
                sum += ++count;
            }
            g_sink = static_cast<std::uintptr_t>(sum);
            xmlFreeDoc(doc);
        };
    };
    measureWithDirect("edit_child_nodes_length", appendAndCount(10000), appendAndCount(100000),
                      directAppendAndCount(10000), directAppendAndCount(100000));
    // A chain n deep, each new element appended under the last.
    auto deepChain = [](long n) {
        return [n] {
            Document d = loaded("<r/>");
            Node at = d.documentElement();
            for (long i = 0; i < n; ++i) at = at.appendChild(d.createElement("e"));
            g_sink = at.identity();
        };
    };
    auto directDeepChain = [directDoc](long n) {
        return [n, directDoc] {
            auto [doc, at] = directDoc();
            for (long i = 0; i < n; ++i)
                at = xmlAddChild(at, xmlNewDocNode(doc, nullptr, reinterpret_cast<const xmlChar*>("e"), nullptr));
            g_sink = reinterpret_cast<std::uintptr_t>(at);
            xmlFreeDoc(doc);
        };
    };
    measureWithDirect("edit_deep_chain", deepChain(10000), deepChain(100000), directDeepChain(10000),
                      directDeepChain(100000));
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) g_only.emplace_back(argv[i]);
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication application(qtArgc, qtArgv);

    listReads();
    declarationMaps();
    explorerCommands();
    loads();
    attributeLoads();
    searchAndReplace();
    extendedLinks();
    edits();
    viewers();  // last: it sets the heap up as the viewers do, for the rest of the process

    std::error_code ignored;
    fs::remove_all(workDir(), ignored);
    return 0;
}
