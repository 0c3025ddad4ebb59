#include "platform/wordproc/builder.h"

#include <map>

#include "platform/wordproc/detail/data.h"
#include "platform/wordproc/detail/properties.h"

namespace wordproc {

using namespace detail;

namespace detail {
struct BuildState {
    std::shared_ptr<DocData> doc = std::make_shared<DocData>();
    std::vector<Elem> elems;
    std::vector<std::pair<int, std::string>> basedOn;  // resolved at build time
    bool open = false;                                 // a paragraph is being built
    int style = 0;                                     // its style
    ParaProps props;                                   // its properties
    std::uint32_t markFmt = 0;
    enum class Table { None, Table, Row, Cell } table = Table::None;
    ParaProps cellProps;
    int cellStyle = 0;
    bool cellHasParagraph = false;
    std::map<std::string, long> starts;
    std::vector<std::string> notes, links, boxes;  // hidden bookmarks of open notes, hyperlinks, text boxes
    long anchorCount = 0;
    long endedMark = -1;  // index of the mark endParagraph pushed, while nothing followed it
    std::map<std::pair<std::string, std::string>, std::size_t> findingIndex;  // into doc->findings

    BuildState() { doc->builtin = builtinProperties(); }

    int styleId(std::string_view name) {
        int id = doc->findStyle(name);
        if (id < 0) raise(kErrNoSuchMember, "The document builder has no style \"" + std::string(name) + "\"");
        return id;
    }

    std::uint32_t format(const CharSpec& wanted) {
        CharFormat f;
        if (wanted.bold) f.bold = *wanted.bold ? 1 : 0;
        if (wanted.italic) f.italic = *wanted.italic ? 1 : 0;
        if (wanted.underline)
            f.underline = static_cast<std::int16_t>(*wanted.underline == wdTrue ? 1 : *wanted.underline);
        if (!wanted.style.empty()) {
            int id = styleId(wanted.style);
            f.charStyle = id == doc->dpfStyle ? -1 : id;
        }
        return doc->intern(f);
    }

    static BorderProps border(const std::optional<BorderSpec>& b) {
        BorderProps p;
        if (!b) return p;
        p.set = true;
        p.lineStyle = b->lineStyle;
        p.lineWidth = b->lineWidth;
        p.color = b->color;
        p.distance = b->distance;
        p.shadow = b->shadow;
        return p;
    }

    bool inCell() const { return table == Table::Cell; }

    // Adds nothing to elems: the values wait here until end pushes the mark, so an open paragraph
    // without text has no element yet.
    void start(int styleIndex, const ParaProps& p, std::uint32_t mark) {
        open = true;
        style = styleIndex;
        props = p;
        props.style = styleIndex;
        props.inTable = inCell();
        markFmt = mark;
        if (inCell()) cellHasParagraph = true;
    }

    // Text without a paragraph call lands in the cell's style inside a cell and in the normal
    // style elsewhere. Between cells there is no paragraph to put it in, hence the error.
    void ensureOpen() {
        if (open) return;
        if (table == Table::Table || table == Table::Row)
            raise(kErrCommandFailed, "The document builder has text in a table outside any cell");
        start(inCell() ? cellStyle : doc->normalStyle, ParaProps{}, 0);
    }

    void end(char32_t mark, const ParaProps& extra) {
        ParaProps p = props;
        if (mark == kCellEnd) {
            p.gridSpan = extra.gridSpan;
            p.vMergeContinue = extra.vMergeContinue;
            p.background = extra.background;
            p.foreground = extra.foreground;
            p.inTable = true;
        }
        elems.push_back({mark, markFmt, doc->intern(p)});
        open = false;
    }
    void end(char32_t mark = U'\r') { end(mark, ParaProps{}); }

    void push(char32_t c, std::uint32_t fmt) {
        ensureOpen();
        // Paragraph properties sit on the closing mark, so other characters get 0 here.
        elems.push_back({c, fmt, 0});
    }
    // After "ab" and endParagraph the list has three elements and endedMark is 2, which matches 3
    // - 1. One more element makes it 4 - 1, and the mark counts as followed.
    bool justEnded() const { return !open && endedMark >= 0 && endedMark == static_cast<long>(elems.size()) - 1; }
};
}  // namespace detail

DocumentBuilder::DocumentBuilder() : s_(std::make_unique<BuildState>()) {}
DocumentBuilder::~DocumentBuilder() = default;
DocumentBuilder::DocumentBuilder(DocumentBuilder&&) noexcept = default;
DocumentBuilder& DocumentBuilder::operator=(DocumentBuilder&&) noexcept = default;

DocumentBuilder& DocumentBuilder::defineStyle(const StyleSpec& wanted) {
    if (wanted.name.empty()) raise(kErrBadParameter, "The document builder needs a style name");
    DocData& d = *s_->doc;
    int id = d.findStyle(wanted.name);
    StyleData sd;
    if (id >= 0 && d.styles[static_cast<std::size_t>(id)].name == wanted.name)
        sd = d.styles[static_cast<std::size_t>(id)];
    else id = -1;
    sd.name = wanted.name;
    sd.aliases = wanted.aliases;
    sd.type = wanted.type;
    sd.bold = wanted.bold ? (*wanted.bold ? 1 : 0) : -1;
    sd.italic = wanted.italic ? (*wanted.italic ? 1 : 0) : -1;
    sd.underline = wanted.underline ? static_cast<std::int16_t>(*wanted.underline == wdTrue ? 1 : *wanted.underline)
                                    : -1;
    sd.latent = wanted.latent;
    if (id >= 0) {
        d.styles[static_cast<std::size_t>(id)] = sd;
        d.effective.clear();
        if (d.styleNamesFor > static_cast<std::size_t>(id)) d.indexStyleNames(id);  // its aliases may be new
    } else {
        id = d.addStyle(sd);
    }
    if (!wanted.basedOn.empty()) s_->basedOn.emplace_back(id, wanted.basedOn);
    return *this;
}

DocumentBuilder& DocumentBuilder::defaults(const CharSpec& wanted) {
    DocData& d = *s_->doc;
    d.defaults.bold = wanted.bold ? (*wanted.bold ? 1 : 0) : -1;
    d.defaults.italic = wanted.italic ? (*wanted.italic ? 1 : 0) : -1;
    d.defaults.underline = wanted.underline ? static_cast<std::int16_t>(*wanted.underline) : -1;
    d.effective.clear();
    return *this;
}

DocumentBuilder& DocumentBuilder::paragraph(std::string_view style, const ParaSpec& props) {
    auto& s = *s_;
    if (s.table == BuildState::Table::Table || s.table == BuildState::Table::Row)
        raise(kErrCommandFailed, "The document builder starts a paragraph in a table outside any cell");
    if (s.open) s.end();
    ParaProps p;
    p.borders = {BuildState::border(props.top), BuildState::border(props.left), BuildState::border(props.bottom),
                 BuildState::border(props.right), BuildState::border(props.between)};
    s.start(s.styleId(style), p, s.format(props.mark));
    return *this;
}

// Remembers where the mark went, so that a section break or the end of a cell coming straight
// after can take it over instead of adding an empty paragraph. A second call finds nothing open
// and adds nothing.
DocumentBuilder& DocumentBuilder::endParagraph() {
    auto& s = *s_;
    if (!s.open) return *this;
    s.end();
    s.endedMark = static_cast<long>(s.elems.size()) - 1;
    return *this;
}

DocumentBuilder& DocumentBuilder::text(std::string_view utf8, const CharSpec& format) {
    auto& s = *s_;
    std::uint32_t fmt = s.format(format);
    for (char32_t c : decodeUtf8(utf8)) {
        // The next paragraph is opened at once, even when no text follows: "a\r" leaves an empty
        // one open, which gets its own mark later. With nothing open, a leading "\r" first opens a
        // paragraph and so ends an empty one.
        if (c == U'\r') {
            s.ensureOpen();
            ParaProps p = s.props;
            int style = s.style;
            std::uint32_t mark = s.markFmt;
            s.end();
            s.start(style, p, mark);
        } else {
            s.push(c, fmt);
        }
    }
    return *this;
}

DocumentBuilder& DocumentBuilder::picture(const CharSpec& format) {
    s_->push(kPicture, s_->format(format));
    return *this;
}

DocumentBuilder& DocumentBuilder::pageBreak(const CharSpec& format) {
    s_->push(U'\f', s_->format(format));
    return *this;
}

DocumentBuilder& DocumentBuilder::sectionBreak() {
    auto& s = *s_;
    if (s.table != BuildState::Table::None)
        raise(kErrCommandFailed, "The document builder has a section break in a table");
    if (s.justEnded()) {
        // The paragraph was ended already: the break takes the place of its mark.
        s.elems.back().ch = kSectionBreak;
        return *this;
    }
    s.ensureOpen();
    s.end(kSectionBreak);
    return *this;
}

DocumentBuilder& DocumentBuilder::bookmarkStart(std::string_view name) {
    s_->starts[std::string(name)] = position();
    return *this;
}

DocumentBuilder& DocumentBuilder::bookmarkEnd(std::string_view name) {
    auto& s = *s_;
    auto it = s.starts.find(std::string(name));
    if (it == s.starts.end()) return *this;  // an end without a start marks nothing
    s.doc->addBookmark({std::string(name), it->second, position()});
    s.starts.erase(it);
    return *this;
}

DocumentBuilder& DocumentBuilder::beginNote(bool endnote) {
    auto& s = *s_;
    // One counter serves notes and hyperlinks, so a first footnote followed by a link gives
    // _DocFootnote1 and _DocLink2. The anchor and its bookmark share the name, which ties the text
    // range to the anchor.
    std::string name = (endnote ? "_DocEndnote" : "_DocFootnote") + std::to_string(++s.anchorCount);
    s.doc->anchors.push_back({endnote ? kAnchorEndnote : kAnchorFootnote, name, {}});
    s.notes.push_back(name);
    return bookmarkStart(name);
}

DocumentBuilder& DocumentBuilder::endNote() {
    auto& s = *s_;
    if (s.notes.empty()) return *this;
    std::string name = std::move(s.notes.back());
    s.notes.pop_back();
    return bookmarkEnd(name);
}

DocumentBuilder& DocumentBuilder::finding(std::string_view kind, std::string_view detail, long at) {
    auto& s = *s_;
    auto [it, fresh] = s.findingIndex.emplace(std::make_pair(std::string(kind), std::string(detail)),
                                              s.doc->findings.size());
    if (fresh) s.doc->findings.push_back({std::string(kind), std::string(detail), 0, at >= 0 ? at : position()});
    ++s.doc->findings[it->second].count;
    return *this;
}

DocumentBuilder& DocumentBuilder::beginTextBox() {
    auto& s = *s_;
    std::string name = "_DocTextBox" + std::to_string(++s.anchorCount);
    s.doc->anchors.push_back({kAnchorTextBox, name, {}});
    s.boxes.push_back(name);
    return bookmarkStart(name);
}

DocumentBuilder& DocumentBuilder::endTextBox() {
    auto& s = *s_;
    if (s.boxes.empty()) return *this;
    std::string name = std::move(s.boxes.back());
    s.boxes.pop_back();
    return bookmarkEnd(name);
}

DocumentBuilder& DocumentBuilder::beginHyperlink(std::string_view address) {
    auto& s = *s_;
    std::string name = "_DocLink" + std::to_string(++s.anchorCount);
    s.doc->anchors.push_back({kAnchorHyperlink, name, std::string(address)});
    s.links.push_back(name);
    return bookmarkStart(name);
}

DocumentBuilder& DocumentBuilder::endHyperlink() {
    auto& s = *s_;
    if (s.links.empty()) return *this;
    std::string name = std::move(s.links.back());
    s.links.pop_back();
    return bookmarkEnd(name);
}

DocumentBuilder& DocumentBuilder::beginTable() {
    auto& s = *s_;
    if (s.table != BuildState::Table::None) raise(kErrCommandFailed, "The document builder has a table in a table");
    if (s.open) s.end();
    s.table = BuildState::Table::Table;
    return *this;
}

DocumentBuilder& DocumentBuilder::beginRow() {
    auto& s = *s_;
    if (s.table != BuildState::Table::Table)
        raise(kErrCommandFailed, "The document builder begins a row outside a table");
    s.table = BuildState::Table::Row;
    return *this;
}

DocumentBuilder& DocumentBuilder::beginCell(const CellSpec& wanted, std::string_view style) {
    auto& s = *s_;
    if (s.table != BuildState::Table::Row) raise(kErrCommandFailed, "The document builder begins a cell outside a row");
    s.table = BuildState::Table::Cell;
    s.cellStyle = s.styleId(style);
    s.cellProps = ParaProps{};
    s.cellProps.background = static_cast<std::int16_t>(wanted.background);
    s.cellProps.foreground = static_cast<std::int16_t>(wanted.foreground);
    // Held between 1 and 63: 0 becomes 1 and 100 becomes 63.
    s.cellProps.gridSpan = static_cast<std::int16_t>(std::max<long>(1, std::min<long>(wanted.gridSpan, 63)));
    s.cellProps.vMergeContinue = wanted.vMergeContinue;
    s.cellHasParagraph = false;
    return *this;
}

DocumentBuilder& DocumentBuilder::endCell() {
    auto& s = *s_;
    if (s.table != BuildState::Table::Cell)
        raise(kErrCommandFailed, "The document builder ends a cell it did not begin");
    if (s.justEnded() && s.cellHasParagraph) {
        // The cell's last paragraph was ended already: its mark becomes the end of the cell.
        Elem mark = s.elems.back();
        s.elems.pop_back();
        ParaProps p = s.doc->paras[mark.para];
        s.props = p;
        s.markFmt = mark.fmt;
        s.open = true;
    }
    s.ensureOpen();
    s.end(kCellEnd, s.cellProps);
    s.table = BuildState::Table::Row;
    return *this;
}

DocumentBuilder& DocumentBuilder::cell(std::string_view text, const CellSpec& wanted) {
    beginCell(wanted);
    this->text(text);
    return endCell();
}

DocumentBuilder& DocumentBuilder::endRow() {
    auto& s = *s_;
    if (s.table != BuildState::Table::Row) raise(kErrCommandFailed, "The document builder ends a row it did not begin");
    ParaProps p;
    p.inTable = true;
    s.elems.push_back({kRowEnd, 0, s.doc->intern(p)});
    s.table = BuildState::Table::Table;
    return *this;
}

DocumentBuilder& DocumentBuilder::endTable() {
    auto& s = *s_;
    if (s.table != BuildState::Table::Table)
        raise(kErrCommandFailed, "The document builder ends a table it did not begin");
    s.table = BuildState::Table::None;
    return *this;
}

DocumentBuilder& DocumentBuilder::builtinProperty(std::string_view name, PropertyValue value) {
    for (auto& p : s_->doc->builtin)
        if (p.name == name) {
            p.value = std::move(value);
            p.unreadable = false;
            return *this;
        }
    raise(kErrNoSuchMember, "There is no built-in document property \"" + std::string(name) + "\"");
}

DocumentBuilder& DocumentBuilder::customProperty(std::string_view name, PropertyValue value) {
    auto& list = s_->doc->custom;
    for (auto& p : list)
        if (p.name == name) {
            p.value = std::move(value);
            p.unreadable = false;
            return *this;
        }
    list.push_back({std::string(name), std::move(value), false});
    return *this;
}

DocumentBuilder& DocumentBuilder::unreadableProperty(std::string_view name, bool custom) {
    auto& list = custom ? s_->doc->custom : s_->doc->builtin;
    for (auto& p : list)
        if (p.name == name) {
            p.unreadable = true;
            return *this;
        }
    // The built-in list is fixed when the state is made, so an unknown name there is an error,
    // while a custom one is added without a value.
    if (!custom) raise(kErrNoSuchMember, "There is no built-in document property \"" + std::string(name) + "\"");
    list.push_back({std::string(name), {}, true});
    return *this;
}

long DocumentBuilder::position() const { return static_cast<long>(s_->elems.size()); }

Document DocumentBuilder::build(const Application& app, std::string_view name, std::string_view fullName) {
    auto& s = *s_;
    auto a = Access::app(app);
    if (!a) raiseNull();
    if (s.table != BuildState::Table::None) raise(kErrCommandFailed, "The document builder has an unfinished table");
    if (s.open) s.end();
    if (s.elems.empty() || s.elems.back().ch != U'\r') {
        s.start(s.doc->normalStyle, ParaProps{}, 0);
        s.end();
    }
    DocData& d = *s.doc;
    for (auto& [id, base] : s.basedOn) {
        int b = d.findStyle(base);
        // A base that is missing, or that would close a loop, is left out.
        for (int k = b, depth = 0; k >= 0 && depth < 64; k = d.styles[static_cast<std::size_t>(k)].basedOn, ++depth)
            if (k == id) b = -1;
        d.styles[static_cast<std::size_t>(id)].basedOn = b;
    }
    d.bookmarksToFields();
    // Bookmarks still open end where the story ends.
    for (auto& [bname, start] : s.starts) d.bookmarks.push_back({bname, start, static_cast<long>(s.elems.size()) - 1});
    ++d.bookmarkSet;
    for (auto& b : d.bookmarks) {
        b.start = std::min(b.start, static_cast<long>(s.elems.size()) - 1);
        b.end = std::max(b.start, std::min(b.end, static_cast<long>(s.elems.size())));
    }
    d.effective.clear();
    d.story.assign(std::move(s.elems));
    d.name = std::string(name);
    d.fullName = fullName.empty() ? d.name : std::string(fullName);
    d.touched();
    auto doc = s.doc;
    a->openDocument(doc);
    s_ = std::make_unique<BuildState>();
    return Access::make<Document>(doc);
}

}  // namespace wordproc
