#pragma once
// The internal classes of extended links: XLinkArc (one arc) and XLinkExtended (turns one
// extended link into simple links, one per connected pair of ends). Not part of the public
// interface; exported for the library's own tests.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arcweave/export.h"
#include "arcweave/location.h"
#include "xmlservice/document.h"

namespace arcweave {

// One arc of an extended link.
class ARCWEAVE_EXPORT XLinkArc {
public:
    std::string sFrom;
    std::string sTo;
    std::string sShow;
    std::string sActuate;
};

// Builds the simple links of one extended-link element.
class ARCWEAVE_EXPORT XLinkExtended {
public:
    // The links built by buildLinkset; created empty on first read.
    std::shared_ptr<std::vector<std::shared_ptr<XlinkSimple>>> collSimpleLinks();
    void setCollSimpleLinks(std::shared_ptr<std::vector<std::shared_ptr<XlinkSimple>>> links);
    // The URL against which locator addresses are resolved.
    std::string sBaseURL;

    // Appends to collSimpleLinks one link per arc, start end and target end, in that order;
    // sPrefix is the prefix under which the element writes its XLink attributes.
    void buildLinkset(const xmlservice::Node& oExtendedElement, const std::string& sPrefix);

private:
    static std::string attributeText(const std::optional<std::string>& value);

    std::shared_ptr<std::vector<std::shared_ptr<XlinkSimple>>> collSimpleLinks_;
};

}  // namespace arcweave
