#include "domprobe/explorer.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <exception>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/component/runtime.h"

namespace domprobe {
namespace {

using component::Error;
using ui::Icon;
using xmlservice::Document;
using xmlservice::Node;

// File menu.
constexpr const char* kLoadErrorText = "Error loading XML document";
constexpr const char* kLoadErrorTitle = "XML load error";
constexpr const char* kLoadedPrefix = "Document ";
constexpr const char* kLoadedSuffix = " loaded succesfully.";
constexpr const char* kContentsOf = "Contents of ";

// DOM menu.
constexpr const char* kAllNodes = "//";
constexpr const char* kAllElements = "*";
constexpr const char* kNoNodes = "There are no nodes.";
constexpr const char* kNodeCountTitle = "Node count";
constexpr const char* kNoElements = "There are no elements.";
constexpr const char* kElementCountTitle = "Element count";
constexpr const char* kElementListTitle = "Element list";
constexpr const char* kRootIs = "The root element is ";
constexpr const char* kNoRoot = "There is no root element";
constexpr const char* kNoRootTitle = "Show Root Element";
constexpr const char* kNoDoctype = "No doctype!";

// Nodes menu.
constexpr const char* kInspectPrompt = "Enter a node index value, 0 to ";
constexpr const char* kInspectTitle = "Inspect node";
constexpr const char* kIndexOutOfBounds = "Node index out-of-bounds";
constexpr const char* kInspectErrorTitle = "Inspect Node Error";
constexpr const char* kFindPrompt = "Element type to find";
constexpr const char* kNewTypePrompt = "New Element type";
constexpr const char* kReplaceTitle = "Search & Replace";
constexpr const char* kReplaceComplete = "Replace complete.";
constexpr const char* kReplaceError = "Error!";
constexpr const char* kNodeAdded = "Node added OK!";

// Named Node Map menu.
constexpr const char* kElementsWithAttributes = "//*[@*]";
constexpr const char* kNodeMapNull = "Node map is null";

std::string valueText(const std::optional<std::string>& value) { return value.value_or(""); }

// A declaration as its markup, on one line of the report.
std::string definitionText(const Node& definition) {
    std::string text = definition.xml();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

std::string boolText(bool value) { return value ? "True" : "False"; }

// A 16-bit count of a list, as the commands hold their counts.
std::int16_t count16(long length) { return component::toInt16(length, kProgramTitle); }

// Calls command, handing what it raises to the explorer's ShowError.
template <class F>
bool trap(Explorer& explorer, F&& command) {
    try {
        command();
        return true;
    } catch (const Error& e) {
        explorer.ShowError(e);
    } catch (const std::exception& e) {
        explorer.ShowError(Error(kErrInternal, e.what(), kProgramTitle));
    }
    return false;
}

}  // namespace

std::shared_ptr<nodesmith::_CDomFunctions> createDomFunctions() {
    return component::create<nodesmith::_CDomFunctions>(nodesmith::kCDomFunctionsClassId);
}

std::optional<std::int16_t> parseInt16(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::size_t begin = 0, end = text->size();
    while (begin < end && std::isspace(static_cast<unsigned char>((*text)[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>((*text)[end - 1]))) --end;
    if (begin < end && (*text)[begin] == '+') ++begin;
    std::int16_t value = 0;
    const char* first = text->data() + begin;
    const char* last = text->data() + end;
    auto [ptr, ec] = std::from_chars(first, last, value);
    if (first == last || ec != std::errc() || ptr != last) return std::nullopt;
    return value;
}

Explorer::Explorer(ui::Prompter& prompter)
    : oDocument(Document::create()), oDomFunctions(createDomFunctions()), prompter_(prompter) {}

void Explorer::changed() {
    if (holdDepth_ > 0) {
        changePending_ = true;
        return;
    }
    if (onChanged) onChanged();
}

Explorer::HoldChanges::~HoldChanges() {
    if (--e_.holdDepth_ == 0 && e_.changePending_) {
        e_.changePending_ = false;
        e_.changed();
    }
}

const std::string& Explorer::txtXML() const {
    if (xmlPending_) {
        txtXML_ = oDocument.xml();
        xmlPending_ = false;
    }
    return txtXML_;
}

void Explorer::showDocumentXml() {
    txtXML_.clear();
    txtXML_.shrink_to_fit();
    xmlPending_ = true;
    ++xmlWrites_;
    changed();
}

bool Explorer::mayDropDocument() {
    if (!documentEdited_ || !askToSave) return true;
    switch (askToSave()) {
    case KeepEdits::Cancel: return false;
    case KeepEdits::Discard: return true;
    case KeepEdits::Save: break;
    }
    // Without a file to write to (after a cancelled or failed Open) nothing could be saved:
    // the document stays.
    if (sCurrentFile.empty()) return false;
    const std::uint64_t failedBefore = failedCommands_;
    mnuSaveClick();
    return failedCommands_ == failedBefore;
}

void Explorer::setTxtMessages(std::string text) {
    txtMessages_ = std::move(text);
    ++messageWrites_;
    changed();
}

void Explorer::appendTxtMessages(const std::string& text) {
    txtMessages_ += text;
    ++messageWrites_;
    changed();
}

void Explorer::guarded(const std::function<void()>& command) { trap(*this, command); }

void Explorer::ShowError(const Error& e) {
    if (e.number == 0) return;
    commandFailed();
    prompter_.messageBox(e.description, Icon::Exclamation, "Error " + std::to_string(e.number) + " " + e.source);
}

// ---- File menu ----

void Explorer::mnuOpenClick() {
    if (!mayDropDocument()) return;
    sCurrentFile.clear();
    try {
        std::optional<std::string> chosen = prompter_.openFile(kOpenFilter, "");
        if (!chosen) throw Error(kErrDialogCancelled, "Cancel was selected.", "CommonDialog");
        open(*chosen);
    } catch (const Error& e) {
        if (e.number != kErrDialogCancelled) ShowError(e);
    }
}

void Explorer::open(const std::string& path) {
    sCurrentFile = path;
    if (sCurrentFile.empty()) return;
    if (LoadDocument(sCurrentFile)) {
        documentMenusEnabled_ = true;
        changed();
    } else {
        prompter_.messageBox(kLoadErrorText, Icon::Exclamation, kLoadErrorTitle);
        sCurrentFile.clear();
    }
}

bool Explorer::LoadDocument(const std::string& strFilename) {
    bool loaded = false;
    // A failed load leaves the pane showing the document loaded before.
    keepXmlPane();
    if (onLoadStarting) onLoadStarting(strFilename);
    bool ran = trap(*this, [&] {
        oDocument.setAsync(false);
        if (oDocument.load(strFilename)) {
            ++documentLoads_;
            documentEdited_ = false;
            showDocumentXml();
            setTxtMessages(kLoadedPrefix + strFilename + kLoadedSuffix);
            lblXml_ = kContentsOf + strFilename;
            loaded = true;
        } else {
            setTxtMessages(oDocument.parseError().reason);
            lblXml_ = kInitialXmlLabel;
        }
        changed();
    });
    return ran && loaded;
}

void Explorer::mnuSaveClick() {
    if (sCurrentFile.empty()) return;
    // The service writes through a temporary file, so a failed save leaves the file as it was.
    if (trap(*this, [&] { oDocument.save(sCurrentFile); })) documentEdited_ = false;
}

// ---- DOM menu ----

void Explorer::CountNodes(const Document& objDOM) {
    trap(*this, [&] {
        std::int16_t n = count16(objDOM.selectNodes(kAllNodes).length());
        if (n != 0) setTxtMessages("The document has " + std::to_string(n) + " nodes.");
        else prompter_.messageBox(kNoNodes, Icon::Information, kNodeCountTitle);
    });
}

void Explorer::CountElements(const Document& objDOM) {
    trap(*this, [&] {
        std::int16_t n = count16(objDOM.getElementsByTagName(kAllElements).length());
        if (n != 0) setTxtMessages("The document has " + std::to_string(n) + " elements.");
        else prompter_.messageBox(kNoElements, Icon::Information, kElementCountTitle);
    });
}

namespace {

// A node listing as it is walked, held in blocks of a fixed size: the text grows without
// ever copying what it holds so far (a growing string would, and would hold the old copy and
// the new one at once), and is put together once at the end, in one string of its exact
// size. Deep documents make the indentation most of the text (a line at level 10,000 is
// 10,000 tabs): it is written like any other text.
class Listing {
public:
    // One line: the indent, a label, a tab, the value and CR LF.
    void line(std::int16_t level, std::string_view label, std::string_view value) {
        indent(level);
        put(label);
        put("\t");
        put(value);
        put(kCrLf);
    }
    // A line of the label alone.
    void heading(std::int16_t level, std::string_view label) {
        indent(level);
        put(label);
        put(kCrLf);
    }
    // An attribute's line: its name and value, each after its label.
    void attribute(std::int16_t level, std::string_view name, std::string_view value) {
        indent(level);
        put("Name: \t");
        put(name);
        put("\tValue: \t");
        put(value);
        put(kCrLf);
    }

    // Where the listing stands, to cut it back to.
    struct Mark {
        std::size_t blocks, last;
    };
    Mark mark() const { return {blocks_.size(), blocks_.empty() ? 0 : blocks_.back().size()}; }
    void cutBack(Mark m) {
        blocks_.resize(m.blocks);
        if (!blocks_.empty()) blocks_.back().resize(m.last);
    }

    // The whole text; the blocks go as they are copied.
    std::string take() {
        std::size_t size = 0;
        for (const std::string& block : blocks_) size += block.size();
        std::string out;
        out.reserve(size);
        for (std::string& block : blocks_) {
            out += block;
            std::string().swap(block);
        }
        blocks_.clear();
        return out;
    }

private:
    static constexpr std::size_t kBlock = 1 << 20;

    void indent(std::int16_t level) {
        // A negative indent is refused, as appending that many tabs to a string would be.
        if (level < 0) throw std::length_error("basic_string::_M_replace_aux");
        for (std::size_t left = static_cast<std::size_t>(level); left > 0;) {
            std::string& block = room();
            const std::size_t n = std::min(left, kBlock - block.size());
            block.append(n, '\t');
            left -= n;
        }
    }
    void put(std::string_view text) {
        while (!text.empty()) {
            std::string& block = room();
            const std::size_t n = std::min(text.size(), kBlock - block.size());
            block.append(text.data(), n);
            text.remove_prefix(n);
        }
    }
    // The block with room left at the end.
    std::string& room() {
        if (blocks_.empty() || blocks_.back().size() == kBlock) {
            blocks_.emplace_back();
            blocks_.back().reserve(kBlock);
        }
        return blocks_.back();
    }

    std::vector<std::string> blocks_;
};

// The lines of one node before its children; returns the level of its children.
std::int16_t appendNodeLines(Listing& out, const Node& node, std::int16_t level) {
    out.line(level, "Name: ", node.nodeName());
    out.line(level, "Value: ", valueText(node.nodeValue()));
    out.line(level, "Type: ", node.nodeTypeString());
    std::int16_t deeper = component::toInt16(level + 1, kProgramTitle);
    xmlservice::NamedNodeMap attributes = node.attributes();
    if (!attributes.isNull() && attributes.length() > 0) {
        out.heading(level, "Attributes");
        const long count = attributes.length();
        for (long i = 0; i < count; ++i) {
            Node attribute = attributes.item(i);
            out.attribute(deeper, attribute.nodeName(), valueText(attribute.nodeValue()));
        }
    }
    return deeper;
}

}  // namespace

std::string Explorer::ListNodes(const Node& oNode, std::int16_t nLevel) {
    // Walked with a stack of its own, so that deep documents do not nest calls as deep as
    // they go. A node that fails is cut back out of the listing (its own lines and whatever
    // of its subtree was listed) and the walk goes on with its next sibling.
    Listing listing;
    struct Open {
        Node next;            // the next child to list, null when all are listed
        Listing::Mark start;  // where the node's listing begins
        std::int16_t childLevel;
    };
    std::vector<Open> open;
    // Runs one step of the walk for the node whose listing begins at start; on an error the
    // node's listing is cut back and the error shown.
    auto attempt = [&](Listing::Mark start, auto&& step) {
        bool ran = trap(*this, step);
        if (!ran) listing.cutBack(start);
        return ran;
    };
    // Lists a node's own lines and opens it for its children.
    auto enter = [&](const Node& node, std::int16_t level) {
        const Listing::Mark start = listing.mark();
        attempt(start, [&] {
            std::int16_t deeper = appendNodeLines(listing, node, level);
            open.push_back({node.firstChild(), start, deeper});
        });
    };
    enter(oNode, nLevel);
    while (!open.empty()) {
        Open& top = open.back();
        if (top.next.isNull()) {
            open.pop_back();
            continue;
        }
        Node child = std::move(top.next);
        const std::int16_t level = top.childLevel;
        // Reading the children failed: the parent lists as nothing.
        if (!attempt(top.start, [&] { top.next = child.nextSibling(); })) {
            open.pop_back();
            continue;
        }
        enter(child, level);  // may grow the stack: top is not used after
    }
    return listing.take();
}

void Explorer::mnuListNodesClick() {
    // The listing traps its own errors; the root is read outside it, as the menu command does.
    Node root;
    if (trap(*this, [&] { root = oDocument.documentElement(); })) setTxtMessages(ListNodes(root, 1));
}

void Explorer::ListElements(const Document& oDOM) {
    trap(*this, [&] {
        std::string listing;
        xmlservice::NodeList elements = oDOM.getElementsByTagName(kAllElements);
        std::int16_t n = count16(elements.length());
        for (std::int16_t i = 0; i < n; ++i) {
            Node element = elements.item(i);
            listing += std::to_string(i);
            listing += ": Element name: ";
            listing += element.nodeName();
            listing += "\tElement text: ";
            listing += oDomFunctions->GetElementText(element);
            listing += kCrLf;
        }
        if (!listing.empty()) setTxtMessages(std::move(listing));
        else prompter_.messageBox(kNoElements, Icon::Information, kElementListTitle);
    });
}

void Explorer::ShowRootElement(const Document& oDOM) {
    trap(*this, [&] {
        // A document with nodes has markup; only one without them is serialised to see
        // whether its markup is empty, so a large document is not written out for the check.
        if (oDOM.hasChildNodes() || !oDOM.xml().empty()) setTxtMessages(kRootIs + oDOM.documentElement().nodeName());
        else prompter_.messageBox(kNoRoot, Icon::Exclamation, kNoRootTitle);
    });
}

void Explorer::mnuImplementationClick() {
    // The service always gives an implementation object, so the null case cannot arise here.
    bool has = oDocument.implementation().hasFeature("XML", "1.0");
    prompter_.messageBox(boolText(has), Icon::Information, kProgramTitle);
}

void Explorer::mnuDoctypeClick() {
    Node doctype = oDocument.doctype();
    if (doctype.isNull()) prompter_.messageBox(kNoDoctype, Icon::Exclamation, kProgramTitle);
    else prompter_.messageBox(doctype.name(), Icon::Information, kProgramTitle);
}

// ---- Nodes menu ----

void Explorer::mnuInspectNodeClick() {
    std::int16_t n = count16(oDocument.selectNodes(kAllNodes).length());
    inspectAnswer(prompter_.inputBox(kInspectPrompt + std::to_string(n - 1), kInspectTitle, "0"));
}

void Explorer::inspectAnswer(const std::optional<std::string>& answer) {
    std::optional<std::int16_t> index = parseInt16(answer);
    if (!index) {
        commandFailed();
        prompter_.messageBox(kIndexOutOfBounds, Icon::Exclamation, kInspectErrorTitle);
        return;
    }
    InspectNode(*index);
}

void Explorer::InspectNode(std::int16_t nNodeIndex) {
    trap(*this, [&] {
        if (!component::fromVBool(oDomFunctions->IsNodeIndexOK(oDocument, nNodeIndex))) {
            commandFailed();
            prompter_.messageBox(kIndexOutOfBounds, Icon::Exclamation, kInspectErrorTitle);
            return;
        }
        Node node = oDocument.selectNodes(kAllNodes).item(nNodeIndex);
        std::string report;
        // Appended piece by piece: the last value is the markup of the node's whole subtree.
        auto line = [&](std::string_view label, std::string_view value) {
            report += label;
            report += '\t';
            report += value;
            report += kCrLf;
        };
        line("Node index: ", std::to_string(nNodeIndex));
        line("Node name: ", node.nodeName());
        line("Node type: ", node.nodeTypeString());
        if (node.nodeType() == xmlservice::node_type::element) {
            report += std::string("Attributes:") + kCrLf;
            xmlservice::NamedNodeMap attributes = node.attributes();
            if (attributes.length() == 0) {
                report += std::string("\t\tNone.") + kCrLf;
            } else {
                for (long i = 0, count = attributes.length(); i < count; ++i) {
                    Node attribute = attributes.item(i);
                    report += "\t\tName =  '" + attribute.baseName() + "' \tValue = '" + attribute.text() + "'" + kCrLf;
                }
            }
        }
        line("Number of child nodes: ", std::to_string(node.childNodes().length()));
        line("Data type:", valueText(node.dataType()));
        if (Node definition = node.definition(); !definition.isNull()) line("Definition: ", definitionText(definition));
        line("Namespace URI:", node.namespaceURI());
        if (Node next = node.nextSibling(); !next.isNull()) line("nextSibling:", next.baseName());
        line("Node typed value : ", node.nodeTypedValue());
        line("Node type : ", std::to_string(node.nodeType()));
        line("Node value: ", valueText(node.nodeValue()));
        line("Node owner document element name: ", node.ownerDocument().documentElement().tagName());
        line("Node XML: ", node.xml());
        setTxtMessages(std::move(report));
    });
}

void Explorer::mnuSearchAndReplaceClick() {
    std::string oldType = prompter_.inputBox(kFindPrompt, kReplaceTitle, "").value_or("");
    std::string newType = prompter_.inputBox(kNewTypePrompt, kReplaceTitle, "").value_or("");
    ReplaceElementType(oldType, newType);
}

void Explorer::ReplaceElementType(const std::string& sOldElType, const std::string& sNewElType) {
    // A replace that fails part-way leaves the pane as it was.
    keepXmlPane();
    trap(*this, [&] {
        bool replaced = component::fromVBool(
            oDomFunctions->SearchAndReplaceElementType(oDocument, oDocument.documentElement(), sOldElType, sNewElType));
        if (replaced) documentWasEdited();
        showDocumentXml();
        if (replaced) setTxtMessages(kReplaceComplete);
        else setTxtMessages(kReplaceError + std::string(kCrLf) + oDomFunctions->GetErrorInfoXML());
    });
}

// ---- Named Node Map menu ----

void Explorer::DisplayMapNodes(const Document& oDOM, const std::string& /*strSelect*/) {
    // Always the elements that carry attributes, whatever the caller selects.
    xmlservice::NodeList selection = oDOM.selectNodes(kElementsWithAttributes);
    if (selection.isNull()) {
        setTxtMessages(kNodeMapNull);
        return;
    }
    HoldChanges hold(*this);
    setTxtMessages("");
    // Each element's lines are put together in one buffer, kept from element to element, and
    // appended to the pane at once: no piece of a line is a string of its own.
    std::string lines;
    auto value = [&lines](const std::optional<std::string>& text) {
        if (text) lines += *text;
    };
    for (Node element : selection) {
        lines.clear();
        lines += "Name: ";
        lines += element.nodeName();
        lines += "\tValue: ";
        value(element.nodeValue());
        lines += kCrLf;
        xmlservice::NamedNodeMap attributes = element.attributes();
        for (long i = 0, count = attributes.length(); i < count; ++i) {
            Node attribute = attributes.item(i);
            lines += "\tAtt name: ";
            lines += attribute.nodeName();
            lines += "\tValue: ";
            value(attribute.nodeValue());
            lines += kCrLf;
        }
        appendTxtMessages(lines);
    }
}

// ---- The add-node dialog ----

AddNodeDialog::AddNodeDialog(Explorer& main) : oDomFunctions(createDomFunctions()), main_(main) {}

const std::vector<std::string>& AddNodeDialog::nodeTypeNames() {
    static const std::vector<std::string> names = {
        "NODE_INVALID",       "NODE_ELEMENT",          "NODE_ATTRIBUTE",     "NODE_TEXT",
        "NODE_CDATA_SECTION", "NODE_ENTITY_REFERENCE", "NODE_ENTITY",        "NODE_PROCESSING_INSTRUCTION",
        "NODE_COMMENT",       "NODE_DOCUMENT",         "NODE_DOCUMENT_TYPE", "NODE_DOCUMENT_FRAGMENT",
        "NODE_NOTATION"};
    return names;
}

std::optional<int> AddNodeDialog::nodeTypeOf(const std::string& name) {
    const auto& names = nodeTypeNames();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<int>(i);
    return std::nullopt;
}

bool AddNodeDialog::OKButtonClick(const std::string& txtPNodeIdx, int selectedNodeType, const std::string& txtNodeName,
                                  const std::string& txtNodeContent) {
    std::optional<std::int16_t> parentIndex = parseInt16(txtPNodeIdx);
    if (!parentIndex) {
        main_.commandFailed();
        main_.prompter().messageBox(kIndexOutOfBounds, Icon::Exclamation, "Error -1");
        return false;
    }
    bool added = false;
    // A node that is not added leaves the pane as it was.
    main_.txtXML();
    main_.guarded([&] {
        added = component::fromVBool(oDomFunctions->AddNode(main_.oDocument, *parentIndex,
                                                            static_cast<nodesmith::NodeType>(selectedNodeType),
                                                            txtNodeName, txtNodeContent));
        if (added) {
            main_.documentWasEdited();
            main_.setTxtMessages(kNodeAdded);
            main_.showDocumentXml();
        } else {
            main_.commandFailed();
            main_.prompter().messageBox(oDomFunctions->ErrorDescription() + kCrLf + oDomFunctions->ErrorSource(),
                                        Icon::Exclamation, "Error " + std::to_string(oDomFunctions->ErrorNumber()));
        }
    });
    return added;
}

}  // namespace domprobe
