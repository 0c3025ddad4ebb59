#include "domprobe/command_line.h"

#include <charconv>
#include <functional>
#include <iostream>
#include <optional>

#include "domprobe/explorer.h"
#include "platform/ui/prompter.h"

namespace domprobe {
namespace {

// Prints a pane's text with LF line ends and a final line end.
void printPane(std::ostream& out, const std::string& text) {
    if (text.empty()) return;
    // Written a stretch at a time between carriage returns, without a copy of the whole:
    // listings run to hundreds of megabytes.
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t cr = text.find('\r', from);
        if (cr == std::string::npos) {
            out.write(text.data() + from, static_cast<std::streamsize>(text.size() - from));
            break;
        }
        out.write(text.data() + from, static_cast<std::streamsize>(cr - from));
        out.put('\n');
        from = cr + 1;
        if (from < text.size() && text[from] == '\n') ++from;
    }
    if (text.back() != '\r' && text.back() != '\n') out.put('\n');
}

std::optional<int> nodeTypeArgument(const std::string& text) {
    if (auto named = AddNodeDialog::nodeTypeOf(text)) return named;
    int value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

using Step = std::function<void(Explorer&, std::ostream&)>;

struct BadArguments {
    std::string message;
};

// Turns the command words into steps, before anything runs.
std::vector<Step> parseCommands(const std::vector<std::string>& args) {
    std::vector<Step> steps;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& word = args[i];
        auto operand = [&](const char* what) -> std::string {
            if (i + 1 >= args.size()) throw BadArguments{word + " needs " + what};
            return args[++i];
        };
        auto pane = [](std::function<void(Explorer&)> command) -> Step {
            return [command = std::move(command)](Explorer& e, std::ostream&) { e.guarded([&] { command(e); }); };
        };
        if (word == "--root") {
            steps.push_back(pane([](Explorer& e) { e.ShowRootElement(e.oDocument); }));
        } else if (word == "--count-nodes") {
            steps.push_back(pane([](Explorer& e) { e.CountNodes(e.oDocument); }));
        } else if (word == "--count-elements") {
            steps.push_back(pane([](Explorer& e) { e.CountElements(e.oDocument); }));
        } else if (word == "--list-nodes") {
            steps.push_back(pane([](Explorer& e) { e.mnuListNodesClick(); }));
        } else if (word == "--list-elements") {
            steps.push_back(pane([](Explorer& e) { e.ListElements(e.oDocument); }));
        } else if (word == "--implementation") {
            steps.push_back(pane([](Explorer& e) { e.mnuImplementationClick(); }));
        } else if (word == "--doctype") {
            steps.push_back(pane([](Explorer& e) { e.mnuDoctypeClick(); }));
        } else if (word == "--inspect") {
            std::string answer = operand("a node index");
            steps.push_back(pane([answer](Explorer& e) { e.inspectAnswer(answer); }));
        } else if (word == "--map-nodes") {
            steps.push_back(pane([](Explorer& e) { e.DisplayMapNodes(e.oDocument, "//"); }));
        } else if (word == "--add-node") {
            std::string parent = operand("PARENT-INDEX NODE-TYPE NAME CONTENT");
            std::string typeText = operand("NODE-TYPE NAME CONTENT");
            std::string name = operand("NAME CONTENT");
            std::string content = operand("CONTENT");
            std::optional<int> type = nodeTypeArgument(typeText);
            if (!type) throw BadArguments{"unknown node type " + typeText};
            steps.push_back(pane([=](Explorer& e) {
                AddNodeDialog dialog(e);
                dialog.OKButtonClick(parent, *type, name, content);
            }));
        } else if (word == "--replace-type") {
            std::string oldType = operand("OLD NEW");
            std::string newType = operand("NEW");
            steps.push_back(pane([=](Explorer& e) { e.ReplaceElementType(oldType, newType); }));
        } else if (word == "--xml") {
            steps.push_back([](Explorer& e, std::ostream& out) { printPane(out, e.txtXML()); });
        } else if (word == "--save") {
            steps.push_back(pane([](Explorer& e) { e.mnuSaveClick(); }));
        } else if (word == "--screenshot") {
            throw BadArguments{"--screenshot PNG comes last, after the commands"};
        } else {
            throw BadArguments{"unknown command " + word};
        }
    }
    return steps;
}

}  // namespace

void leaveToExit(const xmlservice::Document& document) {
    // Held from a static, so that it stays reachable, as the leak checker of the test builds
    // expects; a later call lets the earlier document go.
    static xmlservice::Document* kept = nullptr;
    delete kept;
    kept = new xmlservice::Document(document);
}

std::variant<std::function<void(Explorer&)>, std::string> commandsFor(const std::vector<std::string>& args) {
    try {
        return [steps = parseCommands(args)](Explorer& explorer) {
            std::ostream discard(nullptr);
            for (const Step& step : steps) step(explorer, discard);
        };
    } catch (const BadArguments& bad) {
        return bad.message;
    }
}

std::string usageText() {
    return "usage: domprobe [FILE]\n"
           "       domprobe FILE COMMAND...\n"
           "       domprobe FILE [COMMAND...] --screenshot PNG\n"
           "Without commands, opens the DOM Test window (on FILE when given).\n"
           "With commands, opens FILE and runs them in order without a window, printing the\n"
           "message pane after each command that writes it; message boxes go to standard\n"
           "error as \"[TITLE] TEXT\".\n"
           "Commands:\n"
           "  --root                 the root element\n"
           "  --count-nodes          the number of nodes\n"
           "  --count-elements       the number of elements\n"
           "  --list-nodes           every node from the root, indented by depth\n"
           "  --list-elements        every element with its text\n"
           "  --implementation       whether the implementation has XML 1.0\n"
           "  --doctype              the document type's name\n"
           "  --inspect N            the facts of the node with index N\n"
           "  --map-nodes            the attributes of the elements that carry any\n"
           "  --add-node PARENT-INDEX NODE-TYPE NAME CONTENT\n"
           "                         adds a node (NODE-TYPE a number or a NODE_ name)\n"
           "  --replace-type OLD NEW\n"
           "                         renames the elements of type OLD to NEW\n"
           "  --xml                  the document's XML text\n"
           "  --save                 writes the document back to FILE\n"
           "  --screenshot PNG       last: saves a picture of the window with FILE loaded and the\n"
           "                         commands run in it; its message boxes go to standard error\n"
           "                         as with commands\n"
           "Exit status: 0; 1 when FILE fails to load, when a command ends in an error (a\n"
           "failed --save among them; the other commands still run) or when the output\n"
           "cannot be written; 2 for bad arguments.\n";
}

int runCommands(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.empty() || args[0].empty()) {
        err << "domprobe: no file given (see --help)\n";
        return kExitBadArguments;
    }
    std::vector<Step> steps;
    try {
        steps = parseCommands(args);
    } catch (const BadArguments& bad) {
        err << "domprobe: " << bad.message << " (see --help)\n";
        return kExitBadArguments;
    }

    // Message boxes become lines on err; the commands run here never ask for input.
    ui::ConsolePrompter prompter(err);
    std::optional<Explorer> explorer;
    try {
        explorer.emplace(prompter);
    } catch (const component::Error& e) {
        err << "domprobe: " << e.description << '\n';
        return kExitLoadFailed;
    }

    explorer->open(args[0]);
    if (explorer->sCurrentFile.empty()) {
        printPane(out, explorer->txtMessages());
        return kExitLoadFailed;
    }
    try {
        for (const Step& step : steps) {
            std::uint64_t before = explorer->messageWrites();
            step(*explorer, out);
            if (explorer->messageWrites() != before) printPane(out, explorer->txtMessages());
            out.flush();
        }
    } catch (const std::exception& e) {
        // What no command traps (printing a pane too large for memory) ends the run.
        err << "domprobe: " << e.what() << '\n';
        return kExitCommandFailed;
    }
    leaveToExit(explorer->oDocument);
    return explorer->failedCommands() == 0 ? kExitOk : kExitCommandFailed;
}

}  // namespace domprobe
