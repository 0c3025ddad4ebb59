#pragma once
// The command line without a window: open a file, run commands in order, print their texts.

#include <functional>
#include <iosfwd>
#include <string>
#include <variant>
#include <vector>

namespace xmlservice {
class Document;
}

namespace domprobe {

class Explorer;

// Keeps the document's tree until the process exits, when the process is about to end and
// nothing more is written: the exit takes the memory back at a fraction of the cost of
// freeing a large tree node by node.
void leaveToExit(const xmlservice::Document& document);

// Exit statuses of the command line.
inline constexpr int kExitOk = 0;
inline constexpr int kExitLoadFailed = 1;
inline constexpr int kExitCommandFailed = 1;  // a command ended in an error, or output failed
inline constexpr int kExitBadArguments = 2;

// The usage text of --help.
std::string usageText();

// The commands of `FILE COMMAND...` as one step that runs them in order on an explorer that
// has FILE open, as the menus would (what --xml prints is dropped); or the message for a bad
// command word. The window's screenshot mode shows their outcome.
std::variant<std::function<void(Explorer&)>, std::string> commandsFor(const std::vector<std::string>& args);

// Runs `FILE COMMAND...`: opens FILE as the Open command does, then each command; the message
// pane goes to out after each command that writes it, every message box to err as one line.
int runCommands(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace domprobe
