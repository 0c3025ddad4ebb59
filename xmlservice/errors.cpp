// The errors the service raises, and the DOM code an error carries.

#include "xmlservice/detail/errors.h"

namespace xmlservice {

int domCodeOf(const Error& error) {
    long code = error.number - kDomErrorBase;
    return (code >= dom_code::indexSize && code <= dom_code::inuseAttribute) ? static_cast<int>(code) : 0;
}

namespace detail {

namespace {
const char* domCodeName(int code) {
    switch (code) {
    case dom_code::indexSize: return "index size";
    case dom_code::domstringSize: return "string size";
    case dom_code::hierarchyRequest: return "hierarchy request";
    case dom_code::wrongDocument: return "wrong document";
    case dom_code::invalidCharacter: return "invalid character";
    case dom_code::noDataAllowed: return "no data allowed";
    case dom_code::noModificationAllowed: return "no modification allowed";
    case dom_code::notFound: return "not found";
    case dom_code::notSupported: return "not supported";
    case dom_code::inuseAttribute: return "attribute in use";
    }
    return "DOM error";
}
}  // namespace

void throwDom(int code, const std::string& description) {
    throw Error(kDomErrorBase + code, description + " (" + domCodeName(code) + ")", kServiceSource);
}

void throwFailure(const std::string& description) { throw Error(kServiceFailure, description, kServiceSource); }

void throwOutOfMemory() { throw Error(7, "Out of memory", kServiceSource); }

}  // namespace detail

}  // namespace xmlservice
