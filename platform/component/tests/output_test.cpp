// Files written by the programs: links followed, kinds and modes kept, the input never replaced.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/component/output.h"

namespace {

namespace fs = std::filesystem;
using component::writeFileSafely;

// Returns the whole content unchanged, or an empty string if the file cannot be opened. On a FIFO
// it blocks until the writer closes its end.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class WriteFileSafely : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("write-safely-" + std::to_string(::getpid()));
        // Clears what an aborted run with the same process id may have left, so that each test
        // starts with in.docx alone.
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::ofstream(dir / "in.docx") << "input";
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string at(const char* name) const { return (dir / name).string(); }
    fs::path dir;
};

// The names differ as text but lead to one file, so the refusal has to compare the files
// themselves and not their paths.
TEST_F(WriteFileSafely, RefusesItsInputByAnyNameAndTouchesNothing) {
    fs::create_symlink(dir / "in.docx", dir / "link.docx");
    fs::create_hard_link(dir / "in.docx", dir / "hard.docx");
    for (const char* name : {"in.docx", "link.docx", "hard.docx", "./in.docx"}) {
        SCOPED_TRACE(name);
        // The entry starting with a dot stands for a path through sub/.., which the system
        // resolves only if sub exists; the next line makes it.
        const std::string path = name[0] == '.' ? (dir / "sub" / ".." / "in.docx").string() : at(name);
        if (name[0] == '.') fs::create_directories(dir / "sub");
        EXPECT_EQ(writeFileSafely(path, "out", at("in.docx")), "input and output are the same file");
        EXPECT_TRUE(component::sameFile(path, at("in.docx")));
    }
    EXPECT_EQ(readFile(dir / "in.docx"), "input");
    EXPECT_FALSE(component::sameFile(at("in.docx"), at("missing")));
}

TEST_F(WriteFileSafely, WritesThroughALinkAndKeepsTheTargetsMode) {
    std::ofstream(dir / "target.xml") << "old";
    fs::permissions(dir / "target.xml", fs::perms::owner_read | fs::perms::owner_write);
    // A relative link target is resolved against the folder of the link, not the working
    // directory.
    fs::create_symlink("target.xml", dir / "link.xml");
    ASSERT_EQ(writeFileSafely(at("link.xml"), "new", at("in.docx")), "");
    EXPECT_TRUE(fs::is_symlink(dir / "link.xml"));
    EXPECT_EQ(readFile(dir / "target.xml"), "new");
    EXPECT_EQ(fs::status(dir / "target.xml").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // A dangling link makes the file it names.
    fs::create_symlink("made.xml", dir / "dangling.xml");
    ASSERT_EQ(writeFileSafely(at("dangling.xml"), "made"), "");
    EXPECT_TRUE(fs::is_symlink(dir / "dangling.xml"));
    EXPECT_EQ(readFile(dir / "made.xml"), "made");
    // No temporary file stays behind.
    int entries = 0;
    // Counts the names that begin with a dot; leftovers under other names would not be noticed
    // here.
    for (const auto& e : fs::directory_iterator(dir)) entries += e.path().filename().string()[0] == '.';
    EXPECT_EQ(entries, 0);
}

// Special files must be written in place: putting a finished temporary file over the name would
// turn the pipe into a regular file.
TEST_F(WriteFileSafely, WritesAFifoAndADeviceDirectly) {
    ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
    std::string received;
    // Opening a FIFO for writing waits for a reader, so the reading side needs its own thread. The
    // join below must come before received is looked at.
    std::thread reader([&] { received = readFile(dir / "pipe"); });
    EXPECT_EQ(writeFileSafely(at("pipe"), "through the pipe"), "");
    reader.join();
    EXPECT_EQ(received, "through the pipe");
    EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
    EXPECT_EQ(writeFileSafely("/dev/null", "gone"), "");
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    // Linux offers this device, on which writes fail for lack of space; elsewhere the check is
    // skipped.
    if (fs::exists("/dev/full")) {
        EXPECT_EQ(writeFileSafely("/dev/full", "x"), "No space left on device");
    }
}

TEST_F(WriteFileSafely, ReportsWhyItCannotWrite) {
    EXPECT_EQ(writeFileSafely(dir.string(), "x"), "it is a folder");
    EXPECT_EQ(writeFileSafely(at("missing/out.xml"), "x"), "No such file or directory");
    EXPECT_EQ(writeFileSafely("", "x"), "no file name");
    // A new file gets the mode the umask allows.
    const mode_t mask = ::umask(022);
    EXPECT_EQ(writeFileSafely(at("new.xml"), "x"), "");
    ::umask(mask);
    // The usual creation mode 0666 without the bits of umask 022 is 0644.
    EXPECT_EQ(fs::status(dir / "new.xml").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

}  // namespace
