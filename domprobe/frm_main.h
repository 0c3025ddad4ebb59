#pragma once
// The main window "DOM Test": its menus, labels and panes, wired to the explorer's core.

#include <QMainWindow>
#include <QPointer>

#include "domprobe/explorer.h"
#include "domprobe/frm_add_node.h"

#include "domprobe/text_pane.h"

class QAction;
class QLabel;
class QMenu;

namespace domprobe {

// The question before an edited document is dropped, and the status line of a long load.
inline constexpr const char* kUnsavedQuestion = "The document has changes that are not saved. Save them?";
QString loadingStatus(const std::string& path);


// Shows a core text in a text box: CR LF and lone CR become line breaks.
QString displayText(const std::string& text);

class FrmMain : public QMainWindow {
    Q_OBJECT
public:
    // Loads the window; throws component::Error when the core cannot be made.
    explicit FrmMain(ui::Prompter& prompter, QWidget* parent = nullptr);
    ~FrmMain() override;

    Explorer& explorer() { return explorer_; }
    // The add-node dialog while it is open, else null.
    FrmAddNode* addNodeDialog() const { return addNodeDialog_; }

    // The sizes of file from which a load, or a command on the document, shows the busy
    // cursor and status line while it runs (by default what takes some 0.2 s).
    void setNoticeableSizes(std::uintmax_t loadBytes, std::uintmax_t commandBytes);

    // The file given on the command line, opened as the Open command would after its dialog.
    void openAtStart(const std::string& path);

    QLabel* lblXml;
    TextPane* txtXML;
    QLabel* lblMessages;
    TextPane* txtMessages;

    QMenu* mnuFile;
    QAction* mnuOpen;
    QAction* mnuSave;
    QAction* mnuExit;
    QMenu* mnuDOM;
    QAction* mnuRoot;
    QAction* mnuCountNodes;
    QAction* mnuListNodes;
    QAction* mnuCountElements;
    QAction* mnuListElements;
    QAction* mnuImplementation;
    QAction* mnuDoctype;
    QMenu* mnuNodes;
    QAction* mnuInspectNode;
    QAction* mnuAddNode;
    QAction* mnuSearchAndReplace;
    QMenu* mnuNamedNodeMap;
    QAction* mnuDisplayMapNodes;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();
    void refresh();
    void showAddNode();
    // How a menu command starts: at once, or with a dialog or a question to the user first.
    enum class Start { Runs, AsksFirst };
    // Adds an item whose command runs guarded by the core.
    QAction* addCommand(QMenu* menu, const char* caption, std::function<void()> command, Start start = Start::Runs);
    // Runs a command with the busy cursor and status line shown while it runs, when it is
    // expected to take long enough for a user to notice.
    void runBusy(const QString& status, const std::function<void()>& command);
    // Shows the busy state now, painted before the work begins.
    void showBusy(const QString& status);
    Explorer::KeepEdits askToSave();

    Explorer explorer_;
    QPointer<FrmAddNode> addNodeDialog_;
    std::uint64_t shownLoads_ = 0;     // the core's load count the XML pane shows
    std::uint64_t shownXml_ = 0;       // the XML pane's write count the pane shows
    std::uint64_t shownMessages_ = 0;  // the same for the message pane
    bool busy_ = false;
    std::uintmax_t documentBytes_ = 0;  // the size of the file last opened
    std::uintmax_t noticeableLoadBytes_;
    std::uintmax_t noticeableCommandBytes_;
};

}  // namespace domprobe
