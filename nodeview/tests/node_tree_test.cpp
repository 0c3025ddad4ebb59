#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "nodeview/node_tree.h"

namespace {

using nodeview::TreeItem;

// The outline the tree must have: each node's childNodes read by index, recursively.
void referenceOutline(const xmlservice::Node& node, int depth, bool expanded, std::string& out) {
    // Two blanks per level, so depth 2 gives four. The recursive call passes false, so only the
    // node the caller starts from can carry the "+".
    out += std::string(2 * depth, ' ') + (expanded ? "+" : "") + node.nodeName() + "\n";
    xmlservice::NodeList children = node.childNodes();
    for (long i = 0; i < children.length(); ++i) referenceOutline(children.item(i), depth + 1, false, out);
}

TEST(NodeTreeTest, ItemsFollowChildNodesInOrderWithTagsAndIndexesInDisplayOrder) {
    auto document = xmlservice::Document::create();
    ASSERT_TRUE(
        document.loadXML("<!DOCTYPE r [<!ELEMENT r ANY><!ELEMENT a ANY><!ELEMENT b ANY><!ELEMENT c ANY><!ELEMENT d ANY>"
                         "<!ELEMENT in ANY><!ELEMENT f ANY><!ELEMENT g ANY><!ENTITY e \"<in>v</in>w\">]>"
                         "<r><a><b/>t<c><d/><d/></c></a>&e;<![CDATA[x]]><!--m--><?p q?><f><g/></f>tail</r>"));
    xmlservice::Node root = document.documentElement();
    std::string expected;
    referenceOutline(root, 0, true, expected);
    nodeview::NodeTree tree;
    nodeview::buildNodeTree(tree, root, true, true);
    EXPECT_EQ(tree.outline(), expected);
    EXPECT_EQ(tree.size(), static_cast<std::size_t>(std::count(expected.begin(), expected.end(), '\n')));
    // Every item's tag is its node: the item's parent holds the node's parent, in child order.
    int lastIndex = 0;
    tree.forEach([&](const TreeItem& item, int) {
        EXPECT_GT(item.index, lastIndex);
        lastIndex = item.index;
        EXPECT_EQ(item.tag.nodeName(), item.text);
        for (std::size_t i = 0; i < item.children.size(); ++i)
            EXPECT_TRUE(item.children[i]->tag == item.tag.childNodes().item(static_cast<long>(i)));
    });
}

TEST(NodeTreeTest, DeepDocumentsBuildAndClearWithoutRecursion) {
    std::string text;
    const int depth = 10000;
    for (int i = 0; i < depth; ++i) text += "<a>";
    text += "end";
    for (int i = 0; i < depth; ++i) text += "</a>";
    auto document = xmlservice::Document::create();
    ASSERT_TRUE(document.loadXML(text));
    nodeview::NodeTree tree;
    nodeview::buildNodeTree(tree, document.documentElement(), true, false);
    std::string expected = "+a\n";
    // Built in a loop because referenceOutline would recurse once per level, 10000 calls deep.
    // Level i is indented by 2 * i blanks.
    for (int i = 1; i < depth; ++i) expected += std::string(2 * i, ' ') + "a\n";
    expected += std::string(2 * depth, ' ') + "#text\n";
    EXPECT_TRUE(tree.outline() == expected);  // not printed: 100 MB of blanks on a failure
}

TEST(NodeTreeTest, WideDocumentsKeepEveryChildInOrder) {
    std::string text = "<r>";
    const int children = 20000;
    for (int i = 0; i < children; ++i) text += "<c" + std::to_string(i) + "/>";
    auto document = xmlservice::Document::create();
    ASSERT_TRUE(document.loadXML(text + "</r>"));
    nodeview::NodeTree tree;
    nodeview::buildNodeTree(tree, document.documentElement(), false, false);
    const auto& items = tree.topLevel().at(0)->children;
    // An assertion that ends the test, so the loop below never indexes past the end of a shorter
    // list.
    ASSERT_EQ(items.size(), static_cast<std::size_t>(children));
    for (int i = 0; i < children; ++i) ASSERT_EQ(items[i]->text, "c" + std::to_string(i));
}

}  // namespace
