// Script objects over the XML document service: each wraps a service handle and maps member
// names to the handle's operations.

#include "xmlservice/scripting/bindings.h"

#include <algorithm>
#include <typeinfo>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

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

// ---- what scripts make through the DOM, counted with their values' memory ----

// About what one node costs: the service's node and a share of its handles.
constexpr std::size_t kNodeBytes = 128;
// Contents from this size on are counted node by node (see Ledger::replace).
constexpr std::size_t kTrackedBytes = 4096;

// What was counted for the contents of nodes (a text, an attribute's value), by key: open
// addressing, since a document that scripts build meets a new key at nearly every call.
class ContentTable {
public:
    bool empty() const { return used_ == 0; }
    bool contains(std::uintptr_t key) const {
        if (used_ == 0) return false;
        if (key == 0) key = 1;
        std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash(key) & mask;; i = (i + 1) & mask) {
            if (slots_[i].first == key) return true;
            if (slots_[i].first == 0) return false;
        }
    }
    // The count for key, 0 when new.
    std::size_t& at(std::uintptr_t key) {
        if (key == 0) key = 1;  // 0 marks a free slot
        if ((used_ + 1) * 2 > slots_.size()) grow();
        std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash(key) & mask;; i = (i + 1) & mask) {
            if (slots_[i].first == key) return slots_[i].second;
            if (slots_[i].first == 0) {
                ++used_;
                slots_[i].first = key;
                return slots_[i].second;
            }
        }
    }
    void clear() {
        slots_.clear();
        used_ = 0;
    }

private:
    static std::size_t hash(std::uintptr_t key) {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 20);
    }
    void grow() {
        std::vector<std::pair<std::uintptr_t, std::size_t>> old(std::max<std::size_t>(16, slots_.size() * 2));
        old.swap(slots_);
        used_ = 0;
        for (const auto& [key, bytes] : old)
            if (key) at(key) = bytes;
    }
    std::vector<std::pair<std::uintptr_t, std::size_t>> slots_;
    std::size_t used_ = 0;
};

// The memory counted for what scripts made in one document, shared by every script object of
// the document; given back when the last of them goes (or a load replaces the tree). A
// running script that would pass its bound gets error 7 before the node or text is made.
class Ledger {
public:
    Ledger() = default;
    explicit Ledger(std::uintptr_t registeredKey) : key_(registeredKey) {}
    ~Ledger();
    Ledger(const Ledger&) = delete;
    Ledger& operator=(const Ledger&) = delete;

    // Runs make (which returns the node it made) with bytes counted for the node.
    template <typename Make>
    Node made(std::size_t bytes, Make make) {
        charge(bytes);
        Node n;
        try {
            n = make();
        } catch (...) {
            refund(bytes);
            throw;
        }
        if (n.isNull()) refund(bytes);
        return n;
    }
    // The script object made with a node from made goes while the node stands in no tree
    // (the service then frees it): what was counted for the node (bytes, in the ledger's
    // generation) is given back.
    void dropped(std::size_t bytes, std::uint64_t generation) noexcept {
        if (generation == generation_) refund(bytes);  // else a load gave it back already
    }
    // Runs set, which makes bytes the content of key (a node's text, an attribute's value);
    // fresh tells that key had none. A small content that replaces another is about as large
    // as what it frees and counts nothing; a large one counts in place of what was counted
    // for key before, so that writing one node again and again holds what it holds.
    // key is a function that gives the key, asked only when the content is counted by key.
    template <typename Key, typename Set>
    void replace(Key key, std::size_t bytes, bool fresh, Set set) {
        std::size_t* tracked = nullptr;
        std::size_t old = fresh ? 0 : bytes;
        if (bytes >= kTrackedBytes || !content_.empty()) {
            std::uintptr_t k = key();
            if (bytes >= kTrackedBytes || content_.contains(k)) {
                tracked = &content_.at(k);
                old = *tracked;
            }
        }
        if (bytes > old) charge(bytes - old);
        try {
            set();
        } catch (...) {
            if (bytes > old) refund(bytes - old);
            throw;
        }
        if (bytes < old) refund(old - bytes);
        if (tracked) *tracked = bytes;
    }
    // Runs grow, which adds bytes to the content of key.
    template <typename Grow>
    void grow(std::uintptr_t key, std::size_t bytes, Grow g) {
        charge(bytes);
        try {
            g();
        } catch (...) {
            refund(bytes);
            throw;
        }
        content_.at(key) += bytes;
    }
    // A load replaced the document's tree: what was made in it is gone.
    void reset() noexcept {
        refund(charged_);
        content_.clear();
        ++generation_;
    }
    std::uint64_t generation() const { return generation_; }

private:
    void charge(std::size_t bytes) {
        script::chargeHostMemory(bytes);
        charged_ += bytes;
    }
    void refund(std::size_t bytes) noexcept {
        bytes = std::min(bytes, charged_);
        script::refundHostMemory(bytes);
        charged_ -= bytes;
    }
    friend class LedgerRef;
    long refs_ = 1;
    std::uintptr_t key_ = 0;  // in the thread's table of ledgers, or 0
    std::size_t charged_ = 0;
    std::uint64_t generation_ = 0;
    ContentTable content_;  // by node, or by attribute
};
// A counted reference to a ledger. The count is plain: a ledger, like the engine's values,
// belongs to one thread; and every script object holds one.
class LedgerRef {
public:
    LedgerRef() = default;
    explicit LedgerRef(Ledger* l) : l_(l) {}  // takes the new ledger
    static LedgerRef share(Ledger* l) {       // one more reference to a ledger others hold
        LedgerRef r(l);
        r.retain();
        return r;
    }
    LedgerRef(const LedgerRef& o) : l_(o.l_) { retain(); }
    LedgerRef(LedgerRef&& o) noexcept : l_(std::exchange(o.l_, nullptr)) {}
    LedgerRef& operator=(LedgerRef o) noexcept {
        std::swap(l_, o.l_);
        return *this;
    }
    ~LedgerRef() {
        if (l_ && --l_->refs_ == 0) delete l_;
    }
    Ledger* operator->() const { return l_; }
    Ledger* get() const { return l_; }

private:
    void retain() const {
        if (l_) ++l_->refs_;
    }
    Ledger* l_ = nullptr;
};

// The ledgers of this thread's documents, by the document's identity. Objects that outlive
// the thread's table (held by statics) find it gone, which the flag tells.
thread_local bool ledgersGone = false;
struct Ledgers {
    std::unordered_map<std::uintptr_t, Ledger*> byDocument;  // each ledger removes itself
    ~Ledgers() { ledgersGone = true; }
};
std::unordered_map<std::uintptr_t, Ledger*>& ledgers() {
    thread_local Ledgers table;
    return table.byDocument;
}

Ledger::~Ledger() {
    reset();
    if (key_ == 0 || ledgersGone) return;
    auto& m = ledgers();
    if (auto it = m.find(key_); it != m.end() && it->second == this) m.erase(it);
}

std::uintptr_t documentKey(const Node& node) {
    if (node.nodeType() == xmlservice::node_type::document) return node.identity();
    Document owner = node.ownerDocument();
    return owner.isNull() ? node.identity() : owner.identity();
}

// The ledger of the node's document, made when it has none.
LedgerRef ledgerOf(const Node& node) {
    std::uintptr_t key = documentKey(node);
    Ledger*& known = ledgers()[key];
    if (known) return LedgerRef::share(known);
    known = new Ledger(key);
    return LedgerRef(known);
}

// The key of an attribute's value in a ledger: the element's identity mixed with the name.
std::uintptr_t attributeKey(const Node& element, const std::string& name) {
    return element.identity() ^ (std::hash<std::string>{}(name)*0x9E3779B97F4A7C15ull);
}

// What a copy of node costs: its nodes, their attributes and their character data.
std::size_t subtreeBytes(const Node& root, bool deep) {
    std::size_t bytes = 0;
    std::vector<Node> stack{root};
    while (!stack.empty()) {
        Node n = std::move(stack.back());
        stack.pop_back();
        bytes += kNodeBytes;
        switch (n.nodeType()) {
        case xmlservice::node_type::text:
        case xmlservice::node_type::cdataSection:
        case xmlservice::node_type::comment:
        case xmlservice::node_type::processingInstruction: bytes += n.dataView().size(); break;
        case xmlservice::node_type::element:
            bytes += kNodeBytes * static_cast<std::size_t>(n.attributes().length());
            break;
        default: break;
        }
        if (!deep) continue;
        for (Node c = n.firstChild(); !c.isNull(); c.moveToNextSibling()) stack.push_back(c);
    }
    return bytes;
}

// Members of every node, in the order of their ids.
enum NodeMember {
    mNodeName,
    mBaseName,
    mPrefix,
    mNamespaceURI,
    mNodeType,
    mNodeTypeString,
    mNodeValue,
    mText,
    mXml,
    mDefinition,
    mDataType,
    mNodeTypedValue,
    mParentNode,
    mOwnerDocument,
    mFirstChild,
    mLastChild,
    mPreviousSibling,
    mNextSibling,
    mChildNodes,
    mHasChildNodes,
    mAttributes,
    mAppendChild,
    mInsertBefore,
    mReplaceChild,
    mRemoveChild,
    mCloneNode,
    mSelectNodes,
    mSelectSingleNode,
    mTagName,
    mGetAttribute,
    mSetAttribute,
    mRemoveAttribute,
    mGetAttributeNode,
    mSetAttributeNode,
    mRemoveAttributeNode,
    mGetElementsByTagName,
    mName,
    mValue,
    mData,
    mLength,
    mSubstringData,
    mAppendData,
    mInsertData,
    mDeleteData,
    mReplaceData,
    mSplitText,
    mTarget,
    mEntities,
    mNotations,
    mSpecified,
    mNormalize,
    mPublicId,
    mSystemId,
    mNotationName,
    mNodeCount
};

// Members of documents only, numbered after the node members.
enum DocumentMember {
    dLoad = mNodeCount,
    dLoadXML,
    dParseError,
    dUrl,
    dAsync,
    dValidateOnParse,
    dResolveExternals,
    dPreserveWhiteSpace,
    dReadyState,
    dSave,
    dDocumentElement,
    dDoctype,
    dImplementation,
    dSetProperty,
    dGetProperty,
    dCreateElement,
    dCreateTextNode,
    dCreateComment,
    dCreateCDATASection,
    dCreateProcessingInstruction,
    dCreateEntityReference,
    dCreateAttribute,
    dCreateDocumentFragment,
    dCreateNode,
    dNodeFromID,
    dOnReadyStateChange
};

const std::unordered_map<std::string_view, int>& nodeMembers() {
    static const std::unordered_map<std::string_view, int> m = {
        {"nodename", mNodeName},
        {"basename", mBaseName},
        {"localname", mBaseName},
        {"prefix", mPrefix},
        {"namespaceuri", mNamespaceURI},
        {"nodetype", mNodeType},
        {"nodetypestring", mNodeTypeString},
        {"nodevalue", mNodeValue},
        {"text", mText},
        {"xml", mXml},
        {"definition", mDefinition},
        {"datatype", mDataType},
        {"nodetypedvalue", mNodeTypedValue},
        {"parentnode", mParentNode},
        {"ownerdocument", mOwnerDocument},
        {"firstchild", mFirstChild},
        {"lastchild", mLastChild},
        {"previoussibling", mPreviousSibling},
        {"nextsibling", mNextSibling},
        {"childnodes", mChildNodes},
        {"haschildnodes", mHasChildNodes},
        {"attributes", mAttributes},
        {"appendchild", mAppendChild},
        {"insertbefore", mInsertBefore},
        {"replacechild", mReplaceChild},
        {"removechild", mRemoveChild},
        {"clonenode", mCloneNode},
        {"selectnodes", mSelectNodes},
        {"selectsinglenode", mSelectSingleNode},
        {"tagname", mTagName},
        {"getattribute", mGetAttribute},
        {"setattribute", mSetAttribute},
        {"removeattribute", mRemoveAttribute},
        {"getattributenode", mGetAttributeNode},
        {"setattributenode", mSetAttributeNode},
        {"removeattributenode", mRemoveAttributeNode},
        {"getelementsbytagname", mGetElementsByTagName},
        {"name", mName},
        {"value", mValue},
        {"data", mData},
        {"length", mLength},
        {"substringdata", mSubstringData},
        {"appenddata", mAppendData},
        {"insertdata", mInsertData},
        {"deletedata", mDeleteData},
        {"replacedata", mReplaceData},
        {"splittext", mSplitText},
        {"target", mTarget},
        {"entities", mEntities},
        {"notations", mNotations},
        {"specified", mSpecified},
        {"normalize", mNormalize},
        {"publicid", mPublicId},
        {"systemid", mSystemId},
        {"notationname", mNotationName},
    };
    return m;
}

const std::unordered_map<std::string_view, int>& documentMembers() {
    static const std::unordered_map<std::string_view, int> m = {
        {"load", dLoad},
        {"loadxml", dLoadXML},
        {"parseerror", dParseError},
        {"url", dUrl},
        {"async", dAsync},
        {"validateonparse", dValidateOnParse},
        {"resolveexternals", dResolveExternals},
        {"preservewhitespace", dPreserveWhiteSpace},
        {"readystate", dReadyState},
        {"save", dSave},
        {"documentelement", dDocumentElement},
        {"doctype", dDoctype},
        {"implementation", dImplementation},
        {"setproperty", dSetProperty},
        {"getproperty", dGetProperty},
        {"createelement", dCreateElement},
        {"createtextnode", dCreateTextNode},
        {"createcomment", dCreateComment},
        {"createcdatasection", dCreateCDATASection},
        {"createprocessinginstruction", dCreateProcessingInstruction},
        {"createentityreference", dCreateEntityReference},
        {"createattribute", dCreateAttribute},
        {"createdocumentfragment", dCreateDocumentFragment},
        {"createnode", dCreateNode},
        {"nodefromid", dNodeFromID},
        {"onreadystatechange", dOnReadyStateChange},
    };
    return m;
}

// Valid ids start at 0, so -1 can stand for an unknown name and callers need only test the sign.
int lookup(const std::unordered_map<std::string_view, int>& table, std::string_view name) {
    auto it = table.find(name);
    return it == table.end() ? -1 : it->second;
}

// made: the bytes counted for a node the script just made, with its ledger.
Value wrapIn(const Node& node, LedgerRef ledger = {}, std::size_t made = 0);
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

class NodeObject;
// The node object o is, or null: by its exact type, which is quicker than a cast through the
// hierarchy and serves every node argument.
NodeObject* asNodeObject(script::Dispatch* o);

class NodeObject : public script::Dispatch {
public:
    // ledger: the document's, or none until a call needs it (see ledger()).
    NodeObject(Node node, LedgerRef ledger) : node_(std::move(node)), ledger_(std::move(ledger)) {}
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
    const void* identity() const override { return reinterpret_cast<const void*>(node_.identity()); }
    const Node& node() const { return node_; }

protected:
    Value invokeNode(int id, Invoke kind, Args a) {
        Node& n = node_;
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
            return property(
                kind, a, [&] { return optionalText(n.nodeValue()); },
                [&](const Value& v) {
                    std::string s = str(v);
                    ledger().replace([&] { return n.identity(); }, s.size(), false, [&] { n.setNodeValue(s); });
                });
        case mText:
            return property(
                kind, a, [&] { return text(n.text()); }, [&](const Value& v) { setText(v); });
        case mXml: return readOnly(kind, a, [&] { return text(n.xml()); });
        case mDefinition: return readOnly(kind, a, [&] { return wrapIn(n.definition()); });
        case mDataType: return readOnly(kind, a, [&] { return optionalText(n.dataType()); });
        case mNodeTypedValue:
            return property(
                kind, a, [&] { return text(n.nodeTypedValue()); }, [&](const Value& v) { setText(v); });
        case mParentNode: return readOnly(kind, a, [&] { return wrapIn(n.parentNode()); });
        case mOwnerDocument: return readOnly(kind, a, [&] { return wrapIn(n.ownerDocument()); });
        case mFirstChild: return readOnly(kind, a, [&] { return wrapIn(n.firstChild()); });
        case mLastChild: return readOnly(kind, a, [&] { return wrapIn(n.lastChild()); });
        case mPreviousSibling: return readOnly(kind, a, [&] { return wrapIn(n.previousSibling()); });
        case mNextSibling: return readOnly(kind, a, [&] { return wrapIn(n.nextSibling()); });
        case mChildNodes: return readOnly(kind, a, [&] { return wrapList(n.childNodes()); });
        case mHasChildNodes: call(0, 0); return Value(n.hasChildNodes());
        case mAttributes: return readOnly(kind, a, [&] { return wrapMap(n.attributes()); });
        case mCloneNode: {
            call(1, 1);
            bool deep = a[0].toBool();
            return made(subtreeBytes(n, deep), [&] { return n.cloneNode(deep); });
        }
        case mSelectNodes: call(1, 1); return wrapList(n.selectNodes(str(a[0])));
        case mSelectSingleNode: call(1, 1); return wrapIn(n.selectSingleNode(str(a[0])));
        case mTagName: return readOnly(kind, a, [&] { return text(n.tagName()); });
        case mGetAttribute: call(1, 1); return optionalText(n.getAttribute(str(a[0])));
        case mSetAttribute: {
            call(2, 2);
            std::string name = str(a[0]), value = str(a[1]);
            // A small value counts nothing: it is about what the value it replaces frees, and
            // finding whether there is one would cost what the call costs.
            bool fresh = false;
            ledger().replace([&] { return attributeKey(n, name); }, kNodeBytes + name.size() + value.size(), fresh,
                             [&] { n.setAttribute(name, value); });
            return {};
        }
        case mRemoveAttribute:
            call(1, 1);
            n.removeAttribute(str(a[0]));
            return {};
        case mGetAttributeNode: call(1, 1); return wrapIn(n.getAttributeNode(str(a[0])));
        case mGetElementsByTagName: call(1, 1); return wrapList(n.getElementsByTagName(str(a[0])));
        case mName: return readOnly(kind, a, [&] { return text(n.name()); });
        case mValue:
            return property(
                kind, a, [&] { return text(n.value()); },
                [&](const Value& v) {
                    std::string s = str(v);
                    ledger().replace([&] { return n.identity(); }, s.size(), false, [&] { n.setValue(s); });
                });
        case mData:
            return property(
                kind, a, [&] { return text(n.data()); },
                [&](const Value& v) {
                    std::string s = str(v);
                    ledger().replace([&] { return n.identity(); }, s.size(), false, [&] { n.setData(s); });
                });
        case mLength: return readOnly(kind, a, [&] { return lng(n.length()); });
        case mSubstringData: call(2, 2); return text(n.substringData(a[0].toLong(), a[1].toLong()));
        case mTarget: return readOnly(kind, a, [&] { return text(n.target()); });
        case mEntities: return readOnly(kind, a, [&] { return wrapMap(n.entities()); });
        case mNotations: return readOnly(kind, a, [&] { return wrapMap(n.notations()); });
        case mSpecified: return readOnly(kind, a, [&] { return Value(n.specified()); });
        case mNormalize:
            call(0, 0);
            n.normalize();
            return {};
        case mPublicId: return readOnly(kind, a, [&] { return optionalText(n.publicId()); });
        case mSystemId: return readOnly(kind, a, [&] { return optionalText(n.systemId()); });
        case mNotationName: return readOnly(kind, a, [&] { return optionalText(n.notationName()); });
        default: return invokeEdit(id, kind, a);
        }
    }

    // The members that change the tree or a node's text by an argument: apart from the rest,
    // so that each function stays one screenful of cases.
    Value invokeEdit(int id, Invoke kind, Args a) {
        Node& n = node_;
        auto call = [&](std::size_t min, std::size_t max) {
            if (isPut(kind)) script::raise(script::RuntimeError::WrongArguments);
            script::checkArgCount(a, min, max);
        };
        switch (id) {
        case mAppendChild: {
            call(1, 1);
            NodeObject* child;
            Node added = n.appendChild(nodeArgOf(a[0], child));
            placed(child, true);
            // Called as a statement, the node's object would be made only to be dropped.
            return kind == Invoke::Method ? Value() : wrapIn(added);
        }
        case mInsertBefore: {
            call(1, 2);
            NodeObject* child;
            Node newChild = nodeArgOf(a[0], child);
            Node added = n.insertBefore(newChild, a.size() > 1 ? nodeArg(a[1]) : Node());
            placed(child, true);
            return kind == Invoke::Method ? Value() : wrapIn(added);
        }
        case mReplaceChild: {
            call(2, 2);
            NodeObject *newChild, *oldChild;
            Node newNode = nodeArgOf(a[0], newChild);
            Node old = n.replaceChild(newNode, nodeArgOf(a[1], oldChild));
            placed(newChild, true);
            placed(oldChild, false);
            return kind == Invoke::Method ? Value() : wrapIn(old);
        }
        case mRemoveChild: {
            call(1, 1);
            NodeObject* child;
            Node old = n.removeChild(nodeArgOf(a[0], child));
            placed(child, false);
            return kind == Invoke::Method ? Value() : wrapIn(old);
        }
        case mSetAttributeNode: {
            call(1, 1);
            NodeObject* attribute;
            Node old = n.setAttributeNode(nodeArgOf(a[0], attribute));
            placed(attribute, true);
            return wrapIn(old);
        }
        case mRemoveAttributeNode: {
            call(1, 1);
            NodeObject* attribute;
            Node old = n.removeAttributeNode(nodeArgOf(a[0], attribute));
            placed(attribute, false);
            return wrapIn(old);
        }
        case mAppendData: {
            call(1, 1);
            std::string s = str(a[0]);
            ledger().grow(n.identity(), s.size(), [&] { n.appendData(s); });
            return {};
        }
        case mInsertData: {
            call(2, 2);
            long at = a[0].toLong();
            std::string s = str(a[1]);
            ledger().grow(n.identity(), s.size(), [&] { n.insertData(at, s); });
            return {};
        }
        case mDeleteData:
            call(2, 2);
            n.deleteData(a[0].toLong(), a[1].toLong());
            return {};
        case mReplaceData: {
            call(3, 3);
            long at = a[0].toLong(), count = a[1].toLong();
            std::string s = str(a[2]);
            ledger().grow(n.identity(), s.size(), [&] { n.replaceData(at, count, s); });
            return {};
        }
        case mSplitText: {
            call(1, 1);
            long at = a[0].toLong();
            return made(kNodeBytes, [&] { return n.splitText(at); });
        }
        default: script::raise(script::RuntimeError::NoSuchMember);
        }
    }

    // The node that make returns, counted as made by the script (bytes), as a script object.
    template <typename Make>
    Value made(std::size_t bytes, Make make) {
        Node n = ledger().made(bytes, make);
        return wrapIn(n, ledger_, bytes);
    }

    // Whether a text set now is the node's first (see MadeNodeObject).
    virtual bool firstText() { return false; }
    // The node was put into a tree (inTree) or taken out of one (see MadeNodeObject).
    virtual void placedInTree(bool) {}

    void setText(const Value& v) {
        std::string s = str(v);
        bool fresh = firstText();
        ledger().replace([&] { return node_.identity(); }, kNodeBytes + s.size(), fresh, [&] { node_.setText(s); });
    }

    // The ledger of the node's document: found in the thread's table (or made) at the first
    // call that counts something, then kept.
    Ledger& ledger() {
        if (!ledger_.get()) ledger_ = ledgerOf(node_);
        return *ledger_.get();
    }

    // A node argument, as nodeArg reads it; object is its script object.
    static Node nodeArgOf(const Value& v, NodeObject*& object) {
        object = nullptr;
        if (v.isEmpty() || v.isNull()) return {};
        if (!v.isObject()) script::raise(script::RuntimeError::TypeMismatch);
        if (!v.object()) return {};
        object = asNodeObject(v.object().get());
        if (!object) script::raise(script::RuntimeError::TypeMismatch);
        return object->node_;
    }
    // The node of object (made by the script) was put into a tree (inTree) or taken out of
    // one: its count then stays or goes with the object.
    static void placed(NodeObject* object, bool inTree) {
        if (object) object->placedInTree(inTree);
    }

    Node node_;
    LedgerRef ledger_;
};

// The object of a node the script made through it: what was counted for the node goes with
// the object when the node then stands in no tree (the service frees it with the object).
class MadeNodeObject final : public NodeObject {
public:
    MadeNodeObject(Node node, LedgerRef ledger, std::size_t made)
        : NodeObject(std::move(node), std::move(ledger)), made_(made), generation_(ledger_->generation()) {}
    ~MadeNodeObject() override {
        if (outside_) ledger_->dropped(made_, generation_);
    }
    bool firstText() override { return !std::exchange(wroteText_, true); }
    void placedInTree(bool inTree) override { outside_ = !inTree; }

private:
    std::size_t made_;  // the bytes counted for the node
    std::uint64_t generation_;
    bool outside_ = true;     // as far as this object saw, the node stands in no tree
    bool wroteText_ = false;  // text was set through this object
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
    DocumentObject(Document doc, LedgerRef ledger) : NodeObject(doc, std::move(ledger)), doc_(std::move(doc)) {}
    std::string typeName() const override { return "DOMDocument"; }
    int memberId(std::string_view name) const override {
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
        case dLoad:
            call(1, 1);
            ledger().reset();
            return Value(d.load(str(a[0])));
        case dLoadXML:
            call(1, 1);
            ledger().reset();
            return Value(d.loadXML(str(a[0])));
        case dParseError:
            return readOnly(
                kind, a, [&] { return Value(script::ObjectRef(std::make_shared<ParseErrorObject>(d.parseError()))); });
        case dUrl: return readOnly(kind, a, [&] { return text(d.url()); });
        case dAsync:
            return property(
                kind, a, [&] { return Value(d.async()); }, [&](const Value& v) { d.setAsync(v.toBool()); });
        case dValidateOnParse:
            return property(
                kind, a, [&] { return Value(d.validateOnParse()); },
                [&](const Value& v) { d.setValidateOnParse(v.toBool()); });
        case dResolveExternals:
            return property(
                kind, a, [&] { return Value(d.resolveExternals()); },
                [&](const Value& v) { d.setResolveExternals(v.toBool()); });
        case dPreserveWhiteSpace:
            return property(
                kind, a, [&] { return Value(d.preserveWhiteSpace()); },
                [&](const Value& v) { d.setPreserveWhiteSpace(v.toBool()); });
        case dReadyState: return readOnly(kind, a, [&] { return lng(d.readyState()); });
        case dSave:
            call(1, 1);
            d.save(str(a[0]));
            return {};
        case dDocumentElement:
            return property(
                kind, a, [&] { return wrapIn(d.documentElement()); },
                [&](const Value& v) {
                    NodeObject* root;
                    d.setDocumentElement(nodeArgOf(v, root));
                    placed(root, true);
                });
        case dDoctype: return readOnly(kind, a, [&] { return wrapIn(d.doctype()); });
        case dImplementation:
            return readOnly(kind, a, [&] {
                return Value(script::ObjectRef(std::make_shared<ImplementationObject>(d.implementation())));
            });
        case dSetProperty:
            call(2, 2);
            d.setProperty(str(a[0]), str(a[1]));
            return {};
        case dGetProperty: call(1, 1); return text(d.getProperty(str(a[0])));
        case dCreateElement: {
            call(1, 1);
            std::string name = str(a[0]);
            return made(kNodeBytes + name.size(), [&] { return d.createElement(name); });
        }
        case dCreateTextNode: {
            call(1, 1);
            std::string s = str(a[0]);
            return made(kNodeBytes + s.size(), [&] { return d.createTextNode(s); });
        }
        case dCreateComment: {
            call(1, 1);
            std::string s = str(a[0]);
            return made(kNodeBytes + s.size(), [&] { return d.createComment(s); });
        }
        case dCreateCDATASection: {
            call(1, 1);
            std::string s = str(a[0]);
            return made(kNodeBytes + s.size(), [&] { return d.createCDATASection(s); });
        }
        case dCreateProcessingInstruction: {
            call(2, 2);
            std::string target = str(a[0]), data = str(a[1]);
            return made(kNodeBytes + target.size() + data.size(),
                        [&] { return d.createProcessingInstruction(target, data); });
        }
        case dCreateEntityReference: {
            call(1, 1);
            std::string name = str(a[0]);
            return made(kNodeBytes + name.size(), [&] { return d.createEntityReference(name); });
        }
        case dCreateAttribute: {
            call(1, 1);
            std::string name = str(a[0]);
            return made(kNodeBytes + name.size(), [&] { return d.createAttribute(name); });
        }
        case dCreateDocumentFragment: call(0, 0); return made(kNodeBytes, [&] { return d.createDocumentFragment(); });
        case dCreateNode: {
            call(2, 3);
            long type = a[0].toLong();
            std::string name = str(a[1]), ns = a.size() > 2 ? str(a[2]) : std::string();
            return made(kNodeBytes + name.size() + ns.size(), [&] { return d.createNode(type, name, ns); });
        }
        case dNodeFromID: call(1, 1); return wrapIn(d.nodeFromID(str(a[0])));
        case dOnReadyStateChange:
            return property(
                kind, a, [&] { return handler_.isEmpty() ? Value::nothing() : handler_; },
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

NodeObject* asNodeObject(script::Dispatch* o) {
    if (!o) return nullptr;
    const std::type_info& t = typeid(*o);
    if (t == typeid(MadeNodeObject) || t == typeid(NodeObject) || t == typeid(DocumentObject))
        return static_cast<NodeObject*>(o);
    return nullptr;
}

// Node lists and named node maps: length, item(i) (the default member), nextNode and reset,
// and For Each over the items.
template <typename Handle>
class CollectionObject : public script::Dispatch {
public:
    explicit CollectionObject(Handle h) : h_(std::move(h)) {}
    int memberId(std::string_view name) const override {
        static const std::unordered_map<std::string_view, int> m = {
            {"", 0},      {"item", 0},         {"length", 1},       {"nextnode", 2},
            {"reset", 3}, {"getnameditem", 4}, {"setnameditem", 5}, {"removenameditem", 6}};
        int id = lookup(m, name);
        if (id >= 4 && !std::is_same_v<Handle, NamedNodeMap>) return -1;
        return id;
    }
    Value invoke(int id, Invoke kind, Args a) override {
        if (isPut(kind)) script::raise(script::RuntimeError::WrongArguments);
        switch (id) {
        case 0: script::checkArgCount(a, 1, 1); return wrapIn(h_.item(a[0].toLong()));
        case 1: script::checkArgCount(a, 0, 0); return lng(h_.length());
        case 2: script::checkArgCount(a, 0, 0); return wrapIn(h_.item(cursor_++));
        case 3:
            script::checkArgCount(a, 0, 0);
            cursor_ = 0;
            return {};
        default: break;
        }
        if constexpr (std::is_same_v<Handle, NamedNodeMap>) {
            switch (id) {
            case 4: script::checkArgCount(a, 1, 1); return wrapIn(h_.getNamedItem(str(a[0])));
            case 5: script::checkArgCount(a, 1, 1); return wrapIn(h_.setNamedItem(nodeArg(a[0])));
            case 6: script::checkArgCount(a, 1, 1); return wrapIn(h_.removeNamedItem(str(a[0])));
            default: break;
            }
        }
        script::raise(script::RuntimeError::NoSuchMember);
    }
    std::vector<Value> items() override {
        std::vector<Value> out;
        long n = h_.length();
        out.reserve(static_cast<std::size_t>(n));
        for (long i = 0; i < n; ++i) out.push_back(wrapIn(h_.item(i)));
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

Value wrapIn(const Node& node, LedgerRef ledger, std::size_t made) {
    if (node.isNull()) return Value::nothing();
    // A document reached as a node (parentNode of the root) keeps its document members.
    if (node.nodeType() == xmlservice::node_type::document)
        return Value(script::ObjectRef(std::make_shared<DocumentObject>(Document(node), std::move(ledger))));
    if (made) return Value(script::ObjectRef(std::make_shared<MadeNodeObject>(node, std::move(ledger), made)));
    return Value(script::ObjectRef(std::make_shared<NodeObject>(node, std::move(ledger))));
}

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

// A document made for a script, which holds its ledger for its life: the objects of its nodes
// find the same one in the thread's table.
script::ObjectRef newDocumentObject(Document d) {
    LedgerRef ledger = ledgerOf(d);
    return std::make_shared<DocumentObject>(std::move(d), std::move(ledger));
}

}  // namespace

Value wrap(const Node& node) { return wrapIn(node); }

Value wrap(const Document& document) {
    if (document.isNull()) return Value::nothing();
    return Value(script::ObjectRef(std::make_shared<DocumentObject>(document, LedgerRef())));
}

Node unwrap(const Value& value) {
    if (!value.isObject() || !value.object()) return {};
    if (auto* n = asNodeObject(value.object().get())) return n->node();
    return {};
}

void registerBindings(script::Engine& engine) {
    engine.registerProgId(kDocumentProgId, [] { return newDocumentObject(Document::create()); });
    engine.registerProgId(kFreeThreadedDocumentProgId,
                          [] { return newDocumentObject(Document::createFreeThreaded()); });
}

}  // namespace xmlscript
