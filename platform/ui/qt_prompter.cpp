#include "platform/ui/qt_prompter.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QMetaObject>
#include <QTimer>

#include "platform/events/events.h"

namespace ui {

void QtPrompter::messageBox(const std::string& text, Icon icon, const std::string& title) {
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
    QMessageBox box(qicon, QString::fromStdString(title), body, QMessageBox::Ok, parent_);
    box.exec();
}

std::optional<std::string> QtPrompter::inputBox(const std::string& prompt, const std::string& title,
                                                const std::string& defaultAnswer) {
    bool ok = false;
    QString answer = QInputDialog::getText(parent_, QString::fromStdString(title), QString::fromStdString(prompt),
                                           QLineEdit::Normal, QString::fromStdString(defaultAnswer), &ok);
    if (!ok) return std::nullopt;
    return answer.toStdString();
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
        QMetaObject::invokeMethod(qApp, [task = std::move(task)] { task(); }, Qt::QueuedConnection);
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
