// The error record of CDomFunctions, its texts, the element-name check, and the server's
// two entry points.
#include <string>

#include "nodesmith/detail/dom_functions.h"
#include "platform/component/server.h"

namespace nodesmith::detail {
namespace {

constexpr const char* kCrLf = "\r\n";

}  // namespace

// Every byte that starts a character adds its units and the continuation bytes add nothing. A text
// of one ASCII letter, one two-byte letter and one four-byte character has 7 bytes and yields 1 +
// 1 + 2 = 4. The input is taken to be well-formed UTF-8.
long utf16Length(const std::string& text) {
    long units = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) == 0x80) continue;  // continuation byte
        units += (c >= 0xF0) ? 2 : 1;      // four-byte sequences are surrogate pairs
    }
    return units;
}

// Methods that call one another share this record, so a nested call that resets it also wipes what
// the outer method had written.
void DomFunctions::ResetErrorInfo() {
    errorDescription_.clear();
    errorNumber_ = 0;
    errorSource_.clear();
    domError_ = NO_ERROR;
}

// Replaces all four fields together, so the record never mixes details of two failures.
void DomFunctions::SetErrorInfo(std::int32_t number, const std::string& description, const std::string& source,
                                DOMException code) {
    errorNumber_ = number;
    errorDescription_ = description;
    errorSource_ = source;
    domError_ = code;
}

void DomFunctions::recordRaised(const component::Error& error, const std::string& prefix) {
    SetErrorInfo(static_cast<std::int32_t>(error.number), error.description, prefix + error.source, kServiceDomError);
}

// Returning VFalse lets a caller record and leave in one statement. SplitTextNode ignores the
// result because it answers with a null node.
VBool DomFunctions::fail(const std::string& description, const std::string& source, DOMException code) {
    SetErrorInfo(kDetectedFailure, description, source, code);
    return component::VFalse;
}

std::string DomFunctions::DOMErrorToString(DOMException code) {
    switch (code) {
    case NO_ERROR: return "NO_ERROR";
    case INDEX_SIZE_ERR: return "INDEX_SIZE_ERR";
    case DOMSTRING_SIZE_ERR: return "DOMSTRING_SIZE_ERR";
    case HIERARCHY_REQUEST_ERR: return "HIERARCHY_REQUEST_ERR";
    case WRONG_DOCUMENT_ERR: return "WRONG_DOCUMENT_ERR";
    case INVALID_CHARACTER_ERR: return "INVALID_CHARACTER_ERR";
    case NO_DATA_ALLOWED_ERR: return "NO_DATA_ALLOWED_ERR";
    case NO_MODIFICATION_ALLOWED_ERR: return "NO_MODIFICATION_ERR";
    case NOT_FOUND_ERR: return "NOT_FOUND_ERR";
    case NOT_SUPPORTED_ERR: return "NOT_SUPPORTED_ERR";
    case INUSE_ATTRIBUTE_ERR: return "INUSE_ATTRIBUTE_ERR";
    case UNKNOWN: break;
    }
    return "UKNOWN";  // 11, 99 and every value outside the enumeration
}

// Reads the record without clearing it. On a fresh object it gives NUMBER 0, empty SOURCE and
// DESCRIPTION, and DOMERROR NO_ERROR.
std::string DomFunctions::GetErrorInfoXML() {
    std::string xml = "<ERROR object='CDomFunctions'>";
    xml += kCrLf;
    xml += "<NUMBER>" + std::to_string(errorNumber_) + "</NUMBER>" + kCrLf;
    xml += "<SOURCE>" + errorSource_ + "</SOURCE>" + kCrLf;
    xml += "<DESCRIPTION>" + errorDescription_ + "</DESCRIPTION>" + kCrLf;
    xml += "<DOMERROR>" + DOMErrorToString(domError_) + "</DOMERROR>" + kCrLf;
    xml += "</ERROR>";
    return xml;
}

// Tests the name by parsing it as an empty element: "item" becomes "<item/>". The record is left
// alone, and a raised error passes to the caller, whose trap must be in place.
VBool DomFunctions::ValidateElementType(const std::string& strTagName) {
    // The tag name is outside input pasted into a document: the scratch document fetches no
    // external DTD or entity and validates nothing, so the answer is well-formedness alone.
    Document probe = Document::create();
    // The answer is loadXML's return value, so parsing has to be finished when that call returns.
    probe.setAsync(false);
    probe.setValidateOnParse(false);
    probe.setResolveExternals(false);
    return component::toVBool(probe.loadXML("<" + strTagName + "/>"));
}

namespace {

// Needs static storage, because the runtime is given a pointer to the table itself.
const component::ClassInfo kClasses[] = {
    {kCDomFunctionsClassId, kCDomFunctionsInterfaceId, kNodesmithTypeLibraryId, "nodesmith.CDomFunctions"},
};

}  // namespace
}  // namespace nodesmith::detail

DOMKIT_SERVER_EXPORT int domkit_component_classes(const component::ClassInfo** out) {
    *out = nodesmith::detail::kClasses;
    // Number of entries in kClasses; it must change along with the table.
    return 1;
}

// A null, unparsable or foreign id yields nullptr. Otherwise each call makes a new object, with
// its own error record, and hands it to the caller.
DOMKIT_SERVER_EXPORT component::Object* domkit_component_create(const char* classId) {
    auto requested = component::ClassId::parse(classId ? classId : "");
    if (requested && requested == component::ClassId::parse(nodesmith::kCDomFunctionsClassId))
        return static_cast<nodesmith::_CDomFunctions*>(new nodesmith::detail::DomFunctions);
    return nullptr;
}
