// The chunked story against a plain vector: edits that split, empty and merge chunks.
#include <gtest/gtest.h>

#include <random>

#include "platform/wordproc/detail/story.h"

namespace wordproc::detail {
namespace {

std::vector<Elem> run(std::size_t n, char32_t base) {
    std::vector<Elem> v;
    for (std::size_t i = 0; i < n; ++i)
        v.push_back({i % 97 == 5   ? kSectionBreak
                     : i % 89 == 3 ? kCellEnd
                                   : base + static_cast<char32_t>(i % 26),
                     static_cast<std::uint32_t>(i), 0});
    return v;
}

void expectSame(const Story& s, const std::vector<Elem>& ref) {
    // ASSERT_EQ leaves this function on a size mismatch, so the lookups in ref below stay in
    // range.
    ASSERT_EQ(s.size(), ref.size());
    std::size_t sections = 0, markers = 0;
    for (const auto& e : ref) {
        sections += e.ch == kSectionBreak;
        markers += isTableMarker(e.ch);
    }
    EXPECT_EQ(s.sectionBreaks(), sections);
    EXPECT_EQ(s.tableMarkers(), markers);
    std::size_t i = 0;
    s.scan(0, [&](std::size_t pos, const Elem& e) {
        EXPECT_EQ(pos, i);
        EXPECT_EQ(e.ch, ref[i].ch);
        EXPECT_EQ(e.fmt, ref[i].fmt);
        ++i;
        return true;
    });
    EXPECT_EQ(i, ref.size());
    for (std::size_t p = 0; p < ref.size(); p += 37) EXPECT_EQ(s.at(p).fmt, ref[p].fmt);
    // scanBack starts at the last element, and size() - 1 would wrap around on an empty sequence.
    if (!ref.empty()) {
        std::size_t back = ref.size();
        s.scanBack(ref.size() - 1, [&](std::size_t pos, const Elem& e) {
            EXPECT_EQ(pos, back - 1);
            EXPECT_EQ(e.fmt, ref[pos].fmt);
            --back;
            return true;
        });
        EXPECT_EQ(back, 0u);
    }
}

TEST(Story, EditsMatchAPlainSequence) {
    // The fixed seed gives the same steps in every run, so a failing step can be reproduced.
    std::mt19937 rng(42);
    Story s;
    std::vector<Elem> ref;
    for (int step = 0; step < 400; ++step) {
        SCOPED_TRACE(step);
        // Normally 0 inserts thousands of elements, 1 to 5 insert up to 40, 6 to 8 erase up to 60
        // and 9 erases thousands. Below ten elements the step inserts whatever was drawn, which
        // also keeps rng() % ref.size() from dividing by zero.
        std::size_t op = rng() % 10;
        if (op < 6 || ref.size() < 10) {
            // Small and large inserts, at the ends and inside.
            std::size_t n = op == 0 ? 3000 + rng() % 3000 : 1 + rng() % 40;
            std::size_t pos = ref.empty() ? 0 : rng() % (ref.size() + 1);
            auto elems = run(n, U'a' + static_cast<char32_t>(step % 3));
            s.insert(pos, elems.data(), elems.size());
            ref.insert(ref.begin() + static_cast<std::ptrdiff_t>(pos), elems.begin(), elems.end());
        } else {
            std::size_t from = rng() % ref.size();
            std::size_t to = std::min(ref.size(), from + (op == 9 ? 2000 + rng() % 4000 : 1 + rng() % 60));
            s.erase(from, to);
            ref.erase(ref.begin() + static_cast<std::ptrdiff_t>(from), ref.begin() + static_cast<std::ptrdiff_t>(to));
        }
        if (step % 25 == 0) expectSame(s, ref);
    }
    expectSame(s, ref);
    auto middle = s.copy(100, 700);
    ASSERT_EQ(middle.size(), 600u);
    EXPECT_EQ(middle.front().fmt, ref[100].fmt);
    // An emptied story must accept inserts again.
    s.erase(0, s.size());
    EXPECT_EQ(s.size(), 0u);
    auto elems = run(5, U'x');
    s.insert(0, elems.data(), elems.size());
    EXPECT_EQ(s.at(4).ch, U'x' + 4);
}

}  // namespace
}  // namespace wordproc::detail
