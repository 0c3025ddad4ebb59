// The script engine against Lua 5.4 on two loops, and scripted document building against
// the same work in C++ on the XML document service, side by side in one run.
//
// Lua runs as the lua5.4 program, started by this process; each Lua program times itself
// with os.clock so that start-up is not counted. Without lua5.4 the Lua side is skipped.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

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

constexpr const char* kLuaConcat = R"(
local t0 = os.clock()
local s = ""
for i = 1, 100000 do s = s .. "x" end
io.write(os.clock() - t0, "\n")
)";

// Seconds per run of the last measured batch of each benchmark.
struct Timing {
    double seconds = 0;
    bool measured = false;
};
Timing oursIntLoop, oursConcat, luaIntLoop, luaConcat, oursDocuments, cppDocuments;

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

template <typename Work>
void timeRuns(benchmark::State& state, Timing& timing, Work work) {
    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    long long runs = 0;
    for (auto _ : state) {
        work();
        ++runs;
    }
    double total = std::chrono::duration<double>(Clock::now() - start).count();
    if (runs > 0) timing = {total / static_cast<double>(runs), true};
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

void ScriptIntLoop(benchmark::State& state) {
    timeRuns(state, oursIntLoop, [] { benchmark::DoNotOptimize(engine().run("IntLoop")); });
}

void ScriptConcat(benchmark::State& state) {
    timeRuns(state, oursConcat, [] { benchmark::DoNotOptimize(engine().run("Concat")); });
}

void LuaSide(benchmark::State& state, const char* program, Timing& timing) {
    double total = 0;
    long long runs = 0;
    for (auto _ : state) {
        double s = runLua(program);
        if (s < 0) {
            state.SkipWithError("lua5.4 failed");
            return;
        }
        state.SetIterationTime(s);
        total += s;
        ++runs;
    }
    if (runs > 0) timing = {total / static_cast<double>(runs), true};
}

void LuaIntLoop(benchmark::State& state) { LuaSide(state, kLuaIntLoop, luaIntLoop); }
void LuaConcat(benchmark::State& state) { LuaSide(state, kLuaConcat, luaConcat); }

void ScriptDocuments(benchmark::State& state) {
    timeRuns(state, oursDocuments, [] {
        for (int k = 0; k < kDocumentCalls; ++k) engine().run("BuildDocument");
    });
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

void CppDocuments(benchmark::State& state) {
    timeRuns(state, cppDocuments, [] {
        for (int k = 0; k < kDocumentCalls; ++k) buildDocumentInCpp();
    });
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bool lua = haveLua();
    benchmark::RegisterBenchmark("script/int_loop_1e6", ScriptIntLoop)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("script/concat_1e5", ScriptConcat)->Unit(benchmark::kMillisecond);
    if (lua) {
        benchmark::RegisterBenchmark("lua/int_loop_1e6", LuaIntLoop)->UseManualTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("lua/concat_1e5", LuaConcat)->UseManualTime()->Unit(benchmark::kMillisecond);
    } else {
        std::cerr << "bench_script: lua5.4 not found, the Lua side is skipped (apt-get install lua5.4)\n";
    }
    benchmark::RegisterBenchmark("script/build_document_x10000", ScriptDocuments)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("cpp/build_document_x10000", CppDocuments)->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    auto ms = [](const Timing& t) { return t.seconds * 1000.0; };
    if (oursIntLoop.measured) std::cout << "figure script_int_loop " << ms(oursIntLoop) << " ms\n";
    if (oursConcat.measured) std::cout << "figure script_concat " << ms(oursConcat) << " ms\n";
    if (oursIntLoop.measured && luaIntLoop.measured && luaIntLoop.seconds > 0)
        std::cout << "ratio script_int_loop_vs_lua " << oursIntLoop.seconds / luaIntLoop.seconds << "\n";
    if (oursConcat.measured && luaConcat.measured && luaConcat.seconds > 0)
        std::cout << "ratio script_concat_vs_lua " << oursConcat.seconds / luaConcat.seconds << "\n";
    if (oursDocuments.measured && cppDocuments.measured && cppDocuments.seconds > 0) {
        std::cout << "ratio script_documents_vs_cpp " << oursDocuments.seconds / cppDocuments.seconds << "\n";
        // The goal allows 1.5 times the C++ time plus 20 us per call: this is what is spent
        // per call beyond 1.5 times the C++ time (negative is inside the allowance).
        double beyond = (oursDocuments.seconds - 1.5 * cppDocuments.seconds) / kDocumentCalls * 1e6;
        std::cout << "figure script_documents_per_call_beyond_1.5x " << beyond << " us\n";
    }
    return 0;
}
