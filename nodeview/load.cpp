#include "nodeview/load.h"

#include "xmlservice/url.h"

namespace nodeview {

std::string loadReport(const xmlservice::Document& document) {
    xmlservice::ParseError error = document.parseError();
    if (error.errorCode != 0)
        return error.reason + "\r\n" + std::to_string(error.line) + "\r\n" + error.srcText;
    return "Succeeded";
}

xmlservice::Document loadTypedPath(const std::string& typedPath, bool validate, bool setValidation) {
    xmlservice::Document document = xmlservice::Document::create();
    document.setAsync(false);
    if (setValidation) document.setValidateOnParse(validate);
    // The typed text is a Linux path (absolute, or relative to the working directory): turn it
    // into a correct file: URL rather than pasting a scheme before it.
    document.load(xmlservice::fileUrlFromPath(typedPath));
    return document;
}

}  // namespace nodeview
