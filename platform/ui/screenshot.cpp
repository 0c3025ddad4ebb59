#include "platform/ui/screenshot.h"

#include <QApplication>
#include <QPixmap>
#include <QWidget>
#include <iostream>

namespace ui {

bool saveScreenshot(QWidget& window, const std::string& path, const std::string& program) {
    if (!window.isVisible()) window.show();
    // Layout requests and the first paint arrive as posted events; a second round picks up
    // what the first one posted.
    QApplication::processEvents();
    QApplication::processEvents();
    if (window.grab().save(QString::fromStdString(path), "PNG")) return true;
    std::cerr << program << ": cannot write " << path << '\n';
    return false;
}

}  // namespace ui
