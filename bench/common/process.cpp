#include "bench/common/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/owners/fd.h"

extern char** environ;

namespace domkit::bench {

ProcessUsage runProcess(const std::vector<std::string>& argv, Output output) {
    ProcessUsage result;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Both ends close on exec; the child's standard output is a copy of the writing end.
    int pipeFds[2] = {-1, -1};
    if (output == Output::Count && ::pipe2(pipeFds, O_CLOEXEC) != 0) return result;
    owners::UniqueFd reading(pipeFds[0]), writing(pipeFds[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output == Output::Count) posix_spawn_file_actions_adddup2(&actions, writing.get(), STDOUT_FILENO);
    else posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return result;
    if (output == Output::Count) {
        writing.reset();  // the end of the output is when the child's copy closes
        std::vector<char> buffer(1 << 20);
        for (;;) {
            const ssize_t got = ::read(reading.get(), buffer.data(), buffer.size());
            if (got > 0) {
                result.outputBytes += static_cast<std::uintmax_t>(got);
            } else if (got == 0 || errno != EINTR) {
                break;
            }
        }
    }
    int status = 0;
    struct rusage usage {};
    if (::wait4(pid, &status, 0, &usage) != pid) return result;
    result.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.peakKb = usage.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return result;
    auto of = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    result.seconds = of(usage.ru_utime) + of(usage.ru_stime);
    return result;
}

}  // namespace domkit::bench
