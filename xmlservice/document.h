#pragma once
// The XML document service: documents, nodes, node lists, named node maps and parse errors,
// as cheap value handles over libxml2 trees.
//
// Every handle may be null; every member called on a null handle throws component::Error 91.
// A handle keeps alive its node, the tree it is in and its owner document; a node taken out
// of its tree stays valid while referenced. Strings are UTF-8; offsets and lengths of
// character data count UTF-16 code units, as the DOM does.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/component/error.h"

struct _xmlNode;

namespace xmlservice {

using component::Error;

// The DOM node-type numbers.
namespace node_type {
inline constexpr int invalid = 0;
inline constexpr int element = 1;
inline constexpr int attribute = 2;
inline constexpr int text = 3;
inline constexpr int cdataSection = 4;
inline constexpr int entityReference = 5;
inline constexpr int entity = 6;
inline constexpr int processingInstruction = 7;
inline constexpr int comment = 8;
inline constexpr int document = 9;
inline constexpr int documentType = 10;
inline constexpr int documentFragment = 11;
inline constexpr int notation = 12;
}  // namespace node_type

// DOM exception codes, carried by the errors of DOM violations (Error::number is
// kDomErrorBase + code; the description names the violation).
namespace dom_code {
inline constexpr int indexSize = 1;
inline constexpr int domstringSize = 2;
inline constexpr int hierarchyRequest = 3;
inline constexpr int wrongDocument = 4;
inline constexpr int invalidCharacter = 5;
inline constexpr int noDataAllowed = 6;
inline constexpr int noModificationAllowed = 7;
inline constexpr int notFound = 8;
inline constexpr int notSupported = 9;
inline constexpr int inuseAttribute = 10;
}  // namespace dom_code
inline constexpr long kDomErrorBase = -2147220992;  // 0x80040200, negative as a service's numbers are
// The number of the service's other failures (unsupported operation on the node, I/O).
inline constexpr long kServiceFailure = -2147467259;  // 0x80004005
// The source text of errors raised by the service.
inline constexpr const char* kServiceSource = "xmlservice";
// The DOM code carried by a service error, or 0 when it carries none.
int domCodeOf(const Error& error);

class Document;
class NodeList;
class NamedNodeMap;
class NodeCursor;

namespace detail {
struct TreeGroup;  // the reference-counted group of trees a handle keeps alive
struct ListData;   // the nodes of a node list
struct MapData;    // what a named node map is a view of
}  // namespace detail

// A node of any type. Members that belong to one kind of node (element, character data,
// attribute, processing instruction, document type) throw an Error on other kinds.
class Node {
public:
    Node() = default;  // the null handle
    bool isNull() const { return node_ == nullptr; }
    explicit operator bool() const { return node_ != nullptr; }
    friend bool operator==(const Node& a, const Node& b) { return a.node_ == b.node_; }

    // Identity that stays the same for the node's life (the address of the underlying node).
    std::uintptr_t identity() const;

    // Names and types.
    std::string nodeName() const;
    std::string baseName() const;  // the local name, without prefix
    std::string prefix() const;
    std::string namespaceURI() const;
    int nodeType() const;
    std::string nodeTypeString() const;  // "element", "attribute", "text", "cdatasection", ...

    // Values and text.
    std::optional<std::string> nodeValue() const;  // nullopt for elements, documents, ...
    void setNodeValue(const std::string& value);
    std::string text() const;               // descendant text joined
    void setText(const std::string& text);  // replaces the content by one text node
    std::string xml() const;                // serialisation of the node and its subtree
    // The same text handed to sink in pieces as it is written, for a large document written
    // out without a copy of its whole text; an exception of sink ends the writing and passes on.
    void writeXml(const std::function<void(std::string_view)>& sink) const;
    // As writeXml, the text this element would have as the root of a document of its own
    // (which declares no encoding: what attributes hold past ASCII is written as character
    // references), without moving it there.
    void writeXmlAsOwnDocument(const std::function<void(std::string_view)>& sink) const;
    Node definition() const;                      // the node's DTD declaration, or null
    std::optional<std::string> dataType() const;  // null without a declared type
    std::string nodeTypedValue() const;           // the text

    // Tree.
    Node parentNode() const;
    Document ownerDocument() const;
    Node firstChild() const;
    Node lastChild() const;
    Node previousSibling() const;
    Node nextSibling() const;
    // Makes this handle the handle of its next sibling (null after the last): what
    // `node = node.nextSibling()` does, without making and dropping a handle per step.
    void moveToNextSibling();
    NodeList childNodes() const;
    long childCount() const;  // childNodes().length(), without making the list
    bool hasChildNodes() const;
    NamedNodeMap attributes() const;  // null for nodes other than elements
    Node appendChild(const Node& newChild);
    Node insertBefore(const Node& newChild, const Node& refChild);  // null refChild appends
    Node replaceChild(const Node& newChild, const Node& oldChild);  // returns oldChild
    Node removeChild(const Node& oldChild);
    Node cloneNode(bool deep) const;

    // Selections in the document's selection language (see Document::setProperty).
    NodeList selectNodes(const std::string& expression) const;
    Node selectSingleNode(const std::string& expression) const;
    // False when no element of the node's document can have an attribute in one of the
    // namespaces (none has, and no DTD may add one): a selection of such attributes would
    // find nothing. True when one has, or when that cannot be told without a selection.
    bool mayHoldAttributeIn(const std::vector<std::string>& namespaceURIs) const;

    // Element.
    std::string tagName() const;
    std::optional<std::string> getAttribute(const std::string& name) const;  // nullopt when absent
    void setAttribute(const std::string& name, const std::string& value);
    void removeAttribute(const std::string& name);
    Node getAttributeNode(const std::string& name) const;
    Node setAttributeNode(
        const Node& attribute);  // returns the attribute it replaced (itself when it is this element's), or null
    Node removeAttributeNode(const Node& attribute);               // returns the removed attribute
    NodeList getElementsByTagName(const std::string& name) const;  // "*" for all, document order

    // Attribute.
    std::string name() const;  // also the name of a document type
    bool specified() const;    // false for an attribute that stands by its DTD default
    std::string value() const;
    void setValue(const std::string& value);

    // Character data (text, CDATA section, comment); offsets in UTF-16 code units.
    std::string data() const;  // also the data of a processing instruction
    // The same data borrowed, without a copy: valid until the node's data changes or the
    // node is freed, and followed by a NUL (data never holds one). For walks that read many
    // nodes and change few.
    std::string_view dataView() const;
    void setData(const std::string& data);
    long length() const;
    std::string substringData(long offset, long count) const;
    void appendData(const std::string& data);
    void insertData(long offset, const std::string& data);
    void deleteData(long offset, long count);
    void replaceData(long offset, long count, const std::string& data);
    Node splitText(long offset);  // returns the tail, inserted after this node

    // Processing instruction.
    std::string target() const;

    // Document type.
    NamedNodeMap entities() const;
    NamedNodeMap notations() const;
    // Entity and notation declarations; null where the declaration has none.
    std::optional<std::string> publicId() const;
    std::optional<std::string> systemId() const;
    std::optional<std::string> notationName() const;  // entities only: that of an unparsed entity
    // Element (and document): merges adjacent text nodes and removes empty ones, through the
    // whole subtree.
    void normalize();

protected:
    friend struct detail::TreeGroup;
    friend class NodeList;
    friend class NamedNodeMap;
    friend class Document;
    friend class NodeCursor;
    Node(std::shared_ptr<detail::TreeGroup> tree, _xmlNode* node) : tree_(std::move(tree)), node_(node) {}
    _xmlNode* raw() const;  // throws Error 91 when null

    std::shared_ptr<detail::TreeGroup> tree_;
    _xmlNode* node_ = nullptr;
};

// A borrowed place on a node, for walks that read many nodes and change few: it holds no
// reference to the node's trees, so making, copying and moving it costs no handle. It is
// valid while a handle keeps those trees alive (the handle it was made from, say). The nodes
// it passes stay alive as long as the trees, as those a handle passes do: a node removed in
// the middle of a walk can still be stepped from (it has no next sibling then). Members on
// a cursor at no node throw Error 91, as those of a null handle do.
class NodeCursor {
public:
    NodeCursor() = default;                 // at no node
    explicit NodeCursor(const Node& node);  // at the handle's node (at none for the null handle)
    bool isNull() const { return node_ == nullptr; }
    int nodeType() const {
        if (!node_) component::throwObjectNotSet(kServiceSource);
        return type_;
    }
    // At the first child, as Node::firstChild finds it (at none when there is none); more
    // tells whether the node has more than limit children, as Node::childCount would. Where
    // the document is known to have no node with that many, the children are not counted.
    NodeCursor firstChild(long limit, bool& more) const;
    // To the next sibling (at none after the last), as Node::moveToNextSibling.
    void moveToNextSibling();
    std::string_view dataView() const { return dataChars(); }  // as Node::dataView
    // The same data, followed by a NUL, without measuring it: for searches that need no length.
    const char* dataChars() const;
    void setText(const std::string& text) const;  // as Node::setText
    Node node() const;                            // a handle of the node, which keeps its trees alive

private:
    NodeCursor(detail::TreeGroup* tree, _xmlNode* node, std::uint64_t covered);
    detail::TreeGroup* tree_ = nullptr;
    _xmlNode* node_ = nullptr;  // for a document, its anchor, as in its handles
    int type_ = 0;
    // The node's document's structure stamp at which the node was known to stand where
    // the document's largest child count covers it (none by default).
    std::uint64_t covered_ = ~std::uint64_t{0};
};

// An ordered list of nodes; item(i) counts from 0 and is null out of range.
class NodeList {
public:
    NodeList() = default;
    bool isNull() const { return data_ == nullptr; }
    long length() const;
    Node item(long index) const;

    class iterator {
    public:
        iterator(const NodeList* list, long index) : list_(list), index_(index) {}
        Node operator*() const { return list_->item(index_); }
        iterator& operator++() {
            ++index_;
            return *this;
        }
        bool operator!=(const iterator& other) const { return index_ != other.index_; }

    private:
        const NodeList* list_;
        long index_;
    };
    iterator begin() const { return iterator(this, 0); }
    iterator end() const { return iterator(this, length()); }

private:
    friend class Node;
    friend class Document;
    friend struct detail::TreeGroup;
    explicit NodeList(std::shared_ptr<detail::ListData> data) : data_(std::move(data)) {}
    std::shared_ptr<detail::ListData> data_;
};

// A live map of named nodes: the attributes of an element (namespace declarations
// included), or the entities or notations of a document type.
class NamedNodeMap {
public:
    NamedNodeMap() = default;
    bool isNull() const { return data_ == nullptr; }
    long length() const;
    Node item(long index) const;
    Node getNamedItem(const std::string& name) const;  // null when absent
    Node setNamedItem(const Node& node);               // returns the node it replaced, or null
    Node removeNamedItem(const std::string& name);     // returns the removed node; NOT_FOUND when absent

private:
    friend class Node;
    friend struct detail::TreeGroup;
    explicit NamedNodeMap(std::shared_ptr<detail::MapData> data) : data_(std::move(data)) {}
    std::shared_ptr<detail::MapData> data_;
};

// The first fatal error of the last load; errorCode 0 after a successful load.
class ParseError {
public:
    long errorCode = 0;
    std::string reason;
    long line = 0;
    long linepos = 0;
    std::string srcText;  // the source line holding the error
    std::string url;
    long filepos = 0;
};

// The document's implementation object.
class Implementation {
public:
    bool hasFeature(const std::string& feature, const std::string& version) const;
};

// A document: a node of type 9 with the factory, loading and saving operations.
// Defaults: async True, validateOnParse True, resolveExternals True.
class Document : public Node {
public:
    Document() = default;  // the null handle
    // The document a node of type 9 stands for (the null handle for a null node); throws an
    // Error for nodes of other types.
    explicit Document(const Node& node);
    // A new, empty ordinary document.
    static Document create();
    // A new, empty free-threaded document: calls may come from any thread, each under the lock
    // the document shares with the documents it exchanged nodes with (a load waits for them).
    static Document createFreeThreaded();
    bool isFreeThreaded() const;

    // Loading. load takes a path, a file: URL or an http(s): URL. Both return false on
    // failure, with parseError filled; neither throws for bad input.
    bool load(const std::string& pathOrUrl);
    bool loadXML(const std::string& text);
    ParseError parseError() const;
    std::string url() const;  // of the last load, "" for loadXML

    bool async() const;
    void setAsync(bool value);
    bool validateOnParse() const;
    void setValidateOnParse(bool value);
    bool resolveExternals() const;
    void setResolveExternals(bool value);
    bool preserveWhiteSpace() const;
    void setPreserveWhiteSpace(bool value);

    // 0 uninitialised, 1 loading, 2 loaded, 3 interactive, 4 complete.
    long readyState() const;
    // Called on the loading thread's event loop (platform/events) at each change of readyState.
    void setOnReadyStateChange(std::function<void()> handler);

    // Writes through a temporary file renamed over the target; throws Error on failure and
    // leaves the target as it was.
    void save(const std::string& path) const;

    Node documentElement() const;
    void setDocumentElement(const Node& element);
    Node doctype() const;  // null when the document has none
    Implementation implementation() const;

    // "SelectionLanguage": "XSLPattern" (default, positions from 0, "//" = every node)
    // or "XPath" (XPath 1.0, positions from 1). "SelectionNamespaces": "xmlns:p='uri' ...".
    void setProperty(const std::string& name, const std::string& value);
    std::string getProperty(const std::string& name) const;

    // Factories: the nodes are unattached and belong to this document.
    Node createElement(const std::string& tagName);
    Node createTextNode(const std::string& data);
    Node createComment(const std::string& data);
    Node createCDATASection(const std::string& data);
    Node createProcessingInstruction(const std::string& target, const std::string& data);
    Node createEntityReference(const std::string& name);
    Node createAttribute(const std::string& name);
    Node createDocumentFragment();
    Node createNode(int type, const std::string& name, const std::string& namespaceURI);

    // The element whose ID attribute (DTD-declared, or xml:id) has this value, or null.
    Node nodeFromID(const std::string& id) const;

private:
    friend class Node;
    friend struct detail::TreeGroup;
    using Node::Node;
};

}  // namespace xmlservice
