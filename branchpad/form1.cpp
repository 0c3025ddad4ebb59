#include "branchpad/form1.h"

#include <QApplication>
#include <QDrag>
#include <QScrollBar>
#include <QWheelEvent>
#include <QDragEnterEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include "nodeview/tree_widget.h"
#include "nodeview/window_fit.h"

namespace branchpad {
namespace {
// How the window's width is shared between the tree and the controls on its right.
constexpr int kTreeShare = 4;
constexpr int kSideShare = 3;
// At this width the 4:3 shares give the tree about 434 of the 760 pixels, before margins and
// spacing.
const QSize kOpeningSize(760, 500);

// A widget item that knows the viewer's item it shows.
class NodeWidgetItem : public QTreeWidgetItem {
public:
    // A type of its own lets itemOf() tell these items from plain ones before it casts.
    static constexpr int kType = QTreeWidgetItem::UserType + 1;
    explicit NodeWidgetItem(TreeItem* item) : QTreeWidgetItem(kType), item(item) {}
    NodeWidgetItem(QTreeWidgetItem* parent, TreeItem* item) : QTreeWidgetItem(parent, kType), item(item) {}
    // Points into the viewer's tree without owning the item, so it is good just as long as that
    // tree keeps it.
    TreeItem* const item;
};

// Packs the pressed buttons into the bit mask that Viewer::mouseMove takes: left 1, right 2,
// middle 4, so left and right together give 3.
int buttonState(Qt::MouseButtons buttons) {
    int state = 0;
    if (buttons & Qt::LeftButton) state |= 1;
    if (buttons & Qt::RightButton) state |= 2;
    if (buttons & Qt::MiddleButton) state |= 4;
    return state;
}
}  // namespace

NodeTreeWidget::NodeTreeWidget(Viewer& viewer, QWidget* parent) : QTreeWidget(parent), viewer_(viewer) {
    setHeaderHidden(true);
    setEditTriggers(NoEditTriggers);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // A drag held at an edge scrolls a row a step, as item views do.
    autoScroll_.setInterval(50);
    connect(&autoScroll_, &QTimer::timeout, this, &NodeTreeWidget::autoScrollStep);
    connect(this, &QTreeWidget::itemExpanded, [this](QTreeWidgetItem* item) {
        if (TreeItem* t = itemOf(item)) t->expanded = true;
    });
    connect(this, &QTreeWidget::itemCollapsed, [this](QTreeWidgetItem* item) {
        if (TreeItem* t = itemOf(item)) t->expanded = false;
    });
}

// Null stands for empty space as well as for an item of another type, so callers can pass the
// result of itemAt() straight in.
TreeItem* NodeTreeWidget::itemOf(QTreeWidgetItem* item) const {
    return item && item->type() == NodeWidgetItem::kType ? static_cast<NodeWidgetItem*>(item)->item : nullptr;
}

// Finds the widget item by index instead of searching: with firstIndex_ 10, an item of index 12 is
// in slot 2. The slot must also point back to the same item, so an item from an earlier fill gives
// null. The index is read from the item, which must therefore still exist.
QTreeWidgetItem* NodeTreeWidget::widgetItemOf(const TreeItem* item) const {
    if (!item) return nullptr;
    const auto at = static_cast<std::size_t>(item->index - firstIndex_);
    if (item->index < firstIndex_ || at >= widgetItems_.size() || itemOf(widgetItems_[at]) != item) return nullptr;
    return widgetItems_[at];
}

void NodeTreeWidget::refresh() {
    highlighted_ = nullptr;
    // Made afresh, so that a small tree does not keep the room a large one took.
    std::vector<QTreeWidgetItem*>().swap(widgetItems_);
    // Each widget item is filed under its item's index, which runs through the tree's range
    // of indexes.
    const NodeTree& tree = viewer_.tvwNodeTree;
    firstIndex_ = tree.firstIndex();
    widgetItems_.resize(tree.size());
    nodeview::fillTreeWidget(*this, tree, [&](const TreeItem& item, QTreeWidgetItem* parent) {
        // The widget shows the viewer's own tree, which drops change through the widget.
        auto* shown = const_cast<TreeItem*>(&item);
        auto* widgetItem = parent ? new NodeWidgetItem(parent, shown) : new NodeWidgetItem(shown);
        widgetItems_[static_cast<std::size_t>(item.index - firstIndex_)] = widgetItem;
        return widgetItem;
    });
    if (QTreeWidgetItem* selected = widgetItemOf(viewer_.selectedItem)) setCurrentItem(selected);
}

void NodeTreeWidget::mousePressEvent(QMouseEvent* event) {
    // The base class goes first because it sets a selection of its own; the viewer then decides,
    // and the widget's selection is made to follow it.
    QTreeWidget::mousePressEvent(event);
    viewer_.mouseDown(itemOf(itemAt(event->position().toPoint())));
    if (QTreeWidgetItem* selected = widgetItemOf(viewer_.selectedItem)) setCurrentItem(selected);
    else clearSelection();
    emit statusChanged();
}

void NodeTreeWidget::mouseMoveEvent(QMouseEvent* event) {
    if (!viewer_.mouseMove(buttonState(event->buttons()))) return;
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    mime->setData(kItemMime, QByteArray());
    drag->setMimeData(mime);
    if (QTreeWidgetItem* selected = widgetItemOf(viewer_.selectedItem))
        drag->setPixmap(viewport()->grab(visualItemRect(selected)));
    // The desktop's drag loop takes the wheel for itself: the tree's filter is installed once
    // the loop runs, so that it sees the wheel first.
    dragScrolling_ = true;
    QTimer::singleShot(0, this, [this] {
        if (dragScrolling_) beginDragScrolling();
    });
    drag->exec(Qt::MoveAction);
    endDragScrolling();
}

void NodeTreeWidget::beginDragScrolling() {
    dragScrolling_ = true;
    qApp->removeEventFilter(this);
    qApp->installEventFilter(this);
}

void NodeTreeWidget::endDragScrolling() {
    dragScrolling_ = false;
    autoScroll_.stop();
    qApp->removeEventFilter(this);
}

bool NodeTreeWidget::eventFilter(QObject* watched, QEvent* event) {
    if (dragScrolling_ && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const int rows = wheel->angleDelta().y() / 120 * QApplication::wheelScrollLines();
        verticalScrollBar()->setValue(verticalScrollBar()->value() - rows);
        dragAt(viewport()->mapFromGlobal(wheel->globalPosition().toPoint()));
        return true;
    }
    return QTreeWidget::eventFilter(watched, event);
}

int NodeTreeWidget::edgeDirection(QPoint pos) const {
    const int margin = autoScrollMargin();
    if (pos.y() < margin) return -1;
    if (pos.y() > viewport()->height() - margin) return 1;
    return 0;
}

void NodeTreeWidget::dragAt(QPoint pos) {
    dragPos_ = pos;
    viewer_.dragOver(itemOf(itemAt(pos)));
    showHighlight();
}

void NodeTreeWidget::autoScrollStep() {
    const int direction = edgeDirection(dragPos_);
    if (direction == 0) return autoScroll_.stop();
    verticalScrollBar()->setValue(verticalScrollBar()->value() + direction);
    dragAt(dragPos_);
}

void NodeTreeWidget::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasFormat(kItemMime)) event->acceptProposedAction();
    else event->ignore();
}

void NodeTreeWidget::dragMoveEvent(QDragMoveEvent* event) {
    if (!event->mimeData()->hasFormat(kItemMime)) return event->ignore();
    dragAt(event->position().toPoint());
    if (edgeDirection(dragPos_) != 0 && !autoScroll_.isActive()) autoScroll_.start();
    event->acceptProposedAction();
}

void NodeTreeWidget::dragLeaveEvent(QDragLeaveEvent* event) {
    autoScroll_.stop();
    QTreeWidget::dragLeaveEvent(event);
}

void NodeTreeWidget::dropEvent(QDropEvent* event) {
    autoScroll_.stop();
    if (!event->mimeData()->hasFormat(kItemMime)) return event->ignore();
    drop();
    event->acceptProposedAction();
}

bool NodeTreeWidget::drop() {
    // Source and target are read before dragDrop(), which clears the highlight when it moves an
    // item.
    TreeItem* source = viewer_.selectedItem;
    TreeItem* target = viewer_.dropHighlight;
    bool moved = viewer_.dragDrop();
    showHighlight();
    if (moved) moveFirstInto(source, target);
    return moved;
}

bool NodeTreeWidget::dropOnto(QTreeWidgetItem* source, QTreeWidgetItem* target) {
    viewer_.mouseDown(itemOf(source));
    if (QTreeWidgetItem* selected = widgetItemOf(viewer_.selectedItem)) setCurrentItem(selected);
    emit statusChanged();
    // 1 is the left button in the mask of buttonState(). If the viewer refuses the move, there is
    // no drag-over and no drop.
    if (!viewer_.mouseMove(1)) return false;
    viewer_.dragOver(itemOf(target));
    showHighlight();
    return drop();
}

void NodeTreeWidget::moveFirstInto(TreeItem* source, TreeItem* target) {
    // The widget item moves with its subtree as the viewer's item did, so that a drop costs
    // what the moved subtree holds, not a rebuild of the whole tree.
    QTreeWidgetItem* moving = widgetItemOf(source);
    QTreeWidgetItem* into = widgetItemOf(target);
    // Checks that the viewer's item really is the first child of target now. If it is not, or a
    // widget item is missing or sits at the top level, the whole widget is rebuilt instead.
    const bool movedInTree = source && target && source->parent == target && !target->children.empty() &&
                             target->children.front().get() == source;
    if (!moving || !into || !moving->parent() || !movedInTree) return refresh();
    // Taking an item out of the view forgets which of its sub-items were open.
    std::vector<QTreeWidgetItem*> open;
    std::vector<QTreeWidgetItem*> pending{moving};
    while (!pending.empty()) {
        QTreeWidgetItem* item = pending.back();
        pending.pop_back();
        if (item->isExpanded()) open.push_back(item);
        for (int i = 0; i < item->childCount(); ++i) pending.push_back(item->child(i));
    }
    // removeChild() does not delete the item, and the insert hands it back to the tree. Removing
    // first makes a move within one parent work too: y out of x, y and in at 0 gives y, x. Indexes
    // do not change in a move, so widgetItems_ stays valid.
    moving->parent()->removeChild(moving);
    into->insertChild(0, moving);
    for (QTreeWidgetItem* item : open) item->setExpanded(true);
    setCurrentItem(moving);
}

void NodeTreeWidget::showHighlight() {
    // An empty brush brings back the default background. The old item is reset before the new one
    // is painted, so one item at most is coloured.
    if (highlighted_) highlighted_->setBackground(0, QBrush());
    highlighted_ = widgetItemOf(viewer_.dropHighlight);
    if (highlighted_) highlighted_->setBackground(0, palette().highlight());
}

Form1::Form1(ui::Prompter& prompter, QWidget* parent) : QMainWindow(parent), viewer_(prompter) {
    setWindowTitle("Form1");
    auto* central = new QWidget(this);
    auto* layout = new QHBoxLayout(central);
    tvwNodeTree = new NodeTreeWidget(viewer_, central);
    tvwNodeTree->setObjectName("tvwNodeTree");
    layout->addWidget(tvwNodeTree, kTreeShare);

    auto* side = new QVBoxLayout;
    auto* fileRow = new QHBoxLayout;
    txtFile = new QLineEdit(central);
    txtFile->setObjectName("txtFile");
    btnFileChoose = new QPushButton("...", central);
    btnFileChoose->setObjectName("btnFileChoose");
    btnFileChoose->setFixedWidth(32);
    fileRow->addWidget(txtFile, 1);
    fileRow->addWidget(btnFileChoose);
    // A long path shows whole in the tool tip.
    connect(txtFile, &QLineEdit::textChanged, txtFile, &QWidget::setToolTip);
    side->addLayout(fileRow);
    btnLoad = new QPushButton("Load", central);
    btnLoad->setObjectName("btnLoad");
    btnDisplay = new QPushButton("Display in tree", central);
    btnDisplay->setObjectName("btnDisplay");
    side->addWidget(btnLoad);
    side->addWidget(btnDisplay);
    auto* frame = new QGroupBox("Validation", central);
    auto* frameLayout = new QVBoxLayout(frame);
    optValidOn = new QRadioButton("On", frame);
    optValidOn->setObjectName("optValidOn");
    optValidOff = new QRadioButton("Off", frame);
    optValidOff->setObjectName("optValidOff");
    optValidOff->setChecked(true);
    frameLayout->addWidget(optValidOn);
    frameLayout->addWidget(optValidOff);
    side->addWidget(frame);
    side->addStretch(1);
    // The right side is wide enough for the file box to show a path, not only its end.
    layout->addLayout(side, kSideShare);
    setCentralWidget(central);

    stbStatus = new QLabel(kStatusNormal, this);
    stbStatus->setObjectName("stbStatus");
    statusBar()->addWidget(stbStatus, 1);
    nodeview::openWithin(*this, kOpeningSize);

    connect(optValidOn, &QRadioButton::clicked, [this] { viewer_.optValidOnClick(); });
    connect(optValidOff, &QRadioButton::clicked, [this] { viewer_.optValidOffClick(); });
    connect(btnFileChoose, &QPushButton::clicked, [this] {
        viewer_.txtFile = txtFile->text().toStdString();
        viewer_.btnFileChooseClick();
        txtFile->setText(QString::fromStdString(viewer_.txtFile));
    });
    // Enter in the file box loads the file, as the Load button does.
    connect(txtFile, &QLineEdit::returnPressed, btnLoad, &QPushButton::click);
    // Tab reaches the pair of options on the checked one; the arrow keys move between them.
    auto tabOnChecked = [this] {
        optValidOn->setFocusPolicy(optValidOn->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
        optValidOff->setFocusPolicy(optValidOff->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
    };
    connect(optValidOn, &QRadioButton::toggled, this, tabOnChecked);
    tabOnChecked();
    connect(btnLoad, &QPushButton::clicked, [this] {
        viewer_.txtFile = txtFile->text().toStdString();
        viewer_.btnLoadClick();
    });
    connect(btnDisplay, &QPushButton::clicked, [this] {
        const std::size_t dropped = viewer_.tvwNodeTree.size();
        viewer_.btnDisplayClick();
        tvwNodeTree->refresh();
        nodeview::releaseDroppedTree(dropped, viewer_.tvwNodeTree.size());
    });
    connect(tvwNodeTree, &NodeTreeWidget::statusChanged,
            [this] { stbStatus->setText(QString::fromStdString(viewer_.statusText)); });
}

bool Form1::openAtStart(const std::string& path) {
    txtFile->setText(QString::fromStdString(path));
    tvwNodeTree->refresh();
    const bool loaded = viewer_.openAtStart(path);
    // The load has replaced or emptied the viewer's tree, so the widget is filled from it again,
    // also after a failure.
    tvwNodeTree->refresh();
    stbStatus->setText(QString::fromStdString(viewer_.statusText));
    return loaded;
}

}  // namespace branchpad
