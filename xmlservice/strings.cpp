// Text helpers: UTF-16 offsets over UTF-8 text, names, descendant text and the "//" walk.

#include <libxml/tree.h>

#include "xmlservice/detail/internal.h"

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
    auto start = [](unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':'; };
    auto rest = [&](unsigned char c) { return start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; };
    bool valid = start(static_cast<unsigned char>(name[0]));
    for (std::size_t i = 0; i < name.size(); ++i) {
        auto c = static_cast<unsigned char>(name[i]);
        if (c >= 0x80) return xmlValidateName(xs(name), 0) == 0;
        if (i > 0 && !rest(c)) valid = false;
    }
    return valid;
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
