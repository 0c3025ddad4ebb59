// The script engine against Lua 5.4 on four loops (Long, Double sums, Double products and
// quotients, appending to a string), and scripted document building against
// the same work in C++ on the XML document service, side by side in one run.
//
// Lua runs as the lua5.4 program, started by this process; each Lua program times itself
// with os.clock so that start-up is not counted. Without lua5.4 the Lua side is skipped.
// Every ratio comes from interleaved runs of the two sides (ours, peer, ours, peer, ...).

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <malloc.h>
#include <string>
#include <unistd.h>

#include "bench/common/report.h"
#include "platform/script/engine.h"
#include "xmlservice/document.h"
#include "xmlservice/scripting/bindings.h"

namespace {

constexpr int kDocumentCalls = 10000;

constexpr const char* kScript = R"(
Function IntLoop()
    Dim i, s
    s = 0
    For i = 1 To 1000000
        s = (s + i * 3) Mod 1000003
    Next
    IntLoop = s
End Function

Function DoubleSum()
    Dim i, s
    s = 0
    For i = 1 To 10000000
        s = s + i
    Next
    DoubleSum = s
End Function

Function DoubleMulDiv()
    Dim i, x
    x = 1.5
    For i = 1 To 10000000
        x = x * 1.0000001
        x = x / 1.00000005
    Next
    DoubleMulDiv = x
End Function

Function Concat()
    Dim i, s
    s = ""
    For i = 1 To 100000
        s = s & "x"
    Next
    Concat = Len(s)
End Function

Sub BuildDocument()
    Dim d, root, item, i
    Set d = CreateObject("xmlservice.DOMDocument")
    Set root = d.createElement("items")
    Set d.documentElement = root
    For i = 1 To 10
        Set item = d.createElement("item")
        root.appendChild item
        item.setAttribute "n", i
        item.text = "some text"
    Next
End Sub
)";

constexpr const char* kLuaIntLoop = R"(
local t0 = os.clock()
local s = 0
for i = 1, 1000000 do s = (s + i * 3) % 1000003 end
io.write(os.clock() - t0, "\n")
)";

// The sum passes the Long range early, so that the script's s is a Double from then on; Lua
// keeps it an integer, as its own rules say: the same loop in each language.
constexpr const char* kLuaDoubleSum = R"(
local t0 = os.clock()
local s = 0
for i = 1, 10000000 do s = s + i end
io.write(os.clock() - t0, "\n")
)";

constexpr const char* kLuaDoubleMulDiv = R"(
local t0 = os.clock()
local x = 1.5
for i = 1, 10000000 do x = x * 1.0000001; x = x / 1.00000005 end
io.write(os.clock() - t0, "\n")
)";

constexpr const char* kLuaConcat = R"(
local t0 = os.clock()
local s = ""
for i = 1, 100000 do s = s .. "x" end
io.write(os.clock() - t0, "\n")
)";

// Processor seconds this thread has used.
double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

bool haveLua() { return std::system("command -v lua5.4 >/dev/null 2>&1") == 0; }

// Runs a self-timing Lua program; its own reported seconds, or a negative value on failure.
double runLua(const char* program) {
    std::string path = "/tmp/bench_script_" + std::to_string(::getpid()) + ".lua";
    if (FILE* f = std::fopen(path.c_str(), "w")) {
        std::fputs(program, f);
        std::fclose(f);
    } else {
        return -1;
    }
    FILE* p = popen(("lua5.4 " + path).c_str(), "r");
    if (!p) return -1;
    char buf[64] = {0};
    bool ok = std::fgets(buf, sizeof buf, p) != nullptr;
    int status = pclose(p);
    std::remove(path.c_str());
    if (!ok || status != 0) return -1;
    return std::atof(buf);
}

script::Engine& engine() {
    static script::Engine* e = [] {
        auto* engine = new script::Engine;
        xmlscript::registerBindings(*engine);
        engine->addCode(kScript);
        return engine;
    }();
    return *e;
}

// The same document, built in C++ directly on the service.
void buildDocumentInCpp() {
    xmlservice::Document d = xmlservice::Document::create();
    xmlservice::Node root = d.createElement("items");
    d.setDocumentElement(root);
    for (int i = 1; i <= 10; ++i) {
        xmlservice::Node item = d.createElement("item");
        root.appendChild(item);
        item.setAttribute("n", std::to_string(i));
        item.setText("some text");
    }
}

}  // namespace

int main() {
    namespace report = domkit::bench;
    const bool lua = haveLua();
    if (!lua) std::cerr << "bench_script: lua5.4 not found, the Lua side is skipped (apt-get install lua5.4)\n";
    auto script = [](const char* name) { return [name] { (void)engine().run(name); }; };
    // The Lua programs time themselves with os.clock, the processor time of the process, so
    // that starting lua5.4 is not counted; the engine is timed the same way, by the processor
    // time of this thread around the call alone, so that neither side counts the time other
    // processes of the machine take from it.
    auto timed = [](const report::Contender& work) {
        return [work] {
            const double start = threadSeconds();
            work();
            return threadSeconds() - start;
        };
    };
    auto luaTimed = [](const char* program) {
        return [program] {
            double seconds = runLua(program);
            if (seconds < 0) {
                std::cerr << "bench_script: lua5.4 failed\n";
                std::exit(1);
            }
            return seconds;
        };
    };

    if (lua) {
        // More pairs than the default: each Lua run is a process of its own, whose time swings
        // more than a call in this one.
        constexpr int kLuaPairs = 21;
        const report::Comparison intLoop = report::compareTimed(timed(script("IntLoop")), luaTimed(kLuaIntLoop),
                                                                kLuaPairs);
        const report::Comparison concat = report::compareTimed(timed(script("Concat")), luaTimed(kLuaConcat),
                                                               kLuaPairs);
        const report::Comparison doubleSum = report::compareTimed(timed(script("DoubleSum")), luaTimed(kLuaDoubleSum),
                                                                  kLuaPairs);
        const report::Comparison doubleMulDiv = report::compareTimed(timed(script("DoubleMulDiv")),
                                                                     luaTimed(kLuaDoubleMulDiv), kLuaPairs);
        report::printFigure("script_int_loop", intLoop.oursSeconds * 1000, "ms");
        report::printFigure("script_concat", concat.oursSeconds * 1000, "ms");
        report::printFigure("script_double_sum", doubleSum.oursSeconds * 1000, "ms");
        report::printFigure("script_double_mul_div", doubleMulDiv.oursSeconds * 1000, "ms");
        report::printFigure("lua_int_loop", intLoop.peerSeconds * 1000, "ms");
        report::printFigure("lua_concat", concat.peerSeconds * 1000, "ms");
        report::printFigure("lua_double_sum", doubleSum.peerSeconds * 1000, "ms");
        report::printFigure("lua_double_mul_div", doubleMulDiv.peerSeconds * 1000, "ms");
        report::printRatio("script_int_loop_vs_lua", intLoop);
        report::printRatio("script_concat_vs_lua", concat);
        report::printRatio("script_double_sum_vs_lua", doubleSum);
        report::printRatio("script_double_mul_div_vs_lua", doubleMulDiv);
    } else {
        report::printFigure("script_int_loop", report::medianSeconds(script("IntLoop")) * 1000, "ms");
        report::printFigure("script_concat", report::medianSeconds(script("Concat")) * 1000, "ms");
        report::printFigure("script_double_sum", report::medianSeconds(script("DoubleSum")) * 1000, "ms");
        report::printFigure("script_double_mul_div", report::medianSeconds(script("DoubleMulDiv")) * 1000, "ms");
    }

    // What the compiled form of a large procedure holds per statement.
    {
        constexpr int kStatements = 300000;
        std::string code = "Sub Big()\n";
        for (long long k = 0; k < kStatements; ++k) code += "x = x + " + std::to_string(k * 7919 % 100000000) + "\n";
        code += "End Sub\n";
        const std::size_t before = mallinfo2().uordblks;
        script::Engine big;
        big.addCode(code);
        const std::size_t after = mallinfo2().uordblks;
        report::printFigure("script_compiled_bytes_per_statement", static_cast<double>(after - before) / kStatements,
                            "B");
    }

    const report::Comparison documents = report::compare(
        [] {
            for (int k = 0; k < kDocumentCalls; ++k) engine().run("BuildDocument");
        },
        [] {
            for (int k = 0; k < kDocumentCalls; ++k) buildDocumentInCpp();
        });
    report::printFigure("script_documents", documents.oursSeconds / kDocumentCalls * 1e6, "us");
    report::printFigure("cpp_documents", documents.peerSeconds / kDocumentCalls * 1e6, "us");
    report::printRatio("script_documents_vs_cpp", documents);
    // The goal allows 1.5 times the C++ time plus 20 us per call: this is what is spent per
    // call beyond 1.5 times the C++ time (negative is inside the allowance).
    const double beyond = (documents.oursSeconds - 1.5 * documents.peerSeconds) / kDocumentCalls * 1e6;
    report::printFigure("script_documents_per_call_beyond_1.5x", beyond, "us");
    return 0;
}
