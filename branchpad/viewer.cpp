#include "branchpad/viewer.h"

#include "nodeview/load.h"

namespace branchpad {

namespace {

// The viewer sets validation on every load, from its two option buttons.
nodeview::Validation validationOf(bool bValidation) {
    return bValidation ? nodeview::Validation::On : nodeview::Validation::Off;
}

}  // namespace

void Viewer::optValidOnClick() {
    bValidation = true;
    prompter_.messageBox(kValidationOn, ui::Icon::None, kTitle);
}

void Viewer::optValidOffClick() { bValidation = false; }

void Viewer::btnFileChooseClick() {
    // No filter; a cancelled dialog keeps the preset name.
    if (auto chosen = prompter_.openFile("", txtFile)) txtFile = *chosen;
}

void Viewer::btnLoadClick() {
    // The tree is left alone: until the next Display it still shows the previous document.
    oDocument = nodeview::loadTypedPath(txtFile, validationOf(bValidation));
    prompter_.messageBox(nodeview::loadReport(oDocument), ui::Icon::None, kTitle);
}

void Viewer::btnDisplayClick() {
    selectedItem = nullptr;
    dropHighlight = nullptr;
    xmlservice::Node root = oDocument.isNull() ? xmlservice::Node() : oDocument.documentElement();
    nodeview::buildNodeTree(tvwNodeTree, root, {.expandTop = true, .keepTags = true});
}

bool Viewer::openAtStart(const std::string& path) {
    txtFile = path;
    oDocument = nodeview::loadTypedPath(txtFile, validationOf(bValidation));
    btnDisplayClick();
    const xmlservice::ParseError error = oDocument.parseError();
    if (error.errorCode == 0) return true;
    statusText = "Status: " + error.reason;
    prompter_.messageBox(nodeview::loadReport(oDocument), ui::Icon::None, kTitle);
    return false;
}

void Viewer::mouseDown(TreeItem* hit) {
    statusText = kStatusMouseDown;
    selectedItem = hit;
}

bool Viewer::mouseMove(int buttons) {
    if (buttons != kLeftButton) return false;
    bDragging = true;
    return true;
}

void Viewer::dragOver(TreeItem* hit) {
    if (bDragging) dropHighlight = hit;
}

bool Viewer::dragDrop() {
    bool moved = false;
    if (dropHighlight) {
        if (selectedItem && selectedItem->index == dropHighlight->index) return false;  // dropped on itself
        // A drag that began over empty space carries nothing to move.
        if (selectedItem) {
            xmlservice::Node source = selectedItem->tag;
            xmlservice::Node target = dropHighlight->tag;
            if (!target.isNull() && target.nodeType() == xmlservice::node_type::element) {
                try {
                    target.insertBefore(source, target.firstChild());
                    moved = true;
                } catch (const component::Error&) {
                    // The service refuses to put a node inside its own subtree: nothing moves.
                }
                if (moved && !NodeTree::contains(selectedItem, dropHighlight))
                    tvwNodeTree.moveToFirstChild(selectedItem, dropHighlight);
            }
        }
    }
    dropHighlight = nullptr;
    bDragging = false;
    return moved;
}

}  // namespace branchpad
