#pragma once
// The story: a sequence of characters kept in chunks with a Fenwick tree over their sizes,
// so that finding a position is logarithmic and an edit copies one chunk, not the story.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace wordproc::detail {

// Characters of the story that are not plain Unicode characters.
inline constexpr char32_t kCellEnd = 0x110001;       // end of a table cell (reads CR BEL)
inline constexpr char32_t kRowEnd = 0x110002;        // end of a table row (reads CR BEL)
inline constexpr char32_t kSectionBreak = 0x110003;  // reads FF
inline constexpr char32_t kPicture = 0x110004;       // an inline picture (reads 1)

// A character with its character formatting and, for a paragraph end, its paragraph's
// properties (both indexes into the document's interned tables).
struct Elem {
    char32_t ch;
    std::uint32_t fmt;
    std::uint32_t para;
};

inline bool isParagraphEnd(char32_t c) { return c == U'\r' || c == kCellEnd || c == kRowEnd || c == kSectionBreak; }
inline bool isTableMarker(char32_t c) { return c == kCellEnd || c == kRowEnd; }

// What one chunk holds, for searches that skip the chunks that cannot match: the paragraph
// properties of its paragraph ends, its character formats, and a Bloom filter of the pairs of
// neighbouring characters (by bigramKey).
struct ChunkSummary {
    bool valid = false;                // marks and fmts are made
    bool bigramsValid = false;         // bigrams are made
    std::vector<std::uint32_t> marks;  // distinct paragraph properties of its paragraph ends
    bool hasMark = false;
    std::uint32_t firstMark = 0;      // those of its first paragraph end
    long lastMark = -1;               // the offset of its last paragraph end, -1 for none
    bool tableMarker = false;         // it holds the end of a table cell or row
    std::vector<std::uint32_t> fmts;  // distinct character formats
    std::array<std::uint64_t, 16> bigrams{};
};

// The key of a character in the bigram filter: ASCII without case, anything else one key.
inline std::uint32_t bigramKey(char32_t c) {
    if (c >= U'A' && c <= U'Z') return c + 32;
    return c < 0x80 ? static_cast<std::uint32_t>(c) : 0x80u;
}
inline std::uint32_t bigramHash(std::uint32_t a, std::uint32_t b) {
    return ((a * 0x9E3779B1u) ^ (b * 0x85EBCA77u)) >> 22;  // 10 bits
}

class Story {
public:
    Story();
    std::size_t size() const { return size_; }
    const Elem& at(std::size_t pos) const;
    Elem& mut(std::size_t pos);
    void insert(std::size_t pos, const Elem* elems, std::size_t n);
    void erase(std::size_t from, std::size_t to);
    void assign(std::vector<Elem> all);
    // Replaces the spans (sorted, disjoint, none empty) by the texts, in one pass that keeps
    // the chunks no span touches as they are, summaries and all.
    void replaceSpans(const std::vector<std::pair<std::size_t, std::size_t>>& spans,
                      const std::vector<std::vector<Elem>>& texts);
    // Takes chunks built elsewhere (each non-empty and at most the maximum chunk size).
    void assignChunks(std::vector<std::vector<Elem>> chunks);
    static constexpr std::size_t kChunkSize = 512;
    std::vector<Elem> copy(std::size_t from, std::size_t to) const;
    std::vector<Elem> all() const { return copy(0, size_); }
    std::size_t sectionBreaks() const { return sectionBreaks_; }

    // The chunks, for searches that skip whole chunks by their summary.
    std::size_t chunkCount() const { return chunks_.size(); }
    const std::vector<Elem>& chunk(std::size_t c) const { return chunks_[c]; }
    std::size_t chunkStart(std::size_t c) const;  // the position of its first character
    std::pair<std::size_t, std::size_t> chunkOf(std::size_t pos) const { return locate(pos); }
    const ChunkSummary& summary(std::size_t c) const;        // marks and formats
    const ChunkSummary& bigramSummary(std::size_t c) const;  // neighbouring pairs
    std::size_t tableMarkers() const { return tableMarkers_; }

    // Calls f(pos, elem) for pos = from, from+1, ... until f returns false or the story ends.
    template <class F>
    void scan(std::size_t from, F&& f) const {
        if (from >= size_) return;
        auto [c, off] = locate(from);
        std::size_t pos = from;
        for (; c < chunks_.size(); ++c, off = 0) {
            const auto& chunk = chunks_[c];
            for (; off < chunk.size(); ++off, ++pos)
                if (!f(pos, chunk[off])) return;
        }
    }
    // Calls f(pos, elem) for pos = from, from-1, ... 0 until f returns false.
    template <class F>
    void scanBack(std::size_t from, F&& f) const {
        if (size_ == 0) return;
        if (from >= size_) from = size_ - 1;
        auto [c, off] = locate(from);
        std::size_t pos = from;
        while (true) {
            const auto& chunk = chunks_[c];
            for (std::size_t i = off + 1; i-- > 0; --pos)
                if (!f(pos, chunk[i])) return;
            if (c == 0) return;
            --c;
            off = chunks_[c].size() - 1;
        }
    }
    // Calls f(elem&) for every character of [from, to), which it may change (not its ch).
    template <class F>
    void modify(std::size_t from, std::size_t to, F&& f) {
        if (from >= to) return;
        auto [c, off] = locate(from);
        std::size_t pos = from;
        for (; c < chunks_.size() && pos < to; ++c, off = 0) {
            auto& chunk = chunks_[c];
            invalidate(c);
            for (; off < chunk.size() && pos < to; ++off, ++pos) f(chunk[off]);
        }
    }

private:
    std::pair<std::size_t, std::size_t> locate(std::size_t pos) const;  // chunk, offset
    void rebuildIndex();
    void addSize(std::size_t chunk, long long delta);
    void count(const Elem* e, std::size_t n, int sign);

    void resetSummaries() { summaries_.assign(chunks_.size(), ChunkSummary{}); }
    void invalidate(std::size_t c) { summaries_[c].valid = summaries_[c].bigramsValid = false; }

    std::vector<std::vector<Elem>> chunks_;
    mutable std::vector<ChunkSummary> summaries_;  // beside chunks_, computed when asked for
    std::vector<long long> tree_;                  // Fenwick tree of chunk sizes, 1-based
    std::size_t size_ = 0;
    std::size_t sectionBreaks_ = 0;
    std::size_t tableMarkers_ = 0;
};

}  // namespace wordproc::detail
