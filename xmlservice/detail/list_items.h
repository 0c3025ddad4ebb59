#pragma once
// Private: the gap buffer that holds the items of an indexed live list.

#include <libxml/tree.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace xmlservice::detail {

// The items of an indexed live list, in order: a dense array with a gap of free slots that
// moves to wherever an item is put in or taken out, so that a change costs the distance from
// the last change, not the items after it (a list emptied from its first item, or every other
// item taken out on the way forward, moves each item a bounded number of times).
class ListItems {
public:
    static constexpr std::size_t npos = ~std::size_t{0};
    std::size_t size() const { return nodes_.size() - gapSize_; }
    xmlNodePtr operator[](std::size_t i) const { return nodes_[i + (i >= gap_ ? gapSize_ : 0)]; }
    xmlNodePtr& operator[](std::size_t i) { return nodes_[i + (i >= gap_ ? gapSize_ : 0)]; }
    // The place of node, or npos.
    std::size_t find(xmlNodePtr node) const {
        for (std::size_t i = 0; i < gap_; ++i)
            if (nodes_[i] == node) return i;
        for (std::size_t i = gap_ + gapSize_; i < nodes_.size(); ++i)
            if (nodes_[i] == node) return i - gapSize_;
        return npos;
    }
    void erase(std::size_t place) {
        moveGap(place);
        ++gapSize_;
    }
    void insert(std::size_t place, xmlNodePtr node) {
        if (gapSize_ == 0) {
            // Room for as many as the list holds, so that a run of insertions moves each item
            // a bounded number of times, as a vector's growth does.
            const std::size_t room = std::max<std::size_t>(size(), 16);
            nodes_.insert(nodes_.begin() + static_cast<std::ptrdiff_t>(place), room, nullptr);
            gap_ = place;
            gapSize_ = room;
        } else {
            moveGap(place);
        }
        nodes_[gap_++] = node;
        --gapSize_;
    }
    void push_back(xmlNodePtr node) { insert(size(), node); }
    // Emptied, to be filled afresh through the array itself.
    std::vector<xmlNodePtr>& refill(std::size_t expected = 0) {
        nodes_.clear();
        gap_ = gapSize_ = 0;
        nodes_.reserve(expected);
        return nodes_;
    }

private:
    // Makes the gap start before the item at place.
    void moveGap(std::size_t place) {
        const auto at = [this](std::size_t i) { return nodes_.begin() + static_cast<std::ptrdiff_t>(i); };
        if (place < gap_) std::move_backward(at(place), at(gap_), at(gap_ + gapSize_));
        else if (place > gap_) std::move(at(gap_ + gapSize_), at(place + gapSize_), at(gap_));
        gap_ = place;
    }

    std::vector<xmlNodePtr> nodes_;  // the items, with the gap among them
    std::size_t gap_ = 0;            // where the gap starts: the place of the item after it
    std::size_t gapSize_ = 0;
};

}  // namespace xmlservice::detail
