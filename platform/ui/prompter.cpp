#include "platform/ui/prompter.h"

#include <iostream>

namespace ui {

const char* iconName(Icon icon) {
    switch (icon) {
    case Icon::None: return "none";
    case Icon::Critical: return "critical";
    case Icon::Question: return "question";
    case Icon::Exclamation: return "exclamation";
    case Icon::Information: return "information";
    }
    return "none";
}

void ScriptedPrompter::messageBox(const std::string& text, Icon icon, const std::string& title) {
    shown.push_back({Shown::Kind::MessageBox, text, icon, title, {}});
}

std::optional<std::string> ScriptedPrompter::inputBox(const std::string& prompt, const std::string& title,
                                                      const std::string& defaultAnswer) {
    shown.push_back({Shown::Kind::InputBox, prompt, Icon::None, title, defaultAnswer});
    // An empty queue looks to the caller just like a queued nullopt, but only the latter uses up
    // an entry.
    if (inputAnswers.empty()) return std::nullopt;
    auto answer = inputAnswers.front();
    inputAnswers.pop_front();
    return answer;
}

std::optional<std::string> ScriptedPrompter::openFile(const std::string& filter, const std::string& initialName) {
    // The filter is recorded as received, bars included, in text, and the initial name in title.
    shown.push_back({Shown::Kind::OpenFile, filter, Icon::None, initialName, {}});
    if (fileAnswers.empty()) return std::nullopt;
    auto answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
}

std::vector<Shown> ScriptedPrompter::messageBoxes() const {
    std::vector<Shown> boxes;
    for (const auto& s : shown)
        if (s.kind == Shown::Kind::MessageBox) boxes.push_back(s);
    return boxes;
}

void DeferredPrompter::messageBox(const std::string& text, Icon icon, const std::string& title) {
    if (holding_) held_.push_back({text, icon, title});
    else target_.messageBox(text, icon, title);
}

std::optional<std::string> DeferredPrompter::inputBox(const std::string& prompt, const std::string& title,
                                                      const std::string& defaultAnswer) {
    return target_.inputBox(prompt, title, defaultAnswer);
}

std::optional<std::string> DeferredPrompter::openFile(const std::string& filter, const std::string& initialName) {
    return target_.openFile(filter, initialName);
}

void DeferredPrompter::release() {
    if (!holding_) return;
    // Cleared, and the list swapped out, before the first box is shown: a target running a nested
    // event loop may call back here, and such a box must go straight on without changing the
    // vector being walked.
    holding_ = false;
    std::vector<Held> held;
    held.swap(held_);
    for (const auto& box : held) target_.messageBox(box.text, box.icon, box.title);
}

std::string consoleLine(const std::string& text, const std::string& title) {
    std::string line = "[" + title + "] ";
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r') {
            // Skips the LF of a pair so it yields one separator: "a\r\nb" titled "T" becomes "[T]
            // a | b", while "a\n\nb" gets two.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            line += " | ";
        } else if (c == '\n') {
            line += " | ";
        } else {
            line += c;
        }
    }
    return line;
}

ConsolePrompter::ConsolePrompter() : err_(std::cerr) {}

void ConsolePrompter::messageBox(const std::string& text, Icon, const std::string& title) {
    err_ << consoleLine(text, title) << std::endl;
}

std::optional<std::string> ConsolePrompter::inputBox(const std::string&, const std::string&,
                                                     const std::string& defaultAnswer) {
    // Never nullopt, so callers see an accepted answer, even an empty one.
    return defaultAnswer;
}

std::optional<std::string> ConsolePrompter::openFile(const std::string&, const std::string&) { return std::nullopt; }

}  // namespace ui
