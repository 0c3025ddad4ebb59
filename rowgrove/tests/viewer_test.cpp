#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/ui/prompter.h"
#include "rowgrove/viewer.h"

namespace fs = std::filesystem;

namespace {

std::string temporaryFile(const std::string& name, const std::string& text) {
    // The process id in the name keeps test programs running at the same time from overwriting
    // each other's files.
    fs::path path = fs::temp_directory_path() / (std::to_string(::getpid()) + "-" + name);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is handed out.
    std::ofstream(path) << text;
    return path.string();
}

TEST(RowgroveViewerTest, StartsOnTheRecordsetFileOfTheWorkingDirectory) {
    ui::ScriptedPrompter prompter;
    rowgrove::Viewer viewer(prompter);
    EXPECT_EQ(viewer.Text1, (fs::current_path() / "recordset.xml").string());
    EXPECT_TRUE(viewer.oDocument.isNull());
    viewer.command2Click();  // nothing loaded: an empty tree
    EXPECT_TRUE(viewer.TreeView.empty());
}

TEST(RowgroveViewerTest, ShowsTheShippedRecordsetCollapsedAndRebuildsOnDisplay) {
    ui::ScriptedPrompter prompter;
    rowgrove::Viewer viewer(prompter);
    viewer.Text1 = RECORDSET_EXAMPLE;
    viewer.command1Click();
    ASSERT_EQ(prompter.messageBoxes().size(), 1u);
    EXPECT_EQ(prompter.messageBoxes()[0].text, "Succeeded");  // valid against its DTD
    EXPECT_EQ(prompter.messageBoxes()[0].title, "rowgrove");
    viewer.command2Click();
    std::string once = viewer.TreeView.outline();
    viewer.command2Click();
    EXPECT_EQ(viewer.TreeView.outline(), once);               // rebuilt, not doubled
    EXPECT_EQ(once.substr(0, once.find('\n')), "recordset");  // no "+": collapsed
    EXPECT_EQ(once.find('+'), std::string::npos);
    EXPECT_EQ(once.find("name"), std::string::npos);  // attributes are no items
    EXPECT_NE(once.find("      value\n        #text\n"), std::string::npos);
    viewer.TreeView.forEach([](const nodeview::TreeItem& item, int) { EXPECT_TRUE(item.tag.isNull()); });
}

TEST(RowgroveViewerTest, ValidationIsOnSoAnInvalidFileReportsItsError) {
    ui::ScriptedPrompter prompter;
    rowgrove::Viewer viewer(prompter);
    viewer.Text1 = temporaryFile("invalid.xml", "<!DOCTYPE r [<!ELEMENT r EMPTY>]>\n<r><extra/></r>\n");
    viewer.command1Click();
    fs::remove(viewer.Text1);
    ASSERT_EQ(prompter.messageBoxes().size(), 1u);
    const std::string text = prompter.messageBoxes()[0].text;
    EXPECT_NE(text.find("\r\n2\r\n<r><extra/></r>"), std::string::npos) << text;
}

}  // namespace
