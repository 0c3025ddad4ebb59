#pragma once
// The main window "DOM Test": its menus, labels and panes, wired to the explorer's core.

#include <QMainWindow>
#include <QPointer>

#include "domprobe/explorer.h"
#include "domprobe/frm_add_node.h"

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;

namespace domprobe {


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

    QLabel* lblXml;
    QPlainTextEdit* txtXML;
    QLabel* lblMessages;
    QPlainTextEdit* txtMessages;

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
    // Adds an item whose command runs guarded by the core.
    QAction* addCommand(QMenu* menu, const char* caption, std::function<void()> command);

    Explorer explorer_;
    QPointer<FrmAddNode> addNodeDialog_;
    std::uint64_t shownLoads_ = 0;  // the core's load count the XML pane shows
};

}  // namespace domprobe
