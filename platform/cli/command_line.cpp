#include "platform/cli/command_line.h"

#include <getopt.h>

#include <utility>

namespace cli {

namespace {

// getopt_long's value for the option at index i of the table; above every character.
constexpr int kLongBase = 256;

}  // namespace

Parser::Parser(int argc, char** argv, std::vector<Option> options)
    : arguments_(argv, argv + argc), options_(std::move(options)) {
    if (arguments_.empty()) arguments_.emplace_back();
}

Parser::Parser(std::vector<std::string> arguments, std::vector<Option> options) : options_(std::move(options)) {
    arguments_.reserve(arguments.size() + 1);
    arguments_.emplace_back();
    for (std::string& argument : arguments) arguments_.push_back(std::move(argument));
}

const Option* Parser::findLong(std::string_view name) const {
    for (const Option& option : options_)
        if (!option.longName.empty() && option.longName == name) return &option;
    return nullptr;
}

const Option* Parser::findShort(char name) const {
    for (const Option& option : options_)
        if (option.shortName != 0 && option.shortName == name) return &option;
    return nullptr;
}

std::optional<Argument> Parser::next() {
    if (index_ >= arguments_.size()) return std::nullopt;
    const std::string& text = arguments_[index_];
    auto single = [&](Argument::Kind kind) {
        ++index_;
        return Argument{.kind = kind, .text = text};
    };
    if (text.size() < 2 || text[0] != '-') return single(Argument::Kind::Operand);

    // Which option the whole argument names, before getopt_long would take a part of it.
    const Option* option = nullptr;
    bool valueAttached = false;
    if (text.starts_with("--")) {
        const std::size_t equals = text.find('=');
        option = findLong(
            std::string_view(text).substr(2, equals == std::string::npos ? std::string::npos : equals - 2));
        valueAttached = equals != std::string::npos;
    } else {
        option = findShort(text[1]);
        valueAttached = text.size() > 2;
    }
    if (!option || (valueAttached && (option->values == 0 || !option->attached)))
        return single(Argument::Kind::Unknown);

    // getopt_long reads this one argument (and its value) afresh: the argument before it
    // stands as the program name, and optind = 0 starts a new scan with no state left over.
    std::vector<char*> argv;
    for (std::size_t i = index_ - 1; i < arguments_.size(); ++i) argv.push_back(arguments_[i].data());
    argv.push_back(nullptr);
    const char* takes = option->values > 0 ? ":" : "";
    std::string shortOptions = "-:";  // in order, and ':' for a missing value
    if (option->shortName != 0) shortOptions += std::string(1, option->shortName) + takes;
    const int longValue = kLongBase + static_cast<int>(option - options_.data());
    const std::string longName(option->longName);
    const struct option longOptions[] = {
        {longName.c_str(), option->values > 0 ? required_argument : no_argument, nullptr, longValue},
        {nullptr, 0, nullptr, 0},
    };
    const int saved = opterr;
    opterr = 0;
    optind = 0;
    const int found = getopt_long(static_cast<int>(argv.size() - 1), argv.data(), shortOptions.c_str(),
                                  option->longName.empty() ? longOptions + 1 : longOptions, nullptr);
    const char* value = found == ':' ? nullptr : optarg;
    const std::size_t consumed = static_cast<std::size_t>(optind > 1 ? optind - 1 : 1);
    opterr = saved;

    Argument argument{.kind = Argument::Kind::Option, .id = option->id, .text = text};
    index_ += consumed;
    if (option->values > 0) {
        if (value) argument.values.emplace_back(value);
        while (argument.values.size() < static_cast<std::size_t>(option->values) && value && index_ < arguments_.size())
            argument.values.push_back(arguments_[index_++]);
        argument.complete = argument.values.size() == static_cast<std::size_t>(option->values);
    }
    return argument;
}

}  // namespace cli
