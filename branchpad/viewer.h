#pragma once
// The state and commands of the branchpad window, without the window.

#include <string>

#include "nodeview/node_tree.h"
#include "platform/ui/prompter.h"
#include "xmlservice/document.h"

namespace branchpad {

// The viewers' shared tree, by the names the window and its tests use.
using nodeview::NodeTree;
using nodeview::TreeItem;

inline constexpr const char* kTitle = "branchpad";
inline constexpr const char* kStatusNormal = "Status: normal";
inline constexpr const char* kStatusMouseDown = "MouseDown";
inline constexpr const char* kValidationOn = "Validation on";
inline constexpr int kLeftButton = 1;

// What Form1 holds and does; the window forwards its events here.
class Viewer {
public:
    explicit Viewer(ui::Prompter& prompter) : prompter_(prompter) {}

    void optValidOnClick();
    void optValidOffClick();
    void btnFileChooseClick();
    void btnLoadClick();
    void btnDisplayClick();
    // The file given on the command line: loaded without validation and displayed. A file
    // that fails to load shows the Load command's report and puts the reason in the status
    // bar, so that an empty tree is never taken for an empty document. True when it loaded.
    bool openAtStart(const std::string& path);
    // A button pressed over the tree; hit is the item under the pointer, or null.
    void mouseDown(TreeItem* hit);
    // The mouse moved over the tree with these buttons (1 left, 2 right, 4 middle, or'ed);
    // true when a drag begins.
    bool mouseMove(int buttons);
    // A drag over the tree; hit is the item under the pointer, or null.
    void dragOver(TreeItem* hit);
    // The drop; true when a node moved.
    bool dragDrop();

    std::string txtFile;
    bool bValidation = false;
    bool bDragging = false;
    xmlservice::Document oDocument;
    NodeTree tvwNodeTree;
    TreeItem* selectedItem = nullptr;
    TreeItem* dropHighlight = nullptr;
    std::string statusText = kStatusNormal;

private:
    ui::Prompter& prompter_;
};

}  // namespace branchpad
