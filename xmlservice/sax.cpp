// The SAX reader over libxml2's SAX2 interface.

#include "xmlservice/sax.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/owners/xml.h"
#include "xmlservice/detail/loading.h"
#include "xmlservice/detail/parse_errors.h"
#include "xmlservice/detail/private_fields.h"
#include "xmlservice/detail/sax_attributes.h"
#include "xmlservice/detail/start_tags.h"
#include "xmlservice/detail/strings.h"
#include "xmlservice/url.h"

namespace xmlservice {

using namespace detail;

namespace {

using NamePair = std::pair<const xmlChar*, const xmlChar*>;  // strings of the parser's dictionary
struct NamePairHash {
    std::size_t operator()(const NamePair& p) const {
        return std::hash<const void*>()(p.first) * 31 + std::hash<const void*>()(p.second);
    }
};

// A start tag of very many attributes, which the input filter split (start_tags.h): its
// attributes gathered from the tag and its continuations, checked for duplicates with hashes
// in place of libxml2's check of every pair, and reported as one element after the last.
struct Joined {
    std::size_t continuationsLeft = 0;
    std::string name;
    SaxHandler::Attributes list;  // declarations and written attributes
    struct Default {
        const xmlChar* local;
        const xmlChar* prefix;
        const xmlChar* uri;
        std::pair<std::string, std::string> item;
    };
    std::vector<Default> defaults;
    std::unordered_set<NamePair, NamePairHash> written;                // local name, prefix
    std::unordered_map<NamePair, const xmlChar*, NamePairHash> first;  // local name, namespace: prefix
};

struct State {
    SaxHandler* handler = nullptr;
    ParseError error;
    bool failed = false;
    std::string text;  // the source when parsing text, for the error's line
    bool stopped = false;
    xmlParserCtxtPtr parser = nullptr;  // the document's own parse (entity content has its own)
    TagSplits splits;
    std::uint64_t startTags = 0;
    Joined joined;
    bool swallowEnd = false;  // the end of a continuation comes next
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
std::pair<std::string, std::string> attributeItem(const SaxAttribute& a) {
    return {qname(a.prefix, a.local), std::string(a.value())};
}

// An error found by the reader's own checks, told as libxml2 tells its own.
void noteError(xmlParserCtxtPtr ctxt, State* s, int code, const std::string& reason) {
    if (s->failed) return;
    s->failed = true;
    s->error.errorCode = parserCode(code);
    s->error.reason = reason;
    s->error.line = xmlSAX2GetLineNumber(ctxt);
    s->error.linepos = xmlSAX2GetColumnNumber(ctxt);
    s->error.url = ctxt->input && ctxt->input->filename ? ctxt->input->filename : "";
}

// One attribute of a split tag against those before it, as libxml2 checks a tag: the first
// earlier one of its local name under its prefix or its namespace decides. False when it is
// a duplicate that ends the parse.
bool checkJoined(xmlParserCtxtPtr ctxt, State* s, const xmlChar* local, const xmlChar* prefix, const xmlChar* uri) {
    Joined& j = s->joined;
    if (uri) {
        auto [at, added] = j.first.emplace(NamePair(local, uri), prefix);
        if (added) return j.written.insert({local, prefix}), true;
        if (at->second != prefix) {
            noteError(ctxt, s, XML_NS_ERR_ATTRIBUTE_REDEFINED,
                      "Namespaced Attribute " + str(local) + " in '" + str(uri) + "' redefined");
            return j.written.insert({local, prefix}), true;
        }
    } else if (j.written.insert({local, prefix}).second) {
        return true;
    }
    noteError(ctxt, s, XML_ERR_ATTRIBUTE_REDEFINED,
              prefix ? "Attribute " + str(prefix) + ":" + str(local) + " redefined"
                     : "Attribute " + str(local) + " redefined");
    xmlStopParser(ctxt);
    return false;
}

void beginJoined(State* s, const xmlChar* local, const xmlChar* prefix, SaxHandler::Attributes list, int nbAttributes,
                 int nbDefaulted, const xmlChar** attributes, std::size_t continuations) {
    Joined& j = s->joined;
    j = Joined();
    j.continuationsLeft = continuations;
    j.name = qname(prefix, local);
    j.list = std::move(list);
    const int written = nbAttributes - std::max(nbDefaulted, 0);
    // libxml2 checked these already.
    const SaxAttributes given(attributes, nbAttributes);
    for (int i = 0; i < written; ++i) {
        const SaxAttribute a = given[i];
        j.list.push_back(attributeItem(a));
        j.written.insert({a.local, a.prefix});
        if (a.uri) j.first.emplace(NamePair(a.local, a.uri), a.prefix);
    }
    for (int i = written; i < nbAttributes; ++i) {
        const SaxAttribute a = given[i];
        j.defaults.push_back({a.local, a.prefix, a.uri, attributeItem(a)});
    }
}

// A continuation's written attributes join the tag's (its defaults are the tag's own);
// after the last, the defaults not written anywhere in the tag, and the element is reported.
void joinContinuation(xmlParserCtxtPtr ctxt, State* s, int nbAttributes, int nbDefaulted, const xmlChar** attributes) {
    Joined& j = s->joined;
    --j.continuationsLeft;
    s->swallowEnd = true;
    const int written = nbAttributes - std::max(nbDefaulted, 0);
    const SaxAttributes given(attributes, written);
    for (int i = 0; i < given.size(); ++i) {
        const SaxAttribute a = given[i];
        if (!checkJoined(ctxt, s, a.local, a.prefix, a.uri)) {
            j = Joined();
            return;
        }
        j.list.push_back(attributeItem(a));
    }
    if (j.continuationsLeft > 0) return;
    for (const Joined::Default& d : j.defaults) {
        if (j.written.count({d.local, d.prefix})) continue;  // written after all
        if (d.uri)
            if (auto at = j.first.find({d.local, d.uri}); at != j.first.end() && at->second != d.prefix)
                noteError(ctxt, s, XML_NS_ERR_ATTRIBUTE_REDEFINED,
                          "Namespaced Attribute " + str(d.local) + " in '" + str(d.uri) + "' redefined");
        j.list.push_back(d.item);
    }
    if (s->handler) s->handler->startElement(j.name, j.list);
    j = Joined();
}

void startElement(void* ctx, const xmlChar* local, const xmlChar* prefix, const xmlChar*, int nbNamespaces,
                  const xmlChar** namespaces, int nbAttributes, int nbDefaulted, const xmlChar** attributes) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    auto* s = stateOf(ctx);
    const bool own = ctxt == s->parser;
    if (own && s->joined.continuationsLeft > 0) {
        joinContinuation(ctxt, s, nbAttributes, nbDefaulted, attributes);
        return;
    }
    bool split = false;
    std::size_t continuations = 0;
    if (own) {
        auto& pending = s->splits.pending;
        split = !pending.empty() && pending.front().ordinal == ++s->startTags;
        if (split) {
            continuations = pending.front().continuations;
            pending.pop_front();
        }
    }
    if (!s->handler && !split) return;
    SaxHandler::Attributes list;
    for (int i = 0; i < nbNamespaces; ++i) {
        const xmlChar* p = namespaces[2 * i];
        list.emplace_back(p ? "xmlns:" + str(p) : std::string("xmlns"), str(namespaces[2 * i + 1]));
    }
    if (split) {
        beginJoined(s, local, prefix, std::move(list), nbAttributes, nbDefaulted, attributes, continuations);
        return;
    }
    const SaxAttributes given(attributes, nbAttributes);
    for (int i = 0; i < given.size(); ++i) list.push_back(attributeItem(given[i]));
    s->handler->startElement(qname(prefix, local), list);
}
void endElement(void* ctx, const xmlChar* local, const xmlChar* prefix, const xmlChar*) {
    auto* s = stateOf(ctx);
    if (s->swallowEnd && ctx == s->parser) {
        s->swallowEnd = false;
        return;
    }
    if (s->handler) s->handler->endElement(qname(prefix, local));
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
    // Fills in the SAX2 defaults and the mark that makes the parser use the namespace-aware
    // callbacks. It must come before the assignments below, which it would otherwise overwrite.
    xmlSAXVersion(&h, 2);
    h.startDocument = startDocument;
    h.endDocument = endDocument;
    h.startElementNs = startElement;
    h.endElementNs = endElement;
    h.characters = characters;
    // The handler gets CDATA sections as plain characters and cannot tell them apart.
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
    // Once pushed, the input belongs to the context and is freed with it; until then it has to be
    // freed here.
    if (!input || inputPush(ctxt.get(), input) < 0) {
        if (input) xmlFreeInputStream(input);
        return nullptr;
    }
    return ctxt;
}

// The text read through a callback, so that the start-tag filter can stand in front of it.
struct TextReader {
    const std::string* data;
    std::size_t at = 0;
    static int read(void* self, char* out, int capacity) {
        auto* r = static_cast<TextReader*>(self);
        const std::size_t n = std::min(static_cast<std::size_t>(std::max(capacity, 0)), r->data->size() - r->at);
        std::memcpy(out, r->data->data() + r->at, n);
        r->at += n;
        return static_cast<int>(n);
    }
    static int close(void*) { return 0; }
};

owners::XmlParserCtxtPtr textContext(TextReader& reader, const std::string& url) {
    owners::XmlParserCtxtPtr ctxt(xmlNewParserCtxt());
    if (!ctxt) return nullptr;
    xmlParserInputBufferPtr buffer = xmlParserInputBufferCreateIO(TextReader::read, TextReader::close, &reader,
                                                                  XML_CHAR_ENCODING_NONE);
    xmlParserInputPtr input = buffer ? xmlNewIOInputStream(ctxt.get(), buffer, XML_CHAR_ENCODING_NONE) : nullptr;
    if (!input) {
        if (buffer) xmlFreeParserInputBuffer(buffer);
        return nullptr;
    }
    if (!url.empty()) input->filename = reinterpret_cast<char*>(xmlStrdup(xs(url)));
    if (inputPush(ctxt.get(), input) < 0) {
        xmlFreeInputStream(input);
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
        TextReader reader{&data};
        owners::XmlParserCtxtPtr ctxt = stream ? streamContext(*stream, url) : textContext(reader, url);
        if (!ctxt) {
            out = failure(kServiceFailure, kReasonOutOfMemory, "");
            return false;
        }
        std::memcpy(ctxt->sax, &sax, sizeof sax);
        setParseState(ctxt.get(), &state);
        ctxt->userData = ctxt.get();
        state.parser = ctxt.get();
        xmlCtxtUseOptions(ctxt.get(), XML_PARSE_NONET | XML_PARSE_NOENT | XML_PARSE_BIG_LINES);
        splitLongStartTags(ctxt->input, state.splits, false);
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

// With no URL the input gets no file name, so an error in the text itself carries an empty url.
bool SaxReader::parseText(const std::string& text) { return run(handler_, error_, text, ""); }

}  // namespace xmlservice
