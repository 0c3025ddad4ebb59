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

// The prompter of a window program: Qt's dialogs over its window, or in the screenshot mode,
// where nobody is there to answer, every box at once as a line on standard error.
class WindowPrompter : public Prompter {
public:
    explicit WindowPrompter(bool screenshot) : screenshot_(screenshot) {}
    // The window the dialogs stand over.
    void setWindow(QWidget* window) { qt_.setParent(window); }
    void messageBox(const std::string& text, Icon icon, const std::string& title) override {
        active().messageBox(text, icon, title);
    }
    std::optional<std::string> inputBox(const std::string& prompt, const std::string& title,
                                        const std::string& defaultAnswer) override {
        return active().inputBox(prompt, title, defaultAnswer);
    }
    std::optional<std::string> openFile(const std::string& filter, const std::string& initialName) override {
        return active().openFile(filter, initialName);
    }

private:
    Prompter& active() { return screenshot_ ? static_cast<Prompter&>(console_) : qt_; }
    QtPrompter qt_;
    ConsolePrompter console_;
    bool screenshot_;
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
