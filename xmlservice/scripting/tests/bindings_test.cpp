// The XML document service as scripts see it.

#include <gtest/gtest.h>

#include <fstream>

#include "platform/events/events.h"
#include "platform/script/engine.h"
#include "xmlservice/document.h"
#include "xmlservice/scripting/bindings.h"

namespace {

using script::Engine;
using script::ScriptError;
using script::Value;

// Holds characters that need escaping in XML and has to stay equal to the script's constant T,
// where each quote is doubled; the comparison of the two builders depends on it.
constexpr const char* kSampleText = "This is some text with a \"quote\" and &'s ";

// The items document built by node operations, as the bench's C++ builder does it.
std::string buildItemsInCpp() {
    xmlservice::Document d = xmlservice::Document::create();
    xmlservice::Node items = d.createElement("items");
    d.setDocumentElement(items);
    // The items element is already attached when it serves as the reference node here, so the
    // instruction ends up in front of it as the document's first child.
    d.insertBefore(d.createProcessingInstruction("xml", " version=\"1.0\""), items);
    for (int i = 1; i <= 10; ++i) {
        xmlservice::Node item = d.createElement("item");
        items.appendChild(item);
        // Items 6 to 10 get the attribute and items 1 to 5 do not, so both forms appear in the
        // output.
        if (i > 5) item.setAttribute("someAttribute", std::to_string(i));
        item.setText(kSampleText);
    }
    return d.xml();
}

// Builds the same document twice over, as a string and through node calls. In replaceSpecialChars
// the ampersand has to be replaced first: done last, it would also change the entities just
// written, and "<" would end up as "&amp;lt;" instead of "&lt;".
constexpr const char* kItemsScript = R"(
Const T = "This is some text with a ""quote"" and &'s "

Function replaceSpecialChars(s)
    s = Replace(s, "&", "&amp;")
    s = Replace(s, "<", "&lt;")
    s = Replace(s, ">", "&gt;")
    s = Replace(s, """", "&quot;")
    replaceSpecialChars = Replace(s, "'", "&apos;")
End Function

Function BuildItemsString()
    Dim s, i
    s = "<?xml version=""1.0""?>" & vbCrLf & "<items>"
    For i = 1 To 10
        s = s & "<item "
        If i > 5 Then s = s & "someAttribute=""" & i & """"
        s = s & ">" & replaceSpecialChars(T) & "</item>"
    Next
    BuildItemsString = s & "</items>"
End Function

Function BuildItemsDocument()
    Dim d, items, item, i
    Set d = CreateObject("xmlservice.DOMDocument")
    Set items = d.createElement("items")
    Set d.documentElement = items
    d.insertBefore d.createProcessingInstruction("xml", " version=""1.0"""), items
    For i = 1 To 10
        Set item = d.createElement("item")
        items.appendChild item
        If i > 5 Then item.setAttribute "someAttribute", i
        item.text = T
    Next
    Set BuildItemsDocument = d
End Function

Function ItemsXml()
    ItemsXml = BuildItemsDocument().xml
End Function

Function ParsedSummary()
    Dim d, item, s
    Set d = CreateObject("xmlservice.FreeThreadedDOMDocument")
    d.async = False
    If Not d.loadXML(BuildItemsString()) Then
        ParsedSummary = "parse failed: " & d.parseError.reason
        Exit Function
    End If
    For Each item In d.documentElement.childNodes
        s = s & item.nodeName & "=" & item.getAttribute("someAttribute") & ";"
    Next
    ParsedSummary = Len(BuildItemsString()) & " " & s
End Function
)";

TEST(ScriptBindings, ItemsDocumentFromScriptMatchesTheCppBuilder) {
    Engine e;
    xmlscript::registerBindings(e);
    e.addCode(kItemsScript);
    // Compares whole serialised documents, so a difference in escaping, attribute order or the
    // leading instruction fails the test.
    EXPECT_EQ(e.run("ItemsXml").toString(), buildItemsInCpp());
    // The length adds up as 30 for the declaration, line break and opening tag, 740 for ten items
    // of 74 (60 of escaped text, 14 of tags), 86 for the attributes (four of 17 and one of 18) and
    // 8 for the closing tag: 864. A missing attribute is Null, which & joins as an empty string,
    // hence "item=;".
    EXPECT_EQ(e.run("ParsedSummary").toString(),
              "864 item=;item=;item=;item=;item=;item=6;item=7;item=8;item=9;item=10;");
    // The document handed back to the host is the service's own.
    Value doc = e.run("BuildItemsDocument");
    // The first child is the processing instruction, so the root element is its next sibling.
    xmlservice::Node root = xmlscript::unwrap(doc).firstChild().nextSibling();
    EXPECT_EQ(root.nodeName(), "items");
    EXPECT_EQ(root.childNodes().length(), 10);
}

// One table entry: statements that assign R, and the text R should convert to.
struct Row {
    const char* expr;
    const char* expected;
};

TEST(ScriptBindings, MembersOfNodesListsMapsAndParseErrors) {
    Engine e;
    xmlscript::registerBindings(e);
    e.addCode(R"(
Dim d
Set d = CreateObject("xmlservice.DOMDocument")
d.async = False
d.loadXML "<r a='1' b='2'><x>one</x><!--c--><x>two</x><y/></r>"
)");
    // Each row runs as the body of a Function whose result is compared as text.
    const Row rows[] = {
        {"R = d.documentElement.nodeName", "r"},
        {"R = d.documentElement.nodeType & d.documentElement.nodeTypeString", "1element"},
        {"R = d.documentElement.childNodes.length", "4"},
        {"R = d.documentElement.childNodes(1).nodeTypeString & d.documentElement.childNodes.item(1).nodeValue",
         "commentc"},
        {"R = d.documentElement.childNodes(9) Is Nothing", "True"},
        {"R = d.documentElement.firstChild.text & d.documentElement.lastChild.nodeName", "oney"},
        {"R = IsNull(d.documentElement.getAttribute(\"zz\")) & d.documentElement.getAttribute(\"b\")", "True2"},
        {"R = IsNull(d.documentElement.nodeValue)", "True"},
        {"R = d.documentElement.attributes.length & d.documentElement.attributes.getNamedItem(\"a\").value", "21"},
        {"R = d.documentElement.attributes.getNamedItem(\"q\") Is Nothing", "True"},
        {"Dim n: For Each n In d.documentElement.attributes: R = R & n.name: Next", "ab"},
        {"R = d.selectNodes(\"//x\").length & d.selectSingleNode(\"//x[1]\").text", "2two"},
        {"R = d.selectSingleNode(\"//nothere\") Is Nothing", "True"},
        {"R = d.getElementsByTagName(\"*\").length", "4"},
        {"R = d.documentElement.firstChild Is d.selectSingleNode(\"//x\")", "True"},
        {"R = d.documentElement.firstChild Is d.documentElement.lastChild", "False"},
        {"R = d.documentElement.firstChild.parentNode.nodeName & TypeName(d.documentElement.ownerDocument)",
         "rDOMDocument"},
        {"R = TypeName(d.documentElement.parentNode) & (d.documentElement.parentNode Is d)", "DOMDocumentTrue"},
        {"Set c = d.documentElement.cloneNode(True): R = c.xml = d.documentElement.xml", "True"},
        {"Set n = d.createElement(\"z\"): d.documentElement.insertBefore n, Nothing: R = d.documentElement.lastChild.nodeName",
         "z"},
        {"Set t = d.createTextNode(\"abcdef\"): Set tail = t.splitText(2): R = t.data & \"|\" & tail.data & \"|\" & t.length",
         "ab|cdef|2"},
        {"Set t = d.createTextNode(\"abc\"): t.insertData 1, \"XY\": t.deleteData 0, 1: R = t.data", "XYbc"},
        {"Set x = d.createElement(\"e\"): x.text = \"a<b\": R = x.xml", "<e>a&lt;b</e>"},
        {"Set p = d.createProcessingInstruction(\"t\", \"v\"): R = p.target & p.data & p.nodeType", "tv7"},
        {"R = d.implementation.hasFeature(\"XML\", \"1.0\")", "True"},
        {"Set q = CreateObject(\"xmlservice.DOMDocument\"): R = q.loadXML(\"<a><b></a>\") & \" \" & (q.parseError.errorCode <> 0) & \" \" & q.parseError.line",
         "False True 1"},
        {"Set q = CreateObject(\"xmlservice.DOMDocument\"): R = q.documentElement Is Nothing", "True"},
    };
    int k = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expr);
        std::string name = "Case" + std::to_string(k++);
        e.addCode("Function " + name + "()\nDim R\n" + row.expr + "\n" + name + " = R\nEnd Function\n");
        EXPECT_EQ(e.run(name).toString(), row.expected);
    }
}

TEST(ScriptBindings, DomLevelOneCoreMembers) {
    Engine e;
    xmlscript::registerBindings(e);
    e.addCode(R"(
Dim d, m
Set d = CreateObject("xmlservice.DOMDocument")
d.async = False
d.loadXML "<!DOCTYPE r [<!ELEMENT r ANY><!ELEMENT a ANY><!ELEMENT b ANY><!ATTLIST a street CDATA 'Yes' n CDATA #IMPLIED>" & _
    "<!ENTITY e1 '<b>t</b>'><!ENTITY pic SYSTEM 'pic.gif' NDATA gif><!ENTITY pub PUBLIC '-//P//EN' 'p.ent'>" & _
    "<!NOTATION gif SYSTEM 'viewer'><!NOTATION pn PUBLIC '-//N//EN'>]>" & _
    "<r><a street='No' n='1'/><a/>&e1;</r>"
Set m = d.documentElement.firstChild.attributes
' The DOM code of the last error, 0 for none.
Function DomCode()
    If Err.Number = 0 Then DomCode = 0 Else DomCode = Err.Number + 2147220992
    Err.Clear
End Function
)");
    const Row rows[] = {
        // Defaults of the DTD: put back at once on removal, given to new elements, not specified.
        {"Set x = d.documentElement.firstChild: x.removeAttribute \"street\": R = x.getAttribute(\"street\") & x.getAttributeNode(\"street\").specified",
         "YesFalse"},
        {"Set x = d.documentElement.childNodes(1): R = x.getAttribute(\"street\") & x.attributes(0).specified",
         "YesFalse"},
        {"Set x = d.documentElement.childNodes(1): x.attributes.removeNamedItem \"street\": R = x.attributes.length & x.getAttribute(\"street\")",
         "1Yes"},
        {"Set x = d.documentElement.firstChild: x.setAttribute \"street\", \"Yes\": R = x.getAttributeNode(\"street\").specified & x.getAttributeNode(\"n\").specified",
         "TrueTrue"},
        {"Set x = d.createElement(\"a\"): R = x.attributes.length & x.getAttribute(\"street\") & x.attributes(0).specified",
         "1YesFalse"},
        {"Set x = d.createElement(\"a\"): x.removeAttribute \"n\": R = x.attributes.length", "1"},
        // setAttributeNode and setNamedItem return what they replaced.
        {"Set x = d.createElement(\"q\"): Set t = d.createAttribute(\"t\"): R = (x.setAttributeNode(t) Is Nothing) & (x.setAttributeNode(t) Is t)",
         "TrueTrue"},
        {"Set x = d.createElement(\"q\"): x.setAttribute \"t\", \"1\": Set old = x.getAttributeNode(\"t\"): R = x.attributes.setNamedItem(d.createAttribute(\"t\")) Is old",
         "True"},
        {"Set x = d.createElement(\"q\"): R = x.attributes.setNamedItem(d.createAttribute(\"t\")) Is Nothing", "True"},
        {"On Error Resume Next: m.removeNamedItem \"absent\": R = DomCode()", "8"},
        // Entity references: their children know them as parent and are read-only.
        {"Set ref = d.documentElement.lastChild: R = ref.nodeType & (ref.firstChild.parentNode Is ref) & ref.firstChild.parentNode.parentNode.nodeName",
         "5Truer"},
        {"Set ref = d.documentElement.lastChild: On Error Resume Next: ref.removeChild ref.firstChild: R = DomCode()",
         "7"},
        {"Set ref = d.documentElement.lastChild: On Error Resume Next: ref.replaceChild d.createElement(\"z\"), ref.firstChild: R = DomCode()",
         "7"},
        {"Set ref = d.documentElement.lastChild: On Error Resume Next: ref.firstChild.removeChild ref.firstChild.firstChild: R = DomCode()",
         "7"},
        // Members of entities, notations and the implementation.
        {"Set es = d.doctype.entities: R = IsNull(es.getNamedItem(\"e1\").systemId) & es.getNamedItem(\"pic\").systemId & es.getNamedItem(\"pic\").notationName",
         "Truepic.gifgif"},
        {"Set es = d.doctype.entities: R = es.getNamedItem(\"pub\").publicId & IsNull(es.getNamedItem(\"pub\").notationName) & IsNull(es.getNamedItem(\"pic\").publicId)",
         "-//P//ENTrueTrue"},
        {"Set ns = d.doctype.notations: R = ns.getNamedItem(\"gif\").systemId & IsNull(ns.getNamedItem(\"gif\").publicId) & ns.getNamedItem(\"pn\").publicId & IsNull(ns.getNamedItem(\"pn\").systemId)",
         "viewerTrue-//N//ENTrue"},
        {"R = d.implementation.hasFeature(\"XML\", Null) & d.implementation.hasFeature(\"XML\", \"\") & d.implementation.hasFeature(\"XML\", \"9.0\")",
         "TrueTrueFalse"},
        // normalize through the whole subtree.
        {"Set x = d.createElement(\"p\"): x.appendChild d.createTextNode(\"a\"): x.appendChild d.createTextNode(\"\"): x.appendChild d.createTextNode(\"b\"): Set i = x.appendChild(d.createElement(\"i\")): i.appendChild d.createTextNode(\"\"): i.appendChild d.createTextNode(\"c\"): i.appendChild d.createTextNode(\"d\"): x.normalize: R = x.childNodes.length & x.firstChild.data & i.childNodes.length & i.firstChild.data",
         "2ab1cd"},
        // Copies carry the attributes of the original and no more.
        {"Set h = CreateObject(\"xmlservice.DOMDocument\"): h.loadXML \"<html xmlns='http://www.w3.org/1999/xhtml'><p title='t'/></html>\": Set c = h.documentElement.firstChild.cloneNode(True): R = c.attributes.length & c.namespaceURI",
         "1http://www.w3.org/1999/xhtml"},
        // Adjacent CDATA sections stay two nodes.
        {"Set h = CreateObject(\"xmlservice.DOMDocument\"): h.loadXML \"<r><![CDATA[a]]><![CDATA[b]]></r>\": R = h.documentElement.childNodes.length & h.documentElement.lastChild.nodeName & h.selectNodes(\"//\").length",
         "2#cdata-section3"},
        // XPath prefixes bound on the root element resolve from the document node.
        {"Set h = CreateObject(\"xmlservice.DOMDocument\"): h.loadXML \"<r xmlns:p='urn:p'><p:item/><p:item/></r>\": h.setProperty \"SelectionLanguage\", \"XPath\": R = h.selectNodes(\"//p:item\").length",
         "2"},
        // A namespace declaration removed while still used is declared where used on output.
        {"Set h = CreateObject(\"xmlservice.DOMDocument\"): h.loadXML \"<r xmlns:p='urn:p'><p:a/></r>\": h.documentElement.removeAttribute \"xmlns:p\": Set h2 = CreateObject(\"xmlservice.DOMDocument\"): h2.loadXML h.xml: R = h.documentElement.xml & \" \" & h2.documentElement.firstChild.namespaceURI & \" \" & h.documentElement.attributes.length",
         "<r><p:a xmlns:p=\"urn:p\"/></r> urn:p 0"},
    };
    int k = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expr);
        std::string name = "Dom" + std::to_string(k++);
        e.addCode("Function " + name + "()\nDim R\n" + row.expr + "\n" + name + " = R\nEnd Function\n");
        EXPECT_EQ(e.run(name).toString(), row.expected);
    }
}

TEST(ScriptBindings, ServiceErrorsReachScriptsWithTheirNumbers) {
    Engine e;
    xmlscript::registerBindings(e);
    e.addCode(R"(
Function Hierarchy()
    Set d = CreateObject("xmlservice.DOMDocument")
    d.loadXML "<r><c/></r>"
    Set c = d.documentElement.firstChild
    On Error Resume Next
    c.appendChild d.documentElement
    Hierarchy = (Err.Number <> 0) & " " & (Err.Description <> "")
End Function
Function NotANode()
    Set d = CreateObject("xmlservice.DOMDocument")
    d.appendChild 5
End Function
Function Unknown()
    Set d = CreateObject("xmlservice.DOMDocument")
    d.noSuchMethod
End Function
)");
    EXPECT_EQ(e.run("Hierarchy").toString(), "True True");
    try {
        // The argument 5 is no node, so nodeArg raises a type mismatch, number 13. Reaching the
        // next line means that nothing was thrown, and that fails the test.
        e.run("NotANode");
        ADD_FAILURE();
    } catch (const ScriptError& err) {
        EXPECT_EQ(err.number, 13);
        EXPECT_EQ(err.line, 12);
    }
    try {
        e.run("Unknown");
        ADD_FAILURE();
    } catch (const ScriptError& err) {
        // The name is in neither the document table nor the node table, which a script sees as
        // error 438.
        EXPECT_EQ(err.number, 438);
    }
}

TEST(ScriptBindings, ReadyStateChangesRunAScriptHandler) {
    std::string path = ::testing::TempDir() + "async.xml";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the script loads it.
    std::ofstream(path) << "<root><a/><b/></root>";
    Engine e;
    xmlscript::registerBindings(e);
    // The variable d is global for two reasons: Changed reads it while the load goes on, and it
    // keeps the document alive after Start has returned. The handler is set before load so that no
    // change is missed.
    e.addCode(R"(
Dim d, states
Sub Changed()
    states = states & d.readyState
End Sub
Sub Start(path)
    Set d = CreateObject("xmlservice.DOMDocument")
    d.onreadystatechange = GetRef("Changed")
    d.load path
End Sub
Function Finished()
    Finished = (d.readyState = 4)
End Function
Function Result()
    Result = Right(states, 1) & " " & d.documentElement.childNodes.length & " " & TypeName(GetRef("Changed"))
End Function
)");
    e.run("Start", {Value(path)});
    // Runs the event loop until the script itself sees readyState 4, with a limit of ten seconds.
    // The assertion stops the test there, because Result needs a loaded document.
    ASSERT_TRUE(events::waitFor([&] { return e.run("Finished").toBool(); }, std::chrono::seconds(10)));
    // The state can already read 4 while the handler call for that change is still queued.
    // Handling what is pending makes sure the last recorded state is in before Result looks at it.
    events::processPending();
    // The three parts are the last state the handler recorded, the root's two children and the
    // type name of a procedure reference.
    EXPECT_EQ(e.run("Result").toString(), "4 2 Object");
}

TEST(ScriptBindings, AHandlerOutlivingItsEngineDoesNothing) {
    xmlservice::Document kept;
    {
        Engine e;
        xmlscript::registerBindings(e);
        e.addCode(
            "Dim hits\nSub H()\nhits = hits + 1\nEnd Sub\n"
            "Function Make()\nSet d = CreateObject(\"xmlservice.DOMDocument\")\n"
            "d.async = False\nd.onreadystatechange = GetRef(\"H\")\nSet Make = d\nEnd Function");
        kept = xmlservice::Document(xmlscript::unwrap(e.run("Make")));
    }
    // The engine is gone; a load fires the handler, which must not touch the freed engine.
    EXPECT_TRUE(kept.loadXML("<x/>"));
    events::processPending();
}

// What scripts make through the DOM counts against the engine's bound on their memory:
// growing past it is error 7; what is replaced, dropped or reloaded is given back.
TEST(ScriptBindings, WhatScriptsMakeInDocumentsCountsAgainstTheirMemory) {
    constexpr const char* kCode = R"(
Dim d, root
Set d = CreateObject("xmlservice.DOMDocument")
Set root = d.createElement("r")
Set d.documentElement = root

Function Grow(kind, n)
    Dim i, e, s
    s = Space(100000)
    For i = 1 To n
        Select Case kind
        Case "text": Set e = d.createElement("x"): root.appendChild e: e.text = s
        Case "attribute": root.setAttribute "a" & i, s
        Case "append": root.appendChild d.createElement("x")
        Case "data": Set e = d.createTextNode(""): root.appendChild e: e.appendData s
        Case "clone": root.appendChild root.firstChild.cloneNode(True)
        End Select
    Next
    Grow = root.childNodes.length
End Function

Function Churn(kind, n)
    Dim i, e, s
    s = Space(100000)
    Set e = d.createElement("x")
    root.appendChild e
    For i = 1 To n
        Select Case kind
        Case "text": e.text = s & i
        Case "small text": e.text = i
        Case "attribute": e.setAttribute "a", s & i
        Case "small attribute": e.setAttribute "a", i
        Case "drop": Set e = d.createElement("y")
        Case "remove": root.appendChild e: root.removeChild e: Set e = d.createElement("y")
        Case "clone": Set e = root.cloneNode(True)
        Case "reload": d.loadXML "<r/>": Set root = d.documentElement: root.appendChild d.createElement("x"): root.firstChild.text = s
        End Select
    Next
    Churn = i
End Function
)";
    script::Limits limits;
    limits.maxStringBytes = 1 << 20;
    limits.maxValueBytes = 8 << 20;
    const struct {
        const char* call;
        long number;  // of the error, 0 for none
    } rows[] = {
        {"Grow \"text\", 100", 7},                                         // 10 MB of text in 100 elements
        {"Grow \"attribute\", 100", 7},   {"Grow \"append\", 100000", 7},  // 100,000 elements
        {"Grow \"data\", 100", 7},        {"Churn \"text\", 1000", 0},     // 100 MB written, 100 KB held at a time
        {"Churn \"attribute\", 1000", 0}, {"Churn \"small text\", 100000", 0}, {"Churn \"small attribute\", 100000", 0},
        {"Churn \"drop\", 100000", 0},  // elements made and dropped outside the tree
        {"Churn \"remove\", 100000", 0},  {"Churn \"reload\", 1000", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.call);
        Engine e;
        xmlscript::registerBindings(e);
        e.setLimits(limits);
        long number = 0;
        try {
            e.addCode(std::string(kCode) + row.call + "\n");
        } catch (const ScriptError& err) {
            number = err.number;
            EXPECT_EQ(err.description, row.number == 7 ? "Out of memory" : err.description);
        }
        EXPECT_EQ(number, row.number);
    }
    // Copies of a subtree count as what they copy; dropped, they are given back.
    Engine e;
    xmlscript::registerBindings(e);
    e.setLimits(limits);
    e.addCode(std::string(kCode) + "Grow \"text\", 10\nChurn \"clone\", 1000\n");
    try {
        e.run("Grow", {Value("clone"), Value(100)});
        ADD_FAILURE() << "no error";
    } catch (const ScriptError& err) {
        EXPECT_EQ(err.number, 7);
    }
}

}  // namespace
