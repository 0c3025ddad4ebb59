// The explorer's commands without a window: whole pane texts and message boxes.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "domprobe/explorer.h"
#include "domprobe/tests/fixtures.h"

namespace domprobe {
namespace {

using testing::TempFile;
using ui::Icon;
using ui::Shown;

// The parts of a shown message box that the tests compare, so that an expected box can be written
// as a plain list of text, icon and title.
struct Box {
    std::string text;
    Icon icon;
    std::string title;
    friend bool operator==(const Box&, const Box&) = default;
};

// Used by GoogleTest when a comparison fails. PrintToString() escapes control characters, so a
// difference in \r\n is visible in the output.
std::ostream& operator<<(std::ostream& os, const Box& box) {
    return os << "[" << box.title << "] (" << ui::iconName(box.icon) << ") " << ::testing::PrintToString(box.text);
}

// Keeps the order in which the boxes were shown and leaves out file dialogs and input boxes, which
// are checked through prompter.shown instead.
std::vector<Box> boxes(const ui::ScriptedPrompter& prompter) {
    std::vector<Box> result;
    for (const Shown& s : prompter.messageBoxes()) result.push_back({s.text, s.icon, s.title});
    return result;
}

// The spelling is the program's own, because the message is compared as a whole.
std::string loadedText(const std::string& path) { return "Document " + path + " loaded succesfully."; }

// An explorer with a file opened through the Open command.
struct Opened {
    explicit Opened(const std::string& xml) : file(xml), explorer(prompter) {
        // The answer is queued before the command runs, since the scripted prompter replies at
        // once from its queue and treats an empty queue as a cancelled dialog.
        prompter.fileAnswers.push_back(file.str());
        explorer.mnuOpenClick();
        // Forgets the file dialog, so that a test sees only what its own commands show.
        prompter.shown.clear();
    }
    // The order of these members matters: the explorer is given the prompter, so the prompter must
    // be constructed before it and destroyed after it.
    TempFile file;
    ui::ScriptedPrompter prompter;
    Explorer explorer;
};

// ---- Open, load, save and the error box ----

TEST(OpenCommand, LoadsTheChosenFileAndEnablesTheMenus) {
    TempFile file("<r><a>t</a></r>");
    ui::ScriptedPrompter prompter;
    Explorer e(prompter);
    // The state before a load, so that the checks at the end prove a change.
    EXPECT_FALSE(e.documentMenusEnabled());
    EXPECT_EQ(e.lblXml(), "XML");

    prompter.fileAnswers.push_back(file.str());
    e.mnuOpenClick();

    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_EQ(prompter.shown[0].kind, Shown::Kind::OpenFile);
    EXPECT_EQ(prompter.shown[0].text, "XML Files (*.xml)|*.xml|All Files (*.*)|*.*");
    EXPECT_EQ(prompter.shown[0].title, "");  // an empty file name
    EXPECT_EQ(e.txtMessages(), loadedText(file.str()));
    EXPECT_EQ(e.lblXml(), "Contents of " + file.str());
    // The pane shows the document as the service writes it, not the bytes of the file, which is
    // why the next check only looks for the root element inside it.
    EXPECT_EQ(e.txtXML(), e.oDocument.xml());
    EXPECT_NE(e.txtXML().find("<r><a>t</a></r>"), std::string::npos);
    EXPECT_EQ(e.sCurrentFile, file.str());
    EXPECT_TRUE(e.documentMenusEnabled());
}

TEST(OpenCommand, AFailedLoadKeepsTheEarlierXmlPaneAndTheMenus) {
    Opened o("<r><a/></r>");
    std::string shownXml = o.explorer.txtXML();
    // The end tag of a is missing, so the parser rejects the file.
    TempFile bad("<r><a></r>", "bad.xml");
    o.prompter.fileAnswers.push_back(bad.str());
    o.explorer.mnuOpenClick();

    EXPECT_EQ(o.explorer.txtMessages(), o.explorer.oDocument.parseError().reason);
    EXPECT_FALSE(o.explorer.txtMessages().empty());
    // The label and the current file fall back to their initial values, while the XML pane and the
    // menus keep what the earlier load gave them.
    EXPECT_EQ(o.explorer.lblXml(), "XML");
    EXPECT_EQ(o.explorer.txtXML(), shownXml);
    EXPECT_EQ(o.explorer.sCurrentFile, "");
    EXPECT_TRUE(o.explorer.documentMenusEnabled());
    EXPECT_EQ(boxes(o.prompter),
              (std::vector<Box>{{"Error loading XML document", Icon::Exclamation, "XML load error"}}));
}

// The XML pane's text is made when first asked for; a load or an edit that fails still leaves
// the text of the document as it was shown, also when nobody had asked for it yet.
TEST(OpenCommand, TheXmlPaneKeepsTheEarlierDocumentWhenNotAskedForBefore) {
    Opened o("<r><a/></r>");
    TempFile bad("<r><a></r>", "bad.xml");
    o.prompter.fileAnswers.push_back(bad.str());
    o.explorer.mnuOpenClick();
    EXPECT_NE(o.explorer.txtXML().find("<r><a/></r>"), std::string::npos);

    Opened edited("<r><a/></r>");
    AddNodeDialog dialog(edited.explorer);
    EXPECT_FALSE(dialog.OKButtonClick("99", nodesmith::NODE_ELEMENT, "n", ""));
    EXPECT_EQ(edited.explorer.txtXML(), edited.explorer.oDocument.xml());
    EXPECT_FALSE(edited.explorer.documentEdited());
    EXPECT_TRUE(dialog.OKButtonClick("0", nodesmith::NODE_ELEMENT, "n", ""));
    EXPECT_EQ(edited.explorer.txtXML(), edited.explorer.oDocument.xml());
    EXPECT_TRUE(edited.explorer.documentEdited());
    edited.explorer.mnuSaveClick();
    EXPECT_FALSE(edited.explorer.documentEdited());
}

// The question before an edited document is dropped: Cancel keeps it, Save writes it first;
// without the question (the command line) nothing is asked.
TEST(OpenCommand, AnEditedDocumentIsDroppedOnlyAsTheUserAnswers) {
    Opened o("<r><x/></r>");
    EXPECT_TRUE(o.explorer.mayDropDocument());  // nothing edited
    o.explorer.ReplaceElementType("x", "y");
    ASSERT_TRUE(o.explorer.documentEdited());
    EXPECT_TRUE(o.explorer.mayDropDocument());  // nobody to ask
    Explorer::KeepEdits answer = Explorer::KeepEdits::Cancel;
    o.explorer.askToSave = [&] { return answer; };
    EXPECT_FALSE(o.explorer.mayDropDocument());
    answer = Explorer::KeepEdits::Save;
    EXPECT_TRUE(o.explorer.mayDropDocument());
    EXPECT_NE(o.file.read().find("<r><y/></r>"), std::string::npos);
    // Without a file to save to, Save keeps the document.
    o.explorer.ReplaceElementType("y", "z");
    o.explorer.sCurrentFile.clear();
    EXPECT_FALSE(o.explorer.mayDropDocument());
    answer = Explorer::KeepEdits::Discard;
    EXPECT_TRUE(o.explorer.mayDropDocument());
}

TEST(OpenCommand, CancelShowsNothingAndLeavesSaveWithoutAFile) {
    Opened o("<r><a/></r>");
    std::string before = o.explorer.txtMessages();
    o.explorer.mnuOpenClick();  // no answer queued: the dialog is cancelled

    EXPECT_TRUE(boxes(o.prompter).empty());
    // Cancelling also clears the current file, so a later save has nowhere to write.
    EXPECT_EQ(o.explorer.sCurrentFile, "");
    EXPECT_EQ(o.explorer.txtMessages(), before);
    EXPECT_TRUE(o.explorer.documentMenusEnabled());

    // The document is changed first, because a wrong save of unchanged content could go unnoticed
    // in the file.
    o.explorer.oDocument.documentElement().setAttribute("changed", "1");
    o.explorer.mnuSaveClick();
    EXPECT_EQ(o.file.read(), "<r><a/></r>");
}

TEST(SaveCommand, WritesTheDocumentBackToItsFile) {
    Opened o("<r><a/></r>");
    o.explorer.oDocument.documentElement().setAttribute("changed", "1");
    o.explorer.mnuSaveClick();
    EXPECT_TRUE(boxes(o.prompter).empty());
    // The file is read by a second document, which proves the content on disk rather than the one
    // in memory. Loading must be synchronous, or load() could return before the tree is ready.
    xmlservice::Document reread = xmlservice::Document::create();
    reread.setAsync(false);
    ASSERT_TRUE(reread.load(o.file.str()));
    // Only the root element is compared, so anything written before or after it does not matter.
    EXPECT_EQ(reread.documentElement().xml(), "<r changed=\"1\"><a/></r>");
}

TEST(SaveCommand, AFailedWriteShowsTheServiceError) {
    Opened o("<r><a/></r>");
    // A folder now stands where the file was: the write cannot replace it, whatever our rights.
    std::filesystem::remove(o.file.path());
    // The subfolder makes the obstacle a folder with content, and the last check shows that the
    // failed save left it in place.
    std::filesystem::create_directories(o.file.path() / "kept");
    o.explorer.mnuSaveClick();

    auto shown = boxes(o.prompter);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].icon, Icon::Exclamation);
    // Only the start of the title is fixed, since the error number and source come from the
    // service.
    EXPECT_EQ(shown[0].title.rfind("Error ", 0), 0u) << shown[0].title;
    EXPECT_FALSE(shown[0].text.empty());
    EXPECT_TRUE(std::filesystem::is_directory(o.file.path() / "kept"));
}

TEST(ShowError, ShowsNumberAndSourceInTheTitleAndNothingForZero) {
    ui::ScriptedPrompter prompter;
    Explorer e(prompter);
    // Number 0 stands for no error, so nothing is shown even though a description and a source are
    // given.
    e.ShowError(component::Error(0, "ignored", "src"));
    EXPECT_TRUE(prompter.shown.empty());
    // The markup characters must reach the box unchanged, and a negative number must keep its sign
    // in the title.
    e.ShowError(component::Error(-2147467259, "It <broke> & stopped", "xmlservice"));
    EXPECT_EQ(boxes(prompter),
              (std::vector<Box>{{"It <broke> & stopped", Icon::Exclamation, "Error -2147467259 xmlservice"}}));
}

// ---- One-shot commands of the DOM, Nodes and Named Node Map menus ----

struct CommandCase {
    // Becomes the last part of the test's name, so it must be unique in its table and hold only
    // letters, digits or underscores.
    const char* name;
    std::optional<std::string> xml;  // nullopt: nothing loaded
    std::function<void(Explorer&)> command;
    std::optional<std::string> pane;  // nullopt: the pane keeps its text
    std::vector<Box> shown;
};

// Test output names a case, not the bytes of its struct.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class Commands : public ::testing::TestWithParam<CommandCase> {};

// Runs one command on a loaded or an empty explorer and compares the whole pane and all message
// boxes, so an extra box fails the test as surely as a missing one.
TEST_P(Commands, WriteTheirWholeTexts) {
    const CommandCase& c = GetParam();
    std::optional<TempFile> file;
    ui::ScriptedPrompter prompter;
    Explorer e(prompter);
    if (c.xml) {
        file.emplace(*c.xml);
        e.open(file->str());
        ASSERT_TRUE(e.documentMenusEnabled()) << e.txtMessages();
    }
    // Taken after the load, when the pane already holds the load message. A case without a pane
    // text expects this to survive, while a case with an empty string expects the pane to be
    // cleared.
    std::string before = e.txtMessages();
    c.command(e);
    EXPECT_EQ(e.txtMessages(), c.pane.value_or(before));
    EXPECT_EQ(boxes(prompter), c.shown);
}

// These wrappers give every command the one signature the table needs. Each takes oDocument from
// the explorer at the moment of the call.
void countNodes(Explorer& e) { e.CountNodes(e.oDocument); }
void countElements(Explorer& e) { e.CountElements(e.oDocument); }
void listNodes(Explorer& e) { e.mnuListNodesClick(); }
void listElements(Explorer& e) { e.ListElements(e.oDocument); }
void showRoot(Explorer& e) { e.ShowRootElement(e.oDocument); }
void implementation(Explorer& e) { e.mnuImplementationClick(); }
void doctype(Explorer& e) { e.mnuDoctypeClick(); }
void mapNodes(Explorer& e) { e.DisplayMapNodes(e.oDocument, "//"); }

// The refusal is the same for an index that is out of range, not a number or cancelled, so the
// tests share this box.
const Box kWarningOutOfBounds{"Node index out-of-bounds", Icon::Exclamation, "Inspect Node Error"};

INSTANTIATE_TEST_SUITE_P(
    Explorer, Commands,
    ::testing::Values(
        CommandCase{"CountNodes", "<r><a/>t<!--c--></r>", countNodes, "The document has 4 nodes.", {}},
        CommandCase{"CountNodesEmpty",
                    std::nullopt,
                    countNodes,
                    std::nullopt,
                    {{"There are no nodes.", Icon::Information, "Node count"}}},
        CommandCase{"CountElements", "<r><a/>t<b><c/></b></r>", countElements, "The document has 4 elements.", {}},
        CommandCase{"CountElementsEmpty",
                    std::nullopt,
                    countElements,
                    std::nullopt,
                    {{"There are no elements.", Icon::Information, "Element count"}}},
        CommandCase{
            "ListNodesEmptyRoot", "<root/>", listNodes, "\tName: \troot\r\n\tValue: \t\r\n\tType: \telement\r\n", {}},
        CommandCase{"ListNodesText",
                    "<r>hi</r>",
                    listNodes,
                    "\tName: \tr\r\n\tValue: \t\r\n\tType: \telement\r\n"
                    "\t\tName: \t#text\r\n\t\tValue: \thi\r\n\t\tType: \ttext\r\n",
                    {}},
        CommandCase{"ListNodesAttributesBeforeChildren",
                    "<r a=\"1\" b=\"2\"><c/></r>",
                    listNodes,
                    "\tName: \tr\r\n\tValue: \t\r\n\tType: \telement\r\n"
                    "\tAttributes\r\n\t\tName: \ta\tValue: \t1\r\n\t\tName: \tb\tValue: \t2\r\n"
                    "\t\tName: \tc\r\n\t\tValue: \t\r\n\t\tType: \telement\r\n",
                    {}},
        CommandCase{"ListNodesNoRoot",
                    std::nullopt,
                    listNodes,
                    "",
                    {{"Object variable or With block variable not set", Icon::Exclamation, "Error 91 xmlservice"}}},
        CommandCase{"ListElements",
                    "<r>a<c><d>x</d></c>b</r>",
                    listElements,
                    "0: Element name: r\tElement text: ab\r\n"
                    "1: Element name: c\tElement text: \r\n"
                    "2: Element name: d\tElement text: x\r\n",
                    {}},
        CommandCase{"ListElementsEmpty",
                    std::nullopt,
                    listElements,
                    std::nullopt,
                    {{"There are no elements.", Icon::Information, "Element list"}}},
        CommandCase{"Root", "<!--c--><top><a/></top>", showRoot, "The root element is top", {}},
        CommandCase{"RootEmpty",
                    std::nullopt,
                    showRoot,
                    std::nullopt,
                    {{"There is no root element", Icon::Exclamation, "Show Root Element"}}},
        CommandCase{"Implementation", "<r/>", implementation, std::nullopt, {{"True", Icon::Information, "domprobe"}}},
        CommandCase{"Doctype",
                    "<!DOCTYPE r [<!ELEMENT r EMPTY>]><r/>",
                    doctype,
                    std::nullopt,
                    {{"r", Icon::Information, "domprobe"}}},
        CommandCase{"NoDoctype", "<r/>", doctype, std::nullopt, {{"No doctype!", Icon::Exclamation, "domprobe"}}},
        CommandCase{"MapNodes",
                    "<r a=\"1\"><c/><d b=\"2\" e=\"3\"/></r>",
                    mapNodes,
                    "Name: r\tValue: \r\n\tAtt name: a\tValue: 1\r\n"
                    "Name: d\tValue: \r\n\tAtt name: b\tValue: 2\r\n\tAtt name: e\tValue: 3\r\n",
                    {}},
        CommandCase{"MapNodesWithoutAttributes", "<r><c/></r>", mapNodes, "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The listing of a chain of `depth` elements "e" with an attribute each and a text at the
// bottom, built line by line as the command defines it.
std::string chainListing(int depth) {
    std::string expected;
    // Each level is indented by its own number of tabs, and its attribute line by one more. For
    // level 2 that is two tabs before "Name: \te" and three before the attribute, whose value is
    // 2.
    for (int level = 1; level <= depth; ++level) {
        const std::string t(static_cast<std::size_t>(level), '\t');
        expected += t + "Name: \te\r\n" + t + "Value: \t\r\n" + t + "Type: \telement\r\n";
        expected += t + "Attributes\r\n" + t + "\tName: \tn\tValue: \t" + std::to_string(level) + "\r\n";
    }
    // The text is a child of the innermost element, so it stands one level deeper than depth.
    const std::string t(static_cast<std::size_t>(depth + 1), '\t');
    return expected + t + "Name: \t#text\r\n" + t + "Value: \tend\r\n" + t + "Type: \ttext\r\n";
}

TEST(ListNodes, TenThousandNestedLevelsListInFull) {
    // Deep enough to show that nesting alone does not stop the listing or cut it short.
    const int depth = 10000;
    std::string xml;
    for (int level = 1; level <= depth; ++level) xml += "<e n=\"" + std::to_string(level) + "\">";
    xml += "end";
    for (int level = 1; level <= depth; ++level) xml += "</e>";
    Opened o(xml);
    // Stops here if the parser refused the depth, so that a load failure is not mistaken for a
    // listing failure.
    ASSERT_TRUE(o.explorer.documentMenusEnabled()) << o.explorer.txtMessages();
    o.explorer.mnuListNodesClick();
    EXPECT_TRUE(o.explorer.txtMessages() == chainListing(depth));  // not printed: 300 MB of tabs on a failure
    EXPECT_TRUE(o.prompter.shown.empty());
}

TEST(DeepDocuments, InspectAndMapNodesFinishWithTheWholeText) {
    const int depth = 10000;
    std::string xml;
    for (int level = 1; level <= depth; ++level) xml += "<e n=\"" + std::to_string(level) + "\">";
    for (int level = 1; level <= depth; ++level) xml += "</e>";
    Opened o(xml);
    ASSERT_TRUE(o.explorer.documentMenusEnabled()) << o.explorer.txtMessages();
    // Node 0 is the outermost element, so the XML line of its report must hold the markup of the
    // whole document.
    o.explorer.InspectNode(0);
    const std::string& report = o.explorer.txtMessages();
    std::string markup;  // the innermost element is empty, so it is written as one tag
    // Both loops stop one short of depth because the innermost element has no end tag of its own.
    // For a depth of 3 the result is <e n="1"><e n="2"><e n="3"/></e></e>.
    for (int level = 1; level < depth; ++level) markup += "<e n=\"" + std::to_string(level) + "\">";
    markup += "<e n=\"" + std::to_string(depth) + "\"/>";
    for (int level = 1; level < depth; ++level) markup += "</e>";
    const std::string xmlLine = "Node XML: \t" + markup + "\r\n";
    // The next check subtracts these sizes, which are unsigned, so a shorter report would wrap
    // around to a huge position.
    ASSERT_GE(report.size(), xmlLine.size());
    // Only the end of the report is compared, as the XML line is its last. On a failure just the
    // first 300 and last 100 characters are printed.
    EXPECT_TRUE(report.compare(report.size() - xmlLine.size(), xmlLine.size(), xmlLine) == 0)
        << report.substr(0, 300) << "..." << report.substr(report.size() - 100);
    // Writes the pane anew, so every check of the inspect report comes before this call.
    o.explorer.DisplayMapNodes(o.explorer.oDocument, "//");
    // One entry for each element from the outermost inward, with the level as the attribute's
    // value.
    std::string expected;
    for (int level = 1; level <= depth; ++level)
        expected += "Name: e\tValue: \r\n\tAtt name: n\tValue: " + std::to_string(level) + "\r\n";
    EXPECT_TRUE(o.explorer.txtMessages() == expected);
    EXPECT_TRUE(o.prompter.shown.empty());
}

TEST(ListNodes, SiblingsAtEveryLevelKeepDocumentOrder) {
    // The comment follows the whole subtree of b, and d follows the whole subtree of a. An
    // implementation that visited level by level would put d before b.
    Opened o("<r><a><b>x</b><!--c--></a><d/>y</r>");
    o.explorer.mnuListNodesClick();
    EXPECT_EQ(o.explorer.txtMessages(),
              "\tName: \tr\r\n\tValue: \t\r\n\tType: \telement\r\n"
              "\t\tName: \ta\r\n\t\tValue: \t\r\n\t\tType: \telement\r\n"
              "\t\t\tName: \tb\r\n\t\t\tValue: \t\r\n\t\t\tType: \telement\r\n"
              "\t\t\t\tName: \t#text\r\n\t\t\t\tValue: \tx\r\n\t\t\t\tType: \ttext\r\n"
              "\t\t\tName: \t#comment\r\n\t\t\tValue: \tc\r\n\t\t\tType: \tcomment\r\n"
              "\t\tName: \td\r\n\t\tValue: \t\r\n\t\tType: \telement\r\n"
              "\t\tName: \t#text\r\n\t\tValue: \ty\r\n\t\tType: \ttext\r\n");
}

TEST(ListNodes, ANodeThatFailsListsAsNothingAndItsParentGoesOn) {
    // At the last 16-bit level the level of a node's children overflows: that node and its
    // subtree are left out, its siblings are listed, and each failure goes to the error box.
    Opened o("<r><a><x/></a><b/></r>");
    // Level 32766 puts a and b at 32767, the largest 16-bit value. Their own children would be at
    // 32768, and that sum fails even for b, which has none. Calling ListNodes() directly allows a
    // start level that no small document would reach.
    std::string listing = o.explorer.ListNodes(o.explorer.oDocument.documentElement(), 32766);
    const std::string t(32766, '\t');
    EXPECT_TRUE(listing == t + "Name: \tr\r\n" + t + "Value: \t\r\n" + t + "Type: \telement\r\n");
    ASSERT_EQ(o.prompter.messageBoxes().size(), 2u);  // a and b
    // Error 6 is the overflow error, here with the program itself as its source.
    EXPECT_EQ(o.prompter.messageBoxes()[0].title, "Error 6 domprobe");
}

TEST(Counts, MoreThan32767ItemsOverflowAndWriteNothing) {
    ui::ScriptedPrompter prompter;
    Explorer e(prompter);
    std::string xml = "<r>";
    // With the root this makes 33001 nodes, all of them elements, which is past 32767 for all
    // three commands.
    for (int i = 0; i < 33000; ++i) xml += "<a/>";
    ASSERT_TRUE(e.oDocument.loadXML(xml + "</r>"));
    // A known text in the pane, so that a partly written result would show.
    e.setTxtMessages("before");
    e.CountNodes(e.oDocument);
    e.CountElements(e.oDocument);
    e.ListElements(e.oDocument);
    EXPECT_EQ(e.txtMessages(), "before");
    Box overflow{"Overflow", Icon::Exclamation, "Error 6 domprobe"};
    // One box for each command: an overflow ends that command but not the ones after it.
    EXPECT_EQ(boxes(prompter), (std::vector<Box>{overflow, overflow, overflow}));
}

// ---- Inspect node ----

TEST(InspectNode, PromptsWithTheIndexRange) {
    // The nodes are numbered in document order from 0: r, a and the text t. The prompt therefore
    // ends at 2, one less than the count.
    Opened o("<r><a/>t</r>");
    o.prompter.inputAnswers.push_back("0");
    o.explorer.mnuInspectNodeClick();
    ASSERT_FALSE(o.prompter.shown.empty());
    const Shown& prompt = o.prompter.shown[0];
    EXPECT_EQ(prompt.kind, Shown::Kind::InputBox);
    EXPECT_EQ(prompt.text, "Enter a node index value, 0 to 2");
    EXPECT_EQ(prompt.title, "Inspect node");
    EXPECT_EQ(prompt.defaultAnswer, "0");
    // Checks only the first two lines of the report; the table below compares whole reports.
    EXPECT_EQ(o.explorer.txtMessages().rfind("Node index: \t0\r\nNode name: \tr\r\n", 0), 0u);
}

TEST(InspectNode, AnEmptyDocumentOffersUpToMinusOneAndRefusesEveryAnswer) {
    ui::ScriptedPrompter prompter;
    Explorer e(prompter);
    prompter.inputAnswers.push_back("0");
    e.mnuInspectNodeClick();
    // The upper limit is the node count minus one, so no nodes give -1. Even the suggested answer
    // 0 lies above it and is refused.
    EXPECT_EQ(prompter.shown.at(0).text, "Enter a node index value, 0 to -1");
    EXPECT_EQ(boxes(prompter), std::vector<Box>{kWarningOutOfBounds});
}

struct InspectCase {
    const char* name;
    std::string xml;
    // What the user typed, where nullopt stands for a cancelled box.
    std::optional<std::string> answer;
    std::optional<std::string> report;  // nullopt: refused, the pane keeps its text
};

void PrintTo(const InspectCase& c, std::ostream* os) { *os << c.name; }

class Inspect : public ::testing::TestWithParam<InspectCase> {};

// Passes the answer straight to inspectAnswer(), without the input box, so the prompter holds only
// the boxes that the answer itself caused.
TEST_P(Inspect, ReportsTheNodeOrRefusesTheIndex) {
    const InspectCase& c = GetParam();
    Opened o(c.xml);
    std::string before = o.explorer.txtMessages();
    o.explorer.inspectAnswer(c.answer);
    if (c.report) {
        EXPECT_EQ(o.explorer.txtMessages(), *c.report);
        // A report must come without any box, and a refusal must leave the pane alone; the two
        // outcomes exclude each other.
        EXPECT_EQ(boxes(o.prompter), std::vector<Box>{});
    } else {
        EXPECT_EQ(o.explorer.txtMessages(), before);
        EXPECT_EQ(boxes(o.prompter), std::vector<Box>{kWarningOutOfBounds});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Explorer, Inspect,
    ::testing::Values(InspectCase{"ElementWithAttributes", "<r a=\"1\" b=\"x\"><t>hi</t>tail</r>", "0",
                                  "Node index: \t0\r\n"
                                  "Node name: \tr\r\n"
                                  "Node type: \telement\r\n"
                                  "Attributes:\r\n"
                                  "\t\tName =  'a' \tValue = '1'\r\n"
                                  "\t\tName =  'b' \tValue = 'x'\r\n"
                                  "Number of child nodes: \t2\r\n"
                                  "Data type:\t\r\n"
                                  "Namespace URI:\t\r\n"
                                  "Node typed value : \thitail\r\n"
                                  "Node type : \t1\r\n"
                                  "Node value: \t\r\n"
                                  "Node owner document element name: \tr\r\n"
                                  "Node XML: \t<r a=\"1\" b=\"x\"><t>hi</t>tail</r>\r\n"},
                      InspectCase{"ElementWithoutAttributesAndASibling", "<r><t>hi</t><u/></r>", " 1 ",
                                  "Node index: \t1\r\n"
                                  "Node name: \tt\r\n"
                                  "Node type: \telement\r\n"
                                  "Attributes:\r\n"
                                  "\t\tNone.\r\n"
                                  "Number of child nodes: \t1\r\n"
                                  "Data type:\t\r\n"
                                  "Namespace URI:\t\r\n"
                                  "nextSibling:\tu\r\n"
                                  "Node typed value : \thi\r\n"
                                  "Node type : \t1\r\n"
                                  "Node value: \t\r\n"
                                  "Node owner document element name: \tr\r\n"
                                  "Node XML: \t<t>hi</t>\r\n"},
                      InspectCase{"TextNode", "<r><t>hi</t><u/></r>", "2",
                                  "Node index: \t2\r\n"
                                  "Node name: \t#text\r\n"
                                  "Node type: \ttext\r\n"
                                  "Number of child nodes: \t0\r\n"
                                  "Data type:\t\r\n"
                                  "Namespace URI:\t\r\n"
                                  "Node typed value : \thi\r\n"
                                  "Node type : \t3\r\n"
                                  "Node value: \thi\r\n"
                                  "Node owner document element name: \tr\r\n"
                                  "Node XML: \thi\r\n"},
                      InspectCase{"NamespacedElement", "<p:r xmlns:p=\"urn:x\"/>", "0",
                                  "Node index: \t0\r\n"
                                  "Node name: \tp:r\r\n"
                                  "Node type: \telement\r\n"
                                  "Attributes:\r\n"
                                  "\t\tName =  'p' \tValue = 'urn:x'\r\n"
                                  "Number of child nodes: \t0\r\n"
                                  "Data type:\t\r\n"
                                  "Namespace URI:\turn:x\r\n"
                                  "Node typed value : \t\r\n"
                                  "Node type : \t1\r\n"
                                  "Node value: \t\r\n"
                                  "Node owner document element name: \tp:r\r\n"
                                  "Node XML: \t<p:r xmlns:p=\"urn:x\"/>\r\n"},
                      InspectCase{"EntityReferenceWithItsDefinition",
                                  "<!DOCTYPE r [<!ELEMENT r (#PCDATA)><!ENTITY e \"x\">]><r>a&e;</r>", "2",
                                  "Node index: \t2\r\n"
                                  "Node name: \te\r\n"
                                  "Node type: \tentityreference\r\n"
                                  "Number of child nodes: \t1\r\n"
                                  "Data type:\t\r\n"
                                  "Definition: \t<!ENTITY e \"x\">\r\n"
                                  "Namespace URI:\t\r\n"
                                  "Node typed value : \tx\r\n"
                                  "Node type : \t5\r\n"
                                  "Node value: \t\r\n"
                                  "Node owner document element name: \tr\r\n"
                                  "Node XML: \t&e;\r\n"},
                      InspectCase{"IndexPastTheEnd", "<r><a/></r>", "2", std::nullopt},
                      InspectCase{"NegativeIndex", "<r><a/></r>", "-1", std::nullopt},
                      InspectCase{"Cancelled", "<r><a/></r>", std::nullopt, std::nullopt},
                      InspectCase{"NotANumber", "<r><a/></r>", "1x", std::nullopt},
                      InspectCase{"Beyond16Bits", "<r><a/></r>", "40000", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Add node ----

TEST(AddNodeDialog, ListsTheNodeTypesInNodeTypeOrder) {
    // A name's position in the list is the numeric value of its node type, which is why the
    // enumerators can index it directly.
    const auto& names = AddNodeDialog::nodeTypeNames();
    ASSERT_EQ(names.size(), 13u);
    EXPECT_EQ(names[nodesmith::NODE_INVALID], "NODE_INVALID");
    EXPECT_EQ(names[nodesmith::NODE_PROCESSING_INSTRUCTION], "NODE_PROCESSING_INSTRUCTION");
    EXPECT_EQ(names[nodesmith::NODE_NOTATION], "NODE_NOTATION");
    EXPECT_EQ(AddNodeDialog::nodeTypeOf("NODE_DOCUMENT_FRAGMENT"), 11);
    // Only the full name is matched, and an unknown name gives no value rather than NODE_INVALID.
    EXPECT_EQ(AddNodeDialog::nodeTypeOf("ELEMENT"), std::nullopt);
}

TEST(AddNodeDialog, AddsAnElementUnderTheIndexedParent) {
    Opened o("<r><a/></r>");
    AddNodeDialog dialog(o.explorer);
    // The dialog works with a helper object of its own, not the one the explorer holds.
    EXPECT_NE(dialog.oDomFunctions, o.explorer.oDomFunctions);
    // Index 1 is a, the parent; the last two arguments are the new node's name and its text.
    EXPECT_TRUE(dialog.OKButtonClick("1", nodesmith::NODE_ELEMENT, "n", "c"));
    EXPECT_EQ(o.explorer.oDocument.documentElement().xml(), "<r><a><n>c</n></a></r>");
    EXPECT_EQ(o.explorer.txtMessages(), "Node added OK!");
    // The XML pane must already show the added node, without a further command.
    EXPECT_EQ(o.explorer.txtXML(), o.explorer.oDocument.xml());
    EXPECT_TRUE(boxes(o.prompter).empty());
}

struct AddFailure {
    const char* name;
    std::string index;
    // A node type value, or -1 when nothing is selected in the list.
    int type;
    std::string nodeName;
    Box shown;
};

void PrintTo(const AddFailure& c, std::ostream* os) { *os << c.name; }

class AddNodeFailures : public ::testing::TestWithParam<AddFailure> {};

TEST_P(AddNodeFailures, ShowTheErrorRecordAndChangeNothing) {
    const AddFailure& c = GetParam();
    Opened o("<r a=\"1\"><b/></r>");
    std::string before = o.explorer.txtMessages();
    AddNodeDialog dialog(o.explorer);
    // The result is false for a failure, and the checks after it prove that neither the document
    // nor the pane was touched.
    EXPECT_FALSE(dialog.OKButtonClick(c.index, c.type, c.nodeName, "v"));
    EXPECT_EQ(boxes(o.prompter), std::vector<Box>{c.shown});
    EXPECT_EQ(o.explorer.oDocument.documentElement().xml(), "<r a=\"1\"><b/></r>");
    EXPECT_EQ(o.explorer.txtMessages(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Explorer, AddNodeFailures,
    ::testing::Values(
        AddFailure{"NoTypeSelected",
                   "1",
                   -1,
                   "n",
                   {"Unknown parent node type\r\nCDomFucntions.AddNode", Icon::Exclamation, "Error -1"}},
        AddFailure{"IndexOutOfRange",
                   "2",
                   nodesmith::NODE_ELEMENT,
                   "n",
                   {"Parent node index out-of-bounds.\r\nCDomFunctions.AddNode", Icon::Exclamation, "Error -1"}},
        AddFailure{"DocumentFragment",
                   "0",
                   nodesmith::NODE_DOCUMENT_FRAGMENT,
                   "n",
                   {"Not implememented\r\nCDomFucntions.AddNode", Icon::Exclamation, "Error -1"}},
        AddFailure{"ExistingAttribute", "0", nodesmith::NODE_ATTRIBUTE, "a", {"\r\n", Icon::Exclamation, "Error 0"}},
        AddFailure{"IndexNotANumber",
                   "one",
                   nodesmith::NODE_ELEMENT,
                   "n",
                   {"Node index out-of-bounds", Icon::Exclamation, "Error -1"}},
        AddFailure{"IndexBeyond16Bits",
                   "70000",
                   nodesmith::NODE_ELEMENT,
                   "n",
                   {"Node index out-of-bounds", Icon::Exclamation, "Error -1"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AddNodeDialog, AnErrorRaisedByAddNodeGoesToShowErrorAndKeepsTheDialogOpen) {
    Opened o("<r>t</r>");
    AddNodeDialog dialog(o.explorer);
    // An attribute under a text node: the parent cannot be taken as an element.
    EXPECT_FALSE(dialog.OKButtonClick("1", nodesmith::NODE_ATTRIBUTE, "a", "v"));
    auto shown = boxes(o.prompter);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].icon, Icon::Exclamation);
    // An error that is raised goes through ShowError(), which puts the source into the title. The
    // failures in the table above have it in the text.
    EXPECT_EQ(shown[0].title, "Error 13 CDomFunctions.AddNode");
    EXPECT_EQ(o.explorer.oDocument.documentElement().xml(), "<r>t</r>");
}

// ---- Search and replace ----

TEST(SearchAndReplace, AsksForBothTypesAndReplacesTheRootItself) {
    Opened o("<r k=\"v\"><r/>t</r>");
    // The answers are used in the order of the prompts: first the type to find, then its new name.
    o.prompter.inputAnswers = {"r", "top"};
    o.explorer.mnuSearchAndReplaceClick();

    ASSERT_EQ(o.prompter.shown.size(), 2u);
    EXPECT_EQ(o.prompter.shown[0].text, "Element type to find");
    EXPECT_EQ(o.prompter.shown[1].text, "New Element type");
    EXPECT_EQ(o.prompter.shown[0].title, "Search & Replace");
    EXPECT_EQ(o.prompter.shown[1].title, "Search & Replace");
    EXPECT_EQ(o.explorer.txtMessages(), "Replace complete.");
    // The copy inside the new root keeps the old name.
    EXPECT_EQ(o.explorer.oDocument.documentElement().xml(), "<top k=\"v\"><r/>t</top>");
    EXPECT_EQ(o.explorer.txtXML(), o.explorer.oDocument.xml());
}

TEST(SearchAndReplace, CancelledBoxesFindNothingAndShowTheErrorXml) {
    Opened o("<r><a/></r>");
    o.explorer.mnuSearchAndReplaceClick();  // both boxes cancelled
    // The failure is reported in the message pane as an XML record, complete with the name of the
    // DOM error.
    EXPECT_EQ(o.explorer.txtMessages(),
              "Error!\r\n"
              "<ERROR object='CDomFunctions'>\r\n"
              "<NUMBER>-1</NUMBER>\r\n"
              "<SOURCE>CDomFunctions.SearchAndReplaceElementType</SOURCE>\r\n"
              "<DESCRIPTION>Type not found</DESCRIPTION>\r\n"
              "<DOMERROR>NOT_FOUND_ERR</DOMERROR>\r\n"
              "</ERROR>");
    // A search that finds nothing must leave the document as it was, and the XML pane in step with
    // it.
    EXPECT_EQ(o.explorer.oDocument.documentElement().xml(), "<r><a/></r>");
    EXPECT_EQ(o.explorer.txtXML(), o.explorer.oDocument.xml());
}

TEST(ParseInt16, AcceptsWholeNumbersInRangeOnly) {
    const std::pair<std::optional<std::string>, std::optional<std::int16_t>> rows[] = {
        {"0", 0}, {" 12 ", 12},       {"+3", 3},   {"-32768", -32768}, {"32767", 32767}, {"32768", {}},
        {"", {}}, {std::nullopt, {}}, {"1.5", {}}, {"0x10", {}},       {"- 1", {}}};
    for (const auto& [text, expected] : rows) {
        SCOPED_TRACE(text.value_or("<cancelled>"));
        EXPECT_EQ(parseInt16(text), expected);
    }
}

}  // namespace
}  // namespace domprobe
