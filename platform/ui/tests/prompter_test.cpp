#include <gtest/gtest.h>

#include <QApplication>
#include <QInputDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QTimer>

#include "platform/ui/prompter.h"
#include "platform/ui/qt_prompter.h"
#include "platform/ui/qt_test_application.h"

TEST(ScriptedPrompterTest, AnswersFromItsQueuesAndRecordsWhatWasShown) {
    ui::ScriptedPrompter prompter;
    prompter.inputAnswers = {std::string("7"), std::nullopt};
    prompter.fileAnswers = {std::string("/tmp/a.xml")};
    prompter.messageBox("Done", ui::Icon::Information, "Title");
    EXPECT_EQ(prompter.inputBox("Index?", "Inspect", "0"), std::optional<std::string>("7"));
    EXPECT_EQ(prompter.inputBox("Index?", "Inspect", "0"), std::nullopt);
    EXPECT_EQ(prompter.inputBox("Index?", "Inspect", "0"), std::nullopt);  // queue empty: cancelled
    EXPECT_EQ(prompter.openFile("XML Files (*.xml)|*.xml", ""), std::optional<std::string>("/tmp/a.xml"));
    EXPECT_EQ(prompter.openFile("XML Files (*.xml)|*.xml", ""), std::nullopt);
    ASSERT_EQ(prompter.shown.size(), 6u);
    auto boxes = prompter.messageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Done");
    EXPECT_EQ(boxes[0].icon, ui::Icon::Information);
    EXPECT_EQ(boxes[0].title, "Title");
    EXPECT_EQ(prompter.shown[1].defaultAnswer, "0");
}

TEST(ConsoleLineTest, LineBreaksBecomeBars) {
    EXPECT_EQ(ui::consoleLine("a\r\nb\rc\nd", "T"), "[T] a | b | c | d");
    EXPECT_EQ(ui::consoleLine("", ""), "[] ");
}

TEST(QtFilterTest, ConvertsBarSeparatedFilters) {
    EXPECT_EQ(ui::qtFilter("XML Files (*.xml)|*.xml|All Files (*.*)|*.*"), "XML Files (*.xml);;All Files (*.*)");
    EXPECT_EQ(ui::qtFilter("Documents|*.doc;*.docx"), "Documents (*.doc *.docx)");
    EXPECT_EQ(ui::qtFilter(""), "");
}

TEST(DeferredPrompterTest, HoldsMessageBoxesUntilReleasedAndPassesTheRestAtOnce) {
    ui::ScriptedPrompter target;
    target.inputAnswers = {std::string("yes")};
    ui::DeferredPrompter deferred(target);
    deferred.messageBox("first", ui::Icon::Critical, "T");
    deferred.messageBox("second", ui::Icon::None, "T");
    EXPECT_EQ(deferred.inputBox("Go on?", "T", ""), std::optional<std::string>("yes"));
    ASSERT_EQ(target.shown.size(), 1u);  // only the input box so far
    deferred.release();
    deferred.messageBox("third", ui::Icon::None, "T");
    deferred.release();  // a second release shows nothing twice
    auto boxes = target.messageBoxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].text, "first");
    EXPECT_EQ(boxes[0].icon, ui::Icon::Critical);
    EXPECT_EQ(boxes[1].text, "second");
    EXPECT_EQ(boxes[2].text, "third");
    EXPECT_FALSE(deferred.holding());
}

// Titles that title bars cut when the box was sized to its text alone.
TEST(QtPrompterTest, BoxesAreWideEnoughForTheirTitles) {
    ui::testing::application();
    struct Row {
        const char* title;
        const char* text;
    };
    const Row rows[] = {
        {"Search & Replace", "New Element type"},
        {"doctype", ""},
        {"Error 91 CDomFunctions.AddNode", "Object variable not set"},
        {"rowgrove", "Succeeded"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.title);
        const int needed = ui::widthForTitle(row.title);
        EXPECT_GT(needed, QFontMetrics(QApplication::font()).horizontalAdvance(row.title));
        auto box = ui::makeMessageBox(row.text, ui::Icon::Exclamation, row.title, nullptr);
        box->show();
        QApplication::processEvents();
        EXPECT_GE(box->width(), needed);
        EXPECT_EQ(box->text(), row.text);
        auto input = ui::makeInputBox(row.text, row.title, "old", nullptr);
        input->show();
        QApplication::processEvents();
        EXPECT_GE(input->width(), needed);
        EXPECT_EQ(input->labelText(), row.text);
        EXPECT_EQ(input->textValue(), "old");
    }
}

// A box shown for a window on screen stands over that window and takes the focus.
TEST(QtPrompterTest, AMessageBoxStandsOverItsWindowWithTheFocus) {
    ui::testing::application();
    QMainWindow window;
    window.setGeometry(300, 200, 640, 480);
    window.show();
    QApplication::processEvents();
    ui::QtPrompter prompter(&window);
    QRect seen;
    bool active = false;
    QString title;
    // Looks at the box while it waits for its answer (activation arrives as an event), then answers it.
    QTimer poll;
    int polls = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        active = box->isActiveWindow();
        if (!active && ++polls < 100) return;
        seen = box->frameGeometry();
        title = box->windowTitle();
        box->accept();
    });
    poll.start(10);
    prompter.messageBox("Cannot open the script file", ui::Icon::Critical, "benchmill");
    EXPECT_EQ(title, "benchmill");
    EXPECT_TRUE(active);
    EXPECT_TRUE(window.frameGeometry().contains(seen.center())) << seen.x() << "," << seen.y();
}
