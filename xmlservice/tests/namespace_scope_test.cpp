// The parse finds the namespaces of prefixed names from the declarations in scope instead of
// libxml2's search through the ancestors: the tree it builds must be the one libxml2 builds.

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <string>
#include <vector>

#include "xmlservice/document.h"
#include "xmlservice/tests/support.h"

namespace xmlservice {
namespace {

std::string text(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : "(null)"; }

// Which declaration a namespace pointer is: the element that holds it (levels above the node)
// and its place there, so that two trees can be compared pointer for pointer.
std::string declaration(xmlNodePtr node, xmlNsPtr ns) {
    if (!ns) return "-";
    if (node->doc && ns == node->doc->oldNs) return "xml";
    int up = 0;
    for (xmlNodePtr n = node; n && n->type == XML_ELEMENT_NODE; n = n->parent, ++up) {
        int index = 0;
        for (xmlNsPtr d = n->nsDef; d; d = d->next, ++index)
            if (d == ns) return "@" + std::to_string(up) + "#" + std::to_string(index);
    }
    return "stray " + text(ns->prefix) + "=" + text(ns->href);
}

std::string name(xmlNodePtr owner, const xmlChar* local, xmlNsPtr ns) {
    const bool inDictionary = owner->doc && owner->doc->dict && xmlDictOwns(owner->doc->dict, local) == 1;
    return (ns ? text(ns->prefix) + "|" + text(ns->href) + "|" : std::string("||")) + text(local) + " " +
           declaration(owner, ns) + (inDictionary ? " dict" : "");
}

// Every element and attribute, in document order, with its namespace.
void describe(xmlNodePtr element, std::vector<std::string>& out, int depth = 0) {
    const std::string indent(static_cast<std::size_t>(depth), ' ');
    out.push_back(indent + name(element, element->name, element->ns));
    for (xmlNsPtr d = element->nsDef; d; d = d->next)
        out.push_back(indent + " xmlns " + text(d->prefix) + "=" + text(d->href));
    for (xmlAttrPtr a = element->properties; a; a = a->next)
        out.push_back(indent + " @" + name(element, a->name, a->ns));
    for (xmlNodePtr c = element->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) describe(c, out, depth + 1);
}

std::vector<std::string> libxml2Tree(const std::string& source) {
    xmlDocPtr doc = xmlReadMemory(
        source.data(), static_cast<int>(source.size()), nullptr, nullptr,
        XML_PARSE_NONET | XML_PARSE_COMPACT | XML_PARSE_DTDLOAD | XML_PARSE_DTDATTR | XML_PARSE_NOBLANKS);
    std::vector<std::string> out;
    EXPECT_NE(doc, nullptr);
    if (doc) describe(xmlDocGetRootElement(doc), out);
    xmlFreeDoc(doc);
    return out;
}

std::vector<std::string> serviceTree(const std::string& source) {
    Document doc = testing::parsed(source);
    std::vector<std::string> out;
    describe(reinterpret_cast<xmlNodePtr>(doc.documentElement().identity()), out);
    return out;
}

std::string manyAttributes(int count) {
    std::string s = "<r xmlns:p='urn:p'><a><e";
    for (int i = 0; i < count; ++i) s += " p:a" + std::to_string(i) + "='" + std::to_string(i) + "'";
    return s + " plain='x'/></a></r>";
}

// Levels that redeclare a prefix in turn, with names under it at every level.
std::string nested(int levels) {
    std::string s = "<r xmlns:p='urn:0' xmlns='urn:default'>";
    for (int i = 0; i < levels; ++i)
        s += i % 3 == 0 ? "<p:e xmlns:p='urn:" + std::to_string(i) + "' p:at='" + std::to_string(i) + "'>"
                        : "<p:e p:at='x' q='y'>";
    for (int i = 0; i < levels; ++i) s += "</p:e>";
    return s + "</r>";
}

struct Shape {
    const char* label;
    std::string source;
};

TEST(NamespaceScope, TreeIsTheOneLibxml2Builds) {
    const std::vector<Shape> shapes = {
        {"redeclared prefix", "<a xmlns:p='urn:1' p:x='1'><b xmlns:p='urn:2' p:x='2'><c p:y='3'/></b><d p:z='4'/></a>"},
        {"prefixed elements", "<p:a xmlns:p='urn:p' xmlns:q='urn:q'><q:b><p:c q:x='1' p:y='2' z='3'/></q:b></p:a>"},
        {"default namespace",
         "<a xmlns='urn:d'><b x='1'><c xmlns='urn:e'><d/></c><e xmlns=''><f/><g xmlns='urn:f'/></e></b></a>"},
        {"xml attributes",
         "<a xml:lang='en' xmlns:p='urn:p'><b xml:space='preserve' p:q='1' xml:id='i1'><xml:c xml:base='x'/></b></a>"},
        {"declared on the element itself",
         "<a xmlns:p='urn:outer'><b xmlns:p='urn:p' p:x='1' p:y='2'><p:c xmlns:p='urn:v' p:z='3'/></b>"
         "<p:d xmlns:q='urn:q' q:w='4' p:v='5'/></a>"},
        {"same name under two prefixes of one element", "<a xmlns:p='urn:1' xmlns:q='urn:2'><b p:x='1' q:x='2'/></a>"},
        {"DTD declaring attributes",
         "<!DOCTYPE a [<!ATTLIST b p:x CDATA 'd' xmlns:p CDATA 'urn:p' p:id ID #IMPLIED>]>"
         "<a><b xmlns:p='urn:p' p:y='1' p:id='i'/><b xmlns:p='urn:p'/></a>"},
        {"DTD without attributes", "<!DOCTYPE a [<!ELEMENT a ANY>]><a xmlns:p='urn:p'><p:b p:x='1'/></a>"},
        {"prefixed names in entity content",
         "<!DOCTYPE a [<!ENTITY e \"<p:b p:x='1'><c p:y='2'/></p:b>\">]><a xmlns:p='urn:p'><d>&e;</d>&e;<p:f p:z='3'/></a>"},
        {"many attributes", manyAttributes(300)},
        {"nested redeclarations", nested(60)},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.label);
        EXPECT_EQ(serviceTree(shape.source), libxml2Tree(shape.source));
    }
}

// Elements that end take their declarations out of scope: a sibling sees the outer ones.
TEST(NamespaceScope, DeclarationsEndWithTheirElement) {
    Document doc = testing::parsed(
        "<a xmlns:p='urn:outer'><b xmlns:p='urn:inner'><c p:x='1'/></b><d p:x='2'><p:e/></d></a>");
    Node root = doc.documentElement();
    EXPECT_EQ(root.childNodes().item(0).firstChild().attributes().item(0).namespaceURI(), "urn:inner");
    Node d = root.childNodes().item(1);
    EXPECT_EQ(d.attributes().item(0).namespaceURI(), "urn:outer");
    EXPECT_EQ(d.firstChild().namespaceURI(), "urn:outer");
}

}  // namespace
}  // namespace xmlservice
