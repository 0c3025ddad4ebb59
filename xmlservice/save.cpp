// Serialisation of nodes and documents, and save through a temporary file and a rename.

#include <fcntl.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/valid.h>
#include <libxml/xmlsave.h>
#include <dirent.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "platform/component/output.h"
#include "platform/owners/fd.h"
#include "platform/owners/xml.h"
#include "xmlservice/detail/access.h"
#include "xmlservice/detail/document_state.h"
#include "xmlservice/detail/errors.h"
#include "xmlservice/detail/fetch.h"
#include "xmlservice/detail/nodes.h"
#include "xmlservice/detail/parse_errors.h"
#include "xmlservice/detail/private_fields.h"
#include "xmlservice/detail/serialise.h"
#include "xmlservice/detail/strings.h"
#include "xmlservice/detail/tree_groups.h"
#include "xmlservice/detail/walks.h"
#include "xmlservice/limits.h"
#include "xmlservice/url.h"

namespace xmlservice {

using namespace detail;

namespace detail {

namespace {
std::string escapeAttribute(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        case '\t': out += "&#9;"; break;
        default: out += c;
        }
    }
    return out;
}


// Hands what a save context writes to a sink, in the pieces libxml2 writes. An exception of
// the sink may not cross libxml2's frames: it ends the writing and is thrown again after.
struct SinkWriter {
    const TextSink& sink;
    std::exception_ptr failure;
};

int writeToSink(void* context, const char* bytes, int length) {
    auto* writer = static_cast<SinkWriter*>(context);
    try {
        writer->sink(std::string_view(bytes, static_cast<std::size_t>(length)));
        return length;
    } catch (...) {
        writer->failure = std::current_exception();
        return -1;
    }
}

void saveTo(SinkWriter& writer, xmlNodePtr node) {
    xmlSaveCtxtPtr ctxt = xmlSaveToIO(writeToSink, nullptr, &writer, "UTF-8", XML_SAVE_NO_DECL);
    if (!ctxt) throwOutOfMemory();
    xmlSaveTree(ctxt, node);
    xmlSaveClose(ctxt);
    if (writer.failure) std::rethrow_exception(writer.failure);
}

}  // namespace

std::string declarationOf(xmlDocPtr doc) {
    std::string out = "<?xml version=\"" + (doc->version ? str(doc->version) : std::string("1.0")) + "\"";
    if (doc->encoding) out += " encoding=\"" + str(doc->encoding) + "\"";
    if (doc->standalone == 1) out += " standalone=\"yes\"";
    else if (doc->standalone == 0) out += " standalone=\"no\"";
    return out + "?>";
}
namespace {
// For the time of one serialisation, declares the namespaces that elements and attributes
// below root use but that no declaration in scope binds (their declaration was removed, or
// they came with a copy): the text then means what the tree means.
class UsedNamespaces {
public:
    explicit UsedNamespaces(xmlNodePtr root) {
        DocData* data = root ? docDataOfNode(root) : nullptr;
        if (!data || data->tree->looseNs.empty()) return;  // every binding is declared where it stands
        std::vector<xmlNodePtr> stack{root};
        while (!stack.empty()) {
            xmlNodePtr n = stack.back();
            stack.pop_back();
            if (n->type != XML_ELEMENT_NODE && n->type != XML_DOCUMENT_NODE) continue;
            if (n->type == XML_ELEMENT_NODE) {
                declare(n, n->ns);
                for (xmlAttrPtr a = n->properties; a; a = a->next) declare(n, a->ns);
            }
            for (xmlNodePtr c = n->children; c; c = c->next) stack.push_back(c);
        }
    }
    ~UsedNamespaces() {
        for (auto [element, ns] : added_) {
            for (xmlNsPtr* link = &element->nsDef; *link; link = &(*link)->next)
                if (*link == ns) {
                    *link = ns->next;
                    break;
                }
            ns->next = nullptr;
            xmlFreeNs(ns);
        }
    }
    UsedNamespaces(const UsedNamespaces&) = delete;
    UsedNamespaces& operator=(const UsedNamespaces&) = delete;

private:
    void declare(xmlNodePtr element, xmlNsPtr ns) {
        if (!ns || !ns->href || xmlStrEqual(ns->prefix, reinterpret_cast<const xmlChar*>("xml"))) return;
        xmlNsPtr inScope = xmlSearchNs(element->doc, element, ns->prefix);
        if (inScope && xmlStrEqual(inScope->href, ns->href)) return;
        if (xmlNsPtr fresh = xmlNewNs(element, ns->href, ns->prefix)) added_.emplace_back(element, fresh);
    }
    std::vector<std::pair<xmlNodePtr, xmlNsPtr>> added_;
};
}  // namespace

void serialiseTo(xmlNodePtr node, const TextSink& sink) {
    if (isNsProxy(node)) return sink(qualifiedNameOf(node) + "=\"" + escapeAttribute(str(proxyNs(node)->href)) + "\"");
    if (node->type == XML_ATTRIBUTE_NODE)
        return sink(qualifiedNameOf(node) + "=\"" +
                    escapeAttribute(attributeValue(reinterpret_cast<xmlAttrPtr>(node))) + "\"");
    if (isNotationProxy(node)) {
        auto* notation = proxyNotation(node);
        std::string out = "<!NOTATION " + str(notation->name);
        if (notation->PublicID) out += " PUBLIC \"" + str(notation->PublicID) + "\"";
        if (notation->SystemID) out += (notation->PublicID ? " \"" : " SYSTEM \"") + str(notation->SystemID) + "\"";
        return sink(out + ">");
    }
    UsedNamespaces declared(node);
    SinkWriter writer{sink, nullptr};
    saveTo(writer, node);
}

void serialiseDocumentTo(DocData* data, const TextSink& sink) {
    xmlDocPtr doc = data->doc;
    if (data->hasDeclaration) sink(declarationOf(doc) + "\n");
    UsedNamespaces declared(reinterpret_cast<xmlNodePtr>(doc));
    SinkWriter writer{sink, nullptr};
    for (xmlNodePtr c = doc->children; c; c = c->next) {
        saveTo(writer, c);
        sink("\n");
    }
}

// Straight into the string: no buffer of libxml2's to copy from at the end.
std::string serialise(xmlNodePtr node) {
    std::string out;
    serialiseTo(node, [&out](std::string_view piece) { out.append(piece); });
    return out;
}

std::string serialiseDocument(DocData* data) {
    std::string out;
    serialiseDocumentTo(data, [&out](std::string_view piece) { out.append(piece); });
    return out;
}

}  // namespace detail

namespace {
[[noreturn]] void saveFailed(const std::string& path, const std::string& why) {
    throwFailure("The document could not be saved to " + path + ": " + why);
}

// The temporary file of a save stands beside its target as ".NAME.xmlsave-XXXXXX" and is
// locked while the save writes it; one that no save holds is what a killed save left.
constexpr const char* kTemporaryMark = "xmlsave-";
constexpr std::size_t kTemporaryRandom = 6;          // the Xs of mkstemp
constexpr auto kStaleAge = std::chrono::seconds(2);  // a save takes its lock well before that

std::string temporaryFor(const std::string& path) {
    std::string temp = component::temporaryBeside(path);  // ".NAME.XXXXXX"
    return temp.insert(temp.size() - kTemporaryRandom, kTemporaryMark);
}

// Removes the temporary files of earlier saves of path that ended without cleaning up.
void removeStaleTemporaries(const std::string& path) {
    const std::string pattern = temporaryFor(path);
    const std::size_t slash = pattern.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : pattern.substr(0, slash);
    const std::string prefix = pattern.substr(slash + 1, pattern.size() - slash - 1 - kTemporaryRandom);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    const auto now = std::chrono::system_clock::now();
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() != prefix.size() + kTemporaryRandom || name.compare(0, prefix.size(), prefix) != 0) continue;
        owners::UniqueFd file(::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat info {};
        if (!file || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) continue;
        const auto modified = std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec);
        if (now - modified < kStaleAge || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0) continue;
        ::unlinkat(::dirfd(dir), name.c_str(), 0);
    }
    ::closedir(dir);
}

// Where a save writes: the temporary file or the FIFO / device itself. Writes to a FIFO or a
// device wait for it at most until the deadline; a failure keeps the system's reason.
struct Sink {
    int fd = -1;
    Clock::time_point deadline;
    int error = 0;          // errno of the write that failed
    bool timedOut = false;  // nothing took the bytes in time

    bool waitWritable() {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{fd, POLLOUT, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) == 0) {
            timedOut = true;
            return false;
        }
        return true;
    }
    bool write(const char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t n = ::write(fd, data, size);
            if (n > 0) {
                data += n;
                size -= static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && errno == EAGAIN) {
                if (!waitWritable()) return false;
            } else {
                error = n < 0 ? errno : EIO;
                return false;
            }
        }
        return true;
    }
    static int onWrite(void* self, const char* data, int size) {
        return static_cast<Sink*>(self)->write(data, static_cast<std::size_t>(size)) ? size : -1;
    }
    static int onClose(void*) { return 0; }  // the save closes the file itself
};

// Opens a FIFO or a device for writing without waiting past the deadline for a reader.
int openSpecial(const std::string& path, Clock::time_point deadline, bool& timedOut) {
    constexpr auto kRetry = std::chrono::milliseconds(20);
    for (;;) {
        int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0 || errno != ENXIO) return fd;  // ENXIO: a FIFO that nobody reads yet
        if (Clock::now() >= deadline) {
            timedOut = true;
            return -1;
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(kRetry, deadline - Clock::now()));
    }
}
}  // namespace

namespace {
// Whether a processing instruction's target is "xml" in some case other than the declaration's.
bool reservedTarget(const xmlChar* name) {
    return name && (name[0] | 0x20) == 'x' && (name[1] | 0x20) == 'm' && (name[2] | 0x20) == 'l' && name[3] == 0;
}

// Why a load would refuse the text of the tree that edits built, in the parser's words; empty
// when it would not: a reference to an entity the document does not declare (where its DTD
// could not declare it elsewhere), an "xml" instruction that is not the declaration, two
// attributes of one element that are one in their namespace through two prefixes.
std::string unreadableReason(xmlDocPtr doc) {
    const bool external = doc->extSubset ||
                          (doc->intSubset && (doc->intSubset->ExternalID || doc->intSubset->SystemID));
    std::vector<std::pair<const xmlChar*, const xmlChar*>> names;  // of one element's namespaced attributes
    auto reference = [&](xmlNodePtr n) -> std::string {
        if (external || xmlGetDocEntity(doc, n->name)) return "";
        return "Entity '" + str(n->name) + "' not defined";
    };
    xmlNodePtr top = reinterpret_cast<xmlNodePtr>(doc);
    for (xmlNodePtr n = doc->children; n;) {
        switch (n->type) {
        case XML_ENTITY_REF_NODE:
            if (std::string why = reference(n); !why.empty()) return why;
            break;
        case XML_PI_NODE:
            if (xmlStrEqual(n->name, xs("xml"))) {
                if (n->parent != top || n->prev) return "XML declaration allowed only at the start of the document";
            } else if (reservedTarget(n->name)) {
                return "Invalid PI name";
            }
            break;
        case XML_ELEMENT_NODE: {
            names.clear();
            for (xmlAttrPtr a = n->properties; a; a = a->next) {
                if (a->ns && a->ns->href) names.emplace_back(a->ns->href, a->name);
                for (xmlNodePtr c = a->children; c; c = c->next)
                    if (c->type == XML_ENTITY_REF_NODE)
                        if (std::string why = reference(c); !why.empty()) return why;
            }
            if (names.size() > 1) {
                auto less = [](const auto& x, const auto& y) {
                    const int byUri = xmlStrcmp(x.first, y.first);
                    return byUri != 0 ? byUri < 0 : xmlStrcmp(x.second, y.second) < 0;
                };
                std::sort(names.begin(), names.end(), less);
                for (std::size_t i = 1; i < names.size(); ++i)
                    if (xmlStrEqual(names[i - 1].first, names[i].first) &&
                        xmlStrEqual(names[i - 1].second, names[i].second))
                        return "Namespaced Attribute " + str(names[i].second) + " in '" + str(names[i].first) +
                               "' redefined";
            }
            break;
        }
        default: break;
        }
        // Entity content hangs off its declaration: not entered.
        if (n->children && (n->type == XML_ELEMENT_NODE || n->type == XML_DOCUMENT_FRAG_NODE)) {
            n = n->children;
            continue;
        }
        while (n != top && !n->next) n = n->parent;
        n = n == top ? nullptr : n->next;
    }
    return "";
}
}  // namespace

void Document::save(const std::string& destination) const {
    xmlNodePtr n = raw();
    Access a(n);
    DocData* data = docDataOfNode(n);
    if (isHttpUrl(destination)) throwFailure("The document cannot be saved to a URL: " + destination);
    if (isRemoteFileUrl(destination)) saveFailed(destination, "the file is on another host");
    std::string path = isFileUrl(destination) ? pathFromFileUrl(destination) : destination;
    if (path.empty()) saveFailed(destination, "no file name");
    // A load would refuse the text: written, it could not be read back.
    if (deeperThanLimit(reinterpret_cast<xmlNodePtr>(data->doc))) saveFailed(path, depthLimitReason("document"));
    if (std::string why = unreadableReason(data->doc); !why.empty()) saveFailed(path, why);
    // Write over what a symbolic link points at, not over the link.
    char resolved[PATH_MAX];
    struct stat existing {};
    bool exists = ::stat(path.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) saveFailed(path, "it is a folder");
    if (exists && ::realpath(path.c_str(), resolved)) path = resolved;
    // The rename would replace a file the user may not write: refused like a write would be.
    // A file that grants writing to no one counts as read-only for every user.
    if (exists && (::access(path.c_str(), W_OK) != 0 || (existing.st_mode & 0222) == 0))
        saveFailed(path, std::strerror(EACCES));

    // A FIFO or a device is written directly: a rename would put a plain file in its place.
    const bool special = exists && !S_ISREG(existing.st_mode);
    const std::chrono::milliseconds limit = loadLimits().timeout;
    Sink sink;
    sink.deadline = Clock::now() + limit;
    const std::string waited = "nothing read it within the limit of " + durationText(limit);
    std::string temp;
    owners::UniqueFd file;
    if (special) {
        file = owners::UniqueFd(openSpecial(path, sink.deadline, sink.timedOut));
        if (!file && sink.timedOut) saveFailed(path, waited);
    } else {
        removeStaleTemporaries(path);
        temp = temporaryFor(path);
        std::vector<char> name(temp.begin(), temp.end());
        name.push_back('\0');
        file = owners::UniqueFd(::mkstemp(name.data()));
        temp = name.data();
        if (file) ::flock(file.get(), LOCK_EX);  // ours while the save runs
    }
    if (!file) saveFailed(path, std::strerror(errno));
    const int fd = file.get();
    sink.fd = fd;
    auto fail = [&](const std::string& why) {
        file.reset();
        if (!special) ::unlink(temp.c_str());
        saveFailed(path, why);
    };
    auto writeFailed = [&] { fail(sink.timedOut ? waited : std::strerror(sink.error ? sink.error : EIO)); };
    if (special) {
        // Written in place below; neither mode nor owner changes.
    } else if (exists) {
        // The file keeps its owner and group where the user may give them (its mode always).
        if (::fchown(fd, existing.st_uid, existing.st_gid) != 0)
            (void)!::fchown(fd, static_cast<uid_t>(-1), existing.st_gid);
        ::fchmod(fd, existing.st_mode & 07777);
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }

    xmlDocPtr doc = data->doc;
    // With a declared encoding libxml2 writes the declaration and encodes; otherwise the text
    // is UTF-8 and the declaration, if any, is written as it was (without an encoding).
    bool declaredEncoding = data->hasDeclaration && doc->encoding;
    const char* encoding = declaredEncoding ? reinterpret_cast<const char*>(doc->encoding) : "UTF-8";
    int options = declaredEncoding ? 0 : XML_SAVE_NO_DECL;
    if (data->hasDeclaration && !declaredEncoding) {
        std::string decl = declarationOf(doc) + "\n";
        if (!sink.write(decl.data(), decl.size())) writeFailed();
    }
    UsedNamespaces declared(reinterpret_cast<xmlNodePtr>(doc));
    xmlSaveCtxtPtr ctxt = xmlSaveToIO(Sink::onWrite, Sink::onClose, &sink, encoding, options);
    if (!ctxt) fail(std::string("the encoding ") + encoding + " cannot be written");
    long written = xmlSaveDoc(ctxt, doc);
    int closed = xmlSaveClose(ctxt);
    if (sink.error || sink.timedOut) writeFailed();
    if (written < 0 || closed < 0) fail("writing failed");
    if (special) {
        if (file.close() != 0) saveFailed(path, std::strerror(errno));
        return;
    }
    if (::fsync(fd) != 0) fail(std::strerror(errno));
    if (file.close() != 0) {
        ::unlink(temp.c_str());
        saveFailed(path, std::strerror(errno));
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        saveFailed(path, std::strerror(err));
    }
}

}  // namespace xmlservice
