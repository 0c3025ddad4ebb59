#pragma once
// Link ends and simple links: Location (a resource by URL and fragment, or a node at hand)
// and XlinkSimple (one traversal from a start end to a target end). Both are shared,
// reference-counted objects: one Location may be an end of many links.

#include <memory>
#include <string>
#include <vector>

#include "arcweave/export.h"
#include "platform/component/object.h"
#include "xmlservice/document.h"

namespace arcweave {

// The XPath expressions made from a fragment, tried in order.
using XPathList = std::vector<std::string>;

// One link end.
class ARCWEAVE_EXPORT Location : public component::Object {
public:
    xmlservice::Node oXMLNode;              // the node this end designates, once known (null: none)
    std::string sComplexURL;                // the full URL, fragment included
    std::string sURLPart;                   // sComplexURL up to its first "#"
    std::shared_ptr<XPathList> collXPaths;  // made from the fragment by SplitURL (null: none)
    std::string sRole;                      // role of the end in an extended link
    std::string sTitle;                     // title of the end
    std::string sRelURL;                    // input of CombineURLs
    std::string sBaseURL;                   // input of CombineURLs

    // Splits sComplexURL into sURLPart and the fragment, then rebuilds collXPaths from the
    // fragment; throws the XPointer syntax errors (the split stays, with the parts before).
    void SplitURL();
    // sComplexURL = SolveURL(sBaseURL, sRelURL); throws "No base URL specified" when
    // sBaseURL is empty.
    void CombineURLs();

    // The text after the first "#" of sComplexURL, as the last SplitURL found it.
    const std::string& fragment() const { return sFragment; }

private:
    void SplitFragment();
    void BuildXPaths();

    std::string sFragment;
};

// One link: a start end, a target end, and the show and actuate values as written.
class ARCWEAVE_EXPORT XlinkSimple : public component::Object {
public:
    XlinkSimple();

    std::shared_ptr<Location> FromLocation;  // the start end
    std::shared_ptr<Location> ToLocation;    // the target end
    std::string sShow;
    std::string sActuate;
};

}  // namespace arcweave
