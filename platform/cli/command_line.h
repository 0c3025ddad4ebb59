#pragma once
// The programs' command lines, read one argument at a time through getopt_long.
//
// The grammar is the one every program here has always had, stricter than getopt's own: an
// option is matched by its whole name (no abbreviations), short options are not bundled, and a
// value is attached ("-j4", "--jobs=4") only to an option that says so. "--" is not an end of
// options but an unknown option, and "-" is an operand. What an argument means, and every
// message and exit status, stays with the program: the parser only says what it read.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

struct Option {
    int id;                     // the program's own number for the option
    std::string_view longName;  // without the leading "--"; empty when the option has none
    char shortName = 0;         // 0 when the option has none
    int values = 0;             // how many values follow it (0, 1 or more)
    bool attached = false;      // the first value may be attached: "-j4", "--jobs=4"
};

struct Argument {
    enum class Kind { Option, Operand, Unknown };
    Kind kind;
    int id = -1;                        // the option's id, for Kind::Option
    std::string text{};                 // the argument as written ("--output", "-j4", "FILE")
    std::vector<std::string> values{};  // the values found, fewer than asked when missing
    bool complete = true;               // every value the option takes was there
};

// Not reentrant: getopt_long keeps its state in globals, so one parser reads at a time.
class Parser {
public:
    Parser(int argc, char** argv, std::vector<Option> options);               // skips argv[0]
    Parser(std::vector<std::string> arguments, std::vector<Option> options);  // no program name
    // The next argument, in the order given; nullopt after the last.
    std::optional<Argument> next();

private:
    const Option* findLong(std::string_view name) const;
    const Option* findShort(char name) const;

    std::vector<std::string> arguments_;  // [0] stands for the program name
    std::vector<Option> options_;
    std::size_t index_ = 1;
};

}  // namespace cli
