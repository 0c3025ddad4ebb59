// CDomFunctions beside the same work done directly with libxml2, in one process:
// 1,000 IsNodeIndexOK calls on a 30,000-node document (the direct way walks every node of
// the document per call, as the "//" selection does), and SearchAndReplace of text nodes
// over a 10 MB document (the direct way is a recursive walk over the libxml2 tree).
// Ends with one ratio or figure line per goal, the ratios from interleaved pairs.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "bench/common/report.h"
#include "interfaces/cdomfunctions.h"
#include "platform/owners/xml.h"
#include "platform/component/runtime.h"
#include "xmlservice/document.h"

namespace {

using component::VTrue;

constexpr int kIndexCalls = 1000;

using owners::XmlDocPtr;

// Elements with one text child each: 2 nodes per item, about 30,000 nodes in all.
std::string indexDocumentText() {
    std::string xml = "<root>";
    for (int i = 0; i < 14999; ++i) xml += "<item>" + std::to_string(i) + "</item>";
    xml += "</root>";
    return xml;
}

// About 10 MB of records, each with a name that holds the searched word and a longer text,
// in groups of 1,000 (child counts are 16-bit in CDomFunctions).
std::string searchDocumentText() {
    std::string xml = "<catalogue><group>";
    for (int i = 0; xml.size() < 10'000'000; ++i) {
        if (i > 0 && i % 1000 == 0) xml += "</group><group>";
        const std::string n = std::to_string(i);
        xml += "<record id='" + n + "'><name>alpha item " + n +
               "</name><text>a longer description of the record that does not hold the word</text>"
               "<note>plain</note></record>";
    }
    xml += "</group></catalogue>";
    return xml;
}

xmlservice::Document serviceDocument(const std::string& text) {
    xmlservice::Document document = xmlservice::Document::create();
    document.setAsync(false);
    if (!document.loadXML(text)) std::fprintf(stderr, "bench_nodesmith: the service did not load the document\n");
    return document;
}

XmlDocPtr libxmlDocument(const std::string& text) {
    return XmlDocPtr(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, XML_PARSE_NOBLANKS));
}

// What "//" selects: every node below the document node, without attributes or the DTD.
long countDescendants(xmlNode* node) {
    long count = 0;
    for (xmlNode* child = node->children; child; child = child->next) {
        if (child->type == XML_DTD_NODE) continue;
        count += 1 + countDescendants(child);
    }
    return count;
}

bool directIndexOK(xmlDoc* doc, int index) {
    return index >= 0 && index <= countDescendants(reinterpret_cast<xmlNode*>(doc)) - 1;
}

// Replaces every occurrence of oldText in the text nodes below node; true when any was found.
bool directReplace(xmlNode* node, const char* oldText, const char* newText) {
    bool found = false;
    const std::size_t oldLength = std::strlen(oldText);
    for (xmlNode* child = node->children; child; child = child->next) {
        if (child->type == XML_TEXT_NODE) {
            const char* content = reinterpret_cast<const char*>(child->content);
            if (!content || !std::strstr(content, oldText)) continue;
            std::string text = content, result;
            std::size_t from = 0, at;
            while ((at = text.find(oldText, from)) != std::string::npos) {
                result.append(text, from, at - from);
                result += newText;
                from = at + oldLength;
            }
            result.append(text, from, std::string::npos);
            xmlNodeSetContent(child, reinterpret_cast<const xmlChar*>(result.c_str()));
            found = true;
        } else if (child->children && child->type != XML_ENTITY_REF_NODE) {
            found = directReplace(child, oldText, newText) || found;
        }
    }
    return found;
}

// Drops both documents, hands their memory back, and loads both again from text.
void reloadBoth(const std::string& text, xmlservice::Document& document, XmlDocPtr& doc) {
    document = xmlservice::Document();
    doc.reset();
    malloc_trim(0);
    document = serviceDocument(text);
    doc = libxmlDocument(text);
}

}  // namespace

int main() {
    namespace report = domkit::bench;
    auto functions = component::create<nodesmith::_CDomFunctions>(nodesmith::kCDomFunctionsClassId);

    // 1,000 index checks on the 30,000-node document, loaded again for each pair (as the
    // larger one below, for the same reason).
    {
        const std::string text = indexDocumentText();
        xmlservice::Document document;
        XmlDocPtr doc;
        const auto loadBoth = [&] { reloadBoth(text, document, doc); };
        const report::Comparison c = report::compare(
            [&] {
                for (int i = 0; i < kIndexCalls; ++i)
                    benchmark::DoNotOptimize(functions->IsNodeIndexOK(document, static_cast<std::int16_t>(i * 29)));
            },
            [&] {
                for (int i = 0; i < kIndexCalls; ++i) benchmark::DoNotOptimize(directIndexOK(doc.get(), i * 29));
            },
            15, true, loadBoth);
        report::printFigure("is_node_index_ok_per_call", c.oursSeconds / kIndexCalls * 1e6, "us");
        report::printRatio("is_node_index_ok", c);
    }

    // SearchAndReplace of text over 10 MB; each pass swaps the word back, so every pass
    // replaces in every record. Both walks are bound by the latency of the tree's memory,
    // which depends on where a load placed it: both documents are loaded again for each
    // pair, so that the median covers several placements rather than the one a process drew.
    {
        const std::string text = searchDocumentText();
        xmlservice::Document document;
        XmlDocPtr doc;
        bool oursForward = true, directForward = true;
        bool failed = false;
        const auto loadBoth = [&] {
            reloadBoth(text, document, doc);
            oursForward = directForward = true;
        };
        const report::Comparison c = report::compare(
            [&] {
                if (functions->SearchAndReplace(document, nodesmith::NODE_TEXT, oursForward ? "alpha" : "omega",
                                                oursForward ? "omega" : "alpha") != VTrue)
                    failed = true;
                oursForward = !oursForward;
            },
            [&] {
                benchmark::DoNotOptimize(directReplace(reinterpret_cast<xmlNode*>(doc.get()),
                                                       directForward ? "alpha" : "omega",
                                                       directForward ? "omega" : "alpha"));
                directForward = !directForward;
            },
            21, true, loadBoth);
        if (failed) {
            std::fprintf(stderr, "bench_nodesmith: SearchAndReplace failed: %s\n",
                         functions->GetErrorInfoXML().c_str());
            return 1;
        }
        // The same work on both sides: after as many passes each, the documents read the same.
        if (directForward != oursForward)
            directReplace(reinterpret_cast<xmlNode*>(doc.get()), directForward ? "alpha" : "omega",
                          directForward ? "omega" : "alpha");
        owners::XmlBufferPtr direct(xmlBufferCreate());
        xmlNodeDump(direct.get(), doc.get(), xmlDocGetRootElement(doc.get()), 0, 0);
        if (document.documentElement().xml() != reinterpret_cast<const char*>(xmlBufferContent(direct.get()))) {
            std::fprintf(stderr, "bench_nodesmith: SearchAndReplace and the direct walk left different documents\n");
            return 1;
        }
        report::printFigure("search_and_replace_10mb", c.oursSeconds * 1000, "ms");
        report::printFigure("search_and_replace_10mb_direct", c.peerSeconds * 1000, "ms");
        report::printRatio("search_and_replace", c);
    }
    return 0;
}
