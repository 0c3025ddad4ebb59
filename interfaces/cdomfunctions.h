#pragma once
// The interface definition of the CDomFunctions class: what callers include.
// Callers create the class by its class id through the component runtime and call it through
// _CDomFunctions, whose members stand in this fixed order.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/component/error.h"
#include "platform/component/object.h"
#include "xmlservice/document.h"

namespace nodesmith {

using component::VBool;

inline constexpr const char* kCDomFunctionsClassId = "{386BA98A-C8D3-11D2-89BF-444553540000}";
inline constexpr const char* kCDomFunctionsInterfaceId = "{393EEE4B-E7EC-11D3-89BF-444553540000}";
inline constexpr const char* kNodesmithTypeLibraryId = "{386BA988-C8D3-11D2-89BF-444553540000}";

// DOM error codes of the error record; 99 marks errors raised by the service or the run time.
enum DOMException : std::int32_t {
    NO_ERROR = 0,
    INDEX_SIZE_ERR = 1,
    DOMSTRING_SIZE_ERR = 2,
    HIERARCHY_REQUEST_ERR = 3,
    WRONG_DOCUMENT_ERR = 4,
    INVALID_CHARACTER_ERR = 5,
    NO_DATA_ALLOWED_ERR = 6,
    NO_MODIFICATION_ALLOWED_ERR = 7,
    NOT_FOUND_ERR = 8,
    NOT_SUPPORTED_ERR = 9,
    INUSE_ATTRIBUTE_ERR = 10,
    UNKNOWN = 11,
};

// The service's node-type numbers.
enum NodeType : std::int32_t {
    NODE_INVALID = 0,
    NODE_ELEMENT = 1,
    NODE_ATTRIBUTE = 2,
    NODE_TEXT = 3,
    NODE_CDATA_SECTION = 4,
    NODE_ENTITY_REFERENCE = 5,
    NODE_ENTITY = 6,
    NODE_PROCESSING_INSTRUCTION = 7,
    NODE_COMMENT = 8,
    NODE_DOCUMENT = 9,
    NODE_DOCUMENT_TYPE = 10,
    NODE_DOCUMENT_FRAGMENT = 11,
    NODE_NOTATION = 12,
};

// Checked node creation, index addressing, search and replace, with an error record.
class _CDomFunctions : public component::Object {
public:
    using Document = xmlservice::Document;
    using Node = xmlservice::Node;
    using NamedNodeMap = xmlservice::NamedNodeMap;

    virtual std::string ErrorDescription() = 0;  // 1
    virtual DOMException domError() = 0;         // 2
    virtual std::int32_t ErrorNumber() = 0;      // 3
    virtual std::string ErrorSource() = 0;       // 4
    virtual VBool AddAttribute(const Document& oDOM, const Node& oElement, const std::string& sName,
                               const std::string& sValue, VBool bReplace = component::VFalse) = 0;           // 5
    virtual VBool AddCDATA(const Document& oDOM, const Node& oPNode, const std::string& sCDATAContent) = 0;  // 6
    virtual VBool AddComment(const Document& oDOM, const Node& oPNode, const std::string& sContent) = 0;     // 7
    virtual VBool AddDocType(const Document& oDOM, const Node& oPNode, const std::string& sContent) = 0;     // 8
    virtual VBool AddElement(const Document& oDOM, const Node& oPNode, const std::string& sElementName,
                             const std::string& sElementContent) = 0;                                            // 9
    virtual VBool AddElementXML(const Document& oDOM, const Node& oPNode, const std::string& sElementXML) = 0;   // 10
    virtual VBool AddEntity(const Document& oDOM, const Node& oPNode, const std::string& sEntity) = 0;           // 11
    virtual VBool AddEntityReference(const Document& oDOM, const Node& oPNode, const std::string& sEntity) = 0;  // 12
    virtual VBool AddNode(const Document& oDOM, std::int16_t nIndex, NodeType nNodeType, const std::string& sNodeName,
                          const std::string& sNodeContent) = 0;  // 13
    virtual VBool AddPI(const Document& oDOM, const Node& oPNode, const std::string& sTarget,
                        const std::string& sInstruction) = 0;                                            // 14
    virtual VBool AddTextNode(const Document& oDOM, const Node& oPNode, const std::string& sValue) = 0;  // 15
    virtual std::string DOMErrorToString(DOMException domError) = 0;                                     // 16
    virtual Node GetAttributeNode(const Node& oEL, const std::string& sAttrName) = 0;                    // 17
    virtual Node RemoveAttributeNode(const Node& oEL, const Node& oAttr) = 0;                            // 18
    virtual Node RemoveNamedItem(const Node& oNode, const NamedNodeMap& oMap) = 0;                       // 19
    virtual Node SetNamedItem(const Node& oNode, const NamedNodeMap& oMap) = 0;                          // 20
    virtual std::string GetElementText(const Node& oEL) = 0;                                             // 21
    virtual std::string GetErrorInfoXML() = 0;                                                           // 22
    virtual VBool InsertElementBefore(const Document& oDOM, const Node& oRefNode, const std::string& sElementName,
                                      const std::string& sElementContent) = 0;   // 23
    virtual VBool IsNodeIndexOK(const Document& oDOM, std::int16_t nIndex) = 0;  // 24
    virtual VBool SearchAndReplace(const Node& oPNode, NodeType DomNodeTargetNodeType, const std::string& sOldText,
                                   const std::string& sNewText, VBool bLastFoundValue = component::VFalse) = 0;  // 25
    virtual VBool SearchAndReplaceElementType(const Document& oDOM, const Node& oNode, const std::string& sOldType,
                                              const std::string& sNewType,
                                              std::optional<VBool> bvFoundIt = std::nullopt) = 0;             // 26
    virtual Node SplitTextNode(const Node& oTextNode, std::int16_t nOffset) = 0;                              // 27
    virtual VBool TextDeleteData(const Node& oTextNode, std::int16_t nOffset, std::int16_t nCount) = 0;       // 28
    virtual VBool TextInsertData(const Node& oTextNode, std::int16_t nOffset, const std::string& sData) = 0;  // 29
    virtual VBool TextReplaceData(const Node& oTextNode, std::int16_t nOffset, std::int16_t nCount,
                                  const std::string& sData) = 0;           // 30
    virtual VBool ValidateElementType(const std::string& strTagName) = 0;  // 31
};

}  // namespace nodesmith
