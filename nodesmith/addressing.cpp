// Addressing nodes by their index in the document's "//" selection, adding a node of any
// supported kind under an addressed parent, and the direct text of an element.
#include <string>

#include "nodesmith/detail/dom_functions.h"

namespace nodesmith::detail {
namespace {

namespace nt = xmlservice::node_type;

constexpr const char* kAllNodes = "//";
constexpr const char* kIndexOutOfBounds = "Parent node index out-of-bounds.";
constexpr const char* kAddNodeSource = "CDomFunctions.AddNode";
// The dispatch failures carry their own spelling of the class name.
constexpr const char* kAddNodeDispatchSource = "CDomFucntions.AddNode";
constexpr const char* kNotImplemented = "Not implememented";
constexpr const char* kUnknownNodeType = "Unknown parent node type";
constexpr const char* kGetElementTextSource = "CDomFunctions.GetElementText";

// Run-time error of an argument that is not of the parameter's type.
constexpr long kErrTypeMismatch = 13;
constexpr const char* kTextTypeMismatch = "Type mismatch";

}  // namespace

VBool DomFunctions::IsNodeIndexOK(const Document& oDOM, std::int16_t nIndex) {
    if (nIndex < 0) return component::VFalse;
    return component::toVBool(nIndex <= oDOM.selectNodes(kAllNodes).length() - 1);
}

VBool DomFunctions::AddNode(const Document& oDOM, std::int16_t nIndex, NodeType nNodeType, const std::string& sNodeName,
                            const std::string& sNodeContent) {
    if (!component::fromVBool(IsNodeIndexOK(oDOM, nIndex)))
        return fail(kIndexOutOfBounds, kAddNodeSource, INDEX_SIZE_ERR);
    const Node parent = oDOM.selectNodes(kAllNodes).item(nIndex);

    switch (nNodeType) {
    case NODE_ELEMENT: return AddElement(oDOM, parent, sNodeName, sNodeContent);
    case NODE_ATTRIBUTE:
        // AddAttribute takes an element: any other parent cannot be passed and fails here,
        // outside the callee's trap.
        if (parent.nodeType() != nt::element)
            throw component::Error(kErrTypeMismatch, kTextTypeMismatch, kAddNodeSource);
        return component::toVBool(AddAttribute(oDOM, parent, sNodeName, sNodeContent, component::VFalse) ==
                                  component::VTrue);
    case NODE_TEXT: return AddTextNode(oDOM, parent, sNodeContent);
    case NODE_CDATA_SECTION: return AddCDATA(oDOM, parent, sNodeContent);
    case NODE_ENTITY_REFERENCE: return AddEntityReference(oDOM, parent, sNodeName);
    case NODE_PROCESSING_INSTRUCTION: return AddPI(oDOM, parent, sNodeName, sNodeContent);
    case NODE_COMMENT: return AddComment(oDOM, parent, sNodeContent);
    case NODE_ENTITY:
    case NODE_DOCUMENT:
    case NODE_DOCUMENT_TYPE:
    case NODE_DOCUMENT_FRAGMENT:
    case NODE_NOTATION: return fail(kNotImplemented, kAddNodeDispatchSource, NOT_SUPPORTED_ERR);
    case NODE_INVALID: break;
    }
    return fail(kUnknownNodeType, kAddNodeDispatchSource, NOT_SUPPORTED_ERR);
}

std::string DomFunctions::GetElementText(const Node& oEL) {
    ResetErrorInfo();
    try {
        std::string result;
        const NodeList children = oEL.childNodes();
        const std::int16_t count = component::toInt16(children.length());
        for (std::int16_t i = 0; i < count; ++i) {
            const Node child = children.item(i);
            if (child.nodeType() == nt::text) result += child.nodeValue().value_or("");
        }
        return result;
    } catch (const component::Error& error) {
        SetErrorInfo(static_cast<std::int32_t>(error.number), error.description, kGetElementTextSource,
                     kServiceDomError);
        return {};
    }
}

}  // namespace nodesmith::detail
