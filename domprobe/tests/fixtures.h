#pragma once
// Small XML files written for one test and removed after it.

#include <filesystem>
#include <string>

namespace domprobe::testing {

// A file in a fresh temporary folder holding the given text; both go away with the object.
class TempFile {
public:
    explicit TempFile(const std::string& content, const std::string& name = "doc.xml");
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    std::string read() const;  // the file's text now

private:
    std::filesystem::path dir_;
    std::filesystem::path path_;
};

}  // namespace domprobe::testing
