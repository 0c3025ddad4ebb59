#pragma once
// The screenshot mode of a window program: no box waits for an answer, and the picture of
// the window is saved once it has been laid out and painted.

#include <string>

#include "platform/ui/prompter.h"

class QWidget;

namespace ui {

// The prompter of the screenshot mode: every message box is answered at once and its text
// goes to standard error as "[TITLE] TEXT"; input boxes take their default answer and the
// file dialog is cancelled, so nothing waits for a person.
using ScreenshotPrompter = ConsolePrompter;

// Shows the window, lets it lay itself out and paint, and saves its picture as PNG. False,
// with "PROGRAM: cannot write PATH" on standard error, when the picture cannot be saved.
bool saveScreenshot(QWidget& window, const std::string& path, const std::string& program);

}  // namespace ui
