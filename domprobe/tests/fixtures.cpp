/*
 * Gives each object its own folder under the system's temporary directory, writes one file there,
 * and deletes the folder again on destruction.
 */
#include "domprobe/tests/fixtures.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>

namespace domprobe::testing {

TempFile::TempFile(const std::string& content, const std::string& name) {
    static std::atomic<int> counter{0};
    // The process id separates parallel test runs, and the atomic counter separates objects within
    // one run.
    dir_ = std::filesystem::temp_directory_path() /
           ("domprobe-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(dir_);
    path_ = dir_ / name;
    std::ofstream(path_, std::ios::binary) << content;
}

TempFile::~TempFile() {
    // The error_code overloads report failures without throwing from the destructor.
    std::error_code ignored;
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(dir_, ignored);
}

std::string TempFile::read() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace domprobe::testing
