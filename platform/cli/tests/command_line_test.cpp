#include "platform/cli/command_line.h"

#include <gtest/gtest.h>

namespace {

using Kind = cli::Argument::Kind;

enum { kHelp, kOutput, kJobs, kDrop };

const std::vector<cli::Option> kOptions = {
    {.id = kHelp, .longName = "help", .shortName = 'h'},
    {.id = kOutput, .longName = "output", .shortName = 'o', .values = 1},
    {.id = kJobs, .longName = "jobs", .shortName = 'j', .values = 1, .attached = true},
    {.id = kDrop, .longName = "drop", .values = 2},
};

// Each argument read, as "kind id text [values...] (incomplete)".
std::vector<std::string> readAll(std::vector<std::string> args) {
    cli::Parser parser(std::move(args), kOptions);
    std::vector<std::string> read;
    while (auto arg = parser.next()) {
        std::string line = arg->kind == Kind::Option    ? "option " + std::to_string(arg->id)
                           : arg->kind == Kind::Operand ? "operand"
                                                        : "unknown";
        line += " " + arg->text;
        for (const std::string& value : arg->values) line += " [" + value + "]";
        if (!arg->complete) line += " (incomplete)";
        read.push_back(line);
    }
    return read;
}

TEST(CommandLine, ReadsOptionsValuesAndOperandsInOrder) {
    EXPECT_EQ(readAll({"a", "-o", "-x", "--help", "b", "--output", "", "-", "--drop", "1", "2", "c"}),
              (std::vector<std::string>{"operand a", "option 1 -o [-x]", "option 0 --help", "operand b",
                                        "option 1 --output []", "operand -", "option 3 --drop [1] [2]", "operand c"}));
}

TEST(CommandLine, AttachesValuesOnlyWhereAllowed) {
    EXPECT_EQ(readAll({"-j4", "--jobs=5", "--jobs=", "-j=6", "-j", "7"}),
              (std::vector<std::string>{"option 2 -j4 [4]", "option 2 --jobs=5 [5]", "option 2 --jobs= []",
                                        "option 2 -j=6 [=6]", "option 2 -j [7]"}));
    EXPECT_EQ(readAll({"-ofile", "--output=file", "--help=1", "-h2"}),
              (std::vector<std::string>{"unknown -ofile", "unknown --output=file", "unknown --help=1", "unknown -h2"}));
}

TEST(CommandLine, MatchesWholeNamesAndNoBundles) {
    EXPECT_EQ(readAll({"--he", "--helpx", "-x", "-hh", "--", "--output", "x"}),
              (std::vector<std::string>{"unknown --he", "unknown --helpx", "unknown -x", "unknown -hh", "unknown --",
                                        "option 1 --output [x]"}));
}

TEST(CommandLine, SaysWhenValuesAreMissing) {
    EXPECT_EQ(readAll({"--drop", "1"}), (std::vector<std::string>{"option 3 --drop [1] (incomplete)"}));
    EXPECT_EQ(readAll({"-o"}), (std::vector<std::string>{"option 1 -o (incomplete)"}));
    EXPECT_EQ(readAll({"--drop"}), (std::vector<std::string>{"option 3 --drop (incomplete)"}));
    EXPECT_TRUE(readAll({}).empty());
}

TEST(CommandLine, ParsersOneAfterAnotherStartAfresh) {
    // getopt_long keeps state between calls: a parser left half way must not disturb the next.
    cli::Parser first(std::vector<std::string>{"-j"}, kOptions);
    ASSERT_TRUE(first.next());
    EXPECT_EQ(readAll({"-j3", "x"}), (std::vector<std::string>{"option 2 -j3 [3]", "operand x"}));
}

}  // namespace
