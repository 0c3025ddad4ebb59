// The SAX reader over libxml2's SAX2 interface.

#include "xmlservice/sax.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "platform/owners/xml.h"
#include "xmlservice/detail/loading.h"
#include "xmlservice/detail/parse_errors.h"
#include "xmlservice/detail/private_fields.h"
#include "xmlservice/detail/sax_attributes.h"
#include "xmlservice/detail/strings.h"
#include "xmlservice/url.h"

namespace xmlservice {

using namespace detail;

namespace {

struct State {
    SaxHandler* handler = nullptr;
    ParseError error;
    bool failed = false;
    std::string text;  // the source when parsing text, for the error's line
    bool stopped = false;
};

State* stateOf(void* ctx) { return parseStateOf<State>(static_cast<xmlParserCtxtPtr>(ctx)); }

std::string qname(const xmlChar* prefix, const xmlChar* local) {
    return prefix ? str(prefix) + ":" + str(local) : str(local);
}

void startDocument(void* ctx) {
    xmlSAX2StartDocument(ctx);  // keeps the entity and DTD bookkeeping of the parser working
    if (auto* s = stateOf(ctx); s->handler) s->handler->startDocument();
}
void endDocument(void* ctx) {
    xmlSAX2EndDocument(ctx);
    if (auto* s = stateOf(ctx); s->handler) s->handler->endDocument();
}
void startElement(void* ctx, const xmlChar* local, const xmlChar* prefix, const xmlChar*, int nbNamespaces,
                  const xmlChar** namespaces, int nbAttributes, int, const xmlChar** attributes) {
    auto* s = stateOf(ctx);
    if (!s->handler) return;
    SaxHandler::Attributes list;
    for (int i = 0; i < nbNamespaces; ++i) {
        const xmlChar* p = namespaces[2 * i];
        list.emplace_back(p ? "xmlns:" + str(p) : std::string("xmlns"), str(namespaces[2 * i + 1]));
    }
    const SaxAttributes given(attributes, nbAttributes);
    for (int i = 0; i < given.size(); ++i)
        list.emplace_back(qname(given[i].prefix, given[i].local), std::string(given[i].value()));
    s->handler->startElement(qname(prefix, local), list);
}
void endElement(void* ctx, const xmlChar* local, const xmlChar* prefix, const xmlChar*) {
    if (auto* s = stateOf(ctx); s->handler) s->handler->endElement(qname(prefix, local));
}
void characters(void* ctx, const xmlChar* ch, int len) {
    if (auto* s = stateOf(ctx); s->handler) s->handler->characters(std::string(reinterpret_cast<const char*>(ch), len));
}
void whitespace(void* ctx, const xmlChar* ch, int len) {
    if (auto* s = stateOf(ctx); s->handler)
        s->handler->ignorableWhitespace(std::string(reinterpret_cast<const char*>(ch), len));
}
void pi(void* ctx, const xmlChar* target, const xmlChar* data) {
    if (auto* s = stateOf(ctx); s->handler) s->handler->processingInstruction(str(target), str(data));
}
void comment(void* ctx, const xmlChar* value) {
    if (auto* s = stateOf(ctx); s->handler) s->handler->comment(str(value));
}
void structuredError(void* ctx, xmlErrorPtr error) {
    auto* s = stateOf(ctx);
    if (s->failed || !error || error->level < XML_ERR_ERROR) return;
    s->failed = true;
    s->error.errorCode = parserCode(error->code);
    s->error.reason = isNameStartError(error->code) ? kReasonInvalidNameStart : trimmedMessage(error->message);
    s->error.line = error->line;
    s->error.linepos = error->int2;
    s->error.url = error->file ? error->file : "";
}

// Entities are resolved by the SAX2 defaults, so references reach the handler as characters.
xmlSAXHandler makeHandler() {
    xmlSAXHandler h;
    std::memset(&h, 0, sizeof h);
    xmlSAXVersion(&h, 2);
    h.startDocument = startDocument;
    h.endDocument = endDocument;
    h.startElementNs = startElement;
    h.endElementNs = endElement;
    h.characters = characters;
    h.cdataBlock = characters;
    h.ignorableWhitespace = whitespace;
    h.processingInstruction = pi;
    h.comment = comment;
    h.serror = structuredError;
    return h;
}

// A parser context reading a download as it comes in.
owners::XmlParserCtxtPtr streamContext(HttpStream& stream, const std::string& url) {
    owners::XmlParserCtxtPtr ctxt(xmlNewParserCtxt());
    if (!ctxt) return nullptr;
    xmlParserInputPtr input = streamInput(ctxt.get(), stream, url);
    if (!input || inputPush(ctxt.get(), input) < 0) {
        if (input) xmlFreeInputStream(input);
        return nullptr;
    }
    return ctxt;
}

// Parses the text, or the download when there is one (then data is unused).
bool run(SaxHandler* handler, ParseError& out, const std::string& data, const std::string& url,
         HttpStream* stream = nullptr) {
    ensureInitialised();
    xmlSAXHandler sax = makeHandler();
    State state;
    state.handler = handler;
    if (stream ? stream->finished() && stream->received() == 0 : data.empty()) {
        state.failed = true;
        state.error = failure(parserCode(XML_ERR_DOCUMENT_EMPTY), kReasonEmpty, url);
    } else {
        owners::XmlParserCtxtPtr ctxt =
            stream ? streamContext(*stream, url)
                   : owners::XmlParserCtxtPtr(xmlCreateMemoryParserCtxt(data.data(), static_cast<int>(data.size())));
        if (!ctxt) {
            out = failure(kServiceFailure, kReasonOutOfMemory, "");
            return false;
        }
        std::memcpy(ctxt->sax, &sax, sizeof sax);
        setParseState(ctxt.get(), &state);
        ctxt->userData = ctxt.get();
        xmlCtxtUseOptions(ctxt.get(), XML_PARSE_NONET | XML_PARSE_NOENT | XML_PARSE_BIG_LINES);
        if (!url.empty() && !stream) ctxt->input->filename = reinterpret_cast<char*>(xmlStrdup(xs(url)));
        xmlParseDocument(ctxt.get());
        if (!ctxt->wellFormed && !state.failed) {
            state.failed = true;
            state.error.errorCode = parserCode(XML_ERR_INTERNAL_ERROR);
            state.error.reason = kReasonNotWellFormed;
        }
        owners::XmlDocPtr unkept(ctxt->myDoc);  // made by SAX2's bookkeeping: the reader keeps no tree
        ctxt->myDoc = nullptr;
        ctxt.reset();
        if (stream && stream->failed()) {
            // The download broke off (too large, too slow): that is the error, not what the
            // parser made of the cut.
            state.failed = true;
            state.error = failure(stream->failure().code, stream->failure().reason, "");
        }
        if (state.failed) {
            state.error.srcText = stream ? stream->line(state.error.line) : lineOf(data, state.error.line);
            if (state.error.url.empty()) state.error.url = url;
        }
    }
    out = state.error;
    if (state.failed && handler) handler->fatalError(out);
    return !state.failed;
}
}  // namespace

bool SaxReader::parseFile(const std::string& pathOrUrl) {
    // One deadline for the download and every resource the parse reads; a document from the
    // network reads only from the network.
    detail::LoadScope load(isHttpUrl(pathOrUrl), false);
    std::string data;
    if (isHttpUrl(pathOrUrl)) {
        // Read as it comes in, never held whole.
        HttpStream stream(pathOrUrl);
        if (!stream.open()) {
            error_ = failure(stream.failure().code, stream.failure().reason, pathOrUrl);
            if (handler_) handler_->fatalError(error_);
            return false;
        }
        return run(handler_, error_, data, pathOrUrl, &stream);
    } else if (isRemoteFileUrl(pathOrUrl)) {
        error_ = failure(kCodeNotFound, otherHostReason(pathOrUrl), pathOrUrl);
        if (handler_) handler_->fatalError(error_);
        return false;
    } else {
        std::string path = pathFromFileUrl(pathOrUrl);
        if (isDevice(path)) {
            // A pipe or a device: read as it comes, within the limits of a download.
            DeviceStream device(path, pathOrUrl);
            bool ok = device.open();
            char buffer[65536];
            for (int got; ok && (got = device.read(buffer, sizeof buffer)) != 0;) {
                if (got < 0) ok = false;
                else data.append(buffer, static_cast<std::size_t>(got));
            }
            if (!ok) {
                error_ = failure(device.failure().code, device.failure().reason, pathOrUrl);
                if (handler_) handler_->fatalError(error_);
                return false;
            }
            return run(handler_, error_, data, path);
        }
        struct stat info {};
        bool folder = ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        std::FILE* f = folder ? nullptr : std::fopen(path.c_str(), "rb");
        if (!f) {
            error_ = unreadableFile(path, pathOrUrl, folder, errno);
            if (handler_) handler_->fatalError(error_);
            return false;
        }
        char buffer[65536];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) data.append(buffer, got);
        std::fclose(f);
        return run(handler_, error_, data, path);
    }
}

bool SaxReader::parseText(const std::string& text) { return run(handler_, error_, text, ""); }

}  // namespace xmlservice
