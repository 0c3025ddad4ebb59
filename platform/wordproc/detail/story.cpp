#include "platform/wordproc/detail/story.h"

#include <algorithm>
#include <stdexcept>
#include <tuple>

namespace wordproc::detail {

namespace {
constexpr std::size_t kChunk = 512;      // the size chunks are cut to
// Twice kChunk, so a freshly cut chunk of 512 takes 512 more characters before it has to be cut
// again.
constexpr std::size_t kMaxChunk = 1024;  // a chunk growing past this is cut again
}  // namespace

Story::Story() { rebuildIndex(); }

// The sign is +1 for characters coming in and -1 for those going out. Characters to be removed
// must be counted before they are erased.
void Story::count(const Elem* e, std::size_t n, int sign) {
    for (std::size_t i = 0; i < n; ++i) {
        if (e[i].ch == kSectionBreak) sectionBreaks_ += sign;
        else if (isTableMarker(e[i].ch)) tableMarkers_ += sign;
    }
}

// Builds the tree in one pass: each node hands its finished sum to the next node that covers it,
// found by adding the lowest set bit of i. Chunks of 512, 512 and 100 give nodes 512, 1024 and
// 100.
void Story::rebuildIndex() {
    std::size_t n = chunks_.size();
    tree_.assign(n + 1, 0);
    for (std::size_t i = 1; i <= n; ++i) {
        tree_[i] += static_cast<long long>(chunks_[i - 1].size());
        std::size_t j = i + (i & (~i + 1));
        if (j <= n) tree_[j] += tree_[i];
    }
}

// Climbs through the nodes that cover the chunk, whose node is chunk + 1. It fits only while the
// number of chunks is unchanged; otherwise rebuildIndex is needed.
void Story::addSize(std::size_t chunk, long long delta) {
    for (std::size_t i = chunk + 1; i < tree_.size(); i += i & (~i + 1)) tree_[i] += delta;
}

std::pair<std::size_t, std::size_t> Story::locate(std::size_t pos) const {
    // Fenwick descent: the chunk holding pos and the offset in it.
    std::size_t idx = 0;
    // With chunks of 512, 512 and 100, position 1030 passes node 2 (1024), leaves 6, and node 3
    // (100) is too large to pass: the result is chunk 2, offset 6.
    long long rest = static_cast<long long>(pos);
    std::size_t step = 1;
    while (step * 2 < tree_.size()) step *= 2;
    for (; step > 0; step /= 2) {
        std::size_t next = idx + step;
        // Equality moves on, so position 512 is offset 0 of chunk 1. For the same reason a
        // position equal to the story's size gives a chunk number one past the last.
        if (next < tree_.size() && tree_[next] <= rest) {
            idx = next;
            rest -= tree_[next];
        }
    }
    // idx chunks lie wholly before pos; skip empty chunks (there are none, but be safe).
    while (idx < chunks_.size() && static_cast<long long>(chunks_[idx].size()) <= rest) {
        rest -= static_cast<long long>(chunks_[idx].size());
        ++idx;
    }
    return {idx, static_cast<std::size_t>(rest)};
}

const Elem& Story::at(std::size_t pos) const {
    if (pos >= size_) throw std::out_of_range("story position");
    auto [c, off] = locate(pos);
    return chunks_[c][off];
}

// The summary is dropped before the reference goes out, so write through it at once, before a
// summary is asked for again. The marker counts are not adjusted here, so ch must not become or
// stop being a section break or table marker.
Elem& Story::mut(std::size_t pos) {
    if (pos >= size_) throw std::out_of_range("story position");
    auto [c, off] = locate(pos);
    invalidate(c);
    return chunks_[c][off];
}

// Sums the sizes of the first c chunks; for c = 3 that is node 3 plus node 2.
std::size_t Story::chunkStart(std::size_t c) const {
    long long sum = 0;
    for (std::size_t i = c; i > 0; i -= i & (~i + 1)) sum += tree_[i];
    return static_cast<std::size_t>(sum);
}

const ChunkSummary& Story::summary(std::size_t c) const {
    // Recomputed only after invalidate or a reset. firstMark means something only when hasMark is
    // set, since an old value is not cleared.
    ChunkSummary& s = summaries_[c];
    if (s.valid) return s;
    s.marks.clear();
    s.fmts.clear();
    s.hasMark = false;
    s.lastMark = -1;
    s.tableMarker = false;
    const auto& chunk = chunks_[c];
    for (std::size_t i = 0; i < chunk.size(); ++i) {
        const Elem& e = chunk[i];
        if (isParagraphEnd(e.ch)) {
            if (!s.hasMark) {
                s.hasMark = true;
                s.firstMark = e.para;
            }
            if (std::find(s.marks.begin(), s.marks.end(), e.para) == s.marks.end()) s.marks.push_back(e.para);
            s.lastMark = static_cast<long>(i);
            if (isTableMarker(e.ch)) s.tableMarker = true;
        }
        // Neighbours mostly share a format: look it up only when it changes.
        if ((i == 0 || e.fmt != chunk[i - 1].fmt) && std::find(s.fmts.begin(), s.fmts.end(), e.fmt) == s.fmts.end())
            s.fmts.push_back(e.fmt);
    }
    s.valid = true;
    return s;
}

// Covers pairs inside the chunk only. A pair made of the last character of one chunk and the first
// of the next is in neither filter, so a search has to test that seam itself.
const ChunkSummary& Story::bigramSummary(std::size_t c) const {
    ChunkSummary& s = summaries_[c];
    if (s.bigramsValid) return s;
    s.bigrams.fill(0);
    const auto& chunk = chunks_[c];
    std::uint32_t prev = 0;
    for (std::size_t i = 0; i < chunk.size(); ++i) {
        const std::uint32_t key = bigramKey(chunk[i].ch);
        if (i > 0) {
            const std::uint32_t h = bigramHash(prev, key);
            // The upper four bits of the hash choose the word and the lower six the bit: 677 sets
            // bit 37 of word 10. A clear bit proves the pair absent; a set one only says it may be
            // there.
            s.bigrams[(h >> 6) & 15] |= 1ull << (h & 63);
        }
        prev = key;
    }
    s.bigramsValid = true;
    return s;
}

// A position past the end appends. elems must not point into this story, whose chunks move during
// the insertion.
void Story::insert(std::size_t pos, const Elem* elems, std::size_t n) {
    if (n == 0) return;
    if (pos > size_) pos = size_;
    // assign counts the markers itself, so this has to come before the count below or they would
    // be counted twice.
    if (chunks_.empty()) {
        assign(std::vector<Elem>(elems, elems + n));
        return;
    }
    count(elems, n, +1);
    std::size_t c, off;
    // locate would give a chunk past the last one here, so the end is handled as the end of the
    // last chunk.
    if (pos == size_) {
        c = chunks_.size() - 1;
        off = chunks_[c].size();
    } else {
        std::tie(c, off) = locate(pos);
    }
    auto& chunk = chunks_[c];
    if (chunk.size() + n <= kMaxChunk) {
        invalidate(c);
        chunk.insert(chunk.begin() + static_cast<std::ptrdiff_t>(off), elems, elems + n);
        addSize(c, static_cast<long long>(n));
        size_ += n;
        return;
    }
    // Cut the chunk and the new characters into fresh chunks.
    std::vector<Elem> merged;
    // Inserting 100 characters into a chunk of 1000 gives 1100, cut into 512, 512 and 76.
    merged.reserve(chunk.size() + n);
    merged.insert(merged.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(off));
    merged.insert(merged.end(), elems, elems + n);
    merged.insert(merged.end(), chunk.begin() + static_cast<std::ptrdiff_t>(off), chunk.end());
    std::vector<std::vector<Elem>> pieces;
    for (std::size_t i = 0; i < merged.size(); i += kChunk) {
        std::size_t end = std::min(merged.size(), i + kChunk);
        pieces.emplace_back(merged.begin() + static_cast<std::ptrdiff_t>(i),
                            merged.begin() + static_cast<std::ptrdiff_t>(end));
    }
    // merged holds copies by now; the reference chunk must not be used from here on. Chunks and
    // summaries are replaced at the same index so that they stay paired.
    chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(c));
    summaries_.erase(summaries_.begin() + static_cast<std::ptrdiff_t>(c));
    summaries_.insert(summaries_.begin() + static_cast<std::ptrdiff_t>(c), pieces.size(), ChunkSummary{});
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(c), std::make_move_iterator(pieces.begin()),
                   std::make_move_iterator(pieces.end()));
    size_ += n;
    rebuildIndex();
}

void Story::erase(std::size_t from, std::size_t to) {
    to = std::min(to, size_);
    if (from >= to) return;
    auto [c, off] = locate(from);
    std::size_t left = to - from;
    // Once a chunk is gone, the tree's nodes no longer match the chunk numbers, so addSize is
    // skipped from then on and the tree is rebuilt once at the end.
    bool removedChunk = false;
    while (left > 0 && c < chunks_.size()) {
        auto& chunk = chunks_[c];
        std::size_t take = std::min(left, chunk.size() - off);
        count(chunk.data() + off, take, -1);
        chunk.erase(chunk.begin() + static_cast<std::ptrdiff_t>(off),
                    chunk.begin() + static_cast<std::ptrdiff_t>(off + take));
        left -= take;
        size_ -= take;
        // After the removal c already names the following chunk, so it is not advanced.
        if (chunk.empty()) {
            chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(c));
            summaries_.erase(summaries_.begin() + static_cast<std::ptrdiff_t>(c));
            removedChunk = true;
        } else {
            invalidate(c);
            if (!removedChunk) addSize(c, -static_cast<long long>(take));
            ++c;
        }
        off = 0;
    }
    // Many small chunks slow every lookup down; cut the story afresh when they pile up.
    if (chunks_.size() > 16 && chunks_.size() > 4 * (size_ / kChunk + 1)) {
        assign(all());
        return;
    }
    if (removedChunk) rebuildIndex();
}

void Story::assign(std::vector<Elem> all) {
    sectionBreaks_ = 0;
    tableMarkers_ = 0;
    count(all.data(), all.size(), +1);
    chunks_.clear();
    for (std::size_t i = 0; i < all.size(); i += kChunk) {
        std::size_t end = std::min(all.size(), i + kChunk);
        chunks_.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(i),
                             all.begin() + static_cast<std::ptrdiff_t>(end));
    }
    size_ = all.size();
    rebuildIndex();
    resetSummaries();
}

void Story::replaceSpans(const std::vector<std::pair<std::size_t, std::size_t>>& spans,
                         const std::vector<std::vector<Elem>>& texts) {
    if (spans.empty()) return;
    std::vector<std::vector<Elem>> out;
    std::vector<ChunkSummary> outSummaries;
    std::vector<Elem> pending;  // characters of touched chunks, not yet cut into chunks
    // Cuts the pending characters into chunks; a last short one waits for more unless the
    // whole tail is to be cut.
    enum class Tail { Waits, Cut };
    auto cut = [&](Tail tail) {
        std::size_t done = 0;
        while (pending.size() - done >= kChunk || (tail == Tail::Cut && done < pending.size())) {
            const std::size_t end = std::min(pending.size(), done + kChunk);
            out.emplace_back(pending.begin() + static_cast<std::ptrdiff_t>(done),
                             pending.begin() + static_cast<std::ptrdiff_t>(end));
            outSummaries.emplace_back();
            done = end;
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(done));
    };
    std::size_t s = 0, pos = 0;
    bool inSpan = false;
    for (std::size_t c = 0; c < chunks_.size(); ++c) {
        auto& chunk = chunks_[c];
        const std::size_t end = pos + chunk.size();
        if (!inSpan && (s == spans.size() || spans[s].first >= end)) {
            cut(Tail::Cut);
            out.push_back(std::move(chunk));
            outSummaries.push_back(std::move(summaries_[c]));
            pos = end;
            continue;
        }
        for (std::size_t i = 0; i < chunk.size(); ++i) {
            const std::size_t p = pos + i;
            if (!inSpan && s < spans.size() && p == spans[s].first) {
                const auto& text = texts[s];
                count(text.data(), text.size(), +1);
                pending.insert(pending.end(), text.begin(), text.end());
                inSpan = true;
            }
            if (inSpan) {
                count(&chunk[i], 1, -1);
                if (p + 1 >= spans[s].second) {
                    inSpan = false;
                    ++s;
                }
                continue;
            }
            pending.push_back(chunk[i]);
        }
        pos = end;
        cut(Tail::Waits);
    }
    cut(Tail::Cut);
    chunks_ = std::move(out);
    summaries_ = std::move(outSummaries);
    size_ = 0;
    for (const auto& chunk : chunks_) size_ += chunk.size();
    rebuildIndex();
}

void Story::assignChunks(std::vector<std::vector<Elem>> chunks) {
    sectionBreaks_ = 0;
    tableMarkers_ = 0;
    size_ = 0;
    chunks_.clear();
    for (auto& chunk : chunks) {
        // Lookups and scanBack expect chunks that hold at least one character.
        if (chunk.empty()) continue;
        count(chunk.data(), chunk.size(), +1);
        size_ += chunk.size();
        chunks_.push_back(std::move(chunk));
    }
    rebuildIndex();
    resetSummaries();
}

std::vector<Elem> Story::copy(std::size_t from, std::size_t to) const {
    std::vector<Elem> out;
    to = std::min(to, size_);
    if (from >= to) return out;
    out.reserve(to - from);
    // scan has no end of its own, so returning false at to is what stops it.
    scan(from, [&](std::size_t pos, const Elem& e) {
        if (pos >= to) return false;
        out.push_back(e);
        return true;
    });
    return out;
}

}  // namespace wordproc::detail
