/*
 * Builds throwaway data folders for tests and stands in for the script engine. A DataFolder makes
 * its directory on construction and deletes it on destruction, so it must outlive whatever still
 * reads files there.
 */
#include "benchmill/tests/fixtures.h"

#include <fstream>
#include <random>

#include "platform/component/error.h"

namespace benchmill::testing {
namespace fs = std::filesystem;

DataPaths sourceData() { return DataPaths::inFolder(fs::path(DOMKIT_SOURCE_DIR) / "benchmill" / "data"); }

DataFolder::DataFolder() {
    std::random_device random;
    // Two random numbers make a name clash between parallel test runs unlikely.
    dir_ = fs::temp_directory_path() / ("benchmill-test-" + std::to_string(random()) + std::to_string(random()));
    fs::create_directories(dir_ / "XMLsources");
}

DataFolder::~DataFolder() {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

void DataFolder::write(const std::string& relative, const std::string& text) const {
    fs::create_directories((dir_ / relative).parent_path());
    std::ofstream(dir_ / relative, std::ios::binary) << text;
}

void DataFolder::copyReal(const std::string& relative) const {
    fs::path from = fs::path(DOMKIT_SOURCE_DIR) / "benchmill" / "data" / relative;
    // copy_file creates no folders; XMLsources exists because the constructor made it.
    fs::copy_file(from, dir_ / relative, fs::copy_options::overwrite_existing);
}

void DataFolder::copyAllReal() const {
    for (const char* name : {"settings.xml", "scriptcode.vbs", "XMLsources/macbeth.xml", "XMLsources/family.xml",
                             "XMLsources/family_ext.xml", "XMLsources/family.dtd", "XMLsources/idholding.xml"})
        copyReal(name);
}

std::string settingsWith(const std::string& tests) {
    return "<?xml version=\"1.0\"?>\n<settings><tests>" + tests + "</tests></settings>\n";
}

void FakeScript::addCode(const std::string&) {
    if (!compileError_.empty()) throw component::Error(1002, compileError_, "script compilation error");
}

void FakeScript::run(const std::string& procedure) {
    // A null list means the calls are not recorded.
    if (runs_) runs_->push_back(procedure);
}

}  // namespace benchmill::testing
