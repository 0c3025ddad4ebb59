#include "platform/wordproc/detail/place_tree.h"

#include <algorithm>

namespace wordproc::detail {

void PlaceTree::clear() {
    nodes_.clear();
    root_ = -1;
    count_ = 0;
}

std::uint32_t PlaceTree::nextPriority() {
    // xorshift: the shape of the tree only needs priorities that look random.
    seed_ ^= seed_ << 13;
    seed_ ^= seed_ >> 17;
    seed_ ^= seed_ << 5;
    return seed_;
}

void PlaceTree::apply(std::int32_t t, long delta) {
    if (t < 0) return;
    Node& n = nodes_[static_cast<std::size_t>(t)];
    n.key += delta;
    n.shift += delta;
}

void PlaceTree::push(std::int32_t t) {
    Node& n = nodes_[static_cast<std::size_t>(t)];
    if (n.shift == 0) return;
    apply(n.left, n.shift);
    apply(n.right, n.shift);
    n.shift = 0;
}

void PlaceTree::setLeft(std::int32_t t, std::int32_t c) {
    nodes_[static_cast<std::size_t>(t)].left = c;
    if (c >= 0) nodes_[static_cast<std::size_t>(c)].parent = t;
}

void PlaceTree::setRight(std::int32_t t, std::int32_t c) {
    nodes_[static_cast<std::size_t>(t)].right = c;
    if (c >= 0) nodes_[static_cast<std::size_t>(c)].parent = t;
}

void PlaceTree::split(std::int32_t t, long pos, std::int32_t& atOrBefore, std::int32_t& after) {
    if (t < 0) {
        atOrBefore = after = -1;
        return;
    }
    push(t);
    Node& n = nodes_[static_cast<std::size_t>(t)];
    if (n.key <= pos) {
        std::int32_t l = -1, r = -1;
        split(n.right, pos, l, r);
        setRight(t, l);
        atOrBefore = t;
        after = r;
    } else {
        std::int32_t l = -1, r = -1;
        split(n.left, pos, l, r);
        setLeft(t, r);
        atOrBefore = l;
        after = t;
    }
    if (atOrBefore >= 0) nodes_[static_cast<std::size_t>(atOrBefore)].parent = -1;
    if (after >= 0) nodes_[static_cast<std::size_t>(after)].parent = -1;
}

std::int32_t PlaceTree::merge(std::int32_t a, std::int32_t b) {
    if (a < 0) return b;
    if (b < 0) return a;
    if (nodes_[static_cast<std::size_t>(a)].priority > nodes_[static_cast<std::size_t>(b)].priority) {
        push(a);
        setRight(a, merge(nodes_[static_cast<std::size_t>(a)].right, b));
        nodes_[static_cast<std::size_t>(a)].parent = -1;
        return a;
    }
    push(b);
    setLeft(b, merge(a, nodes_[static_cast<std::size_t>(b)].left));
    nodes_[static_cast<std::size_t>(b)].parent = -1;
    return b;
}

void PlaceTree::assign(std::vector<std::pair<long, Id>> places) {
    clear();
    std::sort(places.begin(), places.end());
    Id most = 0;
    for (const auto& p : places) most = std::max(most, p.second);
    nodes_.resize(places.empty() ? 0 : static_cast<std::size_t>(most) + 1);
    // The treap of sorted keys in one pass: the right spine of the tree so far on a stack.
    std::vector<std::int32_t> spine;
    for (const auto& [pos, id] : places) {
        const auto t = static_cast<std::int32_t>(id);
        Node& n = nodes_[id];
        n = Node{};
        n.key = pos;
        n.priority = nextPriority();
        n.present = true;
        std::int32_t last = -1;
        while (!spine.empty() && nodes_[static_cast<std::size_t>(spine.back())].priority < n.priority) {
            last = spine.back();
            spine.pop_back();
        }
        setLeft(t, last);
        if (!spine.empty()) setRight(spine.back(), t);
        spine.push_back(t);
    }
    root_ = spine.empty() ? -1 : spine.front();
    if (root_ >= 0) nodes_[static_cast<std::size_t>(root_)].parent = -1;
    count_ = places.size();
}

void PlaceTree::insert(Id id, long pos) {
    if (contains(id)) erase(id);
    if (nodes_.size() <= id) nodes_.resize(static_cast<std::size_t>(id) + 1);
    const auto t = static_cast<std::int32_t>(id);
    nodes_[id] = Node{pos, 0, -1, -1, -1, nextPriority(), true};
    std::int32_t l = -1, r = -1;
    split(root_, pos, l, r);
    root_ = merge(merge(l, t), r);
    nodes_[static_cast<std::size_t>(root_)].parent = -1;
    ++count_;
}

void PlaceTree::erase(Id id) {
    if (!contains(id)) return;
    const auto t = static_cast<std::int32_t>(id);
    // The shifts pending above the place go down first, so that its subtrees keep them.
    std::vector<std::int32_t> path;
    for (std::int32_t p = nodes_[id].parent; p >= 0; p = nodes_[static_cast<std::size_t>(p)].parent) path.push_back(p);
    for (auto it = path.rbegin(); it != path.rend(); ++it) push(*it);
    push(t);
    Node& n = nodes_[id];
    const std::int32_t parent = n.parent;
    const std::int32_t joined = merge(n.left, n.right);
    if (parent < 0) {
        root_ = joined;
        if (joined >= 0) nodes_[static_cast<std::size_t>(joined)].parent = -1;
    } else if (nodes_[static_cast<std::size_t>(parent)].left == t) {
        setLeft(parent, joined);
    } else {
        setRight(parent, joined);
    }
    nodes_[id] = Node{};
    --count_;
}

long PlaceTree::position(Id id) const {
    const Node& n = nodes_[id];
    long pos = n.key;
    for (std::int32_t p = n.parent; p >= 0; p = nodes_[static_cast<std::size_t>(p)].parent)
        pos += nodes_[static_cast<std::size_t>(p)].shift;
    return pos;
}

void PlaceTree::shiftFrom(long pos, long delta, bool atPos) {
    if (delta == 0) return;
    // Down one path: a place that moves takes its right subtree along (every place there lies
    // after it); one that stays leaves its left subtree (every place there lies before it).
    long above = 0;
    for (std::int32_t t = root_; t >= 0;) {
        Node& n = nodes_[static_cast<std::size_t>(t)];
        const long key = n.key + above;
        above += n.shift;
        if (atPos ? key >= pos : key > pos) {
            n.key += delta;
            if (n.right >= 0) {
                Node& r = nodes_[static_cast<std::size_t>(n.right)];
                r.key += delta;
                r.shift += delta;
            }
            t = n.left;
        } else {
            t = n.right;
        }
    }
}

}  // namespace wordproc::detail
