// Parsing: a source parsed into a libxml2 document with the first error captured, and
// validated against the document's own DTD. load.cpp puts the result into a document;
// Document's load members are in document_load.cpp.

#include <libxml/parser.h>
#include <libxml/SAX2.h>
#include <libxml/entities.h>
#include <libxml/globals.h>
#include <libxml/hash.h>
#include <libxml/parserInternals.h>
#include <libxml/valid.h>
#include <libxml/xmlerror.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "platform/owners/xml.h"
#include "xmlservice/detail/allocation.h"
#include "xmlservice/detail/expansion.h"
#include "xmlservice/detail/fetch.h"
#include "xmlservice/detail/ids.h"
#include "xmlservice/detail/loading.h"
#include "xmlservice/detail/markup_checks.h"
#include "xmlservice/detail/namespace_scope.h"
#include "xmlservice/detail/parse_errors.h"
#include "xmlservice/detail/parse_state.h"
#include "xmlservice/detail/private_fields.h"
#include "xmlservice/detail/sax_attributes.h"
#include "xmlservice/detail/start_tags.h"
#include "xmlservice/detail/strings.h"
#include "xmlservice/detail/validation.h"
#include "xmlservice/detail/validity_hooks.h"
#include "xmlservice/url.h"

namespace xmlservice::detail {

namespace {

// Elements may nest this deep; deeper documents are refused by libxml2 ("Excessive depth").
constexpr unsigned kMaxDepth = 10000;

thread_local ParseState* currentState = nullptr;

// The error libxml2 reports, where it says it was met.
ErrorRecord errorOf(xmlErrorPtr error, xmlParserCtxtPtr ctxt) {
    ErrorRecord e;
    e.code = error->code;
    e.message = trimmedMessage(error->message);
    if (error->code == XML_ERR_ENTITY_LOOP && ctxt) e.message = entityStopReason(ctxt->myDoc, ctxt->depth, e.message);
    e.file = error->file ? error->file : "";
    e.line = error->line;
    e.column = error->int2;
    if (ctxt && ctxt->input && ctxt->input->cur && ctxt->input->base)
        e.filepos = static_cast<long>(ctxt->input->consumed + (ctxt->input->cur - ctxt->input->base));
    return e;
}

void record(ParseState* state, xmlErrorPtr error, xmlParserCtxtPtr ctxt) {
    // A document without a DTD is not invalid: validation applies to those that have one.
    if (!state || !error || error->level < XML_ERR_ERROR || error->code == XML_DTD_NO_DTD) return;
    if (deferDefaultError(state, error)) return;
    const bool validity = error->domain != XML_FROM_NAMESPACE && !state->validity.seen();
    const bool namespaces = error->domain == XML_FROM_NAMESPACE && error->code != XML_NS_ERR_UNDEFINED_NAMESPACE &&
                            error->code != XML_NS_ERR_QNAME && error->code != XML_NS_ERR_COLON &&
                            !state->namespaces.seen();
    // Made only when a record still wants it: a document may raise an error at every element.
    if (!validity && !namespaces && state->error.seen()) return;
    const ErrorRecord e = errorOf(error, ctxt);
    if (validity) state->validity.update(e);
    if (namespaces) state->namespaces.update(e);
    state->error.update(e);
}

void onParserError(void* user, xmlErrorPtr error) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(user);
    record(ctxt ? parseStateOf<ParseState>(ctxt) : currentState, error, ctxt);
}

// Errors raised outside a parse (the tree functions' own complaints) are captured when a
// validation runs, and otherwise dropped instead of being printed.
void onOtherError(void*, xmlErrorPtr error) { record(currentState, error, nullptr); }

// What the service's own checks found, where the parser stands.
ErrorRecord where(int code, const std::string& message, xmlParserCtxtPtr ctxt) {
    ErrorRecord e{code, message, "", 0, 0, 0};
    if (ctxt && ctxt->input) {
        e.file = ctxt->input->filename ? ctxt->input->filename : "";
        e.line = ctxt->input->line;
        e.column = ctxt->input->col;
        if (ctxt->input->cur && ctxt->input->base)
            e.filepos = static_cast<long>(ctxt->input->consumed + (ctxt->input->cur - ctxt->input->base));
    }
    return e;
}

}  // namespace

void note(FirstError& target, int code, const std::string& message, xmlParserCtxtPtr ctxt) {
    if (!target.seen()) target.update(where(code, message, ctxt));
}

void noteInvalid(ParseState* state, int code, const std::string& message, xmlParserCtxtPtr ctxt) {
    state->ownInvalid = true;
    note(state->validity, code, message, ctxt);
}

void noteNamespaceError(ParseState* state, int code, const std::string& message, xmlParserCtxtPtr ctxt) {
    note(state->namespaces, code, message, ctxt);
}

namespace {

void onStartDocument(void* user) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(user);
    xmlSAX2StartDocument(user);
    if (auto* state = parseStateOf<ParseState>(ctxt); state && ctxt == state->parser)
        state->standalone = ctxt->standalone == 1;
    // The parser does not register IDs: the table is made from the tree when first asked for
    // (makeIdTable), so loading a document of many IDs costs no more than one without. Only
    // while the external subset is read anyway: any flag there makes libxml2 read it.
    if (ctxt->loadsubset != 0) {
        ctxt->loadsubset |= XML_SKIP_IDS;
        parseStateOf<ParseState>(ctxt)->idsSkipped = true;
    }
    // The IDs a validation registers go into a table keyed without the name dictionary:
    // libxml2's dictionary hashes short keys by a few characters only, so many IDs like "t1",
    // "t2", ... would crowd its buckets.
    if (ctxt->myDoc && !ctxt->myDoc->ids) {
        ctxt->myDoc->ids = xmlHashCreate(32);
        parseStateOf<ParseState>(ctxt)->idFit = {ctxt->myDoc->ids, 32};
    }
    // Right after the XML declaration the input stands past its "?>" (and blanks after it).
    if (!ctxt->input || !ctxt->input->cur || !ctxt->myDoc) return;
    const xmlChar* p = ctxt->input->cur;
    const xmlChar* base = ctxt->input->base;
    while (p > base && (p[-1] == ' ' || p[-1] == '\t' || p[-1] == '\r' || p[-1] == '\n')) --p;
    if (p - base >= 2 && p[-1] == '>' && p[-2] == '?') markDeclared(ctxt->myDoc);
}

void onEntityDecl(void* user, const xmlChar* name, int type, const xmlChar* publicId, const xmlChar* systemId,
                  xmlChar* content) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(user);
    xmlSAX2EntityDecl(user, name, type, publicId, systemId, content);
    auto* state = parseStateOf<ParseState>(ctxt);
    if (state && state->readEntities && type == XML_EXTERNAL_GENERAL_PARSED_ENTITY) ctxt->options |= XML_PARSE_DTDVALID;
}

// Names the namespace rules refuse and no valid document needs: a prefixed name whose local
// part holds another colon, and a namespace declaration without its prefix ("xmlns:"). A
// colon at the start or the end of a name is kept, as XML 1.0 allows it.
void checkQualifiedNames(xmlParserCtxtPtr ctxt, ParseState* state, const xmlChar* localname, const xmlChar* prefix,
                         const SaxAttributes& attributes) {
    if (state->namespaces.seen()) return;
    auto refuse = [&](const xmlChar* p, const xmlChar* local) {
        noteNamespaceError(
            state, XML_NS_ERR_QNAME,
            "The name " + qualified(p, local) + " holds more than one colon, which namespaces do not allow", ctxt);
    };
    if (prefix && xmlStrchr(localname, ':')) refuse(prefix, localname);
    for (int i = 0; i < attributes.size(); ++i) {
        const SaxAttribute a = attributes[i];
        const xmlChar* local = a.local;
        const xmlChar* p = a.prefix;
        if (p && xmlStrchr(local, ':')) refuse(p, local);
        else if (!p && local[0] == 'x' && xmlStrEqual(local, reinterpret_cast<const xmlChar*>("xmlns:")))
            noteNamespaceError(state, XML_NS_ERR_EMPTY, "The namespace declaration xmlns: names no prefix", ctxt);
    }
}

// A namespace name written with references is the text they stand for (the parser keeps them
// as written when it keeps entity references as nodes); two attributes of one local name
// in what then turns out to be one namespace are one attribute twice.
void replaceReferencesInNamespaceNames(xmlParserCtxtPtr ctxt, ParseState* state) {
    xmlNodePtr element = ctxt->node;
    if (!element || element->type != XML_ELEMENT_NODE) return;
    for (xmlNsPtr ns = element->nsDef; ns; ns = ns->next) {
        if (!ns->href || !xmlStrchr(ns->href, '&')) continue;
        if (xmlChar* replaced = xmlStringDecodeEntities(ctxt, ns->href, XML_SUBSTITUTE_REF, 0, 0, 0)) {
            xmlFree(const_cast<xmlChar*>(ns->href));
            ns->href = replaced;
            state->namespacesReplaced = true;
        }
    }
    if (!state->namespacesReplaced || state->namespaces.seen()) return;
    for (xmlAttrPtr a = element->properties; a; a = a->next) {
        if (!a->ns || !a->ns->href) continue;
        for (xmlAttrPtr b = a->next; b; b = b->next)
            if (b->ns && b->ns != a->ns && b->ns->href && xmlStrEqual(a->name, b->name) &&
                xmlStrEqual(a->ns->href, b->ns->href)) {
                noteNamespaceError(state, XML_NS_ERR_ATTRIBUTE_REDEFINED,
                                   "Namespaced Attribute " + str(a->name) + " in '" + str(a->ns->href) + "' redefined",
                                   ctxt);
                return;
            }
    }
}

// The reason of a load that passed its deadline while doing what (parsed, validated).
std::string timedOutReason(const ParseState& state, const char* doing) {
    return std::string("The document could not be ") + doing + ": the load timed out (its limit is " +
           durationText(state.timeLimit) + ")";
}

// Stops the parse where it stands: the load fails with reason, unless the parse failed before
// (what it noted until now did not fail it).
void stopParse(xmlParserCtxtPtr ctxt, ParseState* state, const std::string& reason, int code = XML_ERR_USER_STOP) {
    if (!state->stopped && ctxt->wellFormed && (!state->parser || state->parser->wellFormed))
        state->error.replace(where(code, reason, ctxt));
    state->stopped = true;
    if (ctxt->disableSAX && !ctxt->wellFormed) return;
    xmlStopParser(ctxt);
    ctxt->wellFormed = 0;
}

// Stops the parse once the load's deadline has passed; every parse of the load (the document's
// and those of its entities) stops at its next check.
void checkDeadline(xmlParserCtxtPtr ctxt, ParseState* state) {
    if (!state->timedOut && Clock::now() < state->deadline) return;
    state->timedOut = true;
    stopParse(ctxt, state, timedOutReason(*state, "parsed"));
}

// The text of the attributes an element takes from their DTD defaults (names and values)
// counts against the document's budget as the text of entity references does: a long default
// taken by many elements would otherwise multiply a small document.
void countDefaults(xmlParserCtxtPtr ctxt, ParseState* state, const SaxAttributes& attributes, int defaulted) {
    // Each counts as the text that writing it takes (' name="value"'): many defaults of empty
    // values are many attributes all the same.
    constexpr std::size_t kMarkup = 4;
    for (int i = attributes.size() - defaulted; i < attributes.size(); ++i) {
        const SaxAttribute a = attributes[i];
        state->defaultedBytes += kMarkup + a.value().size() + static_cast<std::size_t>(xmlStrlen(a.local)) +
                                 static_cast<std::size_t>(a.prefix ? xmlStrlen(a.prefix) + 1 : 0);
    }
    std::size_t read = state->inputBytes;
    if (ctxt->input && ctxt->input->cur && ctxt->input->base)
        read = std::max(read, static_cast<std::size_t>(ctxt->input->consumed) +
                                  static_cast<std::size_t>(ctxt->input->cur - ctxt->input->base));
    if (state->defaultedBytes > expansionBudget(read)) stopParse(ctxt, state, defaultsRefusal(read));
}

// Attributes given by their DTD default come last among the element's attributes: marked so
// that the DOM can tell them from written ones. Every few elements (each adds at most two
// IDs) the ID table is made larger when the IDs the parse registers outgrow it. Inlined into
// the parser's hook: it runs once per element.
[[gnu::always_inline]] inline void startElement(void* user, const xmlChar* localname, const xmlChar* prefix,
                                                const xmlChar* uri, int namespaces, const xmlChar** declarations,
                                                int attributes, int defaulted, const xmlChar** values) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(user);
    auto* state = parseStateOf<ParseState>(ctxt);
    const SaxAttributes attributeList(values, attributes);
    const bool root = state->elements == 0 && ctxt == state->parser && ctxt->validate;
    if (root) {
        state->inRootStart = true;
        for (int i = 0; i < attributes - std::max(defaulted, 0); ++i)
            state->rootAttributes.emplace_back(str(attributeList[i].local), std::string(attributeList[i].value()));
    }
    const bool plain = NamespaceScope::untouched(uri, namespaces, attributes, values);
    const NamespaceScope::Start built = plain ? NamespaceScope::Start{prefix, uri, values, prefix, values}
                                              : state->scope.begin(ctxt, ctxt == state->parser, prefix, uri, attributes,
                                                                   defaulted, values);
    xmlSAX2StartElementNs(user, localname, built.prefix, built.uri, namespaces, declarations, attributes, defaulted,
                          built.values);
    if (!plain) state->scope.end(ctxt, built, namespaces, declarations, attributes);
    if (root) {
        state->inRootStart = false;
        state->rootAttributes.clear();
        // The parser stops validating when the DTD declares nothing it counts (parameter
        // entities only, say); the document has a DTD all the same, and its root is undeclared.
        if (!ctxt->validate && ctxt->myDoc && ctxt->myDoc->intSubset)
            noteInvalid(state, XML_DTD_UNKNOWN_ELEM, "No declaration for element " + qualified(prefix, localname),
                        ctxt);
    }
    if ((++state->elements & 15) == 0) {
        if (ctxt->myDoc && ctxt->myDoc->ids) fitIdTable(ctxt->myDoc, state->idFit);
        checkDeadline(ctxt, state);
    } else if (state->timedOut || attributes > 16) {
        checkDeadline(ctxt, state);
    }
    // A load nobody waits for any more (its document dropped or loading again) stops here.
    if ((state->elements & 1023) == 0)
        if (LoadScope* scope = LoadScope::current(); scope && scope->abandoned()) xmlStopParser(ctxt);
    if (ctxt == state->parser && ctxt->node && ctxt->node->type == XML_ELEMENT_NODE)
        for (xmlAttrPtr a = ctxt->node->properties; a; a = a->next)
            if (a->children && (a->children->next || a->children->type != XML_TEXT_NODE))
                for (xmlNodePtr c = a->children; c; c = c->next)
                    if (c->type == XML_ENTITY_REF_NODE) state->referenced(c->children);
    if (defaulted > 0 && ctxt == state->parser) countDefaults(ctxt, state, attributeList, defaulted);
    if (!state->namespaces.seen()) checkQualifiedNames(ctxt, state, localname, prefix, attributeList);
    if (namespaces > 0 || state->namespacesReplaced) replaceReferencesInNamespaceNames(ctxt, state);
    if (state->checkValidity) checkStartTag(ctxt, state, localname, prefix, attributeList, defaulted);
    if (defaulted <= 0) return;
    xmlNodePtr element = ctxt->node;
    if (!element || element->type != XML_ELEMENT_NODE || !xmlStrEqual(element->name, localname)) return;
    int count = 0;
    for (xmlAttrPtr a = element->properties; a; a = a->next) ++count;
    int index = 0;
    for (xmlAttrPtr a = element->properties; a; a = a->next, ++index)
        if (index >= count - defaulted) markDefaultedAttribute(a);
}

// The key of an attribute for the duplicate check: its namespace name and local name.
std::string attributeKey(xmlAttrPtr a) {
    std::string key = a->ns && a->ns->href ? str(a->ns->href) : std::string();
    key += '\x01';
    return key += str(a->name);
}

// The element of a split start tag: its attributes by name, for the continuations to come.
void beginSplit(ParseState* state, xmlNodePtr element, std::size_t continuations) {
    state->splitElement = element;
    state->continuationsLeft = continuations;
    state->lastWritten = nullptr;
    state->splitWritten.clear();
    state->splitDefaulted.clear();
    for (xmlAttrPtr a = element->properties; a; a = a->next) {
        if (isDefaultedAttribute(a)) {
            state->splitDefaulted[attributeKey(a)] = a;
        } else {
            state->splitWritten[attributeKey(a)] = a;
            state->lastWritten = a;
        }
    }
}

// A continuation: its attributes go to the element of the split tag, after the written ones
// and in place of a default of the same name; itself it is dropped, and so is its end.
void joinContinuation(xmlParserCtxtPtr ctxt, ParseState* state, const xmlChar* localname, const xmlChar* prefix,
                      const xmlChar* uri, int attributes, int defaulted, const xmlChar** values) {
    xmlNodePtr element = state->splitElement;
    --state->continuationsLeft;
    state->swallowEnd = true;
    if (ctxt->node != element || element->name != localname) {
        stopParse(ctxt, state, kReasonNotWellFormed, XML_ERR_INTERNAL_ERROR);
        return;
    }
    // Its defaults are the element's, which took them already.
    const int written = attributes - std::max(defaulted, 0);
    xmlSAX2StartElementNs(ctxt, localname, prefix, uri, 0, nullptr, written, 0, values);
    xmlNodePtr part = ctxt->node;
    if (part == element || !part || part->parent != element) {
        stopParse(ctxt, state, kReasonNotWellFormed, XML_ERR_INTERNAL_ERROR);
        return;
    }
    checkDeadline(ctxt, state);
    const SaxAttributes writtenList(values, written);
    checkQualifiedNames(ctxt, state, localname, prefix, writtenList);
    if (state->checkValidity) checkStartTag(ctxt, state, localname, prefix, writtenList, 0);
    xmlAttrPtr a = part->properties;
    part->properties = nullptr;
    while (a) {
        xmlAttrPtr next = a->next;
        a->prev = a->next = nullptr;
        const std::string key = attributeKey(a);
        if (auto own = state->splitWritten.find(key); own != state->splitWritten.end()) {
            const bool samePrefix = (!a->ns && !own->second->ns) ||
                                    (a->ns && own->second->ns && xmlStrEqual(a->ns->prefix, own->second->ns->prefix));
            if (samePrefix)
                stopParse(ctxt, state,
                          "Attribute " + (a->ns && a->ns->prefix ? str(a->ns->prefix) + ":" : std::string()) +
                              str(a->name) + " redefined",
                          XML_ERR_ATTRIBUTE_REDEFINED);
            else
                noteNamespaceError(state, XML_NS_ERR_ATTRIBUTE_REDEFINED,
                                   "Namespaced Attribute " + str(a->name) + " in '" + str(a->ns->href) + "' redefined",
                                   ctxt);
            xmlFreeProp(a);
            if (samePrefix) {
                if (next) xmlFreePropList(next);
                break;
            }
            a = next;
            continue;
        }
        if (auto taken = state->splitDefaulted.find(key); taken != state->splitDefaulted.end()) {
            xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(taken->second));
            xmlFreeProp(taken->second);
            state->splitDefaulted.erase(taken);
        }
        a->parent = element;
        xmlAttrPtr after = state->lastWritten;
        xmlAttrPtr before = after ? after->next : element->properties;
        a->prev = after;
        a->next = before;
        if (after) after->next = a;
        else element->properties = a;
        if (before) before->prev = a;
        state->lastWritten = a;
        state->splitWritten.emplace(key, a);
        if (a->children && (a->children->next || a->children->type != XML_TEXT_NODE))
            for (xmlNodePtr c = a->children; c; c = c->next)
                if (c->type == XML_ENTITY_REF_NODE) state->referenced(c->children);
        a = next;
    }
    nodePop(ctxt);
    xmlUnlinkNode(part);
    xmlFreeNode(part);
    if (state->continuationsLeft == 0) {
        state->splitElement = nullptr;
        state->splitWritten.clear();
        state->splitDefaulted.clear();
    }
}

void onEndElementNs(void* user, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri);

void onStartElementNs(void* user, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri, int namespaces,
                      const xmlChar** declarations, int attributes, int defaulted, const xmlChar** values) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(user);
    auto* state = parseStateOf<ParseState>(ctxt);
    if (ctxt != state->parser) {
        startElement(user, localname, prefix, uri, namespaces, declarations, attributes, defaulted, values);
        return;
    }
    if (state->continuationsLeft > 0) {
        joinContinuation(ctxt, state, localname, prefix, uri, attributes, defaulted, values);
        return;
    }
    ++state->startTags;
    startElement(user, localname, prefix, uri, namespaces, declarations, attributes, defaulted, values);
    auto& pending = state->splits.pending;
    if (pending.empty() || pending.front().ordinal != state->startTags) return;
    const TagSplits::Split split = std::move(pending.front());
    pending.pop_front();
    const bool ascii = std::all_of(split.name.begin(), split.name.end(), [](char c) { return (c & 0x80) == 0; });
    if (!ctxt->node || ctxt->node->type != XML_ELEMENT_NODE || (ascii && qualified(prefix, localname) != split.name)) {
        stopParse(ctxt, state, kReasonNotWellFormed, XML_ERR_INTERNAL_ERROR);
        return;
    }
    beginSplit(state, ctxt->node, split.continuations);
    ctxt->sax->endElementNs = onEndElementNs;  // until the last continuation ends
}

void onEndElementNs(void* user, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(user);
    auto* state = parseStateOf<ParseState>(ctxt);
    if (state && state->swallowEnd && ctxt == state->parser) {
        state->swallowEnd = false;
        if (state->continuationsLeft == 0) ctxt->sax->endElementNs = xmlSAX2EndElementNs;
        return;
    }
    xmlSAX2EndElementNs(user, localname, prefix, uri);
}

// Each CDATA section stays a node of its own: libxml2 would join it to a section just before.
void onCdataBlock(void* user, const xmlChar* value, int length) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(user);
    xmlNodePtr parent = ctxt->node;
    if (parent && parent->last && parent->last->type == XML_CDATA_SECTION_NODE) {
        if (xmlNodePtr section = xmlNewCDataBlock(ctxt->myDoc, value, length)) xmlAddChild(parent, section);
        return;
    }
    xmlSAX2CDataBlock(user, value, length);
}

void onReference(void* user, const xmlChar* name) {
    xmlSAX2Reference(user, name);
    auto* ctxt = static_cast<xmlParserCtxtPtr>(user);
    auto* state = parseStateOf<ParseState>(ctxt);
    if (ctxt == state->parser && ctxt->node && ctxt->node->last && ctxt->node->last->type == XML_ENTITY_REF_NODE)
        state->referenced(ctxt->node->last->children);
    checkReference(ctxt, state, name);
}

// The encoding named by the declaration at the start of a text, or "".
std::string declaredEncoding(const std::string& text) {
    if (text.rfind("<?xml", 0) != 0) return "";
    std::size_t end = text.find("?>");
    std::size_t at = text.find("encoding", 0);
    if (end == std::string::npos || at == std::string::npos || at > end) return "";
    std::size_t q = text.find_first_of("'\"", at);
    if (q == std::string::npos || q > end) return "";
    std::size_t close = text.find(text[q], q + 1);
    if (close == std::string::npos || close > end) return "";
    return text.substr(q + 1, close - q - 1);
}

ParseError fromRecord(const ErrorRecord& c, const std::string& url, const std::string* text, const std::string& path) {
    ParseError e;
    e.errorCode = parserCode(c.code ? c.code : XML_ERR_INTERNAL_ERROR);
    // libxml2 names local files by the file: URLs the service reads them through.
    bool inMain = c.file.empty() || c.file == url || c.file == path ||
                  (!path.empty() && c.file == fileUrlFromPath(path));
    e.reason = isNameStartError(c.code) ? std::string(kReasonInvalidNameStart)
                                        : readableReason(c.code, c.message, !inMain);
    if (e.reason.empty()) e.reason = kReasonNotWellFormed;
    e.line = c.line;
    e.linepos = c.column;
    e.filepos = c.filepos;
    bool localFile = isFileUrl(c.file);
    e.url = inMain ? url : (localFile && !isFileUrl(url) ? pathFromFileUrl(c.file) : c.file);
    if (inMain) e.srcText = text ? lineOf(*text, c.line) : (path.empty() ? "" : lineOfFile(path, c.line));
    else if (!isHttpUrl(c.file)) e.srcText = lineOfFile(localFile ? pathFromFileUrl(c.file) : c.file, c.line);
    return e;
}

// Whether a load without resolveExternals validates the document once it is parsed.
bool validatesAfterParse(xmlDocPtr doc) {
    xmlDtdPtr internal = doc->intSubset;
    if (!internal && !doc->extSubset) return false;
    bool external = internal && (internal->SystemID || internal->ExternalID);
    // Without the external subset the declarations are incomplete: nothing to validate against.
    return !(external && !doc->extSubset);
}

// Validates against the document's own DTD; a document without one passes. Stops at the
// load's deadline (late).
bool validate(xmlDocPtr doc, ParseState& state, bool& late) {
    late = false;
    if (!validatesAfterParse(doc)) return true;
    owners::XmlValidCtxtPtr vctxt(xmlNewValidCtxt());
    if (!vctxt) return false;
    ParseState* previous = currentState;
    currentState = &state;
    int ok = validateDocument(vctxt.get(), doc, [&] { return late = Clock::now() >= state.deadline; });
    currentState = previous;
    if (late) return false;
    if (!ok) state.error.update({XML_ERR_INTERNAL_ERROR, "The document is not valid against its DTD.", "", 0, 0, 0});
    return ok != 0;
}

// --- external resources ----------------------------------------------------------------------
// libxml2 reads external parsed entities while it parses (the validating option asks for
// that) and keeps them as the content of their declarations, references staying nodes.

xmlExternalEntityLoader innerLoader = nullptr;

// Around the resource loader: names every local file by its file: URL, so that relative
// system identifiers resolve in folders whose names hold a space, '#', '%' or any other
// character that a URL escapes.
xmlParserInputPtr fileUrlLoader(const char* url, const char* id, xmlParserCtxtPtr ctxt) {
    xmlParserInputPtr input = innerLoader ? innerLoader(url, id, ctxt) : nullptr;
    if (!input) return nullptr;
    if (input->filename && input->filename[0] == '/') {
        std::string fileUrl = fileUrlFromPath(input->filename);
        xmlFree(const_cast<char*>(input->filename));
        input->filename = reinterpret_cast<char*>(xmlStrdup(xs(fileUrl)));
    }
    return input;
}


}  // namespace

static void quietGeneric(void*, const char*, ...) {}

void ensureInitialised() {
    static std::once_flag once;
    std::call_once(once, [] {
        installAllocator();
        xmlInitParser();
        xmlParserMaxDepth = kMaxDepth;
        installEntityLoader();
        innerLoader = xmlGetExternalEntityLoader();
        xmlSetExternalEntityLoader(fileUrlLoader);
        xmlThrDefSetStructuredErrorFunc(nullptr, onOtherError);
    });
    // libxml2 keeps its error handler per thread.
    thread_local bool threadReady = false;
    if (!threadReady) {
        xmlSetStructuredErrorFunc(nullptr, onOtherError);
        // What libxml2 prints on its generic channel (an unknown XPath function, say) is told
        // to the caller as the call's own error instead.
        xmlSetGenericErrorFunc(nullptr, quietGeneric);
        threadReady = true;
    }
}

namespace {

// Parses one input on a fresh context; the document only when it is well formed.
owners::XmlDocPtr runParse(xmlParserCtxtPtr ctxt, xmlParserInputPtr input, int options, const char* forcedEncoding,
                           const std::string& base = "") {
    splitLongStartTags(input, parseStateOf<ParseState>(ctxt)->splits, forcedEncoding != nullptr);
    // Declarations read from internal parameter entities resolve against the document itself.
    if (!base.empty()) {
        xmlFree(ctxt->directory);
        ctxt->directory = reinterpret_cast<char*>(xmlStrdup(xs(base)));
    }
    xmlCtxtUseOptions(ctxt, options);
    if (inputPush(ctxt, input) < 0) {
        xmlFreeInputStream(input);
        return nullptr;
    }
    if (forcedEncoding)
        if (xmlCharEncodingHandlerPtr handler = xmlFindCharEncodingHandler(forcedEncoding))
            xmlSwitchToEncoding(ctxt, handler);
    xmlParseDocument(ctxt);
    owners::XmlDocPtr doc(ctxt->myDoc);
    ctxt->myDoc = nullptr;
    if (doc && !ctxt->wellFormed) doc.reset();
    return doc;
}
}  // namespace

namespace {
// The source of a document, open for the parser, and what the checks after the parse need of it.
struct Source {
    const std::string* text = nullptr;     // the text of a document given as text
    std::string path;                      // a local file
    std::unique_ptr<HttpStream> stream;    // a downloaded document, read as the parser goes
    std::unique_ptr<DeviceStream> device;  // a local document that is no regular file
    std::string head;                      // its first bytes
    std::size_t inputBytes = 0;
    xmlParserInputPtr input = nullptr;  // for the parser; null when it could not be made
    int options = 0;                    // added to the parse's own
    const char* encoding = nullptr;     // forced on the input
    std::string base;                   // the document's own URL, for what it refers to
    // What is known only once the parser has read a stream: its first bytes and its size.
    void takeStreamed() {
        if (stream) {
            head = stream->head();
            inputBytes = stream->received();
        }
        if (device) {
            head = device->head();
            inputBytes = device->received();
        }
    }
};

// Opens what the request names (a text, a download, a pipe or device, a file); false, with the
// load's error in result, when there is nothing to parse.
bool openSource(const ParseRequest& request, xmlParserCtxtPtr ctxt, Source& source, ParseResult& result) {
    if (request.kind == ParseRequest::Kind::text) {
        source.text = &request.source;
        source.head = request.source.substr(0, 16);
        source.inputBytes = request.source.size();
        if (request.source.empty()) {
            result.error = failure(parserCode(XML_ERR_DOCUMENT_EMPTY), kReasonEmpty, "");
            return false;
        }
        source.input = memoryInput(ctxt, request.source, nullptr);
        source.options = XML_PARSE_IGNORE_ENC;
        source.encoding = "UTF-8";
        return true;
    }
    const std::string& where = request.source;
    result.url = where;
    if (isHttpUrl(where)) {
        source.stream = std::make_unique<HttpStream>(where);
        HttpStream& stream = *source.stream;
        if (!stream.open()) {
            result.error = failure(stream.failure().code, stream.failure().reason, where);
            return false;
        }
        if (stream.finished() && stream.received() == 0) {
            result.error = failure(parserCode(XML_ERR_DOCUMENT_EMPTY), kReasonEmpty, where);
            return false;
        }
        source.input = streamInput(ctxt, stream, where);
        source.base = where;
        return true;
    }
    if (isRemoteFileUrl(where)) {
        result.error = failure(kCodeNotFound, otherHostReason(where), where);
        return false;
    }
    if (isFileUrl(where)) {
        source.path = pathFromFileUrl(where);
    } else if (where.find("://") != std::string::npos) {
        result.error = failure(kCodeBadUrl, "The URL " + where + " has a scheme that cannot be loaded", where);
        return false;
    } else {
        source.path = where;
    }
    const std::string& path = source.path;
    struct stat info {};
    const bool known = ::stat(path.c_str(), &info) == 0;
    if (known && S_ISDIR(info.st_mode)) {
        result.error = unreadableFile(path, where, true, 0);
        return false;
    }
    // Read through the file: URL, so that the document's base is a correct URL.
    source.base = fileUrlFromPath(path);
    if (known && !S_ISREG(info.st_mode)) {
        // A pipe, a FIFO or a device: read once, as it comes, within the limits of a download.
        source.device = std::make_unique<DeviceStream>(path, where);
        DeviceStream& device = *source.device;
        if (!device.open()) {
            result.error = failure(device.failure().code, device.failure().reason, where);
            return false;
        }
        source.head = device.head();
        if (device.received() == 0) {
            result.error = failure(parserCode(XML_ERR_DOCUMENT_EMPTY), kReasonEmpty, where);
            return false;
        }
        source.input = deviceInput(ctxt, device, source.base);
        return true;
    }
    std::FILE* probe = std::fopen(path.c_str(), "rb");
    if (!probe) {
        result.error = unreadableFile(path, where, false, errno);
        return false;
    }
    char first[16];
    source.head.assign(first, std::fread(first, 1, sizeof first, probe));
    std::fclose(probe);
    source.inputBytes = static_cast<std::size_t>(info.st_size);
    if (source.head.empty()) {
        result.error = failure(parserCode(XML_ERR_DOCUMENT_EMPTY), kReasonEmpty, where);
        return false;
    }
    source.input = xmlLoadExternalEntity(source.base.c_str(), nullptr, ctxt);
    if (!source.input) {
        result.error = unreadableFile(path, where, false, 0);
        return false;
    }
    return true;
}

// The service's hooks around libxml2's tree builder, on a fresh context, for a parse as the
// request asks.
void installHooks(xmlParserCtxtPtr ctxt, ParseState& state, const ParseRequest& request) {
    setParseState(ctxt, &state);
    state.parser = ctxt;
    ctxt->sax->serror = onParserError;
    ctxt->sax->startDocument = onStartDocument;
    ctxt->sax->startElementNs = onStartElementNs;
    ctxt->sax->reference = onReference;
    ctxt->sax->cdataBlock = onCdataBlock;
    ctxt->sax->internalSubset = onInternalSubset;
    ctxt->sax->entityDecl = onEntityDecl;
    ctxt->sax->attributeDecl = onAttributeDecl;
    ctxt->sax->elementDecl = onElementDecl;
    state.readEntities = request.resolveExternals;
    state.validate = request.validate && request.resolveExternals;
    state.validating = request.validate;
}

// The load's error as parseError reports it. resource: the failure of an external resource
// when it was the load's first error, whose code the load's error takes.
ParseError loadError(const ErrorRecord& first, const std::string& url, const Source& source,
                     const std::optional<ResourceFailure>& resource) {
    ParseError error = fromRecord(first, url, source.text, source.path);
    if (resource) error.errorCode = resource->code;
    if (source.stream && error.srcText.empty() && error.url == url) error.srcText = source.stream->line(error.line);
    if (source.device && error.srcText.empty() && error.url == url) error.srcText = source.device->line(error.line);
    if (!resource && error.line <= 1 && startsWithNulBytes(source.head)) error.reason = kLeadingNulReason;
    return error;
}

// Why a document that the parser made, well formed, fails the load after all, the first of: a
// byte order mark that contradicts the encoding it declares, a resource it needs and could not
// have, a namespace error, an external subset that could not be read, invalidity. True, with
// the load's error set, when one does.
bool chooseFailure(const ParseRequest& request, xmlDocPtr doc, xmlParserCtxtPtr ctxt, const Source& source,
                   LoadScope& load, ParseState& state) {
    const bool validateInParse = request.validate && request.resolveExternals;
    // Errors that did not stop the parse (undeclared prefixes) are not its errors.
    state.error.clear();
    if (request.kind == ParseRequest::Kind::location)
        if (const std::string conflict = byteOrderMarkConflict(source.head, doc->encoding); !conflict.empty()) {
            state.error.replace({XML_ERR_INVALID_ENCODING, conflict, "", 1, 1, 0});
            return true;
        }
    if (load.failure()) {
        // A resource the document needs and could not have fails it; what the parser made of
        // its absence (a missing subset, undeclared elements, an empty entity) follows from it.
        load.onFailure(*load.failure());
        return true;
    }
    if (state.namespaces.seen()) {
        state.error.replace(state.namespaces.get());
        return true;
    }
    // An external subset that could not be read leaves the declarations incomplete.
    if (const xmlDtdPtr internal = doc->intSubset;
        validateInParse && internal && (internal->SystemID || internal->ExternalID) && !doc->extSubset) {
        state.error.replace({XML_IO_LOAD_ERROR,
                             "Could not load the external subset \"" +
                                 str(internal->SystemID ? internal->SystemID : internal->ExternalID) + "\"",
                             "", 0, 0, 0});
        return true;
    }
    // A document that has a DTD is validated by it, even one that declares no element types.
    // Without resolveExternals the parse does not validate, but the declarations it reads are
    // checked as they come (an element type declared twice, two ID attributes of one type).
    if (request.validate && state.validity.seen() &&
        (state.ownInvalid || (validateInParse && !ctxt->valid) || (!validateInParse && validatesAfterParse(doc)))) {
        state.error.replace(state.validity.get());
        return true;
    }
    return false;
}

ParseResult parseWithin(const ParseRequest& request) {
    ParseResult result;
    int options = XML_PARSE_NONET | XML_PARSE_BIG_LINES | XML_PARSE_COMPACT;
    // Validating while parsing needs the declarations of the external subset, so it goes
    // with resolveExternals; without it a document is checked against its internal subset
    // after the parse.
    bool validateInParse = request.validate && request.resolveExternals;
    if (request.resolveExternals) options |= XML_PARSE_DTDLOAD | XML_PARSE_DTDATTR;
    if (!request.preserveWhiteSpace) options |= XML_PARSE_NOBLANKS;

    owners::XmlParserCtxtPtr ctxt(xmlNewParserCtxt());
    if (!ctxt) {
        result.error = failure(kCodeOutOfMemory, kReasonOutOfMemory, "");
        return result;
    }
    ParseState state;
    installHooks(ctxt.get(), state, request);
    // Errors that libxml2 raises without the parser's context (the checks of IDREFs at the
    // end of the document) belong to this parse too.
    struct Scope {
        ParseState* previous = currentState;
        explicit Scope(ParseState* state) { currentState = state; }
        ~Scope() { currentState = previous; }
    } scope(&state);

    // One deadline and one set of limits for the document and every resource it reads.
    const bool remote = request.kind == ParseRequest::Kind::location && isHttpUrl(request.source);
    LoadScope load(remote, request.validate, request.abandoned);
    state.deadline = load.deadline();
    state.timeLimit = load.limits().timeout;
    bool resourceFirst = false;  // the load's first error is an external resource's
    load.onFailure = [&](const ResourceFailure& f) {
        if (state.error.update({XML_IO_LOAD_ERROR, f.reason, f.url, 0, 0, 0})) resourceFirst = true;
    };

    Source source;
    if (!openSource(request, ctxt.get(), source, result)) return result;
    state.inputBytes = source.inputBytes;  // when known before the parse
    owners::XmlDocPtr doc;
    if (source.input) doc = runParse(ctxt.get(), source.input, options | source.options, source.encoding, source.base);
    source.takeStreamed();
    // Namespace errors (an undeclared prefix) do not fail a load: the name stays as written.
    bool ok = doc != nullptr;
    if (state.stopped) {
        ok = false;
        doc.reset();
    }
    if (doc) {
        result.hasDeclaration = takeDeclaredMark(doc.get());
    }
    result.idFit = state.idFit;
    result.idsSkipped = state.idsSkipped;
    const EntityUses uses(state.entityUses.begin(), state.entityUses.end());
    if (ok && chooseFailure(request, doc.get(), ctxt.get(), source, load, state)) ok = false;
    // Entity references need declared entities: without any, there is nothing to walk for.
    auto declaresEntities = [](xmlDtdPtr dtd) {
        return dtd && dtd->entities && xmlHashSize(static_cast<xmlHashTablePtr>(dtd->entities)) > 0;
    };
    bool entities = doc && (declaresEntities(doc->intSubset) || declaresEntities(doc->extSubset));
    if (ok && entities) {
        std::string refusal = (ctxt->replaceEntities == 0 &&
                               expansionSurelyWithin(uses, source.inputBytes, state.defaultedBytes))
                                  ? ""  // the references were noted; entities put in as text were not
                                  : expansionRefusal(doc.get(), source.inputBytes);
        if (!refusal.empty()) {
            ok = false;
            state.error.replace({XML_ERR_ENTITY_LOOP, refusal, "", 0, 0, 0});
        }
    }
    if (ok && load.abandoned()) ok = false;  // not validated for nobody
    // The deadline covers the parse and the validation after it, neither of which may end late.
    const char* late = nullptr;
    if (ok && Clock::now() >= state.deadline) late = "parsed";
    if (ok && !late && request.validate && !validateInParse) {
        bool stopped = false;
        ok = validate(doc.get(), state, stopped);
        // Stopped, it tells the first fault it found before the deadline, if any.
        if ((ok || (stopped && !state.error.seen())) && Clock::now() >= state.deadline) {
            ok = true;
            late = "validated";
        }
    }
    if (late) {
        ok = false;
        state.error.replace({XML_ERR_USER_STOP, timedOutReason(state, late), "", 0, 0, 0});
    }
    if (!ok) {
        state.error.update({XML_ERR_INTERNAL_ERROR, "The document could not be parsed.", "", 0, 0, 0});
        result.error = loadError(state.error.get(), result.url, source, resourceFirst ? load.failure() : std::nullopt);
        return result;
    }
    if (request.kind == ParseRequest::Kind::text) {
        // The text came in as UTF-8 whatever it declares; keep the declared name for saving.
        if (doc->encoding) xmlFree(const_cast<xmlChar*>(doc->encoding));
        std::string declared = declaredEncoding(request.source);
        doc->encoding = declared.empty() ? nullptr : xmlStrdup(xs(declared));
    }
    // The validator sets the document's standalone flag aside to look up an unparsed entity of
    // the external subset and leaves it so; what the declaration says is what a save writes.
    doc->standalone = ctxt->standalone;
    result.doc = std::move(doc);
    return result;
}

}  // namespace

ParseResult parseSource(const ParseRequest& request) {
    ensureInitialised();
    const std::uint64_t failedBefore = allocationFailures();
    ParseResult result = parseWithin(request);
    // libxml2 goes on without what it could not allocate, and says so only now and then.
    if (allocationFailures() != failedBefore) {
        result.doc.reset();
        const bool text = request.kind == ParseRequest::Kind::text;
        result.error = failure(kCodeOutOfMemory, kReasonOutOfMemory, text ? "" : request.source);
    }
    return result;
}

}  // namespace xmlservice::detail
