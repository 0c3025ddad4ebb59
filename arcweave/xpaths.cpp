#include "arcweave/xpaths.h"

namespace arcweave {

std::string xpathLiteral(const std::string& text) {
    if (text.find('\'') == std::string::npos) return "'" + text + "'";
    if (text.find('"') == std::string::npos) return "\"" + text + "\"";
    // Both quotes occur: join the pieces between the apostrophes.
    std::string out = "concat(";
    std::size_t start = 0;
    for (;;) {
        const std::size_t quote = text.find('\'', start);
        out += '\'';
        out.append(text, start, quote == std::string::npos ? std::string::npos : quote - start);
        out += '\'';
        if (quote == std::string::npos) break;
        out += ", \"'\", ";
        start = quote + 1;
    }
    return out + ")";
}

namespace {

// The namespace test of an XLink attribute; one namespace gives the plain comparison.
std::string namespaceTest(const std::vector<std::string>& namespaces) {
    if (namespaces.size() == 1) return "namespace-uri() = " + xpathLiteral(namespaces.front());
    // "and" binds tighter than "or" in XPath; without the parentheses, a later namespace would
    // match whatever the local name.
    std::string test = "(";
    for (std::size_t i = 0; i < namespaces.size(); ++i) {
        if (i > 0) test += " or ";
        test += "namespace-uri() = " + xpathLiteral(namespaces[i]);
    }
    return test + ")";
}

std::string xlinkAttribute(const std::string& localName, const std::vector<std::string>& namespaces) {
    return "attribute::*[local-name() = '" + localName + "' and " + namespaceTest(namespaces) + "]";
}

}  // namespace

XPaths::XPaths(const std::vector<std::string>& namespaces)
    : simpleLink("/descendant::*[" + xlinkAttribute("type", namespaces) + " = 'simple']"),
      extendedLink("/descendant::*[" + xlinkAttribute("type", namespaces) + " = 'extended']"),
      linkset("/descendant::*[contains(" + xlinkAttribute("role", namespaces) + ", 'external-linkset')]"),
      hrefAttribute(xlinkAttribute("href", namespaces)) {}

// With no leading slash, the search stays below the context element.
ExtendedXPaths::ExtendedXPaths(const std::string& p)
    : locators("descendant::*[attribute::" + p + ":type = 'locator']"),
      resources("descendant::*[attribute::" + p + ":type = 'resource']"),
      arcs("descendant::*[attribute::" + p + ":type = 'arc']"),
      roleAttribute("attribute::" + p + ":role"),
      titleAttribute("attribute::" + p + ":title") {}

}  // namespace arcweave
