#include "rowgrove/form1.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "nodeview/tree_widget.h"
#include "nodeview/window_fit.h"

namespace rowgrove {
namespace {
// How the window's width is shared between the tree and the controls on its right.
constexpr int kTreeShare = 4;
constexpr int kSideShare = 3;
const QSize kOpeningSize(760, 500);
}  // namespace

Form1::Form1(ui::Prompter& prompter, QWidget* parent) : QWidget(parent), viewer_(prompter) {
    setWindowTitle("Form1");
    auto* layout = new QHBoxLayout(this);
    TreeView = new QTreeWidget(this);
    TreeView->setObjectName("TreeView");
    TreeView->setHeaderHidden(true);
    TreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(TreeView, kTreeShare);
    auto* side = new QVBoxLayout;
    Text1 = new QLineEdit(QString::fromStdString(viewer_.Text1), this);
    Text1->setObjectName("Text1");
    // A long path shows whole in the tool tip.
    Text1->setToolTip(Text1->text());
    connect(Text1, &QLineEdit::textChanged, Text1, &QWidget::setToolTip);
    Command1 = new QPushButton("Load", this);
    Command1->setObjectName("Command1");
    Command2 = new QPushButton("Display in tree", this);
    Command2->setObjectName("Command2");
    side->addWidget(Text1);
    side->addWidget(Command1);
    side->addWidget(Command2);
    side->addStretch(1);
    // The right side is wide enough for the file box to show a path, not only its end.
    layout->addLayout(side, kSideShare);
    nodeview::openWithin(*this, kOpeningSize);

    // Enter in the file box loads the file, as the Load button does.
    connect(Text1, &QLineEdit::returnPressed, Command1, &QPushButton::click);
    connect(Command1, &QPushButton::clicked, [this] {
        viewer_.Text1 = Text1->text().toStdString();
        viewer_.command1Click();
    });
    connect(Command2, &QPushButton::clicked, [this] {
        const std::size_t dropped = viewer_.TreeView.size();
        viewer_.command2Click();
        refreshTree();
        nodeview::releaseDroppedTree(dropped, viewer_.TreeView.size());
    });
}

void Form1::refreshTree() {
    nodeview::fillTreeWidget(*TreeView, viewer_.TreeView, [](const nodeview::TreeItem&, QTreeWidgetItem* parent) {
        return parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem;
    });
}

void Form1::loadAndDisplay() {
    Command1->click();
    Command2->click();
}

}  // namespace rowgrove
