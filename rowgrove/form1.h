#pragma once
// The rowgrove window: wires Qt widgets to the Viewer.

#include <QWidget>

#include "rowgrove/viewer.h"

class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace rowgrove {

class Form1 : public QWidget {
    Q_OBJECT
public:
    explicit Form1(ui::Prompter& prompter, QWidget* parent = nullptr);
    Viewer& viewer() { return viewer_; }
    // Rebuilds the widget's items from the viewer's tree.
    void refreshTree();
    // What a user does first: Load, then Display in tree.
    void loadAndDisplay();

    QTreeWidget* TreeView;
    QLineEdit* Text1;
    QPushButton* Command1;
    QPushButton* Command2;

private:
    Viewer viewer_;
};

}  // namespace rowgrove
