// Text search and replace within one node type, and element-type replacement. Both recurse,
// one call per node, and carry a found flag down in their optional last parameter; each call
// traps the service's errors, so a failing subtree does not stop its siblings.
#include <cstdint>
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

// Puts text with every occurrence of oldText replaced, left to right without overlap, into
// result, given where the first one is.
void replaceAll(std::string_view text, std::size_t at, const std::string& oldText, const std::string& newText,
                std::string& result) {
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
}

}  // namespace

// What one SearchAndReplace and all the calls below it share.
struct DomFunctions::Search {
    Search(NodeType target, const std::string& oldText, const std::string& newText)
        : target(target), oldText(oldText), newText(newText) {}

    NodeType target;
    const std::string& oldText;
    const std::string& newText;
    // An empty old text matches nothing, and no node's data holds a NUL.
    bool searchable = !oldText.empty() && oldText.find('\0') == std::string::npos;
    std::string replaced;  // the last replaced text, its buffer reused

    // Replaces in text (borrowed: written back only after the replacement is made), given
    // where oldText first occurs in it; false when it does not.
    template <class Write>
    bool replaceAt(std::string_view text, std::size_t at, Write write) {
        if (!searchable || at == std::string_view::npos) return false;
        replaceAll(text, at, oldText, newText, replaced);
        write(replaced);
        return true;
    }
    // The same in a node's data, searched where it is: strstr finds the first occurrence
    // without first measuring the data, and most data does not match.
    bool replaceInData(const NodeCursor& node) {
        if (!searchable) return false;
        const char* data = node.dataChars();
        const char* at = std::strstr(data, oldText.c_str());
        if (!at) return false;
        return replaceAt(data, static_cast<std::size_t>(at - data), [&](const std::string& t) { node.setText(t); });
    }
};

VBool DomFunctions::SearchAndReplace(const Node& oPNode, NodeType DomNodeTargetNodeType, const std::string& sOldText,
                                     const std::string& sNewText, VBool bLastFoundValue) {
    Search search(DomNodeTargetNodeType, sOldText, sNewText);
    return searchAndReplaceAt(NodeCursor(oPNode), search, component::fromVBool(bLastFoundValue));
}

// One call of SearchAndReplace, at a node the walk reached or the one it was given. The walk
// goes by cursors, which cost no handle per node.
VBool DomFunctions::searchAndReplaceAt(const NodeCursor& oPNode, Search& search, bool found) {
    if (!found) SetErrorInfo(kDetectedFailure, kTextNotFound, kSearchSource, NOT_FOUND_ERR);
    const int target = search.target;
    try {
        if (target == nt::entityReference || target == nt::entity || target == nt::documentType ||
            target == nt::notation)
            return fail(kReadOnly, kSearchSource, NO_MODIFICATION_ALLOWED_ERR);

        auto replaced = [&] {
            found = true;
            ResetErrorInfo();
        };
        // Walks the children of oPNode: with textChildren, text children are replaced here
        // and only element children are searched further; else every child is searched.
        // The count of children is 16-bit: more than 32,767 fail before the first child is
        // searched. Replacing text changes no child list, so walking the siblings to the last
        // visits exactly the items 0 to length - 1 of childNodes, without a lookup by index.
        auto searchChildren = [&](bool textChildren) {
            bool overflow = false;
            NodeCursor child = oPNode.firstChild(INT16_MAX, overflow);
            if (child.isNull()) return;
            if (overflow) throw component::Error(component::kErrOverflow, component::kTextOverflow, {});
            for (; !child.isNull(); child.moveToNextSibling()) {
                const int type = child.nodeType();
                if (textChildren) {
                    if (type == nt::text) {
                        if (search.replaceInData(child)) replaced();
                        continue;
                    }
                    if (type != nt::element) continue;
                } else if (type == target && type != nt::element && type != nt::documentFragment) {
                    // What the call below would do for a node of character data of the target
                    // type (its own steps, its own trap), without the call.
                    if (!found) SetErrorInfo(kDetectedFailure, kTextNotFound, kSearchSource, NOT_FOUND_ERR);
                    try {
                        if (type == nt::text || type == nt::cdataSection || type == nt::comment ||
                            type == nt::processingInstruction) {
                            if (search.replaceInData(child)) replaced();
                        } else {
                            fail(kUnexpectedNodeType, kSearchMisspeltSource, kServiceDomError);
                        }
                    } catch (const component::Error& error) {
                        recordRaised(error, kSearchTrapPrefix);
                    }
                    continue;
                }
                if (component::fromVBool(searchAndReplaceAt(child, search, found))) found = true;
            }
        };

        const int type = oPNode.nodeType();
        if (type == target) {
            switch (type) {
            case nt::element:
            case nt::documentFragment: searchChildren(/*textChildren=*/true); break;
            case nt::text:
            case nt::cdataSection:
            case nt::comment:
            case nt::processingInstruction:
                if (search.replaceInData(oPNode)) replaced();
                break;
            default: return fail(kUnexpectedNodeType, kSearchMisspeltSource, kServiceDomError);
            }
            return component::toVBool(found);
        }

        if (target == nt::attribute && type == nt::element) {
            const NamedNodeMap attributes = oPNode.node().attributes();
            const std::int16_t count = component::toInt16(attributes.length());
            for (std::int16_t i = 0; i < count; ++i) {
                Node attribute = attributes.item(i);
                const std::string value = attribute.nodeValue().value_or("");
                if (search.replaceAt(value, value.find(search.oldText),
                                     [&](const std::string& t) { attribute.setNodeValue(t); }))
                    replaced();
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
        case nt::documentFragment: walkChildren(); break;
        default: break;
        }
        return component::toVBool(found);
    } catch (const component::Error& error) {
        recordRaised(error, kRenameSource);
        return component::VFalse;
    }
}

}  // namespace nodesmith::detail
