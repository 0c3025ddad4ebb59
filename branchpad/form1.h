#pragma once
// The branchpad window: wires Qt widgets to the Viewer.

#include <QMainWindow>
#include <QPoint>
#include <QTimer>
#include <QTreeWidget>
#include <vector>

#include "branchpad/viewer.h"
#include "platform/ui/prompter.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace branchpad {

// The format of the data a tree item carries while it is dragged.
inline constexpr const char* kItemMime = "application/x-domkit-tree-item";

// The tree view: hands presses, moves, drags and drops to the viewer.
class NodeTreeWidget : public QTreeWidget {
    Q_OBJECT
public:
    NodeTreeWidget(Viewer& viewer, QWidget* parent = nullptr);
    TreeItem* itemOf(QTreeWidgetItem* item) const;
    QTreeWidgetItem* widgetItemOf(const TreeItem* item) const;
    // Rebuilds the widget's items from the viewer's tree.
    void refresh();
    // Drags source onto target as a press, a move with the left button and a drop over target
    // do, without the desktop's drag loop (the screenshot mode's drop). True when it moved.
    bool dropOnto(QTreeWidgetItem* source, QTreeWidgetItem* target);

    // While a drag runs: the wheel scrolls the tree, and a drag held near the top or bottom
    // edge scrolls it that way, the highlight following the item under the pointer.
    void beginDragScrolling();
    void endDragScrolling();
    bool dragScrolling() const { return dragScrolling_; }

signals:
    void statusChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void showHighlight();
    // The drag is over pos of the viewport: the item there becomes the highlight.
    void dragAt(QPoint pos);
    // One step of the scroll at an edge; stops when the pointer left the edges.
    void autoScrollStep();
    int edgeDirection(QPoint pos) const;
    // The drop over the highlighted item, shown in the widget; true when it moved.
    bool drop();
    // Shows the move of source, with its sub-items, to the first place under target.
    void moveFirstInto(TreeItem* source, TreeItem* target);
    Viewer& viewer_;
    QTreeWidgetItem* highlighted_ = nullptr;
    std::vector<QTreeWidgetItem*> widgetItems_;  // by item index from firstIndex_, filled by refresh()
    int firstIndex_ = 0;
    bool dragScrolling_ = false;
    QPoint dragPos_;
    QTimer autoScroll_;
};

class Form1 : public QMainWindow {
    Q_OBJECT
public:
    explicit Form1(ui::Prompter& prompter, QWidget* parent = nullptr);
    Viewer& viewer() { return viewer_; }
    // The file given on the command line: shown in the file box, loaded without validation
    // and displayed, its status in the status bar (Viewer::openAtStart). True when it loaded.
    bool openAtStart(const std::string& path);

    NodeTreeWidget* tvwNodeTree;
    QLineEdit* txtFile;
    QPushButton* btnFileChoose;
    QPushButton* btnLoad;
    QPushButton* btnDisplay;
    QRadioButton* optValidOn;
    QRadioButton* optValidOff;
    QLabel* stbStatus;

private:
    Viewer viewer_;
};

}  // namespace branchpad
