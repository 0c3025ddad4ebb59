// Text helpers: UTF-16 offsets over UTF-8 text, names, descendant text and the "//" walk.

#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include <cstdio>
#include <cstring>

#include "platform/owners/xml.h"
#include "xmlservice/detail/nodes.h"
#include "xmlservice/detail/private_fields.h"
#include "xmlservice/detail/strings.h"
#include "xmlservice/detail/walks.h"

namespace xmlservice::detail {

namespace {
// The length in bytes of the UTF-8 sequence starting with lead (1 for stray bytes).
int sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}
}  // namespace

std::size_t utf8OffsetOfUtf16(const std::string& text, long offset16) {
    std::size_t at = 0;
    long units = 0;
    while (units < offset16) {
        if (at >= text.size()) return std::string::npos;
        int len = sequenceLength(static_cast<unsigned char>(text[at]));
        int width = len == 4 ? 2 : 1;
        if (units + width > offset16) return std::string::npos;  // inside a surrogate pair
        units += width;
        at += static_cast<std::size_t>(len);
    }
    return at > text.size() ? std::string::npos : at;
}

long utf16Length(const std::string& text) {
    long units = 0;
    for (std::size_t at = 0; at < text.size();) {
        int len = sequenceLength(static_cast<unsigned char>(text[at]));
        units += len == 4 ? 2 : 1;
        at += static_cast<std::size_t>(len);
    }
    return units;
}

bool isValidName(const std::string& name) {
    if (name.empty()) return false;
    // Most names are ASCII: check those here, leave the rest to libxml2's full rules.
    auto start = [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    };
    auto rest = [&](unsigned char c) { return start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; };
    bool valid = start(static_cast<unsigned char>(name[0]));
    for (std::size_t i = 0; i < name.size(); ++i) {
        auto c = static_cast<unsigned char>(name[i]);
        if (c >= 0x80) return xmlValidateName(xs(name), 0) == 0;
        if (i > 0 && !rest(c)) valid = false;
    }
    return valid;
}

std::string qualifiedNameRefusal(const std::string& name) {
    // As the parser splits a name: without a prefix, or with a part after the first colon that
    // cannot start a name (a colon, a digit, ...), the name is kept whole, colons and all.
    const std::size_t colon = name.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == name.size()) return "";
    const auto start = static_cast<unsigned char>(name[colon + 1]);
    const bool startsName = start >= 0x80 || start == '_' || (start >= 'a' && start <= 'z') ||
                            (start >= 'A' && start <= 'Z');
    if (!startsName || name.find(':', colon + 1) == std::string::npos) return "";
    return "The name " + name + " holds more than one colon, which namespaces do not allow";
}

namespace {
// The code point at text[at] and its length in bytes; length 0 for bytes that are not UTF-8.
std::pair<char32_t, int> decodeAt(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return {lead, 1};
    const int len = sequenceLength(lead);
    if (len == 1 || at + static_cast<std::size_t>(len) > text.size()) return {0, 0};
    char32_t c = lead & (0x7F >> len);
    for (int i = 1; i < len; ++i) {
        const unsigned char b = byte(at + static_cast<std::size_t>(i));
        if ((b & 0xC0) != 0x80) return {0, 0};
        c = (c << 6) | (b & 0x3F);
    }
    // Overlong forms and values past Unicode are not UTF-8 either.
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kLeast[len] || c > 0x10FFFF) return {0, 0};
    return {c, len};
}

bool isXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

std::string hex(char32_t c) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%X", static_cast<unsigned>(c));
    return buffer;
}
}  // namespace

std::string characterRefusal(std::string_view text, int libxmlType) {
    // Most text is printable ASCII: only the rest is decoded.
    std::size_t plain = 0;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80 || (c < 0x20 && c != '\t' && c != '\n' && c != '\r')) break;
        ++plain;
    }
    if (plain == text.size()) return "";
    for (std::size_t at = plain; at < text.size();) {
        const auto [c, len] = decodeAt(text, at);
        if (len == 0)
            return "Input is not proper UTF-8: byte " + hex(static_cast<unsigned char>(text[at])) + " at offset " +
                   std::to_string(at);
        if (!isXmlChar(c)) {
            // The parser's words: "invalid Char value N" below space, "out of allowed range" above.
            if (c >= 0x20) return "Char " + hex(c) + " out of allowed range";
            const std::string value = std::to_string(static_cast<unsigned>(c));
            switch (libxmlType) {
            case XML_ATTRIBUTE_NODE: return "invalid character in attribute value";
            case XML_COMMENT_NODE: return "xmlParseComment: invalid xmlChar value " + value;
            case XML_PI_NODE: return "Processing instruction invalid Char value " + value;
            case XML_CDATA_SECTION_NODE: return "CData section invalid Char value " + value;
            default: return "PCDATA invalid Char value " + value;
            }
        }
        at += static_cast<std::size_t>(len);
    }
    return "";
}

std::string declarationRefusal(const char* prefix, const std::string& uri) {
    static const std::string xmlUri = "http://www.w3.org/XML/1998/namespace";
    static const std::string xmlnsUri = "http://www.w3.org/2000/xmlns/";
    const std::string p = prefix ? prefix : "";
    if (prefix && p.empty()) return "The namespace declaration xmlns: names no prefix";
    if (p == "xmlns") return "redefinition of the xmlns prefix is forbidden";
    if (p == "xml") return uri == xmlUri ? "" : "xml namespace prefix mapped to wrong URI";
    if (uri == xmlUri)
        return prefix ? "xml namespace URI mapped to wrong prefix"
                      : "xml namespace URI cannot be the default namespace";
    if (uri == xmlnsUri) return "reuse of the xmlns namespace name is forbidden";
    if (prefix && uri.empty()) return "xmlns:" + p + ": Empty XML namespace is not allowed";
    return characterRefusal(uri, XML_ATTRIBUTE_NODE);
}

std::string textOf(xmlNodePtr node) {
    switch (node->type) {
    case XML_ATTRIBUTE_NODE: return attributeValue(reinterpret_cast<xmlAttrPtr>(node));
    case XML_NAMESPACE_DECL: return str(proxyNs(node)->href);
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE: return str(node->content);
    case XML_ELEMENT_NODE:
    case XML_DOCUMENT_NODE:
    case XML_DOCUMENT_FRAG_NODE:
    case XML_ENTITY_REF_NODE:
    case XML_ENTITY_DECL: break;
    default: return "";
    }
    // Walked in document order by the nodes' own links, appending each text in place: a stack
    // of every pending sibling costs a store and a load per node, and on a tree larger than
    // the caches those keep the processor from running ahead to the next nodes. Entity content
    // hangs off its declaration, not off the reference, so the references entered stand on a
    // stack of their own to climb back out.
    std::string out;
    std::vector<xmlNodePtr> refs;
    auto children = [](xmlNodePtr n) -> xmlNodePtr {
        if (n->type == XML_ENTITY_REF_NODE) return n->children ? n->children->children : nullptr;
        if (n->type == XML_ELEMENT_NODE || n->type == XML_DOCUMENT_NODE || n->type == XML_DOCUMENT_FRAG_NODE ||
            n->type == XML_ENTITY_DECL)
            return n->children;
        return nullptr;
    };
    // Where the walk ends: the node itself, or for a reference the declaration its content hangs off.
    const xmlNodePtr top = node->type == XML_ENTITY_REF_NODE ? node->children : node;
    std::size_t depthGuard = 0;
    xmlNodePtr n = children(node);
    while (n) {
        if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
            if (n->content) out.append(reinterpret_cast<const char*>(n->content));
        } else if (xmlNodePtr c = children(n)) {
            if (n->type == XML_ENTITY_REF_NODE) {
                // A reference that leads back into its own entity would never end.
                if (++depthGuard > 1000000) break;
                refs.push_back(n);
            }
            n = c;
            continue;
        }
        // Next in document order: the next sibling, or that of the nearest ancestor that has one.
        while (n && !n->next) {
            xmlNodePtr up = n->parent;
            if (!refs.empty() && up == refs.back()->children) {
                up = refs.back();
                refs.pop_back();
            }
            n = up == top ? nullptr : up;
        }
        if (n) n = n->next;
    }
    return out;
}

std::string attributeValue(xmlAttrPtr a) {
    // Most attributes hold one text node, whose content is the value: read it as it stands,
    // without the joined copy that libxml2 makes of a list.
    if (xmlNodePtr c = a->children; c && !c->next && c->type == XML_TEXT_NODE) return str(c->content);
    return owners::takeXmlString(xmlNodeListGetString(a->doc, a->children, 1));
}

bool deeperThanLimit(xmlNodePtr root) {
    const long limit = static_cast<long>(xmlParserMaxDepth);
    auto level = [](xmlNodePtr n) { return n->type == XML_ELEMENT_NODE ? 1L : 0L; };
    long depth = level(root);  // the elements among the current node and its ancestors below root
    xmlNodePtr n = root;
    while (n) {
        if (depth > limit) return true;
        // Entity content hangs off its declaration: the walk neither enters nor counts it.
        if (n->children &&
            (n->type == XML_ELEMENT_NODE || n->type == XML_DOCUMENT_NODE || n->type == XML_DOCUMENT_FRAG_NODE)) {
            n = n->children;
            depth += level(n);
            continue;
        }
        while (n != root && !n->next) {
            depth -= level(n);
            n = n->parent;
        }
        if (n == root) break;
        depth -= level(n);
        n = n->next;
        depth += level(n);
    }
    return false;
}

void collectDescendants(xmlNodePtr root, std::vector<xmlNodePtr>& out) {
    xmlNodePtr n = root->children;
    while (n) {
        bool descend = false;
        switch (n->type) {
        case XML_ELEMENT_NODE:
            out.push_back(n);
            descend = n->children != nullptr;
            break;
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_COMMENT_NODE:
        case XML_PI_NODE:
        case XML_ENTITY_REF_NODE: out.push_back(n); break;
        default: break;
        }
        if (descend) {
            n = n->children;
            continue;
        }
        while (n && n != root && !n->next) n = n->parent;
        if (!n || n == root) break;
        n = n->next;
    }
}

namespace {
// Whether an element's qualified name (prefix:local) is name, without building it.
bool hasQualifiedName(xmlNodePtr e, const std::string& name) {
    const char* local = reinterpret_cast<const char*>(e->name);
    if (e->ns && e->ns->prefix) {
        const char* prefix = reinterpret_cast<const char*>(e->ns->prefix);
        std::size_t p = std::strlen(prefix);
        return name.size() > p && name.compare(0, p, prefix) == 0 && name[p] == ':' &&
               std::strcmp(name.c_str() + p + 1, local) == 0;
    }
    return std::strcmp(name.c_str(), local) == 0;
}
}  // namespace

namespace {
// Walks the elements named name ("*" for all) in document order from start (a node below
// root, or null) to the end of root's subtree, those inside entity references included, and
// calls visit(element, inEntity) for each until it returns false.
template <typename Visit>
void walkElements(xmlNodePtr start, xmlNodePtr root, const std::string& name, Visit visit) {
    const bool any = name == "*";
    // The references whose entity content the walk is in, innermost last: the content's nodes
    // have the entity as parent, so the walk climbs back out through this stack.
    std::vector<xmlNodePtr> refs;
    auto contentOf = [](xmlNodePtr ref) -> xmlNodePtr {
        xmlNodePtr ent = ref->children;
        return ent && ent->type == XML_ENTITY_DECL ? ent->children : nullptr;
    };
    auto entered = [&](xmlNodePtr ent) {
        for (xmlNodePtr r : refs)
            if (r->children == ent) return true;  // a reference inside its own entity
        return false;
    };
    xmlNodePtr n = start;
    while (n) {
        xmlNodePtr down = nullptr;
        if (n->type == XML_ELEMENT_NODE) {
            if ((any || hasQualifiedName(n, name)) && !visit(n, !refs.empty())) return;
            down = n->children;
        } else if (n->type == XML_ENTITY_REF_NODE) {
            down = entered(n->children) ? nullptr : contentOf(n);
            if (down) refs.push_back(n);
        }
        if (down) {
            n = down;
            continue;
        }
        // Next in document order: the next sibling, or that of the nearest ancestor that has one.
        while (n && n != root && !n->next) {
            xmlNodePtr up = n->parent;
            if (up && up->type == XML_ENTITY_DECL && !refs.empty() && refs.back()->children == up) {
                up = refs.back();
                refs.pop_back();
            }
            n = up;
        }
        if (!n || n == root) break;
        n = n->next;
    }
}
}  // namespace

void collectElements(xmlNodePtr root, const std::string& name, std::vector<xmlNodePtr>& out) {
    walkElements(root->type == XML_ENTITY_REF_NODE ? nullptr : root->children, root, name, [&](xmlNodePtr e, bool) {
        out.push_back(e);
        return true;
    });
}

bool nextElementAfter(xmlNodePtr node, xmlNodePtr root, const std::string& name, xmlNodePtr& found) {
    found = nullptr;
    // The node's ancestors up to root, none of them entity content.
    xmlNodePtr n = node;
    while (n != root && !n->next) {
        n = n->parent;
        if (!n || n->type == XML_ENTITY_DECL) return false;
    }
    if (n == root) return true;
    bool inEntity = false;
    walkElements(n->next, root, name, [&](xmlNodePtr e, bool entity) {
        found = e;
        inEntity = entity;
        return false;
    });
    return !inEntity;
}

}  // namespace xmlservice::detail
