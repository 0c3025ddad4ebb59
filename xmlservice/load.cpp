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

#include "platform/owners/xml.h"
#include "xmlservice/detail/fetch.h"
#include "xmlservice/detail/internal.h"
#include "xmlservice/detail/loading.h"
#include "xmlservice/detail/parse_errors.h"
#include "xmlservice/url.h"

namespace xmlservice::detail {

namespace {

// Elements may nest this deep; deeper documents are refused by libxml2 ("Excessive depth").
constexpr unsigned kMaxDepth = 10000;

// The first error seen while a parse or a validation runs on this thread.
struct Capture {
    bool seen = false;
    int code = 0;
    std::string message;
    std::string file;
    long line = 0;
    long column = 0;
    long filepos = 0;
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

void record(Capture* capture, xmlErrorPtr error, xmlParserCtxtPtr ctxt) {
    // A document without a DTD is not invalid: validation applies to those that have one.
    if (!capture || !error || error->level < XML_ERR_ERROR || error->code == XML_DTD_NO_DTD) return;
    if (Capture* v = capture->validity; v && error->domain != XML_FROM_NAMESPACE && !v->seen) record(v, error, ctxt);
    if (Capture* n = capture->namespaces;
        n && error->domain == XML_FROM_NAMESPACE && error->code != XML_NS_ERR_UNDEFINED_NAMESPACE &&
        error->code != XML_NS_ERR_QNAME && error->code != XML_NS_ERR_COLON && !n->seen)
        record(n, error, ctxt);
    if (capture->seen) return;
    capture->seen = true;
    capture->code = error->code;
    capture->message = trimmedMessage(error->message);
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

void onStartDocument(void* user) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(user);
    xmlSAX2StartDocument(user);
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
    if (!capture || !capture->validate) return;
    ctxt->options |= XML_PARSE_DTDVALID;
    ctxt->validate = 1;
}

void onEntityDecl(void* user, const xmlChar* name, int type, const xmlChar* publicId, const xmlChar* systemId,
                  xmlChar* content) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(user);
    xmlSAX2EntityDecl(user, name, type, publicId, systemId, content);
    auto* capture = static_cast<Capture*>(ctxt->_private);
    if (capture && capture->readEntities && type == XML_EXTERNAL_GENERAL_PARSED_ENTITY)
        ctxt->options |= XML_PARSE_DTDVALID;
}

// Attributes given by their DTD default come last among the element's attributes: marked so
// that the DOM can tell them from written ones. Every few elements (each adds at most two
// IDs) the ID table is made larger when the IDs the parse registers outgrow it.
void onStartElementNs(void* user, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                      int namespaces, const xmlChar** declarations, int attributes, int defaulted,
                      const xmlChar** values) {
    xmlSAX2StartElementNs(user, localname, prefix, uri, namespaces, declarations, attributes, defaulted, values);
    auto* ctxt = static_cast<xmlParserCtxtPtr>(user);
    auto* capture = static_cast<Capture*>(ctxt->_private);
    if ((++capture->elements & 15) == 0 && ctxt->myDoc && ctxt->myDoc->ids) fitIdTable(ctxt->myDoc, capture->idFit);
    if (ctxt == capture->parser && ctxt->node && ctxt->node->type == XML_ELEMENT_NODE)
        for (xmlAttrPtr a = ctxt->node->properties; a; a = a->next)
            if (a->children && (a->children->next || a->children->type != XML_TEXT_NODE))
                for (xmlNodePtr c = a->children; c; c = c->next)
                    if (c->type == XML_ENTITY_REF_NODE) capture->referenced(c->children);
    if (defaulted <= 0) return;
    xmlNodePtr element = ctxt->node;
    if (!element || element->type != XML_ELEMENT_NODE || !xmlStrEqual(element->name, localname)) return;
    int count = 0;
    for (xmlAttrPtr a = element->properties; a; a = a->next) ++count;
    int index = 0;
    for (xmlAttrPtr a = element->properties; a; a = a->next, ++index)
        if (index >= count - defaulted) a->psvi = kDefaultedAttribute;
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

// Validates against the document's own DTD; a document without one passes.
bool validate(xmlDocPtr doc, bool resolveExternals, Capture& capture) {
    xmlDtdPtr internal = doc->intSubset;
    if (!internal && !doc->extSubset) return true;
    // A DTD that declares no element types (only entities, say) is no grammar to validate by.
    auto declaresElements = [](xmlDtdPtr dtd) {
        return dtd && dtd->elements && xmlHashSize(static_cast<xmlHashTablePtr>(dtd->elements)) > 0;
    };
    if (!declaresElements(internal) && !declaresElements(doc->extSubset) &&
        !(internal && (internal->SystemID || internal->ExternalID) && !doc->extSubset && resolveExternals))
        return true;
    bool external = internal && (internal->SystemID || internal->ExternalID);
    // Without the external subset the declarations are incomplete: nothing to validate against.
    if (external && !doc->extSubset && !resolveExternals) return true;
    owners::XmlValidCtxtPtr vctxt(xmlNewValidCtxt());
    if (!vctxt) return false;
    Capture* previous = currentCapture;
    currentCapture = &capture;
    int ok = xmlValidateDocument(vctxt.get(), doc);
    currentCapture = previous;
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

void ensureInitialised() {
    static std::once_flag once;
    std::call_once(once, [] {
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
        threadReady = true;
    }
}

namespace {

// Parses one input on a fresh context; the document only when it is well formed.
owners::XmlDocPtr runParse(xmlParserCtxtPtr ctxt, xmlParserInputPtr input, int options, const char* forcedEncoding,
                           const std::string& base = "") {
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

bool declaresElements(xmlDtdPtr dtd) {
    return dtd && dtd->elements && xmlHashSize(static_cast<xmlHashTablePtr>(dtd->elements)) > 0;
}
}  // namespace

ParseResult parseSource(const ParseRequest& request) {
    ensureInitialised();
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
        result.error = failure(kServiceFailure, kReasonOutOfMemory, "");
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
    capture.readEntities = request.resolveExternals;
    capture.validate = validateInParse;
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
    std::string head;                     // its first bytes
    std::size_t inputBytes = 0;
    std::string path;     // local file
    const std::string* text = nullptr;
    owners::XmlDocPtr doc;
    if (request.kind == ParseRequest::Kind::text) {
        text = &request.source;
        head = request.source.substr(0, 16);
        inputBytes = request.source.size();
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
            if (isFileUrl(where)) path = pathFromFileUrl(where);
            else if (where.find("://") != std::string::npos) {
                result.error = failure(kCodeBadUrl, "The URL " + where + " has a scheme that cannot be loaded", where);
                return result;
            } else path = where;
            struct stat info {};
            if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
                result.error = unreadableFile(path, where, true, 0);
                return result;
            }
            std::FILE* probe = std::fopen(path.c_str(), "rb");
            if (!probe) {
                result.error = unreadableFile(path, where, false, errno);
                return result;
            }
            char first[16];
            head.assign(first, std::fread(first, 1, sizeof first, probe));
            std::fclose(probe);
            inputBytes = static_cast<std::size_t>(info.st_size);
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
    // Namespace errors (an undeclared prefix) do not fail a load: the name stays as written.
    bool ok = doc != nullptr;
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
    // A DTD that declares no element types (only entities, say) is no grammar to validate by.
    bool invalid = ok && validateInParse && !ctxt->valid && validity.seen &&
                   (declaresElements(internal) || declaresElements(doc->extSubset));
    if (ok) capture = Capture();  // errors that did not stop the parse (undeclared prefixes) are not its errors
    if (ok && load.failure()) {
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
        std::string refusal = (ctxt->replaceEntities == 0 && expansionSurelyWithin(uses, inputBytes))
                                  ? ""  // the references were noted; entities put in as text were not
                                  : expansionRefusal(doc.get(), inputBytes);
        if (!refusal.empty()) {
            ok = false;
            capture.seen = true;
            capture.code = XML_ERR_ENTITY_LOOP;
            capture.message = refusal;
            capture.line = 0;
            capture.column = 0;
        }
    }
    if (ok && request.validate && !validateInParse) ok = validate(doc.get(), request.resolveExternals, capture);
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
        if (!resourceFirst && result.error.line <= 1 && startsWithNulBytes(head)) result.error.reason = kLeadingNulReason;
        return result;
    }
    if (request.kind == ParseRequest::Kind::text) {
        // The text came in as UTF-8 whatever it declares; keep the declared name for saving.
        if (doc->encoding) xmlFree(const_cast<xmlChar*>(doc->encoding));
        std::string declared = declaredEncoding(request.source);
        doc->encoding = declared.empty() ? nullptr : xmlStrdup(xs(declared));
    }
    result.doc = std::move(doc);
    return result;
}

void installResult(DocData* data, ParseResult& result) {
    xmlDocPtr old = data->doc;
    xmlDocPtr fresh = result.doc.release();
    const bool parsed = fresh != nullptr;
    if (!fresh) fresh = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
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
