#pragma once
// Places in the story that follow its edits (the two ends of every bookmark), kept in order
// of position in a treap whose subtrees carry a pending shift. An edit shifts every place
// after it in one walk down the tree, so that it costs the logarithm of the number of places
// plus the places it reaches (those at the edit's position or inside removed text), however
// many there are elsewhere.

#include <cstdint>
#include <vector>

namespace wordproc::detail {

class PlaceTree {
public:
    using Id = std::uint32_t;

    void clear();
    bool contains(Id id) const { return id < nodes_.size() && nodes_[id].present; }
    std::size_t size() const { return count_; }

    // Builds the set afresh from (position, id) pairs, in linear time once they are sorted.
    void assign(std::vector<std::pair<long, Id>> places);
    void insert(Id id, long pos);
    void erase(Id id);
    long position(Id id) const;

    // Adds delta to every place after pos (at or after it, when atPos).
    void shiftFrom(long pos, long delta, bool atPos);
    // Calls f(id, position) for every place within [from, to], in order of position.
    template <class F>
    void forEachIn(long from, long to, F&& f) const {
        visit(root_, 0, from, to, f);
    }

private:
    struct Node {
        long key = 0;    // the position, but for the shifts pending in the ancestors
        long shift = 0;  // pending for both subtrees (already in key)
        std::int32_t left = -1, right = -1, parent = -1;
        std::uint32_t priority = 0;
        bool present = false;
    };

    template <class F>
    void visit(std::int32_t t, long above, long from, long to, F& f) const {
        while (t >= 0) {
            const Node& n = nodes_[static_cast<std::size_t>(t)];
            const long key = n.key + above;
            const long below = above + n.shift;
            if (key >= from) visit(n.left, below, from, to, f);
            if (key > to) return;
            if (key >= from) f(static_cast<Id>(t), key);
            t = n.right;
            above = below;
        }
    }

    void push(std::int32_t t);
    void apply(std::int32_t t, long delta);
    void setLeft(std::int32_t t, std::int32_t c);
    void setRight(std::int32_t t, std::int32_t c);
    // Splits t into the places at or before pos and those after it.
    void split(std::int32_t t, long pos, std::int32_t& atOrBefore, std::int32_t& after);
    std::int32_t merge(std::int32_t a, std::int32_t b);
    std::uint32_t nextPriority();

    std::vector<Node> nodes_;
    std::int32_t root_ = -1;
    std::size_t count_ = 0;
    std::uint32_t seed_ = 0x9E3779B9u;
};

}  // namespace wordproc::detail
