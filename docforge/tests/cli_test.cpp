// The command line: arguments, errors, and the rendering written with LF line ends.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// A path in the temporary folder of this test process alone: checkouts built side by side may
// run these tests at the same time.
fs::path scratch(const std::string& name) {
    return fs::temp_directory_path() / (name + "." + std::to_string(::getpid()));
}

// Both directories are macros the build has to define. The tests start the built program as a
// separate process, so it must exist before they run.
const std::string kProgram = std::string(DOMKIT_BINARY_DIR) + "/bin/docforge";
const std::string kSample = std::string(DOMKIT_SOURCE_DIR) + "/examples/docforge/sample.docx";

struct CliRun {
    // Stays -1 when the program could not be started or did not exit normally, a value that
    // matches none of the expected statuses.
    int status = -1;
    std::string out;  // standard output, then standard error
};

// Runs the program through the shell and collects what it prints. The arguments are pasted into
// the command unquoted, so paths passed here must not contain spaces or shell characters. Standard
// error is merged into the same pipe, which lets a test check both streams at once.
CliRun run(const std::string& args) {
    CliRun r;
    FILE* pipe = popen((kProgram + " " + args + " 2>&1").c_str(), "r");
    if (!pipe) return r;
    std::array<char, 4096> buf{};
    std::size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) r.out.append(buf.data(), n);
    // The loop above reads to the end of the output first, so the program is not cut off while it
    // still writes. The value returned here is an encoded wait status and has to be unpacked
    // before it can be compared with an exit code.
    const int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Returns the bytes unchanged, carriage returns included, which the line end check relies on. A
// file that cannot be opened gives an empty string.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(CommandLine, HelpVersionAndBadArguments) {
    struct Case {
        const char* args;
        int status;
        const char* contains;
    };
    // Information requests exit with 0 and argument errors with 2, apart from the 1 used below for
    // files that cannot be read or written.
    const Case cases[] = {
        {"--help", 0, "usage: docforge FILE.docx [-o OUT]"},
        {"--version", 0, "docforge "},
        {"", 2, "docforge: no input file"},
        {"--bogus", 2, "docforge: unknown option --bogus"},
        {"a.docx b.docx", 2, "docforge: only one input file allowed"},
        {"a.docx -o", 2, "docforge: -o needs a file name"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.args);
        CliRun r = run(row.args);
        EXPECT_EQ(r.status, row.status);
        EXPECT_NE(r.out.find(row.contains), std::string::npos) << r.out;
    }
}

TEST(CommandLine, UnreadableFileIsOneLineAndExitOne) {
    const fs::path dir = scratch("docforge-cli-test");
    fs::create_directories(dir);
    const fs::path notZip = dir / "not-a-zip.docx";
    std::ofstream(notZip) << "plain text";
    for (const std::string& file : {(dir / "missing.docx").string(), notZip.string()}) {
        SCOPED_TRACE(file);
        CliRun r = run(file);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out.rfind("docforge: ", 0), 0u) << r.out;
        EXPECT_NE(r.out.find(file), std::string::npos) << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    }
    fs::remove_all(dir);
}

TEST(CommandLine, WritesTheRenderingWithLfLineEnds) {
    const fs::path out = scratch("docforge-cli-sample.xml");
    CliRun r = run(kSample + " -o " + out.string());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "");
    const std::string text = readFile(out);
    EXPECT_EQ(text.rfind("<?xml version='1.0' ?>\n<WordDoc>\n", 0), 0u) << text;
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_NE(text.find("</WordDoc>\n"), std::string::npos);
    EXPECT_EQ(run(kSample).out, text);  // the same text on standard output
    fs::remove(out);
}

TEST(CommandLine, OutputNeverReplacesTheInputAndSaysWhyItCannotWrite) {
    const fs::path dir = scratch("docforge-cli-output");
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(kSample, dir / "in.docx");
    fs::create_symlink(dir / "in.docx", dir / "link.docx");
    const std::string before = readFile(dir / "in.docx");
    for (const char* out : {"in.docx", "link.docx"}) {
        SCOPED_TRACE(out);
        CliRun r = run((dir / "in.docx").string() + " -o " + (dir / out).string());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "docforge: cannot write " + (dir / out).string() + ": input and output are the same file\n");
        EXPECT_EQ(readFile(dir / "in.docx"), before);
    }
    CliRun r = run(kSample + " -o " + (dir / "no" / "out.xml").string());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "docforge: cannot write " + (dir / "no" / "out.xml").string() + ": No such file or directory\n");
    // Through a link to a private file: the link stays, the target gets the text and keeps its mode.
    std::ofstream(dir / "private.xml") << "old";
    fs::permissions(dir / "private.xml", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(dir / "private.xml", dir / "out.xml");
    r = run(kSample + " -o " + (dir / "out.xml").string());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(fs::is_symlink(dir / "out.xml"));
    EXPECT_EQ(readFile(dir / "private.xml"), run(kSample).out);
    EXPECT_EQ(fs::status(dir / "private.xml").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // A file its user may not write (read-only for everyone, even directly or through a link)
    // is refused, though the folder would allow replacing it.
    std::ofstream(dir / "read-only.xml") << "kept";
    fs::permissions(dir / "read-only.xml", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::create_symlink(dir / "read-only.xml", dir / "to-read-only.xml");
    for (const char* out : {"read-only.xml", "to-read-only.xml"}) {
        SCOPED_TRACE(out);
        r = run(kSample + " -o " + (dir / out).string());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "docforge: cannot write " + (dir / out).string() + ": Permission denied\n");
        EXPECT_EQ(readFile(dir / "read-only.xml"), "kept");
    }
    fs::remove_all(dir);
}

}  // namespace
