#pragma once
// Showing a NodeTree in a QTreeWidget.

#include <QList>
#include <QString>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <vector>

#include "nodeview/node_tree.h"

namespace nodeview {

// Replaces the widget's items by one per item of tree, with its text, expanded where the item
// is. make(item, parent) creates each widget item under parent (null at the top level), so a
// window may use its own item type.
template <typename Make>
void fillTreeWidget(QTreeWidget& widget, const NodeTree& tree, Make&& make) {
    widget.clear();
    // The items are made apart from the view and handed to it in one step at the end: each
    // item added to a shown tree would be announced to the view on its own.
    std::vector<QTreeWidgetItem*> parents;  // the last item at each depth
    QList<QTreeWidgetItem*> topLevel;
    std::vector<QTreeWidgetItem*> toExpand;
    tree.forEach([&](const TreeItem& item, int depth) {
        parents.resize(depth);
        QTreeWidgetItem* widgetItem = make(item, depth == 0 ? nullptr : parents.back());
        if (depth == 0) topLevel.push_back(widgetItem);
        widgetItem->setText(0, QString::fromStdString(item.text));
        if (item.expanded) toExpand.push_back(widgetItem);
        parents.push_back(widgetItem);
    });
    widget.addTopLevelItems(topLevel);
    for (QTreeWidgetItem* item : toExpand) item->setExpanded(true);
}

}  // namespace nodeview
