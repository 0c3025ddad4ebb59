#include "arcweave/xlink_extended.h"

#include <unordered_map>

#include "arcweave/errors.h"
#include "arcweave/solve_url.h"
#include "arcweave/xpaths.h"

namespace arcweave {

using xmlservice::Node;

std::shared_ptr<std::vector<std::shared_ptr<XlinkSimple>>> XLinkExtended::collSimpleLinks() {
    if (!collSimpleLinks_) collSimpleLinks_ = std::make_shared<std::vector<std::shared_ptr<XlinkSimple>>>();
    return collSimpleLinks_;
}

// Later builds append to the list given here, so its other holders see the new links. After a null
// the next read creates a fresh list.
void XLinkExtended::setCollSimpleLinks(std::shared_ptr<std::vector<std::shared_ptr<XlinkSimple>>> links) {
    collSimpleLinks_ = std::move(links);
}

void XLinkExtended::buildLinkset(const Node& oExtendedElement, const std::string& sPrefix) {
    const ExtendedXPaths xpaths(sPrefix);
    const std::string& p = sPrefix;
    auto text = [&](const Node& element, const char* name) {
        return attributeText(element.getAttribute(p + ":" + name));
    };

    // All locators first, then all resources; the ends are shared by every link built.
    std::vector<std::shared_ptr<Location>> ends;
    for (const Node locator : oExtendedElement.selectNodes(xpaths.locators)) {
        auto end = std::make_shared<Location>();
        end->sComplexURL = SolveURL(sBaseURL, text(locator, "href"));
        end->SplitURL();
        end->sRole = text(locator, "role");
        end->sTitle = text(locator, "title");
        ends.push_back(std::move(end));
    }
    for (const Node resource : oExtendedElement.selectNodes(xpaths.resources)) {
        auto end = std::make_shared<Location>();
        end->oXMLNode = resource;
        const Node role = resource.selectSingleNode(xpaths.roleAttribute);
        const Node title = resource.selectSingleNode(xpaths.titleAttribute);
        if (role.isNull() || title.isNull())
            throw component::Error(kErrLink, kTextResourceWithoutRoleOrTitle, kSourceLinkedDocument);
        end->sRole = role.nodeValue().value_or(std::string());
        end->sTitle = title.nodeValue().value_or(std::string());
        ends.push_back(std::move(end));
    }
    std::vector<XLinkArc> arcs;
    for (const Node element : oExtendedElement.selectNodes(xpaths.arcs)) {
        XLinkArc arc;
        arc.sFrom = text(element, "from");
        arc.sTo = text(element, "to");
        arc.sActuate = text(element, "actuate");
        arc.sShow = text(element, "show");
        arcs.push_back(std::move(arc));
    }

    // The ends by role, each list in the order of ends, so that an arc that names its roles
    // visits only the ends that take part instead of every end for every arc.
    std::unordered_map<std::string, std::vector<const std::shared_ptr<Location>*>> byRole;
    std::vector<const std::shared_ptr<Location>*> all;
    all.reserve(ends.size());
    for (const auto& end : ends) {
        byRole[end->sRole].push_back(&end);
        all.push_back(&end);
    }
    const std::vector<const std::shared_ptr<Location>*> none;
    auto endsFor = [&](const std::string& role) -> const std::vector<const std::shared_ptr<Location>*>& {
        if (role.empty()) return all;
        auto found = byRole.find(role);
        return found == byRole.end() ? none : found->second;
    };
    auto links = collSimpleLinks();
    for (const XLinkArc& arc : arcs) {
        const auto& targets = endsFor(arc.sTo);
        for (const auto* from : endsFor(arc.sFrom)) {
            for (const auto* to : targets) {
                auto link = std::make_shared<XlinkSimple>();
                link->FromLocation = *from;
                link->ToLocation = *to;
                link->sActuate = arc.sActuate;
                link->sShow = arc.sShow;
                links->push_back(std::move(link));
            }
        }
    }
}

std::string XLinkExtended::attributeText(const std::optional<std::string>& value) {
    return value.value_or(std::string());
}

}  // namespace arcweave
