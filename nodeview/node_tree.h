#pragma once
// The tree of a document's nodes as the tree viewers show it, kept apart from any window.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "xmlservice/document.h"

namespace nodeview {

// One item of the tree: the node's name, the node itself (its tag) and its sub-items.
struct TreeItem {
    std::string text;
    xmlservice::Node tag;  // null where the viewer keeps no reference to the node
    bool expanded = false;
    int index = 0;  // unique within the tree, like a tree view's item index
    TreeItem* parent = nullptr;
    std::vector<std::unique_ptr<TreeItem>> children;
};

// The items of a tree view.
class NodeTree {
public:
    NodeTree() = default;
    NodeTree(const NodeTree&) = delete;
    NodeTree& operator=(const NodeTree&) = delete;
    ~NodeTree() { clear(); }

    // Removes every item (without deep recursion, so trees of any depth go).
    void clear();
    // Adds an item as the last child of parent (top level when parent is null).
    TreeItem* add(TreeItem* parent, std::string text, xmlservice::Node tag, bool expanded);
    // Makes item, with its sub-items, the first child of newParent.
    void moveToFirstChild(TreeItem* item, TreeItem* newParent);
    // True when ancestor is item or one of its ancestors.
    static bool contains(const TreeItem* ancestor, const TreeItem* item);

    const std::vector<std::unique_ptr<TreeItem>>& topLevel() const { return top_; }
    bool empty() const { return top_.empty(); }
    // The number of items at every level.
    std::size_t size() const { return size_; }
    // Items leave the tree only all at once, so their indexes are the size() numbers from this one on.
    int firstIndex() const { return nextIndex_ - static_cast<int>(size_); }
    // Visits every item in display order with its depth.
    void forEach(const std::function<void(const TreeItem&, int depth)>& visit) const;
    // The tree as text: one line per item, two blanks of indent per level, "+" before expanded items.
    std::string outline() const;

private:
    std::vector<std::unique_ptr<TreeItem>> top_;
    int nextIndex_ = 1;
    std::size_t size_ = 0;
};

// How buildNodeTree makes the items: each viewer shows its tree its own way.
struct TreeOptions {
    bool expandTop = false;  // the top item opens with its sub-items shown
    bool keepTags = false;   // each item keeps its node (for moving it); else its tag is null
};

// Builds the tree of root's subtree: one item per node, children in childNodes order.
void buildNodeTree(NodeTree& tree, const xmlservice::Node& root, TreeOptions options);
// The same with the options in order (expandTop, keepTags), for the callers that still name
// them so (the scale benchmark); new code names them.
inline void buildNodeTree(NodeTree& tree, const xmlservice::Node& root, bool expandTop, bool keepTags) {
    buildNodeTree(tree, root, {.expandTop = expandTop, .keepTags = keepTags});
}

// Sets the process's heap up for building and dropping trees of many items; the viewers
// call it once at start.
void tuneHeapForLargeTrees();

// After a display replaced a tree of `droppedItems` items (and with it, often, the document
// its items showed) by a much smaller one: hands the freed heap back to the system, which the
// heap keeps otherwise for a next tree of the same size.
void releaseDroppedTree(std::size_t droppedItems, std::size_t newItems);

}  // namespace nodeview
