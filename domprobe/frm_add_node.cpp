#include "domprobe/frm_add_node.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

namespace domprobe {

namespace {
constexpr const char* kCaption = "Add a node!";
constexpr const char* kInitialParentIndex = "1";

QLabel* makeLabel(const char* caption, const char* name, QWidget* parent) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name);
    return label;
}
}  // namespace

FrmAddNode::FrmAddNode(Explorer& main, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      core_(main) {
    setObjectName("frmAddNode");
    setWindowTitle(kCaption);
    setModal(false);

    lblNodeName = makeLabel("Node name", "lblNodeName", this);
    txtNodeName = new QLineEdit(this);
    txtNodeName->setObjectName("txtNodeName");
    lblNodeType = makeLabel("Node type", "lblNodeType", this);
    lstNodeType = new QListWidget(this);
    lstNodeType->setObjectName("lstNodeType");
    for (const std::string& name : AddNodeDialog::nodeTypeNames()) lstNodeType->addItem(QString::fromStdString(name));
    lstNodeType->setCurrentRow(-1);
    lblPNodeIdx = makeLabel("Parent node index", "lblPNodeIdx", this);
    txtPNodeIdx = new QLineEdit(kInitialParentIndex, this);
    txtPNodeIdx->setObjectName("txtPNodeIdx");
    lblNodeContent = makeLabel("Content", "lblNodeContent", this);
    txtNodeContent = new QPlainTextEdit(this);
    txtNodeContent->setObjectName("txtNodeContent");
    OKButton = new QPushButton("OK", this);
    OKButton->setObjectName("OKButton");
    OKButton->setDefault(true);
    CancelButton = new QPushButton("Cancel", this);
    CancelButton->setObjectName("CancelButton");
    CancelButton->setAutoDefault(false);

    auto* grid = new QGridLayout(this);
    grid->addWidget(lblNodeName, 0, 0);
    grid->addWidget(txtNodeName, 0, 1);
    grid->addWidget(lblNodeType, 1, 0, Qt::AlignTop);
    grid->addWidget(lstNodeType, 1, 1);
    grid->addWidget(lblPNodeIdx, 2, 0);
    grid->addWidget(txtPNodeIdx, 2, 1);
    grid->addWidget(lblNodeContent, 3, 0, Qt::AlignTop);
    grid->addWidget(txtNodeContent, 3, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    grid->addLayout(buttons, 4, 0, 1, 2);

    connect(OKButton, &QPushButton::clicked, this, &FrmAddNode::OKButtonClick);
    // Esc rejects as well; either way the dialog unloads, and the next opening loads afresh.
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(this, &QDialog::finished, this, &QObject::deleteLater);

    setFixedSize(sizeHint().expandedTo(QSize(420, 360)));
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

int FrmAddNode::selectedNodeType() const {
    QList<QListWidgetItem*> selected = lstNodeType->selectedItems();
    return selected.isEmpty() ? -1 : lstNodeType->row(selected.first());
}

// On false the core has already shown the error, so the dialog just stays open with its entries
// intact.
void FrmAddNode::OKButtonClick() {
    if (core_.OKButtonClick(txtPNodeIdx->text().toStdString(), selectedNodeType(), txtNodeName->text().toStdString(),
                            txtNodeContent->toPlainText().toStdString()))
        accept();
}

}  // namespace domprobe
