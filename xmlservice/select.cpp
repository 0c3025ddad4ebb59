// Selections: the legacy pattern language (mapped onto XPath, "//" = every node) and XPath
// 1.0 with the prefixes in scope of the context node; getElementsByTagName; nodeFromID.

#include <libxml/parser.h>
#include <libxml/valid.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <string_view>
#include <thread>

#include "platform/owners/xml.h"
#include "xmlservice/detail/access.h"
#include "xmlservice/detail/document_state.h"
#include "xmlservice/detail/errors.h"
#include "xmlservice/detail/ids.h"
#include "xmlservice/detail/lists.h"
#include "xmlservice/detail/nodes.h"
#include "xmlservice/detail/pool.h"
#include "xmlservice/detail/selection.h"
#include "xmlservice/detail/strings.h"
#include "xmlservice/detail/tree_groups.h"
#include "xmlservice/detail/walks.h"
#include "xmlservice/detail/write_checks.h"

namespace xmlservice {

using namespace detail;

namespace detail {

// Rewrites a legacy pattern as XPath: bracketed positions count from 0 there.
std::string patternToXPath(const std::string& pattern) {
    std::string out;
    out.reserve(pattern.size() + 8);
    char quote = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        if (quote) {
            if (c == quote) quote = 0;
            out += c;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            out += c;
            continue;
        }
        if (c == '[') {
            std::size_t j = i + 1;
            while (j < pattern.size() && std::isspace(static_cast<unsigned char>(pattern[j]))) ++j;
            std::size_t digits = j;
            while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j]))) ++j;
            std::size_t end = j;
            while (j < pattern.size() && std::isspace(static_cast<unsigned char>(pattern[j]))) ++j;
            if (end > digits && j < pattern.size() && pattern[j] == ']' && end - digits < 10) {
                out += '[';
                out += std::to_string(std::stol(pattern.substr(digits, end - digits)) + 1);
                out += ']';
                i = j;
                continue;
            }
        }
        out += c;
    }
    return out;
}

}  // namespace detail

namespace {

bool isAllNodes(const std::string& expression) {
    std::size_t b = expression.find_first_not_of(" \t\r\n");
    std::size_t e = expression.find_last_not_of(" \t\r\n");
    return b != std::string::npos && expression.compare(b, e - b + 1, "//") == 0;
}

// Every node of the document in document order, cached while the document is unchanged.
std::shared_ptr<const std::vector<xmlNodePtr>> allNodes(DocData* data) {
    if (data->allNodes && data->allNodesStamp == data->mutations) return data->allNodes;
    auto nodes = std::make_shared<std::vector<xmlNodePtr>>();
    collectDescendants(reinterpret_cast<xmlNodePtr>(data->doc), *nodes);
    data->allNodes = nodes;
    data->allNodesStamp = data->mutations;
    return data->allNodes;
}

// "xmlns:p='uri' xmlns:q=\"uri\"" → the pairs.
std::vector<std::pair<std::string, std::string>> parseSelectionNamespaces(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t i = 0;
    while (true) {
        i = text.find("xmlns", i);
        if (i == std::string::npos) break;
        i += 5;
        std::string prefix;
        if (i < text.size() && text[i] == ':') {
            std::size_t start = ++i;
            while (i < text.size() && text[i] != '=' && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
            prefix = text.substr(start, i - start);
        }
        while (i < text.size() && (std::isspace(static_cast<unsigned char>(text[i])) || text[i] == '=')) ++i;
        if (i >= text.size() || (text[i] != '\'' && text[i] != '"')) continue;
        char q = text[i++];
        std::size_t end = text.find(q, i);
        if (end == std::string::npos) break;
        if (!prefix.empty()) out.emplace_back(prefix, text.substr(i, end - i));
        i = end + 1;
    }
    return out;
}

const char* textOf(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : ""; }

// Registers with the document's XPath context the prefixes bound in scope of the element
// (outer bindings first, so that the inner one wins) and those of SelectionNamespaces. Most
// selections of a document run in the same scope: when the context already holds exactly
// these bindings, they stay, rather than being dropped and registered again each time.
void registerBindings(DocData* data, xmlXPathContextPtr ctx, xmlNodePtr scope) {
    thread_local std::vector<xmlNodePtr> chain;
    thread_local std::vector<std::pair<std::string_view, std::string_view>> wanted;
    chain.clear();
    wanted.clear();
    for (xmlNodePtr n = scope; n && n->type == XML_ELEMENT_NODE; n = n->parent) chain.push_back(n);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        for (xmlNsPtr ns = (*it)->nsDef; ns; ns = ns->next)
            if (ns->prefix) wanted.emplace_back(textOf(ns->prefix), textOf(ns->href));
    const auto selection = parseSelectionNamespaces(data->selectionNamespaces);
    for (const auto& [prefix, uri] : selection) wanted.emplace_back(prefix, uri);

    auto& held = data->xpathBindings;
    if (std::equal(wanted.begin(), wanted.end(), held.begin(), held.end(),
                   [](const auto& w, const auto& h) { return w.first == h.first && w.second == h.second; }))
        return;
    xmlXPathRegisteredNsCleanup(ctx);
    held.clear();
    for (const auto& [prefix, uri] : wanted) {
        held.emplace_back(prefix, uri);
        xmlXPathRegisterNs(ctx, xs(held.back().first), xs(held.back().second));
    }
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The selection "id('name')" of a single name, answered as XPath's id() answers it (the
// element holding the ID in the document's table), without compiling the expression: links
// by bare name select their targets this way, one expression per link. False for any other
// expression.
bool idLookup(xmlDocPtr doc, const std::string& xpath, xmlNodePtr& found) {
    constexpr std::string_view open = "id('", close = "')";
    if (!doc || xpath.size() <= open.size() + close.size() || !xpath.starts_with(open) || !xpath.ends_with(close))
        return false;
    const std::string_view name = std::string_view(xpath).substr(open.size(),
                                                                 xpath.size() - open.size() - close.size());
    for (char c : name)
        if (c == '\'' || isBlank(c)) return false;
    found = nullptr;
    xmlAttrPtr attr = xmlGetID(doc, xs(std::string(name)));
    if (!attr) return true;
    auto* node = reinterpret_cast<xmlNodePtr>(attr);
    if (node->type == XML_ATTRIBUTE_NODE) found = attr->parent;
    else if (node->type == XML_ELEMENT_NODE) found = node;
    return true;
}

// The steps a selection may take when neither the document nor DOMKIT_SELECTION_STEPS says.
constexpr unsigned long kDefaultSelectionSteps = 100'000'000;

unsigned long defaultSelectionSteps() {
    static const unsigned long steps = [] {
        const char* text = std::getenv("DOMKIT_SELECTION_STEPS");
        if (!text || !*text || *text == '-') return kDefaultSelectionSteps;
        char* end = nullptr;
        errno = 0;
        const unsigned long value = std::strtoul(text, &end, 10);
        return errno == 0 && *end == '\0' && value > 0 ? value : kDefaultSelectionSteps;
    }();
    return steps;
}

// The time a selection may take when neither the document nor DOMKIT_SELECTION_TIMEOUT_MS says.
constexpr long kDefaultSelectionMilliseconds = 10'000;

long defaultSelectionMilliseconds() {
    static const long milliseconds = [] {
        const char* text = std::getenv("DOMKIT_SELECTION_TIMEOUT_MS");
        if (!text || !*text || *text == '-') return kDefaultSelectionMilliseconds;
        char* end = nullptr;
        errno = 0;
        const long value = std::strtol(text, &end, 10);
        // At most what a property may set (about 24 days), so that a deadline never overflows.
        const bool valid = errno == 0 && *end == '\0' && value > 0 && value <= std::numeric_limits<int>::max();
        return valid ? value : kDefaultSelectionMilliseconds;
    }();
    return milliseconds;
}

// Stops selections that outlive their time. libxml2 counts the nodes its axes visit, not the
// work of merging the node sets of overlapping contexts (//*//* or //*/ancestor::* on a deep
// tree grows with the cube of its depth): one thread for the process watches the running
// selections and makes the next step of one past its deadline fail as over its step limit.
// A selection only publishes its start and end in its thread's slot (no lock, no switch to
// the watching thread unless it would sleep past the new deadline).
class SelectionWatch {
public:
    using Clock = std::chrono::steady_clock;

    // Never destroyed: its thread may still wait when the process ends.
    static SelectionWatch& instance() {
        static SelectionWatch* watch = new SelectionWatch;
        return *watch;
    }

    // The time now, to a few milliseconds: enough for deadlines of seconds, and cheaper to
    // read than the exact clock (on the same base).
    static Clock::time_point now() {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
        return Clock::time_point(std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec));
    }

    // Watches the selection the calling thread starts on context, until finish.
    void start(xmlXPathContextPtr context, Clock::time_point deadline) {
        Slot& slot = threadSlot();
        slot.context = context;
        slot.deadline.store(deadline.time_since_epoch().count(), std::memory_order_relaxed);
        slot.state.store(kRunning);  // before wakeAt_ is read, as the watch sets it before it looks
        if (deadline.time_since_epoch().count() < wakeAt_.load()) {
            std::lock_guard lock(mutex_);
            wake_.notify_one();
        }
    }

    // Ends the watch of the calling thread's selection; true when it was stopped for its time.
    bool finish() {
        Slot& slot = threadSlot();
        int expected = kRunning;
        if (slot.state.compare_exchange_strong(expected, kIdle)) return false;
        // The watch is setting the limit: wait for it to be done before the context is reused.
        while (slot.state.load(std::memory_order_acquire) != kStopped) std::this_thread::yield();
        slot.state.store(kIdle, std::memory_order_relaxed);
        return true;
    }

private:
    enum : int { kIdle, kRunning, kStopping, kStopped };
    struct Slot {
        std::atomic<int> state{kIdle};
        std::atomic<Clock::rep> deadline{0};
        xmlXPathContextPtr context = nullptr;  // published by the store of kRunning
        Slot* next = nullptr;                  // in the watch's list, under its mutex
    };
    // A thread's slot, in the watch's list from its first selection to the thread's end (or
    // to a fork, after which a thread of the child enlists again).
    struct Registration {
        Slot slot;
        bool listed = false;
        ~Registration() { instance().delist(&slot); }
    };
    static Slot& threadSlot() {
        // In the library's static TLS block: read without a call, at every selection.
        static thread_local Registration registration __attribute__((tls_model("initial-exec")));
        if (!registration.listed || !instance().started_.load(std::memory_order_relaxed)) {
            instance().enlist(&registration.slot);
            registration.listed = true;
        }
        return registration.slot;
    }

    void enlist(Slot* slot) {
        std::lock_guard lock(mutex_);
        slot->next = slots_;
        slots_ = slot;
        if (!started_) {
            static const bool forkHandled = [] {
                // A child of fork has none of the parent's threads: it starts a watch of its
                // own at its first selection, and never finds the lock held by one it lacks.
                // The condition variable is made anew too: the parent's watching thread may
                // have been waiting on it, and a wake-up given to that missing waiter would
                // never reach the child's own.
                pthread_atfork([] { instance().mutex_.lock(); }, [] { instance().mutex_.unlock(); },
                               [] {
                                   SelectionWatch& watch = instance();
                                   new (&watch.wake_) std::condition_variable;
                                   watch.slots_ = nullptr;
                                   watch.started_.store(false);
                                   watch.wakeAt_.store(std::numeric_limits<Clock::rep>::min());
                                   watch.mutex_.unlock();
                               });
                return true;
            }();
            (void)forkHandled;
            std::thread([this] { run(); }).detach();
            started_.store(true);
        }
    }
    void delist(Slot* slot) {
        std::lock_guard lock(mutex_);
        for (Slot** link = &slots_; *link; link = &(*link)->next)
            if (*link == slot) {
                *link = slot->next;
                break;
            }
    }

    void run() {
        std::unique_lock lock(mutex_);
        constexpr Clock::rep kNever = std::numeric_limits<Clock::rep>::max();
        while (true) {
            // Said before looking, so that a selection starting meanwhile either is seen or wakes it.
            wakeAt_.store(kNever);
            const Clock::rep now = Clock::now().time_since_epoch().count();
            Clock::rep earliest = kNever;
            for (Slot* slot = slots_; slot; slot = slot->next) {
                if (slot->state.load() != kRunning) continue;
                const Clock::rep deadline = slot->deadline.load(std::memory_order_relaxed);
                int expected = kRunning;
                if (deadline > now) earliest = std::min(earliest, deadline);
                else if (slot->state.compare_exchange_strong(expected, kStopping)) {
                    // Read by libxml2 at its next step, on the selection's thread, which waits
                    // for kStopped before it clears the limit again.
                    slot->context->opLimit = 1;
                    slot->state.store(kStopped, std::memory_order_release);
                }
            }
            wakeAt_.store(earliest);
            if (earliest == kNever) wake_.wait(lock);
            else wake_.wait_until(lock, Clock::time_point(Clock::duration(earliest)));
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    Slot* slots_ = nullptr;
    std::atomic<Clock::rep> wakeAt_{std::numeric_limits<Clock::rep>::min()};  // none started yet
    std::atomic<bool> started_{false};  // the watching thread runs (in this process)
};

// The most nodes libxml2 holds in one node set (its own constant, not in its headers).
constexpr long kMaxNodeSetLimit = 10'000'000;

// The most nodes one selection's node set may hold: DOMKIT_SELECTION_NODES (1 to libxml2's
// limit), else libxml2's limit.
long nodeSetLimit() {
    // Read at each selection (a lookup among a few variables, beside a selection's own work), so
    // that a test or a host may change it as it goes.
    const char* text = std::getenv("DOMKIT_SELECTION_NODES");
    if (!text || !*text || *text == '-') return kMaxNodeSetLimit;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    return errno == 0 && *end == '\0' && value > 0 && value <= kMaxNodeSetLimit ? value : kMaxNodeSetLimit;
}

// libxml2 evaluates a plain location path (no predicate, function or attribute) as a stream,
// which goes no deeper than 10,000 elements and says nothing of what lies below. On a tree
// built deeper than that (a load refuses one) such a path is evaluated as an expression, whole:
// in parentheses, which the stream does not take.
bool streamable(const std::string& xpath) { return xpath.find_first_of("[(@") == std::string::npos; }

bool tooDeepForStream(DocData* data, xmlNodePtr context) {
    xmlNodePtr top = context;
    while (top->parent) top = top->parent;
    if (top != reinterpret_cast<xmlNodePtr>(data->doc)) return deeperThanLimit(top);  // outside the tree
    if (data->depthStamp != data->structure) {
        data->deep = deeperThanLimit(top);
        data->depthStamp = data->structure;
    }
    return data->deep;
}

// libxml2 reports a node set that would grow past its limit as a failed allocation.
bool hitNodeSetLimit() {
    const xmlError* error = xmlGetLastError();
    return error && error->domain == XML_FROM_XPATH && error->message &&
           std::strstr(error->message, "nodeset hit limit") != nullptr;
}

std::vector<xmlNodePtr> evaluate(DocData* data, xmlNodePtr context, const std::string& expression) {
    std::string xpath = data->xpath ? expression : patternToXPath(expression);
    if (context->doc) makeIdTable(context->doc);  // for id()
    // One context per document, made once: a new one registers every XPath function again.
    if (!data->xpathContext) {
        data->xpathContext.reset(xmlXPathNewContext(context->doc));
        // Predicates make and drop a node set and a value per node they test: the context's
        // cache reuses them instead of allocating each afresh.
        if (data->xpathContext) xmlXPathContextSetCache(data->xpathContext.get(), 1, -1, 0);
    }
    xmlXPathContextPtr ctx = data->xpathContext.get();
    if (!ctx) throwOutOfMemory();
    ctx->doc = context->doc;
    ctx->node = context;
    ctx->contextSize = -1;
    ctx->proximityPosition = -1;
    // The prefixes bound in scope of the context node, the inner binding winning.
    xmlNodePtr scope = context;
    if (scope->type == XML_ATTRIBUTE_NODE || scope->type == XML_TEXT_NODE || scope->type == XML_COMMENT_NODE ||
        scope->type == XML_PI_NODE || scope->type == XML_CDATA_SECTION_NODE)
        scope = scope->parent;
    // From the document node, the prefixes its root element binds.
    if (scope && (scope->type == XML_DOCUMENT_NODE || scope->type == XML_HTML_DOCUMENT_NODE))
        scope = xmlDocGetRootElement(reinterpret_cast<xmlDocPtr>(scope));
    registerBindings(data, ctx, scope);

    if (xmlNodePtr found; idLookup(context->doc, xpath, found)) {
        if (!found) return {};
        return {found};
    }
    if (streamable(xpath) && tooDeepForStream(data, context)) xpath = "(" + xpath + ")";
    // Every selection is bounded by the work it may do: libxml2 counts its steps (the nodes
    // its axes visit, the operations it evaluates) and stops past the limit.
    const unsigned long steps = selectionStepsOf(data);
    const long milliseconds = selectionMillisecondsOf(data);
    ctx->opLimit = steps;
    ctx->opCount = 0;
    xmlResetLastError();
    SelectionWatch& watch = SelectionWatch::instance();
    watch.start(ctx, SelectionWatch::now() + std::chrono::milliseconds(milliseconds));
    owners::XPathObjectPtr result(xmlXPathEvalExpression(xs(xpath), ctx));
    const bool late = watch.finish();
    ctx->opLimit = 0;
    // Stopped at a limit, libxml2 gives no result (and has counted at least the steps of the
    // limit, or met the limit of 1 the watch set).
    const bool failed = !result;
    if (failed && late)
        throwFailure("The selection '" + expression + "' needs more time than the limit of " +
                     std::to_string(milliseconds) + " ms");
    if (failed && ctx->opCount >= steps)
        throwFailure("The selection '" + expression + "' needs more work than the limit of " + std::to_string(steps) +
                     " steps");
    const long limit = nodeSetLimit();
    if (hitNodeSetLimit() ||
        (result && result->type == XPATH_NODESET && result->nodesetval && result->nodesetval->nodeNr > limit))
        throwFailure("The selection '" + expression + "' holds more nodes than the limit of " + std::to_string(limit) +
                     " in one set");
    if (!result) throwFailure("The expression '" + expression + "' is not a valid selection");
    if (result->type != XPATH_NODESET) throwFailure("The expression '" + expression + "' does not select nodes");
    std::vector<xmlNodePtr> nodes;
    if (xmlNodeSetPtr set = result->nodesetval) {
        nodes.reserve(static_cast<std::size_t>(set->nodeNr));
        for (int i = 0; i < set->nodeNr; ++i) {
            xmlNodePtr n = set->nodeTab[i];
            if (!n || n->type == XML_NAMESPACE_DECL) continue;  // namespace nodes are copies
            nodes.push_back(n);
        }
    }
    return nodes;
}

xmlNodePtr selectionContext(xmlNodePtr n) {
    if (isNsProxy(n)) return n->parent ? n->parent : reinterpret_cast<xmlNodePtr>(n->doc);
    if (isNotationProxy(n)) return reinterpret_cast<xmlNodePtr>(n->doc);  // not a node of libxml2's
    return n;
}
}  // namespace

unsigned long detail::selectionStepsOf(const DocData* data) {
    return data->selectionSteps ? data->selectionSteps : defaultSelectionSteps();
}

long detail::selectionMillisecondsOf(const DocData* data) {
    return data->selectionMilliseconds ? data->selectionMilliseconds : defaultSelectionMilliseconds();
}

NodeList Node::selectNodes(const std::string& expression) const {
    xmlNodePtr n = raw();
    Access a(n);
    DocData* data = docDataOfNode(n);
    if (!data->xpath && isAllNodes(expression)) return makeList(tree_, allNodes(data));
    return makeList(tree_, evaluate(data, selectionContext(n), expression));
}

Node Node::selectSingleNode(const std::string& expression) const {
    xmlNodePtr n = raw();
    Access a(n);
    DocData* data = docDataOfNode(n);
    if (!data->xpath && isAllNodes(expression)) {
        auto all = allNodes(data);
        return all->empty() ? Node() : makeNode(tree_, all->front());
    }
    auto nodes = evaluate(data, selectionContext(n), expression);
    return nodes.empty() ? Node() : makeNode(tree_, nodes.front());
}

NodeList Node::getElementsByTagName(const std::string& name) const {
    xmlNodePtr n = raw();
    Access a(n);
    if (n->type != XML_ELEMENT_NODE && n->type != XML_DOCUMENT_NODE && n->type != XML_DOCUMENT_FRAG_NODE)
        throwWrongKind(n, "getElementsByTagName");
    // Live: collected again on the first read after the document changed.
    auto data = makePooled<ListData>();
    data->tree = tree_;
    data->root = node_;  // a document's anchor, so that the list follows a new load
    data->name = name;
    return makeList(std::move(data));
}

Node Document::nodeFromID(const std::string& id) const {
    xmlNodePtr n = raw();
    Access a(n);
    xmlDocPtr doc = reinterpret_cast<xmlDocPtr>(n);
    makeIdTable(doc);
    // The table keeps entries of attributes taken out of the tree: check before trusting it.
    if (xmlAttrPtr attr = xmlGetID(doc, xs(id))) {
        auto* node = reinterpret_cast<xmlNodePtr>(attr);
        if (node->type == XML_ATTRIBUTE_NODE && attr->parent && inDocumentTree(node))
            return makeNode(tree_, attr->parent);
        xmlRemoveID(doc, attr);
    }
    // Not in the table (copies, changed attributes): look through the tree once and re-register.
    std::vector<xmlNodePtr> all;
    collectDescendants(n, all);
    for (xmlNodePtr e : all) {
        if (e->type != XML_ELEMENT_NODE) continue;
        for (xmlAttrPtr at = e->properties; at; at = at->next) {
            if (at->atype != XML_ATTRIBUTE_ID && !xmlIsID(doc, e, at)) continue;
            if (attributeValue(at) != id) continue;
            at->atype = XML_ATTRIBUTE_ID;
            xmlAddID(nullptr, doc, xs(id), at);
            fitIdTable(doc);
            return makeNode(tree_, e);
        }
    }
    return Node();
}

bool Node::mayHoldAttributeIn(const std::vector<std::string>& namespaceURIs) const {
    xmlNodePtr n = raw();
    Access a(n);
    DocData* data = docDataOfNode(n);
    xmlNodePtr top = n == &data->anchor ? reinterpret_cast<xmlNodePtr>(data->doc) : selectionContext(n);
    while (top && top->parent) top = top->parent;
    if (!top || top->type != XML_DOCUMENT_NODE) return true;  // outside its document's tree
    const xmlDoc* doc = reinterpret_cast<const xmlDoc*>(top);
    if (doc->intSubset || doc->extSubset) return true;  // defaults may add attributes
    auto wanted = [&](const xmlChar* href) {
        const std::string_view uri(reinterpret_cast<const char*>(href));
        return std::find(namespaceURIs.begin(), namespaceURIs.end(), uri) != namespaceURIs.end();
    };
    for (xmlNodePtr c = top->children; c;) {
        if (c->type == XML_ELEMENT_NODE) {
            for (xmlAttrPtr attr = c->properties; attr; attr = attr->next)
                if (attr->ns && attr->ns->href && wanted(attr->ns->href)) return true;
            if (c->children) {
                c = c->children;
                continue;
            }
        } else if (c->type == XML_ENTITY_REF_NODE) {
            return true;  // content this walk does not enter
        }
        while (c && !c->next) c = c->parent == top ? nullptr : c->parent;
        if (c) c = c->next;
    }
    return false;
}

}  // namespace xmlservice
