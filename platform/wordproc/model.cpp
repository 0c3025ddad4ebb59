// The handles of the model: each member finds its state and delegates to it.
#include "platform/wordproc/model.h"

#include <algorithm>
#include <cstdlib>
#include <charconv>
#include <cstdio>
#include <filesystem>

#include "platform/wordproc/builder.h"
#include "platform/wordproc/detail/data.h"
#include "platform/wordproc/detail/docx_reader.h"

namespace wordproc {

using namespace detail;

namespace {

// Every handle reaches its state through D, W or A, so a handle made without an object raises the
// null error here instead of crashing. Code that goes on to write d_-> directly relies on one of
// these having run earlier in the same method.
DocData& D(const std::shared_ptr<DocData>& d) {
    if (!d) raiseNull();
    return *d;
}
// Checks the window's document as well as the window, so a caller may use w.doc without a test of
// its own.
WindowData& W(const std::shared_ptr<WindowData>& w) {
    if (!w || !w->doc) raiseNull();
    return *w;
}
AppData& A(const std::shared_ptr<AppData>& a) {
    if (!a) raiseNull();
    return *a;
}

// Brings a stored span into the present story. The start is clamped first and then serves as the
// lower bound for the end, so the result is never reversed: with length 10, (-3, 4) gives (0, 4)
// and (12, 5) gives the empty span (10, 10).
std::pair<long, long> clampSpan(const DocData& d, long from, long to) {
    long n = d.length();
    from = std::clamp(from, 0L, n);
    to = std::clamp(to, from, n);
    return {from, to};
}

// The paragraph end characters of the paragraphs holding a character of [from, to), or
// the paragraph holding from when the span is empty.
std::vector<long> paragraphMarks(const DocData& d, long from, long to) {
    std::vector<long> marks;
    long p = from;
    // The body runs before the test so that an empty span still yields one mark. With paragraphs
    // ending at 4 and 9, the span 2 to 7 finds 4, steps to 5 and finds 9; the span 2 to 5 stops
    // after 4, because 5 is already outside it.
    do {
        long e = d.paragraphEnd(p);
        marks.push_back(e);
        p = e + 1;
    } while (p < to && p < d.length());
    return marks;
}

// Style ids are indexes into one document's style list and mean nothing in another. A style of
// this document gives its id directly; a style of another one is looked up here by its name, and
// raises if this document has no style of that name.
int styleIdFor(DocData& d, const Style& s) {
    const auto& sd = Access::doc(s);
    if (!sd) raiseNull();
    if (sd.get() == &d) return Access::id(s);
    int id = d.findStyle(sd->styles.at(static_cast<std::size_t>(Access::id(s))).name);
    if (id < 0) raise(kErrNoSuchMember, "The style \"" + s.NameLocal() + "\" does not exist in this document");
    return id;
}

int styleIdFor(DocData& d, std::string_view name) {
    int id = d.findStyle(name);
    if (id < 0)
        raise(kErrNoSuchMember,
              "The requested member of the collection does not exist: style \"" + std::string(name) + "\"");
    return id;
}

// The document refers to its window weakly, and Document::Close clears that reference, so the
// operations that need a window to select in fail here once the document is closed.
std::shared_ptr<WindowData> windowOf(DocData& d) {
    auto w = d.window.lock();
    if (!w) raise(kErrCommandFailed, "The document \"" + d.name + "\" has no window");
    return w;
}

// Font targets: a span of the story, the current selection, or a search's criteria.
}  // namespace

namespace detail {
// What a Font handle works on. The attribute numbers are set by the calls in Font: 0 is bold, 1 is
// italic and 2 is underline. app serves the fault check that Font makes before each set.
struct FontTarget {
    virtual ~FontTarget() = default;
    virtual long get(int attr) const = 0;
    virtual void set(int attr, long value) = 0;
    virtual std::weak_ptr<AppData> app() const = 0;
};
}  // namespace detail

namespace {

// Keeps the span as it was when the Font handle was made and clamps it again on each access,
// because the story may have become shorter since. The shared pointer keeps the document's data
// alive as long as the handle.
struct SpanFont : FontTarget {
    std::shared_ptr<DocData> d;
    long from, to;
    SpanFont(std::shared_ptr<DocData> d, long f, long t) : d(std::move(d)), from(f), to(t) {}
    long get(int attr) const override {
        auto [f, t] = clampSpan(*d, from, to);
        return d->getFont(f, t, attr);
    }
    void set(int attr, long value) override {
        auto [f, t] = clampSpan(*d, from, to);
        d->setFont(f, t, attr, value);
    }
    std::weak_ptr<AppData> app() const override { return d->app; }
};

// Stores no positions: start and end are read from the window at each access, so one Font handle
// follows the selection as it moves.
struct SelectionFont : FontTarget {
    std::shared_ptr<WindowData> w;
    explicit SelectionFont(std::shared_ptr<WindowData> w) : w(std::move(w)) {}
    long get(int attr) const override { return w->doc->getFont(w->start(), w->end(), attr); }
    void set(int attr, long value) override { w->doc->setFont(w->start(), w->end(), attr, value); }
    std::weak_ptr<AppData> app() const override { return w->app; }
};

struct FindFont : FontTarget {
    std::shared_ptr<WindowData> w;
    explicit FindFont(std::shared_ptr<WindowData> w) : w(std::move(w)) {}
    // Can be const and still return a slot that may be written, since the slot lives in the
    // window's find state and not in this object. Anything other than 0 and 1 selects underline.
    std::optional<long>& slot(int attr) const {
        return attr == 0 ? w->find.bold : attr == 1 ? w->find.italic : w->find.underline;
    }
    std::weak_ptr<AppData> app() const override { return w->app; }
    long get(int attr) const override {
        const auto& s = slot(attr);
        // An empty slot means that the search does not ask for this attribute, and is reported as
        // wdUndefined. Setting wdUndefined empties the slot again, so a value that was read can be
        // written back unchanged.
        return s ? *s : wdUndefined;
    }
    void set(int attr, long value) override {
        auto& s = slot(attr);
        if (value == wdUndefined) {
            s.reset();
        } else if (value == wdToggle) {
            // Toggling underline turns an existing underline off and otherwise sets wdTrue. Bold
            // and italic swap between wdTrue and wdFalse, with an empty slot becoming wdTrue.
            if (attr == 2) s = (s && *s != wdUnderlineNone) ? wdUnderlineNone : wdTrue;
            else s = (s && *s == wdTrue) ? wdFalse : wdTrue;
        } else if (attr < 2) {
            // Plain 1 is accepted next to wdTrue, but the line below stores it as wdTrue, so a
            // filled bold or italic slot holds just one of two values and the toggle can compare
            // with wdTrue.
            if (value != wdTrue && value != wdFalse && value != 1)
                raise(kErrBadParameter, "Bad parameter: a font attribute takes True, False or wdToggle");
            s = value != wdFalse ? wdTrue : wdFalse;
        } else {
            // Underline has many styles, so its value is stored as given, without the true or
            // false check that bold and italic get.
            s = value;
        }
    }
};

}  // namespace

// ---- values ----

std::string toText(const PropertyValue& value) {
    struct Visitor {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(long long v) const { return std::to_string(v); }
        std::string operator()(double v) const {
            char buf[64];
            // to_chars writes the shortest text that reads back as the same number, such as 0.1,
            // and ignores the locale. It adds no terminating zero, so the string has to be cut at
            // r.ptr.
            auto r = std::to_chars(buf, buf + sizeof buf, v);
            return std::string(buf, r.ptr);
        }
        std::string operator()(bool b) const { return b ? "True" : "False"; }
        std::string operator()(const Date& d) const {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", d.year, d.month, d.day, d.hour, d.minute,
                          d.second);
            return buf;
        }
    };
    return std::visit(Visitor{}, value);
}

// ---- Style, Styles ----

std::string Style::NameLocal() const { return D(d_).styles.at(static_cast<std::size_t>(id_)).nameLocal(); }
long Style::Type() const { return D(d_).styles.at(static_cast<std::size_t>(id_)).type; }
bool Style::InUse() const {
    const auto& s = D(d_).styles.at(static_cast<std::size_t>(id_));
    // A latent style counts as in use only once something in the document has it applied; a style
    // that is not latent counts at once.
    return !s.latent || d_->styleApplied(id_);
}
bool Style::BuiltIn() const { return D(d_).styles.at(static_cast<std::size_t>(id_)).builtIn; }
std::string Style::BaseStyle() const {
    const auto& s = D(d_).styles.at(static_cast<std::size_t>(id_));
    return s.basedOn >= 0 ? d_->styles.at(static_cast<std::size_t>(s.basedOn)).nameLocal() : std::string();
}

long Styles::Count() const { return static_cast<long>(D(d_).styles.size()); }

Style Styles::Item(long index) const {
    DocData& d = D(d_);
    // The two built-in constants are tested before the index check, because they are not positions
    // in the list. All other indexes count from 1, and the stored id is one less.
    if (index == wdStyleNormal) return Access::make<Style>(d_, d.normalStyle);
    if (index == wdStyleDefaultParagraphFont) return Access::make<Style>(d_, d.dpfStyle);
    long i = component::toInt16(index, kErrorSource);
    requireIndex(i, Count(), "style");
    return Access::make<Style>(d_, static_cast<int>(i - 1));
}

Style Styles::Item(std::string_view name) const { return Access::make<Style>(d_, styleIdFor(D(d_), name)); }

Style Styles::Add(std::string_view name, long type) {
    checkFault(D(d_).app, "Styles.Add");
    DocData& d = D(d_);
    if (name.empty()) raise(kErrBadParameter, "Bad parameter: a style needs a name");
    if (d.findStyle(name) >= 0)
        raise(kErrStyleExists,
              "This style name already exists or is reserved for a built-in style: \"" + std::string(name) + "\"");
    if (type < wdStyleTypeParagraph || type > wdStyleTypeList) raise(kErrBadParameter, "Bad parameter: style type");
    StyleData s;
    s.name = std::string(name);
    s.type = type;
    s.basedOn = type == wdStyleTypeParagraph ? d.normalStyle : -1;
    return Access::make<Style>(d_, d.addStyle(std::move(s)));
}

// ---- Bookmark, Bookmarks ----

namespace {
int bookmarkNamed(const DocData& d, const std::string& name) {
    int i = d.findBookmark(name);
    if (i < 0) raise(kErrNoSuchBookmark, "This bookmark does not exist: \"" + name + "\"");
    return i;
}
std::pair<long, long> bookmarkSpanNamed(const DocData& d, const std::string& name) {
    return d.bookmarkSpan(bookmarkNamed(d, name));
}

// Accepts 1 to 40 bytes of letters, digits and underscores that do not begin with a digit: _x1
// passes, while 2nd and "a b" do not. Bytes from 0x80 up pass, which lets UTF-8 letters through,
// and each of their bytes counts towards the 40. The casts matter because isalnum and isdigit are
// undefined for negative char values.
void checkBookmarkName(std::string_view name) {
    bool ok = !name.empty() && name.size() <= 40;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 0x80))
            ok = false;
    // Testing ok first keeps name[0] from being read when the name is empty.
    if (ok && std::isdigit(static_cast<unsigned char>(name[0]))) ok = false;
    if (!ok) raise(kErrBadParameter, "Bad bookmark name: \"" + std::string(name) + "\"");
}
}  // namespace

std::string Bookmark::Name() const {
    const DocData& d = D(d_);
    return d.bookmarks[static_cast<std::size_t>(bookmarkNamed(d, name_))].name;
}
long Bookmark::Start() const { return bookmarkSpanNamed(D(d_), name_).first; }
long Bookmark::End() const { return bookmarkSpanNamed(D(d_), name_).second; }
Range Bookmark::Range() const {
    const auto [start, end] = bookmarkSpanNamed(D(d_), name_);
    return Access::make<wordproc::Range>(d_, start, end);
}
void Bookmark::Select() {
    const auto [start, end] = bookmarkSpanNamed(D(d_), name_);
    windowOf(*d_)->select(start, end);
}
void Bookmark::Delete() {
    DocData& d = D(d_);
    bookmarkNamed(d, name_);
    d.removeBookmark(d.findBookmark(name_));
}

std::vector<std::string> Bookmarks::names() const {
    DocData& d = D(d_);
    std::vector<std::string> out;
    for (int i : d.bookmarkOrder(within_)) out.push_back(d.bookmarks[static_cast<std::size_t>(i)].name);
    return out;
}
long Bookmarks::Count() const { return static_cast<long>(D(d_).bookmarkOrder(within_).size()); }
Bookmark Bookmarks::Item(long index) const {
    DocData& d = D(d_);
    const std::vector<int>& order = d.bookmarkOrder(within_);
    long i = component::toInt16(index, kErrorSource);
    requireIndex(i, static_cast<long>(order.size()), "bookmark");
    return Access::make<Bookmark>(d_,
                                  d.bookmarks[static_cast<std::size_t>(order[static_cast<std::size_t>(i - 1)])].name);
}
Bookmark Bookmarks::Item(std::string_view name) const {
    DocData& d = D(d_);
    int i = d.findBookmark(name);
    if (i < 0)
        raise(kErrNoSuchMember,
              "The requested member of the collection does not exist: bookmark \"" + std::string(name) + "\"");
    return Access::make<Bookmark>(d_, d.bookmarks[static_cast<std::size_t>(i)].name);
}
bool Bookmarks::Exists(std::string_view name) const { return D(d_).findBookmark(name) >= 0; }
Bookmark Bookmarks::Add(std::string_view name, const wordproc::Range& range) {
    DocData& d = D(d_);
    checkBookmarkName(name);
    auto [from, to] = Access::span(range);
    std::tie(from, to) = clampSpan(d, from, to);
    d.addBookmark({std::string(name), from, to});
    return Access::make<Bookmark>(d_, std::string(name));
}
long Bookmarks::DefaultSorting() const { return D(d_).bookmarkSorting; }
void Bookmarks::setDefaultSorting(long sorting) {
    if (sorting != wdSortByName && sorting != wdSortByLocation) raise(kErrBadParameter, "Bad parameter: sorting");
    D(d_).bookmarkSorting = sorting;
}
bool Bookmarks::ShowHidden() const { return D(d_).showHidden; }
void Bookmarks::setShowHidden(bool show) { D(d_).showHidden = show; }

// ---- Note, Notes, Hyperlink, Hyperlinks ----

namespace {
wordproc::Range anchorRange(const std::shared_ptr<DocData>& d, const std::string& bookmark) {
    const auto [start, end] = bookmarkSpanNamed(D(d), bookmark);
    return Access::make<wordproc::Range>(d, start, end);
}
}  // namespace

Range Note::Range() const { return anchorRange(d_, bookmark_); }
long Notes::Count() const { return static_cast<long>(D(d_).anchorsInOrder(kind_).size()); }
Note Notes::Item(long index) const {
    const DocData& d = D(d_);
    const auto& list = d.anchorsInOrder(kind_);
    requireIndex(index, static_cast<long>(list.size()),
                 kind_ == kAnchorEndnote   ? "endnote"
                 : kind_ == kAnchorTextBox ? "text box"
                                           : "footnote");
    return Access::make<Note>(d_, d.anchors[list[static_cast<std::size_t>(index - 1)]].bookmark);
}
std::string Hyperlink::Address() const {
    D(d_);
    return address_;
}
Range Hyperlink::Range() const { return anchorRange(d_, bookmark_); }
long Hyperlinks::Count() const { return static_cast<long>(D(d_).anchorsInOrder(kAnchorHyperlink).size()); }
Hyperlink Hyperlinks::Item(long index) const {
    const DocData& d = D(d_);
    const auto& list = d.anchorsInOrder(kAnchorHyperlink);
    requireIndex(index, static_cast<long>(list.size()), "hyperlink");
    const AnchorData& a = d.anchors[list[static_cast<std::size_t>(index - 1)]];
    return Access::make<Hyperlink>(d_, a.bookmark, a.address);
}

// ---- Font ----

long Font::Bold() const { return t_ ? t_->get(0) : (raiseNull(), 0); }
void Font::setBold(long value) {
    if (!t_) raiseNull();
    checkFault(t_->app(), "Font.Bold");
    t_->set(0, value);
}
long Font::Italic() const { return t_ ? t_->get(1) : (raiseNull(), 0); }
void Font::setItalic(long value) {
    if (!t_) raiseNull();
    checkFault(t_->app(), "Font.Italic");
    t_->set(1, value);
}
long Font::Underline() const { return t_ ? t_->get(2) : (raiseNull(), 0); }
void Font::setUnderline(long value) {
    if (!t_) raiseNull();
    checkFault(t_->app(), "Font.Underline");
    t_->set(2, value);
}

// ---- Borders ----

namespace {
int sideOf(long which) {
    switch (which) {
    case wdBorderTop: return kTop;
    case wdBorderLeft: return kLeft;
    case wdBorderBottom: return kBottom;
    case wdBorderRight: return kRight;
    case wdBorderHorizontal: return kBetween;
    default:
        raise(kErrNoSuchMember,
              "The requested member of the collection does not exist: border " + std::to_string(which));
    }
}

// The border a paragraph shows on a side: its own, else its style's (or its bases').
BorderProps effectiveBorder(const DocData& d, const ParaProps& p, int side) {
    if (p.borders[side].set) return p.borders[side];
    int id = p.style;
    // Walks the chain of base styles and takes the first that sets this side. The limit of 64
    // steps ends the walk if styles are based on each other in a circle, and the range check ends
    // it at -1 or at an id without a style. With nothing found, the default border is returned.
    for (int depth = 0; id >= 0 && id < static_cast<int>(d.styles.size()) && depth < 64; ++depth) {
        if (d.styles[id].borders[side].set) return d.styles[id].borders[side];
        id = d.styles[id].basedOn;
    }
    return BorderProps{};
}

// Borders belong to paragraphs, so a span that touches any part of a paragraph changes all of it.
// For each side, change gets the border as shown and answers whether it altered it; only then is
// the border written to the paragraph. That copies inherited values along: colouring a border that
// comes from a style also fixes its present width and line style in the paragraph.
template <class F>
void changeBorders(DocData& d, long from, long to, F&& change) {
    auto [f, t] = clampSpan(d, from, to);
    for (long mark : paragraphMarks(d, f, t)) {
        Elem& e = d.story.mut(static_cast<std::size_t>(mark));
        // Works on a copy, because the entries of d.paras are shared between paragraphs with equal
        // properties. Editing the entry in place would change all of them; intern instead finds or
        // adds an entry for the new combination, and only this mark is pointed to it.
        ParaProps p = d.paras[e.para];
        for (int side = 0; side < 5; ++side) {
            BorderProps b = effectiveBorder(d, p, side);
            if (change(side, b)) {
                b.set = true;
                p.borders[side] = b;
            }
        }
        e.para = d.intern(p);
    }
    d.touched();
}

// Reads one value per paragraph and compares them. Equal values give that value, and the first
// difference ends the loop with wdUndefined, so callers must expect wdUndefined for a mixed span.
template <class F>
long readBorders(const DocData& d, long from, long to, F&& read) {
    auto [f, t] = clampSpan(d, from, to);
    std::optional<long> result;
    for (long mark : paragraphMarks(d, f, t)) {
        long v = read(d.paras[d.story.at(static_cast<std::size_t>(mark)).para]);
        if (result && *result != v) return wdUndefined;
        result = v;
    }
    return result.value_or(0);
}
}  // namespace

long Border::LineStyle() const {
    return readBorders(D(d_), start_, end_,
                       [&](const ParaProps& p) { return effectiveBorder(*d_, p, side_).lineStyle; });
}
void Border::setLineStyle(long style) {
    checkFault(D(d_).app, "Border.LineStyle");
    DocData& d = D(d_);
    auto app = d.app.lock();
    changeBorders(d, start_, end_, [&](int side, BorderProps& b) {
        if (side != side_) return false;
        if (b.lineStyle == wdLineStyleNone && style != wdLineStyleNone && app) {
            // A new border takes the application's defaults.
            b.lineWidth = app->borderLineWidth;
            b.color = app->borderColor;
        }
        b.lineStyle = style;
        return true;
    });
}
long Border::LineWidth() const {
    return readBorders(D(d_), start_, end_,
                       [&](const ParaProps& p) { return effectiveBorder(*d_, p, side_).lineWidth; });
}
void Border::setLineWidth(long width) {
    changeBorders(D(d_), start_, end_, [&](int side, BorderProps& b) {
        if (side != side_) return false;
        b.lineWidth = width;
        return true;
    });
}
long Border::Color() const {
    return readBorders(D(d_), start_, end_, [&](const ParaProps& p) { return effectiveBorder(*d_, p, side_).color; });
}
void Border::setColor(long color) {
    changeBorders(D(d_), start_, end_, [&](int side, BorderProps& b) {
        if (side != side_) return false;
        b.color = color;
        return true;
    });
}

Border Borders::Item(long which) const {
    checkFault(D(d_).app, "Borders.Item");
    D(d_);
    return Access::make<Border>(d_, start_, end_, sideOf(which));
}
long Borders::Count() const {
    D(d_);
    return 5;
}
double Borders::distance(int side) const {
    DocData& d = D(d_);
    auto [f, t] = clampSpan(d, start_, end_);
    // Distances are read from the first paragraph of the span only, without the comparison that
    // readBorders makes, so a mixed span gives the first value instead of wdUndefined. The setter
    // still changes every paragraph of the span.
    long mark = d.paragraphEnd(f);
    return effectiveBorder(d, d.paras[d.story.at(static_cast<std::size_t>(mark)).para], side).distance;
}
void Borders::setDistance(int side, double points) {
    changeBorders(D(d_), start_, end_, [&](int s, BorderProps& b) {
        if (s != side) return false;
        b.distance = points;
        return true;
    });
}
double Borders::DistanceFromTop() const { return distance(kTop); }
void Borders::setDistanceFromTop(double points) { setDistance(kTop, points); }
double Borders::DistanceFromLeft() const { return distance(kLeft); }
void Borders::setDistanceFromLeft(double points) { setDistance(kLeft, points); }
double Borders::DistanceFromBottom() const { return distance(kBottom); }
void Borders::setDistanceFromBottom(double points) { setDistance(kBottom, points); }
double Borders::DistanceFromRight() const { return distance(kRight); }
void Borders::setDistanceFromRight(double points) { setDistance(kRight, points); }
bool Borders::Shadow() const {
    return readBorders(D(d_), start_, end_, [&](const ParaProps& p) {
               for (int s = 0; s < 4; ++s)
                   if (effectiveBorder(*d_, p, s).shadow) return 1L;
               // Each paragraph is reduced to 1 or 0 over the side slots 0 to 3. Paragraphs that
               // differ make readBorders return wdUndefined, which is not 1, so Shadow is true
               // only if all of them have a shadow.
               return 0L;
           }) == 1;
}
void Borders::setShadow(bool shadow) {
    changeBorders(D(d_), start_, end_, [&](int, BorderProps& b) {
        // Sides that already show the wanted state are skipped, so they keep inheriting from the
        // style instead of receiving a border of their own.
        if (b.shadow == shadow) return false;
        b.shadow = shadow;
        return true;
    });
}
bool Borders::Enable() const {
    return readBorders(D(d_), start_, end_, [&](const ParaProps& p) {
               for (int s = 0; s < 5; ++s)
                   if (effectiveBorder(*d_, p, s).lineStyle != wdLineStyleNone) return 1L;
               // Looks at all five slots. Here a mixed span counts as true, since wdUndefined is
               // not 0: one paragraph with a visible line is enough.
               return 0L;
           }) != 0;
}

Borders ParagraphFormat::Borders() const {
    D(d_);
    return Access::make<wordproc::Borders>(d_, start_, end_);
}

// ---- Range ----

long Range::Start() const {
    // Checks the handle, then returns the stored position as it is. The members that touch the
    // story clamp the span first, so they may work on a shorter stretch than Start and End report.
    D(d_);
    return start_;
}
long Range::End() const {
    D(d_);
    return end_;
}
std::string Range::Text() const {
    auto [f, t] = clampSpan(D(d_), start_, end_);
    return d_->text(f, t);
}
void Range::setText(std::string_view text) {
    DocData& d = D(d_);
    auto [f, t] = clampSpan(d, start_, end_);
    // The check runs before anything is erased, so a refused replacement leaves the text
    // untouched. The bound length - 1 keeps the document's last character out of the check when
    // the range reaches the end.
    d.requireNoTableMarker(f, std::min(t, d.length() - 1));
    d.eraseRange(f, t);
    auto elems = d.typedElems(f, text);
    // The count is taken before the elements are moved away. It counts story elements and not
    // bytes of the text, which is what the new end of the range needs. Afterwards the handle
    // covers exactly the inserted text.
    long n = static_cast<long>(elems.size());
    d.insertElems(f, std::move(elems));
    start_ = f;
    end_ = f + n;
}
Style Range::Style() const {
    auto [f, t] = clampSpan(D(d_), start_, end_);
    return Access::make<wordproc::Style>(d_, d_->paragraphStyleAt(f));
}
void Range::setStyle(const wordproc::Style& style) {
    checkFault(D(d_).app, "Range.Style");
    DocData& d = D(d_);
    auto [f, t] = clampSpan(d, start_, end_);
    d.applyStyle(f, t, styleIdFor(d, style));
}
void Range::setStyle(std::string_view name) {
    DocData& d = D(d_);
    auto [f, t] = clampSpan(d, start_, end_);
    d.applyStyle(f, t, styleIdFor(d, name));
}
Font Range::Font() const {
    D(d_);
    return Access::make<wordproc::Font>(std::make_shared<SpanFont>(d_, start_, end_));
}
ParagraphFormat Range::ParagraphFormat() const {
    D(d_);
    return Access::make<wordproc::ParagraphFormat>(d_, start_, end_);
}
Bookmarks Range::Bookmarks() const {
    D(d_);
    // The span given here limits the collection's Count and numbering to this range, where
    // Document::Bookmarks passes an empty optional for no limit.
    return Access::make<wordproc::Bookmarks>(d_, std::optional<std::pair<long, long>>({start_, end_}));
}
void Range::Select() {
    DocData& d = D(d_);
    auto [f, t] = clampSpan(d, start_, end_);
    windowOf(d)->select(f, t);
}

// ---- tables ----

long Shading::BackgroundPatternColorIndex() const {
    // A Shading without colours behaves like a null handle. Cell::Shading fills it with the
    // colours stored in the cell handle, so it shows the state from when the cell was fetched.
    if (!set_) raiseNull();
    return bg_;
}
long Shading::ForegroundPatternColorIndex() const {
    if (!set_) raiseNull();
    return fg_;
}

Range Cell::Range() const {
    D(d_);
    return Access::make<wordproc::Range>(d_, start_, end_);
}
Shading Cell::Shading() const {
    D(d_);
    return Access::make<wordproc::Shading>(bg_, fg_);
}
long Cell::RowIndex() const {
    D(d_);
    return row_;
}
long Cell::ColumnIndex() const {
    D(d_);
    return column_;
}
long Cell::ColumnSpan() const {
    D(d_);
    return columnSpan_;
}
long Cell::RowSpan() const {
    D(d_);
    return rowSpan_;
}

namespace {
// A Table handle holds only its zero-based index and finds the table again on each call, since
// edits can change the list. An index beyond the present list raises. The reference returned
// belongs to that list, so it must not be used after the story is changed.
const TableInfo& tableAt(const DocData& d, long index) {
    const auto& all = d.tables();
    if (index < 0 || index >= static_cast<long>(all.size()))
        raise(kErrNoSuchMember, "The requested member of the collection does not exist: the table is gone");
    return all[static_cast<std::size_t>(index)];
}
}  // namespace

Rows Table::Rows() const { return Access::make<wordproc::Rows>(static_cast<long>(tableAt(D(d_), index_).rows.size())); }
Columns Table::Columns() const { return Access::make<wordproc::Columns>(tableAt(D(d_), index_).columns()); }
Cell Table::Cell(long row, long column) const {
    const TableInfo& t = tableAt(D(d_), index_);
    if (row < 1 || row > static_cast<long>(t.rows.size()) || column < 1)
        raise(kErrNoSuchMember, "The requested member of the collection does not exist: cell (" + std::to_string(row) +
                                    ", " + std::to_string(column) + ")");
    const RowInfo& r = t.rows[static_cast<std::size_t>(row - 1)];
    if (column > static_cast<long>(r.cells.size()))
        raise(kErrNoSuchMember, "The requested member of the collection does not exist: cell (" + std::to_string(row) +
                                    ", " + std::to_string(column) + "); the row has merged cells");
    const CellInfo& c = r.cells[static_cast<std::size_t>(column - 1)];
    if (c.props.vMergeContinue)
        raise(kErrCellNotAddressable, "Cannot access the individual cell (" + std::to_string(row) + ", " +
                                          std::to_string(column) + "): it is merged with the cell above");
    return Access::make<wordproc::Cell>(d_, c.start, c.mark + 1, row, column, c.props.background, c.props.foreground);
}
Cells Table::Cells() const {
    tableAt(D(d_), index_);
    return Access::make<wordproc::Cells>(d_, index_);
}
bool Table::Uniform() const {
    const TableInfo& t = tableAt(D(d_), index_);
    for (const RowInfo& r : t.rows) {
        if (r.cells.size() != t.rows.front().cells.size()) return false;
        for (const CellInfo& c : r.cells)
            if (c.props.gridSpan > 1 || c.props.vMergeContinue) return false;
    }
    return true;
}

namespace {
// The grid column (0-based) where each cell of a row starts.
std::vector<long> gridStarts(const RowInfo& r) {
    std::vector<long> starts;
    long g = 0;
    for (const CellInfo& c : r.cells) {
        starts.push_back(g);
        g += std::max<long>(1, c.props.gridSpan);
    }
    return starts;
}
}  // namespace

long Cells::Count() const {
    long n = 0;
    for (const RowInfo& r : tableAt(D(d_), table_).rows)
        for (const CellInfo& c : r.cells)
            if (!c.props.vMergeContinue) ++n;
    return n;
}
Cell Cells::Item(long index) const {
    const TableInfo& t = tableAt(D(d_), table_);
    long n = 0;
    for (std::size_t ri = 0; ri < t.rows.size(); ++ri) {
        const RowInfo& r = t.rows[ri];
        for (std::size_t ci = 0; ci < r.cells.size(); ++ci) {
            const CellInfo& c = r.cells[ci];
            // The order in this condition matters: ++n runs only for cells that are not
            // continuations, so the numbering agrees with Count. After a search without a match, n
            // holds the total and is used in the error text.
            if (c.props.vMergeContinue || ++n != index) continue;
            // The rows below whose cell at the same grid column continues this one.
            const long column = gridStarts(r)[ci];
            long rows = 1;
            for (std::size_t below = ri + 1; below < t.rows.size(); ++below) {
                const RowInfo& b = t.rows[below];
                const std::vector<long> starts = gridStarts(b);
                auto at = std::find(starts.begin(), starts.end(), column);
                // The vertical merge ends at the first row that has no cell starting at this grid
                // column, or whose cell there is not a continuation. With continuations in the
                // next two rows and an ordinary cell in the third, rows ends at 3.
                if (at == starts.end() || !b.cells[static_cast<std::size_t>(at - starts.begin())].props.vMergeContinue)
                    break;
                ++rows;
            }
            // Row and column are passed counting from 1, and the column is the cell's place in its
            // row, not its grid column. The last two values are the column and row spans, which
            // Table::Cell does not supply.
            return Access::make<wordproc::Cell>(d_, c.start, c.mark + 1, static_cast<long>(ri + 1),
                                                static_cast<long>(ci + 1), c.props.background, c.props.foreground,
                                                std::max<long>(1, c.props.gridSpan), rows);
        }
    }
    raise(kErrNoSuchMember, "The requested member of the collection does not exist: cell " + std::to_string(index) +
                                " of " + std::to_string(n));
}

Range Table::Range() const {
    const TableInfo& t = tableAt(D(d_), index_);
    return Access::make<wordproc::Range>(d_, t.start, t.end);
}
void Table::Select() {
    checkFault(D(d_).app, "Table.Select");
    const TableInfo& t = tableAt(D(d_), index_);
    windowOf(*d_)->select(t.start, t.end);
}
void Table::Delete() {
    checkFault(D(d_).app, "Table.Delete");
    const TableInfo& t = tableAt(D(d_), index_);
    // Both positions are copied before the erase, because t refers into the table list and the
    // edit makes that list out of date. start is needed again to place the insertion point where
    // the table stood; a closed document has no window, and that step is then skipped.
    long start = t.start, end = t.end;
    d_->eraseRange(start, end);
    if (auto w = d_->window.lock()) w->setIP(start);
}

long Tables::Count() const { return static_cast<long>(D(d_).tables().size()); }
Table Tables::Item(long index) const {
    checkFault(D(d_).app, "Tables.Item");
    requireIndex(index, Count(), "table");
    return Access::make<Table>(d_, index - 1);
}

// A section break separates two sections, so a story without breaks still has one.
long Sections::Count() const { return static_cast<long>(D(d_).story.sectionBreaks()) + 1; }

// ---- properties ----

namespace {
std::vector<PropertyData>& propertyList(DocData& d, bool custom) { return custom ? d.custom : d.builtin; }
int findProperty(const std::vector<PropertyData>& list, std::string_view name) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& n = list[i].name;
        if (n.size() == name.size() && std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            }))
            return static_cast<int>(i);
    }
    return -1;
}
}  // namespace

std::string DocumentProperty::Name() const {
    auto& list = propertyList(D(d_), custom_);
    requireIndex(index_ + 1, static_cast<long>(list.size()), "property");
    return list[static_cast<std::size_t>(index_)].name;
}
PropertyValue DocumentProperty::Value() const {
    checkFault(D(d_).app, "DocumentProperty.Value");
    auto& list = propertyList(D(d_), custom_);
    requireIndex(index_ + 1, static_cast<long>(list.size()), "property");
    const auto& p = list[static_cast<std::size_t>(index_)];
    if (p.unreadable)
        raise(kErrValueUnavailable, "The value of the document property \"" + p.name + "\" cannot be read");
    return p.value;
}
long DocumentProperty::Type() const {
    auto& list = propertyList(D(d_), custom_);
    requireIndex(index_ + 1, static_cast<long>(list.size()), "property");
    const auto& v = list[static_cast<std::size_t>(index_)].value;
    if (std::holds_alternative<long long>(v)) return msoPropertyTypeNumber;
    if (std::holds_alternative<double>(v)) return msoPropertyTypeFloat;
    if (std::holds_alternative<bool>(v)) return msoPropertyTypeBoolean;
    if (std::holds_alternative<Date>(v)) return msoPropertyTypeDate;
    return msoPropertyTypeString;
}

long DocumentProperties::Count() const { return static_cast<long>(propertyList(D(d_), custom_).size()); }
DocumentProperty DocumentProperties::Item(long index) const {
    requireIndex(index, Count(), "property");
    return Access::make<DocumentProperty>(d_, custom_, index - 1);
}
DocumentProperty DocumentProperties::Item(std::string_view name) const {
    int i = findProperty(propertyList(D(d_), custom_), name);
    if (i < 0)
        raise(kErrNoSuchMember,
              "The requested member of the collection does not exist: property \"" + std::string(name) + "\"");
    return Access::make<DocumentProperty>(d_, custom_, i);
}
void DocumentProperties::Add(std::string_view name, PropertyValue value) {
    auto& list = propertyList(D(d_), custom_);
    if (!custom_) raise(kErrCommandFailed, "Built-in document properties cannot be added");
    if (name.empty()) raise(kErrBadParameter, "Bad parameter: a property needs a name");
    int i = findProperty(list, name);
    if (i >= 0) list[static_cast<std::size_t>(i)] = {std::string(name), std::move(value), false};
    else list.push_back({std::string(name), std::move(value), false});
}

// ---- Find, Replacement ----

void Replacement::ClearFormatting() { W(w_); }
std::string Replacement::Text() const { return W(w_).find.replacement; }
void Replacement::setText(std::string_view text) { W(w_).find.replacement = std::string(text); }

void Find::ClearFormatting() {
    FindState& f = W(w_).find;
    f.style = -1;
    f.bold.reset();
    f.italic.reset();
    f.underline.reset();
}
std::string Find::Text() const { return W(w_).find.text; }
void Find::setText(std::string_view text) { W(w_).find.text = std::string(text); }
bool Find::Forward() const { return W(w_).find.forward; }
void Find::setForward(bool forward) { W(w_).find.forward = forward; }
long Find::Wrap() const { return W(w_).find.wrap; }
void Find::setWrap(long wrap) {
    if (wrap < wdFindStop || wrap > wdFindAsk) raise(kErrBadParameter, "Bad parameter: wrap");
    W(w_).find.wrap = wrap;
}
bool Find::Format() const { return W(w_).find.format; }
void Find::setFormat(bool format) { W(w_).find.format = format; }
bool Find::MatchCase() const { return W(w_).find.matchCase; }
void Find::setMatchCase(bool v) { W(w_).find.matchCase = v; }
bool Find::MatchWholeWord() const { return W(w_).find.matchWholeWord; }
void Find::setMatchWholeWord(bool v) { W(w_).find.matchWholeWord = v; }
bool Find::MatchWildcards() const { return W(w_).find.matchWildcards; }
void Find::setMatchWildcards(bool v) { W(w_).find.matchWildcards = v; }
bool Find::MatchSoundsLike() const { return W(w_).find.matchSoundsLike; }
void Find::setMatchSoundsLike(bool v) { W(w_).find.matchSoundsLike = v; }
bool Find::MatchAllWordForms() const { return W(w_).find.matchAllWordForms; }
void Find::setMatchAllWordForms(bool v) { W(w_).find.matchAllWordForms = v; }
Style Find::Style() const {
    WindowData& w = W(w_);
    if (w.find.style < 0 || w.find.style >= static_cast<int>(w.doc->styles.size())) return {};
    return Access::make<wordproc::Style>(w.doc, w.find.style);
}
void Find::setStyle(const wordproc::Style& style) {
    WindowData& w = W(w_);
    w.find.style = styleIdFor(*w.doc, style);
}
void Find::setStyle(std::string_view name) {
    WindowData& w = W(w_);
    w.find.style = styleIdFor(*w.doc, name);
}
Font Find::Font() const {
    W(w_);
    return Access::make<wordproc::Font>(std::make_shared<FindFont>(w_));
}
Replacement Find::Replacement() const {
    W(w_);
    return Access::make<wordproc::Replacement>(w_);
}
bool Find::Execute(const FindArgs& args) {
    W(w_);
    checkFault(w_->app, "Find.Execute");
    return executeFind(W(w_), args);
}

// ---- Selection ----

std::string Selection::Text() const {
    W(w_);
    checkFault(w_->app, "Selection.Text");
    WindowData& w = W(w_);
    // The stored ends can lie beyond the story after an edit made through a Range or Table handle,
    // so the selection's members clamp before they read start and end.
    w.clamp();
    return w.doc->text(w.start(), w.end());
}
long Selection::Start() const {
    WindowData& w = W(w_);
    w.clamp();
    return w.start();
}
long Selection::End() const {
    WindowData& w = W(w_);
    w.clamp();
    return w.end();
}
void Selection::SetRange(long start, long end) { W(w_).select(start, end); }
bool Selection::StartIsActive() const {
    WindowData& w = W(w_);
    // The active end is the one that extending moves; it lies before the anchor when the selection
    // was made backwards. start and end give the two in story order.
    return w.active < w.anchor;
}
Font Selection::Font() const {
    W(w_);
    return Access::make<wordproc::Font>(std::make_shared<SelectionFont>(w_));
}
Style Selection::Style() const {
    WindowData& w = W(w_);
    w.clamp();
    return Access::make<wordproc::Style>(w.doc, w.doc->paragraphStyleAt(w.start()));
}
void Selection::setStyle(const wordproc::Style& style) {
    W(w_);
    checkFault(w_->app, "Selection.Style");
    WindowData& w = W(w_);
    w.clamp();
    w.doc->applyStyle(w.start(), w.end(), styleIdFor(*w.doc, style));
}
void Selection::setStyle(std::string_view name) {
    W(w_);
    checkFault(w_->app, "Selection.Style");
    WindowData& w = W(w_);
    w.clamp();
    w.doc->applyStyle(w.start(), w.end(), styleIdFor(*w.doc, name));
}
Range Selection::Range() const {
    WindowData& w = W(w_);
    w.clamp();
    return Access::make<wordproc::Range>(w.doc, w.start(), w.end());
}
ParagraphFormat Selection::ParagraphFormat() const {
    WindowData& w = W(w_);
    w.clamp();
    return Access::make<wordproc::ParagraphFormat>(w.doc, w.start(), w.end());
}
Bookmarks Selection::Bookmarks() const {
    WindowData& w = W(w_);
    w.clamp();
    return Access::make<wordproc::Bookmarks>(w.doc, std::optional<std::pair<long, long>>({w.start(), w.end()}));
}
Find Selection::Find() const {
    W(w_);
    return Access::make<wordproc::Find>(w_);
}
Document Selection::Document() const { return Access::make<wordproc::Document>(W(w_).doc); }

namespace {
void requireCharacterUnit(long unit) {
    if (unit != wdCharacter) raise(kErrBadParameter, "Bad parameter: this move takes the unit wdCharacter");
}
void requireExtend(long extend) {
    if (extend != wdMove && extend != wdExtend) raise(kErrBadParameter, "Bad parameter: Extend");
}
// With wdExtend only the active end moves and the anchor stays, so the selection grows, shrinks or
// turns round. Otherwise both ends go to pos and any selection collapses.
void moveTo(WindowData& w, long pos, long extend) {
    if (extend == wdExtend) {
        w.active = pos;
        w.clamp();
    } else {
        w.setIP(pos);
    }
}
// Moves the active end by lines (up when lines is negative), keeping its column where the
// line is long enough; returns how many lines it moved.
long moveLines(WindowData& w, long lines, long extend) {
    w.clamp();
    DocData& d = *w.doc;
    // When the selection reaches the end of the story, active equals the length, one past the last
    // character. Pulling it back gives lineStart a position that belongs to a line.
    long pos = std::min(w.active, d.length() - 1);
    long line = d.lineStart(pos);
    long column = pos - line;
    long moved = 0;
    // Stops early at the first or last line, so moved can be less than asked. The loop changes
    // only line; column is kept from the start, so passing through a short line does not lose it.
    for (; moved < std::labs(lines); ++moved) {
        if (lines < 0) {
            if (line == 0) break;
            line = d.lineStart(line - 1);
        } else {
            long end = d.lineEnd(line);
            if (end >= d.length() - 1) break;
            line = end + 1;
        }
    }
    // Applies the column to the line reached, but no further than its end. With lines at 0 to 6
    // and 7 to 9, going down from 5 gives column 5 and the smaller of 12 and 9, so the caret lands
    // at 9, before the line's closing mark.
    moveTo(w, std::min(line + column, d.lineEnd(line)), extend);
    return moved;
}
}  // namespace

long Selection::HomeKey(long unit, long extend) {
    W(w_);
    checkFault(w_->app, "Selection.HomeKey");
    WindowData& w = W(w_);
    requireExtend(extend);
    w.clamp();
    long target;
    if (unit == wdStory) target = 0;
    else if (unit == wdLine) target = w.doc->lineStart(w.active);
    else raise(kErrBadParameter, "Bad parameter: HomeKey takes wdStory or wdLine");
    long before = w.active;
    // Worked out before moveTo changes the window. Collapsing a selection counts as a move even if
    // the active end is already at the target.
    bool moved = before != target || w.anchor != w.active;
    moveTo(w, target, extend);
    return moved ? 1 : 0;
}

long Selection::EndKey(long unit, long extend) {
    W(w_);
    checkFault(w_->app, "Selection.EndKey");
    WindowData& w = W(w_);
    requireExtend(extend);
    w.clamp();
    long target;
    // The last place for an insertion point is before the story's final paragraph mark, so that
    // nothing can be typed after it.
    if (unit == wdStory) target = w.doc->length() - 1;
    else if (unit == wdLine) target = w.doc->lineEnd(w.active);
    else raise(kErrBadParameter, "Bad parameter: EndKey takes wdStory or wdLine");
    bool moved = w.active != target || w.anchor != w.active;
    moveTo(w, target, extend);
    return moved ? 1 : 0;
}

long Selection::MoveLeft(long unit, long count, long extend) {
    W(w_);
    checkFault(w_->app, "Selection.MoveLeft");
    WindowData& w = W(w_);
    requireCharacterUnit(unit);
    requireExtend(extend);
    // A negative count is passed to the opposite method with its sign turned, so each of the two
    // handles only counts from 0 up from here on.
    if (count < 0) return MoveRight(unit, -count, extend);
    w.clamp();
    long moved = 0;
    if (extend == wdExtend) {
        long target = std::max(0L, w.active - count);
        moved = w.active - target;
        w.active = target;
        w.clamp();
        return moved;
    }
    // A count of 0 returns before the collapse below, so the selection stays as it is.
    if (count == 0) return 0;
    long pos = w.active;
    // Collapsing a selection to its start uses up the first step. With 4 to 8 selected and a count
    // of 3, pos becomes 4 with one step done, the other two lead to 2, and 3 is returned. At the
    // start of the story the result is smaller than the count.
    if (w.anchor != w.active) {
        pos = w.start();
        ++moved;
        --count;
    }
    long target = std::max(0L, pos - count);
    moved += pos - target;
    w.setIP(target);
    return moved;
}

long Selection::MoveRight(long unit, long count, long extend) {
    W(w_);
    checkFault(w_->app, "Selection.MoveRight");
    WindowData& w = W(w_);
    requireCharacterUnit(unit);
    requireExtend(extend);
    if (count < 0) return MoveLeft(unit, -count, extend);
    w.clamp();
    long n = w.doc->length();
    long moved = 0;
    if (extend == wdExtend) {
        // Extending may go up to the full length, which takes the final paragraph mark into the
        // selection. The plain move below stops at n - 1, before that mark.
        long target = std::min(n, w.active + count);
        moved = target - w.active;
        w.active = target;
        w.clamp();
        return moved;
    }
    if (count == 0) return 0;
    long pos = w.active;
    if (w.anchor != w.active) {
        pos = std::min(w.end(), n - 1);
        ++moved;
        --count;
    }
    long target = std::min(n - 1, pos + count);
    // Limits the added steps to 0 or more, for a pos that already lies past the last place the
    // insertion point may take.
    moved += std::max(0L, target - pos);
    w.setIP(target);
    return moved;
}

long Selection::MoveUp(long unit, long count, long extend) {
    W(w_);
    checkFault(w_->app, "Selection.MoveUp");
    WindowData& w = W(w_);
    if (unit != wdLine) raise(kErrBadParameter, "Bad parameter: MoveUp takes the unit wdLine");
    requireExtend(extend);
    if (count < 0) return MoveDown(unit, -count, extend);
    // moveLines takes its direction from the sign: negative goes up. The count is not negative
    // here, because MoveDown has taken those cases.
    return moveLines(w, -count, extend);
}

long Selection::MoveDown(long unit, long count, long extend) {
    W(w_);
    checkFault(w_->app, "Selection.MoveDown");
    WindowData& w = W(w_);
    if (unit != wdLine) raise(kErrBadParameter, "Bad parameter: MoveDown takes the unit wdLine");
    requireExtend(extend);
    if (count < 0) return MoveUp(unit, -count, extend);
    return moveLines(w, count, extend);
}

void Selection::GoTo(long what, long which, long count, std::string_view name) {
    W(w_);
    checkFault(w_->app, "Selection.GoTo");
    WindowData& w = W(w_);
    DocData& d = *w.doc;
    w.clamp();
    if (what == wdGoToBookmark) {
        const auto [start, end] = bookmarkSpanNamed(d, std::string(name));
        w.select(start, end);
        return;
    }
    if (what != wdGoToSection) raise(kErrBadParameter, "Bad parameter: GoTo takes wdGoToSection or wdGoToBookmark");
    std::vector<long> starts{0};
    if (d.story.sectionBreaks() > 0)
        d.story.scan(0, [&](std::size_t p, const Elem& e) {
            if (e.ch == kSectionBreak) starts.push_back(static_cast<long>(p) + 1);
            return true;
        });
    long here = w.start();
    long current = static_cast<long>(std::upper_bound(starts.begin(), starts.end(), here) - starts.begin()) - 1;
    long target = current;
    if (which == wdGoToNext) target = current + std::max(1L, count);
    else if (which == wdGoToPrevious) target = current - std::max(1L, count);
    else if (which == wdGoToFirst) target = std::max(1L, count) - 1;
    else if (which == wdGoToLast) target = static_cast<long>(starts.size()) - 1;
    else raise(kErrBadParameter, "Bad parameter: GoTo direction");
    target = std::clamp(target, 0L, static_cast<long>(starts.size()) - 1);
    w.setIP(starts[static_cast<std::size_t>(target)]);
}

void Selection::Collapse(long direction) {
    W(w_);
    checkFault(w_->app, "Selection.Collapse");
    WindowData& w = W(w_);
    w.clamp();
    if (direction == wdCollapseEnd) w.setIP(w.end());
    else if (direction == wdCollapseStart) w.setIP(w.start());
    else raise(kErrBadParameter, "Bad parameter: Direction");
}

void Selection::WholeStory() {
    W(w_);
    checkFault(w_->app, "Selection.WholeStory");
    WindowData& w = W(w_);
    w.select(0, w.doc->length());
}

namespace {
AppData& appOf(WindowData& w) {
    auto a = w.app.lock();
    if (!a) raise(kErrCommandFailed, "The window's application is gone");
    return *a;
}

// True when [from, to) holds all of a bookmark's text that is not a paragraph mark after it.
bool coversWholeText(const DocData& d, std::pair<long, long> b, long from, long to) {
    const auto [start, end] = b;
    if (start < from || start >= to || end <= to) return false;
    for (long p = to; p < end; ++p)
        if (d.story.at(static_cast<std::size_t>(p)).ch != U'\r') return false;
    return true;
}

// What a copy to the clipboard does to the selected text: Cut also takes its bookmarks along.
enum class ClipboardUse { Copy, Cut };

void copyToClipboard(WindowData& w, ClipboardUse use) {
    const bool cut = use == ClipboardUse::Cut;
    w.clamp();
    DocData& d = *w.doc;
    long from = w.start(), to = w.end();
    if (from == to) raise(kErrNothingSelected, "This method or property is not available because no text is selected.");
    Clipboard& c = appOf(w).clipboard;
    c = Clipboard{};
    c.elems = d.story.copy(static_cast<std::size_t>(from), static_cast<std::size_t>(to));
    c.source = d.weak_from_this();
    auto keepStyle = [&](std::int32_t id) {
        if (id >= 0 && id < static_cast<std::int32_t>(d.styles.size()))
            c.styleNames.emplace(id, d.styles[static_cast<std::size_t>(id)].name);
    };
    for (const Elem& e : c.elems) {
        if (c.fmts.emplace(e.fmt, d.fmts[e.fmt]).second) keepStyle(d.fmts[e.fmt].charStyle);
        if (isParagraphEnd(e.ch) && c.paras.emplace(e.para, d.paras[e.para]).second) keepStyle(d.paras[e.para].style);
    }
    if (cut) {
        // Bookmarks wholly inside cut text go with it and come back with the paste; so do
        // those whose whole text is cut and only paragraph marks of theirs stay behind: they
        // come back over the pasted text alone.
        // A bookmark with only one end in the cut text takes that end along (-1 marks the
        // end that stays).
        // Only bookmarks with an end in the cut text are concerned.
        for (int i : d.holding) d.bookmarks[static_cast<std::size_t>(i)].holdsBefore = false;
        d.holding.clear();
        for (int i : d.bookmarksReaching(from, to)) {
            BookmarkData& b = d.bookmarks[static_cast<std::size_t>(i)];
            const std::pair<long, long> span = d.bookmarkSpan(i);
            const auto [start, end] = span;
            b.holdsBefore = start == from && end == from;
            if (b.holdsBefore) d.holding.push_back(i);
            bool inside = start >= from && end <= to && !(start == end && (start == from || start == to));
            if (inside) c.bookmarks.push_back({b.name, start - from, end - from});
            else if (coversWholeText(d, span, from, to)) c.bookmarks.push_back({b.name, start - from, to - from});
            else if (start >= from && start < to && end > to) c.bookmarks.push_back({b.name, start - from, -1});
            else if (start < from && end > from && end <= to) c.bookmarks.push_back({b.name, -1, end - from});
        }
    }
}

void eraseSelection(WindowData& w) {
    DocData& d = *w.doc;
    long from = w.start(), to = w.end();
    if (from == to) return;
    // Raises before anything is removed. The insertion point is set after the erase, because the
    // old ends may then lie outside the story.
    d.requireNoTableMarker(from, std::min(to, d.length() - 1));
    d.eraseRange(from, to);
    w.setIP(from);
}

// Fixes the table membership of pasted or typed paragraph marks for where they land.
void placeMarks(DocData& d, long pos, std::vector<Elem>& elems) {
    const ParaProps& dest = d.paras[d.story.at(static_cast<std::size_t>(d.paragraphEnd(pos))).para];
    // Settled before the loop, because dest refers into d.paras and intern may add to that table.
    bool inTable = dest.inTable || isTableMarker(d.story.at(static_cast<std::size_t>(d.paragraphEnd(pos))).ch);
    std::map<std::uint32_t, std::uint32_t> memo;
    // Expects paragraph ids that belong to this document, so Paste has to translate foreign ones
    // first. Table markers become ordinary paragraph marks, since pasted text brings no table
    // structure, and only paragraph ends have properties to adjust.
    for (auto& e : elems) {
        if (isTableMarker(e.ch)) e.ch = U'\r';
        if (!isParagraphEnd(e.ch)) continue;
        // Many marks share one set of properties, so the adjusted id is remembered per old id and
        // intern is called once for each.
        auto it = memo.find(e.para);
        if (it == memo.end()) {
            ParaProps p = d.paras[e.para];
            p.inTable = inTable;
            p.gridSpan = 1;
            p.vMergeContinue = false;
            p.background = p.foreground = 0;
            it = memo.emplace(e.para, d.intern(p)).first;
        }
        e.para = it->second;
    }
}
}  // namespace

void Selection::Cut() {
    W(w_);
    checkFault(w_->app, "Selection.Cut");
    WindowData& w = W(w_);
    w.clamp();
    w.doc->requireNoTableMarker(w.start(), std::min(w.end(), w.doc->length() - 1));
    copyToClipboard(w, ClipboardUse::Cut);
    eraseSelection(w);
}

void Selection::Copy() { copyToClipboard(W(w_), ClipboardUse::Copy); }

void Selection::Paste() {
    W(w_);
    checkFault(w_->app, "Selection.Paste");
    WindowData& w = W(w_);
    w.clamp();
    DocData& d = *w.doc;
    Clipboard& c = appOf(w).clipboard;
    if (c.empty()) raise(kErrNothingSelected, "The clipboard is empty: there is nothing to paste.");
    eraseSelection(w);
    long pos = w.start();
    std::vector<Elem> elems = c.elems;
    auto source = c.source.lock();
    if (source.get() != &d) {
        d.carriedValid = false;  // the text may bring styles the story did not carry
        // From another document: carry the formatting over by style names.
        auto mapStyle = [&](std::int32_t id) -> std::int32_t {
            auto it = c.styleNames.find(id);
            return it == c.styleNames.end() ? -1 : d.findStyle(it->second);
        };
        for (auto& e : elems) {
            CharFormat f = c.fmts.at(e.fmt);
            f.charStyle = f.charStyle >= 0 ? mapStyle(f.charStyle) : -1;
            e.fmt = d.intern(f);
            if (isParagraphEnd(e.ch)) {
                ParaProps p = c.paras.at(e.para);
                int s = mapStyle(p.style);
                p.style = s >= 0 ? s : d.normalStyle;
                e.para = d.intern(p);
            } else {
                e.para = 0;
            }
        }
    }
    placeMarks(d, pos, elems);
    long n = static_cast<long>(elems.size());
    d.insertElems(pos, std::move(elems));
    if (source.get() == &d)
        for (const auto& b : c.bookmarks) {
            int i = d.findBookmark(b.name);
            if (i < 0) continue;
            auto [start, end] = d.bookmarkSpan(i);
            if (b.start >= 0) start = pos + b.start;
            if (b.end >= 0) end = pos + b.end;
            d.setBookmarkSpan(i, start, std::max(start, end));
        }
    w.setIP(pos + n);
}

void Selection::TypeText(std::string_view text) {
    W(w_);
    checkFault(w_->app, "Selection.TypeText");
    WindowData& w = W(w_);
    w.clamp();
    DocData& d = *w.doc;
    // Text typed over the whole text of bookmarks replaces their text: they cover the new text.
    std::vector<std::string> covered;
    if (w.start() < w.end())
        for (int i : d.bookmarksReaching(w.start(), w.end(), true)) {
            const std::pair<long, long> b = d.bookmarkSpan(i);
            if ((b.first >= w.start() && b.second <= w.end() && b.first < b.second) ||
                coversWholeText(d, b, w.start(), w.end()))
                covered.push_back(d.bookmarks[static_cast<std::size_t>(i)].name);
        }
    eraseSelection(w);
    long pos = w.start();
    auto elems = d.typedElems(pos, text);
    long n = static_cast<long>(elems.size());
    d.insertElems(pos, std::move(elems));
    for (const auto& name : covered) {
        int i = d.findBookmark(name);
        if (i >= 0 && n > 0) d.setBookmarkSpan(i, pos, pos + n);
    }
    w.setIP(pos + n);
}

void Selection::TypeParagraph() { TypeText("\r"); }

void Selection::TypeBackspace() {
    WindowData& w = W(w_);
    w.clamp();
    if (w.anchor != w.active) {
        eraseSelection(w);
        return;
    }
    long pos = w.start();
    if (pos == 0) return;
    // The character before the caret is kept if it is a table marker, as removing it would break
    // up the table; the call then does nothing.
    if (isTableMarker(w.doc->story.at(static_cast<std::size_t>(pos - 1)).ch)) return;
    w.doc->eraseRange(pos - 1, pos);
    w.setIP(pos - 1);
}

void Selection::Delete() {
    WindowData& w = W(w_);
    w.clamp();
    if (w.anchor != w.active) {
        eraseSelection(w);
        return;
    }
    long pos = w.start();
    // Leaves the story's final paragraph mark in place as well as table markers, so the document
    // keeps at least one paragraph.
    if (pos >= w.doc->length() - 1 || isTableMarker(w.doc->story.at(static_cast<std::size_t>(pos)).ch)) return;
    w.doc->eraseRange(pos, pos + 1);
    w.setIP(pos);
}

void Selection::InsertBefore(std::string_view text) {
    W(w_);
    checkFault(w_->app, "Selection.InsertBefore");
    WindowData& w = W(w_);
    w.clamp();
    DocData& d = *w.doc;
    long from = w.start(), to = w.end();
    auto elems = d.typedElems(from, text);
    long n = static_cast<long>(elems.size());
    d.insertElems(from, std::move(elems));
    // The new text joins the selection: with 4 to 8 selected, three characters put at 4 give 4 to
    // 11.
    w.select(from, to + n);
}

void Selection::InsertAfter(std::string_view text) {
    W(w_);
    checkFault(w_->app, "Selection.InsertAfter");
    WindowData& w = W(w_);
    w.clamp();
    DocData& d = *w.doc;
    // Text cannot go after the final paragraph mark, so the end is pulled back before it. With all
    // 10 characters selected, three more go in at 9 and the selection becomes 0 to 12, no longer
    // including the mark.
    long from = w.start(), to = std::min(w.end(), d.length() - 1);
    auto elems = d.typedElems(to, text);
    long n = static_cast<long>(elems.size());
    d.insertElems(to, std::move(elems));
    w.select(from, to + n);
}

// ---- View, Window, Windows ----

long View::Type() const { return W(w_).viewType; }
void View::setType(long type) {
    if (type < 1 || type > 7) raise(kErrBadParameter, "Bad parameter: view type");
    W(w_).viewType = type;
}

std::string Window::Caption() const { return W(w_).caption; }
void Window::Activate() {
    WindowData& w = W(w_);
    appOf(w).activate(w_);
}
View Window::View() const {
    W(w_);
    return Access::make<wordproc::View>(w_);
}
Selection Window::Selection() const {
    W(w_);
    return Access::make<wordproc::Selection>(w_);
}
Document Window::Document() const { return Access::make<wordproc::Document>(W(w_).doc); }

long Windows::Count() const { return static_cast<long>(A(a_).windows.size()); }
Window Windows::Item(long index) const {
    requireIndex(index, Count(), "window");
    return Access::make<Window>(a_->windows[static_cast<std::size_t>(index - 1)]);
}
Window Windows::Item(std::string_view name) const {
    AppData& a = A(a_);
    for (const auto& w : a.windows)
        if (w->caption == name) return Access::make<Window>(w);
    for (const auto& w : a.windows)
        if (w->caption.size() == name.size() &&
            std::equal(name.begin(), name.end(), w->caption.begin(), [](char x, char y) {
                return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
            }))
            return Access::make<Window>(w);
    raise(kErrNoSuchMember,
          "The requested member of the collection does not exist: window \"" + std::string(name) + "\"");
}

// ---- Document, Documents ----

std::string Document::Name() const { return D(d_).name; }
std::string Document::FullName() const { return D(d_).fullName; }
Window Document::ActiveWindow() const { return Access::make<Window>(windowOf(D(d_))); }
Styles Document::Styles() const {
    D(d_);
    return Access::make<wordproc::Styles>(d_);
}
Tables Document::Tables() const {
    D(d_);
    return Access::make<wordproc::Tables>(d_);
}
Sections Document::Sections() const {
    D(d_);
    return Access::make<wordproc::Sections>(d_);
}
Bookmarks Document::Bookmarks() const {
    D(d_);
    return Access::make<wordproc::Bookmarks>(d_, std::optional<std::pair<long, long>>());
}
Notes Document::Footnotes() const {
    D(d_);
    return Access::make<Notes>(d_, kAnchorFootnote);
}
Notes Document::Endnotes() const {
    D(d_);
    return Access::make<Notes>(d_, kAnchorEndnote);
}
Notes Document::TextBoxes() const {
    D(d_);
    return Access::make<Notes>(d_, kAnchorTextBox);
}
Hyperlinks Document::Hyperlinks() const {
    D(d_);
    return Access::make<wordproc::Hyperlinks>(d_);
}
DocumentProperties Document::BuiltInDocumentProperties() const {
    D(d_);
    return Access::make<DocumentProperties>(d_, false);
}
DocumentProperties Document::CustomDocumentProperties() const {
    D(d_);
    return Access::make<DocumentProperties>(d_, true);
}
Range Document::Content() const { return Access::make<wordproc::Range>(d_, 0L, D(d_).length()); }
Range Document::Range(long start, long end) const {
    auto [f, t] = clampSpan(D(d_), start, end);
    return Access::make<wordproc::Range>(d_, f, t);
}
long Document::ParagraphCount() const {
    long n = 0;
    D(d_).story.scan(0, [&](std::size_t, const Elem& e) {
        if (isParagraphEnd(e.ch)) ++n;
        return true;
    });
    return n;
}
void Document::Activate() { ActiveWindow().Activate(); }
void Document::Close() {
    DocData& d = D(d_);
    auto w = d.window.lock();
    auto a = d.app.lock();
    if (a && w) {
        auto& ws = a->windows;
        ws.erase(std::remove(ws.begin(), ws.end(), w), ws.end());
        if (a->active.lock() == w) a->active.reset();
    }
    d.window.reset();
}

long Documents::Count() const { return static_cast<long>(A(a_).windows.size()); }
Document Documents::Item(long index) const {
    requireIndex(index, Count(), "document");
    return Access::make<Document>(a_->windows[static_cast<std::size_t>(index - 1)]->doc);
}
Document Documents::Item(std::string_view name) const {
    for (const auto& w : A(a_).windows)
        if (w->doc->name == name || w->doc->fullName == name) return Access::make<Document>(w->doc);
    raise(kErrNoSuchMember,
          "The requested member of the collection does not exist: document \"" + std::string(name) + "\"");
}
Document Documents::Open(const std::string& path) {
    AppData& a = A(a_);
    DocumentBuilder builder;
    const long limit = readDocx(path, builder);
    std::error_code ec;
    auto full = std::filesystem::absolute(path, ec);
    std::string fullName = ec ? path : full.lexically_normal().string();
    Document doc = builder.build(Access::make<Application>(a.shared_from_this()),
                                 std::filesystem::path(path).filename().string(), fullName);
    doc.setGrowthLimit(limit);
    return doc;
}
long Document::GrowthLimit() const { return D(d_).growthLimit; }
void Document::setGrowthLimit(long characters) { D(d_).growthLimit = std::max(0L, characters); }
bool Document::GrowthLimitReached() const { return D(d_).growthLimitReached; }
std::vector<ReadFinding> Document::ReadFindings() const { return D(d_).findings; }
void Document::setGrowthLimitReached() { D(d_).growthLimitReached = true; }

Document Documents::Add() {
    AppData& a = A(a_);
    auto d = newDocument("Document" + std::to_string(++a.newDocuments), {});
    a.openDocument(d);
    return Access::make<Document>(d);
}

// ---- Options, Application, Global ----

long Options::DefaultBorderLineStyle() const { return A(a_).borderLineStyle; }
void Options::setDefaultBorderLineStyle(long style) { A(a_).borderLineStyle = style; }
// Border::setLineStyle reads this width and the colour below when a border goes from no line to a
// line, so a change affects later borders and not existing ones.
long Options::DefaultBorderLineWidth() const { return A(a_).borderLineWidth; }
void Options::setDefaultBorderLineWidth(long width) { A(a_).borderLineWidth = width; }
long Options::DefaultBorderColor() const { return A(a_).borderColor; }
void Options::setDefaultBorderColor(long color) { A(a_).borderColor = color; }

Application Application::create() {
    auto a = std::make_shared<AppData>();
    // Registers the instance for the Global members, which find the application through
    // runningApplication rather than through a handle.
    setRunningApplication(a);
    return Application(a);
}
Documents Application::Documents() const {
    A(a_);
    return Access::make<wordproc::Documents>(a_);
}
Windows Application::Windows() const {
    A(a_);
    return Access::make<wordproc::Windows>(a_);
}
namespace {
std::shared_ptr<WindowData> activeOf(AppData& a) {
    auto w = a.activeWindow();
    if (!w) raise(kErrCommandFailed, "This command is not available because no document is open.");
    return w;
}
}  // namespace
Document Application::ActiveDocument() const { return Access::make<Document>(activeOf(A(a_))->doc); }
Window Application::ActiveWindow() const { return Access::make<Window>(activeOf(A(a_))); }
Selection Application::Selection() const { return Access::make<wordproc::Selection>(activeOf(A(a_))); }
Options Application::Options() const {
    A(a_);
    return Access::make<wordproc::Options>(a_);
}
std::string Application::ClipboardText() const {
    std::string out;
    // Takes only the characters, paragraph marks included; formatting and bookmarks on the
    // clipboard play no part.
    for (const auto& e : A(a_).clipboard.elems) appendText(out, e.ch);
    return out;
}

namespace {
// Global holds no handle of its own. Each of its members asks here again, so it always works with
// the application registered at that moment and raises if there is none.
Application running() {
    auto a = runningApplication();
    if (!a) raise(429, "The word processor is not running");
    return Access::make<Application>(a);
}
}  // namespace
Global::~Global() = default;
Application Global::Application() const { return running(); }
Documents Global::Documents() const { return running().Documents(); }
Windows Global::Windows() const { return running().Windows(); }
Document Global::ActiveDocument() const { return running().ActiveDocument(); }
Window Global::ActiveWindow() const { return running().ActiveWindow(); }
Selection Global::Selection() const { return running().Selection(); }
Options Global::Options() const { return running().Options(); }

}  // namespace wordproc
