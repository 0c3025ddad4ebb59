// Text search and replace within one node type, and element-type replacement. Both recurse
// through the interface and carry a found flag down in their optional last parameter; each
// call traps the service's errors, so a failing subtree does not stop its siblings.
#include <cstring>
#include <string>
#include <string_view>

#include "nodesmith/detail/dom_functions.h"

namespace nodesmith::detail {
namespace {

namespace nt = xmlservice::node_type;

constexpr const char* kSearchSource = "CDomFunctions.SearchAndReplace";
constexpr const char* kSearchMisspeltSource = "CDomFucntions.SearchAndReplace";
constexpr const char* kSearchTrapPrefix = "CDomFunctions.SearchAndReplace ";
constexpr const char* kTextNotFound = "Text not found";
constexpr const char* kReadOnly = "Node and children are read-only";
constexpr const char* kUnexpectedNodeType = "Unexpected node type";

// No blank and no dot between the name and the raised error's source.
constexpr const char* kRenameSource = "CDomFunctions.SearchAndReplaceElementType";
constexpr const char* kTypeNotFound = "Type not found";

// Where oldText first occurs in text, which is followed by a NUL and holds none (a node's
// data): strstr finds it in one pass, without first measuring the text.
std::size_t firstIn(std::string_view text, const std::string& oldText) {
    if (oldText.find('\0') != std::string::npos) return std::string_view::npos;
    const char* at = std::strstr(text.data(), oldText.c_str());
    return at ? static_cast<std::size_t>(at - text.data()) : std::string_view::npos;
}

// Puts text with every occurrence of oldText replaced, left to right without overlap, into
// result; false (and result untouched) when there is none. An empty oldText matches nothing.
// The text is searched where it is: nothing is copied unless it matches.
bool replaceAll(std::string_view text, std::size_t at, const std::string& oldText, const std::string& newText,
                std::string& result) {
    if (oldText.empty() || at == std::string_view::npos) return false;
    result.clear();
    result.reserve(text.size() + newText.size());
    std::size_t from = 0;
    do {
        result.append(text, from, at - from);
        result += newText;
        from = at + oldText.size();
        at = text.find(oldText, from);
    } while (at != std::string_view::npos);
    result.append(text, from, std::string_view::npos);
    return true;
}

}  // namespace

VBool DomFunctions::SearchAndReplace(const Node& oPNode, NodeType DomNodeTargetNodeType, const std::string& sOldText,
                                     const std::string& sNewText, VBool bLastFoundValue) {
    bool found = component::fromVBool(bLastFoundValue);
    if (!found) SetErrorInfo(kDetectedFailure, kTextNotFound, kSearchSource, NOT_FOUND_ERR);
    const int target = DomNodeTargetNodeType;
    try {
        if (target == nt::entityReference || target == nt::entity || target == nt::documentType ||
            target == nt::notation)
            return fail(kReadOnly, kSearchSource, NO_MODIFICATION_ALLOWED_ERR);

        // Replaces in a text read from a node (borrowed: written back only after the
        // replacement is made) and writes it back with write.
        std::string replaced;
        auto replaceAt = [&](std::string_view text, std::size_t at, auto write) {
            if (!replaceAll(text, at, sOldText, sNewText, replaced)) return;
            write(replaced);
            found = true;
            ResetErrorInfo();
        };
        // The same for a node's data, borrowed.
        auto replaceInData = [&](std::string_view data, auto write) { replaceAt(data, firstIn(data, sOldText), write); };
        // The same for a text of its own.
        auto replaceIn = [&](const std::string& text, auto write) { replaceAt(text, text.find(sOldText), write); };
        // Walks the children of oPNode: with textChildren, text children are replaced here
        // and only element children are searched further; else every child is searched.
        // Replacing text changes no child list, so walking the siblings visits exactly the
        // items 0 to count - 1 of childNodes, without a lookup by index per child.
        auto searchChildren = [&](bool textChildren) {
            Node child = oPNode.firstChild();
            if (child.isNull()) return;
            const std::int16_t count = component::toInt16(oPNode.childCount());
            for (std::int16_t i = 0; i < count && !child.isNull(); ++i, child.moveToNextSibling()) {
                if (textChildren) {
                    const int type = child.nodeType();
                    if (type == nt::text) {
                        replaceInData(child.dataView(), [&](const std::string& t) { child.setText(t); });
                        continue;
                    }
                    if (type != nt::element) continue;
                }
                if (component::fromVBool(SearchAndReplace(child, DomNodeTargetNodeType, sOldText, sNewText,
                                                          component::toVBool(found))))
                    found = true;
            }
        };

        const int type = oPNode.nodeType();
        // Writes the node's text; a handle is copied only when there is something to write.
        auto writeText = [&](const std::string& t) { Node(oPNode).setText(t); };
        if (type == target) {
            switch (type) {
            case nt::element:
            case nt::documentFragment:
                searchChildren(/*textChildren=*/true);
                break;
            case nt::text:
            case nt::cdataSection:
            case nt::comment:
                replaceInData(oPNode.dataView(), writeText);
                break;
            case nt::processingInstruction:
                replaceInData(oPNode.dataView(), writeText);
                break;
            default:
                return fail(kUnexpectedNodeType, kSearchMisspeltSource, kServiceDomError);
            }
            return component::toVBool(found);
        }

        if (target == nt::attribute && type == nt::element) {
            const NamedNodeMap attributes = oPNode.attributes();
            const std::int16_t count = component::toInt16(attributes.length());
            for (std::int16_t i = 0; i < count; ++i) {
                Node attribute = attributes.item(i);
                replaceIn(attribute.nodeValue().value_or(""),
                          [&](const std::string& t) { attribute.setNodeValue(t); });
            }
        }
        searchChildren(/*textChildren=*/false);
        return component::toVBool(found);
    } catch (const component::Error& error) {
        recordRaised(error, kSearchTrapPrefix);
        return component::VFalse;
    }
}

VBool DomFunctions::SearchAndReplaceElementType(const Document& oDOM, const Node& oNode, const std::string& sOldType,
                                                const std::string& sNewType, std::optional<VBool> bvFoundIt) {
    if (bvFoundIt && !component::fromVBool(*bvFoundIt))
        SetErrorInfo(kDetectedFailure, kTypeNotFound, kRenameSource, NOT_FOUND_ERR);
    bool found = bvFoundIt && component::fromVBool(*bvFoundIt);
    try {
        // Searches the children of the node given: after a replacement, those of the old
        // element, which has left the document. Matches there are renamed out of sight and the
        // copies in the new element keep the old name, which the DOM explorer relies on.
        auto walkChildren = [&] {
            const NodeList children = oNode.childNodes();
            const std::int16_t count = component::toInt16(children.length());
            for (std::int16_t i = 0; i < count; ++i) {
                if (component::fromVBool(SearchAndReplaceElementType(oDOM, children.item(i), sOldType, sNewType,
                                                                     component::toVBool(found))))
                    found = true;
            }
        };

        switch (oNode.nodeType()) {
        case nt::element:
            if (oNode.baseName() == sOldType) {
                Document document = oDOM;
                Node replacement = document.createElement(sNewType);
                const NodeList children = oNode.childNodes();
                const std::int16_t childCount = component::toInt16(children.length());
                for (std::int16_t i = 0; i < childCount; ++i) replacement.appendChild(children.item(i).cloneNode(true));
                const NamedNodeMap attributes = oNode.attributes();
                const std::int16_t attributeCount = component::toInt16(attributes.length());
                for (std::int16_t i = 0; i < attributeCount; ++i) {
                    const Node attribute = attributes.item(i);
                    // A refused attribute is left out.
                    AddAttribute(oDOM, replacement, attribute.nodeName(), attribute.nodeValue().value_or(""),
                                 component::VFalse);
                }
                oNode.parentNode().replaceChild(replacement, oNode);
                found = true;
                ResetErrorInfo();
            }
            walkChildren();
            break;
        case nt::document:
        case nt::documentFragment:
            walkChildren();
            break;
        default:
            break;
        }
        return component::toVBool(found);
    } catch (const component::Error& error) {
        recordRaised(error, kRenameSource);
        return component::VFalse;
    }
}

}  // namespace nodesmith::detail
