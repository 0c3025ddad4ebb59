#include "arcweave/xlinked_document.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>
#include <unordered_set>

#include "arcweave/errors.h"
#include "arcweave/solve_url.h"
#include "arcweave/xlink_extended.h"
#include "arcweave/xpaths.h"
#include "xmlservice/limits.h"
#include "xmlservice/url.h"

namespace arcweave {
namespace {

using xmlservice::Document;
using xmlservice::Node;
namespace node_type = xmlservice::node_type;

constexpr const char* kShowEmbed = "embed";
constexpr const char* kActuateOnLoad = "onLoad";
constexpr const char* kDummyElement = "dummy";
constexpr const char* kDummyText = "Resource could not be found";

[[noreturn]] void fail(const std::string& description) {
    throw component::Error(kErrLink, description, kSourceLinkedDocument);
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// lower(text) == lowered, without making the lower-case copy: it runs for every link end.
bool equalsLowered(std::string_view text, std::string_view lowered) {
    if (text.size() != lowered.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (static_cast<char>(std::tolower(static_cast<unsigned char>(text[i]))) != lowered[i]) return false;
    return true;
}

// The prefix of the element's XLink type attribute: the same attribute as the selection with
// the type-attribute expression, found by walking the attributes instead of evaluating it for
// every link.
std::string typeAttributePrefix(const Node& element, const std::vector<std::string>& namespaces) {
    const xmlservice::NamedNodeMap attributes = element.attributes();
    const long count = attributes.length();
    for (long i = 0; i < count; ++i) {
        const Node attribute = attributes.item(i);
        if (attribute.baseName() != "type" || attribute.nodeName().starts_with("xmlns")) continue;
        const std::string uri = attribute.namespaceURI();
        if (std::find(namespaces.begin(), namespaces.end(), uri) != namespaces.end()) return attribute.prefix();
    }
    return {};
}

bool embedsOnLoad(const XlinkSimple& link) { return link.sShow == kShowEmbed && link.sActuate == kActuateOnLoad; }

// True when node is ancestor or self of other.
bool contains(const Node& node, Node other) {
    for (; !other.isNull(); other = other.parentNode())
        if (other == node) return true;
    return false;
}

// True when the document declares entities, so that its nodes may hold references to them.
bool declaresEntities(const Node& node) {
    const Document owner = node.nodeType() == node_type::document ? Document() : node.ownerDocument();
    if (owner.isNull()) return false;
    const Node doctype = owner.doctype();
    return !doctype.isNull() && doctype.entities().length() > 0;
}

// Replaces every entity reference below root (root included, attribute values too) by the
// text and nodes it stands for. The result of makeLinked is a document of its own, without
// the declarations of the documents it was taken from: a reference left in it would make
// its text not well formed. References to references multiply what a document holds, so
// what the expansion adds is bounded.
void inlineEntityReferences(Node root, const std::string& url) {
    struct Entry {
        Node node;
        bool expanded;  // a copy made from an entity's content
    };
    std::size_t nodesAdded = 0, textAdded = 0;
    auto count = [&](std::size_t nodes, std::size_t text) {
        nodesAdded += nodes;
        textAdded += text;
        if (nodesAdded > kMaxInlinedNodes || textAdded > kMaxInlinedText) fail(textEntitiesTooLarge(url));
    };
    std::vector<Entry> stack{{root, false}};
    while (!stack.empty()) {
        auto [n, expanded] = stack.back();
        stack.pop_back();
        const int type = n.nodeType();
        if (expanded) count(1, type == node_type::text || type == node_type::cdataSection ? n.nodeValue()->size() : 0);
        if (type == node_type::entityReference) {
            Node parent = n.parentNode();
            if (parent.isNull()) continue;
            for (Node c = n.firstChild(); !c.isNull(); c = c.nextSibling())
                stack.push_back({parent.insertBefore(c.cloneNode(true), n), true});
            parent.removeChild(n);
            continue;
        }
        if (type == node_type::element) {
            const xmlservice::NamedNodeMap attributes = n.attributes();
            const long length = attributes.length();
            for (long i = 0; i < length; ++i) stack.push_back({attributes.item(i), expanded});
            for (Node c = n.firstChild(); !c.isNull(); c = c.nextSibling()) stack.push_back({c, expanded});
        } else if (type == node_type::attribute) {
            bool hasReference = false;
            for (Node c = n.firstChild(); !c.isNull() && !hasReference; c = c.nextSibling())
                hasReference = c.nodeType() == node_type::entityReference;
            if (!hasReference) continue;
            // An attribute's value is its text with the references expanded.
            const std::string value = n.nodeValue().value_or(std::string());
            count(0, value.size());
            n.setNodeValue(value);
        }
    }
}

// "cannot load URL: REASON (line L, column C)"
std::string textCannotLoad(const std::string& url, const xmlservice::ParseError& error) {
    std::string text = "cannot load " + url + ": " + (error.reason.empty() ? "the load failed" : error.reason);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    if (error.line > 0)
        text += " (line " + std::to_string(error.line) + ", column " + std::to_string(error.linepos) + ")";
    return text;
}

std::string textUnreachable(const std::string& url, const std::string& origin) {
    return "cannot load " + url + ": a document from " + origin + " may not read it";
}

}  // namespace

// Shared by a call and every nested call it makes, so that no level copies what the levels
// above it know.
struct XLinkedDocument::EmbeddingRun {
    std::unordered_set<std::string> inProgress;  // lower-case URL parts of the levels above
    int depth = 0;                               // levels of embedding above this one
    long embedded = 0;                           // documents embedded so far
    int maxDepth;
    long maxDocuments;
    std::chrono::milliseconds timeout;
    std::size_t bytes;
    // In force on this thread for the whole call: every load of it ends by the one deadline
    // and downloads only what is left of the bytes.
    std::unique_ptr<xmlservice::LoadBudget> budget;
};

XLinkedDocument::XLinkedDocument()
    : namespaces_{XLinkNamespace, XLinkRecommendationNamespace},
      maxDepth_(kMaxEmbeddingDepth),
      maxDocuments_(kMaxEmbeddedDocuments) {}

void XLinkedDocument::setEmbeddingLimits(int maxDepth, long maxDocuments) {
    maxDepth_ = maxDepth;
    maxDocuments_ = maxDocuments;
}

void XLinkedDocument::setLoadBudget(std::chrono::milliseconds timeout, std::size_t bytes) {
    budgetTime_ = timeout;
    budgetBytes_ = bytes;
}

void XLinkedDocument::beforeLoad(const std::string& url) {
    xmlservice::LoadBudget& budget = *run_->budget;
    if (std::chrono::steady_clock::now() >= budget.deadline()) fail(textLinkingTooLong(run_->timeout.count(), url));
    if (budget.bytesLeft() == 0) fail(textLinkingTooLarge(run_->bytes, url));
    // Downloads are counted by the service as they come in; a local file by its size, before
    // it is read, so that one too large for what is left is not read at all.
    if (xmlservice::isHttpUrl(url) || (xmlservice::hasScheme(url) && !xmlservice::isFileUrl(url))) return;
    std::error_code error;
    const std::filesystem::path path = xmlservice::pathFromFileUrl(url);
    if (!std::filesystem::is_regular_file(path, error)) return;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) return;
    if (size > budget.bytesLeft()) fail(textLinkingTooLarge(run_->bytes, url));
    budget.spend(static_cast<std::size_t>(size));
}

void XLinkedDocument::afterFailedLoad(const std::string& url) {
    const xmlservice::LoadBudget& budget = *run_->budget;
    if (std::chrono::steady_clock::now() >= budget.deadline()) fail(textLinkingTooLong(run_->timeout.count(), url));
    if (budget.bytesLeft() == 0) fail(textLinkingTooLarge(run_->bytes, url));
}

XLinkedDocument::~XLinkedDocument() = default;

std::shared_ptr<Location> XLinkedDocument::oLocation() {
    if (!oLocation_) oLocation_ = std::make_shared<Location>();
    return oLocation_;
}

void XLinkedDocument::setOLocation(std::shared_ptr<Location> location) { oLocation_ = std::move(location); }

void XLinkedDocument::setXLinkNamespaces(std::vector<std::string> namespaces) {
    if (!namespaces.empty()) namespaces_ = std::move(namespaces);
}

Document XLinkedDocument::makeLinked() {
    linkResource();
    return resultDocument();
}

void XLinkedDocument::writeLinked(const std::function<void(std::string_view)>& sink) {
    linkResource();
    if (!loadFailure_.empty()) return;
    if (!resourceIsLoadedRoot()) return resultDocument().writeXml(sink);
    // What a document holding only this element writes (the element, as a document of its
    // own writes it, and an end of line), without moving the tree into one.
    oResourceNode_.writeXmlAsOwnDocument(sink);
    sink("\n");
}

bool XLinkedDocument::resourceIsLoadedRoot() const {
    return !loadedDocument_.isNull() && oResourceNode_.nodeType() == node_type::element &&
           oResourceNode_.parentNode() == loadedDocument_;
}

void XLinkedDocument::linkResource() {
    Location& location = *oLocation();
    if (location.sComplexURL.empty()) location.CombineURLs();
    location.SplitURL();

    // Each nested call loads its document afresh and finds the same links again, so a
    // document that is already being embedded above would recurse without end; a chain or a
    // tree of distinct documents is bounded in depth and in size instead.
    const bool outermost = !run_;
    if (outermost) {
        const xmlservice::LoadLimits service = xmlservice::loadLimits();
        run_ = std::make_shared<EmbeddingRun>();
        run_->maxDepth = maxDepth_;
        run_->maxDocuments = maxDocuments_;
        run_->timeout = budgetTime_.count() > 0 ? budgetTime_ : service.timeout;
        run_->bytes = budgetBytes_ > 0 ? budgetBytes_ : service.maxBody;
        run_->budget = std::make_unique<xmlservice::LoadBudget>(std::chrono::steady_clock::now() + run_->timeout,
                                                                run_->bytes);
    }
    struct EndRun {
        XLinkedDocument& self;
        bool outermost;
        ~EndRun() {
            if (outermost) self.run_.reset();
        }
    } endRun{*this, outermost};
    if (run_->inProgress.count(lower(location.sURLPart))) fail(textCyclicEmbedding(location.sComplexURL));
    if (run_->depth > run_->maxDepth) fail(textEmbeddingTooDeep(run_->maxDepth, location.sComplexURL));
    if (!outermost && ++run_->embedded > run_->maxDocuments)
        fail(textTooManyEmbedded(run_->maxDocuments, location.sComplexURL));

    loadFailure_.clear();
    oResourceNode_ = getResourceNode(location);
    if (oResourceNode_.isNull()) {
        Document holder = Document::create();
        holder.setProperty("SelectionLanguage", "XPath");
        Node dummy = holder.createElement(kDummyElement);
        dummy.setText(kDummyText);
        oResourceNode_ = dummy;
    }

    collectLinks();
    embedOnLoadLinks();
    annotateLinks();
    // A document handed back as itself keeps its declarations; anything else leaves them.
    if (oResourceNode_.nodeType() != node_type::document && declaresEntities(oResourceNode_))
        inlineEntityReferences(oResourceNode_, location.sComplexURL);
}

Document XLinkedDocument::resultDocument() {
    switch (oResourceNode_.nodeType()) {
    case node_type::element: {
        Document result = Document::create();
        result.setDocumentElement(oResourceNode_);
        return result;
    }
    case node_type::attribute: {
        Document result = Document::create();
        Node dummy = result.createElement(kDummyElement);
        result.setDocumentElement(dummy);
        try {
            dummy.setAttributeNode(oResourceNode_);
        } catch (const component::Error& error) {
            // The attribute still belongs to its element: the result carries its copy.
            if (xmlservice::domCodeOf(error) != xmlservice::dom_code::inuseAttribute) throw;
            dummy.setAttributeNode(oResourceNode_.cloneNode(true));
        }
        return result;
    }
    case node_type::text:
    case node_type::cdataSection:
    case node_type::comment: {
        Document result = Document::create();
        Node dummy = result.createElement(kDummyElement);
        result.setDocumentElement(dummy);
        dummy.appendChild(oResourceNode_);
        return result;
    }
    case node_type::document: return asDocument(oResourceNode_);
    default: fail(textNodeTypeNotSupported(oResourceNode_.nodeTypeString()));
    }
}

Document XLinkedDocument::asDocument(const Node& node) const {
    if (node == loadedDocument_) return loadedDocument_;
    // A document handed in by the caller: reach its handle through any of its children.
    Node child = node.firstChild();
    if (child.isNull()) fail(textNodeTypeNotSupported(node.nodeTypeString()));
    return child.ownerDocument();
}

Node XLinkedDocument::getResourceNode(Location& loc) {
    if (!loc.oXMLNode.isNull()) return loc.oXMLNode;
    if (loc.sComplexURL.empty()) fail(kTextUnknownURL);
    loc.SplitURL();
    Document document = Document::create();
    document.setAsync(false);
    // A target the linking document may not reach reads as one that cannot be loaded.
    // A failed load leaves an empty document.
    if (!xmlservice::mayReach(origin_, loc.sURLPart)) {
        loadFailure_ = textUnreachable(loc.sURLPart, origin_);
    } else {
        beforeLoad(loc.sURLPart);
        if (!document.load(loc.sURLPart)) {
            afterFailedLoad(loc.sURLPart);
            loadFailure_ = textCannotLoad(loc.sURLPart, document.parseError());
        }
    }
    document.setProperty("SelectionLanguage", "XPath");
    loadedDocument_ = document;
    return selectLocationNode(document, loc);
}

Node XLinkedDocument::selectLocationNode(const Document& doc, const Location& loc) {
    if (!loc.collXPaths || loc.collXPaths->empty()) return doc.documentElement();
    // The first node of each selection, as item(0) of its list, without the list being made:
    // annotation resolves one end this way per link.
    for (const std::string& expression : *loc.collXPaths)
        if (Node found = doc.selectSingleNode(expression); !found.isNull()) return found;
    return {};
}

void XLinkedDocument::collectLinks() {
    // A large document without links is walked once instead of three times by XPath.
    if (!oResourceNode_.mayHoldAttributeIn(namespaces_)) return;
    const XPaths xpaths(namespaces_);
    const std::string& base = oLocation_->sURLPart;

    const xmlservice::NodeList simpleLinks = oResourceNode_.selectNodes(xpaths.simpleLink);
    const long simpleCount = simpleLinks.length();
    for (long i = 0; i < simpleCount; ++i) {
        const Node element = simpleLinks.item(i);
        auto link = std::make_shared<XlinkSimple>();
        const std::string prefix = typeAttributePrefix(element, namespaces_);
        collLinks_.push_back(link);
        link->FromLocation->oXMLNode = element;
        const std::string href = attributeText(element.getAttribute(prefix + ":href"));
        link->ToLocation->sComplexURL = SolveURL(base, href);
        link->ToLocation->sTitle = attributeText(element.getAttribute(prefix + ":title"));
        link->sShow = attributeText(element.getAttribute(prefix + ":show"));
        link->sActuate = attributeText(element.getAttribute(prefix + ":actuate"));
        link->ToLocation->SplitURL();
    }

    const xmlservice::NodeList extendedLinks = oResourceNode_.selectNodes(xpaths.extendedLink);
    const long extendedCount = extendedLinks.length();
    for (long i = 0; i < extendedCount; ++i) addExtendedLink(extendedLinks.item(i));

    const xmlservice::NodeList linksets = oResourceNode_.selectNodes(xpaths.linkset);
    const long linksetCount = linksets.length();
    for (long i = 0; i < linksetCount; ++i) {
        const Node element = linksets.item(i);
        Document linksetDocument = Document::create();
        linksetDocument.setAsync(false);
        const Node hrefAttribute = element.selectSingleNode(xpaths.hrefAttribute);
        if (hrefAttribute.isNull()) fail(kTextLinksetWithoutHref);
        const std::string address = hrefAttribute.nodeValue().value_or(std::string());
        const std::string linksetUrl = SolveURL(base, address);
        if (xmlservice::mayReach(base, linksetUrl)) {
            beforeLoad(linksetUrl);
            if (!linksetDocument.load(linksetUrl)) afterFailedLoad(linksetUrl);  // a failed load leaves it empty
        }
        linksetDocument.setProperty("SelectionLanguage", "XPath");
        const xmlservice::NodeList extended = linksetDocument.selectNodes(xpaths.extendedLink);
        const long count = extended.length();
        for (long j = 0; j < count; ++j) addExtendedLink(extended.item(j));
    }
}

void XLinkedDocument::addExtendedLink(const Node& element) {
    const std::string prefix = typeAttributePrefix(element, namespaces_);
    XLinkExtended extended;
    extended.sBaseURL = oLocation_->sURLPart;
    extended.buildLinkset(element, prefix);
    const auto links = extended.collSimpleLinks();
    const std::string own = lower(oLocation_->sURLPart);
    const std::size_t count = links->size();
    for (std::size_t i = 0; i < count; ++i) {
        if (equalsLowered((*links)[i]->FromLocation->sURLPart, own)) collLinks_.push_back((*links)[i]);
    }
}

void XLinkedDocument::embedOnLoadLinks() {
    const std::size_t count = collLinks_.size();
    if (std::none_of(collLinks_.begin(), collLinks_.end(), [](const auto& link) { return embedsOnLoad(*link); }))
        return;
    // This document is being embedded while its links are: a link back to it is a cycle.
    const std::string own = lower(oLocation_->sURLPart);
    run_->inProgress.insert(own);
    ++run_->depth;
    struct Leave {
        EmbeddingRun& run;
        const std::string& own;
        ~Leave() {
            run.inProgress.erase(own);
            --run.depth;
        }
    } leave{*run_, own};
    for (std::size_t i = 0; i < count; ++i) {
        const std::shared_ptr<XlinkSimple> link = collLinks_[i];
        if (!embedsOnLoad(*link)) continue;
        auto nested = std::make_shared<XLinkedDocument>();
        nested->setOLocation(link->ToLocation);
        nested->namespaces_ = namespaces_;
        nested->run_ = run_;
        nested->origin_ = oLocation_->sURLPart;
        nested->linkResource();
        // The root of a document the nested call loaded itself is the document element its
        // result would hold: it moves into place from there, without a document made around it
        // first, since each move walks all it carries, the levels embedded below included.
        const Node content = nested->resourceIsLoadedRoot() ? nested->oResourceNode_
                                                            : nested->resultDocument().documentElement();
        if (content.isNull()) continue;
        const Node start = link->FromLocation->oXMLNode;
        if (start.isNull()) fail(kTextEmbedWithoutStart);
        // The content itself takes the link's place: the nested result is used by nothing
        // else, and moving it costs no copy of what it embedded in turn. Its source documents
        // join this document's group, so they live as long as the result, and the marks in the
        // content (the identities of its own nodes) stay unique. Only content that holds the
        // link (a node the caller handed in) is copied.
        const Node moved = contains(content, start) ? content.cloneNode(true) : content;
        start.parentNode().replaceChild(moved, start);
        // A resource that is itself a link to embed is handed back as what it embedded,
        // not as the link element that left the document.
        if (start == oResourceNode_) oResourceNode_ = moved;
    }
    std::erase_if(collLinks_, [](const std::shared_ptr<XlinkSimple>& link) { return embedsOnLoad(*link); });
}

void XLinkedDocument::annotateLinks() {
    const std::string own = lower(oLocation_->sURLPart);
    auto resolveEnd = [&](Location& end) {
        if (!end.oXMLNode.isNull() || !equalsLowered(end.sURLPart, own)) return;
        if (oResourceNode_.nodeType() == node_type::document) fail(kTextResourceIsDocument);
        end.oXMLNode = selectLocationNode(oResourceNode_.ownerDocument(), end);
    };
    // Made once for the walk rather than for every mark.
    const std::string simpleLinkNamespace = SimpleLinkNamespace;
    std::string fromId, toId;
    auto markEnd = [&](Node element, std::string& id) {
        if (element.nodeType() != node_type::element) fail(kTextEndNotElement);
        if (element.getAttributeNode("xmlns:sl").isNull()) element.setAttribute("xmlns:sl", simpleLinkNamespace);
        id = NodeID(element);
        element.setAttribute("sl:id", id);
    };

    const std::size_t count = collLinks_.size();
    for (std::size_t i = 0; i < count; ++i) {
        XlinkSimple& link = *collLinks_[i];
        Location& from = *link.FromLocation;
        Location& to = *link.ToLocation;
        resolveEnd(from);
        resolveEnd(to);
        if (!to.oXMLNode.isNull()) markEnd(to.oXMLNode, toId);
        if (from.oXMLNode.isNull()) continue;
        markEnd(from.oXMLNode, fromId);

        Node start = from.oXMLNode;
        Document owner = start.ownerDocument();
        Node target;
        if (to.oXMLNode.isNull()) {
            target = owner.createElement("sl:ext-target");
            target.appendChild(owner.createTextNode(to.sComplexURL));
            target.setAttribute("sl:title", to.sTitle);
            target.setAttribute("sl:show", link.sShow);
            target.setAttribute("sl:actuate", link.sActuate);
        } else {
            target = owner.createElement("sl:int-target");
            target.appendChild(owner.createTextNode(toId));  // the target's mark, written above
        }
        start.insertBefore(target, start.firstChild());  // item(0) of its childNodes; null appends
    }
}

std::string XLinkedDocument::attributeText(const std::optional<std::string>& value) {
    return value.value_or(std::string());
}

}  // namespace arcweave
