#include "nodeview/node_tree.h"

#include <malloc.h>

#include <algorithm>

#include "platform/heap/heap.h"

namespace nodeview {

void NodeTree::clear() {
    // Detach children onto a work list first, so that no destructor recurses deeply.
    std::vector<std::unique_ptr<TreeItem>> pending = std::move(top_);
    top_.clear();
    size_ = 0;
    while (!pending.empty()) {
        std::unique_ptr<TreeItem> item = std::move(pending.back());
        pending.pop_back();
        for (auto& child : item->children) pending.push_back(std::move(child));
        item->children.clear();
    }
}

TreeItem* NodeTree::add(TreeItem* parent, std::string text, xmlservice::Node tag, bool expanded) {
    auto item = std::make_unique<TreeItem>();
    item->text = std::move(text);
    item->tag = std::move(tag);
    item->expanded = expanded;
    item->index = nextIndex_++;
    item->parent = parent;
    ++size_;
    TreeItem* raw = item.get();
    (parent ? parent->children : top_).push_back(std::move(item));
    return raw;
}

bool NodeTree::contains(const TreeItem* ancestor, const TreeItem* item) {
    for (; item; item = item->parent)
        if (item == ancestor) return true;
    return false;
}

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
        out += std::string(2 * depth, ' ') + (item.expanded ? "+" : "") + item.text + "\n";
    });
    return out;
}

void buildNodeTree(NodeTree& tree, const xmlservice::Node& root, TreeOptions options) {
    tree.clear();
    if (root.isNull()) return;
    // Depth-first with an explicit stack (documents may nest deeper than the call stack
    // allows), reading each node's children forward from its first child: one step per
    // child, where reading a child list by index from the end would start over each time.
    struct Level {
        xmlservice::Node next;  // the next child to add at this level, null when done
        TreeItem* parent;
    };
    auto add = [&](const xmlservice::Node& node, TreeItem* parent) {
        return tree.add(parent, node.nodeName(), options.keepTags ? node : xmlservice::Node(),
                        parent == nullptr && options.expandTop);
    };
    TreeItem* top = add(root, nullptr);
    std::vector<Level> stack{{root.firstChild(), top}};
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next.isNull()) {
            stack.pop_back();
            continue;
        }
        xmlservice::Node node = std::move(level.next);
        level.next = node.nextSibling();
        TreeItem* item = add(node, level.parent);
        stack.push_back({node.firstChild(), item});  // may move the vector: level is not used after
    }
}

void tuneHeapForLargeTrees() { heap::tuneForLargeTrees(); }

void releaseDroppedTree(std::size_t droppedItems, std::size_t newItems) {
#ifdef __GLIBC__
    // Small trees come and go within the heap that a large one leaves; only the fall from a
    // large tree to one of a fraction of its size is worth the walk over the heap.
    constexpr std::size_t kLargeTree = 100000;
    if (droppedItems >= kLargeTree && newItems < droppedItems / 4) malloc_trim(0);
#endif
}

}  // namespace nodeview
