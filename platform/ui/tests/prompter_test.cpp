#include <gtest/gtest.h>

#include "platform/ui/prompter.h"
#include "platform/ui/qt_prompter.h"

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
