// Loading: parsing a source into a libxml2 document with the first error captured,
// validation against the document's own DTD, and putting the result into a document.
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
#include "xmlservice/detail/fetch.h"
#include "xmlservice/detail/internal.h"
#include "xmlservice/detail/loading.h"
#include "xmlservice/detail/markup_checks.h"
#include "xmlservice/detail/namespace_scope.h"
#include "xmlservice/detail/parse_errors.h"
#include "xmlservice/detail/start_tags.h"
#include "xmlservice/url.h"

namespace xmlservice::detail {

namespace {

// Elements may nest this deep; deeper documents are refused by libxml2 ("Excessive depth").
constexpr unsigned kMaxDepth = 10000;

// A validity error of an attribute declaration's default value (an entity name that names no
// unparsed entity), which counts only where the default is taken.
struct DeferredDefault {
    std::string attribute;
    std::string value;
    int code = 0;
    std::string message;
    std::string file;
    long line = 0;
    long column = 0;
};

// The first error seen while a parse or a validation runs on this thread.
struct Capture {
    bool seen = false;
    int code = 0;
    std::string message;
    std::string file;
    long line = 0;
    long column = 0;
    long filepos = 0;
    // Makes this the load's error: a refusal the service decides after the parse.
    void refuse(int errorCode, const std::string& reason, long atLine, long atColumn) {
        seen = true;
        code = errorCode;
        message = reason;
        line = atLine;
        column = atColumn;
    }
    // The first error that makes the document invalid (not a namespace complaint, not the
    // absence of a DTD, which the service does not count against a document).
    Capture* validity = nullptr;
    // The first error of the namespace declarations: a reserved prefix or name misused, an
    // empty namespace name, an attribute twice under one namespace. Names are kept as
    // written (an undeclared prefix, a colon where the namespace rules allow none).
    Capture* namespaces = nullptr;
    // What the parse turns on when it meets a document type or an external entity.
    bool readEntities = false;
    bool validate = false;
    // The load validates: the service's own validity checks run once a document type is met.
    bool validating = false;
    bool checkValidity = false;
    bool ownInvalid = false;  // one of those checks found the document invalid
    // The XML declaration says standalone='yes' (the document's own flag is not kept: the
    // validator clears it to look up unparsed entities of the external subset).
    bool standalone = false;
    // Declarations of the internal subset read from a parameter entity: external markup
    // declarations, as those of the external subset are.
    std::unordered_set<const void*> fromParameterEntities;
    std::vector<DeferredDefault> deferredDefaults;
    // While the root's start tag is made (the parser checks the DTD's defaults there, after
    // the root's own attributes): the root's attributes whose errors are not yet reported.
    bool inRootStart = false;
    std::vector<std::pair<std::string, std::string>> rootAttributes;
    bool namespacesReplaced = false;  // a namespace name was written with a reference
    // Whether each internal entity's replacement text holds a character reference at its top.
    std::unordered_map<const void*, bool> entityCharacterReferences;
    // The tree builder's handlers of character data, which the checks wrap.
    charactersSAXFunc characters = nullptr;
    ignorableWhitespaceSAXFunc ignorableWhitespace = nullptr;
    // The load's deadline, which the parse checks as it goes, and whether it passed.
    Clock::time_point deadline = Clock::time_point::max();
    std::chrono::milliseconds timeLimit{0};
    bool timedOut = false;
    bool stopped = false;  // the service stopped the parse (a limit passed): the load fails
    std::size_t inputBytes = 0;      // the size of the document, when known before the parse
    std::size_t defaultedBytes = 0;  // the text of the attributes its elements took from defaults
    // Start tags of very many attributes that the document's input split (start_tags.h), and
    // where the hook stands in joining them again.
    TagSplits splits;
    std::uint64_t startTags = 0;        // of the document, as the parser reports them
    NamespaceScope scope;               // the namespaces in scope of the document's open elements
    xmlNodePtr splitElement = nullptr;  // the element whose continuations come next
    std::size_t continuationsLeft = 0;
    xmlAttrPtr lastWritten = nullptr;   // its last attribute that is not a default
    std::unordered_map<std::string, xmlAttrPtr> splitWritten, splitDefaulted;  // its attributes by name
    bool swallowEnd = false;            // the end of a continuation comes next
    // Not part of the error: the parse's ID table and a count of elements between its checks.
    IdTableFit idFit;
    bool idsSkipped = false;
    unsigned elements = 0;
    // The entities the document refers to, in element content and attribute values, with
    // the count of references, noted as the parser makes them, so that the expansion check
    // need not walk the whole tree.
    xmlParserCtxtPtr parser = nullptr;  // the document's own parse (entity content has its own)
    std::unordered_map<xmlNodePtr, std::size_t> entityUses;
    xmlNodePtr lastEntity = nullptr;  // and where its count is, for runs of one entity
    std::size_t* lastCount = nullptr;
    void referenced(xmlNodePtr decl) {
        if (decl != lastEntity || !lastCount) {
            lastEntity = decl;
            lastCount = &entityUses[decl];
        }
        ++*lastCount;
    }
};
thread_local Capture* currentCapture = nullptr;

// True when a list of names separated by spaces holds name.
bool holdsToken(const std::string& list, const std::string& name) {
    for (std::size_t at = list.find(name); at != std::string::npos; at = list.find(name, at + 1)) {
        std::size_t end = at + name.size();
        if ((at == 0 || list[at - 1] == ' ') && (end == list.size() || list[end] == ' ')) return true;
    }
    return false;
}

void record(Capture* capture, xmlErrorPtr error, xmlParserCtxtPtr ctxt) {
    // A document without a DTD is not invalid: validation applies to those that have one.
    if (!capture || !error || error->level < XML_ERR_ERROR || error->code == XML_DTD_NO_DTD) return;
    // A default value that names no entity (or the wrong kind) matters only where it is taken.
    if (capture->inRootStart && (error->code == XML_DTD_UNKNOWN_ENTITY || error->code == XML_DTD_ENTITY_TYPE) &&
        error->str1 && error->str2) {
        const std::string attribute = error->str1, value = error->str2;
        auto& written = capture->rootAttributes;
        auto own = std::find_if(written.begin(), written.end(), [&](const auto& a) {
            return a.first == attribute && holdsToken(a.second, value);
        });
        if (own != written.end()) {
            written.erase(own);  // the root's own value: an error now
        } else {
            capture->deferredDefaults.push_back({attribute, value, error->code, trimmedMessage(error->message),
                                                 error->file ? error->file : "", error->line, error->int2});
            return;
        }
    }
    if (Capture* v = capture->validity; v && error->domain != XML_FROM_NAMESPACE && !v->seen) record(v, error, ctxt);
    if (Capture* n = capture->namespaces;
        n && error->domain == XML_FROM_NAMESPACE && error->code != XML_NS_ERR_UNDEFINED_NAMESPACE &&
        error->code != XML_NS_ERR_QNAME && error->code != XML_NS_ERR_COLON && !n->seen)
        record(n, error, ctxt);
    if (capture->seen) return;
    capture->seen = true;
    capture->code = error->code;
    capture->message = trimmedMessage(error->message);
    if (error->code == XML_ERR_ENTITY_LOOP && ctxt)
        capture->message = entityStopReason(ctxt->myDoc, ctxt->depth, capture->message);
    capture->file = error->file ? error->file : "";
    capture->line = error->line;
    capture->column = error->int2;
    if (ctxt && ctxt->input && ctxt->input->cur && ctxt->input->base)
        capture->filepos = static_cast<long>(ctxt->input->consumed + (ctxt->input->cur - ctxt->input->base));
}

void onParserError(void* user, xmlErrorPtr error) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(user);
    record(ctxt ? static_cast<Capture*>(ctxt->_private) : currentCapture, error, ctxt);
}

// Errors raised outside a parse (the tree functions' own complaints) are captured when a
// validation runs, and otherwise dropped instead of being printed.
void onOtherError(void*, xmlErrorPtr error) { record(currentCapture, error, nullptr); }

// An error found by the service's own checks, where the parser stands.
void note(Capture* target, int code, const std::string& message, xmlParserCtxtPtr ctxt) {
    if (!target || target->seen) return;
    target->seen = true;
    target->code = code;
    target->message = message;
    if (ctxt && ctxt->input) {
        target->file = ctxt->input->filename ? ctxt->input->filename : "";
        target->line = ctxt->input->line;
        target->column = ctxt->input->col;
        if (ctxt->input->cur && ctxt->input->base)
            target->filepos = static_cast<long>(ctxt->input->consumed + (ctxt->input->cur - ctxt->input->base));
    }
}

void noteInvalid(Capture* capture, int code, const std::string& message, xmlParserCtxtPtr ctxt) {
    capture->ownInvalid = true;
    note(capture->validity, code, message, ctxt);
}

void noteNamespaceError(Capture* capture, int code, const std::string& message, xmlParserCtxtPtr ctxt) {
    note(capture->namespaces, code, message, ctxt);
}

std::string qualified(const xmlChar* prefix, const xmlChar* local) {
    return prefix ? str(prefix) + ":" + str(local) : str(local);
}

// The declaration of an element type, from the internal subset before the external one.
xmlElementPtr elementDeclaration(xmlDocPtr doc, xmlNodePtr element) {
    if (!doc || !element || element->type != XML_ELEMENT_NODE) return nullptr;
    const xmlChar* prefix = element->ns ? element->ns->prefix : nullptr;
    xmlElementPtr found = doc->intSubset ? xmlGetDtdQElementDesc(doc->intSubset, element->name, prefix) : nullptr;
    if ((!found || found->etype == XML_ELEMENT_TYPE_UNDEFINED) && doc->extSubset)
        if (xmlElementPtr outside = xmlGetDtdQElementDesc(doc->extSubset, element->name, prefix)) found = outside;
    return found;
}

xmlAttributePtr attributeDeclaration(xmlDocPtr doc, const std::string& element, const xmlChar* local,
                                     const xmlChar* prefix) {
    const xmlChar* e = xs(element);
    xmlAttributePtr found = doc->intSubset ? xmlGetDtdQAttrDesc(doc->intSubset, e, local, prefix) : nullptr;
    if (!found && doc->extSubset) found = xmlGetDtdQAttrDesc(doc->extSubset, e, local, prefix);
    return found;
}

// An external markup declaration: in the external subset or read from a parameter entity.
bool declaredOutside(const Capture& capture, xmlDocPtr doc, const void* declaration, xmlDtdPtr parent) {
    return (doc->extSubset && parent == doc->extSubset) || capture.fromParameterEntities.count(declaration) > 0;
}

// standalone='yes' forbids relying on external markup declarations: checked when there are any.
bool standaloneApplies(const Capture& capture, xmlDocPtr doc) {
    return capture.checkValidity && doc && capture.standalone &&
           (doc->extSubset || !capture.fromParameterEntities.empty());
}

// White space in the content of an element type declared to have element content: a
// character reference there is character data, and a standalone document may not leave
// its white space to an external declaration.
void checkBlankText(xmlParserCtxtPtr ctxt, Capture* capture, const xmlChar* text, int len, bool mayBeReference) {
    if (!capture->checkValidity || capture->validity->seen || !allBlank(text, len)) return;
    const bool reference = mayBeReference && len <= 4 && ctxt->input &&
                           endsWithCharacterReference(ctxt->input->base, ctxt->input->cur);
    const bool standalone = standaloneApplies(*capture, ctxt->myDoc);
    if (!reference && !standalone) return;
    xmlElementPtr declaration = elementDeclaration(ctxt->myDoc, ctxt->node);
    if (!declaration || declaration->etype != XML_ELEMENT_TYPE_ELEMENT) return;
    const std::string name = str(ctxt->node->name);
    if (reference)
        noteInvalid(capture, XML_DTD_CONTENT_MODEL,
                    "Element " + name + " has element content, where a character reference (to white space) is "
                    "character data, which is not allowed",
                    ctxt);
    else if (declaredOutside(*capture, ctxt->myDoc, declaration, declaration->parent))
        noteInvalid(capture, XML_DTD_STANDALONE_WHITE_SPACE,
                    "standalone: element " + name + ", declared with element content outside the document, "
                    "holds white space",
                    ctxt);
}

void onCharacters(void* user, const xmlChar* text, int len) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(user);
    auto* capture = static_cast<Capture*>(ctxt->_private);
    capture->characters(user, text, len);
    checkBlankText(ctxt, capture, text, len, true);
}

void onIgnorableWhitespace(void* user, const xmlChar* text, int len) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(user);
    auto* capture = static_cast<Capture*>(ctxt->_private);
    if (capture->ignorableWhitespace) capture->ignorableWhitespace(user, text, len);
    checkBlankText(ctxt, capture, text, len, false);
}

void onStartDocument(void* user) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(user);
    xmlSAX2StartDocument(user);
    if (auto* capture = static_cast<Capture*>(ctxt->_private); capture && ctxt == capture->parser)
        capture->standalone = ctxt->standalone == 1;
    // The parser does not register IDs: the table is made from the tree when first asked for
    // (makeIdTable), so loading a document of many IDs costs no more than one without. Only
    // while the external subset is read anyway: any flag there makes libxml2 read it.
    if (ctxt->loadsubset != 0) {
        ctxt->loadsubset |= XML_SKIP_IDS;
        static_cast<Capture*>(ctxt->_private)->idsSkipped = true;
    }
    // The IDs a validation registers go into a table keyed without the name dictionary:
    // libxml2's dictionary hashes short keys by a few characters only, so many IDs like "t1",
    // "t2", ... would crowd its buckets.
    if (ctxt->myDoc && !ctxt->myDoc->ids) {
        ctxt->myDoc->ids = xmlHashCreate(32);
        static_cast<Capture*>(ctxt->_private)->idFit = {ctxt->myDoc->ids, 32};
    }
    // Right after the XML declaration the input stands past its "?>" (and blanks after it).
    if (!ctxt->input || !ctxt->input->cur || !ctxt->myDoc) return;
    const xmlChar* p = ctxt->input->cur;
    const xmlChar* base = ctxt->input->base;
    while (p > base && (p[-1] == ' ' || p[-1] == '\t' || p[-1] == '\r' || p[-1] == '\n')) --p;
    if (p - base >= 2 && p[-1] == '>' && p[-2] == '?') ctxt->myDoc->_private = reinterpret_cast<void*>(std::uintptr_t{1});
}

// libxml2 reads external parsed entities during the parse only under its validating option,
// which costs time wherever it is on. So it is set late: for a validating load when a
// document type is met, else when an external parsed entity is declared (its checks off).
void onInternalSubset(void* user, const xmlChar* name, const xmlChar* externalId, const xmlChar* systemId) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(user);
    xmlSAX2InternalSubset(user, name, externalId, systemId);
    auto* capture = static_cast<Capture*>(ctxt->_private);
    if (!capture) return;
    if (capture->validating && !capture->checkValidity) {
        capture->checkValidity = true;
        // The tree builder may take blanks with its character handler (white space kept).
        const bool oneHandler = ctxt->sax->ignorableWhitespace == ctxt->sax->characters;
        capture->characters = ctxt->sax->characters;
        capture->ignorableWhitespace = ctxt->sax->ignorableWhitespace;
        ctxt->sax->characters = onCharacters;
        ctxt->sax->ignorableWhitespace = oneHandler ? onCharacters : onIgnorableWhitespace;
    }
    if (!capture->validate) return;
    ctxt->options |= XML_PARSE_DTDVALID;
    ctxt->validate = 1;
}

// True while the parser reads the internal subset from a parameter entity.
bool inParameterEntity(xmlParserCtxtPtr ctxt, const Capture* capture) {
    return capture && capture->checkValidity && ctxt->inSubset == 1 && ctxt->inputNr > 1 && ctxt->myDoc &&
           ctxt->myDoc->intSubset;
}

// A qualified name of a declaration split at its colon (no prefix when it has none).
struct SplitName {
    explicit SplitName(const xmlChar* qualified) : full(qualified), rest(xmlSplitQName2(qualified, &prefix)) {}
    ~SplitName() {
        xmlFree(rest);
        xmlFree(prefix);
    }
    SplitName(const SplitName&) = delete;
    SplitName& operator=(const SplitName&) = delete;
    const xmlChar* local() const { return rest ? rest : full; }
    const xmlChar* full;
    xmlChar* prefix = nullptr;
    xmlChar* rest;
};

void onAttributeDecl(void* user, const xmlChar* element, const xmlChar* fullname, int type, int def,
                     const xmlChar* defaultValue, xmlEnumerationPtr values) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(user);
    auto* capture = static_cast<Capture*>(ctxt->_private);
    if (!inParameterEntity(ctxt, capture)) {
        xmlSAX2AttributeDecl(user, element, fullname, type, def, defaultValue, values);
        return;
    }
    const SplitName q(fullname);
    xmlDtdPtr subset = ctxt->myDoc->intSubset;
    const bool known = xmlGetDtdQAttrDesc(subset, element, q.local(), q.prefix) != nullptr;
    xmlSAX2AttributeDecl(user, element, fullname, type, def, defaultValue, values);
    if (!known)
        if (xmlAttributePtr added = xmlGetDtdQAttrDesc(subset, element, q.local(), q.prefix))
            capture->fromParameterEntities.insert(added);
}

void onElementDecl(void* user, const xmlChar* fullname, int type, xmlElementContentPtr content) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(user);
    auto* capture = static_cast<Capture*>(ctxt->_private);
    if (!inParameterEntity(ctxt, capture)) {
        xmlSAX2ElementDecl(user, fullname, type, content);
        return;
    }
    const SplitName q(fullname);
    xmlDtdPtr subset = ctxt->myDoc->intSubset;
    xmlElementPtr before = xmlGetDtdQElementDesc(subset, q.local(), q.prefix);
    const bool known = before && before->etype != XML_ELEMENT_TYPE_UNDEFINED;
    xmlSAX2ElementDecl(user, fullname, type, content);
    if (!known)
        if (xmlElementPtr added = xmlGetDtdQElementDesc(subset, q.local(), q.prefix);
            added && added->etype != XML_ELEMENT_TYPE_UNDEFINED)
            capture->fromParameterEntities.insert(added);
}

void onEntityDecl(void* user, const xmlChar* name, int type, const xmlChar* publicId, const xmlChar* systemId,
                  xmlChar* content) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(user);
    xmlSAX2EntityDecl(user, name, type, publicId, systemId, content);
    auto* capture = static_cast<Capture*>(ctxt->_private);
    if (capture && capture->readEntities && type == XML_EXTERNAL_GENERAL_PARSED_ENTITY)
        ctxt->options |= XML_PARSE_DTDVALID;
}

// Names the namespace rules refuse and no valid document needs: a prefixed name whose local
// part holds another colon, and a namespace declaration without its prefix ("xmlns:"). A
// colon at the start or the end of a name is kept, as XML 1.0 allows it.
void checkQualifiedNames(xmlParserCtxtPtr ctxt, Capture* capture, const xmlChar* localname, const xmlChar* prefix,
                         int attributes, const xmlChar** values) {
    if (capture->namespaces->seen) return;
    auto refuse = [&](const xmlChar* p, const xmlChar* local) {
        noteNamespaceError(capture, XML_NS_ERR_QNAME,
                           "The name " + qualified(p, local) + " holds more than one colon, which namespaces do not allow",
                           ctxt);
    };
    if (prefix && xmlStrchr(localname, ':')) refuse(prefix, localname);
    for (int i = 0; i < attributes; ++i) {
        const xmlChar* local = values[5 * i];
        const xmlChar* p = values[5 * i + 1];
        if (p && xmlStrchr(local, ':')) refuse(p, local);
        else if (!p && local[0] == 'x' && xmlStrEqual(local, reinterpret_cast<const xmlChar*>("xmlns:")))
            noteNamespaceError(capture, XML_NS_ERR_EMPTY, "The namespace declaration xmlns: names no prefix", ctxt);
    }
}

// A namespace name written with references is the text they stand for (the parser keeps them
// as written when it keeps entity references as nodes); two attributes of one local name
// in what then turns out to be one namespace are one attribute twice.
void replaceReferencesInNamespaceNames(xmlParserCtxtPtr ctxt, Capture* capture) {
    xmlNodePtr element = ctxt->node;
    if (!element || element->type != XML_ELEMENT_NODE) return;
    for (xmlNsPtr ns = element->nsDef; ns; ns = ns->next) {
        if (!ns->href || !xmlStrchr(ns->href, '&')) continue;
        if (xmlChar* replaced = xmlStringDecodeEntities(ctxt, ns->href, XML_SUBSTITUTE_REF, 0, 0, 0)) {
            xmlFree(const_cast<xmlChar*>(ns->href));
            ns->href = replaced;
            capture->namespacesReplaced = true;
        }
    }
    if (!capture->namespacesReplaced || capture->namespaces->seen) return;
    for (xmlAttrPtr a = element->properties; a; a = a->next) {
        if (!a->ns || !a->ns->href) continue;
        for (xmlAttrPtr b = a->next; b; b = b->next)
            if (b->ns && b->ns != a->ns && b->ns->href && xmlStrEqual(a->name, b->name) &&
                xmlStrEqual(a->ns->href, b->ns->href)) {
                noteNamespaceError(capture, XML_NS_ERR_ATTRIBUTE_REDEFINED,
                                   "Namespaced Attribute " + str(a->name) + " in '" + str(a->ns->href) + "' redefined",
                                   ctxt);
                return;
            }
    }
}

// The name of an attribute type whose values are names, "" for the others.
const char* nameTypeName(xmlAttributeType type) {
    switch (type) {
        case XML_ATTRIBUTE_ID: return "ID";
        case XML_ATTRIBUTE_IDREF: return "IDREF";
        case XML_ATTRIBUTE_IDREFS: return "IDREFS";
        case XML_ATTRIBUTE_ENTITY: return "ENTITY";
        case XML_ATTRIBUTE_ENTITIES: return "ENTITIES";
        case XML_ATTRIBUTE_NOTATION: return "NOTATION";
        case XML_ATTRIBUTE_CDATA:
        case XML_ATTRIBUTE_NMTOKEN:
        case XML_ATTRIBUTE_NMTOKENS:
        case XML_ATTRIBUTE_ENUMERATION: break;
    }
    return "";
}

// The validity rules of a validating load that the parser does not check, on one start tag:
// values of the name types without colons (namespaces), a declaration for xmlns:xml (which
// the parser drops), defaults whose own errors count once taken, and what standalone='yes'
// forbids: defaults and normalisation from external declarations.
void checkStartTag(xmlParserCtxtPtr ctxt, Capture* capture, const xmlChar* localname, const xmlChar* prefix,
                   int attributes, int defaulted, const xmlChar** values) {
    xmlDocPtr doc = ctxt->myDoc;
    if (!doc || (!doc->intSubset && !doc->extSubset) || capture->validity->seen) return;
    const std::string element = qualified(prefix, localname);
    const int written = attributes - std::max(defaulted, 0);
    for (int i = 0; i < attributes; ++i) {
        const xmlChar* begin = values[5 * i + 3];
        const xmlChar* end = values[5 * i + 4];
        if (!std::memchr(begin, ':', static_cast<std::size_t>(end - begin))) continue;
        xmlAttributePtr declaration = attributeDeclaration(doc, element, values[5 * i], values[5 * i + 1]);
        const char* type = declaration ? nameTypeName(declaration->atype) : "";
        if (!*type) continue;
        noteInvalid(capture, XML_NS_ERR_COLON,
                    "The value \"" + std::string(reinterpret_cast<const char*>(begin), end - begin) +
                        "\" of attribute " + qualified(values[5 * i + 1], values[5 * i]) + " of element " + element +
                        " holds a colon, which namespaces do not allow in a value of type " + type,
                    ctxt);
        return;
    }
    const std::string_view tag = ctxt->input ? startTagEndingAt(ctxt->input->base, ctxt->input->cur) : std::string_view();
    if (tag.find("xmlns:xml") != std::string_view::npos && writesAttribute(tag, "xmlns:xml") &&
        !attributeDeclaration(doc, element, reinterpret_cast<const xmlChar*>("xml"),
                              reinterpret_cast<const xmlChar*>("xmlns"))) {
        noteInvalid(capture, XML_DTD_UNKNOWN_ATTRIBUTE, "No declaration for attribute xmlns:xml of element " + element,
                    ctxt);
        return;
    }
    if (defaulted > 0 && !capture->deferredDefaults.empty())
        for (int i = written; i < attributes; ++i) {
            const std::string value(reinterpret_cast<const char*>(values[5 * i + 3]), values[5 * i + 4] - values[5 * i + 3]);
            for (const DeferredDefault& d : capture->deferredDefaults)
                if (d.attribute == str(values[5 * i]) && holdsToken(value, d.value)) {
                    capture->ownInvalid = true;
                    Capture* v = capture->validity;
                    v->seen = true;
                    v->code = d.code;
                    v->message = d.message;
                    v->file = d.file;
                    v->line = d.line;
                    v->column = d.column;
                    return;
                }
        }
    if (!standaloneApplies(*capture, doc)) return;
    for (int i = 0; i < attributes; ++i) {
        xmlAttributePtr declaration = attributeDeclaration(doc, element, values[5 * i], values[5 * i + 1]);
        if (!declaration || !declaredOutside(*capture, doc, declaration, declaration->parent)) continue;
        const std::string name = qualified(values[5 * i + 1], values[5 * i]);
        if (i >= written) {
            noteInvalid(capture, XML_DTD_STANDALONE_DEFAULTED,
                        "standalone: attribute " + name + " on " + element +
                            " defaulted from a declaration outside the document",
                        ctxt);
            return;
        }
        if (declaration->atype == XML_ATTRIBUTE_CDATA) continue;
        std::optional<std::string_view> value = writtenAttributeValue(tag, name);
        if (value && tokenNormalisationChanges(cdataNormalised(*value, doc))) {
            noteInvalid(capture, XML_DTD_NOT_STANDALONE,
                        "standalone: " + name + " on " + element +
                            " value had to be normalized based on a declaration outside the document",
                        ctxt);
            return;
        }
    }
}

// The reason of a load that passed its deadline while doing what (parsed, validated).
std::string timedOutReason(const Capture& capture, const char* doing) {
    return std::string("The document could not be ") + doing + ": the load timed out (its limit is " +
           durationText(capture.timeLimit) + ")";
}

// Stops the parse where it stands: the load fails with reason, unless the parse failed before
// (what it noted until now did not fail it).
void stopParse(xmlParserCtxtPtr ctxt, Capture* capture, const std::string& reason, int code = XML_ERR_USER_STOP) {
    if (!capture->stopped && ctxt->wellFormed && (!capture->parser || capture->parser->wellFormed)) {
        capture->seen = false;
        note(capture, code, reason, ctxt);
    }
    capture->stopped = true;
    if (ctxt->disableSAX && !ctxt->wellFormed) return;
    xmlStopParser(ctxt);
    ctxt->wellFormed = 0;
}

// Stops the parse once the load's deadline has passed; every parse of the load (the document's
// and those of its entities) stops at its next check.
void checkDeadline(xmlParserCtxtPtr ctxt, Capture* capture) {
    if (!capture->timedOut && Clock::now() < capture->deadline) return;
    capture->timedOut = true;
    stopParse(ctxt, capture, timedOutReason(*capture, "parsed"));
}

// The text of the attributes an element takes from their DTD defaults (names and values)
// counts against the document's budget as the text of entity references does: a long default
// taken by many elements would otherwise multiply a small document.
void countDefaults(xmlParserCtxtPtr ctxt, Capture* capture, int attributes, int defaulted, const xmlChar** values) {
    // Each counts as the text that writing it takes (' name="value"'): many defaults of empty
    // values are many attributes all the same.
    constexpr std::size_t kMarkup = 4;
    for (int i = attributes - defaulted; i < attributes; ++i)
        capture->defaultedBytes += kMarkup + static_cast<std::size_t>(values[5 * i + 4] - values[5 * i + 3]) +
                                   static_cast<std::size_t>(xmlStrlen(values[5 * i])) +
                                   static_cast<std::size_t>(values[5 * i + 1] ? xmlStrlen(values[5 * i + 1]) + 1 : 0);
    std::size_t read = capture->inputBytes;
    if (ctxt->input && ctxt->input->cur && ctxt->input->base)
        read = std::max(read, static_cast<std::size_t>(ctxt->input->consumed) +
                                  static_cast<std::size_t>(ctxt->input->cur - ctxt->input->base));
    if (capture->defaultedBytes > expansionBudget(read)) stopParse(ctxt, capture, defaultsRefusal(read));
}

// Attributes given by their DTD default come last among the element's attributes: marked so
// that the DOM can tell them from written ones. Every few elements (each adds at most two
// IDs) the ID table is made larger when the IDs the parse registers outgrow it. Inlined into
// the parser's hook: it runs once per element.
[[gnu::always_inline]] inline void startElement(void* user, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                  int namespaces, const xmlChar** declarations, int attributes, int defaulted,
                  const xmlChar** values) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(user);
    auto* capture = static_cast<Capture*>(ctxt->_private);
    const bool root = capture->elements == 0 && ctxt == capture->parser && ctxt->validate;
    if (root) {
        capture->inRootStart = true;
        for (int i = 0; i < attributes - std::max(defaulted, 0); ++i)
            capture->rootAttributes.emplace_back(
                str(values[5 * i]),
                std::string(reinterpret_cast<const char*>(values[5 * i + 3]), values[5 * i + 4] - values[5 * i + 3]));
    }
    const NamespaceScope::Start built =
        capture->scope.begin(ctxt, ctxt == capture->parser, prefix, uri, attributes, defaulted, values);
    xmlSAX2StartElementNs(user, localname, built.prefix, built.uri, namespaces, declarations, attributes, defaulted,
                          built.values);
    capture->scope.end(ctxt, built, namespaces, declarations, attributes);
    if (root) {
        capture->inRootStart = false;
        capture->rootAttributes.clear();
        // The parser stops validating when the DTD declares nothing it counts (parameter
        // entities only, say); the document has a DTD all the same, and its root is undeclared.
        if (!ctxt->validate && ctxt->myDoc && ctxt->myDoc->intSubset)
            noteInvalid(capture, XML_DTD_UNKNOWN_ELEM, "No declaration for element " + qualified(prefix, localname),
                        ctxt);
    }
    if ((++capture->elements & 15) == 0) {
        if (ctxt->myDoc && ctxt->myDoc->ids) fitIdTable(ctxt->myDoc, capture->idFit);
        checkDeadline(ctxt, capture);
    } else if (capture->timedOut || attributes > 16) {
        checkDeadline(ctxt, capture);
    }
    // A load nobody waits for any more (its document dropped or loading again) stops here.
    if ((capture->elements & 1023) == 0)
        if (LoadScope* scope = LoadScope::current(); scope && scope->abandoned()) xmlStopParser(ctxt);
    if (ctxt == capture->parser && ctxt->node && ctxt->node->type == XML_ELEMENT_NODE)
        for (xmlAttrPtr a = ctxt->node->properties; a; a = a->next)
            if (a->children && (a->children->next || a->children->type != XML_TEXT_NODE))
                for (xmlNodePtr c = a->children; c; c = c->next)
                    if (c->type == XML_ENTITY_REF_NODE) capture->referenced(c->children);
    if (defaulted > 0 && ctxt == capture->parser) countDefaults(ctxt, capture, attributes, defaulted, values);
    if (!capture->namespaces->seen) checkQualifiedNames(ctxt, capture, localname, prefix, attributes, values);
    if (namespaces > 0 || capture->namespacesReplaced) replaceReferencesInNamespaceNames(ctxt, capture);
    if (capture->checkValidity) checkStartTag(ctxt, capture, localname, prefix, attributes, defaulted, values);
    if (defaulted <= 0) return;
    xmlNodePtr element = ctxt->node;
    if (!element || element->type != XML_ELEMENT_NODE || !xmlStrEqual(element->name, localname)) return;
    int count = 0;
    for (xmlAttrPtr a = element->properties; a; a = a->next) ++count;
    int index = 0;
    for (xmlAttrPtr a = element->properties; a; a = a->next, ++index)
        if (index >= count - defaulted) a->psvi = kDefaultedAttribute;
}

// The key of an attribute for the duplicate check: its namespace name and local name.
std::string attributeKey(xmlAttrPtr a) {
    std::string key = a->ns && a->ns->href ? str(a->ns->href) : std::string();
    key += '\x01';
    return key += str(a->name);
}

// The element of a split start tag: its attributes by name, for the continuations to come.
void beginSplit(Capture* capture, xmlNodePtr element, std::size_t continuations) {
    capture->splitElement = element;
    capture->continuationsLeft = continuations;
    capture->lastWritten = nullptr;
    capture->splitWritten.clear();
    capture->splitDefaulted.clear();
    for (xmlAttrPtr a = element->properties; a; a = a->next) {
        if (a->psvi == kDefaultedAttribute) {
            capture->splitDefaulted[attributeKey(a)] = a;
        } else {
            capture->splitWritten[attributeKey(a)] = a;
            capture->lastWritten = a;
        }
    }
}

// A continuation: its attributes go to the element of the split tag, after the written ones
// and in place of a default of the same name; itself it is dropped, and so is its end.
void joinContinuation(xmlParserCtxtPtr ctxt, Capture* capture, const xmlChar* localname, const xmlChar* prefix,
                      const xmlChar* uri, int attributes, int defaulted, const xmlChar** values) {
    xmlNodePtr element = capture->splitElement;
    --capture->continuationsLeft;
    capture->swallowEnd = true;
    if (ctxt->node != element || element->name != localname) {
        stopParse(ctxt, capture, kReasonNotWellFormed, XML_ERR_INTERNAL_ERROR);
        return;
    }
    // Its defaults are the element's, which took them already.
    const int written = attributes - std::max(defaulted, 0);
    xmlSAX2StartElementNs(ctxt, localname, prefix, uri, 0, nullptr, written, 0, values);
    xmlNodePtr part = ctxt->node;
    if (part == element || !part || part->parent != element) {
        stopParse(ctxt, capture, kReasonNotWellFormed, XML_ERR_INTERNAL_ERROR);
        return;
    }
    checkDeadline(ctxt, capture);
    checkQualifiedNames(ctxt, capture, localname, prefix, written, values);
    if (capture->checkValidity) checkStartTag(ctxt, capture, localname, prefix, written, 0, values);
    xmlAttrPtr a = part->properties;
    part->properties = nullptr;
    while (a) {
        xmlAttrPtr next = a->next;
        a->prev = a->next = nullptr;
        const std::string key = attributeKey(a);
        if (auto own = capture->splitWritten.find(key); own != capture->splitWritten.end()) {
            const bool samePrefix = (!a->ns && !own->second->ns) ||
                                    (a->ns && own->second->ns && xmlStrEqual(a->ns->prefix, own->second->ns->prefix));
            if (samePrefix)
                stopParse(ctxt, capture,
                          "Attribute " + (a->ns && a->ns->prefix ? str(a->ns->prefix) + ":" : std::string()) +
                              str(a->name) + " redefined",
                          XML_ERR_ATTRIBUTE_REDEFINED);
            else
                noteNamespaceError(capture, XML_NS_ERR_ATTRIBUTE_REDEFINED,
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
        if (auto taken = capture->splitDefaulted.find(key); taken != capture->splitDefaulted.end()) {
            xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(taken->second));
            xmlFreeProp(taken->second);
            capture->splitDefaulted.erase(taken);
        }
        a->parent = element;
        xmlAttrPtr after = capture->lastWritten;
        xmlAttrPtr before = after ? after->next : element->properties;
        a->prev = after;
        a->next = before;
        if (after) after->next = a;
        else element->properties = a;
        if (before) before->prev = a;
        capture->lastWritten = a;
        capture->splitWritten.emplace(key, a);
        if (a->children && (a->children->next || a->children->type != XML_TEXT_NODE))
            for (xmlNodePtr c = a->children; c; c = c->next)
                if (c->type == XML_ENTITY_REF_NODE) capture->referenced(c->children);
        a = next;
    }
    nodePop(ctxt);
    xmlUnlinkNode(part);
    xmlFreeNode(part);
    if (capture->continuationsLeft == 0) {
        capture->splitElement = nullptr;
        capture->splitWritten.clear();
        capture->splitDefaulted.clear();
    }
}

void onEndElementNs(void* user, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri);

void onStartElementNs(void* user, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                      int namespaces, const xmlChar** declarations, int attributes, int defaulted,
                      const xmlChar** values) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(user);
    auto* capture = static_cast<Capture*>(ctxt->_private);
    if (ctxt != capture->parser) {
        startElement(user, localname, prefix, uri, namespaces, declarations, attributes, defaulted, values);
        return;
    }
    if (capture->continuationsLeft > 0) {
        joinContinuation(ctxt, capture, localname, prefix, uri, attributes, defaulted, values);
        return;
    }
    ++capture->startTags;
    startElement(user, localname, prefix, uri, namespaces, declarations, attributes, defaulted, values);
    auto& pending = capture->splits.pending;
    if (pending.empty() || pending.front().ordinal != capture->startTags) return;
    const TagSplits::Split split = std::move(pending.front());
    pending.pop_front();
    const bool ascii = std::all_of(split.name.begin(), split.name.end(), [](char c) { return (c & 0x80) == 0; });
    if (!ctxt->node || ctxt->node->type != XML_ELEMENT_NODE || (ascii && qualified(prefix, localname) != split.name)) {
        stopParse(ctxt, capture, kReasonNotWellFormed, XML_ERR_INTERNAL_ERROR);
        return;
    }
    beginSplit(capture, ctxt->node, split.continuations);
    ctxt->sax->endElementNs = onEndElementNs;  // until the last continuation ends
}

void onEndElementNs(void* user, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(user);
    auto* capture = static_cast<Capture*>(ctxt->_private);
    if (capture && capture->swallowEnd && ctxt == capture->parser) {
        capture->swallowEnd = false;
        if (capture->continuationsLeft == 0) ctxt->sax->endElementNs = xmlSAX2EndElementNs;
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
    auto* capture = static_cast<Capture*>(ctxt->_private);
    if (ctxt == capture->parser && ctxt->node && ctxt->node->last && ctxt->node->last->type == XML_ENTITY_REF_NODE)
        capture->referenced(ctxt->node->last->children);
    // A character reference in the replacement text is character data where it stands.
    if (!capture->checkValidity || capture->validity->seen || !ctxt->node) return;
    xmlElementPtr declaration = elementDeclaration(ctxt->myDoc, ctxt->node);
    if (!declaration || declaration->etype != XML_ELEMENT_TYPE_ELEMENT) return;
    xmlEntityPtr entity = xmlGetDocEntity(ctxt->myDoc, name);
    if (!entity || entity->etype != XML_INTERNAL_GENERAL_ENTITY) return;
    auto known = capture->entityCharacterReferences.find(entity);
    if (known == capture->entityCharacterReferences.end())
        known = capture->entityCharacterReferences.emplace(entity, holdsCharacterReference(entity->content)).first;
    if (known->second)
        noteInvalid(capture, XML_DTD_CONTENT_MODEL,
                    "Element " + str(ctxt->node->name) + " has element content, where the character reference in entity " +
                        str(name) + " is character data, which is not allowed",
                    ctxt);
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

ParseError fromCapture(const Capture& c, const std::string& url, const std::string* text, const std::string& path) {
    ParseError e;
    e.errorCode = parserCode(c.code ? c.code : XML_ERR_INTERNAL_ERROR);
    // libxml2 names local files by the file: URLs the service reads them through.
    bool inMain = c.file.empty() || c.file == url || c.file == path || (!path.empty() && c.file == fileUrlFromPath(path));
    e.reason = isNameStartError(c.code) ? std::string(kReasonInvalidNameStart) : readableReason(c.code, c.message, !inMain);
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
bool validate(xmlDocPtr doc, Capture& capture, bool& late) {
    late = false;
    if (!validatesAfterParse(doc)) return true;
    owners::XmlValidCtxtPtr vctxt(xmlNewValidCtxt());
    if (!vctxt) return false;
    Capture* previous = currentCapture;
    currentCapture = &capture;
    int ok = validateDocument(vctxt.get(), doc, [&] { return late = Clock::now() >= capture.deadline; });
    currentCapture = previous;
    if (late) return false;
    if (!ok && !capture.seen) {
        capture.seen = true;
        capture.code = XML_ERR_INTERNAL_ERROR;
        capture.message = "The document is not valid against its DTD.";
    }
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
    splitLongStartTags(input, static_cast<Capture*>(ctxt->_private)->splits, forcedEncoding != nullptr);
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
    Capture capture;
    Capture validity;
    Capture namespaces;
    capture.validity = &validity;
    capture.namespaces = &namespaces;
    ctxt->_private = &capture;
    ctxt->sax->serror = onParserError;
    ctxt->sax->startDocument = onStartDocument;
    ctxt->sax->startElementNs = onStartElementNs;
    ctxt->sax->reference = onReference;
    capture.parser = ctxt.get();
    ctxt->sax->cdataBlock = onCdataBlock;
    ctxt->sax->internalSubset = onInternalSubset;
    ctxt->sax->entityDecl = onEntityDecl;
    ctxt->sax->attributeDecl = onAttributeDecl;
    ctxt->sax->elementDecl = onElementDecl;
    capture.readEntities = request.resolveExternals;
    capture.validate = validateInParse;
    capture.validating = request.validate;
    // Errors that libxml2 raises without the parser's context (the checks of IDREFs at the
    // end of the document) belong to this parse too.
    struct Scope {
        Capture* previous = currentCapture;
        explicit Scope(Capture* capture) { currentCapture = capture; }
        ~Scope() { currentCapture = previous; }
    } scope(&capture);

    // One deadline and one set of limits for the document and every resource it reads.
    const bool remote = request.kind == ParseRequest::Kind::location && isHttpUrl(request.source);
    LoadScope load(remote, request.validate, request.abandoned);
    capture.deadline = load.deadline();
    capture.timeLimit = load.limits().timeout;
    bool resourceFirst = false;  // the load's first error is an external resource's
    load.onFailure = [&](const ResourceFailure& f) {
        if (capture.seen) return;
        capture.seen = true;
        resourceFirst = true;
        capture.code = XML_IO_LOAD_ERROR;
        capture.message = f.reason;
        capture.file = f.url;
    };

    std::unique_ptr<HttpStream> stream;  // a downloaded document, read as the parser goes
    std::unique_ptr<DeviceStream> device;  // a local document that is no regular file
    std::string head;                     // its first bytes
    std::size_t inputBytes = 0;
    std::string path;     // local file
    const std::string* text = nullptr;
    owners::XmlDocPtr doc;
    if (request.kind == ParseRequest::Kind::text) {
        text = &request.source;
        head = request.source.substr(0, 16);
        inputBytes = request.source.size();
        capture.inputBytes = inputBytes;
        if (request.source.empty()) {
            result.error = failure(parserCode(XML_ERR_DOCUMENT_EMPTY), kReasonEmpty, "");
            return result;
        }
        if (xmlParserInputPtr input = memoryInput(ctxt.get(), request.source, nullptr))
            doc = runParse(ctxt.get(), input, options | XML_PARSE_IGNORE_ENC, "UTF-8");
    } else {
        const std::string& where = request.source;
        result.url = where;
        if (isHttpUrl(where)) {
            stream = std::make_unique<HttpStream>(where);
            if (!stream->open()) {
                result.error = failure(stream->failure().code, stream->failure().reason, where);
                return result;
            }
            if (stream->finished() && stream->received() == 0) {
                result.error = failure(parserCode(XML_ERR_DOCUMENT_EMPTY), kReasonEmpty, where);
                return result;
            }
            if (xmlParserInputPtr input = streamInput(ctxt.get(), *stream, where))
                doc = runParse(ctxt.get(), input, options, nullptr, where);
            head = stream->head();
            inputBytes = stream->received();
        } else {
            if (isRemoteFileUrl(where)) {
                result.error = failure(kCodeNotFound, otherHostReason(where), where);
                return result;
            }
            if (isFileUrl(where)) path = pathFromFileUrl(where);
            else if (where.find("://") != std::string::npos) {
                result.error = failure(kCodeBadUrl, "The URL " + where + " has a scheme that cannot be loaded", where);
                return result;
            } else path = where;
            struct stat info {};
            const bool known = ::stat(path.c_str(), &info) == 0;
            if (known && S_ISDIR(info.st_mode)) {
                result.error = unreadableFile(path, where, true, 0);
                return result;
            }
            if (known && !S_ISREG(info.st_mode)) {
                // A pipe, a FIFO or a device: read once, as it comes, within the limits of a download.
                device = std::make_unique<DeviceStream>(path, where);
                if (!device->open()) {
                    result.error = failure(device->failure().code, device->failure().reason, where);
                    return result;
                }
                head = device->head();
                if (device->received() == 0) {
                    result.error = failure(parserCode(XML_ERR_DOCUMENT_EMPTY), kReasonEmpty, where);
                    return result;
                }
                std::string fileUrl = fileUrlFromPath(path);
                if (xmlParserInputPtr input = deviceInput(ctxt.get(), *device, fileUrl))
                    doc = runParse(ctxt.get(), input, options, nullptr, fileUrl);
                head = device->head();
                inputBytes = device->received();
            } else {
            std::FILE* probe = std::fopen(path.c_str(), "rb");
            if (!probe) {
                result.error = unreadableFile(path, where, false, errno);
                return result;
            }
            char first[16];
            head.assign(first, std::fread(first, 1, sizeof first, probe));
            std::fclose(probe);
            inputBytes = static_cast<std::size_t>(info.st_size);
            capture.inputBytes = inputBytes;
            if (head.empty()) {
                result.error = failure(parserCode(XML_ERR_DOCUMENT_EMPTY), kReasonEmpty, where);
                return result;
            }
            // Read through the file: URL, so that the document's base is a correct URL.
            std::string fileUrl = fileUrlFromPath(path);
            xmlParserInputPtr input = xmlLoadExternalEntity(fileUrl.c_str(), nullptr, ctxt.get());
            if (!input) {
                result.error = unreadableFile(path, where, false, 0);
                return result;
            }
            doc = runParse(ctxt.get(), input, options, nullptr, fileUrl);
            }
        }
    }
    // Namespace errors (an undeclared prefix) do not fail a load: the name stays as written.
    bool ok = doc != nullptr;
    if (capture.stopped) {
        ok = false;
        doc.reset();
    }
    if (doc) {
        result.hasDeclaration = doc->_private != nullptr;
        doc->_private = nullptr;
    }
    result.idFit = capture.idFit;
    result.idsSkipped = capture.idsSkipped;
    const EntityUses uses(capture.entityUses.begin(), capture.entityUses.end());
    // An external subset that could not be read leaves the declarations incomplete.
    xmlDtdPtr internal = doc ? doc->intSubset : nullptr;
    bool subsetMissing = ok && validateInParse && internal && (internal->SystemID || internal->ExternalID) &&
                         !doc->extSubset;
    // A document that has a DTD is validated by it, even one that declares no element types.
    // Without resolveExternals the parse does not validate, but the declarations it reads are
    // checked as they come (an element type declared twice, two ID attributes of one type).
    bool invalid = ok && request.validate && validity.seen &&
                   (capture.ownInvalid || (validateInParse && !ctxt->valid) ||
                    (!validateInParse && validatesAfterParse(doc.get())));
    const std::string markConflict =
        ok && request.kind == ParseRequest::Kind::location ? byteOrderMarkConflict(head, doc->encoding) : "";
    if (ok) {
        // Errors that did not stop the parse (undeclared prefixes) are not its errors; what the
        // checks after it need of the parse stays.
        Capture kept;
        kept.deadline = capture.deadline;
        kept.timeLimit = capture.timeLimit;
        kept.inputBytes = capture.inputBytes;
        kept.defaultedBytes = capture.defaultedBytes;
        capture = std::move(kept);
    }
    if (!markConflict.empty()) {
        ok = false;
        capture.refuse(XML_ERR_INVALID_ENCODING, markConflict, 1, 1);
    } else if (ok && load.failure()) {
        // A resource the document needs and could not have fails it; what the parser made of
        // its absence (a missing subset, undeclared elements, an empty entity) follows from it.
        ok = false;
        load.onFailure(*load.failure());
    } else if (ok && namespaces.seen) {
        ok = false;
        capture = namespaces;
    } else if (subsetMissing) {
        ok = false;
        capture.seen = true;
        capture.code = XML_IO_LOAD_ERROR;
        capture.message = "Could not load the external subset \"" +
                          str(internal->SystemID ? internal->SystemID : internal->ExternalID) + "\"";
    } else if (invalid) {
        ok = false;
        capture = validity;
    }
    // Entity references need declared entities: without any, there is nothing to walk for.
    auto declaresEntities = [](xmlDtdPtr dtd) {
        return dtd && dtd->entities && xmlHashSize(static_cast<xmlHashTablePtr>(dtd->entities)) > 0;
    };
    bool entities = doc && (declaresEntities(doc->intSubset) || declaresEntities(doc->extSubset));
    if (ok && entities) {
        std::string refusal = (ctxt->replaceEntities == 0 &&
                               expansionSurelyWithin(uses, inputBytes, capture.defaultedBytes))
                                  ? ""  // the references were noted; entities put in as text were not
                                  : expansionRefusal(doc.get(), inputBytes);
        if (!refusal.empty()) {
            ok = false;
            capture.refuse(XML_ERR_ENTITY_LOOP, refusal, 0, 0);
        }
    }
    if (ok && load.abandoned()) ok = false;  // not validated for nobody
    // The deadline covers the parse and the validation after it, neither of which may end late.
    const char* late = nullptr;
    if (ok && Clock::now() >= capture.deadline) late = "parsed";
    if (ok && !late && request.validate && !validateInParse) {
        bool stopped = false;
        ok = validate(doc.get(), capture, stopped);
        // Stopped, it tells the first fault it found before the deadline, if any.
        if ((ok || (stopped && !capture.seen)) && Clock::now() >= capture.deadline) {
            ok = true;
            late = "validated";
        }
    }
    if (late) {
        ok = false;
        capture.refuse(XML_ERR_USER_STOP, timedOutReason(capture, late), 0, 0);
    }
    if (!ok) {
        if (!capture.seen) {
            capture.seen = true;
            capture.code = XML_ERR_INTERNAL_ERROR;
            capture.message = "The document could not be parsed.";
        }
        result.error = fromCapture(capture, result.url, text, path);
        if (resourceFirst && load.failure()) result.error.errorCode = load.failure()->code;
        if (stream && result.error.srcText.empty() && result.error.url == result.url)
            result.error.srcText = stream->line(result.error.line);
        if (device && result.error.srcText.empty() && result.error.url == result.url)
            result.error.srcText = device->line(result.error.line);
        if (!resourceFirst && result.error.line <= 1 && startsWithNulBytes(head)) result.error.reason = kLeadingNulReason;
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

void installResult(DocData* data, ParseResult& result) {
    xmlDocPtr old = data->doc;
    xmlDocPtr fresh = result.doc.release();
    const bool parsed = fresh != nullptr;
    // A load that ran out of memory leaves the document as it was (other failures empty it).
    if (!fresh && result.error.errorCode != kCodeOutOfMemory) fresh = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    if (!fresh) {
        data->parseError = failure(kCodeOutOfMemory, kReasonOutOfMemory, result.url);
        data->readyState = 4;
        return;
    }
    fresh->_private = data;
    TreeGroup* tree = data->tree;
    if (old) {
        if (data->exposedCurrent) {
            makeIdTable(old);  // its nodes may still be searched by id()
            tree->retired.push_back(old);
        } else {
            // Nothing can reach the old content: free it now, so loading again and again
            // into one document keeps memory flat.
            auto& list = tree->detached;
            std::vector<xmlNodePtr> roots;
            for (xmlNodePtr n : list)
                if (n->doc == old && n->parent == nullptr) roots.push_back(n);
            list.erase(std::remove_if(list.begin(), list.end(), [&](xmlNodePtr n) { return n->doc == old; }),
                       list.end());
            for (xmlNodePtr n : roots) freeDetached(n);
            xmlFreeDoc(old);
        }
    }
    data->doc = fresh;
    data->idFit = result.idFit;
    data->idsPending = parsed && result.idsSkipped ? fresh : nullptr;
    data->exposedCurrent = false;
    data->hasDeclaration = result.hasDeclaration;
    data->parseError = result.error;
    data->url = result.url;
    ++data->mutations;
    ++data->structure;
    data->depthStamp = data->structure;  // a parsed tree is as deep as the parser allows at most
    data->deep = false;
    data->allNodes.reset();
    data->readyState = 4;
}

void completePendingLoad(DocData* data) {
    std::shared_ptr<LoadJob> job = std::move(data->pending);
    data->pending.reset();
    if (!job) return;
    {
        std::unique_lock lock(job->mutex);
        job->finished.wait(lock, [&] { return job->done; });
        job->taken = true;
    }
    installResult(data, job->result);
}

}  // namespace xmlservice::detail
