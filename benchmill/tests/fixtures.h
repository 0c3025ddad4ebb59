#pragma once
// Shared helpers of the bench's tests: data folders, a fake script engine.

#include <filesystem>
#include <string>
#include <vector>

#include "benchmill/bench.h"

namespace benchmill::testing {

// The data files of the source tree.
DataPaths sourceData();

// A temporary data folder, removed at the end of the test. It starts empty; put settings,
// script and data files in it, or copies of the real ones.
class DataFolder {
public:
    DataFolder();
    ~DataFolder();
    DataFolder(const DataFolder&) = delete;
    DataFolder& operator=(const DataFolder&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    DataPaths paths() const { return DataPaths::inFolder(dir_); }
    void write(const std::string& relative, const std::string& text) const;
    // A copy of one of the real files ("settings.xml", "XMLsources/macbeth.xml", ...).
    void copyReal(const std::string& relative) const;
    // Copies of every real data file.
    void copyAllReal() const;

private:
    std::filesystem::path dir_;
};

// A settings file of test elements given as their XML text.
std::string settingsWith(const std::string& tests);

// A script engine that compiles anything and records the procedures it runs.
class FakeScript : public ScriptHost {
public:
    explicit FakeScript(std::vector<std::string>* runs, std::string compileError = {})
        : runs_(runs), compileError_(std::move(compileError)) {}
    void addCode(const std::string& code) override;
    void run(const std::string& procedure) override;

private:
    std::vector<std::string>* runs_;
    std::string compileError_;
};

}  // namespace benchmill::testing
