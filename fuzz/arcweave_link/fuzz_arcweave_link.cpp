// A document of arbitrary text linked as arcweave links it: simple and extended links, XPointer
// fragments, embedding on load (of documents that cannot be reached), marks, entity references
// in the result. Nothing may crash, leak or hang; failures are arcweave's or the service's errors.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "arcweave/arcweave.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    // Every link resolves against a closed port on the loopback: no URL with an authority
    // and no file: URL may send a load elsewhere (a device would never end).
    if (text.find("//") != std::string::npos) return 0;
    for (char& c : text) c = c == 'F' ? 'f' : c;  // "File:" is file: too
    if (text.find("file:") != std::string::npos || text.find("\\\\") != std::string::npos) return 0;
    text.assign(reinterpret_cast<const char*>(data), size);

    xmlservice::Document doc = xmlservice::Document::create();
    doc.setAsync(false);
    doc.setResolveExternals(false);
    if (!doc.loadXML(text)) return 0;
    doc.setProperty("SelectionLanguage", "XPath");
    try {
        auto linked = std::make_shared<arcweave::XLinkedDocument>();
        linked->setXLinkNamespaces({"urn:x"});  // written as xmlns:x='urn:x' in the seeds
        linked->setEmbeddingLimits(8, 64);
        linked->setLoadBudget(std::chrono::milliseconds(5000), std::size_t{1} << 24);
        linked->oLocation()->oXMLNode = doc.documentElement();
        linked->oLocation()->sComplexURL = "http://127.0.0.1:9/doc.xml";
        xmlservice::Document result = linked->makeLinked();
        std::string xml = result.xml();
        (void)xml;
    } catch (const component::Error&) {
    }
    return 0;
}
