// Checked node creation: each method clears the record, checks its input and the parent's
// node type, creates the node with the document's factory and attaches it; every error the
// service raises on the way is trapped into the record.
#include <string>

#include "nodesmith/detail/dom_functions.h"

namespace nodesmith::detail {
namespace {

namespace nt = xmlservice::node_type;

constexpr const char* kInvalidParent = "Invalid parent node type.";
constexpr const char* kInvalidElementType = "Invalid element type";
constexpr const char* kInvalidCdata = "Invalid character string: ']]>' ";
constexpr const char* kInvalidElementXml = "Invalid element XML: ";
constexpr const char* kErrorAddingAttribute = "Error adding attribute.";
// The service's wording for a name whose first character may not start a name.
constexpr const char* kBadNameStart = "name was started with an invalid character";
// InsertElementBefore's trap alone puts a blank between its name and the error's source.
constexpr const char* kInsertTrapPrefix = "CDomFunctions.InsertElementBefore ";

// Parents that may hold each kind of node.
constexpr std::initializer_list<int> kElementParents = {nt::element, nt::entityReference, nt::document,
                                                        nt::documentFragment};
// Leaves out the document node, since XML allows no character data outside the root element.
constexpr std::initializer_list<int> kCdataParents = {nt::element, nt::entityReference, nt::documentFragment};
// Adds the attribute node to the CDATA parents, because an attribute's value may consist of text
// and entity references. AddEntityReference uses this list too.
constexpr std::initializer_list<int> kTextParents = {nt::element, nt::attribute, nt::entityReference,
                                                     nt::documentFragment};

std::string sourceOf(const char* method) { return std::string(kSourcePrefix) + method; }

}  // namespace

// The parent is checked before make runs, so a refused parent means no node is created. Errors
// from make and from the append end in the same trap. The template is defined in this source file,
// so only code here can instantiate it.
template <class Make>
VBool DomFunctions::appendCreated(const char* method, const Node& oPNode, std::initializer_list<int> parentTypes,
                                  Make make) {
    ResetErrorInfo();
    try {
        if (!isOneOf(oPNode.nodeType(), parentTypes))
            return fail(kInvalidParent, sourceOf(method), HIERARCHY_REQUEST_ERR);
        // oPNode is const while appendChild changes the node, hence the local handle.
        Node parent = oPNode;
        parent.appendChild(make());
        return component::VTrue;
    } catch (const component::Error& error) {
        recordRaised(error, kSourcePrefix);
        return component::VFalse;
    }
}

// The name is tested before the parent, so when both are bad the record shows
// INVALID_CHARACTER_ERR. Nothing is attached until both checks have passed.
VBool DomFunctions::AddElement(const Document& oDOM, const Node& oPNode, const std::string& sElementName,
                               const std::string& sElementContent) {
    ResetErrorInfo();
    try {
        if (!component::fromVBool(ValidateElementType(sElementName)))
            return fail(kInvalidElementType, sourceOf("AddElement"), INVALID_CHARACTER_ERR);
        if (!isOneOf(oPNode.nodeType(), kElementParents))
            return fail(kInvalidParent, sourceOf("AddElement"), HIERARCHY_REQUEST_ERR);
        Document document = oDOM;
        Node parent = oPNode;
        // The element is attached first and filled afterwards. If setText raises, the method
        // returns False while the new element stays under the parent.
        Node element = parent.appendChild(document.createElement(sElementName));
        // Empty content skips the call, so the element is left without any content.
        if (!sElementContent.empty()) element.setText(sElementContent);
        return component::VTrue;
    } catch (const component::Error& error) {
        recordRaised(error, kSourcePrefix);
        return component::VFalse;
    }
}

// Works like AddElement, but the parent is derived from oRefNode and the new element becomes its
// immediately preceding sibling. The parent check therefore applies to oRefNode's parent, not to
// oRefNode.
VBool DomFunctions::InsertElementBefore(const Document& oDOM, const Node& oRefNode, const std::string& sElementName,
                                        const std::string& sElementContent) {
    ResetErrorInfo();
    try {
        if (!component::fromVBool(ValidateElementType(sElementName)))
            return fail(kInvalidElementType, sourceOf("InsertElementBefore"), INVALID_CHARACTER_ERR);
        Node parent = oRefNode.parentNode();
        if (!isOneOf(parent.nodeType(), kElementParents))  // a null parent raises Error 91 here
            return fail(kInvalidParent, sourceOf("InsertElementBefore"), HIERARCHY_REQUEST_ERR);
        Document document = oDOM;
        Node element = parent.insertBefore(document.createElement(sElementName), oRefNode);
        if (!sElementContent.empty()) element.setText(sElementContent);
        return component::VTrue;
    } catch (const component::Error& error) {
        recordRaised(error, kInsertTrapPrefix);
        return component::VFalse;
    }
}

VBool DomFunctions::AddElementXML(const Document& oDOM, const Node& oPNode, const std::string& sElementXML) {
    ResetErrorInfo();
    const std::string source = sourceOf("AddElementXML");
    try {
        // The fragment is outside input: its scratch document fetches nothing from outside.
        Document fragment = Document::create();
        fragment.setAsync(false);
        fragment.setValidateOnParse(false);
        fragment.setResolveExternals(false);
        if (!fragment.loadXML(sElementXML)) {
            const std::string reason = fragment.parseError().reason;
            const DOMException code = reason.find(kBadNameStart) != std::string::npos ? INVALID_CHARACTER_ERR
                                                                                      : kServiceDomError;
            return fail(kInvalidElementXml + reason, source, code);
        }
        if (!isOneOf(oPNode.nodeType(), kElementParents)) return fail(kInvalidParent, source, kServiceDomError);

        Node root = fragment.documentElement();
        Document document = oDOM;
        Node parent = oPNode;
        Node element = parent.appendChild(document.createElement(root.nodeName()));
        // Only the root's name, flattened text and attributes are carried over.
        const std::string text = root.text();
        if (!text.empty()) element.setText(text);
        const NamedNodeMap attributes = root.attributes();
        const long count = attributes.length();
        for (long i = 0; i < count; ++i) {
            const Node attribute = attributes.item(i);
            if (AddAttribute(oDOM, element, attribute.nodeName(), attribute.nodeValue().value_or(""),
                             component::VFalse) != component::VTrue)
                return fail(kErrorAddingAttribute, source, kServiceDomError);
        }
        return component::VTrue;
    } catch (const component::Error& error) {
        recordRaised(error, kSourcePrefix);
        return component::VFalse;
    }
}

// Adds an attribute only if the element has none of that name. Finding one returns False with the
// record still clear, so ErrorNumber 0 marks a duplicate, while a trapped error leaves its own
// number. oDOM is not used.
VBool DomFunctions::AddAttribute(const Document& oDOM, const Node& oElement, const std::string& sName,
                                 const std::string& sValue, VBool bReplace) {
    // bReplace has no effect: an attribute already present is never overwritten.
    ResetErrorInfo();
    try {
        // This test must come before setAttribute, which would otherwise overwrite the value of an
        // existing attribute.
        if (!oElement.attributes().getNamedItem(sName).isNull()) return component::VFalse;
        Node element = oElement;
        element.setAttribute(sName, sValue);
        return component::VTrue;
    } catch (const component::Error& error) {
        recordRaised(error, kSourcePrefix);
        return component::VFalse;
    }
}

// Content such as "a]]>b" is refused, because "]]>" would end the section early. The check runs
// outside appendCreated, so the record has to be cleared here as well.
VBool DomFunctions::AddCDATA(const Document& oDOM, const Node& oPNode, const std::string& sCDATAContent) {
    ResetErrorInfo();
    // The content check comes before the parent check.
    if (sCDATAContent.find("]]>") != std::string::npos)
        return fail(kInvalidCdata, sourceOf("AddCDATA"), INVALID_CHARACTER_ERR);
    // The lambda captures by reference, which works because appendCreated calls it before
    // returning and does not keep it.
    return appendCreated("AddCDATA", oPNode, kCdataParents, [&] {
        Document document = oDOM;
        return document.createCDATASection(sCDATAContent);
    });
}

// Uses the element parents, so a comment may also stand directly under the document, outside the
// root element.
VBool DomFunctions::AddComment(const Document& oDOM, const Node& oPNode, const std::string& sContent) {
    return appendCreated("AddComment", oPNode, kElementParents, [&] {
        Document document = oDOM;
        return document.createComment(sContent);
    });
}

// The target is not checked here; if the service rejects it, the raised error is trapped in
// appendCreated and recorded with code 99.
VBool DomFunctions::AddPI(const Document& oDOM, const Node& oPNode, const std::string& sTarget,
                          const std::string& sInstruction) {
    return appendCreated("AddPI", oPNode, kElementParents, [&] {
        Document document = oDOM;
        return document.createProcessingInstruction(sTarget, sInstruction);
    });
}

// Attribute nodes are accepted as parents here, unlike in AddCDATA.
VBool DomFunctions::AddTextNode(const Document& oDOM, const Node& oPNode, const std::string& sValue) {
    return appendCreated("AddTextNode", oPNode, kTextParents, [&] {
        Document document = oDOM;
        return document.createTextNode(sValue);
    });
}

VBool DomFunctions::AddEntityReference(const Document& oDOM, const Node& oPNode, const std::string& sEntity) {
    return appendCreated("AddEntityReference", oPNode, kTextParents, [&] {
        Document document = oDOM;
        return document.createEntityReference(sEntity);
    });
}

// Accepts only the document node as parent. The content is set inside the lambda, so the node is
// complete before it is appended, and an error while setting it leaves the document unchanged.
VBool DomFunctions::AddDocType(const Document& oDOM, const Node& oPNode, const std::string& sContent) {
    return appendCreated("AddDocType", oPNode, {nt::document}, [&] {
        Document document = oDOM;
        Node doctype = document.createNode(nt::documentType, "", "");
        doctype.setText(sContent);
        return doctype;
    });
}

// oPNode serves only for the type check: any document type node passes, even one that belongs to
// another document. It has its own trap because the entity goes into a named map instead of being
// appended as a child.
VBool DomFunctions::AddEntity(const Document& oDOM, const Node& oPNode, const std::string& sEntity) {
    ResetErrorInfo();
    try {
        if (oPNode.nodeType() != nt::documentType)
            return fail(kInvalidParent, sourceOf("AddEntity"), HIERARCHY_REQUEST_ERR);
        // The entity goes into the document's own document type, not into oPNode.
        Document document = oDOM;
        Node entity = document.createNode(nt::entity, sEntity, "");
        // A document without a document type has nothing to receive the entity, so oDOM must
        // already have one.
        document.doctype().entities().setNamedItem(entity);
        return component::VTrue;
    } catch (const component::Error& error) {
        recordRaised(error, kSourcePrefix);
        return component::VFalse;
    }
}

}  // namespace nodesmith::detail
