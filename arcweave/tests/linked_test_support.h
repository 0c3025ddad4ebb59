#pragma once
// Helpers shared by the linked-document tests: fixture paths, running makeLinked, reading
// the marks back.

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "arcweave/arcweave.h"

namespace arcweave::testing {

inline std::string fixtureDir() { return std::string(DOMKIT_SOURCE_DIR) + "/arcweave/tests/fixtures"; }
inline std::string fixture(const std::string& name) { return fixtureDir() + "/" + name; }

// makeLinked on a new XLinkedDocument whose location is `url`.
inline xmlservice::Document linkUrl(const std::string& url) {
    auto linked = std::make_shared<XLinkedDocument>();
    linked->oLocation()->sComplexURL = url;
    return linked->makeLinked();
}

// A document parsed from text, with XPath selections, as callers hand in their own nodes.
inline xmlservice::Document parsed(const std::string& text) {
    xmlservice::Document document = xmlservice::Document::create();
    document.setAsync(false);
    EXPECT_TRUE(document.loadXML(text)) << document.parseError().reason;
    document.setProperty("SelectionLanguage", "XPath");
    return document;
}

// makeLinked of a node at hand, named by `url` (nothing is loaded for it).
inline xmlservice::Document linkNode(const xmlservice::Node& node, const std::string& url) {
    auto linked = std::make_shared<XLinkedDocument>();
    linked->oLocation()->oXMLNode = node;
    linked->oLocation()->sComplexURL = url;
    return linked->makeLinked();
}

// The element children of a node.
inline std::vector<xmlservice::Node> elements(const xmlservice::Node& parent) {
    std::vector<xmlservice::Node> out;
    for (xmlservice::Node child = parent.firstChild(); !child.isNull(); child = child.nextSibling())
        if (child.nodeType() == xmlservice::node_type::element) out.push_back(child);
    return out;
}

// The elements of a document with this tag name, in document order.
inline std::vector<xmlservice::Node> named(const xmlservice::Node& root, const std::string& name) {
    std::vector<xmlservice::Node> out;
    for (const xmlservice::Node node : root.getElementsByTagName(name)) out.push_back(node);
    return out;
}

// Serialisation with every identity text "node123" replaced by "#1", "#2", ... in order of
// first appearance, so that whole texts can be compared.
inline std::string normalised(const std::string& xml) {
    static const std::regex kIdentity("node[0-9]+");
    std::vector<std::string> seen;
    std::string out;
    auto last = xml.cbegin();
    for (std::sregex_iterator it(xml.begin(), xml.end(), kIdentity), end; it != end; ++it) {
        out.append(last, (*it)[0].first);
        auto found = std::find(seen.begin(), seen.end(), it->str());
        if (found == seen.end()) found = seen.insert(seen.end(), it->str());
        out += "#" + std::to_string(found - seen.begin() + 1);
        last = (*it)[0].second;
    }
    out.append(last, xml.cend());
    return out;
}

// Runs `call`, expecting it to raise exactly this error.
inline void expectError(const std::function<void()>& call, long number, const std::string& source,
                        const std::string& description) {
    try {
        call();
        ADD_FAILURE() << "no error; expected " << description;
    } catch (const component::Error& error) {
        EXPECT_EQ(error.number, number) << error.description;
        EXPECT_EQ(error.source, source);
        EXPECT_EQ(error.description, description);
    }
}

}  // namespace arcweave::testing
