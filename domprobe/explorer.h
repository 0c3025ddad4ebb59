#pragma once
// The DOM explorer's core: the program's one document, the main window's CDomFunctions object,
// the texts of its panes and every command of its menus, without any window toolkit.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "interfaces/cdomfunctions.h"
#include "platform/component/error.h"
#include "platform/ui/prompter.h"
#include "xmlservice/document.h"

namespace domprobe {

// Literal texts of the main window and its commands.
inline constexpr const char* kProgramTitle = "domprobe";  // the title of boxes that name none
inline constexpr const char* kWindowCaption = "DOM Test";
inline constexpr const char* kOpenFilter = "XML Files (*.xml)|*.xml|All Files (*.*)|*.*";
inline constexpr const char* kInitialXmlLabel = "XML";
inline constexpr const char* kMessagesLabel = "Messages";
inline constexpr const char* kCrLf = "\r\n";

// The number of the open-file dialog's cancel, which the Open command ignores.
inline constexpr long kErrDialogCancelled = 32755;
// The number given to failures that reach the core as anything but a service error.
inline constexpr long kErrInternal = 51;

// Creates a CDomFunctions object by its class id through the component runtime.
std::shared_ptr<nodesmith::_CDomFunctions> createDomFunctions();

// A whole number in the 16-bit range, blanks around it allowed; nullopt for anything else.
std::optional<std::int16_t> parseInt16(const std::optional<std::string>& text);

// The main window's state and commands. Pane texts live here; a window shows them.
class Explorer {
public:
    // The main window's load: creates the document and the CDomFunctions object; throws
    // component::Error when the class cannot be created.
    explicit Explorer(ui::Prompter& prompter);

    xmlservice::Document oDocument;                            // the one document, shared with the dialog
    std::shared_ptr<nodesmith::_CDomFunctions> oDomFunctions;  // the main window's own object
    std::string sCurrentFile;                                  // what the last Open loaded, "" when none

    // The panes and the label of the XML pane. The XML pane's text is the document's markup,
    // made when it is first asked for: a command line that never prints it never pays for it.
    const std::string& txtXML() const;
    const std::string& txtMessages() const { return txtMessages_; }
    const std::string& lblXml() const { return lblXml_; }
    // The XML pane shows the document's markup as it stands now.
    void showDocumentXml();
    // Counts every write to the XML pane, as messageWrites() does for the message pane.
    std::uint64_t xmlWrites() const { return xmlWrites_; }
    void setTxtMessages(std::string text);  // taken over: listings run to hundreds of megabytes
    void appendTxtMessages(const std::string& text);
    // Counts every write to the message pane, so that callers can tell a command wrote it.
    std::uint64_t messageWrites() const { return messageWrites_; }
    // Counts the commands that ended in an error (a raised error, an index out of range, a
    // node not added), so that the command line can end with status 1 after one.
    std::uint64_t failedCommands() const { return failedCommands_; }
    void commandFailed() { ++failedCommands_; }
    // Counts the successful loads, so that a window can tell a new document from a changed one.
    std::uint64_t documentLoads() const { return documentLoads_; }
    // True once a load succeeded: Save and the DOM, Nodes and Named Node Map menus.
    bool documentMenusEnabled() const { return documentMenusEnabled_; }
    // Called after every change of a pane, the label or the menu state.
    std::function<void()> onChanged;
    // Called as a load of the file begins, so that a window can say it is busy.
    std::function<void(const std::string& path)> onLoadStarting;

    // True when an edit changed the document since it was loaded or last saved.
    bool documentEdited() const { return documentEdited_; }
    void documentWasEdited() { documentEdited_ = true; }
    // What the user answers when an edited document is about to be dropped.
    enum class KeepEdits { Save, Discard, Cancel };
    // Asks that question; unset (the command line), edits are dropped without asking.
    std::function<KeepEdits()> askToSave;
    // Called before a document is dropped (a new Open, the end of the program): asks about
    // unsaved edits and saves them when told to; false when the drop is to be called off.
    bool mayDropDocument();

    ui::Prompter& prompter() { return prompter_; }

    // File menu.
    void mnuOpenClick();                 // the dialog, then open()
    void open(const std::string& path);  // the Open command from the chosen path on
    bool LoadDocument(const std::string& strFilename);
    void mnuSaveClick();
    void ShowError(const component::Error& e);
    // Runs a command; an error that escapes it goes to ShowError instead of ending the program.
    void guarded(const std::function<void()>& command);

    // DOM menu.
    void CountNodes(const xmlservice::Document& objDOM);
    void CountElements(const xmlservice::Document& objDOM);
    std::string ListNodes(const xmlservice::Node& oNode, std::int16_t nLevel);
    void mnuListNodesClick();
    void ListElements(const xmlservice::Document& oDOM);
    void ShowRootElement(const xmlservice::Document& oDOM);
    void mnuImplementationClick();
    void mnuDoctypeClick();

    // Nodes menu.
    void mnuInspectNodeClick();                                    // the index prompt, then inspectAnswer()
    void inspectAnswer(const std::optional<std::string>& answer);  // converts the answer, then InspectNode()
    void InspectNode(std::int16_t nNodeIndex);
    void mnuSearchAndReplaceClick();
    void ReplaceElementType(const std::string& sOldElType, const std::string& sNewElType);

    // Named Node Map menu.
    void DisplayMapNodes(const xmlservice::Document& oDOM, const std::string& strSelect);

private:
    // Holds change notices back while a command writes a pane piece by piece; one notice
    // follows at the end, also when the command fails part-way.
    class HoldChanges {
    public:
        explicit HoldChanges(Explorer& e) : e_(e) { ++e_.holdDepth_; }
        ~HoldChanges();
        HoldChanges(const HoldChanges&) = delete;
        HoldChanges& operator=(const HoldChanges&) = delete;

    private:
        Explorer& e_;
    };

    void changed();
    // Makes the XML pane's pending text now, before the document changes under it.
    void keepXmlPane() const { txtXML(); }

    int holdDepth_ = 0;
    bool changePending_ = false;
    ui::Prompter& prompter_;
    // The XML pane's text; while xmlPending_ holds it is the document's markup, not made yet.
    mutable std::string txtXML_;
    mutable bool xmlPending_ = false;
    std::string txtMessages_;
    std::string lblXml_ = kInitialXmlLabel;
    std::uint64_t messageWrites_ = 0;
    std::uint64_t xmlWrites_ = 0;
    bool documentEdited_ = false;
    std::uint64_t documentLoads_ = 0;
    std::uint64_t failedCommands_ = 0;
    bool documentMenusEnabled_ = false;
};

// The add-node dialog's core: its own CDomFunctions object, made each time the dialog loads,
// working on the explorer's document.
class AddNodeDialog {
public:
    // The dialog's load; throws component::Error when the class cannot be created.
    explicit AddNodeDialog(Explorer& main);

    // The node-type list, in node-type order.
    static const std::vector<std::string>& nodeTypeNames();
    // The position of a name in that list, or nullopt.
    static std::optional<int> nodeTypeOf(const std::string& name);

    std::shared_ptr<nodesmith::_CDomFunctions> oDomFunctions;

    // The OK button: true when the node was added and the dialog is to close.
    bool OKButtonClick(const std::string& txtPNodeIdx, int selectedNodeType, const std::string& txtNodeName,
                       const std::string& txtNodeContent);

private:
    Explorer& main_;
};

}  // namespace domprobe
