#pragma once
// Message boxes, input boxes and the open-file dialog, behind one interface.

#include <deque>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace ui {

// The icon of a message box.
enum class Icon { None, Critical, Question, Exclamation, Information };

// Texts of an icon for logs and test output: "critical", "exclamation", ...
const char* iconName(Icon icon);

// What the program asks of its user.
class Prompter {
public:
    virtual ~Prompter() = default;
    // A message box with an OK button.
    virtual void messageBox(const std::string& text, Icon icon, const std::string& title) = 0;
    // An input box; nullopt when cancelled.
    virtual std::optional<std::string> inputBox(const std::string& prompt, const std::string& title,
                                                const std::string& defaultAnswer) = 0;
    // The open-file dialog. filter is "Label|pattern|Label|pattern"; nullopt when cancelled.
    virtual std::optional<std::string> openFile(const std::string& filter, const std::string& initialName) = 0;
};

// One thing a ScriptedPrompter was asked to show.
struct Shown {
    enum class Kind { MessageBox, InputBox, OpenFile } kind;
    std::string text;  // message, prompt, or filter
    Icon icon = Icon::None;
    std::string title;  // title, or the initial file name of the dialog
    std::string defaultAnswer;
};

// A prompter for tests: answers input boxes and dialogs from queues (cancelled when a queue
// is empty) and records everything shown.
class ScriptedPrompter : public Prompter {
public:
    void messageBox(const std::string& text, Icon icon, const std::string& title) override;
    std::optional<std::string> inputBox(const std::string& prompt, const std::string& title,
                                        const std::string& defaultAnswer) override;
    std::optional<std::string> openFile(const std::string& filter, const std::string& initialName) override;

    std::deque<std::optional<std::string>> inputAnswers;  // nullopt entries cancel
    std::deque<std::optional<std::string>> fileAnswers;
    std::vector<Shown> shown;

    // The message boxes shown, in order.
    std::vector<Shown> messageBoxes() const;
};

// A prompter for command lines: message boxes go to standard error (or the stream given) as
// "[TITLE] TEXT" lines with CR LF shown as " | "; input boxes answer with their default and
// the file dialog is cancelled.
class ConsolePrompter : public Prompter {
public:
    ConsolePrompter();
    explicit ConsolePrompter(std::ostream& err) : err_(err) {}
    void messageBox(const std::string& text, Icon icon, const std::string& title) override;
    std::optional<std::string> inputBox(const std::string& prompt, const std::string& title,
                                        const std::string& defaultAnswer) override;
    std::optional<std::string> openFile(const std::string& filter, const std::string& initialName) override;

private:
    std::ostream& err_;
};

// Holds the message boxes shown through it until release(), then passes them on in their
// order; boxes shown after release(), input boxes and the file dialog pass on at once. A
// window uses it for what its start-up reports before it is on screen.
class DeferredPrompter : public Prompter {
public:
    explicit DeferredPrompter(Prompter& target) : target_(target) {}
    void messageBox(const std::string& text, Icon icon, const std::string& title) override;
    std::optional<std::string> inputBox(const std::string& prompt, const std::string& title,
                                        const std::string& defaultAnswer) override;
    std::optional<std::string> openFile(const std::string& filter, const std::string& initialName) override;

    // Shows what was held; from now on nothing is held.
    void release();
    bool holding() const { return holding_; }

private:
    struct Held {
        std::string text;
        Icon icon;
        std::string title;
    };
    Prompter& target_;
    bool holding_ = true;
    std::vector<Held> held_;
};

// "[TITLE] TEXT" with CR LF, lone CR and LF each shown as " | ".
std::string consoleLine(const std::string& text, const std::string& title);

}  // namespace ui
