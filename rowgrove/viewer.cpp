#include "rowgrove/viewer.h"

#include <filesystem>

#include "nodeview/load.h"

namespace rowgrove {

Viewer::Viewer(ui::Prompter& prompter)
    : Text1((std::filesystem::current_path() / kDefaultFile).string()), prompter_(prompter) {}

void Viewer::command1Click() {
    // Validation stays at the service's default: on.
    oDocument = nodeview::loadTypedPath(Text1, nodeview::Validation::ServiceDefault);
    prompter_.messageBox(nodeview::loadReport(oDocument), ui::Icon::None, kTitle);
}

void Viewer::command2Click() {
    xmlservice::Node root = oDocument.isNull() ? xmlservice::Node() : oDocument.documentElement();
    nodeview::buildNodeTree(TreeView, root, {.expandTop = false, .keepTags = false});
}

}  // namespace rowgrove
