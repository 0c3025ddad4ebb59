// Arbitrary expressions selected on one fixed document, in either selection language: the first
// byte picks the language and the node the selection starts from, the rest is the expression.
// Every node selected is read; a rejected expression is the service's error. Nothing may crash,
// leak or hang.

#include <cstddef>
#include <cstdint>
#include <string>

#include "xmlservice/document.h"

namespace {

// Every kind of node a selection can reach: namespaces (default and prefixed), attributes,
// ids, text, CDATA, comments, processing instructions, an entity reference.
constexpr const char* kDocument =
    "<?xml version='1.0'?>\n"
    "<!DOCTYPE root [<!ATTLIST item key ID #IMPLIED><!ENTITY ent 'entity text'>]>\n"
    "<?top data?>\n"
    "<root xmlns='urn:default' xmlns:p='urn:p' a='1' p:b='2'>\n"
    "  <item key='k1' n='3'>one<sub>two</sub>&ent;</item>\n"
    "  <item key='k2' n='-0.5' xml:lang='en-GB'><![CDATA[three]]><!--four--></item>\n"
    "  <p:item p:n='5' xml:id='x1'><?pi five?><p:sub/>six</p:item>\n"
    "  <empty/>\n"
    "</root>\n";

xmlservice::Document& fixedDocument(bool xpath) {
    static xmlservice::Document docs[2];
    xmlservice::Document& doc = docs[xpath];
    if (doc.isNull()) {
        doc = xmlservice::Document::create();
        doc.setAsync(false);
        doc.setValidateOnParse(false);
        doc.setResolveExternals(false);
        if (!doc.loadXML(kDocument)) __builtin_trap();
        if (xpath) {
            doc.setProperty("SelectionLanguage", "XPath");
            doc.setProperty("SelectionNamespaces", "xmlns:d='urn:default' xmlns:p='urn:p'");
        }
    }
    return doc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t flags = data[0];
    const std::string expression(reinterpret_cast<const char*>(data) + 1, size - 1);
    xmlservice::Document& doc = fixedDocument(flags & 1);
    // From the document, its root element, or a node deeper down (relative paths, "..").
    xmlservice::Node context = doc;
    if (flags & 2) context = doc.documentElement();
    if (flags & 4) context = doc.documentElement().firstChild();
    try {
        if (flags & 8) {
            xmlservice::Node found = context.selectSingleNode(expression);
            if (!found.isNull()) (void)found.nodeName();
        } else {
            xmlservice::NodeList list = context.selectNodes(expression);
            const long length = list.length();
            for (long i = 0; i < length && i < 64; ++i) {
                xmlservice::Node node = list.item(i);
                (void)node.nodeName();
                (void)node.nodeValue();
            }
            (void)list.item(length);  // past the end: null
        }
    } catch (const component::Error&) {
    }
    return 0;
}
