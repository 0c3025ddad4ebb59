#pragma once
// The modeless dialog "Add a node!": adds one node under a parent chosen by its index.

#include <QDialog>

#include "domprobe/explorer.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace domprobe {

class FrmAddNode : public QDialog {
    Q_OBJECT
public:
    // Loads the dialog with its own CDomFunctions object; throws component::Error when the
    // class cannot be created. The dialog deletes itself when it closes.
    FrmAddNode(Explorer& main, QWidget* parent);

    AddNodeDialog& core() { return core_; }

    QLabel* lblNodeName;
    QLineEdit* txtNodeName;
    QLabel* lblNodeType;
    QListWidget* lstNodeType;
    QLabel* lblPNodeIdx;
    QLineEdit* txtPNodeIdx;
    QLabel* lblNodeContent;
    QPlainTextEdit* txtNodeContent;
    QPushButton* OKButton;
    QPushButton* CancelButton;

    // The position of the selected node type, -1 when none is selected.
    int selectedNodeType() const;

private:
    void OKButtonClick();

    AddNodeDialog core_;
};

}  // namespace domprobe
