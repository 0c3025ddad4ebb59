#include "nodeview/load.h"

#include "xmlservice/url.h"

namespace nodeview {

std::string loadReport(const xmlservice::Document& document) {
    xmlservice::ParseError error = document.parseError();
    if (error.errorCode != 0) return error.reason + "\r\n" + std::to_string(error.line) + "\r\n" + error.srcText;
    return "Succeeded";
}

xmlservice::Document loadTypedPath(const std::string& typedPath, Validation validation) {
    xmlservice::Document document = xmlservice::Document::create();
    document.setAsync(false);
    if (validation != Validation::ServiceDefault) document.setValidateOnParse(validation == Validation::On);
    // The typed text is a Linux path (absolute, or relative to the working directory): turn it
    // into a correct file: URL rather than pasting a scheme before it.
    document.load(xmlservice::fileUrlFromPath(typedPath));
    return document;
}

}  // namespace nodeview
