/*
 * Checks the Qt side of the prompter with real widgets: the conversion of file filters, the width
 * of boxes against their titles, and the place and focus of a message box. The widget tests fetch
 * the shared application first, then show a box and let events run before measuring it. The last
 * one blocks inside messageBox, so a timer set up beforehand looks at the box and answers it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QInputDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QTimer>

#include "platform/ui/prompter.h"
#include "platform/ui/qt_prompter.h"
#include "platform/ui/qt_test_application.h"

TEST(QtFilterTest, ConvertsBarSeparatedFilters) {
    EXPECT_EQ(ui::qtFilter("XML Files (*.xml)|*.xml|All Files (*.*)|*.*"), "XML Files (*.xml);;All Files (*.*)");
    EXPECT_EQ(ui::qtFilter("Documents|*.doc;*.docx"), "Documents (*.doc *.docx)");
    EXPECT_EQ(ui::qtFilter(""), "");
}

// Titles that title bars cut when the box was sized to its text alone.
TEST(QtPrompterTest, BoxesAreWideEnoughForTheirTitles) {
    // Widgets and fonts need the QApplication, so this comes before them.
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
        // The box gets 100 ticks of 10 ms, about a second, to become active. After that it is
        // answered anyway, so the test fails on active instead of hanging.
        if (!active && ++polls < 100) return;
        seen = box->frameGeometry();
        title = box->windowTitle();
        box->accept();
    });
    // Must run before messageBox, which does not return until the box is answered.
    poll.start(10);
    prompter.messageBox("Cannot open the script file", ui::Icon::Critical, "benchmill");
    EXPECT_EQ(title, "benchmill");
    EXPECT_TRUE(active);
    // The centre is compared, so the box may reach beyond the window's edges.
    EXPECT_TRUE(window.frameGeometry().contains(seen.center())) << seen.x() << "," << seen.y();
}
