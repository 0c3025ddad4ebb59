// The arcweave command line: output, error line and exit codes.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "linked_test_support.h"
#include "loopback_server.h"

namespace arcweave {
namespace {

// The status is the program's exit code, or -1 when the pipe could not be opened or the command
// did not exit normally.
struct CliRun {
    int status;
    std::string out;
    std::string err;
};

// The arguments go to the shell as written, so callers put single quotes around paths. Standard
// output comes through the pipe; popen offers no second one, so standard error goes to a file.
CliRun runCli(const std::string& arguments) {
    // One file per process and call: the tests may run side by side.
    static int calls = 0;
    const std::string errFile = ::testing::TempDir() + "arcweave_cli_err." + std::to_string(::getpid()) + "." +
                                std::to_string(++calls) + ".txt";
    const std::string command = std::string(DOMKIT_BINARY_DIR) + "/bin/arcweave " + arguments + " 2>" + errFile;
    CliRun run{};
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {-1, {}, {}};
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, got);
    // Closed only after reading to the end of the output, since a child facing a full pipe would
    // wait forever. The error file is complete once this returns.
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(errFile);
    std::stringstream err;
    err << in.rdbuf();
    run.err = err.str();
    std::remove(errFile.c_str());
    return run;
}

// The expected target is a plain path and not a file: URL, because a base without a scheme
// resolves to a path again. The final newline is part of the contract.
TEST(ArcweaveCli, PrintsTheLinkedDocument) {
    const CliRun run = runCli("'" + testing::fixture("parts/chapter.xml") + "'");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(testing::normalised(run.out),
              "<chapter xmlns:xl=\"http://www.w3.org/1999/xlink/namespaces/\"><heading>Chapter</heading>"
              "<section xml:id=\"s1\">Section one</section>"
              "<see xmlns:sl=\"http://domkit.example.org/ns/simplelink\" xl:type=\"simple\" xl:href=\"notes.xml\" "
              "sl:id=\"#1\"><sl:ext-target sl:title=\"\" sl:show=\"\" sl:actuate=\"\">" +
                  testing::fixture("parts/notes.xml") + "</sl:ext-target></see></chapter>\n");
}

TEST(ArcweaveCli, MatchesOnlyTheGivenNamespaces) {
    // The given URI replaces both defaults, so the fixture's XLink attributes match nothing: no
    // marks are added and the embedding element stays in place. The option also works after the
    // resource.
    const CliRun run = runCli("'" + testing::fixture("parts/chapter.xml") + "' --xlink-namespace urn:none");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("sl:"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("<inc "), std::string::npos);  // not embedded either
}

TEST(ArcweaveCli, ReportsFailuresOnOneLine) {
    const CliRun run = runCli("'" + testing::fixture("cycle-b.xml") + "'");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "error 9999 (arcweave::XLinkedDocument): Cyclic embedding of " + testing::fixture("cycle-b.xml") + "\n");
}

TEST(ArcweaveCli, ADocumentThatCannotBeLoadedIsAFailureWithItsReason) {
    const std::string dir = ::testing::TempDir() + "arcweave_cli_load." + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/broken.xml") << "<doc>\n<open></doc>\n";
    testing::LoopbackServer server(std::map<std::string, std::string>{{"/served.xml", "<served/>"}});
    struct Case {
        std::string resource;
        std::string reasonPart;  // a piece of the one line on standard error
    } const cases[] = {
        {dir + "/absent.xml", "cannot load " + dir + "/absent.xml: "},
        {dir + "/absent.xml#xpointer(/a)", "cannot load " + dir + "/absent.xml: "},
        {dir + "/broken.xml", "(line 2, column "},
        {dir, "cannot load " + dir + ": "},  // a folder
        {server.origin() + "/absent.xml", "cannot load " + server.origin() + "/absent.xml: "},
        {"http://127.0.0.1:9/closed.xml", "cannot load http://127.0.0.1:9/closed.xml: "},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.resource);
        const CliRun run = runCli("'" + row.resource + "'");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(run.err.starts_with("arcweave: cannot load ")) << run.err;
        EXPECT_NE(run.err.find(row.reasonPart), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    // A document that loads but whose fragment selects nothing is linked as the component
    // links it: the resource that could not be found, and no failure.
    const CliRun run = runCli("'" + server.origin() + "/served.xml#nothing'");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("<dummy>Resource could not be found</dummy>"), std::string::npos) << run.out;
    std::filesystem::remove_all(dir);
}

TEST(ArcweaveCli, AnswersHelpVersionAndBadArguments) {
    struct Case {
        const char* arguments;
        int status;
        const char* message;  // the whole of standard error; null when the answer is on standard output
    };
    const Case cases[] = {
        {"--help", 0, nullptr},
        {"-h", 0, nullptr},
        {"--version", 0, nullptr},
        {"--bogus --help", 2, "unknown option --bogus"},
        {"", 2, "no resource given"},
        {"a.xml b.xml", 2, "only one resource may be given"},
        {"a.xml ''", 2, "only one resource may be given"},
        {"'' a.xml", 2, "the resource is empty"},
        {"a.xml --xlink-namespace", 2, "--xlink-namespace needs a URI"},
        {"--xlink-namespace= a.xml", 2, "--xlink-namespace needs a URI"},
        {"--xlink-namespace '' a.xml", 2, "--xlink-namespace needs a URI"},
        {"--xlink-namespace -x", 2, "no resource given"},  // the URI may start with a dash
        {"--frobnicate a.xml", 2, "unknown option --frobnicate"},
        {"--xlink-namespacex a.xml", 2, "unknown option --xlink-namespacex"},
        {"--help=x", 2, "unknown option --help=x"},
        {"-hx", 2, "unknown option -hx"},
        {"-- a.xml", 2, "unknown option --"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.arguments);
        const CliRun run = runCli(row.arguments);
        EXPECT_EQ(run.status, row.status);
        if (row.message) {
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, std::string("arcweave: ") + row.message +
                                   " (usage: arcweave URL-OR-PATH [--xlink-namespace URI]...)\n");
        } else {
            EXPECT_NE(run.out, "");
            EXPECT_EQ(run.err, "");
        }
    }
    EXPECT_EQ(runCli("--help").out.rfind("usage: arcweave URL-OR-PATH [--xlink-namespace URI]...\n\n", 0), 0u);
}

}  // namespace
}  // namespace arcweave
