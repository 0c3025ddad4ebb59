#pragma once
// The implementation class of CDomFunctions, private to the nodesmith library. Its members
// are defined in one source file per group of methods; the error record lives here.

#include <cstdint>
#include <initializer_list>
#include <string>

#include "interfaces/cdomfunctions.h"

namespace nodesmith::detail {

using xmlservice::Document;
using xmlservice::NamedNodeMap;
using xmlservice::Node;
using xmlservice::NodeCursor;
using xmlservice::NodeList;

// The DOM code recorded for errors raised by the service or the run time.
inline constexpr DOMException kServiceDomError = static_cast<DOMException>(99);
// The number recorded for failures a method detects itself.
inline constexpr std::int32_t kDetectedFailure = -1;
// The prefix of every source the record holds.
inline constexpr const char* kSourcePrefix = "CDomFunctions.";

// Length of UTF-8 text in UTF-16 code units, the unit the DOM counts characters in.
long utf16Length(const std::string& text);

class DomFunctions final : public _CDomFunctions {
public:
    DomFunctions() { ResetErrorInfo(); }

    std::string ErrorDescription() override { return errorDescription_; }
    DOMException domError() override { return domError_; }
    std::int32_t ErrorNumber() override { return errorNumber_; }
    std::string ErrorSource() override { return errorSource_; }

    VBool AddAttribute(const Document& oDOM, const Node& oElement, const std::string& sName, const std::string& sValue,
                       VBool bReplace) override;
    VBool AddCDATA(const Document& oDOM, const Node& oPNode, const std::string& sCDATAContent) override;
    VBool AddComment(const Document& oDOM, const Node& oPNode, const std::string& sContent) override;
    VBool AddDocType(const Document& oDOM, const Node& oPNode, const std::string& sContent) override;
    VBool AddElement(const Document& oDOM, const Node& oPNode, const std::string& sElementName,
                     const std::string& sElementContent) override;
    VBool AddElementXML(const Document& oDOM, const Node& oPNode, const std::string& sElementXML) override;
    VBool AddEntity(const Document& oDOM, const Node& oPNode, const std::string& sEntity) override;
    VBool AddEntityReference(const Document& oDOM, const Node& oPNode, const std::string& sEntity) override;
    VBool AddNode(const Document& oDOM, std::int16_t nIndex, NodeType nNodeType, const std::string& sNodeName,
                  const std::string& sNodeContent) override;
    VBool AddPI(const Document& oDOM, const Node& oPNode, const std::string& sTarget,
                const std::string& sInstruction) override;
    VBool AddTextNode(const Document& oDOM, const Node& oPNode, const std::string& sValue) override;
    std::string DOMErrorToString(DOMException domError) override;
    Node GetAttributeNode(const Node& oEL, const std::string& sAttrName) override;
    Node RemoveAttributeNode(const Node& oEL, const Node& oAttr) override;
    Node RemoveNamedItem(const Node& oNode, const NamedNodeMap& oMap) override;
    Node SetNamedItem(const Node& oNode, const NamedNodeMap& oMap) override;
    std::string GetElementText(const Node& oEL) override;
    std::string GetErrorInfoXML() override;
    VBool InsertElementBefore(const Document& oDOM, const Node& oRefNode, const std::string& sElementName,
                              const std::string& sElementContent) override;
    VBool IsNodeIndexOK(const Document& oDOM, std::int16_t nIndex) override;
    VBool SearchAndReplace(const Node& oPNode, NodeType DomNodeTargetNodeType, const std::string& sOldText,
                           const std::string& sNewText, VBool bLastFoundValue) override;
    VBool SearchAndReplaceElementType(const Document& oDOM, const Node& oNode, const std::string& sOldType,
                                      const std::string& sNewType, std::optional<VBool> bvFoundIt) override;
    Node SplitTextNode(const Node& oTextNode, std::int16_t nOffset) override;
    VBool TextDeleteData(const Node& oTextNode, std::int16_t nOffset, std::int16_t nCount) override;
    VBool TextInsertData(const Node& oTextNode, std::int16_t nOffset, const std::string& sData) override;
    VBool TextReplaceData(const Node& oTextNode, std::int16_t nOffset, std::int16_t nCount,
                          const std::string& sData) override;
    VBool ValidateElementType(const std::string& strTagName) override;

private:
    void ResetErrorInfo();
    void SetErrorInfo(std::int32_t number, const std::string& description, const std::string& source,
                      DOMException code);
    // The error trap: the raised error's number, description and source behind prefix, code 99.
    void recordRaised(const component::Error& error, const std::string& prefix);
    // Records a detected failure and returns False, the answer of the failing method.
    VBool fail(const std::string& description, const std::string& source, DOMException code);

    // SearchAndReplace at a node its walk reached (or the one it was given).
    struct Search;
    VBool searchAndReplaceAt(const NodeCursor& oPNode, Search& search, bool found);

    // The shared frame of the creation methods that append one made node under a parent.
    template <class Make>
    VBool appendCreated(const char* method, const Node& oPNode, std::initializer_list<int> parentTypes, Make make);

    // The text-editing methods' offset check; records the failure and returns false.
    bool dataOffsetOK(const Node& oTextNode, std::int16_t nOffset, const char* method);

    std::string errorDescription_;
    std::int32_t errorNumber_ = 0;
    std::string errorSource_;
    DOMException domError_ = NO_ERROR;
};

// Whether nodeType is one of the accepted parent types.
inline bool isOneOf(int nodeType, std::initializer_list<int> types) {
    for (int t : types)
        if (t == nodeType) return true;
    return false;
}

}  // namespace nodesmith::detail
