// Checked standard streams and files written without harm to what they replace.

#include "platform/component/output.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>

namespace component {
namespace {

const char* exitProgram = "program";

void checkAtExit() {
    if (!closeStandardOutputs(exitProgram)) _exit(1);
}

// Writes all of bytes to fd; false with errno set on failure.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

std::string folderOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string temporaryBeside(const std::string& path) {
    auto slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return folderOf(path) + "/." + name + ".XXXXXX";
}

bool closeStandardOutputs(const char* program) {
    // errno is kept as it came: when a write failed earlier, it still tells why, as long as
    // no other call failed since.
    int before = errno;
    std::cout.flush();
    std::cerr.flush();
    bool outFailed = std::cout.fail();
    int reason = errno ? errno : before;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        outFailed = true;
        if (errno) reason = errno;
    }
    // Closing a duplicate reports what the file system keeps until a close (a network file
    // system's late write errors), and leaves the stream usable by later destructors.
    if (!outFailed) {
        int copy = ::dup(STDOUT_FILENO);
        if (copy >= 0 && ::close(copy) != 0) {
            outFailed = true;
            reason = errno;
        }
    }
    if (outFailed) {
        std::fprintf(stderr, "%s: cannot write standard output: %s\n", program, std::strerror(reason ? reason : EIO));
    }
    // An error on standard error itself can only be told by the status.
    bool errFailed = std::fflush(stderr) != 0 || std::ferror(stderr);
    return !outFailed && !errFailed;
}

void bufferStandardOutput() {
    static char buffer[1 << 16];
    std::setvbuf(stdout, buffer, ::isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF, sizeof buffer);
}

void endWithoutRelease(int status, const char* program) {
#if defined(__SANITIZE_ADDRESS__)
    (void)status;
    (void)program;
#else
    const bool written = closeStandardOutputs(program);
    std::_Exit(written ? status : 1);
#endif
}

void checkOutputsAtExit(const char* program) {
    exitProgram = program;
    std::atexit(checkAtExit);
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat x {
    }, y{};
    return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

std::string writeFileSafely(const std::string& path, std::string_view bytes, const std::string& input) {
    if (path.empty()) return "no file name";
    struct stat target {};
    bool exists = ::stat(path.c_str(), &target) == 0;
    if (exists && S_ISDIR(target.st_mode)) return "it is a folder";
    if (exists && !input.empty() && sameFile(input, path)) return "input and output are the same file";
    if (exists && !S_ISREG(target.st_mode)) {
        // A FIFO, a device, a socket: written as it is, never replaced by a regular file.
        int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return std::strerror(errno);
        bool ok = writeAll(fd, bytes);
        int err = errno;
        if (::close(fd) != 0 && ok) {
            ok = false;
            err = errno;
        }
        return ok ? "" : std::strerror(err);
    }

    // Replace what a symbolic link points at, not the link.
    std::string real = path;
    if (exists) {
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved)) real = resolved;
    } else {
        // A dangling link: write the file it names.
        char link[PATH_MAX];
        ssize_t n = ::readlink(path.c_str(), link, sizeof link - 1);
        if (n > 0) {
            link[n] = '\0';
            real = link[0] == '/' ? std::string(link) : folderOf(path) + "/" + link;
        }
    }
    std::string temp = temporaryBeside(real);
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) return std::strerror(errno);
    temp = name.data();
    auto fail = [&](int err) {
        ::close(fd);
        ::unlink(temp.c_str());
        return std::string(std::strerror(err));
    };
    mode_t mode;
    if (exists) {
        mode = target.st_mode & 07777;
    } else {
        // Read once: setting the mask to read it back must not race with workers that write.
        static const mode_t mask = [] {
            const mode_t current = ::umask(0);
            ::umask(current);
            return current;
        }();
        mode = 0666 & ~mask;
    }
    if (::fchmod(fd, mode) != 0) return fail(errno);
    if (!writeAll(fd, bytes)) return fail(errno);
    if (::fsync(fd) != 0) return fail(errno);
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return std::strerror(err);
    }
    if (::rename(temp.c_str(), real.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return std::strerror(err);
    }
    return "";
}

}  // namespace component
