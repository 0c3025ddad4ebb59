/*
 * Holds the tree of items that mirrors an XML document and fills it from the document's nodes.
 * Parents own their children and children point back to their parents, so a move has to change
 * both sides. Walks over the whole tree use explicit stacks, because a document may be very deep.
 * Loading a typed path and wording its result are separate steps, with the document's parse error
 * as the link between them.
 */
#include "branchpad/node_tree.h"

#include <algorithm>

#include "xmlservice/url.h"

namespace branchpad {

void NodeTree::clear() {
    // Detach children onto a work list first, so that no destructor recurses deeply.
    std::vector<std::unique_ptr<TreeItem>> pending = std::move(top_);
    top_.clear();
    while (!pending.empty()) {
        std::unique_ptr<TreeItem> item = std::move(pending.back());
        pending.pop_back();
        // Once its children are moved out, the item is destroyed without any below it.
        for (auto& child : item->children) pending.push_back(std::move(child));
        item->children.clear();
    }
}

// The returned pointer stays valid while the tree owns the item, even when the vector around it
// grows. clear() does not set nextIndex_ back, so a later fill gets higher indexes.
TreeItem* NodeTree::add(TreeItem* parent, std::string text, xmlservice::Node tag, bool expanded) {
    auto item = std::make_unique<TreeItem>();
    item->text = std::move(text);
    item->tag = std::move(tag);
    item->expanded = expanded;
    item->index = nextIndex_++;
    item->parent = parent;
    TreeItem* raw = item.get();
    (parent ? parent->children : top_).push_back(std::move(item));
    return raw;
}

// An item counts as its own ancestor, and a null item gives false.
bool NodeTree::contains(const TreeItem* ancestor, const TreeItem* item) {
    for (; item; item = item->parent)
        if (item == ancestor) return true;
    return false;
}

// The item must be in this tree, as the search result is used unchecked, and newParent must not
// lie inside it, or the two would form a cycle. Erasing before inserting also covers a move within
// one parent.
void NodeTree::moveToFirstChild(TreeItem* item, TreeItem* newParent) {
    auto& from = item->parent ? item->parent->children : top_;
    auto it = std::find_if(from.begin(), from.end(), [&](const auto& p) { return p.get() == item; });
    std::unique_ptr<TreeItem> owned = std::move(*it);
    from.erase(it);
    owned->parent = newParent;
    newParent->children.insert(newParent->children.begin(), std::move(owned));
}

void NodeTree::forEach(const std::function<void(const TreeItem&, int)>& visit) const {
    std::vector<std::pair<const TreeItem*, int>> stack;
    // Pushed last to first, so that the first item is popped first and visits run in document
    // order. The visitor must not change the tree, since the stack holds plain pointers.
    for (auto it = top_.rbegin(); it != top_.rend(); ++it) stack.emplace_back(it->get(), 0);
    while (!stack.empty()) {
        auto [item, depth] = stack.back();
        stack.pop_back();
        visit(*item, depth);
        for (auto it = item->children.rbegin(); it != item->children.rend(); ++it)
            stack.emplace_back(it->get(), depth + 1);
    }
}

std::string NodeTree::outline() const {
    std::string out;
    forEach([&](const TreeItem& item, int depth) {
        // An expanded item at depth 1 gives two spaces, then "+" and its text.
        out += std::string(2 * depth, ' ') + (item.expanded ? "+" : "") + item.text + "\n";
    });
    return out;
}

void buildNodeTree(NodeTree& tree, const xmlservice::Node& root, bool expandTop, bool keepTags) {
    tree.clear();
    // A null root leaves the tree empty.
    if (root.isNull()) return;
    // Depth-first with an explicit stack: documents may nest deeper than the call stack allows.
    struct Pending {
        xmlservice::Node node;
        TreeItem* parent;
    };
    std::vector<Pending> stack{{root, nullptr}};
    while (!stack.empty()) {
        Pending next = std::move(stack.back());
        stack.pop_back();
        TreeItem* item = tree.add(next.parent, next.node.nodeName(), keepTags ? next.node : xmlservice::Node(),
                                  next.parent == nullptr && expandTop);
        xmlservice::NodeList children = next.node.childNodes();
        // Pushing the children in reverse makes the first one come off first, so siblings are
        // added in order and a parent gets a lower index than its children.
        for (long i = children.length() - 1; i >= 0; --i) stack.push_back({children.item(i), item});
    }
}

std::string loadReport(const xmlservice::Document& document) {
    xmlservice::ParseError error = document.parseError();
    if (error.errorCode != 0)
        return error.reason + "\r\n" + std::to_string(error.line) + "\r\n" + error.srcText;
    return "Succeeded";
}

xmlservice::Document loadTypedPath(const std::string& typedPath, bool validate, bool setValidation) {
    xmlservice::Document document = xmlservice::Document::create();
    // The load must be finished on return, because callers read the parse error right away.
    document.setAsync(false);
    if (setValidation) document.setValidateOnParse(validate);
    // The typed text is a Linux path (absolute, or relative to the working directory): turn it
    // into a correct file: URL rather than pasting a scheme before it.
    document.load(xmlservice::fileUrlFromPath(typedPath));
    return document;
}

}  // namespace branchpad
