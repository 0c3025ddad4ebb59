#pragma once
// XLinkedDocument: loads the resource a Location names, embeds the links that ask to be
// embedded on load, marks every other link in the simple-link vocabulary, and hands back a
// document holding the resource.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arcweave/export.h"
#include "arcweave/location.h"
#include "platform/component/object.h"
#include "xmlservice/document.h"

namespace arcweave {

// The namespace the resolver takes for XLink attributes.
inline constexpr const char* XLinkNamespace = "http://www.w3.org/1999/xlink/namespaces/";
// The namespace of the XLink Recommendation, matched as well by default.
inline constexpr const char* XLinkRecommendationNamespace = "http://www.w3.org/1999/xlink";
// The namespace of the "sl" marks written by the annotation.
inline constexpr const char* SimpleLinkNamespace = "http://domkit.example.org/ns/simplelink";

// The public entry point of arcweave.
class ARCWEAVE_EXPORT XLinkedDocument : public component::Object {
public:
    XLinkedDocument();
    ~XLinkedDocument() override;

    // The resource to link; an empty Location is created on first read when none is set.
    std::shared_ptr<Location> oLocation();
    void setOLocation(std::shared_ptr<Location> location);
    // Loads, links and annotates the resource; returns a document holding it. A result that
    // is not the loaded document itself holds the text of entity references in place of the
    // references, since it has no declarations of its own.
    xmlservice::Document makeLinked();
    // Links as makeLinked does and hands the text of the document it would return to sink,
    // in pieces as it is written; writes nothing when the resource's document could not be
    // loaded (resourceLoadFailure says why). The root of a loaded document that declares no
    // encoding is written where it stands, in the document it was loaded into: moving a large
    // tree into a document of its own walks every node of it, for a document only written.
    void writeLinked(const std::function<void(std::string_view)>& sink);

    // The namespace URIs matched as XLink (default: XLinkNamespace and
    // XLinkRecommendationNamespace); at least one.
    void setXLinkNamespaces(std::vector<std::string> namespaces);

    // Bounds on embedding on load, for this call and the nested ones: documents deep
    // (default kMaxEmbeddingDepth) and documents embedded in all (kMaxEmbeddedDocuments).
    // Past either, makeLinked fails with error 9999 naming the bound and the URL.
    void setEmbeddingLimits(int maxDepth, long maxDocuments);
    // Bounds on one whole call with every document it loads (the resource, the documents it
    // embeds, linksets): one deadline, and the bytes of all those documents together. Zero
    // (the default) takes the service's limits of one load (xmlservice::loadLimits). Past
    // either, makeLinked fails with error 9999 naming the bound and the URL.
    void setLoadBudget(std::chrono::milliseconds timeout, std::size_t bytes);

    // Why the last makeLinked could not load the resource's document: its URL and the
    // service's reason; "" when it loaded, or when nothing was loaded (a node at hand).
    // makeLinked hands back the "dummy" resource all the same; a caller that needs the
    // document itself reads this.
    const std::string& resourceLoadFailure() const { return loadFailure_; }

private:
    // makeLinked in two steps: resolving, embedding and marking; then the document handed back.
    void linkResource();
    xmlservice::Document resultDocument();
    // True when the resource is the document element of the document getResourceNode loaded.
    bool resourceIsLoadedRoot() const;
    xmlservice::Node getResourceNode(Location& loc);
    xmlservice::Node selectLocationNode(const xmlservice::Document& doc, const Location& loc);
    void collectLinks();
    void embedOnLoadLinks();
    void addExtendedLink(const xmlservice::Node& element);
    void annotateLinks();
    // Around every load of the call: refuses it past the budget, counts a local file.
    void beforeLoad(const std::string& url);
    // After a failed load: one that the budget cut short fails the call.
    void afterFailedLoad(const std::string& url);
    static std::string attributeText(const std::optional<std::string>& value);
    xmlservice::Document asDocument(const xmlservice::Node& node) const;

    std::shared_ptr<Location> oLocation_;
    xmlservice::Node oResourceNode_;
    std::vector<std::shared_ptr<XlinkSimple>> collLinks_;

    std::vector<std::string> namespaces_;
    // What one outermost makeLinked shares with the nested ones it starts: the URL parts
    // being embedded, the depth and the count. Null outside a call.
    struct EmbeddingRun;
    std::shared_ptr<EmbeddingRun> run_;
    int maxDepth_;
    long maxDocuments_;
    std::chrono::milliseconds budgetTime_{0};
    std::size_t budgetBytes_ = 0;
    // The document getResourceNode loaded, for handing back a document resource as itself.
    xmlservice::Document loadedDocument_;
    // The URL part of the document whose link this one resolves ("" at the top): a document
    // from the network links to nothing local.
    std::string origin_;
    std::string loadFailure_;
};

}  // namespace arcweave
