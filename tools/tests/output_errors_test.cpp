// Every program, its standard output on a full device: a message and status 1, never 0.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// The starting status of -1 matches no real exit status, so a command that did not end normally
// cannot pass for the expected 1.
struct Outcome {
    int status = -1;
    std::string err;
};

// Runs command with standard output on /dev/full; standard error is kept.
Outcome runToFullDevice(const std::string& command, const fs::path& scratch) {
    const fs::path errors = scratch / "stderr.txt";
    // The command goes through the shell, which does the redirections; the quotes keep a scratch
    // path with spaces in one piece.
    const int status = std::system((command + " >/dev/full 2>'" + errors.string() + "'").c_str());
    Outcome o;
    // std::system returns a wait status, not the exit code, so the code must be taken out of it:
    // an exit with 1 is only 1 after WEXITSTATUS.
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(errors);
    std::stringstream ss;
    ss << in.rdbuf();
    o.err = ss.str();
    return o;
}

TEST(Outputs, AWriteErrorOnStandardOutputIsStatusOneWithAMessage) {
    // Writes to /dev/full fail with "no space left"; a system without the device cannot stage the
    // error, so the test is skipped.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const fs::path dir = fs::temp_directory_path() / ("output-errors-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // Output larger than any stream buffer, so that the write fails before the end.
    std::string big = "<r>";
    // Each item takes at least 23 bytes, so the document passes 440,000 bytes.
    for (int i = 0; i < 20000; ++i) big += "<item n=\"" + std::to_string(i) + "\">text</item>";
    big += "</r>";
    std::ofstream(dir / "big.xml") << big;
    // Assigning to the function's own name sets its result, here 100,000 characters.
    std::ofstream(dir / "print.vbs") << "Function T()\nT = String(100000, \"x\")\nEnd Function\n";

    const std::string bin = DOMKIT_BINARY_DIR "/bin/";
    const std::string xml = "'" + (dir / "big.xml").string() + "'";
    // The rows cover two moments of failure: long output fails while the program is still writing,
    // whereas a short text such as --help can sit in the buffer until the last flush, where the
    // error is easily missed.
    const struct {
        const char* program;
        std::string command;
    } rows[] = {
        {"domprobe", bin + "domprobe " + xml + " --xml"},
        {"domprobe", bin + "domprobe --help"},
        {"arcweave", bin + "arcweave " + xml},
        {"docforge", bin + "docforge '" DOMKIT_SOURCE_DIR "/examples/docforge/sample.docx'"},
        {"vbsrun", bin + "vbsrun '" + (dir / "print.vbs").string() + "' T"},
        {"component-register", bin + "component-register --registry '" DOMKIT_BINARY_DIR "/lib/components.reg' --list"},
        {"benchmill", bin + "benchmill --list"},
        {"benchmill", bin + "benchmill --help"},
        {"branchpad", bin + "branchpad --help"},
        {"rowgrove", bin + "rowgrove --help"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.command);
        if (!fs::exists(bin + row.program)) continue;  // a build without the window programs
        Outcome o = runToFullDevice(row.command, dir);
        EXPECT_EQ(o.status, 1) << o.err;
        // The message must carry the program's own name, so each row checks the name as well as
        // the system's error text.
        EXPECT_NE(o.err.find(std::string(row.program) + ": cannot write standard output: No space left on device"),
                  std::string::npos)
            << o.err;
    }
    // The checks in the loop do not end the test on failure, so this cleanup is reached even when
    // rows fail.
    fs::remove_all(dir);
}

}  // namespace
