// The whole conversion of fuzzed documents: the input is the main part of a package (and,
// after lines of "----", its footnotes and its styles), made into a .docx in memory, read,
// converted and written as the program writes it. A conversion either fails or gives
// well-formed XML; nothing crashes.
#include <libxml/parser.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "docforge/converter.h"
#include "docforge/markup.h"
#include "platform/component/error.h"
#include "platform/wordproc/model.h"

namespace {

const char* const kContentTypes =
    "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>";
const char* const kPackageRels =
    "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"r1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/></Relationships>";
const char* const kMainRels =
    "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"n\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/footnotes\" "
    "Target=\"footnotes.xml\"/>"
    "<Relationship Id=\"s\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
    "Target=\"styles.xml\"/>"
    "<Relationship Id=\"h\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink\" "
    "Target=\"http://example.org/\" TargetMode=\"External\"/></Relationships>";

// The parts as a stored zip in memory; empty when libzip cannot make it.
std::string package(const std::vector<std::pair<std::string, std::string>>& parts) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer) return {};
    zip_t* z = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!z) {
        zip_source_free(buffer);
        return {};
    }
    zip_source_keep(buffer);
    for (const auto& [name, bytes] : parts) {
        zip_source_t* part = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
        const zip_int64_t index = part ? zip_file_add(z, name.c_str(), part, ZIP_FL_OVERWRITE) : -1;
        if (index < 0) {
            if (part) zip_source_free(part);
            continue;
        }
        zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    std::string out;
    if (zip_close(z) == 0 && zip_source_open(buffer) == 0) {
        char chunk[1 << 14];
        for (zip_int64_t n; (n = zip_source_read(buffer, chunk, sizeof chunk)) > 0;)
            out.append(chunk, static_cast<std::size_t>(n));
        zip_source_close(buffer);
    } else if (zip_close(z) != 0) {
        zip_discard(z);
    }
    zip_source_free(buffer);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> pieces;
    for (std::size_t at = 0;;) {
        const std::size_t cut = input.find("\n----\n", at);
        pieces.push_back(input.substr(at, cut == std::string::npos ? std::string::npos : cut - at));
        if (cut == std::string::npos || pieces.size() == 3) break;
        at = cut + 6;
    }
    std::vector<std::pair<std::string, std::string>> parts = {
        {"[Content_Types].xml", kContentTypes},
        {"_rels/.rels", kPackageRels},
        {"word/_rels/document.xml.rels", kMainRels},
        {"word/document.xml", pieces[0]},
    };
    if (pieces.size() > 1) parts.emplace_back("word/footnotes.xml", pieces[1]);
    if (pieces.size() > 2) parts.emplace_back("word/styles.xml", pieces[2]);
    const std::string bytes = package(parts);
    if (bytes.empty()) return 0;

    // Opened as a user opens a package: from a file, here one in memory.
    const int fd = memfd_create("fuzz.docx", 0);
    if (fd < 0) return 0;
    const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    wordproc::Application app = wordproc::Application::create();
    wordproc::Document doc;
    try {
        if (written) doc = app.Documents().Open("/proc/self/fd/" + std::to_string(fd));
    } catch (const component::Error&) {
        // not a document: the reader's error
    }
    close(fd);
    if (!doc) return 0;
    docforge::Convert convert;
    if (convert.AssignDocument(app, doc.Name()) != component::VTrue || convert.ConvertToXML() != component::VTrue)
        return 0;
    wordproc::Selection sel = app.Selection();
    sel.WholeStory();
    const std::string out = docforge::renderingText(sel.Text());
    xmlDocPtr parsed = xmlReadMemory(out.data(), static_cast<int>(out.size()), "rendering.xml", nullptr,
                                     XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
    if (!parsed) {
        const xmlError* e = xmlGetLastError();
        std::fprintf(stderr, "the rendering is not well formed: %s\n%s\n", e && e->message ? e->message : "?",
                     out.c_str());
        std::abort();
    }
    xmlFreeDoc(parsed);
    return 0;
}
