// Arbitrary bytes through loadXML, then the "//" selection, then the document's text; after a
// failed load the parse error is read instead. Nothing may crash, leak or hang.

#include <cstddef>
#include <cstdint>
#include <string>

#include "xmlservice/document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    xmlservice::Document doc = xmlservice::Document::create();
    doc.setAsync(false);
    // The first byte picks the load options, so that validation and whitespace paths run too.
    std::uint8_t flags = size > 0 ? data[0] : 0;
    doc.setValidateOnParse(flags & 1);
    doc.setPreserveWhiteSpace(flags & 2);
    doc.setResolveExternals(false);  // no file or network access from fuzzed input
    std::string text(reinterpret_cast<const char*>(data), size);
    if (doc.loadXML(text)) {
        xmlservice::NodeList all = doc.selectNodes("//");
        long length = all.length();
        for (long i = 0; i < length && i < 64; ++i) all.item(i).nodeName();
        std::string xml = doc.xml();
        (void)xml;
    } else {
        xmlservice::ParseError error = doc.parseError();
        if (error.errorCode == 0) __builtin_trap();  // a failed load always says why
    }
    return 0;
}
