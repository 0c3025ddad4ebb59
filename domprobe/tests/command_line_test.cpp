// The domprobe program run as a command: what it prints and how it exits.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "domprobe/tests/fixtures.h"

namespace {

using domprobe::testing::TempFile;

// The status is the exit code, or -1 when the pipe could not be opened or the shell did not exit
// normally.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

std::string quote(const std::string& arg) {
    std::string quoted = "'";
    // A single quote cannot be escaped inside single quotes, so it closes them, adds an escaped
    // quote and opens them again: a'b becomes 'a'\''b'. An empty argument becomes '' and still
    // counts as one.
    for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// popen() hands back only one stream, so standard error goes to a temporary file. The prefix is
// put before the program unquoted, which lets it hold a command with its own arguments, such as a
// time limit.
Outcome run(const std::vector<std::string>& args, const std::string& prefix = "") {
    TempFile errors("", "stderr.txt");
    std::string command = prefix + quote(DOMPROBE_EXE);
    for (const auto& arg : args) command += " " + quote(arg);
    command += " 2>" + quote(errors.str());
    FILE* pipe = ::popen(command.c_str(), "r");
    Outcome result{-1, {}, {}};
    if (!pipe) return result;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) result.out.append(buffer, n);
    // The output has been read to its end, so the program cannot block on a full pipe while
    // pclose() waits for it.
    int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.err = errors.read();
    return result;
}

TEST(CommandLine, RunsCommandsInOrderAndPrintsThePaneAfterEach) {
    TempFile file("<r a=\"1\"><b>t</b></r>");
    // The three nodes are r, b and the text; the attribute is listed but not counted. The doctype
    // command only raises a message box, so its line appears on standard error and not between the
    // pane texts.
    Outcome r = run({file.str(), "--root", "--count-nodes", "--list-nodes", "--doctype", "--map-nodes"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "The root element is r\n"
              "The document has 3 nodes.\n"
              "\tName: \tr\n\tValue: \t\n\tType: \telement\n"
              "\tAttributes\n\t\tName: \ta\tValue: \t1\n"
              "\t\tName: \tb\n\t\tValue: \t\n\t\tType: \telement\n"
              "\t\t\tName: \t#text\n\t\t\tValue: \tt\n\t\t\tType: \ttext\n"
              "Name: r\tValue: \n\tAtt name: a\tValue: 1\n");
    EXPECT_EQ(r.err, "[domprobe] No doctype!\n");
}

TEST(CommandLine, EditsAndSavesTheDocument) {
    TempFile file("<r><a/></r>");
    Outcome r = run({file.str(), "--add-node", "1", "NODE_ELEMENT", "n", "c", "--add-node", "0", "-1", "x", "",
                     "--replace-type", "a", "b", "--save"});
    EXPECT_EQ(r.status, 1) << r.err;  // the second node was refused; the rest still ran
    EXPECT_EQ(r.out, "Node added OK!\nReplace complete.\n");
    EXPECT_EQ(r.err, "[Error -1] Unknown parent node type | CDomFucntions.AddNode\n");
    EXPECT_NE(file.read().find("<r><b><n>c</n></b></r>"), std::string::npos) << file.read();
}

TEST(CommandLine, AFileThatFailsToLoadPrintsTheReasonAndExitsWithOne) {
    TempFile file("<r>");
    Outcome r = run({file.str(), "--root"});
    EXPECT_EQ(r.status, 1);
    // The parser's reason is the pane text and goes to standard output, while the box goes to
    // standard error.
    EXPECT_FALSE(r.out.empty());
    EXPECT_EQ(r.err, "[XML load error] Error loading XML document\n");
}

TEST(CommandLine, ACommandThatEndsInAnErrorMakesTheStatusOne) {
    TempFile file("<r><a/></r>");
    const std::vector<std::string> rows[] = {
        {file.str(), "--root", "--inspect", "99"},
        {file.str(), "--inspect", "x"},
        {file.str(), "--count-nodes"},  // the control row: nothing fails
    };
    for (const auto& args : rows) {
        SCOPED_TRACE(args.back());
        EXPECT_EQ(run(args).status, args.back() == "--count-nodes" ? 0 : 1);
    }
    // A save that cannot write: the folder of the file is gone.
    TempFile gone("<r/>");
    // This first save must succeed, so that the later failure can only come from the changed
    // folder rights.
    Outcome r = run({gone.str(), "--save", "--root"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string folder = gone.str().substr(0, gone.str().rfind('/'));
    // The folder stays readable but not writable: the file still loads, and only the save is
    // affected.
    ASSERT_EQ(::chmod(folder.c_str(), 0500), 0);
    r = run({gone.str(), "--save", "--root"});
    ::chmod(folder.c_str(), 0700);
    // Root is not bound by permission bits, so the failure is expected only for other users. The
    // root command after the save must print in both cases.
    if (::geteuid() != 0) {
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("could not be saved"), std::string::npos) << r.err;
    }
    EXPECT_EQ(r.out, "The root element is r\n");
}

TEST(CommandLine, AScreenshotOfAFileThatFailsToLoadAnswersTheBoxAndEnds) {
    if (!std::getenv("QT_QPA_PLATFORM")) GTEST_SKIP() << "no platform for the window";
    TempFile broken("<r>");
    const std::string png = broken.str() + ".png";
    // timeout: a box left waiting for an answer would hold the test for good.
    Outcome r = run({broken.str(), "--screenshot", png}, "timeout 60 ");
    if (r.err.find("built without its window") != std::string::npos) GTEST_SKIP() << r.err;
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("[XML load error] Error loading XML document\n"), std::string::npos) << r.err;
    // The picture is written although the status is 1.
    EXPECT_TRUE(std::ifstream(png).good());
    std::remove(png.c_str());
}

TEST(CommandLine, AScreenshotShowsTheCommandsRunInTheWindow) {
    if (!std::getenv("QT_QPA_PLATFORM")) GTEST_SKIP() << "no platform for the window";
    TempFile file("<r><x/></r>");
    const std::string png = file.str() + ".png";
    Outcome r = run({file.str(), "--list-nodes", "--inspect", "9", "--screenshot", png}, "timeout 60 ");
    if (r.err.find("built without its window") != std::string::npos) GTEST_SKIP() << r.err;
    // Index 9 is out of range in a document of two nodes, yet the status stays 0: in this mode it
    // depends only on the load and on saving the picture.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");  // the panes are in the picture
    EXPECT_TRUE(std::ifstream(png).good());
    std::remove(png.c_str());
}

TEST(CommandLine, BadArgumentsExitWithTwoAndRunNothing) {
    TempFile file("<r/>");
    // The row with a valid --root before an incomplete command shows that the whole line is parsed
    // before anything runs, since its output must be empty too.
    const std::vector<std::string> rows[] = {
        {file.str(), "--bogus"},
        {file.str(), "--inspect"},
        {file.str(), "--add-node", "1", "NODE_NOPE", "n", "c"},
        {file.str(), "--root", "--replace-type", "r"},
        {file.str(), "--screenshot"},
        {file.str(), "--screenshot", "a.png", "--root"},
        {file.str(), "--bogus", "--screenshot", "a.png"},
        {"--root"},
    };
    for (const auto& args : rows) {
        SCOPED_TRACE(args.back());
        Outcome r = run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        // Finding the prefix at position 0 is a test for how the text starts.
        EXPECT_EQ(r.err.rfind("domprobe: ", 0), 0u) << r.err;
    }
}

TEST(CommandLine, AnswersHelpAndVersion) {
    Outcome help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--list-nodes"), std::string::npos);
    Outcome version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "domprobe 0.1.0\n");
}

}  // namespace
