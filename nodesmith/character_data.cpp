// Guarded wrappers of the service's character-data and named-node-map operations. Only the
// offset checks write the record; the service's own errors pass to the caller.
#include <string>

#include "nodesmith/detail/dom_functions.h"

namespace nodesmith::detail {
namespace {

constexpr const char* kOffsetOutOfBounds = "Offset out-of-bounds";

}  // namespace

Node DomFunctions::SplitTextNode(const Node& oTextNode, std::int16_t nOffset) {
    // A split may happen at the very end of the text.
    const long length = utf16Length(oTextNode.nodeValue().value_or(""));
    if (nOffset > length || nOffset < 0) {
        fail(kOffsetOutOfBounds, std::string(kSourcePrefix) + "SplitTextNode", INDEX_SIZE_ERR);
        return {};
    }
    Node text = oTextNode;
    return text.splitText(nOffset);
}

bool DomFunctions::dataOffsetOK(const Node& oTextNode, std::int16_t nOffset, const char* method) {
    // The data operations must start on an existing character: never at the end.
    const long length = utf16Length(oTextNode.data());
    if (nOffset > length - 1 || nOffset < 0) {
        fail(kOffsetOutOfBounds, std::string(kSourcePrefix) + method, INDEX_SIZE_ERR);
        return false;
    }
    return true;
}

VBool DomFunctions::TextDeleteData(const Node& oTextNode, std::int16_t nOffset, std::int16_t nCount) {
    if (!dataOffsetOK(oTextNode, nOffset, "TextDeleteData")) return component::VFalse;
    Node text = oTextNode;
    text.deleteData(nOffset, nCount);
    return component::VTrue;
}

VBool DomFunctions::TextInsertData(const Node& oTextNode, std::int16_t nOffset, const std::string& sData) {
    if (!dataOffsetOK(oTextNode, nOffset, "TextInsertData")) return component::VFalse;
    Node text = oTextNode;
    text.insertData(nOffset, sData);
    return component::VTrue;
}

VBool DomFunctions::TextReplaceData(const Node& oTextNode, std::int16_t nOffset, std::int16_t nCount,
                                    const std::string& sData) {
    if (!dataOffsetOK(oTextNode, nOffset, "TextReplaceData")) return component::VFalse;
    Node text = oTextNode;
    text.replaceData(nOffset, nCount, sData);
    return component::VTrue;
}

Node DomFunctions::GetAttributeNode(const Node& oEL, const std::string& sAttrName) {
    if (!oEL.getAttribute(sAttrName)) return {};
    return oEL.getAttributeNode(sAttrName);
}

Node DomFunctions::RemoveAttributeNode(const Node& oEL, const Node& oAttr) {
    if (!oEL.getAttribute(oAttr.name())) return {};
    Node element = oEL;
    return element.removeAttributeNode(oAttr);
}

Node DomFunctions::RemoveNamedItem(const Node& oNode, const NamedNodeMap& oMap) {
    const std::string name = oNode.baseName();
    Node item = oMap.getNamedItem(name);
    if (item.isNull()) return {};
    NamedNodeMap map = oMap;
    map.removeNamedItem(name);
    return item;
}

Node DomFunctions::SetNamedItem(const Node& oNode, const NamedNodeMap& oMap) {
    // Looked up by the name without prefix; the map stores the node under its own name.
    const std::string name = oNode.baseName();
    Node existing = oMap.getNamedItem(name);
    NamedNodeMap map = oMap;
    map.setNamedItem(oNode);
    return existing;
}

}  // namespace nodesmith::detail
