// Each picture of the README comes from a command the README gives: the command still runs
// and writes a picture of the size of the one in docs/.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui/test_program.h"

namespace {

namespace fs = std::filesystem;

struct Command {
    std::string line;                // as the README gives it
    std::vector<std::string> words;  // the program and its arguments
};

// Splits a shell line of plain words and double-quoted words.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::string word;
    bool quoted = false, inWord = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (c == ' ' && !quoted) {
            if (inWord) out.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) out.push_back(word);
    return out;
}

// The commands of the README's section on its pictures: its indented lines that start the
// programs offscreen.
std::vector<Command> pictureCommands() {
    std::ifstream readme(fs::path(DOMKIT_SOURCE_DIR) / "README.md");
    std::vector<Command> commands;
    const std::string prefix = "    QT_QPA_PLATFORM=offscreen ";
    for (std::string line; std::getline(readme, line);)
        if (line.rfind(prefix, 0) == 0) commands.push_back({line, words(line.substr(prefix.size()))});
    return commands;
}

TEST(ReadmePictures, EachCommandStillWritesAPictureOfItsSize) {
    const std::vector<Command> commands = pictureCommands();
    ASSERT_GE(commands.size(), 4u);
    const fs::path out = fs::temp_directory_path() / ("pictures-" + std::to_string(::getpid()));
    fs::create_directories(out);
    for (const Command& command : commands) {
        SCOPED_TRACE(command.line);
        std::vector<std::string> args = command.words;
        ASSERT_GE(args.size(), 3u);
        ASSERT_EQ(args[args.size() - 2], "--screenshot");
        const std::string shipped = args.back();
        const fs::path made = out / fs::path(shipped).filename();
        args.back() = made.string();
        // Run from the repository's root, as the README says, with the build's program.
        args[0] = std::string(DOMKIT_BINARY_DIR) + "/bin/" + args[0];
        args.insert(args.begin(), {"-C", DOMKIT_SOURCE_DIR});
        const auto run = ui::testing::runProgram("/usr/bin/env", args, 240);
        EXPECT_EQ(run.status, 0) << run.err;
        const QImage picture(QString::fromStdString(made.string()));
        const QImage expected(QString::fromStdString((fs::path(DOMKIT_SOURCE_DIR) / shipped).string()));
        ASSERT_FALSE(expected.isNull()) << shipped;
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(picture.size(), expected.size());
    }
    fs::remove_all(out);
}

}  // namespace
