#pragma once
// The command line without a window: open a file, run commands in order, print their texts.

#include <iosfwd>
#include <string>
#include <vector>

namespace domprobe {

// Exit statuses of the command line.
inline constexpr int kExitOk = 0;
inline constexpr int kExitLoadFailed = 1;
inline constexpr int kExitCommandFailed = 1;  // a command ended in an error, or output failed
inline constexpr int kExitBadArguments = 2;

// The usage text of --help.
std::string usageText();

// Runs `FILE COMMAND...`: opens FILE as the Open command does, then each command; the message
// pane goes to out after each command that writes it, every message box to err as one line.
int runCommands(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace domprobe
