#include "platform/wordproc/testkit/docx_writer.h"

#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "platform/owners/zip.h"
#include "platform/wordproc/detail/data.h"

namespace wordproc::testkit {

using namespace detail;

namespace {

// A buffer from malloc, which libzip frees once a source holds it.
struct FreeBuffer {
    void operator()(void* p) const { std::free(p); }
};

// Bound to the prefix w in the document, styles, footnotes and endnotes parts. The fragments built
// below use that prefix without declaring it, so they are well-formed just inside those roots.
const char* kW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// Works on one input character at a time, so the ampersands it inserts are not escaped again: a<b
// & c becomes a&lt;b &amp; c. Quotes are covered because the result also goes into attribute
// values. Other bytes pass through, which keeps UTF-8 sequences whole.
std::string esc(std::string_view s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

// Builds the id from the letters and digits of the name, plus the style's index when that is above
// 1: "Heading 1" at index 5 gives "Heading15". A name with no such characters starts from "S".
// Definitions in stylesPart and references in runs and paragraphs both go through here, so they
// match as long as the same index is passed.
std::string styleIdOf(const StyleData& s, int id) {
    std::string out;
    for (char c : s.name)
        if (std::isalnum(static_cast<unsigned char>(c))) out.push_back(c);
    return (out.empty() ? "S" : out) + (id > 1 ? std::to_string(id) : "");
}

std::string runProps(const DocData& d, const CharFormat& f) {
    std::string p;
    if (f.charStyle >= 0) p += "<w:rStyle w:val=\"" + styleIdOf(d.styles[f.charStyle], f.charStyle) + "\"/>";
    if (f.bold != -1) p += f.bold ? "<w:b/>" : "<w:b w:val=\"false\"/>";
    if (f.italic != -1) p += f.italic ? "<w:i/>" : "<w:i w:val=\"0\"/>";
    if (f.underline != -1) {
        static const std::map<int, const char*> kinds = {{0, "none"},   {1, "single"}, {2, "words"},
                                                         {3, "double"}, {4, "dotted"}, {6, "thick"}};
        auto it = kinds.find(f.underline);
        p += std::string("<w:u w:val=\"") + (it == kinds.end() ? "single" : it->second) + "\"/>";
    }
    return p.empty() ? p : "<w:rPr>" + p + "</w:rPr>";
}

std::string borders(const ParaProps& p) {
    static const char* names[5] = {"top", "left", "bottom", "right", "between"};
    static const char* lines[] = {"none",    "single",     "dotted", "dashSmallGap", "dashed",
                                  "dotDash", "dotDotDash", "double", "triple"};
    std::string out;
    for (int s = 0; s < 5; ++s) {
        const auto& b = p.borders[s];
        if (!b.set) continue;
        const char* line = b.lineStyle >= 0 && b.lineStyle <= 8 ? lines[b.lineStyle] : "single";
        out += std::string("<w:") + names[s] + " w:val=\"" + line + "\" w:sz=\"" + std::to_string(b.lineWidth) +
               "\" w:space=\"" + std::to_string(static_cast<long>(b.distance)) + "\"" +
               (b.shadow ? " w:shadow=\"1\"" : "") + "/>";
    }
    return out.empty() ? out : "<w:pBdr>" + out + "</w:pBdr>";
}

// Maps a colour index to the RRGGBB text that w:shd expects, so 7 gives FFFF00. Index 0 and
// indexes outside 0 to 16 give "auto".
const char* hexOf(long index) {
    static const char* hex[17] = {"auto",   "000000", "0000FF", "00FFFF", "00FF00", "FF00FF",
                                  "FF0000", "FFFF00", "FFFFFF", "000080", "008080", "008000",
                                  "800080", "800000", "808000", "808080", "C0C0C0"};
    return index >= 0 && index <= 16 ? hex[index] : "auto";
}

class BodyWriter {
public:
    explicit BodyWriter(const DocData& d) : d_(d) {
        std::map<std::string, const AnchorData*> anchors;
        for (const auto& a : d.anchors) anchors[a.bookmark] = &a;
        for (std::size_t i = 0; i < d.bookmarks.size(); ++i) {
            const auto [start, end] = d.bookmarkSpan(static_cast<int>(i));
            const BookmarkData& b = d.bookmarks[i];
            if (auto it = anchors.find(b.name); it != anchors.end()) {
                const AnchorData& a = *it->second;
                if (a.kind == kAnchorHyperlink) {
                    const std::string id = "rIdLink" + std::to_string(links.size() + 1);
                    links.emplace_back(id, a.address);
                    linkStarts_.emplace(start, id);
                    linkEnds_.emplace(end, b.name);
                } else if (a.kind == kAnchorTextBox) {
                    boxStarts_[start] = end;
                } else {
                    noteStarts_[start] = {end, a.kind};
                }
                continue;
            }
            starts_.emplace(start, b.name);
            ends_.emplace(end, b.name);
            ids_[b.name] = static_cast<int>(ids_.size());
        }
    }

    std::string footnotes, endnotes;                         // the notes parts' notes
    std::vector<std::pair<std::string, std::string>> links;  // relationship id, target

    // Alternates between tables and paragraphs. The index t only moves forward, which relies on
    // tables being sorted by start position. A table's end is the first position after it;
    // writeParagraph returns the position of the paragraph's last character, hence the + 1.
    std::string write() {
        const auto& tables = d_.tables();
        std::size_t t = 0;
        long pos = 0, n = d_.length();
        while (pos < n) {
            if (t < tables.size() && tables[t].start == pos) {
                writeTable(tables[t]);
                pos = tables[t].end;
                ++t;
                continue;
            }
            pos = writeParagraph(pos) + 1;
        }
        // A bookmark that reaches the very end of the document ends at n, one past the last
        // character, where no paragraph calls marks().
        marks(n);
        return out_;
    }

private:
    void marks(long pos) {
        for (auto [it, end] = ends_.equal_range(pos); it != end; ++it)
            if (written_.count(it->second))
                out_ += "<w:bookmarkEnd w:id=\"" + std::to_string(ids_[it->second]) + "\"/>";
        for (auto [it, end] = starts_.equal_range(pos); it != end; ++it) {
            out_ += "<w:bookmarkStart w:id=\"" + std::to_string(ids_[it->second]) + "\" w:name=\"" + esc(it->second) +
                    "\"/>";
            written_.insert(it->second);
            const auto [markStart, markEnd] = d_.bookmarkSpan(d_.findBookmark(it->second));
            if (markEnd == markStart) out_ += "<w:bookmarkEnd w:id=\"" + std::to_string(ids_[it->second]) + "\"/>";
        }
    }

    // Writes the paragraph starting at pos; returns its end character's position.
    long writeParagraph(long pos) {
        long e = d_.paragraphEnd(pos);
        const Elem& mark = d_.story.at(static_cast<std::size_t>(e));
        const ParaProps& p = d_.paras[mark.para];
        out_ += "<w:p><w:pPr>";
        if (p.style != d_.normalStyle) out_ += "<w:pStyle w:val=\"" + styleIdOf(d_.styles[p.style], p.style) + "\"/>";
        out_ += borders(p);
        out_ += runProps(d_, d_.fmts[mark.fmt]);
        if (mark.ch == kSectionBreak) out_ += "<w:sectPr/>";
        out_ += "</w:pPr>";
        // Runs: characters of one format between bookmark boundaries share a run.
        long i = pos;
        while (i < e) {
            marks(i);
            for (auto [it, end] = linkEnds_.equal_range(i); it != end; ++it) out_ += "</w:hyperlink>";
            for (auto [it, end] = linkStarts_.equal_range(i); it != end; ++it)
                out_ += "<w:hyperlink r:id=\"" + it->second + "\">";
            if (auto box = boxStarts_.find(i); box != boxStarts_.end()) {
                // A text box anchored here, as a drawing with its older form beside it.
                std::string content = "<w:txbxContent><w:p>";
                for (long k = i; k < box->second;) {
                    const Elem& f = d_.story.at(static_cast<std::size_t>(k));
                    if (f.ch == U'\v') {
                        content += "</w:p><w:p>";
                        ++k;
                        continue;
                    }
                    std::string text;
                    long m = k;
                    for (; m < box->second && d_.story.at(static_cast<std::size_t>(m)).fmt == f.fmt &&
                           d_.story.at(static_cast<std::size_t>(m)).ch != U'\v';
                         ++m)
                        appendUtf8(text, d_.story.at(static_cast<std::size_t>(m)).ch);
                    content += "<w:r>" + runProps(d_, d_.fmts[f.fmt]) + "<w:t xml:space=\"preserve\">" + esc(text) +
                               "</w:t></w:r>";
                    k = m;
                }
                content += "</w:p></w:txbxContent>";
                out_ +=
                    "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wp:anchor><a:graphic>"
                    "<a:graphicData><wps:wsp><wps:txbx>" +
                    content +
                    "</wps:txbx></wps:wsp></a:graphicData>"
                    "</a:graphic></wp:anchor></w:drawing></mc:Choice><mc:Fallback><w:pict><v:shape><v:textbox>" +
                    content + "</v:textbox></v:shape></w:pict></mc:Fallback></mc:AlternateContent></w:r>";
                i = std::max(i + 1, box->second);
                continue;
            }
            if (auto note = noteStarts_.find(i); note != noteStarts_.end()) {
                // The note's text goes to its part; a reference stands in its place.
                const bool endnote = note->second.second == kAnchorEndnote;
                const std::string id = std::to_string(++noteCount_);
                out_ += std::string("<w:r><w:") + (endnote ? "endnote" : "footnote") + "Reference w:id=\"" + id +
                        "\"/></w:r>";
                std::string& part = endnote ? endnotes : footnotes;
                part += std::string("<w:") + (endnote ? "endnote" : "footnote") + " w:id=\"" + id + "\"><w:p>";
                for (long k = i; k < note->second.first;) {
                    const Elem& f = d_.story.at(static_cast<std::size_t>(k));
                    std::string text;
                    long m = k;
                    for (; m < note->second.first && d_.story.at(static_cast<std::size_t>(m)).fmt == f.fmt; ++m)
                        appendUtf8(text, d_.story.at(static_cast<std::size_t>(m)).ch);
                    part += "<w:r>" + runProps(d_, d_.fmts[f.fmt]) + "<w:t xml:space=\"preserve\">" + esc(text) +
                            "</w:t></w:r>";
                    k = m;
                }
                part += std::string("</w:p></w:") + (endnote ? "endnote" : "footnote") + ">";
                i = std::max(i + 1, note->second.first);
                continue;
            }
            const Elem& first = d_.story.at(static_cast<std::size_t>(i));
            out_ += "<w:r>" + runProps(d_, d_.fmts[first.fmt]);
            std::string text;
            auto flush = [&] {
                if (!text.empty()) out_ += "<w:t xml:space=\"preserve\">" + esc(text) + "</w:t>";
                text.clear();
            };
            long j = i;
            for (; j < e; ++j) {
                const Elem& el = d_.story.at(static_cast<std::size_t>(j));
                if (j > i && (el.fmt != first.fmt || starts_.count(j) || ends_.count(j) || noteStarts_.count(j) ||
                              boxStarts_.count(j) || linkStarts_.count(j) || linkEnds_.count(j)))
                    break;
                switch (el.ch) {
                case U'\t':
                    flush();
                    out_ += "<w:tab/>";
                    break;
                case U'\v':
                    flush();
                    out_ += "<w:br/>";
                    break;
                case U'\f':
                    flush();
                    out_ += "<w:br w:type=\"page\"/>";
                    break;
                case kPicture:
                    flush();
                    out_ +=
                        "<w:drawing><wp:inline><a:graphic><a:graphicData><pic:pic><pic:blipFill>"
                        "<a:blip r:embed=\"rIdImage\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic>"
                        "</wp:inline></w:drawing>";
                    break;
                default: appendUtf8(text, el.ch);
                }
            }
            flush();
            out_ += "</w:r>";
            i = j;
        }
        for (auto [it, end] = linkEnds_.equal_range(e); it != end; ++it) out_ += "</w:hyperlink>";
        marks(e);
        out_ += "</w:p>";
        return e;
    }

    void writeTable(const TableInfo& t) {
        out_ += "<w:tbl>";
        for (const auto& row : t.rows) {
            out_ += "<w:tr>";
            for (const auto& cell : row.cells) {
                out_ += "<w:tc><w:tcPr>";
                if (cell.props.gridSpan > 1)
                    out_ += "<w:gridSpan w:val=\"" + std::to_string(cell.props.gridSpan) + "\"/>";
                if (cell.props.vMergeContinue) out_ += "<w:vMerge/>";
                if (cell.props.background || cell.props.foreground)
                    out_ += std::string("<w:shd w:val=\"clear\" w:color=\"") + hexOf(cell.props.foreground) +
                            "\" w:fill=\"" + hexOf(cell.props.background) + "\"/>";
                out_ += "</w:tcPr>";
                long p = cell.start;
                while (p <= cell.mark) p = writeParagraph(p) + 1;
                out_ += "</w:tc>";
            }
            marks(row.mark);
            out_ += "</w:tr>";
        }
        out_ += "</w:tbl>";
    }

    const DocData& d_;
    std::multimap<long, std::string> starts_, ends_;
    std::multimap<long, std::string> linkStarts_, linkEnds_;
    std::map<long, std::pair<long, long>> noteStarts_;  // start -> end, kind
    std::map<long, long> boxStarts_;                    // start -> end of a text box
    int noteCount_ = 0;
    std::map<std::string, int> ids_;
    std::set<std::string> written_;
    std::string out_;
};

std::string stylesPart(const DocData& d) {
    std::string out = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:styles xmlns:w=\"") +
                      kW + "\">";
    out += "<w:docDefaults><w:rPrDefault>" + runProps(d, d.defaults) + "</w:rPrDefault></w:docDefaults>";
    for (std::size_t i = 0; i < d.styles.size(); ++i) {
        const StyleData& s = d.styles[i];
        if (s.latent) continue;
        const char* type = s.type == wdStyleTypeCharacter ? "character"
                           : s.type == wdStyleTypeTable   ? "table"
                           : s.type == wdStyleTypeList    ? "numbering"
                                                          : "paragraph";
        out += std::string("<w:style w:type=\"") + type + "\" w:styleId=\"" + styleIdOf(s, static_cast<int>(i)) + "\"" +
               (static_cast<int>(i) == d.normalStyle || static_cast<int>(i) == d.dpfStyle ? " w:default=\"1\"" : "") +
               (s.builtIn ? "" : " w:customStyle=\"1\"") + "><w:name w:val=\"" + esc(s.name) + "\"/>";
        if (!s.aliases.empty()) out += "<w:aliases w:val=\"" + esc(s.aliases) + "\"/>";
        if (s.basedOn >= 0) out += "<w:basedOn w:val=\"" + styleIdOf(d.styles[s.basedOn], s.basedOn) + "\"/>";
        CharFormat f;
        f.bold = s.bold;
        f.italic = s.italic;
        f.underline = s.underline;
        out += runProps(d, f) + "</w:style>";
    }
    return out + "</w:styles>";
}

std::string valueXml(const PropertyValue& v) {
    if (std::holds_alternative<std::string>(v)) return "<vt:lpwstr>" + esc(std::get<std::string>(v)) + "</vt:lpwstr>";
    if (std::holds_alternative<long long>(v)) return "<vt:i4>" + toText(v) + "</vt:i4>";
    if (std::holds_alternative<double>(v)) return "<vt:r8>" + toText(v) + "</vt:r8>";
    if (std::holds_alternative<bool>(v))
        return std::string("<vt:bool>") + (std::get<bool>(v) ? "true" : "false") + "</vt:bool>";
    if (std::holds_alternative<Date>(v)) return "<vt:filetime>" + toText(v) + "</vt:filetime>";
    return "<vt:lpwstr></vt:lpwstr>";
}

}  // namespace

std::vector<Part> docxParts(const Document& doc) {
    const auto& dp = detail::Access::doc(doc);
    if (!dp) component::throwObjectNotSet(kErrorSource);
    const DocData& d = *dp;
    std::vector<Part> parts;
    parts.emplace_back(
        "[Content_Types].xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Default Extension=\"png\" ContentType=\"image/png\"/>"
        "<Override PartName=\"/word/document.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
        "<Override PartName=\"/word/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
        "<Override PartName=\"/word/footnotes.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.footnotes+xml\"/>"
        "<Override PartName=\"/word/endnotes.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.endnotes+xml\"/>"
        "<Override PartName=\"/docProps/core.xml\" ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
        "<Override PartName=\"/docProps/app.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
        "<Override PartName=\"/docProps/custom.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.custom-properties+xml\"/>"
        "</Types>");
    parts.emplace_back(
        "_rels/.rels",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"word/document.xml\"/>"
        "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" Target=\"docProps/core.xml\"/>"
        "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties\" Target=\"docProps/app.xml\"/>"
        "<Relationship Id=\"rId4\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/custom-properties\" Target=\"docProps/custom.xml\"/>"
        "</Relationships>");
    BodyWriter body(d);
    const std::string bodyXml = body.write();
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    std::string rels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rIdStyles\" Type=\"" +
        rel +
        "styles\" Target=\"styles.xml\"/>"
        "<Relationship Id=\"rIdImage\" Type=\"" +
        rel +
        "image\" Target=\"media/image1.png\"/>"
        "<Relationship Id=\"rIdFootnotes\" Type=\"" +
        rel +
        "footnotes\" Target=\"footnotes.xml\"/>"
        "<Relationship Id=\"rIdEndnotes\" Type=\"" +
        rel + "endnotes\" Target=\"endnotes.xml\"/>";
    for (const auto& [id, target] : body.links)
        rels += "<Relationship Id=\"" + id + "\" Type=\"" + rel + "hyperlink\" Target=\"" + esc(target) +
                "\" TargetMode=\"External\"/>";
    parts.emplace_back("word/_rels/document.xml.rels", rels + "</Relationships>");
    parts.emplace_back("word/footnotes.xml",
                       std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:footnotes xmlns:w=\"") + kW + "\">" +
                           body.footnotes + "</w:footnotes>");
    parts.emplace_back("word/endnotes.xml",
                       std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:endnotes xmlns:w=\"") + kW + "\">" +
                           body.endnotes + "</w:endnotes>");
    parts.emplace_back("word/media/image1.png", std::string("\x89PNG\r\n\x1a\n", 8));
    parts.emplace_back("word/styles.xml", stylesPart(d));
    parts.emplace_back(
        "word/document.xml",
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:document xmlns:w=\"") + kW +
            "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
            " xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\""
            " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
            " xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\""
            " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\""
            " xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\""
            " xmlns:v=\"urn:schemas-microsoft-com:vml\"><w:body>" +
            bodyXml + "</w:body></w:document>");
    // Properties: the built-in ones to core.xml and app.xml, the custom ones to custom.xml.
    static const std::map<std::string, std::string> core = {{"Title", "dc:title"},
                                                            {"Subject", "dc:subject"},
                                                            {"Author", "dc:creator"},
                                                            {"Keywords", "cp:keywords"},
                                                            {"Comments", "dc:description"},
                                                            {"Last Author", "cp:lastModifiedBy"},
                                                            {"Revision Number", "cp:revision"},
                                                            {"Last Print Date", "cp:lastPrinted"},
                                                            {"Creation Date", "dcterms:created"},
                                                            {"Last Save Time", "dcterms:modified"},
                                                            {"Category", "cp:category"},
                                                            {"Content Status", "cp:contentStatus"},
                                                            {"Language", "dc:language"},
                                                            {"Document Version", "cp:version"},
                                                            {"Content Type", "cp:contentType"}};
    static const std::map<std::string, std::string> app = {
        {"Template", "Template"},
        {"Total Editing Time", "TotalTime"},
        {"Number of Pages", "Pages"},
        {"Number of Words", "Words"},
        {"Number of Characters", "Characters"},
        {"Application Name", "Application"},
        {"Security", "DocSecurity"},
        {"Format", "PresentationFormat"},
        {"Manager", "Manager"},
        {"Company", "Company"},
        {"Number of Lines", "Lines"},
        {"Number of Paragraphs", "Paragraphs"},
        {"Hyperlink Base", "HyperlinkBase"},
        {"Number of Characters (with spaces)", "CharactersWithSpaces"}};
    std::string coreXml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\">";
    std::string appXml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">";
    for (const auto& p : d.builtin) {
        std::string text = p.unreadable ? std::string("not a value") : toText(p.value);
        if (text.empty()) continue;
        if (auto it = core.find(p.name); it != core.end())
            coreXml += "<" + it->second + ">" + esc(text) + "</" + it->second + ">";
        else if (auto at = app.find(p.name); at != app.end())
            appXml += "<" + at->second + ">" + esc(text) + "</" + at->second + ">";
    }
    parts.emplace_back("docProps/core.xml", coreXml + "</cp:coreProperties>");
    parts.emplace_back("docProps/app.xml", appXml + "</Properties>");
    std::string custom =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/custom-properties\" xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">";
    int pid = 2;
    for (const auto& p : d.custom)
        custom += "<property fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" pid=\"" + std::to_string(pid++) +
                  "\" name=\"" + esc(p.name) + "\">" +
                  (p.unreadable ? std::string("<vt:blob>AA==</vt:blob>") : valueXml(p.value)) + "</property>";
    parts.emplace_back("docProps/custom.xml", custom + "</Properties>");
    return parts;
}

void writeZip(const std::string& path, const std::vector<Part>& parts) {
    int error = 0;
    owners::ZipPtr z(zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error));
    if (!z) throw component::Error(kErrCommandFailed, "Cannot create the zip file " + path, kErrorSource);
    for (const auto& [name, bytes] : parts) {
        // libzip reads the buffer when the archive is closed: keep a copy alive until then.
        std::unique_ptr<void, FreeBuffer> copy;
        if (!bytes.empty()) {
            copy.reset(std::malloc(bytes.size()));
            std::memcpy(copy.get(), bytes.data(), bytes.size());
        }
        owners::ZipSourcePtr src(zip_source_buffer(z.get(), copy.get(), bytes.size(), copy ? 1 : 0));
        if (!src) throw component::Error(kErrCommandFailed, "Cannot add " + name + " to " + path, kErrorSource);
        copy.release();  // the source frees it
        if (zip_file_add(z.get(), name.c_str(), src.get(), ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0)
            throw component::Error(kErrCommandFailed, "Cannot add " + name + " to " + path, kErrorSource);
        src.release();  // the archive has it now
    }
    if (zip_close(z.get()) != 0)
        throw component::Error(kErrCommandFailed, "Cannot write the zip file " + path, kErrorSource);
    z.release();  // closed and freed
}

void writeDocx(const Document& doc, const std::string& path) { writeZip(path, docxParts(doc)); }

}  // namespace wordproc::testkit
