#pragma once
// Runs a built program from a test as a user would start it: its exit status, its standard
// output and its standard error, with a time limit so that a program that waits for a person
// fails the test instead of hanging it.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace ui::testing {

struct ProgramOutcome {
    int status = -1;  // the exit status; -1 when the program did not exit by itself
    std::string out;
    std::string err;
};

inline std::string shellQuoted(const std::string& arg) {
    std::string quoted = "'";
    for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs program with args offscreen, stopping it after limitSeconds (status 124 then).
inline ProgramOutcome runProgram(const std::string& program, const std::vector<std::string>& args,
                                 int limitSeconds = 120) {
    char errName[] = "/tmp/domkit-stderr-XXXXXX";
    int fd = ::mkstemp(errName);
    if (fd < 0) return {};
    ::close(fd);
    std::string command = "QT_QPA_PLATFORM=offscreen timeout " + std::to_string(limitSeconds) + " " +
                          shellQuoted(program);
    for (const auto& arg : args) command += " " + shellQuoted(arg);
    command += " 2>" + shellQuoted(errName);
    ProgramOutcome outcome;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) outcome.out.append(buffer, n);
        int status = ::pclose(pipe);
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::ifstream err(errName);
    std::stringstream text;
    text << err.rdbuf();
    outcome.err = text.str();
    std::remove(errName);
    return outcome;
}

}  // namespace ui::testing
