#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "branchpad/viewer.h"
#include "nodeview/load.h"

namespace fs = std::filesystem;
using branchpad::TreeItem;
using branchpad::Viewer;

namespace {

// Has nodes before the root, attributes and one child of several node kinds, so that the outline
// shows what the tree leaves out and how it names the rest.
constexpr const char* kSample =
    "<?xml version=\"1.0\"?>\n"
    "<!-- before -->\n"
    "<?pi before?>\n"
    "<root a=\"1\"><x>text1</x><y b=\"2\"><z/></y>tail<![CDATA[cd]]><!--c--><?p d?></root>\n";

constexpr const char* kInvalid =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE root [<!ELEMENT root (a)><!ELEMENT a EMPTY>]>\n"
    "<root><b/></root>\n";

class ViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep runs side by side out of each other's files.
        dir_ = fs::temp_directory_path() / ("branchpad-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string write(const std::string& name, const std::string& text) {
        fs::path path = dir_ / name;
        // The stream is a temporary, so the file is closed at the end of this statement, before
        // the viewer reads it.
        std::ofstream(path) << text;
        return path.string();
    }
    void loadAndDisplay(const std::string& text) {
        viewer.txtFile = write("doc.xml", text);
        viewer.btnLoadClick();
        viewer.btnDisplayClick();
    }
    // The item reached from the top item by child positions, e.g. {1, 0}.
    TreeItem* at(std::initializer_list<int> path) {
        // An empty path gives the top item itself; a child position that does not exist throws.
        TreeItem* item = viewer.tvwNodeTree.topLevel().at(0).get();
        for (int i : path) item = item->children.at(i).get();
        return item;
    }
    // Follows the order the window uses. A refused move skips the drag-over and the drop, as the
    // widget does.
    void drag(TreeItem* source, TreeItem* target, int buttons = branchpad::kLeftButton) {
        viewer.mouseDown(source);
        if (viewer.mouseMove(buttons)) {
            viewer.dragOver(target);
            viewer.dragDrop();
        }
    }
    std::string rootXml() { return viewer.oDocument.documentElement().xml(); }

    fs::path dir_;
    // Declared before the viewer, which refers to it, so it is built first and destroyed last.
    ui::ScriptedPrompter prompter;
    Viewer viewer{prompter};
};

TEST_F(ViewerTest, TreeShowsTheRootsSubtreeWithoutAttributesOrOutsideNodes) {
    loadAndDisplay(kSample);
    EXPECT_EQ(viewer.tvwNodeTree.outline(),
              "+root\n"
              "  x\n"
              "    #text\n"
              "  y\n"
              "    z\n"
              "  #text\n"
              "  #cdata-section\n"
              "  #comment\n"
              "  p\n");
    // Each item is tied to its node.
    EXPECT_EQ(at({1})->tag, viewer.oDocument.documentElement().childNodes().item(1));
    // The one box comes from loading; displaying shows none.
    ASSERT_EQ(prompter.messageBoxes().size(), 1u);
    EXPECT_EQ(prompter.messageBoxes()[0].text, "Succeeded");
    EXPECT_EQ(prompter.messageBoxes()[0].title, branchpad::kTitle);
}

// Five calls give four boxes, because switching validation off shows none. The same file passes,
// fails and passes again, which proves that the switch is read at each load.
TEST_F(ViewerTest, ValidationSwitchDecidesWhetherAnInvalidFileLoads) {
    viewer.txtFile = write("invalid.xml", kInvalid);
    viewer.btnLoadClick();
    viewer.optValidOnClick();
    viewer.btnLoadClick();
    viewer.optValidOffClick();
    viewer.btnLoadClick();
    auto boxes = prompter.messageBoxes();
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0].text, "Succeeded");
    EXPECT_EQ(boxes[1].text, "Validation on");
    // reason, line and source text on three lines
    const std::string& error = boxes[2].text;
    // The second search starts 2 past the first line end, which skips its "\r\n". The middle part
    // is then the line number, 3, and the rest is the source line.
    auto first = error.find("\r\n"), second = error.find("\r\n", first + 2);
    ASSERT_NE(second, std::string::npos) << error;
    EXPECT_FALSE(error.substr(0, first).empty());
    EXPECT_EQ(error.substr(first + 2, second - first - 2), "3");
    EXPECT_EQ(error.substr(second + 2), "<root><b/></root>");
    EXPECT_EQ(boxes[3].text, "Succeeded");
}

TEST_F(ViewerTest, DropsMoveTheNodeFirstIntoTheTargetElement) {
    struct Row {
        const char* what;
        std::initializer_list<int> source, target;
        const char* xml;      // the root's xml afterwards
        const char* outline;  // the tree afterwards
    };
    const Row rows[] = {
        {"text onto an element",
         {0, 0},
         {1},
         "<root a=\"1\"><x/><y b=\"2\">text1<z/></y>tail</root>",
         "+root\n  x\n  y\n    #text\n    z\n  #text\n"},
        {"text onto text moves nothing",
         {2},
         {0, 0},
         "<root a=\"1\"><x>text1</x><y b=\"2\"><z/></y>tail</root>",
         "+root\n  x\n    #text\n  y\n    z\n  #text\n"},
        {"element onto its own parent",
         {1},
         {},
         "<root a=\"1\"><y b=\"2\"><z/></y><x>text1</x>tail</root>",
         "+root\n  y\n    z\n  x\n    #text\n  #text\n"},
        {"element onto its own descendant moves nothing",
         {1},
         {1, 0},
         "<root a=\"1\"><x>text1</x><y b=\"2\"><z/></y>tail</root>",
         "+root\n  x\n    #text\n  y\n    z\n  #text\n"},
        {"the top item onto another item moves nothing",
         {},
         {0},
         "<root a=\"1\"><x>text1</x><y b=\"2\"><z/></y>tail</root>",
         "+root\n  x\n    #text\n  y\n    z\n  #text\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        prompter.shown.clear();
        loadAndDisplay("<root a=\"1\"><x>text1</x><y b=\"2\"><z/></y>tail</root>");
        drag(at(row.source), at(row.target));
        EXPECT_EQ(rootXml(), row.xml);
        EXPECT_EQ(viewer.tvwNodeTree.outline(), row.outline);
        EXPECT_EQ(viewer.dropHighlight, nullptr);
        EXPECT_FALSE(viewer.bDragging);
    }
}

TEST_F(ViewerTest, DropsThatMoveNothing) {
    const std::string original = "<root><x>t</x><y/></root>";
    const std::string outline = "+root\n  x\n    #text\n  y\n";

    loadAndDisplay(original);
    // The state left behind here is part of the expected behaviour, so both the highlight and the
    // dragging flag are checked.
    drag(at({0}), at({0}));  // onto itself: stays highlighted, still dragging
    EXPECT_EQ(rootXml(), original);
    EXPECT_EQ(viewer.dropHighlight, at({0}));
    EXPECT_TRUE(viewer.bDragging);

    loadAndDisplay(original);
    drag(at({0}), nullptr);  // released over empty space
    EXPECT_EQ(rootXml(), original);
    EXPECT_FALSE(viewer.bDragging);

    loadAndDisplay(original);
    drag(nullptr, at({1}));  // pressed on empty space, then dragged
    EXPECT_EQ(rootXml(), original);
    EXPECT_EQ(viewer.tvwNodeTree.outline(), outline);

    loadAndDisplay(original);
    // The right button, the middle one, and left with right (3): the left button must be down
    // alone for a drag to start.
    for (int buttons : {2, 4, 1 | 2}) {
        viewer.mouseDown(at({0}));
        EXPECT_FALSE(viewer.mouseMove(buttons)) << buttons;
        EXPECT_FALSE(viewer.bDragging);
    }
    // A refused move leaves the status text that the press had set.
    EXPECT_EQ(viewer.statusText, branchpad::kStatusMouseDown);
}

TEST_F(ViewerTest, LoadLeavesTheTreeOnThePreviousDocumentUntilDisplay) {
    loadAndDisplay("<root><x>t</x><y/></root>");
    // Loading puts a new document in the viewer, so this handle is kept to look at the first one
    // afterwards.
    xmlservice::Document first = viewer.oDocument;
    viewer.txtFile = write("second.xml", "<other/>");
    viewer.btnLoadClick();
    EXPECT_EQ(viewer.tvwNodeTree.outline(), "+root\n  x\n    #text\n  y\n");
    // The tree's items are still tied to the first document's nodes: y goes into x ahead of t,
    // although the viewer already holds the second document.
    drag(at({1}), at({0}));  // moves nodes of the first document
    EXPECT_EQ(first.documentElement().xml(), "<root><x><y/>t</x></root>");
    viewer.btnDisplayClick();
    EXPECT_EQ(viewer.tvwNodeTree.outline(), "+other\n");
}

TEST_F(ViewerTest, DisplayWithoutADocumentClearsTheTree) {
    viewer.btnDisplayClick();
    EXPECT_TRUE(viewer.tvwNodeTree.empty());
    loadAndDisplay("<root/>");
    // The missing end tag makes the load fail, and displaying then empties the tree instead of
    // keeping the earlier one.
    viewer.txtFile = write("broken.xml", "<root>");
    viewer.btnLoadClick();
    viewer.btnDisplayClick();
    EXPECT_TRUE(viewer.tvwNodeTree.empty());
    // Both loads show a box, whether they succeed or fail.
    EXPECT_TRUE(prompter.shown.size() >= 2);
}

TEST_F(ViewerTest, AFileGivenAtStartThatFailsToLoadSaysWhy) {
    EXPECT_TRUE(viewer.openAtStart(write("good.xml", "<root><x/></root>")));
    EXPECT_EQ(viewer.tvwNodeTree.outline(), "+root\n  x\n");
    EXPECT_EQ(viewer.statusText, branchpad::kStatusNormal);
    EXPECT_TRUE(prompter.shown.empty());  // a good file shows no box

    const std::string missing = (dir_ / "missing.xml").string();
    EXPECT_FALSE(viewer.openAtStart(missing));
    // The tree of the good file is gone after the failed load, not left standing.
    EXPECT_TRUE(viewer.tvwNodeTree.empty());
    ASSERT_EQ(prompter.messageBoxes().size(), 1u);
    const std::string reason = viewer.oDocument.parseError().reason;
    EXPECT_NE(reason.find("missing.xml"), std::string::npos) << reason;
    EXPECT_EQ(prompter.messageBoxes()[0].text, nodeview::loadReport(viewer.oDocument));
    // The status carries the reason alone, while the box holds the full report.
    EXPECT_EQ(viewer.statusText, "Status: " + reason);
}

TEST_F(ViewerTest, FileChooserKeepsThePresetNameWhenCancelled) {
    viewer.txtFile = "preset.xml";
    // No answer has been scripted yet, which counts as cancelling.
    viewer.btnFileChooseClick();
    EXPECT_EQ(viewer.txtFile, "preset.xml");
    prompter.fileAnswers.push_back(std::string("/data/chosen.xml"));
    viewer.btnFileChooseClick();
    EXPECT_EQ(viewer.txtFile, "/data/chosen.xml");
    // The first recorded dialog: its title is the name that was in the file box when it opened.
    EXPECT_EQ(prompter.shown[0].text, "");  // no filter
    EXPECT_EQ(prompter.shown[0].title, "preset.xml");
}

}  // namespace
