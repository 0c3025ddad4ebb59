#include "domprobe/command_line.h"

#include <charconv>
#include <functional>
#include <iostream>
#include <optional>

#include "domprobe/explorer.h"
#include "platform/cli/command_line.h"
#include "platform/ui/prompter.h"

namespace domprobe {
namespace {

// Prints a pane's text with LF line ends and a final line end.
void printPane(std::ostream& out, const std::string& text) {
    // An empty pane prints nothing at all, not even a line end; this also makes the back() call
    // below valid.
    if (text.empty()) return;
    // Written a stretch at a time between carriage returns, without a copy of the whole:
    // listings run to hundreds of megabytes.
    std::size_t from = 0;
    // Both CR LF and a lone CR end up as one LF, and a lone LF passes through inside a stretch.
    // For "a\r\nb" the loop writes "a" and LF, skips the "\n", then writes "b" and stops.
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
    // A text ending in CR already got its LF in the loop, so only a text without any final line
    // end needs one here.
    if (text.back() != '\r' && text.back() != '\n') out.put('\n');
}

// Accepts a node type name or a whole decimal number. "3x" fails because parsing stops before the
// end, and a number too large for int fails through the error code. The range is not checked: "-1"
// or "99" is returned as it is.
std::optional<int> nodeTypeArgument(const std::string& text) {
    if (auto named = AddNodeDialog::nodeTypeOf(text)) return named;
    int value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

using Step = std::function<void(Explorer&, std::ostream&)>;

// Thrown only while parsing. It does not derive from std::exception, so a caller of parseCommands
// has to catch it by this type.
struct BadArguments {
    std::string message;
};

// Turns the command words into steps, before anything runs.
std::vector<Step> parseCommands(const std::vector<std::string>& args) {
    enum CommandId {
        kRoot,
        kCountNodes,
        kCountElements,
        kListNodes,
        kListElements,
        kImplementation,
        kDoctype,
        kInspect,
        kMapNodes,
        kAddNode,
        kReplaceType,
        kXml,
        kSave,
        kScreenshot
    };
    cli::Parser parser(std::vector<std::string>(args.begin() + (args.empty() ? 0 : 1), args.end()),
                       {{.id = kRoot, .longName = "root"},
                        {.id = kCountNodes, .longName = "count-nodes"},
                        {.id = kCountElements, .longName = "count-elements"},
                        {.id = kListNodes, .longName = "list-nodes"},
                        {.id = kListElements, .longName = "list-elements"},
                        {.id = kImplementation, .longName = "implementation"},
                        {.id = kDoctype, .longName = "doctype"},
                        {.id = kInspect, .longName = "inspect", .values = 1},
                        {.id = kMapNodes, .longName = "map-nodes"},
                        {.id = kAddNode, .longName = "add-node", .values = 4},
                        {.id = kReplaceType, .longName = "replace-type", .values = 2},
                        {.id = kXml, .longName = "xml"},
                        {.id = kSave, .longName = "save"},
                        {.id = kScreenshot, .longName = "screenshot"}});
    // What a command still needs, by the number of its operands given.
    auto needs = [](const cli::Argument& arg, std::initializer_list<const char*> what) {
        if (!arg.complete) throw BadArguments{arg.text + " needs " + what.begin()[arg.values.size()]};
    };
    auto pane = [](std::function<void(Explorer&)> command) -> Step {
        return [command = std::move(command)](Explorer& e, std::ostream&) { e.guarded([&] { command(e); }); };
    };
    std::vector<Step> steps;
    while (auto arg = parser.next()) {
        if (arg->kind != cli::Argument::Kind::Option) throw BadArguments{"unknown command " + arg->text};
        const std::vector<std::string>& v = arg->values;
        switch (arg->id) {
        case kRoot: steps.push_back(pane([](Explorer& e) { e.ShowRootElement(e.oDocument); })); break;
        case kCountNodes: steps.push_back(pane([](Explorer& e) { e.CountNodes(e.oDocument); })); break;
        case kCountElements: steps.push_back(pane([](Explorer& e) { e.CountElements(e.oDocument); })); break;
        case kListNodes: steps.push_back(pane([](Explorer& e) { e.mnuListNodesClick(); })); break;
        case kListElements: steps.push_back(pane([](Explorer& e) { e.ListElements(e.oDocument); })); break;
        case kImplementation: steps.push_back(pane([](Explorer& e) { e.mnuImplementationClick(); })); break;
        case kDoctype: steps.push_back(pane([](Explorer& e) { e.mnuDoctypeClick(); })); break;
        case kInspect:
            needs(*arg, {"a node index"});
            steps.push_back(pane([answer = v[0]](Explorer& e) { e.inspectAnswer(answer); }));
            break;
        case kMapNodes: steps.push_back(pane([](Explorer& e) { e.DisplayMapNodes(e.oDocument, "//"); })); break;
        case kAddNode: {
            needs(*arg, {"PARENT-INDEX NODE-TYPE NAME CONTENT", "NODE-TYPE NAME CONTENT", "NAME CONTENT", "CONTENT"});
            std::optional<int> type = nodeTypeArgument(v[1]);
            if (!type) throw BadArguments{"unknown node type " + v[1]};
            steps.push_back(pane([parent = v[0], type = *type, name = v[2], content = v[3]](Explorer& e) {
                AddNodeDialog dialog(e);
                dialog.OKButtonClick(parent, type, name, content);
            }));
            break;
        }
        case kReplaceType:
            needs(*arg, {"OLD NEW", "NEW"});
            steps.push_back(
                pane([oldType = v[0], newType = v[1]](Explorer& e) { e.ReplaceElementType(oldType, newType); }));
            break;
        case kXml: steps.push_back([](Explorer& e, std::ostream& out) { printPane(out, e.txtXML()); }); break;
        case kSave: steps.push_back(pane([](Explorer& e) { e.mnuSaveClick(); })); break;
        case kScreenshot: throw BadArguments{"--screenshot PNG comes last, after the commands"};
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
        // The steps are parsed while the capture is initialised, inside the try block, so a bad
        // word comes back as the string alternative. The returned function owns its steps and does
        // not depend on args.
        return [steps = parseCommands(args)](Explorer& explorer) {
            // A stream without a buffer drops whatever is written to it, which gives the XML step
            // somewhere to write.
            std::ostream discard(nullptr);
            for (const Step& step : steps) step(explorer, discard);
        };
    } catch (const BadArguments& bad) {
        return bad.message;
    }
}

// The command words are listed here by hand as well as in parseCommands, so a new command has to
// be added in both places.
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
