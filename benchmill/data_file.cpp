#include "benchmill/data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace benchmill {
namespace {

std::string kindProblem(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return {};
    if (S_ISDIR(st.st_mode)) return "it is a folder, not a file";
    if (S_ISFIFO(st.st_mode)) return "it is a FIFO (a named pipe), not a file";
    if (S_ISCHR(st.st_mode)) return "it is a character device, not a file";
    if (S_ISBLK(st.st_mode)) return "it is a block device, not a file";
    if (S_ISSOCK(st.st_mode)) return "it is a socket, not a file";
    return "it is not a plain file";
}

std::string tooLarge(std::size_t limit) { return "it is larger than " + std::to_string(limit / (1024 * 1024)) + " MB"; }

struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::string dataFileProblem(const std::filesystem::path& path, std::size_t limit) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return kMissingFile;
        return std::strerror(errno);
    }
    if (auto problem = kindProblem(st); !problem.empty()) return problem;
    if (static_cast<std::size_t>(st.st_size) > limit) return tooLarge(limit);
    if (::access(path.c_str(), R_OK) != 0) return std::strerror(errno);
    return {};
}

DataFileText readDataFile(const std::filesystem::path& path, std::size_t limit) {
    if (auto problem = dataFileProblem(path, limit); !problem.empty()) return {{}, problem};
    // Non-blocking, so that a FIFO swapped in after the check cannot hold the bench.
    Fd file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0) return {{}, std::strerror(errno)};
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) return {{}, std::strerror(errno)};
    if (auto problem = kindProblem(st); !problem.empty()) return {{}, problem};
    std::string text;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(file.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {{}, std::strerror(errno)};
        if (n == 0) break;
        if (text.size() + static_cast<std::size_t>(n) > limit) return {{}, tooLarge(limit)};
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return {std::move(text), {}};
}

}  // namespace benchmill
