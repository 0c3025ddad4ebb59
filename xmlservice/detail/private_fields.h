#pragma once
// Private: what the service keeps in the fields libxml2 leaves to its users (_private, and
// psvi, which no schema validation of ours uses). Each meaning has its accessors here, so that
// no other file casts these fields; what a field means follows from the kind of its holder.

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdint>

namespace xmlservice::detail {

struct DocData;

namespace fields {
// The one value of both markers below.
inline void* const kMarked = reinterpret_cast<void*>(std::uintptr_t{1});
}  // namespace fields

#pragma GCC visibility push(hidden)

// --- a document's state: _private of its libxml2 document and of its anchor ------------------
// Inline: every call of the service finds its document's state.
inline DocData* docDataOf(xmlDocPtr doc) { return doc ? static_cast<DocData*>(doc->_private) : nullptr; }
// The same for a node of document type (an anchor, or a libxml2 document seen as a node).
inline DocData* docDataOfDocumentNode(const _xmlNode* document) { return static_cast<DocData*>(document->_private); }
inline void setDocData(xmlDocPtr doc, DocData* data) { doc->_private = data; }
inline void setDocData(_xmlNode& anchor, DocData* data) { anchor._private = data; }

// --- a document still being parsed: _private of its libxml2 document -------------------------
// Whether the text had an XML declaration, until the document is put into a document state.
inline void markDeclared(xmlDocPtr doc) { doc->_private = fields::kMarked; }
// Reads that mark and clears the field for the state.
inline bool takeDeclaredMark(xmlDocPtr doc) {
    const bool declared = doc->_private != nullptr;
    doc->_private = nullptr;
    return declared;
}

// --- nodes handed out: _private of every other node and of attributes -------------------------
// A node that a handle has been given for is marked; nodes never handed out can be freed at
// once when the service drops them.
inline bool isExposed(const _xmlNode* node) { return node->_private == fields::kMarked; }
inline bool isExposed(const _xmlAttr* attribute) { return attribute->_private == fields::kMarked; }
inline void setExposed(_xmlNode* node) { node->_private = fields::kMarked; }

// --- proxies: what the service shows as nodes of what libxml2 keeps outside the tree ---------
// A namespace declaration's proxy (type XML_NAMESPACE_DECL) holds the declaration in _private.
inline xmlNsPtr proxyNs(const _xmlNode* proxy) { return static_cast<xmlNsPtr>(proxy->_private); }
inline void setProxyNs(xmlNodePtr proxy, xmlNsPtr ns) { proxy->_private = ns; }
// A notation's proxy (type XML_NOTATION_NODE) holds the notation in psvi.
inline xmlNotationPtr proxyNotation(const _xmlNode* proxy) { return static_cast<xmlNotationPtr>(proxy->psvi); }
inline void setProxyNotation(xmlNodePtr proxy, xmlNotationPtr notation) { proxy->psvi = notation; }

// --- attributes by DTD default: psvi of an attribute -----------------------------------------
// Marked when the attribute stands in the tree by its DTD default, not written in the document
// or set by a caller.
inline bool isDefaultedAttribute(const _xmlAttr* attribute) { return attribute->psvi == fields::kMarked; }
inline void markDefaultedAttribute(xmlAttrPtr attribute) { attribute->psvi = fields::kMarked; }
inline void markSpecifiedAttribute(xmlAttrPtr attribute) { attribute->psvi = nullptr; }

// --- a parser context: _private holds the state of the parse that runs it ----------------------
template <typename State>
State* parseStateOf(const _xmlParserCtxt* ctxt) {
    return static_cast<State*>(ctxt->_private);
}
template <typename State>
void setParseState(xmlParserCtxtPtr ctxt, State* state) {
    ctxt->_private = state;
}

#pragma GCC visibility pop

}  // namespace xmlservice::detail
