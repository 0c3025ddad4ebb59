/*
 * Checks how scripted prompters answer and record, how box text becomes one console line, and how
 * message boxes are held back. The scripted prompter hands out queued answers and lists what it
 * was asked. It also serves as the target behind the deferred one, where its list shows what has
 * come through.
 */
#include <gtest/gtest.h>

#include "platform/ui/prompter.h"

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
    // One message box, three input boxes and two file dialogs: calls that found their queue empty
    // are recorded too.
    ASSERT_EQ(prompter.shown.size(), 6u);
    auto boxes = prompter.messageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Done");
    EXPECT_EQ(boxes[0].icon, ui::Icon::Information);
    EXPECT_EQ(boxes[0].title, "Title");
    EXPECT_EQ(prompter.shown[1].defaultAnswer, "0");
}

TEST(ConsoleLineTest, LineBreaksBecomeBars) {
    // The pair "\r\n" makes one bar, not two.
    EXPECT_EQ(ui::consoleLine("a\r\nb\rc\nd", "T"), "[T] a | b | c | d");
    EXPECT_EQ(ui::consoleLine("", ""), "[] ");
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
    // The target has recorded four boxes by now; messageBoxes leaves the input box out.
    auto boxes = target.messageBoxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].text, "first");
    EXPECT_EQ(boxes[0].icon, ui::Icon::Critical);
    EXPECT_EQ(boxes[1].text, "second");
    EXPECT_EQ(boxes[2].text, "third");
    EXPECT_FALSE(deferred.holding());
}
