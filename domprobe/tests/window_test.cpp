// The real window, offscreen, driven through its menus with a scripted prompter.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QImage>
#include <QMessageBox>
#include <QScreen>
#include <QStatusBar>
#include <QPlainTextEdit>
#include <QTimer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QClipboard>
#include <deque>
#include <fstream>

#include "domprobe/frm_add_node.h"
#include "domprobe/frm_main.h"
#include "domprobe/tests/fixtures.h"
#include "platform/ui/qt_test_application.h"
#include "platform/ui/test_program.h"

namespace domprobe {
namespace {

using testing::TempFile;

QApplication& application() { return ui::testing::application(); }

struct Window {
    // Unless realQuestion asks for the window's own, the question about unsaved edits is
    // answered Discard, so that no test waits on a box.
    explicit Window(bool realQuestion = false) : window((application(), prompter)) {
        if (!realQuestion) window.explorer().askToSave = [] { return Explorer::KeepEdits::Discard; };
    }
    ui::ScriptedPrompter prompter;
    FrmMain window;

    void open(const std::string& path) {
        // The answer must be queued before the trigger, since the file prompt is answered while
        // trigger() is still running.
        prompter.fileAnswers.push_back(path);
        window.mnuOpen->trigger();
    }
    std::vector<bool> documentMenuStates() const {
        // The order is Save, DOM, Nodes, Named Node Map. The expected vectors below hold one flag
        // for each of these four.
        return {window.mnuSave->isEnabled(), window.mnuDOM->menuAction()->isEnabled(),
                window.mnuNodes->menuAction()->isEnabled(), window.mnuNamedNodeMap->menuAction()->isEnabled()};
    }
};

const std::vector<bool> kAllDisabled{false, false, false, false};
const std::vector<bool> kAllEnabled{true, true, true, true};

TEST(FrmMain, StartsWithItsCaptionsAndOnlyOpenAndExit) {
    Window w;
    FrmMain& f = w.window;
    EXPECT_EQ(f.windowTitle(), "DOM Test");
    // Resizable and maximisable, so that it fits any screen.
    EXPECT_TRUE(f.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_LT(f.minimumSizeHint().height(), f.maximumSize().height());
    EXPECT_EQ(f.lblXml->text(), "XML");
    EXPECT_EQ(f.lblMessages->text(), "Messages");

    const std::pair<QString, QString> captions[] = {
        {f.mnuFile->title(), "&File"},
        {f.mnuOpen->text(), "&Open"},
        {f.mnuSave->text(), "&Save"},
        {f.mnuExit->text(), "E&xit"},
        {f.mnuDOM->title(), "&DOM"},
        {f.mnuRoot->text(), "&Root"},
        {f.mnuCountNodes->text(), "&Count nodes"},
        {f.mnuListNodes->text(), "&List nodes"},
        {f.mnuCountElements->text(), "Count Elemen&ts"},
        {f.mnuListElements->text(), "List Eleme&nts"},
        {f.mnuImplementation->text(), "&Implementaion"},
        {f.mnuDoctype->text(), "doc&type"},
        {f.mnuNodes->title(), "&Nodes"},
        {f.mnuInspectNode->text(), "&Inspect node"},
        {f.mnuAddNode->text(), "&Add node"},
        {f.mnuSearchAndReplace->text(), "&Search and replace"},
        {f.mnuNamedNodeMap->title(), "Named Node &Map"},
        {f.mnuDisplayMapNodes->text(), "&Display map nodes"},
    };
    for (const auto& [actual, expected] : captions) EXPECT_EQ(actual, expected);
    EXPECT_EQ(f.mnuOpen->shortcut(), QKeySequence("Ctrl+O"));
    EXPECT_EQ(f.mnuExit->shortcut(), QKeySequence("Ctrl+X"));
    EXPECT_EQ(f.menuBar()->actions().size(), 4);
    EXPECT_TRUE(f.mnuOpen->isEnabled());
    EXPECT_TRUE(f.mnuExit->isEnabled());
    EXPECT_EQ(w.documentMenuStates(), kAllDisabled);
}

TEST(FrmMain, OpenEnablesTheMenusForGoodAndACancelledOpenKeepsEverything) {
    Window w;
    TempFile file("<r><a>t</a></r>");
    w.open(file.str());
    EXPECT_EQ(w.documentMenuStates(), kAllEnabled);
    EXPECT_EQ(w.window.lblXml->text().toStdString(), "Contents of " + file.str());
    // The pane is compared with the document's own serialization passed through displayText, not
    // with the file's text, so the test does not depend on how the serializer lays out the XML.
    EXPECT_EQ(w.window.txtXML->toPlainText(), displayText(w.window.explorer().oDocument.xml()));
    EXPECT_EQ(w.window.txtMessages->toPlainText().toStdString(), "Document " + file.str() + " loaded succesfully.");

    QString xml = w.window.txtXML->toPlainText();
    QString messages = w.window.txtMessages->toPlainText();
    // The single queued file name was used up by the first open, so this prompt finds no answer
    // and counts as cancelled. The menus and both panes must then be as they were, with no message
    // box shown.
    w.window.mnuOpen->trigger();  // cancelled
    EXPECT_EQ(w.documentMenuStates(), kAllEnabled);
    EXPECT_EQ(w.window.txtXML->toPlainText(), xml);
    EXPECT_EQ(w.window.txtMessages->toPlainText(), messages);
    EXPECT_EQ(w.window.explorer().sCurrentFile, "");
    EXPECT_TRUE(w.prompter.messageBoxes().empty());
}

TEST(FrmMain, AFailedLoadKeepsTheXmlPaneAndShowsTheReason) {
    Window w;
    TempFile good("<r><a/></r>");
    TempFile bad("<r>", "bad.xml");
    w.open(good.str());
    QString xml = w.window.txtXML->toPlainText();
    w.open(bad.str());
    EXPECT_EQ(w.window.txtXML->toPlainText(), xml);
    EXPECT_EQ(w.window.lblXml->text(), "XML");
    EXPECT_EQ(w.window.txtMessages->toPlainText(), displayText(w.window.explorer().oDocument.parseError().reason));
    ASSERT_EQ(w.prompter.messageBoxes().size(), 1u);
    EXPECT_EQ(w.prompter.messageBoxes()[0].title, "XML load error");
    EXPECT_EQ(w.documentMenuStates(), kAllEnabled);
}

TEST(FrmAddNode, FailsAndStaysOpenThenAddsAndCloses) {
    Window w;
    TempFile file("<r><a/></r>");
    w.open(file.str());
    w.window.show();
    w.window.mnuAddNode->trigger();
    // QPointer turns null by itself when the dialog is destroyed, which lets the test check the
    // deletion further down without touching a dangling pointer.
    QPointer<FrmAddNode> dialog = w.window.addNodeDialog();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->isModal());
    EXPECT_EQ(dialog->windowTitle(), "Add a node!");
    EXPECT_FALSE(dialog->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(dialog->txtPNodeIdx->text(), "1");
    EXPECT_EQ(dialog->lstNodeType->count(), 13);
    EXPECT_EQ(dialog->lstNodeType->item(4)->text(), "NODE_CDATA_SECTION");
    EXPECT_EQ(dialog->selectedNodeType(), -1);
    EXPECT_TRUE(dialog->OKButton->isDefault());
    EXPECT_EQ(dialog->lblPNodeIdx->text(), "Parent node index");
    // The dialog works through its own oDomFunctions object and does not share the explorer's.
    EXPECT_NE(dialog->core().oDomFunctions, w.window.explorer().oDomFunctions);

    // Choosing the menu again brings the same dialog forward.
    w.window.mnuAddNode->trigger();
    EXPECT_EQ(w.window.addNodeDialog(), dialog.data());

    dialog->txtNodeName->setText("n");
    // With nothing selected the node type is -1, so adding fails. The error appears in a message
    // box and the dialog stays open with the typed name kept, so the user can correct the input
    // and try again.
    dialog->OKButton->click();  // no node type selected
    ASSERT_EQ(w.prompter.messageBoxes().size(), 1u);
    EXPECT_EQ(w.prompter.messageBoxes()[0].text, "Unknown parent node type\r\nCDomFucntions.AddNode");
    EXPECT_EQ(w.prompter.messageBoxes()[0].title, "Error -1");
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->txtNodeName->text(), "n");

    // List rows are numbered like the node type constants: row 4 is NODE_CDATA_SECTION, and the
    // constant NODE_ELEMENT serves directly as a row here. Reordering the list would break this
    // mapping.
    dialog->lstNodeType->item(nodesmith::NODE_ELEMENT)->setSelected(true);
    dialog->txtNodeContent->setPlainText("c");
    dialog->OKButton->click();
    EXPECT_EQ(w.window.txtMessages->toPlainText(), "Node added OK!");
    // The parent index was left at its initial 1, which selects a rather than r, so the new
    // element n with content c ends up inside a.
    EXPECT_TRUE(w.window.txtXML->toPlainText().contains("<r><a><n>c</n></a></r>"));
    // A dialog released through deleteLater is destroyed only when its DeferredDelete event is
    // delivered. No event loop is running here, so the test delivers that event itself before
    // checking that the dialog is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dialog);
    EXPECT_EQ(w.window.addNodeDialog(), nullptr);

    // The next opening loads afresh.
    w.window.mnuAddNode->trigger();
    ASSERT_TRUE(w.window.addNodeDialog());
    EXPECT_EQ(w.window.addNodeDialog()->txtPNodeIdx->text(), "1");
    EXPECT_EQ(w.window.addNodeDialog()->selectedNodeType(), -1);
    w.window.addNodeDialog()->CancelButton->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(w.window.addNodeDialog(), nullptr);
}

TEST(FrmMain, ReplacingTheRootsOwnTypeShowsTheNewDocument) {
    Window w;
    TempFile file("<r><x/></r>");
    w.open(file.str());
    // The answers are taken in order: first the name to find, then its replacement. Here r becomes
    // root while its child x is carried over unchanged.
    w.prompter.inputAnswers = {"r", "root"};
    w.window.mnuSearchAndReplace->trigger();
    EXPECT_EQ(w.window.txtMessages->toPlainText(), "Replace complete.");
    EXPECT_TRUE(w.window.txtXML->toPlainText().contains("<root><x/></root>"));
}

// Editing commands rewrite the XML pane; the view stays where the user scrolled it. A new
// load starts at the top again.
TEST(FrmMain, TheXmlPaneKeepsItsScrollPositionUnlessANewDocumentIsLoaded) {
    Window w;
    w.window.show();
    std::string body;
    // Three hundred lines make the text much taller than the pane, which gives the scroll bar a
    // range to move in.
    for (int i = 0; i < 300; ++i) body += "line " + std::to_string(i) + "\n";
    TempFile file("<r><x>" + body + "</x></r>");
    w.open(file.str());
    // Pending show and layout events have to be handled before the scroll bar's range can be
    // relied on.
    QApplication::processEvents();
    QScrollBar* bar = w.window.txtXML->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 100);
    bar->setValue(150);

    w.prompter.inputAnswers = {"x", "y"};
    w.window.mnuSearchAndReplace->trigger();
    // The new text is checked before the position, so an unchanged scroll bar cannot pass merely
    // because the pane was never rewritten.
    ASSERT_TRUE(w.window.txtXML->toPlainText().contains("<y>line 0"));
    EXPECT_EQ(bar->value(), 150);

    w.window.mnuAddNode->trigger();
    FrmAddNode* dialog = w.window.addNodeDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->txtNodeName->setText("z");
    dialog->lstNodeType->setCurrentRow(1);  // NODE_ELEMENT
    dialog->txtPNodeIdx->setText("0");
    dialog->OKButton->click();
    ASSERT_TRUE(w.window.txtXML->toPlainText().contains("<z/>"));
    EXPECT_EQ(bar->value(), 150);

    // Opening the same file again still counts as a new load, so the position returns to 0 instead
    // of staying at 150.
    w.open(file.str());
    EXPECT_EQ(bar->value(), 0);
}

TEST(FrmMain, ListingsShowWithLineBreaks) {
    Window w;
    TempFile file("<r a=\"1\"/>");
    w.open(file.str());
    w.window.mnuListNodes->trigger();
    // The element has no value of its own, so its Value field is empty, while the attribute a is
    // listed one level deeper with its value 1.
    EXPECT_EQ(w.window.txtMessages->toPlainText(),
              "\tName: \tr\n\tValue: \t\n\tType: \telement\n\tAttributes\n\t\tName: \ta\tValue: \t1\n");
    // The map listing is written piece by piece; the pane shows the whole of it.
    w.window.mnuDisplayMapNodes->trigger();
    EXPECT_EQ(w.window.txtMessages->toPlainText(), "Name: r\tValue: \n\tAtt name: a\tValue: 1\n");
}

}  // namespace
}  // namespace domprobe

namespace domprobe {
namespace {

TEST(FrmMain, ShortcutsReachTheMenusFromThePanes) {
    Window w;
    w.window.show();
    w.window.activateWindow();
    // Qt matches window shortcuts only in the active window, so the key presses must wait until
    // activation has taken effect.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    w.window.txtMessages->setFocus();
    QTest::keyClick(w.window.txtMessages, Qt::Key_O, Qt::ControlModifier);
    // No file answer is queued, so the prompt ends as cancelled, but it is still recorded in
    // shown. That record is what proves Ctrl+O reached the Open command from inside a text pane.
    ASSERT_EQ(w.prompter.shown.size(), 1u);
    EXPECT_EQ(w.prompter.shown[0].kind, ui::Shown::Kind::OpenFile);

    // Ctrl+X is normally the cut key of a text widget. The window being hidden afterwards shows
    // that the key reached Exit instead.
    QTest::keyClick(w.window.txtXML, Qt::Key_X, Qt::ControlModifier);
    EXPECT_FALSE(w.window.isVisible());
}

}  // namespace
}  // namespace domprobe

namespace domprobe {
namespace {

// The answers given to the question about unsaved edits, and how often it was asked.
struct Answers {
    std::deque<Explorer::KeepEdits> queue;
    int asked = 0;
    void install(Explorer& e) {
        e.askToSave = [this] {
            ++asked;
            Explorer::KeepEdits answer = queue.front();
            queue.pop_front();
            return answer;
        };
    }
};

TEST(FrmMain, AnEditedDocumentIsNotDroppedWithoutAsking) {
    Window w;
    w.window.show();
    TempFile file("<r><x/></r>");
    w.open(file.str());
    Answers answers;
    answers.install(w.window.explorer());

    // Unedited: Exit closes at once.
    w.window.close();
    EXPECT_EQ(answers.asked, 0);
    w.window.show();

    w.prompter.inputAnswers = {"x", "y"};
    w.window.mnuSearchAndReplace->trigger();
    ASSERT_EQ(w.window.txtMessages->toPlainText(), "Replace complete.");

    // Ctrl+X with text selected in the XML pane: Cancel keeps the window and the edit.
    answers.queue = {Explorer::KeepEdits::Cancel};
    w.window.txtXML->selectAll();
    w.window.mnuExit->trigger();
    EXPECT_EQ(answers.asked, 1);
    EXPECT_TRUE(w.window.isVisible());
    EXPECT_TRUE(w.window.txtXML->toPlainText().contains("<y/>"));

    // Open asks before its dialog; Cancel calls the Open off.
    answers.queue = {Explorer::KeepEdits::Cancel};
    w.prompter.fileAnswers.push_back(file.str());
    w.window.mnuOpen->trigger();
    EXPECT_EQ(answers.asked, 2);
    EXPECT_EQ(w.prompter.fileAnswers.size(), 1u);  // no dialog shown
    EXPECT_EQ(w.window.explorer().sCurrentFile, file.str());
    w.prompter.fileAnswers.clear();

    // Save writes the file and lets the window close.
    answers.queue = {Explorer::KeepEdits::Save};
    w.window.mnuExit->trigger();
    EXPECT_EQ(answers.asked, 3);
    EXPECT_FALSE(w.window.isVisible());
    EXPECT_NE(file.read().find("<r><y/></r>"), std::string::npos);

    // Discard drops an edit made after the save.
    w.window.show();
    w.window.mnuAddNode->trigger();
    FrmAddNode* dialog = w.window.addNodeDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->txtNodeName->setText("z");
    dialog->lstNodeType->setCurrentRow(nodesmith::NODE_ELEMENT);
    dialog->txtPNodeIdx->setText("0");
    dialog->OKButton->click();
    answers.queue = {Explorer::KeepEdits::Discard};
    w.window.close();
    EXPECT_EQ(answers.asked, 4);
    EXPECT_FALSE(w.window.isVisible());
    EXPECT_EQ(file.read().find("<z/>"), std::string::npos);
}

TEST(FrmMain, TheQuestionOffersSaveDiscardAndCancel) {
    Window w(true);
    w.window.show();
    TempFile file("<r><x/></r>");
    w.open(file.str());
    w.prompter.inputAnswers = {"x", "y"};
    w.window.mnuSearchAndReplace->trigger();
    QString text;
    QMessageBox::StandardButtons buttons;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        text = box->text();
        buttons = box->standardButtons();
        box->button(QMessageBox::Cancel)->click();
    });
    w.window.close();
    EXPECT_EQ(text, "The document has changes that are not saved. Save them?");
    EXPECT_EQ(buttons, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    EXPECT_TRUE(w.window.isVisible());
    w.window.explorer().askToSave = [] { return Explorer::KeepEdits::Discard; };
}

// The pane draws only the rows in view; every key and the scroll bar reach every row.
TEST(TextPane, WrapsAtItsWidthAndScrollsToTheEnd) {
    application();
    TextPane pane;
    pane.resize(300, 200);
    pane.show();
    std::string text;
    for (int i = 0; i < 1000; ++i) text += "line " + std::to_string(i) + "\r\n";
    text += std::string(250, 'w') + "\r\n\tend";
    pane.setText(text);
    const int columns = pane.columns();
    ASSERT_GT(columns, 10);
    // One row a line, the long line over as many rows as its width needs, and the last line
    // without a line break.
    EXPECT_EQ(pane.rowCount(), 1000 + (250 + columns - 1) / columns + 1);
    EXPECT_EQ(pane.toPlainText(), displayText(text));

    QScrollBar* bar = pane.verticalScrollBar();
    QTest::keyClick(&pane, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(bar->maximum(), pane.rowCount() - bar->pageStep());
    QTest::keyClick(&pane, Qt::Key_PageUp);
    EXPECT_EQ(bar->value(), bar->maximum() - bar->pageStep());
    QTest::keyClick(&pane, Qt::Key_Up);
    EXPECT_EQ(bar->value(), bar->maximum() - bar->pageStep() - 1);
    QTest::keyClick(&pane, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(bar->value(), 0);

    // Narrower, the text takes more rows and the top row stays in view.
    bar->setValue(500);
    pane.resize(200, 200);
    EXPECT_GT(pane.rowCount(), 1000 + (250 + columns - 1) / columns + 1);
    EXPECT_EQ(bar->value(), 500);

    pane.selectAll();
    EXPECT_EQ(pane.selectedText(), displayText(text));
    pane.setText("");
    EXPECT_EQ(pane.rowCount(), 0);
    EXPECT_EQ(bar->maximum(), 0);
}

TEST(TextPane, CountsARowForEachLineAndEachWidthOfAWrappedOne) {
    application();
    TextPane pane;
    pane.resize(300, 200);
    pane.show();
    const int c = pane.columns();
    std::string accented;
    for (int i = 0; i <= c; ++i) accented += "\xc3\xa9";  // one column past the width, two bytes each
    const struct {
        std::string text;
        long rows;
    } cases[] = {
        {"", 0},
        {"a", 1},
        {"a\r\n", 1},
        {"a\r\nb", 2},
        {"\r\n\r\n", 2},
        {"a\rb\nc", 3},
        {std::string(c, 'x'), 1},
        {std::string(c, 'x') + "\r\n", 1},
        {std::string(c + 1, 'x'), 2},
        {accented, 2},
        {"\t" + std::string(c - 4, 'x') + "\t", 2},  // the second tab would pass the edge
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.text);
        pane.setText(row.text);
        EXPECT_EQ(pane.rowCount(), row.rows);
        EXPECT_EQ(pane.toPlainText(), displayText(row.text));
    }
}

TEST(TextPane, SelectsWithTheMouseAndCopies) {
    application();
    TextPane pane;
    pane.resize(300, 200);
    pane.show();
    const std::string text = "ab\tcd\r\nsecond line\r\n";
    pane.setText(text);
    const QFontMetrics metrics(pane.font());
    const int w = metrics.horizontalAdvance('M'), h = metrics.lineSpacing();
    // From before "b" on the first row to after "sec" on the second (the tab counts as the
    // blanks up to column 4).
    QTest::mousePress(pane.viewport(), Qt::LeftButton, {}, QPoint(4 + w + 1, 4 + h / 2));
    QTest::mouseMove(pane.viewport(), QPoint(4 + 3 * w + 1, 4 + h + h / 2));
    QMouseEvent move(QEvent::MouseMove, QPointF(4 + 3 * w + 1, 4 + h + h / 2), QPointF(), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(pane.viewport(), &move);
    EXPECT_EQ(pane.selectedText(), "b\tcd\nsec");
    pane.copy();
    EXPECT_EQ(QApplication::clipboard()->text(), "b\tcd\nsec");
}

}  // namespace
}  // namespace domprobe

namespace domprobe {
namespace {

// On a 1600 x 1000 screen at twice the scale the window opens whole, below its title bar,
// and can be made smaller still.
TEST(DomprobeProgram, FitsAScreenOf1600By1000AtTwiceTheScale) {
    TempFile file("<r><a/></r>");
    const auto dir = file.path().parent_path();
    std::ofstream(dir / "screen.json")
        << R"({"screens": [{"name": "s", "x": 0, "y": 0, "width": 1600, "height": 1000, "logicalDpi": 96}]})";
    const std::string picture = (dir / "window.png").string();
    auto run = ui::testing::runProgram(
        "/usr/bin/env", {"QT_SCALE_FACTOR=2", "QT_QPA_PLATFORM=offscreen:configfile=" + (dir / "screen.json").string(),
                         DOMPROBE_EXE, file.str(), "--root", "--screenshot", picture});
    EXPECT_EQ(run.status, 0) << run.err;
    const QImage image(QString::fromStdString(picture));
    ASSERT_FALSE(image.isNull());
    EXPECT_LE(image.width(), 1600);
    EXPECT_LE(image.height(), 1000 - 2 * 24);  // room for a title bar
    EXPECT_GE(image.height(), 700);
}

TEST(FrmMain, OpensWithinItsScreenAndShrinksToSmallOnes) {
    Window w;
    w.window.show();
    const QRect area = w.window.screen()->availableGeometry();
    EXPECT_TRUE(area.contains(w.window.frameGeometry())) << area.width() << "x" << area.height();
    // Half of a 1600 x 1000 screen, as at twice the scale, less a title bar.
    EXPECT_LE(w.window.minimumSizeHint().width(), 800);
    EXPECT_LE(w.window.minimumSizeHint().height(), 500 - 48);
}

}  // namespace
}  // namespace domprobe

namespace domprobe {
namespace {

// A long load or command shows the busy cursor and names itself in the status line while it
// runs; both go when it ends.
TEST(FrmMain, LongWorkShowsTheBusyCursorAndStatusLine) {
    Window w;
    w.window.show();
    w.window.setNoticeableSizes(0, 0);  // every load and command counts as long
    TempFile file("<r><a/></r>", "big.xml");
    std::vector<std::pair<QString, bool>> shown;  // each status line, with the cursor then
    QObject::connect(w.window.statusBar(), &QStatusBar::messageChanged, [&](const QString& text) {
        shown.emplace_back(
            text, QGuiApplication::overrideCursor() && QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor);
    });
    w.open(file.str());
    w.window.mnuListNodes->trigger();
    const std::vector<std::pair<QString, bool>> expected = {{QString("Loading big.xml") + QChar(0x2026), true},
                                                            {"", false},
                                                            {QString("List nodes") + QChar(0x2026), true},
                                                            {"", false}};
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // Small work shows nothing.
    shown.clear();
    w.window.setNoticeableSizes(1 << 30, 1 << 30);
    w.window.mnuListNodes->trigger();
    EXPECT_TRUE(shown.empty());
}

}  // namespace
}  // namespace domprobe
