#pragma once
// The owner of a file descriptor. Apart from the owners of libxml2's objects (xml.h), so that
// the layers below the XML service need not see libxml2.

#include <unistd.h>

#include <utility>

namespace owners {

// A file descriptor, closed when the owner goes unless released first; -1 holds none.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int release() { return std::exchange(fd_, -1); }
    // Closes the descriptor held, if any, and holds fd.
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    // Closes the descriptor now and answers close's result, for callers that must know
    // whether the last writes reached the file.
    int close() { return fd_ < 0 ? 0 : ::close(release()); }

private:
    int fd_ = -1;
};

}  // namespace owners
