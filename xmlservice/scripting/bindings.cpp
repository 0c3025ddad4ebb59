// Script objects over the XML document service: each wraps a service handle and maps member
// names to the handle's operations.

#include "xmlservice/scripting/bindings.h"

#include <string_view>
#include <unordered_map>

namespace xmlscript {

using script::Invoke;
using script::Value;
using xmlservice::Document;
using xmlservice::NamedNodeMap;
using xmlservice::Node;
using xmlservice::NodeList;
using Args = std::span<Value>;

namespace {

// Strings pass through as they are and other values go through their script text form, so members
// that take text also accept numbers: setAttribute "someAttribute", 6 stores "6".
std::string str(const Value& v) { return v.isString() ? v.str() : v.toString(); }
Value text(std::string s) { return Value(std::move(s)); }
// An absent value becomes Null and a present one stays a string even when empty, so a script can
// tell a missing attribute from an empty one with IsNull.
Value optionalText(const std::optional<std::string>& s) { return s ? Value(*s) : Value::null(); }
// The script integer made here is 32 bits wide, so a length, line or file position has to fit in
// that range.
Value lng(long n) { return Value(static_cast<std::int32_t>(n)); }

// Assignment with and without Set is treated alike: Set d.documentElement = items and
// d.onreadystatechange = GetRef("H") both count as a put.
bool isPut(Invoke kind) { return kind == Invoke::Put || kind == Invoke::PutRef; }

// A node argument: Nothing, Empty and Null stand for no node.
Node nodeArg(const Value& v) {
    if (v.isEmpty() || v.isNull()) return {};
    // A number or a string is not an object, so d.appendChild 5 ends here as a type mismatch.
    if (!v.isObject()) script::raise(script::RuntimeError::TypeMismatch);
    // Nothing is an object value that holds no object. It has to leave before unwrap, because
    // unwrap gives a null node both for Nothing and for an object that is not a node, and the
    // check after it turns a null node into a type mismatch.
    if (!v.object()) return {};
    Node n = unwrap(v);
    if (n.isNull()) script::raise(script::RuntimeError::TypeMismatch);
    return n;
}

// Members of every node, in the order of their ids.
enum NodeMember {
    // The values are the ids that memberId hands out and invokeNode switches on. mNodeCount has to
    // stay last: document ids start from it, so a node member placed after it would share its id
    // with a document member.
    mNodeName, mBaseName, mPrefix, mNamespaceURI, mNodeType, mNodeTypeString, mNodeValue, mText,
    mXml, mDefinition, mDataType, mNodeTypedValue, mParentNode, mOwnerDocument, mFirstChild,
    mLastChild, mPreviousSibling, mNextSibling, mChildNodes, mHasChildNodes, mAttributes,
    mAppendChild, mInsertBefore, mReplaceChild, mRemoveChild, mCloneNode, mSelectNodes,
    mSelectSingleNode, mTagName, mGetAttribute, mSetAttribute, mRemoveAttribute, mGetAttributeNode,
    mSetAttributeNode, mRemoveAttributeNode, mGetElementsByTagName, mName, mValue, mData, mLength,
    mSubstringData, mAppendData, mInsertData, mDeleteData, mReplaceData, mSplitText, mTarget,
    mEntities, mNotations, mSpecified, mNormalize, mPublicId, mSystemId, mNotationName, mNodeCount
};

// Members of documents only, numbered after the node members.
enum DocumentMember {
    // Starting at mNodeCount keeps the two id ranges apart, so DocumentObject::invoke can tell
    // from the number alone which switch an id belongs to.
    dLoad = mNodeCount, dLoadXML, dParseError, dUrl, dAsync, dValidateOnParse, dResolveExternals,
    dPreserveWhiteSpace, dReadyState, dSave, dDocumentElement, dDoctype, dImplementation,
    dSetProperty, dGetProperty, dCreateElement, dCreateTextNode, dCreateComment,
    dCreateCDATASection, dCreateProcessingInstruction, dCreateEntityReference, dCreateAttribute,
    dCreateDocumentFragment, dCreateNode, dNodeFromID, dOnReadyStateChange
};

// The keys are lower case and lookup compares exactly, so a name has to arrive in lower case
// already. Both basename and localname lead to one id. The string_view keys point at literals,
// which live as long as the program.
const std::unordered_map<std::string_view, int>& nodeMembers() {
    static const std::unordered_map<std::string_view, int> m = {
        {"nodename", mNodeName}, {"basename", mBaseName}, {"localname", mBaseName}, {"prefix", mPrefix},
        {"namespaceuri", mNamespaceURI}, {"nodetype", mNodeType}, {"nodetypestring", mNodeTypeString},
        {"nodevalue", mNodeValue}, {"text", mText}, {"xml", mXml}, {"definition", mDefinition},
        {"datatype", mDataType}, {"nodetypedvalue", mNodeTypedValue}, {"parentnode", mParentNode},
        {"ownerdocument", mOwnerDocument}, {"firstchild", mFirstChild}, {"lastchild", mLastChild},
        {"previoussibling", mPreviousSibling}, {"nextsibling", mNextSibling}, {"childnodes", mChildNodes},
        {"haschildnodes", mHasChildNodes}, {"attributes", mAttributes}, {"appendchild", mAppendChild},
        {"insertbefore", mInsertBefore}, {"replacechild", mReplaceChild}, {"removechild", mRemoveChild},
        {"clonenode", mCloneNode}, {"selectnodes", mSelectNodes}, {"selectsinglenode", mSelectSingleNode},
        {"tagname", mTagName}, {"getattribute", mGetAttribute}, {"setattribute", mSetAttribute},
        {"removeattribute", mRemoveAttribute}, {"getattributenode", mGetAttributeNode},
        {"setattributenode", mSetAttributeNode}, {"removeattributenode", mRemoveAttributeNode},
        {"getelementsbytagname", mGetElementsByTagName}, {"name", mName}, {"value", mValue},
        {"data", mData}, {"length", mLength}, {"substringdata", mSubstringData},
        {"appenddata", mAppendData}, {"insertdata", mInsertData}, {"deletedata", mDeleteData},
        {"replacedata", mReplaceData}, {"splittext", mSplitText}, {"target", mTarget},
        {"entities", mEntities}, {"notations", mNotations}, {"specified", mSpecified},
        {"normalize", mNormalize}, {"publicid", mPublicId}, {"systemid", mSystemId},
        {"notationname", mNotationName},
    };
    return m;
}

// Only DocumentObject consults this table; on an element, a name such as loadxml finds no id.
const std::unordered_map<std::string_view, int>& documentMembers() {
    static const std::unordered_map<std::string_view, int> m = {
        {"load", dLoad}, {"loadxml", dLoadXML}, {"parseerror", dParseError}, {"url", dUrl},
        {"async", dAsync}, {"validateonparse", dValidateOnParse}, {"resolveexternals", dResolveExternals},
        {"preservewhitespace", dPreserveWhiteSpace}, {"readystate", dReadyState}, {"save", dSave},
        {"documentelement", dDocumentElement}, {"doctype", dDoctype}, {"implementation", dImplementation},
        {"setproperty", dSetProperty}, {"getproperty", dGetProperty}, {"createelement", dCreateElement},
        {"createtextnode", dCreateTextNode}, {"createcomment", dCreateComment},
        {"createcdatasection", dCreateCDATASection},
        {"createprocessinginstruction", dCreateProcessingInstruction},
        {"createentityreference", dCreateEntityReference}, {"createattribute", dCreateAttribute},
        {"createdocumentfragment", dCreateDocumentFragment}, {"createnode", dCreateNode},
        {"nodefromid", dNodeFromID}, {"onreadystatechange", dOnReadyStateChange},
    };
    return m;
}

// Valid ids start at 0, so -1 can stand for an unknown name and callers need only test the sign.
int lookup(const std::unordered_map<std::string_view, int>& table, std::string_view name) {
    auto it = table.find(name);
    return it == table.end() ? -1 : it->second;
}

// Declared ahead because NodeObject returns lists and maps, while the classes these functions
// create are defined after it.
Value wrapList(const NodeList& list);
Value wrapMap(const NamedNodeMap& map);

// Reads a property (no arguments) or, with one argument, assigns it.
template <typename Get, typename Set>
Value property(Invoke kind, Args a, Get get, Set set) {
    // An assignment carries its new value as the single argument and yields Empty, while a read
    // takes no argument. The count is checked before get or set runs, since set reads a[0]
    // directly.
    if (isPut(kind)) {
        script::checkArgCount(a, 1, 1);
        set(a[0]);
        return {};
    }
    script::checkArgCount(a, 0, 0);
    return get();
}

// Refuses assignment, then checks that there are no arguments. The getter runs before this call
// returns, which is why the callers' lambdas may capture their locals by reference.
template <typename Get>
Value readOnly(Invoke kind, Args a, Get get) {
    if (isPut(kind)) script::raise(script::RuntimeError::WrongArguments);
    script::checkArgCount(a, 0, 0);
    return get();
}

class NodeObject : public script::Dispatch {
public:
    // The object keeps a handle and no data of the node, so a read asks the service at that
    // moment. Since wrap makes a new object each time, nothing meant to last for a node can be
    // stored here.
    explicit NodeObject(Node node) : node_(std::move(node)) {}
    // Documents override this, so a document never reaches the switch through its script object; a
    // node type without a case is named DOMNode.
    std::string typeName() const override {
        switch (node_.nodeType()) {
        case xmlservice::node_type::element: return "DOMElement";
        case xmlservice::node_type::attribute: return "DOMAttribute";
        case xmlservice::node_type::text: return "DOMText";
        case xmlservice::node_type::cdataSection: return "DOMCDATASection";
        case xmlservice::node_type::entityReference: return "DOMEntityReference";
        case xmlservice::node_type::entity: return "DOMEntity";
        case xmlservice::node_type::processingInstruction: return "DOMProcessingInstruction";
        case xmlservice::node_type::comment: return "DOMComment";
        case xmlservice::node_type::documentType: return "DOMDocumentType";
        case xmlservice::node_type::documentFragment: return "DOMDocumentFragment";
        case xmlservice::node_type::notation: return "DOMNotation";
        default: return "DOMNode";
        }
    }
    int memberId(std::string_view name) const override { return lookup(nodeMembers(), name); }
    Value invoke(int id, Invoke kind, Args a) override { return invokeNode(id, kind, a); }
    // One node can have several wrappers, so comparing wrapper addresses would not do. With the
    // node's own identity, d.documentElement.firstChild Is d.selectSingleNode("//x") is True
    // although wrap ran twice.
    const void* identity() const override { return reinterpret_cast<const void*>(node_.identity()); }
    const Node& node() const { return node_; }

protected:
    // Kept apart from the virtual invoke so that DocumentObject can pass node ids to it; calling
    // invoke there would lead back to its own override.
    Value invokeNode(int id, Invoke kind, Args a) {
        Node& n = node_;
        // The guard for methods, as readOnly is for properties. It has to run before the rest of a
        // case, because the calls after it index into a without looking at its size.
        auto call = [&](std::size_t min, std::size_t max) {
            if (isPut(kind)) script::raise(script::RuntimeError::WrongArguments);
            script::checkArgCount(a, min, max);
        };
        switch (id) {
        case mNodeName: return readOnly(kind, a, [&] { return text(n.nodeName()); });
        case mBaseName: return readOnly(kind, a, [&] { return text(n.baseName()); });
        case mPrefix: return readOnly(kind, a, [&] { return text(n.prefix()); });
        case mNamespaceURI: return readOnly(kind, a, [&] { return text(n.namespaceURI()); });
        case mNodeType: return readOnly(kind, a, [&] { return lng(n.nodeType()); });
        case mNodeTypeString: return readOnly(kind, a, [&] { return text(n.nodeTypeString()); });
        case mNodeValue:
            // Null is a possible result here: an element has no node value of its own, so
            // IsNull(d.documentElement.nodeValue) is True.
            return property(kind, a, [&] { return optionalText(n.nodeValue()); },
                            [&](const Value& v) { n.setNodeValue(str(v)); });
        case mText:
            return property(kind, a, [&] { return text(n.text()); }, [&](const Value& v) { n.setText(str(v)); });
        case mXml: return readOnly(kind, a, [&] { return text(n.xml()); });
        case mDefinition: return readOnly(kind, a, [&] { return wrap(n.definition()); });
        case mDataType: return readOnly(kind, a, [&] { return optionalText(n.dataType()); });
        case mNodeTypedValue:
            // Reading and writing take different routes: the read asks for the typed value, while
            // an assignment goes through setText just as it does for the text member.
            return property(kind, a, [&] { return text(n.nodeTypedValue()); }, [&](const Value& v) { n.setText(str(v)); });
        case mParentNode: return readOnly(kind, a, [&] { return wrap(n.parentNode()); });
        case mOwnerDocument: return readOnly(kind, a, [&] { return wrap(n.ownerDocument()); });
        case mFirstChild: return readOnly(kind, a, [&] { return wrap(n.firstChild()); });
        case mLastChild: return readOnly(kind, a, [&] { return wrap(n.lastChild()); });
        case mPreviousSibling: return readOnly(kind, a, [&] { return wrap(n.previousSibling()); });
        case mNextSibling: return readOnly(kind, a, [&] { return wrap(n.nextSibling()); });
        // No argument is accepted here, so the index in childNodes(1) is not for this property: it
        // goes to the default member of the list that comes back, which is item.
        case mChildNodes: return readOnly(kind, a, [&] { return wrapList(n.childNodes()); });
        case mHasChildNodes: call(0, 0); return Value(n.hasChildNodes());
        case mAttributes: return readOnly(kind, a, [&] { return wrapMap(n.attributes()); });
        case mAppendChild: call(1, 1); return wrap(n.appendChild(nodeArg(a[0])));
        case mInsertBefore:
            call(1, 2);
            // Leaving out the second argument means the same as passing Nothing: the reference
            // node is null and the new node becomes the last child.
            return wrap(n.insertBefore(nodeArg(a[0]), a.size() > 1 ? nodeArg(a[1]) : Node()));
        case mReplaceChild: call(2, 2); return wrap(n.replaceChild(nodeArg(a[0]), nodeArg(a[1])));
        case mRemoveChild: call(1, 1); return wrap(n.removeChild(nodeArg(a[0])));
        case mCloneNode: call(1, 1); return wrap(n.cloneNode(a[0].toBool()));
        case mSelectNodes: call(1, 1); return wrapList(n.selectNodes(str(a[0])));
        case mSelectSingleNode: call(1, 1); return wrap(n.selectSingleNode(str(a[0])));
        case mTagName: return readOnly(kind, a, [&] { return text(n.tagName()); });
        case mGetAttribute: call(1, 1); return optionalText(n.getAttribute(str(a[0])));
        case mSetAttribute: call(2, 2); n.setAttribute(str(a[0]), str(a[1])); return {};
        case mRemoveAttribute: call(1, 1); n.removeAttribute(str(a[0])); return {};
        case mGetAttributeNode: call(1, 1); return wrap(n.getAttributeNode(str(a[0])));
        // The result is the attribute node that was replaced, or Nothing when the element had none
        // of that name.
        case mSetAttributeNode: call(1, 1); return wrap(n.setAttributeNode(nodeArg(a[0])));
        case mRemoveAttributeNode: call(1, 1); return wrap(n.removeAttributeNode(nodeArg(a[0])));
        case mGetElementsByTagName: call(1, 1); return wrapList(n.getElementsByTagName(str(a[0])));
        case mName: return readOnly(kind, a, [&] { return text(n.name()); });
        case mValue:
            return property(kind, a, [&] { return text(n.value()); }, [&](const Value& v) { n.setValue(str(v)); });
        case mData:
            return property(kind, a, [&] { return text(n.data()); }, [&](const Value& v) { n.setData(str(v)); });
        case mLength: return readOnly(kind, a, [&] { return lng(n.length()); });
        case mSubstringData: call(2, 2); return text(n.substringData(a[0].toLong(), a[1].toLong()));
        case mAppendData: call(1, 1); n.appendData(str(a[0])); return {};
        // Offsets count from 0: on "abc", insertData 1, "XY" gives "aXYbc", and deleteData 0, 1
        // then leaves "XYbc".
        case mInsertData: call(2, 2); n.insertData(a[0].toLong(), str(a[1])); return {};
        case mDeleteData: call(2, 2); n.deleteData(a[0].toLong(), a[1].toLong()); return {};
        case mReplaceData: call(3, 3); n.replaceData(a[0].toLong(), a[1].toLong(), str(a[2])); return {};
        // The node keeps the text before the offset and the returned node gets the rest: "abcdef"
        // split at 2 leaves "ab" and returns "cdef".
        case mSplitText: call(1, 1); return wrap(n.splitText(a[0].toLong()));
        case mTarget: return readOnly(kind, a, [&] { return text(n.target()); });
        case mEntities: return readOnly(kind, a, [&] { return wrapMap(n.entities()); });
        case mNotations: return readOnly(kind, a, [&] { return wrapMap(n.notations()); });
        case mSpecified: return readOnly(kind, a, [&] { return Value(n.specified()); });
        case mNormalize: call(0, 0); n.normalize(); return {};
        case mPublicId: return readOnly(kind, a, [&] { return optionalText(n.publicId()); });
        case mSystemId: return readOnly(kind, a, [&] { return optionalText(n.systemId()); });
        case mNotationName: return readOnly(kind, a, [&] { return optionalText(n.notationName()); });
        // An id without a case, -1 included, is reported as a missing member instead of giving
        // Empty.
        default: script::raise(script::RuntimeError::NoSuchMember);
        }
    }

    Node node_;
};

class ParseErrorObject final : public script::Dispatch {
public:
    // The error is held by value, so an object that a script has kept still describes the same
    // parse after the document loads something else.
    explicit ParseErrorObject(xmlservice::ParseError e) : e_(std::move(e)) {}
    std::string typeName() const override { return "DOMParseError"; }
    int memberId(std::string_view name) const override {
        static const std::unordered_map<std::string_view, int> m = {
            {"errorcode", 0}, {"reason", 1}, {"line", 2}, {"linepos", 3}, {"srctext", 4}, {"url", 5}, {"filepos", 6}};
        return lookup(m, name);
    }
    // The numbers are those of the table in memberId. Id 6, filepos, is served by the default
    // branch, so a further field needs a case of its own.
    Value invoke(int id, Invoke kind, Args a) override {
        return readOnly(kind, a, [&] {
            switch (id) {
            case 0: return lng(e_.errorCode);
            case 1: return text(e_.reason);
            case 2: return lng(e_.line);
            case 3: return lng(e_.linepos);
            case 4: return text(e_.srcText);
            case 5: return text(e_.url);
            default: return lng(e_.filepos);
            }
        });
    }

private:
    xmlservice::ParseError e_;
};

class ImplementationObject final : public script::Dispatch {
public:
    explicit ImplementationObject(xmlservice::Implementation impl) : impl_(impl) {}
    std::string typeName() const override { return "DOMImplementation"; }
    int memberId(std::string_view name) const override { return name == "hasfeature" ? 0 : -1; }
    // The id is ignored because memberId accepts a single name. Both arguments are required, even
    // when the version is to be left open.
    Value invoke(int, Invoke kind, Args a) override {
        if (isPut(kind)) script::raise(script::RuntimeError::WrongArguments);
        script::checkArgCount(a, 2, 2);
        // A Null or Empty version asks for any version, as an empty one does.
        std::string version = a[1].isNull() || a[1].isEmpty() ? std::string() : str(a[1]);
        return Value(impl_.hasFeature(str(a[0]), version));
    }

private:
    xmlservice::Implementation impl_;
};

class DocumentObject final : public NodeObject {
public:
    // The base class is initialised first and copies the handle, and only then is doc moved into
    // doc_. Both handles refer to the same document, one used for the node members and one for the
    // document members.
    explicit DocumentObject(Document doc) : NodeObject(doc), doc_(std::move(doc)) {}
    std::string typeName() const override { return "DOMDocument"; }
    int memberId(std::string_view name) const override {
        // A document answers to both sets of names. No name is in both tables; if one were added
        // to both, the document member would win.
        int id = lookup(documentMembers(), name);
        return id >= 0 ? id : lookup(nodeMembers(), name);
    }
    Value invoke(int id, Invoke kind, Args a) override {
        if (id < mNodeCount) return invokeNode(id, kind, a);
        Document& d = doc_;
        auto call = [&](std::size_t min, std::size_t max) {
            if (isPut(kind)) script::raise(script::RuntimeError::WrongArguments);
            script::checkArgCount(a, min, max);
        };
        switch (id) {
        case dLoad: call(1, 1); return Value(d.load(str(a[0])));
        // Malformed text is no script error: loadXML "<a><b></a>" returns False and the reason is
        // then read from parseError.
        case dLoadXML: call(1, 1); return Value(d.loadXML(str(a[0])));
        case dParseError:
            return readOnly(kind, a, [&] { return Value(script::ObjectRef(std::make_shared<ParseErrorObject>(d.parseError()))); });
        case dUrl: return readOnly(kind, a, [&] { return text(d.url()); });
        case dAsync:
            return property(kind, a, [&] { return Value(d.async()); }, [&](const Value& v) { d.setAsync(v.toBool()); });
        case dValidateOnParse:
            return property(kind, a, [&] { return Value(d.validateOnParse()); },
                            [&](const Value& v) { d.setValidateOnParse(v.toBool()); });
        case dResolveExternals:
            return property(kind, a, [&] { return Value(d.resolveExternals()); },
                            [&](const Value& v) { d.setResolveExternals(v.toBool()); });
        case dPreserveWhiteSpace:
            return property(kind, a, [&] { return Value(d.preserveWhiteSpace()); },
                            [&](const Value& v) { d.setPreserveWhiteSpace(v.toBool()); });
        case dReadyState: return readOnly(kind, a, [&] { return lng(d.readyState()); });
        case dSave: call(1, 1); d.save(str(a[0])); return {};
        case dDocumentElement:
            // Through nodeArg, Nothing reaches setDocumentElement as a null node, while a value
            // that is not a node raises a type mismatch before the document is called.
            return property(kind, a, [&] { return wrap(d.documentElement()); },
                            [&](const Value& v) { d.setDocumentElement(nodeArg(v)); });
        case dDoctype: return readOnly(kind, a, [&] { return wrap(d.doctype()); });
        case dImplementation:
            return readOnly(kind, a, [&] {
                return Value(script::ObjectRef(std::make_shared<ImplementationObject>(d.implementation())));
            });
        case dSetProperty: call(2, 2); d.setProperty(str(a[0]), str(a[1])); return {};
        case dGetProperty: call(1, 1); return text(d.getProperty(str(a[0])));
        case dCreateElement: call(1, 1); return wrap(d.createElement(str(a[0])));
        case dCreateTextNode: call(1, 1); return wrap(d.createTextNode(str(a[0])));
        case dCreateComment: call(1, 1); return wrap(d.createComment(str(a[0])));
        case dCreateCDATASection: call(1, 1); return wrap(d.createCDATASection(str(a[0])));
        case dCreateProcessingInstruction: call(2, 2); return wrap(d.createProcessingInstruction(str(a[0]), str(a[1])));
        case dCreateEntityReference: call(1, 1); return wrap(d.createEntityReference(str(a[0])));
        case dCreateAttribute: call(1, 1); return wrap(d.createAttribute(str(a[0])));
        case dCreateDocumentFragment: call(0, 0); return wrap(d.createDocumentFragment());
        case dCreateNode:
            call(2, 3);
            // The namespace is optional, and leaving it out passes an empty string. The node type
            // is converted to a number and the name to text.
            return wrap(d.createNode(a[0].toLong(), str(a[1]), a.size() > 2 ? str(a[2]) : std::string()));
        case dNodeFromID: call(1, 1); return wrap(d.nodeFromID(str(a[0])));
        case dOnReadyStateChange:
            // handler_ is Empty until one is set; it is turned into Nothing so that a script can
            // test the property with Is Nothing.
            return property(kind, a, [&] { return handler_.isEmpty() ? Value::nothing() : handler_; },
                            [&](const Value& v) { setHandler(v); });
        default: script::raise(script::RuntimeError::NoSuchMember);
        }
    }

private:
    // doc.onreadystatechange = GetRef("Handler"): the object's default member runs at each
    // change of readyState, on the thread's event loop. A handler's errors have no caller
    // to go to and are dropped.
    void setHandler(const Value& v) {
        // Empty, Null and Nothing all remove the handler. The stored value and the service's
        // callback are cleared together, so that what a script reads back agrees with what will
        // run.
        if (v.isEmpty() || v.isNull() || (v.isObject() && !v.object())) {
            handler_ = Value();
            doc_.setOnReadyStateChange(nullptr);
            return;
        }
        if (!v.isObject()) script::raise(script::RuntimeError::TypeMismatch);
        handler_ = v;
        // The callback owns its own reference to the handler object and does not capture this, so
        // it stays valid when the script has let go of this DocumentObject but the document lives
        // on.
        script::ObjectRef target = v.object();
        doc_.setOnReadyStateChange([target] {
            try {
                // The empty name asks for the default member, looked up anew at each change. An
                // object without one gives a negative id and is passed over.
                int id = target->memberId("");
                if (id >= 0) target->invoke(id, Invoke::Method, {});
            } catch (const std::exception&) {
            }
        });
    }

    Document doc_;
    Value handler_;
};

// Node lists and named node maps: length, item(i) (the default member), nextNode and reset,
// and For Each over the items.
template <typename Handle>
class CollectionObject : public script::Dispatch {
public:
    explicit CollectionObject(Handle h) : h_(std::move(h)) {}
    int memberId(std::string_view name) const override {
        static const std::unordered_map<std::string_view, int> m = {
            {"", 0}, {"item", 0}, {"length", 1}, {"nextnode", 2}, {"reset", 3},
            {"getnameditem", 4}, {"setnameditem", 5}, {"removenameditem", 6}};
        int id = lookup(m, name);
        // Ids 4 to 6 exist for maps only. On a node list they become -1, so getNamedItem is as
        // unknown there as a misspelt name.
        if (id >= 4 && !std::is_same_v<Handle, NamedNodeMap>) return -1;
        return id;
    }
    Value invoke(int id, Invoke kind, Args a) override {
        if (isPut(kind)) script::raise(script::RuntimeError::WrongArguments);
        switch (id) {
        case 0: script::checkArgCount(a, 1, 1); return wrap(h_.item(a[0].toLong()));
        case 1: script::checkArgCount(a, 0, 0); return lng(h_.length());
        // Gives the item at the cursor and then advances, so the first call returns item 0. Past
        // the end the result is Nothing, as for childNodes(9) on a list of four, until reset. The
        // cursor belongs to this object; reading childNodes again makes a new one that starts at
        // 0.
        case 2: script::checkArgCount(a, 0, 0); return wrap(h_.item(cursor_++));
        case 3: script::checkArgCount(a, 0, 0); cursor_ = 0; return {};
        default: break;
        }
        // For a NodeList this block is discarded at compile time, so that class needs no
        // named-item operations; a plain if would not compile without them.
        if constexpr (std::is_same_v<Handle, NamedNodeMap>) {
            switch (id) {
            case 4: script::checkArgCount(a, 1, 1); return wrap(h_.getNamedItem(str(a[0])));
            case 5: script::checkArgCount(a, 1, 1); return wrap(h_.setNamedItem(nodeArg(a[0])));
            case 6: script::checkArgCount(a, 1, 1); return wrap(h_.removeNamedItem(str(a[0])));
            default: break;
            }
        }
        script::raise(script::RuntimeError::NoSuchMember);
    }
    // Reads the length once and wraps the items up front, so the vector stays as it is when nodes
    // are added or removed later. It leaves cursor_ alone, so it does not disturb a nextNode walk.
    std::vector<Value> items() override {
        std::vector<Value> out;
        long n = h_.length();
        out.reserve(static_cast<std::size_t>(n));
        for (long i = 0; i < n; ++i) out.push_back(wrap(h_.item(i)));
        return out;
    }

protected:
    Handle h_;
    long cursor_ = 0;
};

class NodeListObject final : public CollectionObject<NodeList> {
public:
    using CollectionObject::CollectionObject;
    std::string typeName() const override { return "DOMNodeList"; }
};

class NamedNodeMapObject final : public CollectionObject<NamedNodeMap> {
public:
    using CollectionObject::CollectionObject;
    std::string typeName() const override { return "DOMNamedNodeMap"; }
};

Value wrapList(const NodeList& list) {
    // A null handle means there is no list at all, which differs from a list of length 0: the
    // first becomes Nothing, the second a collection object.
    if (list.isNull()) return Value::nothing();
    return Value(script::ObjectRef(std::make_shared<NodeListObject>(list)));
}

Value wrapMap(const NamedNodeMap& map) {
    if (map.isNull()) return Value::nothing();
    return Value(script::ObjectRef(std::make_shared<NamedNodeMapObject>(map)));
}

}  // namespace

Value wrap(const Node& node) {
    if (node.isNull()) return Value::nothing();
    // A document reached as a node (parentNode of the root) keeps its document members.
    if (node.nodeType() == xmlservice::node_type::document) return wrap(Document(node));
    return Value(script::ObjectRef(std::make_shared<NodeObject>(node)));
}

Value wrap(const Document& document) {
    if (document.isNull()) return Value::nothing();
    return Value(script::ObjectRef(std::make_shared<DocumentObject>(document)));
}

Node unwrap(const Value& value) {
    if (!value.isObject() || !value.object()) return {};
    // DocumentObject derives from NodeObject, so documents pass the cast too; lists, maps and
    // parse errors fail it. The caller gets its own copy of the handle, which does not depend on
    // the script value staying alive.
    if (auto* n = dynamic_cast<NodeObject*>(value.object().get())) return n->node();
    return {};
}

void registerBindings(script::Engine& engine) {
    // The factory runs for each object a script creates, so two CreateObject calls give two
    // separate documents.
    engine.registerProgId(kDocumentProgId, [] { return std::make_shared<DocumentObject>(Document::create()); });
    engine.registerProgId(kFreeThreadedDocumentProgId,
                          [] { return std::make_shared<DocumentObject>(Document::createFreeThreaded()); });
}

}  // namespace xmlscript
