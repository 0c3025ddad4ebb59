#pragma once
// The Qt implementations: message boxes, input boxes and the file dialog, and Qt's event loop.

#include <memory>

#include "platform/ui/prompter.h"

class QInputDialog;
class QMessageBox;
class QString;
class QWidget;

namespace ui {

// Shows real Qt dialogs, parented to the given window.
class QtPrompter : public Prompter {
public:
    explicit QtPrompter(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }
    void messageBox(const std::string& text, Icon icon, const std::string& title) override;
    std::optional<std::string> inputBox(const std::string& prompt, const std::string& title,
                                        const std::string& defaultAnswer) override;
    std::optional<std::string> openFile(const std::string& filter, const std::string& initialName) override;

private:
    QWidget* parent_;
};

// The boxes QtPrompter shows, made but not yet shown; each is at least widthForTitle wide.
std::unique_ptr<QMessageBox> makeMessageBox(const std::string& text, Icon icon, const std::string& title,
                                            QWidget* parent);
std::unique_ptr<QInputDialog> makeInputBox(const std::string& prompt, const std::string& title,
                                           const std::string& defaultAnswer, QWidget* parent);
// The width a box needs so that a title bar shows its whole title (within the screen).
int widthForTitle(const QString& title);

// Converts "Label|pattern|Label|pattern" into Qt's "Label (pattern);;Label (pattern)".
std::string qtFilter(const std::string& filter);

// Makes platform/events post into Qt's loop on the thread of the application object.
// Call once after creating the QApplication; undone when the application quits.
void installQtEventLoop();

}  // namespace ui
