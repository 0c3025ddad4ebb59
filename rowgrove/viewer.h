#pragma once
// The state and commands of the rowgrove window, without the window.

#include <string>

#include "nodeview/node_tree.h"
#include "platform/ui/prompter.h"
#include "xmlservice/document.h"

namespace rowgrove {

inline constexpr const char* kTitle = "rowgrove";
inline constexpr const char* kDefaultFile = "recordset.xml";

// What Form1 holds and does; the window forwards its clicks here.
class Viewer {
public:
    explicit Viewer(ui::Prompter& prompter);

    void command1Click();  // Load
    void command2Click();  // Display in tree

    std::string Text1;  // starts as recordset.xml in the working directory, absolute
    xmlservice::Document oDocument;
    nodeview::NodeTree TreeView;

private:
    ui::Prompter& prompter_;
};

}  // namespace rowgrove
