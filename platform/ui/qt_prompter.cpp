#include "platform/ui/qt_prompter.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QInputDialog>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaObject>
#include <QScreen>
#include <QSpacerItem>
#include <QTimer>

#include "platform/events/events.h"

namespace ui {

namespace {
// What a title bar holds beside its title: the window's icon and its buttons, and margins.
constexpr int kTitleBarChrome = 160;
}  // namespace

int widthForTitle(const QString& title) {
    // Title bars commonly show the title in a bold face of the desktop's font.
    QFont font = QApplication::font();
    font.setBold(true);
    int width = QFontMetrics(font).horizontalAdvance(title) + kTitleBarChrome;
    if (QScreen* screen = QGuiApplication::primaryScreen())
        width = qMin(width, screen->availableGeometry().width() * 9 / 10);
    return width;
}

std::unique_ptr<QMessageBox> makeMessageBox(const std::string& text, Icon icon, const std::string& title,
                                            QWidget* parent) {
    QMessageBox::Icon qicon = QMessageBox::NoIcon;
    switch (icon) {
    case Icon::None: qicon = QMessageBox::NoIcon; break;
    case Icon::Critical: qicon = QMessageBox::Critical; break;
    case Icon::Question: qicon = QMessageBox::Question; break;
    case Icon::Exclamation: qicon = QMessageBox::Warning; break;
    case Icon::Information: qicon = QMessageBox::Information; break;
    }
    QString body = QString::fromStdString(text);
    body.replace("\r\n", "\n");
    auto box = std::make_unique<QMessageBox>(qicon, QString::fromStdString(title), body, QMessageBox::Ok, parent);
    // The box sizes itself to its text; a row of fixed width below the text makes it wide
    // enough for its title as well (it leaves too little room for a title bar's buttons).
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
        grid->addItem(new QSpacerItem(widthForTitle(box->windowTitle()), 0, QSizePolicy::Fixed, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    return box;
}

std::unique_ptr<QInputDialog> makeInputBox(const std::string& prompt, const std::string& title,
                                           const std::string& defaultAnswer, QWidget* parent) {
    auto box = std::make_unique<QInputDialog>(parent);
    box->setWindowTitle(QString::fromStdString(title));
    box->setLabelText(QString::fromStdString(prompt));
    box->setInputMode(QInputDialog::TextInput);
    box->setTextValue(QString::fromStdString(defaultAnswer));
    // The dialog's layout sets its minimum size from its widgets: the answer's field is made
    // wide enough for the title.
    if (auto* answer = box->findChild<QLineEdit*>()) {
        const QMargins margins = box->layout() ? box->layout()->contentsMargins() : QMargins();
        answer->setMinimumWidth(widthForTitle(box->windowTitle()) - margins.left() - margins.right());
    }
    return box;
}

void QtPrompter::messageBox(const std::string& text, Icon icon, const std::string& title) {
    makeMessageBox(text, icon, title, parent_)->exec();
}

std::optional<std::string> QtPrompter::inputBox(const std::string& prompt, const std::string& title,
                                                const std::string& defaultAnswer) {
    auto box = makeInputBox(prompt, title, defaultAnswer, parent_);
    if (box->exec() != QDialog::Accepted) return std::nullopt;
    return box->textValue().toStdString();
}

std::string qtFilter(const std::string& filter) {
    std::string out;
    std::size_t pos = 0;
    while (pos <= filter.size()) {
        std::size_t bar = filter.find('|', pos);
        if (bar == std::string::npos) break;
        std::size_t end = filter.find('|', bar + 1);
        std::string label = filter.substr(pos, bar - pos);
        std::string pattern = filter.substr(bar + 1, end == std::string::npos ? std::string::npos : end - bar - 1);
        for (auto& c : pattern)
            if (c == ';') c = ' ';
        if (!out.empty()) out += ";;";
        // The label often already shows the pattern, as in "XML Files (*.xml)".
        out += label.find('(') == std::string::npos ? label + " (" + pattern + ")" : label;
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    return out;
}

std::optional<std::string> QtPrompter::openFile(const std::string& filter, const std::string& initialName) {
    QString path = QFileDialog::getOpenFileName(parent_, QString(), QString::fromStdString(initialName),
                                                QString::fromStdString(qtFilter(filter)));
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
}

namespace {
class QtLoop : public events::Loop {
public:
    void post(events::Task task) override {
        QMetaObject::invokeMethod(
            qApp, [task = std::move(task)] { task(); }, Qt::QueuedConnection);
    }
    void processPending() override { QCoreApplication::processEvents(); }
};
}  // namespace

void installQtEventLoop() {
    static QtLoop loop;
    events::installLoop(&loop);
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { events::installLoop(nullptr); });
}

}  // namespace ui
