#pragma once
// Private: the namespace declarations in scope while the document's own parse builds its tree.
// libxml2's tree builder finds the namespace of every prefixed name by climbing through all the
// element's ancestors, so a deep document costs the square of its depth. The parse hook keeps
// the declarations of the open elements here instead, per prefix, and hands the tree builder
// such names without their prefix; it then sets the namespace it would have found. Whatever the
// tree builder needs a prefix for (validation, attributes a DTD declares, the xml prefix, an
// undeclared prefix) goes through libxml2's own path unchanged.

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstddef>
#include <unordered_map>
#include <vector>

namespace xmlservice::detail {

class NamespaceScope {
public:
    // What the tree builder is handed for one start tag.
    struct Start {
        const xmlChar* prefix = nullptr;
        const xmlChar* uri = nullptr;
        const xmlChar** values = nullptr;
        const xmlChar* writtenPrefix = nullptr;  // the element's, as the parser gave them
        const xmlChar** written = nullptr;
        bool taken = false;  // the element's namespace is set afterwards
        int depth = -1;      // the element's level, or -1 when the scope is not kept
    };

    // True when a start tag declares no namespace and names none (most tags of most
    // documents): the scope has nothing to learn from it and the tree builder nothing to be
    // spared, so neither begin nor end need be called for it.
    static bool untouched(const xmlChar* uri, int namespaces, int attributes, const xmlChar** values) {
        if (uri || namespaces > 0) return false;
        for (int i = 0; i < attributes; ++i)
            if (values[5 * i + 2]) return false;
        return true;
    }
    // Before the tree builder makes the element: what to hand it.
    // own: the document's own parse (entity content has parses of its own, which keep no scope).
    Start begin(xmlParserCtxtPtr ctxt, bool own, const xmlChar* prefix, const xmlChar* uri, int attributes,
                int defaulted, const xmlChar** values);
    // After it: the element's declarations come into scope and its names get their namespaces.
    void end(xmlParserCtxtPtr ctxt, const Start& start, int namespaces, const xmlChar** declarations, int attributes);

private:
    // An open element that declares namespaces.
    struct Frame {
        xmlNodePtr element = nullptr;
        std::size_t depth = 0;
        std::size_t undo = 0;  // the count of pushed prefixes before its declarations
    };
    bool usable(xmlParserCtxtPtr ctxt, int defaulted) const;
    xmlNsPtr find(const xmlChar* prefix) const;
    void leaveTo(std::size_t depth);

    // Per prefix (the parser's dictionary string; null for the default namespace), the
    // declarations of it in scope, innermost last.
    std::unordered_map<const xmlChar*, std::vector<xmlNsPtr>> inScope_;
    std::vector<const xmlChar*> pushed_;  // prefixes in the order they were declared
    std::vector<Frame> frames_;           // outermost first
    std::vector<const xmlChar*> values_;  // the attributes handed to the tree builder
    std::vector<xmlNsPtr> attributeNs_;   // the namespaces of those that lost their prefix
    bool broken_ = false;                 // the tree went where the scope cannot follow
};

}  // namespace xmlservice::detail
