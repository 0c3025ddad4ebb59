// The .docx reader: the zip package (libzip), its XML parts (libxml2), into a builder.
#include "platform/wordproc/detail/docx_reader.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlreader.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>

#include "platform/owners/xml.h"
#include "platform/owners/zip.h"
#include "platform/wordproc/detail/data.h"
#include "platform/wordproc/detail/symbol_fonts.h"

namespace wordproc::detail {

namespace {

// Raises kErrCorruptFile with the file's name ahead of the cause. It does not return, so the code
// after a failed check can rely on what was checked.
[[noreturn]] void corrupt(const std::string& file, const std::string& why) {
    raise(kErrCorruptFile, "The file \"" + file + "\" cannot be opened: " + why);
}

// "12 MB", for messages about memory.
std::string megabytes(long long bytes) { return std::to_string((bytes + 999'999) / 1'000'000) + " MB"; }

// ---- the zip container ----

using owners::XmlDocPtr;

class Package {
public:
    Package(const std::string& bytes, std::string file) : file_(std::move(file)) {
        static const unsigned char ole[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
        if (bytes.size() >= 8 && std::memcmp(bytes.data(), ole, 8) == 0)
            corrupt(file_, "it is encrypted or in the older binary format; only .docx packages can be read");
        if (bytes.empty()) corrupt(file_, "it is empty");
        owners::ZipError error;
        owners::ZipSourcePtr src(zip_source_buffer_create(bytes.data(), bytes.size(), 0, error.get()));
        if (!src) corrupt(file_, "out of memory");
        zip_.reset(zip_open_from_source(src.get(), ZIP_RDONLY, error.get()));
        if (!zip_) {
            const int code = error.code();
            bool looksZip = bytes.size() >= 4 && bytes.compare(0, 4, "PK\x03\x04") == 0;
            if (code == ZIP_ER_NOZIP && looksZip) corrupt(file_, "the zip archive is truncated or damaged");
            if (code == ZIP_ER_NOZIP) corrupt(file_, "it is not a zip archive");
            if (code == ZIP_ER_INCONS) corrupt(file_, "the zip archive is inconsistent (truncated or damaged)");
            corrupt(file_, std::string("the zip archive cannot be read (") + error.text() + ")");
        }
        src.release();  // the archive has it now
        zip_t* z = zip_.get();
        zip_int64_t n = zip_get_num_entries(z, 0);
        for (zip_int64_t i = 0; i < n; ++i) {
            if (const char* name = zip_get_name(z, static_cast<zip_uint64_t>(i), 0)) names_.emplace_back(name);
            zip_stat_t st;
            zip_stat_init(&st);
            if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE))
                unpacked_ += static_cast<long long>(std::min<zip_uint64_t>(st.size, kMaxTotalSize));
        }
        unpacked_ = std::min(unpacked_, kMaxTotalSize);
        budget_ = memoryBudget();
    }

    // The most characters the document may hold: ten times what the package unpacks to (as
    // its directory says), at least kMinTextLimit.
    long long textLimit() const { return std::max(kMinTextLimit, 10 * unpacked_); }
    // Memory available to the reading and its conversion, and what the parts read whole take.
    long long budget() const { return budget_; }
    long long wholeMemory() const { return wholeMemory_; }

    // The entry's name as the zip holds it (part names compare without case), or "".
    std::string find(std::string name) const {
        // Part names may be written from the root, as in "/word/document.xml", while zip entries
        // have no leading slash.
        if (!name.empty() && name[0] == '/') name.erase(0, 1);
        // An exact match wins over one that differs in case, even if the latter comes earlier in
        // the archive.
        for (const auto& n : names_)
            if (n == name) return n;
        for (const auto& n : names_)
            if (n.size() == name.size() && std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
                    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                }))
                return n;
        return {};
    }

    // An entry read as a stream, its bytes counted against the limits and against the size
    // the zip directory gives: a package that says less than it holds is damaged.
    class Stream {
    public:
        Stream(Package& pkg, const std::string& name, long long limit) : pkg_(pkg), name_(name) {
            zip_stat_t st;
            zip_stat_init(&st);
            if (zip_stat(pkg.zip_.get(), name.c_str(), 0, &st) != 0)
                corrupt(pkg.file_, "the part " + name + " cannot be read");
            if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
                corrupt(pkg.file_, "the part " + name + " is encrypted");
            if (!(st.valid & ZIP_STAT_SIZE)) corrupt(pkg.file_, "the part " + name + " has no size");
            declared_ = static_cast<long long>(st.size);
            packed_ = (st.valid & ZIP_STAT_COMP_SIZE) ? static_cast<long long>(st.comp_size) : declared_;
            limit_ = limit;
            checkSize(declared_);
            if (limit == kMaxWholePartSize) {
                // Read whole and parsed: its memory is known before a byte is read.
                const long long need = declared_ * kMemoryPerWholePartByte;
                if (pkg.wholeMemory_ + need > pkg.budget_)
                    corrupt(pkg.file_, "the part " + name + " unpacks to " + std::to_string(declared_) +
                                           " bytes, which need about " + megabytes(pkg.wholeMemory_ + need) +
                                           " of memory to read, more than the " + megabytes(pkg.budget_) +
                                           " available");
                pkg.wholeMemory_ += need;
            }
            file_.reset(zip_fopen(pkg.zip_.get(), name.c_str(), 0));
            if (!file_)
                corrupt(pkg.file_, "the part " + name + " cannot be opened (" + zip_strerror(pkg.zip_.get()) + ")");
        }

        // Up to n bytes into buf; 0 at the end. Raises for a damaged entry or one past a limit.
        std::size_t read(char* buf, std::size_t n) {
            if (done_) return 0;
            zip_int64_t r = zip_fread(file_.get(), buf, static_cast<zip_uint64_t>(n));
            if (r < 0) {
                if (zip_error_code_zip(zip_file_get_error(file_.get())) == ZIP_ER_CRC)
                    corrupt(pkg_.file_, "the part " + name_ + " is damaged (its checksum does not match its bytes)");
                if (got_ >= declared_)  // libzip found the data longer than the directory says
                    overstated();
                corrupt(pkg_.file_, "the part " + name_ + " is damaged (" + zip_file_strerror(file_.get()) + ")");
            }
            if (r == 0) {
                done_ = true;
                if (got_ != declared_) corrupt(pkg_.file_, "the part " + name_ + " is truncated");
                return 0;
            }
            got_ += r;
            pkg_.total_ += r;
            if (got_ > declared_) overstated();
            checkSize(got_);
            return static_cast<std::size_t>(r);
        }

        // True once every byte of the entry has been read.
        bool atEnd() const { return done_; }

        std::string readAll() {
            std::string out;
            // The constructor has already refused a declared size above the limit, so this
            // reservation stays within it.
            out.reserve(static_cast<std::size_t>(std::min(declared_, limit_)));
            char buf[1 << 16];
            while (std::size_t n = read(buf, sizeof buf)) out.append(buf, n);
            return out;
        }

    private:
        void checkSize(long long size) const {
            if (size > limit_ || pkg_.total_ + (size - got_) > kMaxTotalSize)
                corrupt(pkg_.file_, "the part " + name_ + " unpacks to " + std::to_string(size) +
                                        " bytes or more, more than this reader accepts (a zip bomb?)");
            if (size > (1ll << 20) && size / std::max(1ll, packed_) > kMaxRatio)
                corrupt(pkg_.file_, "the part " + name_ + " is compressed " +
                                        std::to_string(size / std::max(1ll, packed_)) +
                                        " to 1, more than this reader accepts (a zip bomb?)");
        }
        [[noreturn]] void overstated() const {
            corrupt(pkg_.file_, "the part " + name_ + " holds more than the " + std::to_string(declared_) +
                                    " bytes its zip directory entry gives (the package is damaged)");
        }

        Package& pkg_;
        std::string name_;
        owners::ZipFilePtr file_;
        long long declared_ = 0, packed_ = 0, limit_ = 0, got_ = 0;
        bool done_ = false;
    };

    std::string read(const std::string& name) { return Stream(*this, name, kMaxWholePartSize).readAll(); }
    std::unique_ptr<Stream> stream(const std::string& name) {
        return std::make_unique<Stream>(*this, name, kMaxPartSize);
    }

    const std::string& file() const { return file_; }

private:
    std::string file_;
    owners::ZipPtr zip_;
    std::vector<std::string> names_;
    long long total_ = 0;
    long long unpacked_ = 0;
    long long budget_ = 0;
    long long wholeMemory_ = 0;
};

// ---- XML ----

XmlDocPtr parseXml(const std::string& bytes, const std::string& part, const std::string& file) {
    // A document type could declare entities; the package format has none, so refuse it
    // before parsing rather than let any entity be expanded or fetched.
    if (bytes.find("<!DOCTYPE") != std::string::npos || bytes.find("<!ENTITY") != std::string::npos)
        corrupt(file, "the part " + part +
                          " declares a document type or entities, which a package never does "
                          "(external entities are never fetched)");
    owners::XmlParserCtxtPtr ctxt(xmlNewParserCtxt());
    if (!ctxt) corrupt(file, "out of memory");
    // Without XML_PARSE_HUGE, libxml2's limits on nesting depth and text size stay in force.
    int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA | XML_PARSE_COMPACT;
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) corrupt(file, "the part " + part + " is too large");
    XmlDocPtr doc(
        xmlCtxtReadMemory(ctxt.get(), bytes.data(), static_cast<int>(bytes.size()), part.c_str(), nullptr, options));
    if (!doc || !ctxt->wellFormed) {
        std::string why = "malformed XML";
        if (const xmlError* e = xmlCtxtGetLastError(ctxt.get()); e && e->message) {
            std::string msg = e->message;
            while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
            why += " at line " + std::to_string(e->line) + ": " + msg;
        }
        corrupt(file, "the part " + part + " is " + why);
    }
    if (doc->intSubset || doc->extSubset)
        corrupt(file, "the part " + part + " declares a document type, which a package never does");
    return doc;
}

enum class Ns { Other, W, R, MC, A, V, Rel, Ct, Math };

Ns classify(const xmlNs* ns);

// Every element of a part shares a handful of namespace records: remember the last one. The
// main part is read as a stream whose records come and go, so the name is compared too.
Ns nsOf(const xmlNs* ns) {
    // One cache per thread, so parallel readers do not disturb each other. The stored pointer is
    // compared but not followed, as the record it named may have been freed.
    thread_local const xmlNs* last = nullptr;
    thread_local std::string lastHref;
    thread_local Ns lastKind = Ns::Other;
    const char* href = ns && ns->href ? reinterpret_cast<const char*>(ns->href) : "";
    // The address alone is not enough: a new record can be given the address of a freed one, and
    // the text comparison catches that. A missing namespace is compared as an empty name.
    if (ns != last || lastHref != href) {
        last = ns;
        lastHref = href;
        lastKind = classify(ns);
    }
    return lastKind;
}

Ns classify(const xmlNs* ns) {
    if (!ns || !ns->href) return Ns::Other;
    std::string_view h = reinterpret_cast<const char*>(ns->href);
    if (h == "http://schemas.openxmlformats.org/wordprocessingml/2006/main" ||
        h == "http://purl.oclc.org/ooxml/wordprocessingml/main")
        return Ns::W;
    if (h == "http://schemas.openxmlformats.org/officeDocument/2006/relationships" ||
        h == "http://purl.oclc.org/ooxml/officeDocument/relationships")
        return Ns::R;
    if (h == "http://schemas.openxmlformats.org/markup-compatibility/2006") return Ns::MC;
    if (h == "http://schemas.openxmlformats.org/drawingml/2006/main" ||
        h == "http://purl.oclc.org/ooxml/drawingml/main")
        return Ns::A;
    if (h == "urn:schemas-microsoft-com:vml") return Ns::V;
    if (h == "http://schemas.openxmlformats.org/officeDocument/2006/math" ||
        h == "http://purl.oclc.org/ooxml/officeDocument/math")
        return Ns::Math;
    if (h == "http://schemas.openxmlformats.org/package/2006/relationships") return Ns::Rel;
    if (h == "http://schemas.openxmlformats.org/package/2006/content-types") return Ns::Ct;
    return Ns::Other;
}

bool is(const xmlNode* n, Ns ns, const char* name) {
    return n && n->type == XML_ELEMENT_NODE && nsOf(n->ns) == ns &&
           std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0;
}
bool isW(const xmlNode* n, const char* name) { return is(n, Ns::W, name); }
std::string_view local(const xmlNode* n) { return reinterpret_cast<const char*>(n->name); }

template <class F>
void eachChild(const xmlNode* n, F&& f) {
    // Visits direct child elements in document order and passes over text and comments. A null
    // parent counts as having no children, so optional wrappers need no test by the caller.
    for (const xmlNode* c = n ? n->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) f(c);
}

// Returns the first direct child that matches, or null. Null in gives null out, which allows
// chains such as childW(childW(root, "docDefaults"), "rPrDefault").
const xmlNode* child(const xmlNode* n, Ns ns, const char* name) {
    for (const xmlNode* c = n ? n->children : nullptr; c; c = c->next)
        if (is(c, ns, name)) return c;
    return nullptr;
}
const xmlNode* childW(const xmlNode* n, const char* name) { return child(n, Ns::W, name); }

// An attribute by local name in the given namespace family (or without a namespace).
std::optional<std::string> attr(const xmlNode* n, const char* name, Ns ns = Ns::W) {
    // Null gives no value, so attr(childW(n, "name"), "val") covers a missing element and a
    // missing attribute alike.
    if (!n) return std::nullopt;
    for (const xmlAttr* a = n->properties; a; a = a->next) {
        if (std::strcmp(reinterpret_cast<const char*>(a->name), name) != 0) continue;
        // An attribute without a namespace matches whatever family is asked for. One with a
        // namespace must be of that family, so asking for "id" in W skips an id that belongs to R.
        if (a->ns && nsOf(a->ns) != ns) continue;
        // The common case, a single text node, is copied directly; other shapes are left to
        // libxml2 to put together.
        if (a->children && !a->children->next && a->children->type == XML_TEXT_NODE)
            return std::string(a->children->content ? reinterpret_cast<const char*>(a->children->content) : "");
        return owners::takeXmlString(xmlNodeListGetString(n->doc, a->children, 1));
    }
    return std::nullopt;
}

std::string textOf(const xmlNode* n) {
    // The short path for an element that holds one text node. Otherwise the text of its whole
    // subtree is joined. The node must not be null.
    if (n->children && !n->children->next && n->children->type == XML_TEXT_NODE && n->children->content)
        return reinterpret_cast<const char*>(n->children->content);
    return owners::takeXmlString(xmlNodeGetContent(n));
}

// An on/off property: present means on unless its value says off.
std::optional<bool> onOff(const xmlNode* props, const char* name) {
    const xmlNode* n = childW(props, name);
    // Absent is kept apart from off: no value means the setting comes from elsewhere, such as the
    // style. A bare <w:b/> is on, val="0" is off, and a value that is not one of the three words
    // below counts as on.
    if (!n) return std::nullopt;
    auto v = attr(n, "val");
    if (!v) return true;
    return !(*v == "false" || *v == "0" || *v == "off");
}

// Searches the whole subtree but not n itself. The recursion is bounded by libxml2's own limit on
// nesting depth.
bool hasDescendant(const xmlNode* n, Ns ns, const char* name) {
    for (const xmlNode* c = n ? n->children : nullptr; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        if (is(c, ns, name) || hasDescendant(c, ns, name)) return true;
    }
    return false;
}

// One branch of an alternate-content block: the first choice, else the fallback.
const xmlNode* alternateBranch(const xmlNode* n) {
    // The branches are alternatives for the same content, so reading both would duplicate it. Null
    // comes back when neither is there, which the callers' loops accept.
    if (const xmlNode* c = child(n, Ns::MC, "Choice")) return c;
    return child(n, Ns::MC, "Fallback");
}

// ---- relationships, content types ----

struct Relationship {
    // One link from a part to another. The target is kept as written: a path to resolve against
    // the source part's folder or, when external, an address outside the package.
    std::string id, type, target;
    bool external = false;
};

std::string folderOf(const std::string& part) {
    // Keeps the slash: "word/document.xml" gives "word/", and a name without a folder gives an
    // empty string, so a file name can be appended in both cases.
    auto slash = part.rfind('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

std::string resolvePart(const std::string& base, std::string target) {
    // A target from the root ignores the base. Others are joined to the base's folder:
    // "../docProps/app.xml" seen from "word/document.xml" becomes "docProps/app.xml".
    if (!target.empty() && target[0] == '/') return target.substr(1);
    std::string joined = folderOf(base) + target;
    std::vector<std::string> parts;
    std::stringstream ss(joined);
    for (std::string seg; std::getline(ss, seg, '/');) {
        if (seg.empty() || seg == ".") continue;
        if (seg == "..") {
            // A ".." with nothing left to remove is dropped, so the result stays inside the
            // package.
            if (!parts.empty()) parts.pop_back();
        } else {
            parts.push_back(seg);
        }
    }
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
    return out;
}

// Relationships sit in a folder beside the part: those of "word/document.xml" are in
// "word/_rels/document.xml.rels".
std::string relsPartOf(const std::string& part) {
    return folderOf(part) + "_rels/" + part.substr(folderOf(part).size()) + ".rels";
}

// Relationship types are compared by their endings, because the variants of the format share the
// last segment and differ before it.
bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// ---- values ----

std::optional<long long> parseInteger(std::string s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    s = s.substr(i);
    if (s.empty()) return std::nullopt;
    // strtoll reports an overflow through errno and does not clear it on success, so an old value
    // would be taken for a failure.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(s.c_str(), &end, 10);
    // The whole text must be used up: "12" passes, while "12pt" gives no value, as does a number
    // too large for long long.
    if (errno || !end || *end) return std::nullopt;
    return v;
}

std::optional<double> parseReal(const std::string& s) {
    if (s.empty()) return std::nullopt;
    std::istringstream in(s);
    // Fixes the decimal point, so "1.5" reads the same whatever locale the program runs in.
    in.imbue(std::locale::classic());
    double v;
    in >> v;
    if (in.fail() || !in.eof() || !std::isfinite(v)) {
        in.clear();
        // Characters were left after the number. Spaces are fine, so "1.5 " passes, but "1.5x"
        // does not.
        if (!(in >> std::ws).eof()) return std::nullopt;
        if (!std::isfinite(v)) return std::nullopt;
    }
    return v;
}

// The date and time of a count of seconds from 1970-01-01T00:00:00 UTC.
Date civilFromSeconds(std::chrono::sys_seconds t) {
    const std::chrono::sys_days day = std::chrono::floor<std::chrono::days>(t);
    const std::chrono::year_month_day date{day};
    const std::chrono::hh_mm_ss time{t - day};
    return Date{static_cast<int>(date.year()),
                static_cast<int>(static_cast<unsigned>(date.month())),
                static_cast<int>(static_cast<unsigned>(date.day())),
                static_cast<int>(time.hours().count()),
                static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count())};
}

// W3C date-time: YYYY-MM-DD[THH:MM[:SS[.f]]][Z|+HH:MM|-HH:MM], normalised to UTC.
std::optional<Date> parseDate(std::string s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.erase(0, 1);
    int y = 0, mo = 1, d = 1, h = 0, mi = 0, se = 0;
    auto digits = [&](std::size_t pos, std::size_t n, int& out) {
        if (pos + n > s.size()) return false;
        int v = 0;
        for (std::size_t i = pos; i < pos + n; ++i) {
            if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
            v = v * 10 + (s[i] - '0');
        }
        out = v;
        return true;
    };
    if (!digits(0, 4, y)) return std::nullopt;
    std::size_t p = 4;
    if (p < s.size() && s[p] == '-') {
        if (!digits(p + 1, 2, mo)) return std::nullopt;
        p += 3;
        if (p < s.size() && s[p] == '-') {
            if (!digits(p + 1, 2, d)) return std::nullopt;
            p += 3;
        }
    }
    long long offset = 0;
    if (p < s.size() && (s[p] == 'T' || s[p] == ' ')) {
        if (!digits(p + 1, 2, h) || p + 3 >= s.size() || s[p + 3] != ':' || !digits(p + 4, 2, mi)) return std::nullopt;
        p += 6;
        if (p < s.size() && s[p] == ':') {
            if (!digits(p + 1, 2, se)) return std::nullopt;
            p += 3;
            if (p < s.size() && s[p] == '.') {
                ++p;
                while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) ++p;
            }
        }
        if (p < s.size() && s[p] == 'Z') {
            ++p;
        } else if (p < s.size() && (s[p] == '+' || s[p] == '-')) {
            int oh, om;
            if (!digits(p + 1, 2, oh) || p + 3 >= s.size() || s[p + 3] != ':' || !digits(p + 4, 2, om))
                return std::nullopt;
            offset = (s[p] == '+' ? 1 : -1) * (oh * 3600LL + om * 60LL);
            p += 6;
        }
    }
    if (p != s.size() || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 24 || mi > 59 || se > 60) return std::nullopt;
    // A day past the month's end counts on into the next month ("02-30" is March 2nd or 1st).
    const std::chrono::year_month_day date{std::chrono::year{y}, std::chrono::month{static_cast<unsigned>(mo)},
                                           std::chrono::day{static_cast<unsigned>(d)}};
    const std::chrono::sys_seconds t = std::chrono::sys_days{date} + std::chrono::hours{h} + std::chrono::minutes{mi} +
                                       std::chrono::seconds{se - offset};
    return civilFromSeconds(t);
}

// ---- colours ----

long nearestColorIndex(const std::optional<std::string>& hex) {
    if (!hex || hex->size() != 6 || *hex == "auto") return wdAuto;
    unsigned v = 0;
    const char* end = hex->data() + hex->size();
    if (auto [stop, ec] = std::from_chars(hex->data(), end, v, 16); ec != std::errc() || stop != end) return wdAuto;
    static const unsigned palette[17] = {0,        0x000000, 0x0000FF, 0x00FFFF, 0x00FF00, 0xFF00FF,
                                         0xFF0000, 0xFFFF00, 0xFFFFFF, 0x000080, 0x008080, 0x008000,
                                         0x800080, 0x800000, 0x808000, 0x808080, 0xC0C0C0};
    long best = 1;
    long long bestDistance = -1;
    for (long i = 1; i <= 16; ++i) {
        long long dr = static_cast<long long>((v >> 16) & 255) - ((palette[i] >> 16) & 255);
        long long dg = static_cast<long long>((v >> 8) & 255) - ((palette[i] >> 8) & 255);
        long long db = static_cast<long long>(v & 255) - (palette[i] & 255);
        long long dist = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || dist < bestDistance) {
            bestDistance = dist;
            best = i;
        }
    }
    return best;
}

long lineStyleOf(std::string_view v) {
    static const std::pair<const char*, long> styles[] = {{"nil", 0},
                                                          {"none", 0},
                                                          {"single", 1},
                                                          {"dotted", 2},
                                                          {"dashSmallGap", 3},
                                                          {"dashed", 4},
                                                          {"dotDash", 5},
                                                          {"dotDotDash", 6},
                                                          {"double", 7},
                                                          {"triple", 8},
                                                          {"thinThickSmallGap", 9},
                                                          {"thickThinSmallGap", 10},
                                                          {"thinThickThinSmallGap", 11},
                                                          {"thinThickMediumGap", 12},
                                                          {"thickThinMediumGap", 13},
                                                          {"thinThickThinMediumGap", 14},
                                                          {"thinThickLargeGap", 15},
                                                          {"thickThinLargeGap", 16},
                                                          {"thinThickThinLargeGap", 17},
                                                          {"wave", 18},
                                                          {"doubleWave", 19},
                                                          {"dashDotStroked", 20},
                                                          {"threeDEmboss", 21},
                                                          {"threeDEngrave", 22},
                                                          {"outset", 23},
                                                          {"inset", 24}};
    for (const auto& [name, value] : styles)
        if (v == name) return value;
    return wdLineStyleSingle;
}

long underlineOf(std::string_view v) {
    if (v == "none") return wdUnderlineNone;
    if (v == "words") return wdUnderlineWords;
    if (v == "double") return wdUnderlineDouble;
    if (v == "dotted") return wdUnderlineDotted;
    if (v == "thick") return wdUnderlineThick;
    // Kinds of underline not told apart above, "wave" for one, come out as a single line, so the
    // text stays underlined.
    return wdUnderlineSingle;
}

// ---- the reader ----

struct StyleDef {
    // One style as read from the styles part. It is held back until the whole part is read,
    // because it may be based on a style that comes later and is known only by id.
    std::string id, name;
    long type = wdStyleTypeParagraph;
    std::string basedOnId;
    StyleSpec wanted;
    // Kept out of wanted and handed to paragraphs that name this style.
    ParaSpec borders;
};

class Reader {
public:
    Reader(Package& pkg, DocumentBuilder& b) : pkg_(pkg), b_(b) {}

    void run() {
        std::string ct = pkg_.find("[Content_Types].xml");
        if (ct.empty()) corrupt(pkg_.file(), "it is not a word-processing package ([Content_Types].xml is missing)");
        auto types = parseXml(pkg_.read(ct), ct, pkg_.file());
        auto rootRels = relationships("");
        std::string main;
        // The package's own relationships name the main part. Only if they do not is it sought by
        // content type.
        for (const auto& r : rootRels)
            if (endsWith(r.type, "/officeDocument") && !r.external) main = resolvePart("", r.target);
        if (main.empty()) main = overrideOfType(types.get(), ".main+xml");
        if (main.empty()) corrupt(pkg_.file(), "the package names no main document part");
        std::string mainType = contentTypeOf(types.get(), main);
        // An unlisted type is tolerated, but one that names another kind of document, such as a
        // spreadsheet, is refused. The two words cover the types accepted as word-processing
        // documents.
        if (!mainType.empty() && mainType.find("wordprocessingml") == std::string::npos &&
            mainType.find("ms-word") == std::string::npos)
            corrupt(pkg_.file(), "its main part is not a word-processing document (" + mainType + ")");
        // main is the name the package uses and mainEntry the one in the zip, which may differ in
        // case. Reading needs the latter.
        std::string mainEntry = pkg_.find(main);
        if (mainEntry.empty()) corrupt(pkg_.file(), "the main document part " + main + " is missing");

        auto mainRels = relationships(mainEntry);
        // This must come before readMain: paragraphs need style names and borders, and references
        // need link targets and notes, at the moment they are streamed. The order of the
        // relationships among themselves does not matter.
        for (const auto& r : mainRels) {
            if (r.external) {
                // External targets are only remembered as addresses; nothing outside the package
                // is opened.
                if (endsWith(r.type, "/hyperlink")) linkTargets_[r.id] = r.target;
                continue;
            }
            if (endsWith(r.type, "/styles")) readStyles(resolvePart(mainEntry, r.target));
            else if (endsWith(r.type, "/footnotes")) readNotes(resolvePart(mainEntry, r.target), footnotes_);
            else if (endsWith(r.type, "/endnotes")) readNotes(resolvePart(mainEntry, r.target), endnotes_);
        }
        for (const auto& r : rootRels) {
            if (r.external) continue;
            std::string part = resolvePart("", r.target);
            if (endsWith(r.type, "/core-properties")) readCore(part);
            else if (endsWith(r.type, "/extended-properties") || endsWith(r.type, "/extendedProperties")) readApp(part);
            else if (endsWith(r.type, "/custom-properties") || endsWith(r.type, "/customProperties")) readCustom(part);
        }
        readMain(mainEntry, main);
    }

    // The main part, as a stream: each element of the body is expanded, read into the
    // builder and let go before the next, so the part's markup is never held whole.
    void readMain(const std::string& entry, const std::string& main) {
        struct Input {
            std::unique_ptr<Package::Stream> stream;
            std::optional<component::Error> error;
        } input{pkg_.stream(entry), std::nullopt};
        auto readInput = [](void* context, char* buffer, int length) -> int {
            auto* in = static_cast<Input*>(context);
            try {
                return static_cast<int>(in->stream->read(buffer, static_cast<std::size_t>(length)));
            } catch (const component::Error& e) {
                in->error = e;  // not through the parser's C frames: raised once it returns
                return -1;
            }
        };
        struct FirstError {
            std::string message;
            int line = 0;
            bool fatal = false;  // the part is not well formed: nothing after the fault is read
        } first;
        xmlStructuredErrorFunc onError = [](void* context, xmlErrorPtr e) {
            auto* f = static_cast<FirstError*>(context);
            if (!e || e->level < XML_ERR_ERROR || !e->message) return;
            // The first error, or the first fatal one after errors the parser went past.
            const bool firstFatal = e->level == XML_ERR_FATAL && !f->fatal;
            if (e->level == XML_ERR_FATAL) f->fatal = true;
            if (!f->message.empty() && !firstFatal) return;
            f->message = e->message;
            while (!f->message.empty() && (f->message.back() == '\n' || f->message.back() == ' '))
                f->message.pop_back();
            f->line = e->line;
        };
        const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA |
                            XML_PARSE_COMPACT;
        owners::XmlTextReaderPtr reader(xmlReaderForIO(readInput, nullptr, &input, entry.c_str(), nullptr, options));
        if (!reader) corrupt(pkg_.file(), "out of memory");
        xmlTextReaderSetStructuredErrorHandler(reader.get(), onError, &first);
        bool sawRoot = false, rootIsDocument = false, inBody = false;
        int ret = xmlTextReaderRead(reader.get());
        while (ret == 1) {
            const int type = xmlTextReaderNodeType(reader.get());
            const int depth = xmlTextReaderDepth(reader.get());
            if (type == XML_READER_TYPE_DOCUMENT_TYPE)
                corrupt(pkg_.file(), "the part " + entry +
                                         " declares a document type or entities, which a package "
                                         "never does (external entities are never fetched)");
            if (type == XML_READER_TYPE_ELEMENT) {
                const xmlNode* node = xmlTextReaderCurrentNode(reader.get());
                if (depth == 0) {
                    sawRoot = true;
                    rootIsDocument = isW(node, "document");
                } else if (rootIsDocument && depth == 1) {
                    inBody = isW(node, "body");
                } else if (rootIsDocument && inBody && depth == 2) {
                    const xmlNode* element = xmlTextReaderExpand(reader.get());
                    if (!element || first.fatal) {
                        // The element is cut short or malformed: the part fails. The parser
                        // calls an element that the part's end breaks off "extra content".
                        if (input.stream->atEnd() && first.message == "Extra content at the end of the document")
                            first.message = "the part ends inside an element (it is cut short)";
                        ret = -1;
                        break;
                    }
                    blockChild(element, 0);
                    checkText();
                    ret = xmlTextReaderNext(reader.get());
                    continue;
                }
            }
            ret = xmlTextReaderRead(reader.get());
        }
        if (input.error) throw *input.error;
        if (ret < 0 || first.fatal || !sawRoot) {
            std::string why = "malformed XML";
            if (!first.message.empty()) why += " at line " + std::to_string(first.line) + ": " + first.message;
            corrupt(pkg_.file(), "the part " + entry + " is " + why);
        }
        if (!rootIsDocument) corrupt(pkg_.file(), "the main part " + main + " holds no document element");
    }

    // The text read so far within the document's limits: the characters it may hold, and the
    // memory its conversion will need.
    void checkText() {
        const long long chars = b_.position();
        if (chars > pkg_.textLimit())
            corrupt(pkg_.file(), "its text would be more than " + std::to_string(pkg_.textLimit()) +
                                     " characters, the most a document may hold (ten times the package's unpacked "
                                     "size, at least " +
                                     std::to_string(kMinTextLimit) + ")");
        const long long need = chars * kMemoryPerCharacter + pkg_.wholeMemory();
        if (need > pkg_.budget())
            corrupt(pkg_.file(), "its text needs about " + megabytes(need) + " of memory to convert, more than the " +
                                     megabytes(pkg_.budget()) + " available");
    }

private:
    std::vector<Relationship> relationships(const std::string& part) {
        std::vector<Relationship> out;
        // An empty part name stands for the package itself. A part without relationships simply
        // has no such entry and gives an empty list.
        std::string name = pkg_.find(part.empty() ? std::string("_rels/.rels") : relsPartOf(part));
        if (name.empty()) return out;
        auto doc = parseXml(pkg_.read(name), name, pkg_.file());
        eachChild(xmlDocGetRootElement(doc.get()), [&](const xmlNode* n) {
            // Matched by local name alone. The attributes carry no namespace, which attr accepts
            // whatever family is asked for.
            if (local(n) != "Relationship") return;
            Relationship r;
            r.id = attr(n, "Id", Ns::Other).value_or("");
            r.type = attr(n, "Type", Ns::Other).value_or("");
            r.target = attr(n, "Target", Ns::Other).value_or("");
            r.external = attr(n, "TargetMode", Ns::Other).value_or("") == "External";
            out.push_back(std::move(r));
        });
        return out;
    }

    static std::string overrideOfType(xmlDoc* types, const std::string& suffix) {
        std::string found;
        eachChild(xmlDocGetRootElement(types), [&](const xmlNode* n) {
            // The first matching entry wins; the rest are passed over.
            if (local(n) != "Override" || !found.empty()) return;
            std::string type = attr(n, "ContentType", Ns::Other).value_or("");
            if ((type.find("wordprocessingml") != std::string::npos || type.find("ms-word") != std::string::npos) &&
                endsWith(type, suffix))
                found = resolvePart("", attr(n, "PartName", Ns::Other).value_or(""));
        });
        return found;
    }

    static std::string contentTypeOf(xmlDoc* types, const std::string& part) {
        std::string type, byExtension;
        // The text after the last dot, so "xml" for "word/document.xml", or empty when there is no
        // dot.
        std::string ext = part.substr(part.rfind('.') == std::string::npos ? part.size() : part.rfind('.') + 1);
        eachChild(xmlDocGetRootElement(types), [&](const xmlNode* n) {
            if (local(n) == "Override" && resolvePart("", attr(n, "PartName", Ns::Other).value_or("")) == part)
                type = attr(n, "ContentType", Ns::Other).value_or("");
            if (local(n) == "Default" && attr(n, "Extension", Ns::Other).value_or("") == ext)
                byExtension = attr(n, "ContentType", Ns::Other).value_or("");
        });
        // A type given for this very part outranks the one given for its extension.
        return type.empty() ? byExtension : type;
    }

    // Names of built-in styles the package writes in lower case, as the user sees them.
    static std::string displayName(const std::string& name, bool custom) {
        static const std::map<std::string, std::string> known = {{"Normal Table", "Table Normal"},
                                                                 {"annotation text", "Comment Text"},
                                                                 {"annotation reference", "Comment Reference"},
                                                                 {"annotation subject", "Comment Subject"},
                                                                 {"table of figures", "Table of Figures"},
                                                                 {"toa heading", "TOA Heading"}};
        if (custom) return name;
        if (auto it = known.find(name); it != known.end()) return it->second;
        if (name.rfind("toc ", 0) == 0) return "TOC " + name.substr(4);
        bool lower = !name.empty() && std::none_of(name.begin(), name.end(),
                                                   [](char c) { return std::isupper(static_cast<unsigned char>(c)); });
        if (!lower) return name;
        std::string out = name;
        bool start = true;
        for (auto& c : out) {
            if (start && std::isalpha(static_cast<unsigned char>(c)))
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            start = c == ' ';
        }
        return out;
    }

    static CharSpec runProps(const xmlNode* rPr) {
        CharSpec s;
        if (!rPr) return s;
        // Properties that are not given stay unset, which is different from off: the style can
        // still supply them. The character style is filled in by the callers, because this static
        // method cannot see the style tables.
        s.bold = onOff(rPr, "b");
        s.italic = onOff(rPr, "i");
        if (const xmlNode* u = childW(rPr, "u")) s.underline = underlineOf(attr(u, "val").value_or("single"));
        return s;
    }

    static ParaSpec paragraphBorders(const xmlNode* pPr) {
        ParaSpec wanted;
        const xmlNode* bdr = childW(pPr, "pBdr");
        if (!bdr) return wanted;
        // A side that is absent stays unset, so that a style's border can take its place. A side
        // written as "nil" is set, with line style 0, and so overrides the style's border.
        auto side = [&](const char* name) -> std::optional<BorderSpec> {
            const xmlNode* n = childW(bdr, name);
            if (!n) return std::nullopt;
            BorderSpec b;
            b.lineStyle = lineStyleOf(attr(n, "val").value_or("single"));
            // A missing width and an unreadable one both fall back to 4.
            b.lineWidth = parseInteger(attr(n, "sz").value_or("4")).value_or(4);
            b.distance = static_cast<double>(parseInteger(attr(n, "space").value_or("0")).value_or(0));
            auto shadow = attr(n, "shadow");
            b.shadow = shadow && (*shadow == "1" || *shadow == "true" || *shadow == "on");
            auto color = attr(n, "color");
            if (color && color->size() == 6 && *color != "auto") b.color = std::stol(*color, nullptr, 16);
            return b;
        };
        wanted.top = side("top");
        wanted.left = side("left");
        wanted.bottom = side("bottom");
        wanted.right = side("right");
        wanted.between = side("between");
        return wanted;
    }

    void readStyles(const std::string& part) {
        std::string entry = pkg_.find(part);
        if (entry.empty()) return;
        auto doc = parseXml(pkg_.read(entry), entry, pkg_.file());
        const xmlNode* root = xmlDocGetRootElement(doc.get());
        if (const xmlNode* defaults = childW(childW(childW(root, "docDefaults"), "rPrDefault"), "rPr"))
            b_.defaults(runProps(defaults));
        std::vector<StyleDef> defs;
        eachChild(root, [&](const xmlNode* n) {
            if (!isW(n, "style")) return;
            StyleDef d;
            d.id = attr(n, "styleId").value_or("");
            std::string type = attr(n, "type").value_or("paragraph");
            d.type = type == "character"   ? wdStyleTypeCharacter
                     : type == "table"     ? wdStyleTypeTable
                     : type == "numbering" ? wdStyleTypeList
                                           : wdStyleTypeParagraph;
            std::string raw = attr(childW(n, "name"), "val").value_or(d.id);
            if (raw.empty()) return;
            bool custom = attr(n, "customStyle").value_or("0") == "1";
            d.name = displayName(raw, custom);
            d.basedOnId = attr(childW(n, "basedOn"), "val").value_or("");
            d.wanted.name = d.name;
            d.wanted.type = d.type;
            d.wanted.aliases = attr(childW(n, "aliases"), "val").value_or("");
            CharSpec rp = runProps(childW(n, "rPr"));
            d.wanted.bold = rp.bold;
            d.wanted.italic = rp.italic;
            d.wanted.underline = rp.underline;
            d.borders = paragraphBorders(childW(n, "pPr"));
            if (attr(n, "default").value_or("0") == "1" || attr(n, "default").value_or("") == "true") {
                if (d.type == wdStyleTypeParagraph) defaultParagraph_ = d.id;
            }
            defs.push_back(std::move(d));
        });
        for (const auto& d : defs) styleNames_[d.id] = d.name;
        for (auto& d : defs) {
            if (!d.basedOnId.empty())
                if (auto it = styleNames_.find(d.basedOnId); it != styleNames_.end() && it->second != d.name)
                    d.wanted.basedOn = it->second;
            if (d.type == wdStyleTypeCharacter) charStyles_.insert(d.id);
            if (d.type == wdStyleTypeParagraph) paragraphStyles_.insert(d.id);
            b_.defineStyle(d.wanted);
        }
        // Style borders go to the paragraphs that carry the style (the model keeps them per paragraph).
        for (const auto& d : defs)
            if (d.borders.top || d.borders.left || d.borders.bottom || d.borders.right || d.borders.between)
                styleBorders_[d.id] = d.borders;
    }

    void readCore(const std::string& part) {
        std::string entry = pkg_.find(part);
        if (entry.empty()) return;
        auto doc = parseXml(pkg_.read(entry), entry, pkg_.file());
        static const std::map<std::string_view, std::pair<const char*, bool>> names = {
            {"title", {"Title", false}},
            {"subject", {"Subject", false}},
            {"creator", {"Author", false}},
            {"keywords", {"Keywords", false}},
            {"description", {"Comments", false}},
            {"lastModifiedBy", {"Last Author", false}},
            {"revision", {"Revision Number", false}},
            {"lastPrinted", {"Last Print Date", true}},
            {"created", {"Creation Date", true}},
            {"modified", {"Last Save Time", true}},
            {"category", {"Category", false}},
            {"contentType", {"Content Type", false}},
            {"contentStatus", {"Content Status", false}},
            {"language", {"Language", false}},
            {"version", {"Document Version", false}}};
        eachChild(xmlDocGetRootElement(doc.get()), [&](const xmlNode* n) {
            auto it = names.find(local(n));
            if (it == names.end()) return;
            std::string value = textOf(n);
            if (it->second.second) {
                if (value.empty()) return;
                if (auto d = parseDate(value)) b_.builtinProperty(it->second.first, *d);
                else b_.unreadableProperty(it->second.first, false);
            } else {
                b_.builtinProperty(it->second.first, value);
            }
        });
    }

    void readApp(const std::string& part) {
        std::string entry = pkg_.find(part);
        if (entry.empty()) return;
        auto doc = parseXml(pkg_.read(entry), entry, pkg_.file());
        // Laid out as in readCore, except that the flag here marks whole numbers.
        static const std::map<std::string_view, std::pair<const char*, bool>> names = {
            {"Template", {"Template", false}},
            {"TotalTime", {"Total Editing Time", true}},
            {"Pages", {"Number of Pages", true}},
            {"Words", {"Number of Words", true}},
            {"Characters", {"Number of Characters", true}},
            {"Application", {"Application Name", false}},
            {"DocSecurity", {"Security", true}},
            {"PresentationFormat", {"Format", false}},
            {"Manager", {"Manager", false}},
            {"Company", {"Company", false}},
            {"Lines", {"Number of Lines", true}},
            {"Paragraphs", {"Number of Paragraphs", true}},
            {"Slides", {"Number of Slides", true}},
            {"Notes", {"Number of Notes", true}},
            {"HiddenSlides", {"Number of Hidden Slides", true}},
            {"MMClips", {"Number of Multimedia Clips", true}},
            {"HyperlinkBase", {"Hyperlink Base", false}},
            {"CharactersWithSpaces", {"Number of Characters (with spaces)", true}}};
        eachChild(xmlDocGetRootElement(doc.get()), [&](const xmlNode* n) {
            auto it = names.find(local(n));
            if (it == names.end()) return;
            std::string value = textOf(n);
            if (it->second.second) {
                // A number that does not parse is reported as unreadable unless it is empty; an
                // empty one is passed over.
                if (auto v = parseInteger(value)) b_.builtinProperty(it->second.first, *v);
                else if (!value.empty()) b_.unreadableProperty(it->second.first, false);
            } else {
                b_.builtinProperty(it->second.first, value);
            }
        });
    }

    void readCustom(const std::string& part) {
        std::string entry = pkg_.find(part);
        if (entry.empty()) return;
        auto doc = parseXml(pkg_.read(entry), entry, pkg_.file());
        eachChild(xmlDocGetRootElement(doc.get()), [&](const xmlNode* n) {
            if (local(n) != "property") return;
            std::string name = attr(n, "name", Ns::Other).value_or("");
            if (name.empty()) return;
            const xmlNode* v = nullptr;
            eachChild(n, [&](const xmlNode* c) {
                // The value is the first child element, and that element's name gives its type.
                if (!v) v = c;
            });
            // A property with no value element is still passed on by name, as unreadable.
            if (!v) {
                b_.unreadableProperty(name, true);
                return;
            }
            std::string type(local(v));
            std::string text = textOf(v);
            if (type == "lpwstr" || type == "lpstr" || type == "bstr") {
                b_.customProperty(name, text);
            } else if (type == "bool") {
                // Other spellings, "TRUE" for one, are reported as unreadable and not guessed at.
                if (text == "true" || text == "1") b_.customProperty(name, true);
                else if (text == "false" || text == "0") b_.customProperty(name, false);
                else b_.unreadableProperty(name, true);
            } else if (type == "i1" || type == "i2" || type == "i4" || type == "i8" || type == "int" || type == "ui1" ||
                       type == "ui2" || type == "ui4" || type == "ui8" || type == "uint") {
                // The integer widths share one signed 64-bit path, so a ui8 value above the signed
                // range comes out as unreadable.
                if (auto i = parseInteger(text)) b_.customProperty(name, *i);
                else b_.unreadableProperty(name, true);
            } else if (type == "r4" || type == "r8" || type == "decimal") {
                if (auto r = parseReal(text)) b_.customProperty(name, *r);
                else b_.unreadableProperty(name, true);
            } else if (type == "filetime" || type == "date") {
                if (auto d = parseDate(text)) b_.customProperty(name, *d);
                else b_.unreadableProperty(name, true);
            } else {
                // Types without a counterpart here keep their name in the list but give no value.
                b_.unreadableProperty(name, true);
            }
        });
    }

    // The notes of a footnotes or endnotes part by their id; the part stays parsed while reading.
    void readNotes(const std::string& part, std::map<std::string, const xmlNode*>& notes) {
        std::string entry = pkg_.find(part);
        if (entry.empty()) return;
        // The map filled below points into this tree, so it is stored before its nodes are
        // collected. The vector may move its owning pointers as it grows, but the trees stay where
        // they are.
        noteParts_.push_back(parseXml(pkg_.read(entry), entry, pkg_.file()));
        eachChild(xmlDocGetRootElement(noteParts_.back().get()), [&](const xmlNode* n) {
            if (!isW(n, "footnote") && !isW(n, "endnote")) return;
            const std::string type = attr(n, "type").value_or("normal");
            if (type != "normal") return;  // separators and continuation notices
            if (auto id = attr(n, "id")) notes[*id] = n;
        });
    }

    // A note's text at its reference: its paragraphs' runs, joined by a space.
    enum class NoteKind { Footnote, Endnote };
    void noteAt(const xmlNode* reference, const std::map<std::string, const xmlNode*>& notes, NoteKind kind) {
        if (inNote_) return;  // a reference inside a note marks nothing
        auto id = attr(reference, "id");
        if (!id) return;
        auto it = notes.find(*id);
        if (it == notes.end()) return;
        inNote_ = true;
        b_.beginNote(/*endnote=*/kind == NoteKind::Endnote);
        bool first = true;
        eachChild(it->second, [&](const xmlNode* p) {
            if (!isW(p, "p")) return;
            if (!first) b_.text(" ");
            inlines(p, 1);
            first = false;
        });
        b_.endNote();
        inNote_ = false;
        checkText();  // a note referenced over and over repeats its text each time
    }

    // The name of a paragraph's style: the default paragraph style's when its id names none.
    std::string paragraphStyleName(const std::optional<std::string>& id) const {
        if (!id || !paragraphStyles_.count(*id)) return defaultParagraphName();
        auto it = styleNames_.find(*id);
        return it == styleNames_.end() ? defaultParagraphName() : it->second;
    }
    // The name of a run's character style: "" when its id names none.
    std::string characterStyleName(const std::optional<std::string>& id) const {
        if (!id || !charStyles_.count(*id)) return {};
        auto it = styleNames_.find(*id);
        return it == styleNames_.end() ? std::string() : it->second;
    }
    std::string defaultParagraphName() const {
        auto it = styleNames_.find(defaultParagraph_);
        return it == styleNames_.end() ? std::string("Normal") : it->second;
    }

    // Block content: paragraphs, tables, and the wrappers that may hold them.
    void block(const xmlNode* parent, int depth) {
        if (depth > 64) corrupt(pkg_.file(), "the document nests its content too deeply");
        eachChild(parent, [&](const xmlNode* n) { blockChild(n, depth); });
    }
    void blockChild(const xmlNode* n, int depth) {
        if (isW(n, "p")) paragraph(n, depth);
        else if (isW(n, "tbl")) table(n, depth);
        else if (isW(n, "sdt")) block(childW(n, "sdtContent"), depth + 1);
        else if (isW(n, "customXml") || isW(n, "ins") || isW(n, "moveTo") || isW(n, "smartTag")) block(n, depth + 1);
        else if (is(n, Ns::MC, "AlternateContent")) block(alternateBranch(n), depth + 1);
        else if (isW(n, "bookmarkStart")) bookmarkStart(n);
        else if (isW(n, "bookmarkEnd")) bookmarkEnd(n);
        else if (isW(n, "sectPr")) headersAndFooters(n, std::max(0L, b_.position() - 1));  // the last paragraph's
        else if (is(n, Ns::Math, "oMathPara") || is(n, Ns::Math, "oMath")) b_.finding("equations");
    }

    // The headers and footers a section refers to: their text is not part of the story.
    void headersAndFooters(const xmlNode* sectPr, long at = -1) {
        eachChild(sectPr, [&](const xmlNode* c) {
            if (isW(c, "headerReference")) b_.finding("headers", {}, at);
            else if (isW(c, "footerReference")) b_.finding("footers", {}, at);
        });
    }

    void bookmarkStart(const xmlNode* n) {
        auto name = attr(n, "name");
        auto id = attr(n, "id");
        if (!name || name->empty()) return;
        // The end mark carries only the id, so the name is kept under it until then.
        bookmarkIds_[id.value_or(*name)] = *name;
        b_.bookmarkStart(*name);
    }
    void bookmarkEnd(const xmlNode* n) {
        auto id = attr(n, "id");
        if (!id) return;
        auto it = bookmarkIds_.find(*id);
        // An end without a known start is ignored. Erasing the entry below also makes a second end
        // with the same id harmless, and frees the id for reuse.
        if (it == bookmarkIds_.end()) return;
        b_.bookmarkEnd(it->second);
        bookmarkIds_.erase(it);
    }

    static bool isDeletion(const xmlNode* n) { return isW(n, "del") || isW(n, "moveFrom"); }

    // True when anything of n's content outside tracked deletions stays in the accepted
    // document (a field's marks count, so that a field is never cut in two).
    static bool hasLiveContent(const xmlNode* n, int depth = 0) {
        if (depth > 64) return true;
        for (const xmlNode* c = n ? n->children : nullptr; c; c = c->next) {
            if (c->type != XML_ELEMENT_NODE || isDeletion(c) || isW(c, "pPr") || isW(c, "trPr") ||
                isW(c, "bookmarkStart") || isW(c, "bookmarkEnd") || isW(c, "proofErr"))
                continue;
            if (isW(c, "r")) {
                for (const xmlNode* k = c->children; k; k = k->next)
                    if (k->type == XML_ELEMENT_NODE && !isW(k, "rPr") && !isW(k, "delText") && !isW(k, "delInstrText"))
                        return true;
                continue;
            }
            if (hasLiveContent(c, depth + 1)) return true;
        }
        return false;
    }

    // A paragraph whose mark and whole content are tracked deletions: the accepted document
    // has nothing of it. One that ends a section keeps its break.
    static bool whollyDeleted(const xmlNode* p) {
        const xmlNode* pPr = childW(p, "pPr");
        const xmlNode* markProps = childW(pPr, "rPr");
        if (!childW(markProps, "del") && !childW(markProps, "moveFrom")) return false;
        return !childW(pPr, "sectPr") && !hasLiveContent(p);
    }
    static bool rowDeleted(const xmlNode* tr) {
        const xmlNode* trPr = childW(tr, "trPr");
        return (childW(trPr, "del") || childW(trPr, "moveFrom")) && !hasLiveContent(tr);
    }

    // The bookmarks of content that is left out, so that their other ends still meet them.
    void bookmarksOf(const xmlNode* n, int depth = 0) {
        if (depth > 64) return;
        eachChild(n, [&](const xmlNode* c) {
            if (isW(c, "bookmarkStart")) bookmarkStart(c);
            else if (isW(c, "bookmarkEnd")) bookmarkEnd(c);
            else bookmarksOf(c, depth + 1);
        });
    }

    void paragraph(const xmlNode* p, int depth) {
        if (whollyDeleted(p)) {
            bookmarksOf(p);
            return;
        }
        const xmlNode* pPr = childW(p, "pPr");
        auto styleId = attr(childW(pPr, "pStyle"), "val");
        ParaSpec wanted = paragraphBorders(pPr);
        if (styleId)
            if (auto it = styleBorders_.find(*styleId); it != styleBorders_.end()) {
                const ParaSpec& s = it->second;
                if (!wanted.top) wanted.top = s.top;
                if (!wanted.left) wanted.left = s.left;
                if (!wanted.bottom) wanted.bottom = s.bottom;
                if (!wanted.right) wanted.right = s.right;
                if (!wanted.between) wanted.between = s.between;
            }
        const xmlNode* markProps = childW(pPr, "rPr");
        wanted.mark = runProps(markProps);
        wanted.mark.style = characterStyleName(attr(childW(markProps, "rStyle"), "val"));
        const std::string style = paragraphStyleName(styleId);
        b_.paragraph(style, wanted);
        b_.finding("style", style);
        if (onOff(pPr, "pageBreakBefore").value_or(false) && b_.position() > 0) b_.pageBreak();
        inlines(p, depth);
        if (const xmlNode* sectPr = childW(pPr, "sectPr")) headersAndFooters(sectPr);
        if (childW(pPr, "sectPr") && cellDepth_ == 0) b_.sectionBreak();
        else b_.endParagraph();
    }

    void inlines(const xmlNode* parent, int depth) {
        if (depth > 64) corrupt(pkg_.file(), "the document nests its content too deeply");
        eachChild(parent, [&](const xmlNode* n) {
            if (isW(n, "r")) runOf(n);
            else if (isW(n, "hyperlink")) hyperlink(n, depth);
            else if (isW(n, "fldSimple")) simpleField(n, depth);
            else if (isW(n, "smartTag") || isW(n, "customXml") || isW(n, "ins") || isW(n, "moveTo") || isW(n, "dir") ||
                     isW(n, "bdo"))
                inlines(n, depth + 1);
            else if (isW(n, "sdt")) inlines(childW(n, "sdtContent"), depth + 1);
            else if (is(n, Ns::MC, "AlternateContent")) inlines(alternateBranch(n), depth + 1);
            else if (isW(n, "bookmarkStart")) bookmarkStart(n);
            else if (isW(n, "bookmarkEnd")) bookmarkEnd(n);
            else if (is(n, Ns::Math, "oMathPara") || is(n, Ns::Math, "oMath")) b_.finding("equations");
        });
    }

    void hyperlink(const xmlNode* n, int depth) {
        std::string address;
        // An external target comes first. Only without one does the anchor count, written as
        // "#name" for a place in this document.
        if (auto id = attr(n, "id", Ns::R))
            if (auto it = linkTargets_.find(*id); it != linkTargets_.end()) address = it->second;
        if (address.empty())
            if (auto anchor = attr(n, "anchor"); anchor && !anchor->empty()) address = "#" + *anchor;
        // Opened and closed under the same test, so the calls pair up. With no address the text is
        // still read, just without a link.
        if (!address.empty()) b_.beginHyperlink(address);
        inlines(n, depth + 1);
        if (!address.empty()) b_.endHyperlink();
    }

    // The target of a HYPERLINK field's code: its first argument, with "#name" for a \\l switch.
    static std::string fieldLink(const std::string& code) {
        // One word of the code. Whether it was quoted is kept, because quoted text that starts
        // with a backslash is an argument and not a switch.
        struct Word {
            std::string text;
            bool quoted = false;
        };
        std::vector<Word> words;
        for (std::size_t i = 0; i < code.size();) {
            if (std::isspace(static_cast<unsigned char>(code[i]))) {
                ++i;
            } else if (code[i] == '"') {
                std::size_t end = code.find('"', i + 1);
                // A quote that is never closed runs to the end of the code.
                if (end == std::string::npos) end = code.size();
                words.push_back({code.substr(i + 1, end - i - 1), true});
                i = end + 1;
            } else {
                std::size_t end = i;
                while (end < code.size() && !std::isspace(static_cast<unsigned char>(code[end]))) ++end;
                words.push_back({code.substr(i, end - i), false});
                i = end;
            }
        }
        if (words.empty()) return {};
        std::string head = words[0].text;
        // The field's name is compared without case. Other fields give an empty result, which the
        // callers take as no link.
        for (auto& c : head) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (head != "HYPERLINK") return {};
        std::string target, anchor;
        for (std::size_t i = 1; i < words.size(); ++i) {
            const Word& w = words[i];
            const bool isSwitch = !w.quoted && !w.text.empty() && w.text[0] == '\\';
            // Takes the following word as the switch's argument and steps past it, so that it is
            // not read as the target.
            if (isSwitch && w.text == "\\l" && i + 1 < words.size()) anchor = words[++i].text;
            else if (isSwitch && (w.text == "\\o" || w.text == "\\t")) ++i;  // a tip or a frame: not the target
            else if (!isSwitch && target.empty()) target = w.text;
        }
        // HYPERLINK "a.docx" \l "Sec2" gives "a.docx#Sec2"; with the switch alone the result is
        // "#Sec2".
        if (!anchor.empty()) target += "#" + anchor;
        return target;
    }

    // The name of a field's code: its first word, in capitals.
    static std::string fieldName(const std::string& code) {
        std::size_t from = code.find_first_not_of(" \t");
        if (from == std::string::npos) return {};
        std::size_t to = code.find_first_of(" \t", from);
        std::string name = code.substr(from, to == std::string::npos ? std::string::npos : to - from);
        for (auto& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return name.size() > 40 ? name.substr(0, 40) : name;
    }

    void simpleField(const xmlNode* n, int depth) {
        const std::string code = attr(n, "instr").value_or("");
        const std::string address = fieldLink(code);
        if (address.empty()) b_.finding("fields", fieldName(code));
        if (!address.empty()) b_.beginHyperlink(address);
        inlines(n, depth + 1);
        if (!address.empty()) b_.endHyperlink();
    }

    // A field made of runs: its code between its begin and separate marks, its result after.
    void fieldChar(const xmlNode* n) {
        const std::string type = attr(n, "fldCharType").value_or("");
        if (type == "begin") {
            if (fields_.size() < 64) fields_.push_back({});
        } else if (type == "separate" && !fields_.empty() && !fields_.back().separated) {
            fields_.back().separated = true;
            const std::string address = fieldLink(fields_.back().code);
            if (!address.empty()) {
                b_.beginHyperlink(address);
                fields_.back().link = true;
            } else {
                b_.finding("fields", fieldName(fields_.back().code));
            }
        } else if (type == "end" && !fields_.empty()) {
            if (fields_.back().link) b_.endHyperlink();
            fields_.pop_back();
        }
    }

    void runOf(const xmlNode* r) {
        const xmlNode* rPr = childW(r, "rPr");
        if (onOff(rPr, "vanish").value_or(false)) {
            b_.finding("hidden-text");  // left out
            return;
        }
        CharSpec format = runProps(rPr);
        format.style = characterStyleName(attr(childW(rPr, "rStyle"), "val"));
        if (!format.style.empty()) b_.finding("style", format.style);
        // A symbol font's characters stand in the private-use range: the run's font tells
        // which characters they show.
        std::string font;
        if (const xmlNode* fonts = childW(rPr, "rFonts"))
            for (const char* which : {"ascii", "hAnsi", "cs"})
                if (auto name = attr(fonts, which); name && isSymbolFont(*name)) {
                    font = *name;
                    break;
                }
        runContent(r, format, 0, font);
    }

    // The text with the characters of a symbol font's private-use range made Unicode.
    static std::string symbolText(const std::string& text, const std::string& font) {
        std::string out;
        for (char32_t c : decodeUtf8(text)) appendUtf8(out, c >= 0xF020 && c <= 0xF0FF ? symbolFontChar(font, c) : c);
        return out;
    }

    void runContent(const xmlNode* r, const CharSpec& format, int depth, const std::string& font) {
        if (depth > 8) return;
        eachChild(r, [&](const xmlNode* n) {
            if (isW(n, "t")) {
                std::string t = textOf(n);
                for (auto& c : t)
                    if (c == '\n' || c == '\r') c = ' ';
                if (!font.empty()) t = symbolText(t, font);
                b_.text(t, format);
            } else if (isW(n, "tab") || isW(n, "ptab")) {
                b_.text("\t", format);
            } else if (isW(n, "br")) {
                std::string type = attr(n, "type").value_or("textWrapping");
                if (type == "page") b_.pageBreak(format);
                else if (type == "column") b_.text("\x0e", format);
                else b_.text("\v", format);
            } else if (isW(n, "fldChar")) {
                fieldChar(n);
            } else if (isW(n, "instrText")) {
                if (!fields_.empty() && !fields_.back().separated && fields_.back().code.size() < 4096)
                    fields_.back().code += textOf(n);
            } else if (isW(n, "cr")) {
                b_.text("\v", format);
            } else if (isW(n, "noBreakHyphen")) {
                b_.text("\x1e", format);
            } else if (isW(n, "softHyphen")) {
                b_.text("\x1f", format);
            } else if (isW(n, "sym")) {
                auto code = attr(n, "char");
                if (code) {
                    char* end = nullptr;
                    unsigned long v = std::strtoul(code->c_str(), &end, 16);
                    if (end && !*end && v > 0 && v < 0x110000 && !(v >= 0xD800 && v <= 0xDFFF)) {
                        std::string s;
                        appendUtf8(s, symbolFontChar(attr(n, "font").value_or(""), static_cast<char32_t>(v)));
                        b_.text(s, format);
                    }
                }
            } else if (isW(n, "footnoteReference")) {
                noteAt(n, footnotes_, NoteKind::Footnote);
            } else if (isW(n, "endnoteReference")) {
                noteAt(n, endnotes_, NoteKind::Endnote);
            } else if (isW(n, "drawing")) {
                if (hasDescendant(n, Ns::A, "blip")) b_.finding("pictures").picture(format);
                textBoxesIn(n, 0);
            } else if (isW(n, "pict") || isW(n, "object")) {
                if (hasDescendant(n, Ns::V, "imagedata")) b_.finding("pictures").picture(format);
                textBoxesIn(n, 0);
            } else if (isW(n, "commentReference")) {
                b_.finding("comments");
            } else if (is(n, Ns::MC, "AlternateContent")) {
                runContent(alternateBranch(n), format, depth + 1, font);
            }
        });
    }

    // The text boxes of a drawing, each at the drawing's place: their paragraphs, a line break
    // between two. A box in a box or in a note is no box of its own: its text joins the outer.
    void textBoxesIn(const xmlNode* n, int depth) {
        if (depth > 64) return;
        eachChild(n, [&](const xmlNode* c) {
            if (!isW(c, "txbxContent")) {
                textBoxesIn(c, depth + 1);
                return;
            }
            bool first = true;
            if (inNote_ || inTextBox_) {
                b_.text("\v");
                boxParagraphs(c, first, depth + 1);
                return;
            }
            inTextBox_ = true;
            b_.beginTextBox();
            boxParagraphs(c, first, depth + 1);
            b_.endTextBox();
            inTextBox_ = false;
            checkText();
        });
    }
    void boxParagraphs(const xmlNode* n, bool& first, int depth) {
        if (depth > 64) corrupt(pkg_.file(), "the document nests its content too deeply");
        eachChild(n, [&](const xmlNode* c) {
            if (isW(c, "p")) {
                if (whollyDeleted(c)) {
                    bookmarksOf(c);
                    return;
                }
                if (!first) b_.text("\v");
                first = false;
                inlines(c, depth + 1);
            } else if (isW(c, "bookmarkStart")) {
                bookmarkStart(c);
            } else if (isW(c, "bookmarkEnd")) {
                bookmarkEnd(c);
            } else if (isW(c, "tbl") || isW(c, "tr") || isW(c, "tc") || isW(c, "sdtContent") || isW(c, "customXml") ||
                       isW(c, "ins") || isW(c, "moveTo")) {
                boxParagraphs(c, first, depth + 1);
            } else if (isW(c, "sdt")) {
                boxParagraphs(childW(c, "sdtContent"), first, depth + 1);
            } else if (is(c, Ns::MC, "AlternateContent")) {
                boxParagraphs(alternateBranch(c), first, depth + 1);
            }
        });
    }

    void table(const xmlNode* tbl, int depth) {
        if (depth > 64) corrupt(pkg_.file(), "the document nests its content too deeply");
        bool anyRow = false;
        forRows(
            tbl, [&](const xmlNode* tr) { anyRow = anyRow || !rowDeleted(tr); }, Marks::PassedOver);
        if (!anyRow) {
            bookmarksOf(tbl);  // every row a tracked deletion: no table
            return;
        }
        if (cellDepth_ > 0) {
            // A table in a cell: its cells' paragraphs become paragraphs of the outer cell.
            forRows(tbl, [&](const xmlNode* tr) {
                if (rowDeleted(tr)) {
                    bookmarksOf(tr);
                    return;
                }
                forCells(tr, [&](const xmlNode* tc) {
                    ++cellDepth_;
                    block(tc, depth + 1);
                    --cellDepth_;
                });
            });
            return;
        }
        b_.beginTable();
        forRows(tbl, [&](const xmlNode* tr) {
            if (rowDeleted(tr)) {
                bookmarksOf(tr);
                return;
            }
            b_.beginRow();
            forCells(tr, [&](const xmlNode* tc) {
                const xmlNode* tcPr = childW(tc, "tcPr");
                CellSpec wanted;
                wanted.gridSpan = parseInteger(attr(childW(tcPr, "gridSpan"), "val").value_or("1")).value_or(1);
                if (const xmlNode* vm = childW(tcPr, "vMerge"))
                    wanted.vMergeContinue = attr(vm, "val").value_or("continue") != "restart";
                if (const xmlNode* shd = childW(tcPr, "shd")) {
                    if (attr(shd, "val").value_or("") != "nil") {
                        wanted.background = nearestColorIndex(attr(shd, "fill"));
                        wanted.foreground = nearestColorIndex(attr(shd, "color"));
                    }
                }
                b_.beginCell(wanted, defaultParagraphName());
                ++cellDepth_;
                block(tc, depth + 1);
                --cellDepth_;
                b_.endCell();
            });
            b_.endRow();
        });
        b_.endTable();
    }

    // The rows of a table, and the bookmarks between them read or passed over.
    enum class Marks { Read, PassedOver };
    template <class F>
    void forRows(const xmlNode* tbl, F&& f, Marks marks = Marks::Read) {
        eachChild(tbl, [&](const xmlNode* n) {
            if (isW(n, "tr")) f(n);
            else if (isW(n, "sdt")) forRows(childW(n, "sdtContent"), f, marks);
            else if (isW(n, "customXml")) forRows(n, f, marks);
            else if (marks == Marks::Read && isW(n, "bookmarkStart")) bookmarkStart(n);
            else if (marks == Marks::Read && isW(n, "bookmarkEnd")) bookmarkEnd(n);
        });
    }
    template <class F>
    void forCells(const xmlNode* tr, F&& f) {
        eachChild(tr, [&](const xmlNode* n) {
            if (isW(n, "tc")) f(n);
            else if (isW(n, "sdt")) forCells(childW(n, "sdtContent"), f);
            else if (isW(n, "customXml")) forCells(n, f);
            else if (isW(n, "bookmarkStart")) bookmarkStart(n);
            else if (isW(n, "bookmarkEnd")) bookmarkEnd(n);
        });
    }

    Package& pkg_;
    DocumentBuilder& b_;
    std::map<std::string, std::string> styleNames_;  // style id -> name
    std::set<std::string> charStyles_, paragraphStyles_;
    std::map<std::string, ParaSpec> styleBorders_;
    std::string defaultParagraph_;
    std::map<std::string, std::string> bookmarkIds_;
    int cellDepth_ = 0;
    std::map<std::string, std::string> linkTargets_;  // relationship id -> external target
    std::vector<XmlDocPtr> noteParts_;
    std::map<std::string, const xmlNode*> footnotes_, endnotes_;
    bool inNote_ = false;
    bool inTextBox_ = false;
    struct Field {
        std::string code;
        bool separated = false, link = false;
    };
    std::vector<Field> fields_;  // fields open at this point of the story
};

std::string readFile(const std::string& path) {
    struct stat st;
    // Looked at before opening, so a missing file and a folder each get their own message; opening
    // alone would not tell them apart.
    if (::stat(path.c_str(), &st) != 0) raise(kErrFileNotFound, "This file could not be found: \"" + path + "\"");
    if (S_ISDIR(st.st_mode)) raise(kErrFileNotFound, "This is a folder, not a file: \"" + path + "\"");
    // Applies to the package as it lies on disk. The limits on unpacked sizes are separate and
    // tested part by part.
    if (st.st_size > (1ll << 30)) corrupt(path, "it is larger than 1 GiB");
    std::ifstream in(path, std::ios::binary);
    if (!in) raise(kErrFileNotFound, "This file could not be read: \"" + path + "\"");
    std::ostringstream ss;
    // An empty file gives an empty string here, which the Package constructor then refuses with
    // its own message.
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

long long memoryBudget() {
    long long budget = 4ll << 30;  // when the system does not say
    if (std::ifstream meminfo("/proc/meminfo"); meminfo) {
        std::string key;
        long long kb = 0;
        std::string unit;
        while (meminfo >> key >> kb >> unit)
            if (key == "MemAvailable:") {
                budget = kb * 1024;
                break;
            }
    }
    for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit limit{};
        if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            budget = std::min(budget, static_cast<long long>(limit.rlim_cur));
    }
    return budget;
}

namespace {
void quiet(void*, const char*, ...) {}
}  // namespace

long readDocxMemory(const std::string& bytes, const std::string& name, DocumentBuilder& b) {
    // libxml2 prints some of its complaints (a part's encoding it cannot convert) on its generic
    // channel whatever the parse options say; the reader reports them as its own errors.
    thread_local bool silenced = false;
    if (!silenced) {
        xmlSetGenericErrorFunc(nullptr, quiet);
        silenced = true;
    }
    Package pkg(bytes, name);
    Reader(pkg, b).run();
    return static_cast<long>(std::min<long long>(pkg.textLimit(), std::numeric_limits<long>::max()));
}

long readDocx(const std::string& path, DocumentBuilder& b) { return readDocxMemory(readFile(path), path, b); }

}  // namespace wordproc::detail
