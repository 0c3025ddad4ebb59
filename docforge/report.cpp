#include "docforge/report.h"

#include <algorithm>
#include <exception>

#include "docforge/markup.h"

namespace docforge {

namespace {

constexpr std::size_t kFirstWords = 6;

// The paragraphs of the story: where each starts, by story position (a cell's end, which
// reads as two characters, is one).
class Paragraphs {
public:
    explicit Paragraphs(const std::string& text) : text_(text) {
        starts_.push_back({0, 0});
        long pos = 0;
        for (std::size_t i = 0; i < text.size();) {
            const auto c = static_cast<unsigned char>(text[i]);
            const std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
            if (c == '\r') {
                i += i + 1 < text.size() && text[i + 1] == '\a' ? 2 : 1;
                ++pos;
                starts_.push_back({pos, i});
                continue;
            }
            i += len;
            ++pos;
        }
    }

    // "paragraph N (first words…)" for the paragraph that holds the story position.
    std::string where(long position) const {
        auto it = std::upper_bound(starts_.begin(), starts_.end(), position,
                                   [](long p, const Start& s) { return p < s.position; });
        const std::size_t index = static_cast<std::size_t>(it - starts_.begin()) - 1;
        const std::size_t from = starts_[index].offset;
        const std::size_t to = index + 1 < starts_.size() ? starts_[index + 1].offset : text_.size();
        return "paragraph " + std::to_string(index + 1) + " (" + firstWords(text_.substr(from, to - from)) + ")";
    }

private:
    // Its first words, with "…" when more follow; control characters and markup as spaces.
    static std::string firstWords(const std::string& paragraph) {
        std::string clean;
        for (char c : paragraph) clean += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
        std::string out;
        std::size_t words = 0, i = 0;
        while (i < clean.size()) {
            while (i < clean.size() && clean[i] == ' ') ++i;
            if (i >= clean.size()) break;
            std::size_t end = clean.find(' ', i);
            if (end == std::string::npos) end = clean.size();
            if (words == kFirstWords) return out + "…";
            if (words) out += ' ';
            out += clean.substr(i, end - i);
            ++words;
            i = end;
        }
        return out;
    }

    struct Start {
        long position;
        std::size_t offset;  // in text_
    };
    const std::string& text_;
    std::vector<Start> starts_;
};

// The report's name of a kind of finding of the reading.
const char* kindName(const std::string& kind) {
    if (kind == "pictures") return "picture-as-GRAFIX";
    if (kind == "fields") return "field-result-without-code";
    return nullptr;
}

}  // namespace

LossReport::LossReport(const wordproc::Document& doc) {
    const std::string text = doc.Content().Text();
    const Paragraphs paragraphs(text);
    for (const wordproc::ReadFinding& f : doc.ReadFindings()) {
        const std::string where = " where: " + paragraphs.where(f.position);
        if (f.kind == "style") {
            // A style that becomes an element under another name: old → new.
            if (isExcludedStyle(f.detail)) continue;
            std::string name = f.detail;
            try {
                name = doc.Styles().Item(f.detail).NameLocal();
            } catch (const std::exception&) {
            }
            const std::string element = elementName(name);
            if (element != name)
                lines_.push_back("style-renamed " + std::to_string(f.count) + where + ": " + name + " → " + element);
            continue;
        }
        const char* named = kindName(f.kind);
        std::string line = (named ? named : f.kind) + " " + std::to_string(f.count) + where;
        if (!f.detail.empty()) line += ": " + f.detail;
        lines_.push_back(std::move(line));
    }
    wordproc::Tables tables = doc.Tables();
    for (long i = 1, n = tables.Count(); i <= n; ++i) {
        Table t;
        try {
            wordproc::Table table = tables.Item(i);
            t.where = paragraphs.where(table.Range().Start());
            t.rows = table.Rows().Count();
        } catch (const std::exception&) {
        }
        tables_.push_back(std::move(t));
    }
}

void LossReport::converted(const wordproc::Document& doc) {
    // The tables still in the document are those the conversion could not convert; they kept
    // their order, so each is the next one before the conversion with as many rows.
    wordproc::Tables tables = doc.Tables();
    std::size_t next = 0;
    for (long i = 1, n = tables.Count(); i <= n; ++i) {
        long rows = 0;
        try {
            rows = tables.Item(i).Rows().Count();
        } catch (const std::exception&) {
        }
        std::size_t k = next;
        while (k < tables_.size() && tables_[k].rows != rows) ++k;
        const std::string where = k < tables_.size() ? tables_[k].where : std::string("the end of the document");
        if (k < tables_.size()) next = k + 1;
        lines_.push_back("table-not-converted 1 where: " + where + ": " + std::to_string(rows) + " rows, left as text");
    }
}

std::string LossReport::text() const {
    std::string out;
    for (const std::string& line : lines_) out += line + "\n";
    return out;
}

}  // namespace docforge
