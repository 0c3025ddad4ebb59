/*
 * Builds the explorer's main window and keeps it in step with the core. Menu actions call into the
 * Explorer that the window owns, and the core's onChanged callback brings the result back through
 * refresh(), which copies texts and the menu flag into the widgets. Commands made by addCommand()
 * run under the core's guard, while Exit is connected directly. The widgets and menus must exist
 * before the first refresh(), because it uses their pointers unchecked.
 */
#include "domprobe/frm_main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>

#include "domprobe/frm_add_node.h"

namespace domprobe {

QString displayText(const std::string& text) {
    QString shown = QString::fromStdString(text);
    // The pair goes first: "a\r\nb\rc" becomes "a\nb\nc", while handling lone CRs first would turn
    // each CR LF into two line breaks.
    shown.replace("\r\n", "\n");
    shown.replace('\r', '\n');
    return shown;
}

namespace {

QPlainTextEdit* makePane(QWidget* parent, const char* name) {
    auto* pane = new QPlainTextEdit(parent);
    pane->setObjectName(name);
    pane->setReadOnly(true);
    // Only a vertical scroll bar: long lines wrap.
    pane->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    pane->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    pane->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Measured in the pane's own font, so this must follow setFont(). The listings indent by one
    // tab per level, which makes a level four characters wide.
    pane->setTabStopDistance(4 * pane->fontMetrics().horizontalAdvance(' '));
    return pane;
}

// Rewrites a pane's text when it changed. The view stays where the user scrolled it, unless
// atTop asks for the start (a new document).
void setPaneText(QPlainTextEdit* pane, const std::string& text, bool atTop = true) {
    QString shown = displayText(text);
    QScrollBar* bar = pane->verticalScrollBar();
    // toPlainText() gives line breaks as \n, so only the converted text can compare equal to it.
    if (pane->toPlainText() == shown) {
        if (atTop) bar->setValue(0);
        return;
    }
    // Read before setPlainText(), which replaces the content and loses the scroll position.
    const int kept = bar->value();
    pane->setPlainText(shown);
    bar->setValue(atTop ? 0 : kept);  // within the new text's range
}

}  // namespace

FrmMain::FrmMain(ui::Prompter& prompter, QWidget* parent) : QMainWindow(parent), explorer_(prompter) {
    setObjectName("frmMain");
    setWindowTitle(kWindowCaption);
    // A fixed single border: no maximize button, no resizing.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    lblXml = new QLabel(kInitialXmlLabel, central);
    lblXml->setObjectName("lblXml");
    txtXML = makePane(central, "txtXML");
    lblMessages = new QLabel(kMessagesLabel, central);
    lblMessages->setObjectName("lblMessages");
    txtMessages = makePane(central, "txtMessages");
    layout->addWidget(lblXml);
    // The stretch factors share the height left after the labels: three parts for the XML, two for
    // the messages.
    layout->addWidget(txtXML, 3);
    layout->addWidget(lblMessages);
    layout->addWidget(txtMessages, 2);
    setCentralWidget(central);

    buildMenus();
    explorer_.onChanged = [this] { refresh(); };
    // The callback only reports later changes, so this call gives the labels their first text and
    // disables Save and the document menus until a load.
    refresh();

    setFixedSize(720, 600);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        // setFixedSize() has already given rect() its final size. On a free area of 1920 by 1080
        // at the origin, (959, 539) minus (359, 299) places the window at (600, 240).
        move(area.center() - rect().center());
    }
}

// The callback captures this, so it is cleared before the members and child widgets are destroyed.
FrmMain::~FrmMain() { explorer_.onChanged = nullptr; }

QAction* FrmMain::addCommand(QMenu* menu, const char* caption, std::function<void()> command) {
    QAction* action = menu->addAction(caption);
    // The slot owns the moved command, and naming this as context ends the connection with the
    // window.
    connect(action, &QAction::triggered, this, [this, command = std::move(command)] { explorer_.guarded(command); });
    return action;
}

void FrmMain::buildMenus() {
    // Capturing e by reference binds the lambdas to explorer_ itself, so they stay valid after
    // this method returns.
    Explorer& e = explorer_;
    mnuFile = menuBar()->addMenu("&File");
    mnuFile->setObjectName("mnuFile");
    mnuOpen = addCommand(mnuFile, "&Open", [&e] { e.mnuOpenClick(); });
    mnuOpen->setShortcut(QKeySequence("Ctrl+O"));
    mnuSave = addCommand(mnuFile, "&Save", [&e] { e.mnuSaveClick(); });
    mnuExit = mnuFile->addAction("E&xit");
    mnuExit->setShortcut(QKeySequence("Ctrl+X"));
    connect(mnuExit, &QAction::triggered, this, [this] {
        // close() comes first so that closeEvent() runs and closes the add-node dialog before the
        // event loop ends.
        close();
        QCoreApplication::quit();
    });

    mnuDOM = menuBar()->addMenu("&DOM");
    mnuDOM->setObjectName("mnuDOM");
    mnuRoot = addCommand(mnuDOM, "&Root", [&e] { e.ShowRootElement(e.oDocument); });
    mnuCountNodes = addCommand(mnuDOM, "&Count nodes", [&e] { e.CountNodes(e.oDocument); });
    mnuListNodes = addCommand(mnuDOM, "&List nodes", [&e] { e.mnuListNodesClick(); });
    mnuCountElements = addCommand(mnuDOM, "Count Elemen&ts", [&e] { e.CountElements(e.oDocument); });
    mnuListElements = addCommand(mnuDOM, "List Eleme&nts", [&e] { e.ListElements(e.oDocument); });
    mnuImplementation = addCommand(mnuDOM, "&Implementaion", [&e] { e.mnuImplementationClick(); });
    mnuDoctype = addCommand(mnuDOM, "doc&type", [&e] { e.mnuDoctypeClick(); });

    mnuNodes = menuBar()->addMenu("&Nodes");
    mnuNodes->setObjectName("mnuNodes");
    mnuInspectNode = addCommand(mnuNodes, "&Inspect node", [&e] { e.mnuInspectNodeClick(); });
    mnuAddNode = addCommand(mnuNodes, "&Add node", [this] { showAddNode(); });
    mnuSearchAndReplace = addCommand(mnuNodes, "&Search and replace", [&e] { e.mnuSearchAndReplaceClick(); });

    mnuNamedNodeMap = menuBar()->addMenu("Named Node &Map");
    mnuNamedNodeMap->setObjectName("mnuNamedNodeMap");
    mnuDisplayMapNodes = addCommand(mnuNamedNodeMap, "&Display map nodes", [&e] { e.DisplayMapNodes(e.oDocument, "//"); });

    // The pointers are copied here, so this table must come after the last action is created. A
    // new action needs a row to get an object name.
    const std::pair<QAction*, const char*> names[] = {
        {mnuOpen, "mnuOpen"}, {mnuSave, "mnuSave"}, {mnuExit, "mnuExit"}, {mnuRoot, "mnuRoot"},
        {mnuCountNodes, "mnuCountNodes"}, {mnuListNodes, "mnuListNodes"}, {mnuCountElements, "mnuCountElements"},
        {mnuListElements, "mnuListElements"}, {mnuImplementation, "mnuImplementation"}, {mnuDoctype, "mnuDoctype"},
        {mnuInspectNode, "mnuInspectNode"}, {mnuAddNode, "mnuAddNode"}, {mnuSearchAndReplace, "mnuSearchAndReplace"},
        {mnuDisplayMapNodes, "mnuDisplayMapNodes"}};
    for (const auto& [action, name] : names) action->setObjectName(name);
}

void FrmMain::refresh() {
    // A new load shows its document from the start; any other change keeps the view.
    const bool newDocument = explorer_.documentLoads() != shownLoads_;
    // Counts are compared rather than texts, so loading identical content again still scrolls the
    // XML pane to the top.
    shownLoads_ = explorer_.documentLoads();
    setPaneText(txtXML, explorer_.txtXML(), newDocument);
    // With the default atTop, this pane returns to its start on each refresh, even when its text
    // is the same.
    setPaneText(txtMessages, explorer_.txtMessages());
    lblXml->setText(QString::fromStdString(explorer_.lblXml()));
    // Once enabled these stay enabled: the core's flag never goes back.
    bool loaded = explorer_.documentMenusEnabled();
    mnuSave->setEnabled(loaded);
    mnuDOM->menuAction()->setEnabled(loaded);
    mnuNodes->menuAction()->setEnabled(loaded);
    mnuNamedNodeMap->menuAction()->setEnabled(loaded);
}

void FrmMain::showAddNode() {
    // The QPointer becomes null when the dialog is deleted, so a dialog is made only when none
    // exists and is otherwise brought back to the front.
    if (!addNodeDialog_) addNodeDialog_ = new FrmAddNode(explorer_, this);
    addNodeDialog_->show();
    addNodeDialog_->raise();
    addNodeDialog_->activateWindow();
}

void FrmMain::closeEvent(QCloseEvent* event) {
    if (addNodeDialog_) addNodeDialog_->close();
    event->accept();
}

}  // namespace domprobe
