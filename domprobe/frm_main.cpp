#include "domprobe/frm_main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QStatusBar>
#include <QVBoxLayout>
#include <filesystem>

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

// Work on a file or document of this many bytes takes a noticeable time (a load parses some
// 100 MB a second, a listing of the document writes several times its size): the busy
// cursor and the status line are painted before it starts. Smaller work ends before a person
// would see either.
constexpr std::uintmax_t kNoticeableLoadBytes = 16u << 20;
constexpr std::uintmax_t kNoticeableCommandBytes = 4u << 20;

// The window's opening size, made smaller where the screen is.
const QSize kOpeningSize(720, 600);
// Room for the frame the window manager puts around the window (title bar and borders).
const QSize kFrameAllowance(16, 48);

TextPane* makePane(QWidget* parent, const char* name) {
    auto* pane = new TextPane(parent);
    pane->setObjectName(name);
    return pane;
}

std::uintmax_t fileBytes(const std::string& path) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

// The caption of a menu item as the status line names it.
QString plainCaption(const char* caption) { return QString(caption).remove('&'); }

}  // namespace

QString loadingStatus(const std::string& path) {
    return "Loading " + QFileInfo(QString::fromStdString(path)).fileName() + QChar(0x2026);
}

FrmMain::FrmMain(ui::Prompter& prompter, QWidget* parent)
    : QMainWindow(parent),
      explorer_(prompter),
      noticeableLoadBytes_(kNoticeableLoadBytes),
      noticeableCommandBytes_(kNoticeableCommandBytes) {
    setObjectName("frmMain");
    setWindowTitle(kWindowCaption);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    lblXml = new QLabel(kInitialXmlLabel, central);
    lblXml->setObjectName("lblXml");
    txtXML = makePane(central, "txtXML");
    lblMessages = new QLabel(kMessagesLabel, central);
    lblMessages->setObjectName("lblMessages");
    txtMessages = makePane(central, "txtMessages");
    layout->addWidget(lblXml);
    layout->addWidget(txtXML, 3);
    layout->addWidget(lblMessages);
    layout->addWidget(txtMessages, 2);
    setCentralWidget(central);
    statusBar()->setObjectName("stbStatus");

    buildMenus();
    explorer_.onChanged = [this] { refresh(); };
    explorer_.onLoadStarting = [this](const std::string& path) {
        documentBytes_ = fileBytes(path);
        if (documentBytes_ >= noticeableLoadBytes_) showBusy(loadingStatus(path));
    };
    explorer_.askToSave = [this] { return askToSave(); };
    refresh();

    // The opening size, within the screen the window opens on, centred on it.
    QSize size = kOpeningSize;
    if (QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        size = size.boundedTo(area.size() - kFrameAllowance);
        resize(size);
        move(area.left() + (area.width() - size.width() - kFrameAllowance.width()) / 2,
             area.top() + (area.height() - size.height() - kFrameAllowance.height()) / 2);
    } else {
        resize(size);
    }
}

// The callback captures this, so it is cleared before the members and child widgets are destroyed.
FrmMain::~FrmMain() { explorer_.onChanged = nullptr; }

QAction* FrmMain::addCommand(QMenu* menu, const char* caption, std::function<void()> command, Start start) {
    QAction* action = menu->addAction(caption);
    // A command that asks something first is not busy while the question waits for the user.
    const QString status = start == Start::AsksFirst ? QString() : plainCaption(caption) + QChar(0x2026);
    connect(action, &QAction::triggered, this,
            [this, status, command = std::move(command)] { runBusy(status, [&] { explorer_.guarded(command); }); });
    return action;
}

void FrmMain::setNoticeableSizes(std::uintmax_t loadBytes, std::uintmax_t commandBytes) {
    noticeableLoadBytes_ = loadBytes;
    noticeableCommandBytes_ = commandBytes;
}

void FrmMain::showBusy(const QString& status) {
    if (!busy_) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    busy_ = true;
    statusBar()->showMessage(status);
    // Painted now: the work that follows holds the window's thread until it ends.
    repaint();
}

void FrmMain::runBusy(const QString& status, const std::function<void()>& command) {
    // A load shows itself once its file is known (onLoadStarting).
    if (!status.isEmpty() && explorer_.documentMenusEnabled() && documentBytes_ >= noticeableCommandBytes_)
        showBusy(status);
    struct Done {
        FrmMain& window;
        ~Done() {
            if (!window.busy_) return;
            window.busy_ = false;
            QGuiApplication::restoreOverrideCursor();
            window.statusBar()->clearMessage();
        }
    } done{*this};
    command();
}

void FrmMain::openAtStart(const std::string& path) {
    runBusy({}, [&] { explorer_.guarded([&] { explorer_.open(path); }); });
}

Explorer::KeepEdits FrmMain::askToSave() {
    QMessageBox box(QMessageBox::Question, kWindowCaption, kUnsavedQuestion,
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setObjectName("unsavedQuestion");
    box.setDefaultButton(QMessageBox::Save);
    switch (box.exec()) {
    case QMessageBox::Save: return Explorer::KeepEdits::Save;
    case QMessageBox::Discard: return Explorer::KeepEdits::Discard;
    default: return Explorer::KeepEdits::Cancel;
    }
}

void FrmMain::buildMenus() {
    Explorer& e = explorer_;
    mnuFile = menuBar()->addMenu("&File");
    mnuFile->setObjectName("mnuFile");
    mnuOpen = addCommand(
        mnuFile, "&Open", [&e] { e.mnuOpenClick(); }, Start::AsksFirst);
    mnuOpen->setShortcut(QKeySequence("Ctrl+O"));
    mnuSave = addCommand(mnuFile, "&Save", [&e] { e.mnuSaveClick(); });
    mnuExit = mnuFile->addAction("E&xit");
    mnuExit->setShortcut(QKeySequence("Ctrl+X"));
    // The window asks about unsaved edits as it closes; a Cancel keeps the program running.
    connect(mnuExit, &QAction::triggered, this, [this] {
        if (close()) QCoreApplication::quit();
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
    mnuInspectNode = addCommand(
        mnuNodes, "&Inspect node", [&e] { e.mnuInspectNodeClick(); }, Start::AsksFirst);
    mnuAddNode = addCommand(
        mnuNodes, "&Add node", [this] { showAddNode(); }, Start::AsksFirst);
    mnuSearchAndReplace = addCommand(
        mnuNodes, "&Search and replace", [&e] { e.mnuSearchAndReplaceClick(); }, Start::AsksFirst);

    mnuNamedNodeMap = menuBar()->addMenu("Named Node &Map");
    mnuNamedNodeMap->setObjectName("mnuNamedNodeMap");
    mnuDisplayMapNodes = addCommand(mnuNamedNodeMap, "&Display map nodes",
                                    [&e] { e.DisplayMapNodes(e.oDocument, "//"); });

    const std::pair<QAction*, const char*> names[] = {{mnuOpen, "mnuOpen"},
                                                      {mnuSave, "mnuSave"},
                                                      {mnuExit, "mnuExit"},
                                                      {mnuRoot, "mnuRoot"},
                                                      {mnuCountNodes, "mnuCountNodes"},
                                                      {mnuListNodes, "mnuListNodes"},
                                                      {mnuCountElements, "mnuCountElements"},
                                                      {mnuListElements, "mnuListElements"},
                                                      {mnuImplementation, "mnuImplementation"},
                                                      {mnuDoctype, "mnuDoctype"},
                                                      {mnuInspectNode, "mnuInspectNode"},
                                                      {mnuAddNode, "mnuAddNode"},
                                                      {mnuSearchAndReplace, "mnuSearchAndReplace"},
                                                      {mnuDisplayMapNodes, "mnuDisplayMapNodes"}};
    for (const auto& [action, name] : names) action->setObjectName(name);
}

void FrmMain::refresh() {
    // A new load shows its document from the start; any other change keeps the view.
    const bool newDocument = explorer_.documentLoads() != shownLoads_;
    shownLoads_ = explorer_.documentLoads();
    // A pane is laid out again only when its text was written.
    if (explorer_.xmlWrites() != shownXml_) {
        shownXml_ = explorer_.xmlWrites();
        txtXML->setText(explorer_.txtXML(), !newDocument);
    }
    if (explorer_.messageWrites() != shownMessages_) {
        shownMessages_ = explorer_.messageWrites();
        txtMessages->setText(explorer_.txtMessages());
    }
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
    if (!explorer_.mayDropDocument()) return event->ignore();
    if (addNodeDialog_) addNodeDialog_->close();
    event->accept();
}

}  // namespace domprobe
