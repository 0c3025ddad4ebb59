#pragma once
// The XPath expressions that find XLink links, built for the namespaces matched as XLink.

#include <string>
#include <vector>

namespace arcweave {

// An XPath string literal of `text` (quoted with ' or ", or built with concat()).
std::string xpathLiteral(const std::string& text);

struct XPaths {
    explicit XPaths(const std::vector<std::string>& namespaces);

    std::string simpleLink;     // every element whose XLink type is 'simple'
    std::string extendedLink;   // every element whose XLink type is 'extended'
    std::string linkset;        // every element whose XLink role names an external linkset
    std::string hrefAttribute;  // the XLink href attribute of the context element
};

// The expressions of an extended link's parts, under the prefix p its element writes.
struct ExtendedXPaths {
    explicit ExtendedXPaths(const std::string& p);

    std::string locators;
    std::string resources;
    std::string arcs;
    std::string roleAttribute;
    std::string titleAttribute;
};

}  // namespace arcweave
